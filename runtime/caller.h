// Running an operation's handlers on the thread that blocks on it: a queue that other threads
// hand handlers to (waking the thread, parked in the kernel, with one system call) and the
// executor that feeds it. I/O objects made on this executor belong to the runtime's context.
#pragma once

#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/parker.h"

namespace larkspan::runtime::detail {

class CallerQueue {
 public:
  // Queues `f` for the blocking thread and wakes it.
  template <class F>
  void push(F&& f) {
    auto task = std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(f));
    // Woken under the lock: the queue may be gone as soon as its thread sees the wake-up.
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    parker_.unpark();
  }

  // The operation ended (or was dropped); from any thread, once per round.
  void finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
    parker_.unpark();
  }

  // Runs queued handlers, sleeping while there are none, until `finish`.
  void run_until_done();

 private:
  struct Work {
    virtual ~Work() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Task final : Work {
    explicit Task(F function) : f(std::move(function)) {}
    void run() override { std::move(f)(); }
    F f;
  };

  std::mutex mutex_;
  std::vector<std::unique_ptr<Work>> tasks_;
  bool done_ = false;
  Parker parker_;
};

// Runs handlers on the blocking thread; never inline (a foreign thread only queues them).
class CallerExecutor {
 public:
  CallerExecutor(CallerQueue* queue, asio::io_context* io) noexcept : queue_(queue), io_(io) {}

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
