// A place where handlers run (a runtime's pool or one block_on call), reachable from any thread
// for as long as it lives; the thread-local notion of the current context and runtime.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <memory>
#include <mutex>
#include <utility>

namespace larkspan::runtime::detail {

class Context {
 public:
  explicit Context(asio::io_context& io) : io_(&io), executor_(io.get_executor()) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Queues `f` to run on the context's threads. Returns false, running nothing, once the
  // context is closed; the caller then drops `f` itself, outside of any lock held here.
  template <class F>
  bool post(F&& f) {
    std::lock_guard lock(mutex_);
    if (io_ == nullptr) return false;
    asio::post(*io_, std::forward<F>(f));
    return true;
  }

  // After this returns no post succeeds, so the io_context may be destroyed.
  void close();
  bool is_open() const;

  // Only for code that runs on the context's own threads (the io_context is alive there).
  asio::io_context::executor_type executor() const { return executor_; }

 private:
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
