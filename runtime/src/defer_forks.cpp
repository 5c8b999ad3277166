// The gate that fork() passes only when no thread holds a DeferForks.
#include "larkspan/runtime/defer_forks.h"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace larkspan::runtime {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int holders = 0;        // threads inside a DeferForks
  int waiting_forks = 0;  // forks waiting for the holders to leave; new holders wait for them
};

// How deep this thread is in DeferForks: only its outermost one counts at the gate, so that a
// nested one never waits for a fork that waits for this thread.
thread_local int t_depth = 0;

int own_holds() {
  return t_depth > 0 ? 1 : 0;
}

Gate& gate();

void before_fork() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  ++g.waiting_forks;
  // A thread that forks from inside a DeferForks of its own (none of ours does) waits only for
  // the others.
  g.changed.wait(lock, [&] { return g.holders == own_holds(); });
  // Held across fork(): no thread takes a hold until the handlers below let it.
  lock.release();
}

void after_fork_in_parent() {
  Gate& g = gate();
  --g.waiting_forks;
  g.mutex.unlock();
  g.changed.notify_all();
}

void after_fork_in_child() {
  // The child has only this thread: the parent's holders and waiters are not in it, and the
  // copied mutex and condition variable still count them. Built afresh over the copy, never
  // destroyed: destroying a condition variable waits for its waiters.
  Gate& g = gate();
  std::construct_at(&g)->holders = own_holds();
}

// Deliberately never destroyed: a worker may hold a DeferForks while the process exits.
Gate& gate() {
  static Gate* const made = [] {
    auto* built = new Gate;
    pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
    return built;
  }();
  return *made;
}

}  // namespace

DeferForks::DeferForks() {
  if (t_depth == 0) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return g.waiting_forks == 0; });
    ++g.holders;
  }
  ++t_depth;
}

DeferForks::~DeferForks() {
  if (--t_depth > 0) return;
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  if (--g.holders == 0 && g.waiting_forks > 0) g.changed.notify_all();
}

}  // namespace larkspan::runtime
