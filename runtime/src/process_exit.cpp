// The list of this process's pools and the count of workers at work, which the exit waits for.
#include "larkspan/runtime/process_exit.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "larkspan/runtime/fork.h"

namespace larkspan::runtime {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  detail::ExitWatch* pools = nullptr;  // this process's, most recent first
  int at_work = 0;  // workers of those pools in a WorkerShift, not in an UnboundedWait
  bool exiting = false;
};

// Whether this thread is a worker in a WorkerShift (and not in an UnboundedWait).
thread_local bool t_at_work = false;

Registry& registry();

void reset_in_child() {
  // The child has only the forking thread, never a worker: the parent's pools are copies that
  // are abandoned, and their workers are not here. Built afresh over the copy (a parent thread
  // may have held the lock), never destroyed.
  std::construct_at(&registry());
}

// Deliberately never destroyed: workers use it while the process exits.
Registry& registry() {
  static Registry* const made = [] {
    auto* built = new Registry;
    pthread_atfork(nullptr, nullptr, &reset_in_child);
    return built;
  }();
  return *made;
}

[[noreturn]] void sleep_until_the_process_ends() {
  for (;;) pause();
}

void leave_work(Registry& r, std::unique_lock<std::mutex>& lock) {
  t_at_work = false;
  if (--r.at_work == 0 && r.exiting) r.idle.notify_all();
  (void)lock;
}

// Counts this thread as at work again; once the exit has begun, it never is.
void start_work() {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  if (r.exiting) {
    lock.unlock();
    sleep_until_the_process_ends();
  }
  ++r.at_work;
  t_at_work = true;
}

}  // namespace

void stop_all_workers_for_exit() {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.exiting = true;
  for (detail::ExitWatch* pool = r.pools; pool != nullptr; pool = pool->next_) pool->io_.stop();
  // Called from a worker (no caller of ours does), it waits only for the others.
  const int own = t_at_work ? 1 : 0;
  r.idle.wait(lock, [&] { return r.at_work == own; });
}

UnboundedWait::UnboundedWait() : counted_(t_at_work) {
  if (!counted_) return;
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  leave_work(r, lock);
}

UnboundedWait::~UnboundedWait() {
  if (counted_) start_work();
}

namespace detail {

ExitWatch::ExitWatch(asio::io_context& io) : io_(io), generation_(fork_generation()) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  next_ = r.pools;
  if (next_ != nullptr) next_->previous_ = this;
  r.pools = this;
}

ExitWatch::~ExitWatch() {
  // A pool copied into a forked child is not on the child's list (and is abandoned, never
  // destroyed, there anyway).
  if (inherited(generation_)) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (r.pools == this) r.pools = next_;
}

WorkerShift::WorkerShift() {
  start_work();
}

WorkerShift::~WorkerShift() {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  if (t_at_work) leave_work(r, lock);
  if (r.exiting) {
    lock.unlock();
    sleep_until_the_process_ends();
  }
}

}  // namespace detail
}  // namespace larkspan::runtime
