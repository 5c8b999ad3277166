// The gate that fork() passes only when no thread holds a DeferForks.
#include "larkspan/runtime/defer_forks.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace larkspan::runtime {
namespace {

// The counts are read and written seq_cst (see defer_forks.h); the mutex and condition variable
// serve only the waits: a fork's for the holders, a holder's for the forks.
struct Gate {
  std::atomic<int> holders{0};        // threads inside a DeferForks, or stepping in or back
  std::atomic<int> waiting_forks{0};  // forks that wait for the holders, or are under way
  std::mutex mutex;                   // held by a fork from its wait until it has forked
  std::condition_variable changed;
};

// How deep this thread is in DeferForks: only its outermost one counts at the gate, so that a
// nested one never waits for a fork that waits for this thread.
thread_local int t_depth = 0;

int own_holds() {
  return t_depth > 0 ? 1 : 0;
}

Gate& gate();

// A fork that waits may be waiting for this holder: it is woken under the mutex, so that it
// cannot be between testing the count and sleeping, nor fork before the wake-up is done.
void leave(Gate& g) {
  g.holders.fetch_sub(1, std::memory_order_seq_cst);
  if (g.waiting_forks.load(std::memory_order_seq_cst) == 0) return;
  const std::lock_guard lock(g.mutex);
  g.changed.notify_all();
}

// Entering met a fork: step back out of its way, wait until no fork waits, and enter under the
// mutex, which a fork takes before it counts itself.
void enter_after_forks(Gate& g) {
  leave(g);
  std::unique_lock lock(g.mutex);
  g.changed.wait(lock, [&] { return g.waiting_forks.load(std::memory_order_seq_cst) == 0; });
  g.holders.fetch_add(1, std::memory_order_seq_cst);
}

void before_fork() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  g.waiting_forks.fetch_add(1, std::memory_order_seq_cst);
  // A thread that forks from inside a DeferForks of its own (none of ours does) waits only for
  // the others.
  g.changed.wait(lock, [&] { return g.holders.load(std::memory_order_seq_cst) == own_holds(); });
  // Held across fork(): no thread enters on the slow path until the handlers below let it, and
  // one on the fast path sees this fork counted and steps back.
  lock.release();
}

void after_fork_in_parent() {
  Gate& g = gate();
  g.waiting_forks.fetch_sub(1, std::memory_order_seq_cst);
  // Woken before the unlock: no later fork's child copies the condition variable mid-wake.
  g.changed.notify_all();
  g.mutex.unlock();
}

void after_fork_in_child() {
  // The child has only this thread: the parent's holders and waiters are not in it, and the
  // copied mutex and condition variable still count them. Built afresh over the copy, never
  // destroyed: destroying a condition variable waits for its waiters.
  Gate& g = gate();
  std::construct_at(&g)->holders.store(own_holds(), std::memory_order_seq_cst);
}

// Deliberately never destroyed: a worker may hold a DeferForks while the process exits.
[[gnu::noinline]] Gate* make_gate() {
  auto* built = new Gate;
  pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
  return built;
}

[[gnu::always_inline]] inline Gate& gate() {
  static Gate* const made = make_gate();
  return *made;
}

}  // namespace

// The thread's depth is looked up once per hold: in a shared library each lookup is a call.
DeferForks::DeferForks() : depth_(&t_depth) {
  if (*depth_ == 0) {
    Gate& g = gate();
    g.holders.fetch_add(1, std::memory_order_seq_cst);
    if (g.waiting_forks.load(std::memory_order_seq_cst) != 0) enter_after_forks(g);
  }
  ++*depth_;
}

DeferForks::~DeferForks() {
  if (--*depth_ > 0) return;
  leave(gate());
}

}  // namespace larkspan::runtime
