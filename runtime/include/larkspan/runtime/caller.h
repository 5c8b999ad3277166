// Running an operation's handlers on the thread that blocks on it: a queue that other threads
// hand handlers to (waking the thread, parked in the kernel, with one system call) and the
// executor that feeds it. I/O objects made on this executor belong to the runtime's context.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/detail/executor_function.hpp>
#include <asio/detail/thread_context.hpp>
#include <asio/detail/thread_info_base.hpp>
#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "larkspan/runtime/descriptor.h"
#include "larkspan/runtime/fork.h"
#include "larkspan/runtime/parker.h"

namespace larkspan::runtime::detail {

// What a blocking thread may serve itself while it has nothing to run, instead of sleeping: a
// connection whose replies it waits for, read on the thread that wants them.
class WaitSource {
 public:
  // The descriptor to wait on for input, held open while it is polled; null when there is none
  // any more.
  virtual std::shared_ptr<const Descriptor> wait_descriptor() = 0;
  // The descriptor may have input; on the blocking thread, with nothing of the queue held.
  virtual void on_input() = 0;
  // The thread's round ended: it serves the source no more. Runs also as the round unwinds.
  virtual void on_leave() noexcept = 0;

 protected:
  ~WaitSource() = default;
};

// The memory that Asio recycles for coroutine frames and handlers, as it does on the workers of
// an io_context: while a thread blocks on an operation, what its coroutines and handlers free is
// kept for the next ones, instead of going back to the heap each time. Pushed by the blocking
// thread only, for the length of its call.
class HandlerMemory : private asio::detail::thread_context {
 public:
  HandlerMemory() = default;
  HandlerMemory(const HandlerMemory&) = delete;
  HandlerMemory& operator=(const HandlerMemory&) = delete;

  // The calling thread allocates from `memory` until it is destroyed.
  class Use {
   public:
    explicit Use(HandlerMemory& memory) : pushed_(&memory, memory.cache_) {}

   private:
    thread_call_stack::context pushed_;
  };

 private:
  asio::detail::thread_info_base cache_;
};

class CallerQueue {
 public:
  CallerQueue() = default;
  ~CallerQueue();
  CallerQueue(const CallerQueue&) = delete;
  CallerQueue& operator=(const CallerQueue&) = delete;

  // Queues `f` for the blocking thread and wakes it.
  template <class F>
  void push(F&& f) {
    Task task = as_task(std::forward<F>(f));
    Waking waking(*this);
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }

  // The operation ended (or was dropped); from any thread, once per round.
  void finish() {
    Waking waking(*this);
    std::lock_guard lock(mutex_);
    done_ = true;
  }

  // Runs queued handlers, sleeping (or serving its source) while there are none, until
  // `finish`. What a handler or the source throws (the first) is rethrown then, not before; a
  // source that throws is left at once.
  void run_until_done();

  // From the blocking thread, in a round: it waits on `source` from now until the round ends.
  // False outside a round, when it serves one already or cannot wait on descriptors; the
  // source is not kept alive by this.
  bool serve(std::weak_ptr<WaitSource> source);

  // Recycled coroutine frames and handlers of this thread's operations.
  HandlerMemory& handler_memory() { return handler_memory_; }

 private:
  // Wakes the thread once the lock is released (so that it does not wake into a held lock). A
  // waker may still be here when the thread has begun its next round (which takes the late
  // wake-up for a spurious one); the queue, one per thread, outlives it.
  class Waking {
   public:
    explicit Waking(CallerQueue& queue) : queue_(queue) {
      queue_.wakers_.fetch_add(1, std::memory_order_relaxed);
    }
    ~Waking() {
      queue_.parker_.unpark();
      queue_.wakers_.fetch_sub(1, std::memory_order_release);
    }
    Waking(const Waking&) = delete;
    Waking& operator=(const Waking&) = delete;

   private:
    CallerQueue& queue_;
  };

  // What an executor hands over comes type-erased already (any_io_executor's function): taken
  // as it is, with no wrapper to allocate.
  using Task = asio::detail::executor_function;
  template <class F>
  static Task as_task(F&& f) {
    if constexpr (std::is_same_v<std::decay_t<F>, Task>) {
      return std::forward<F>(f);
    } else {
      return Task(std::forward<F>(f), std::allocator<void>());
    }
  }

  class Round;

  void wait();
  void leave();

  HandlerMemory handler_memory_;
  std::mutex mutex_;
  std::vector<Task> tasks_;
  // The buffer of a round's batch, kept for the next round (touched by the blocking thread).
  std::vector<Task> spare_;
  bool done_ = false;
  std::atomic<int> wakers_{0};
  Parker parker_;
  // Touched by the blocking thread only.
  bool in_round_ = false;
  bool serving_ = false;
  std::weak_ptr<WaitSource> source_;
  // A forked child's copy may count a waker of the parent's last round that it will never see.
  std::uint64_t generation_ = fork_generation();
};

// Runs handlers on the blocking thread; never inline (a foreign thread only queues them).
class CallerExecutor {
 public:
  CallerExecutor(CallerQueue* queue, asio::io_context* io) noexcept : queue_(queue), io_(io) {}

  CallerQueue* queue() const noexcept { return queue_; }

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *io_; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  CallerExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <class F>
  void execute(F&& f) const {
    queue_->push(std::forward<F>(f));
  }

  bool operator==(const CallerExecutor& other) const noexcept {
    return queue_ == other.queue_ && io_ == other.io_;
  }
  bool operator!=(const CallerExecutor& other) const noexcept { return !(*this == other); }

 private:
  CallerQueue* queue_;
  asio::io_context* io_;
};

}  // namespace larkspan::runtime::detail

namespace larkspan::runtime {

// A thread blocked in Handle::block_here, which runs its operation's handlers itself and, while
// it would sleep, can read a connection's socket for the replies it waits for (`serve`).
using BlockedCaller = detail::CallerQueue;

// The blocked thread whose handlers `executor` runs; null for any other executor (a worker's).
inline BlockedCaller* blocked_caller(const asio::any_io_executor& executor) {
  // (by type: this Asio's target<>() does not check it)
  if (executor.target_type() != typeid(detail::CallerExecutor)) return nullptr;
  return executor.target<detail::CallerExecutor>()->queue();
}

}  // namespace larkspan::runtime
