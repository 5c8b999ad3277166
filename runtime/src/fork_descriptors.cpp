// The list of descriptors that a forked child closes, and the fork handlers that close them.
#include "larkspan/runtime/fork_descriptors.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace larkspan::runtime {
namespace {

struct Listed {
  std::mutex mutex;
  std::vector<int> fds;
};

Listed& listed();

void before_fork() {
  listed().mutex.lock();
}

void after_fork_in_parent() {
  listed().mutex.unlock();
}

void after_fork_in_child() {
  // Only this thread is here, and the lock is ours: close(2) is all the work, as fork handlers
  // want it.
  Listed& l = listed();
  for (const int fd : l.fds) ::close(fd);
  l.fds.clear();
  l.mutex.unlock();
}

// Never destroyed: a worker may close a connection while the process exits.
Listed& listed() {
  static Listed* const made = [] {
    auto* built = new Listed;
    pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
    return built;
  }();
  return *made;
}

}  // namespace

ForkDescriptors::Locked::Locked() {
  listed().mutex.lock();
}

ForkDescriptors::Locked::~Locked() {
  listed().mutex.unlock();
}

void ForkDescriptors::add(int fd) {
  listed().fds.push_back(fd);
}

void ForkDescriptors::remove(int fd) {
  auto& fds = listed().fds;
  if (const auto it = std::find(fds.begin(), fds.end(), fd); it != fds.end()) {
    *it = fds.back();
    fds.pop_back();
  }
}

}  // namespace larkspan::runtime
