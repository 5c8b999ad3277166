// A place where handlers run (a runtime's pool or one block_on call), reachable from any thread
// for as long as it lives; the thread-local notion of the current context and runtime.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/fork.h"

namespace larkspan::runtime::detail {

class Context {
 public:
  explicit Context(asio::io_context& io)
      : generation_(fork_generation()), io_(&io), executor_(io.get_executor()) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Queues `f` to run on the context's threads. Returns false, running nothing, once the
  // context is closed or when it was copied into a forked child (its lock may have been held by
  // a thread the child does not have); the caller then drops `f` itself, outside of any lock.
  template <class F>
  bool post(F&& f) {
    if (inherited()) return false;
    std::lock_guard lock(mutex_);
    if (io_ == nullptr) return false;
    asio::post(*io_, std::forward<F>(f));
    return true;
  }

  // After this returns no post succeeds, so the io_context may be destroyed.
  void close();
  bool is_open() const;
  // Made before this process was forked: the threads that ran it are not here.
  bool inherited() const { return runtime::inherited(generation_); }

  // Only for code that runs on the context's own threads (the io_context is alive there).
  asio::io_context::executor_type executor() const { return executor_; }

 private:
  const std::uint64_t generation_;
  mutable std::mutex mutex_;
  asio::io_context* io_;
  asio::io_context::executor_type executor_;
};

// What the calling thread is running: `context` receives the wake-ups of its coroutines,
// `runtime` is where the tasks that those coroutines start are spawned.
struct Current {
  std::shared_ptr<Context> runtime;
  std::shared_ptr<Context> context;
};

const Current& current();

// Sets the thread's current runtime and context for its lifetime, then restores the previous.
class ScopedCurrent {
 public:
  ScopedCurrent(std::shared_ptr<Context> runtime, std::shared_ptr<Context> context);
  ~ScopedCurrent();
  ScopedCurrent(const ScopedCurrent&) = delete;
  ScopedCurrent& operator=(const ScopedCurrent&) = delete;

 private:
  Current previous_;
};

}  // namespace larkspan::runtime::detail
