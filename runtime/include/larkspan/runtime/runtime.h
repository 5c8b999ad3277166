// The async runtime: a pool of worker threads over one io_context (`Runtime`, the owner) and
// `Handle`, a cloneable reference to it that does not keep it running.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "larkspan/common/result.h"
#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/context.h"
#include "larkspan/runtime/error.h"

namespace larkspan::runtime {

// Overrides the number of worker threads of every runtime (default: one per processor).
inline constexpr const char kWorkerThreadsVariable[] = "LARKSPAN_WORKER_THREADS";

class Handle {
 public:
  bool is_alive() const { return context_->is_open(); }
  // The runtime was copied from the parent process by fork(): it has no workers here.
  bool inherited() const { return context_->inherited(); }

  // Runs `op` to completion on the runtime's workers while the calling thread sleeps (parked
  // in the kernel) until it is done. Fails, without running `op`, when the runtime is gone or
  // was inherited from the parent of a forked process, or when the calling thread is itself a
  // worker. An exception thrown by `op` is rethrown.
  template <class T>
  Result<T, Error> block_on(asio::awaitable<T> op) const;

  // As block_on, but `op` runs on the calling thread (its executor is that thread's
  // BlockedCaller, caller.h); a wake-up from another thread (a reply, a timer of the runtime)
  // hands its continuation back to this thread, which sleeps in the kernel meanwhile. For
  // operations whose I/O happens on the workers: they cost one wake-up per reply instead of a hop
  // each way. `op` must not outlive the runtime's I/O objects: it may make timers of the runtime
  // only while the runtime runs.
  template <class T>
  Result<T, Error> block_here(asio::awaitable<T> op) const;
  // The same for the operation that `make` returns: its coroutine frames, made on every call,
  // come from the thread's recycled ones.
  template <class Make>
  auto block_here_made(Make&& make) const;

  // Starts `op` as a detached task on the workers; false when the runtime is gone.
  bool spawn(asio::awaitable<void> op) const;

  // Runs `f` on a worker; false when the runtime is gone, and `f` is then dropped by the caller.
  template <class F>
  bool post(F&& f) const {
    return context_->post(std::forward<F>(f));
  }

  // The workers' executor: only for code already running on this runtime.
  asio::io_context::executor_type executor() const { return context_->executor(); }

  bool operator==(const Handle& other) const { return context_ == other.context_; }

  // For the runtime's own machinery.
  explicit Handle(std::shared_ptr<detail::Context> context) : context_(std::move(context)) {}
  const std::shared_ptr<detail::Context>& context() const { return context_; }

 private:
  using Drive = Result<void, Error> (Handle::*)(asio::awaitable<void>) const;
  template <class T>
  Result<T, Error> block(asio::awaitable<T> op, Drive how) const;
  Result<void, Error> drive(asio::awaitable<void> op) const;
  Result<void, Error> drive_here(asio::awaitable<void> op) const;

  std::shared_ptr<detail::Context> context_;
};

class Runtime {
 public:
  // One worker per processor, or the count that LARKSPAN_WORKER_THREADS gives.
  static Result<Runtime, Error> create();
  static Result<Runtime, Error> create(std::size_t worker_threads);

  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  Handle handle() const;
  std::size_t worker_threads() const;
  // Copied from the parent process by fork(): shutdown() then abandons it (see fork.h).
  bool inherited() const;

  // Stops the workers, waits for them to end and drops every task still queued or suspended
  // on the runtime; handles fail from then on. Idempotent; the destructor calls it. Must not be
  // called from one of the runtime's own workers.
  void shutdown();

 private:
  struct Impl;
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The worker count that the environment asks for, else the number of processors.
Result<std::size_t, Error> worker_threads_from_environment();

namespace detail {

// The calling thread's recycled coroutine frames and handlers (caller.h).
HandlerMemory& blocking_thread_memory();

template <class T>
asio::awaitable<void> run_into(asio::awaitable<T> op, std::optional<T>* out) {
  out->emplace(co_await std::move(op));
}

}  // namespace detail

template <class T>
Result<T, Error> Handle::block_on(asio::awaitable<T> op) const {
  return block(std::move(op), &Handle::drive);
}

template <class T>
Result<T, Error> Handle::block_here(asio::awaitable<T> op) const {
  return block(std::move(op), &Handle::drive_here);
}

template <class Make>
auto Handle::block_here_made(Make&& make) const {
  auto op = [&] {
    const detail::HandlerMemory::Use recycling(detail::blocking_thread_memory());
    return std::forward<Make>(make)();
  }();
  return block_here(std::move(op));
}

template <class T>
Result<T, Error> Handle::block(asio::awaitable<T> op, Drive how) const {
  if constexpr (std::is_void_v<T>) {
    return (this->*how)(std::move(op));
  } else {
    std::optional<T> out;
    asio::awaitable<void> into = [&] {
      // The wrapper's frame, made on every call, comes from the thread's recycled ones.
      const detail::HandlerMemory::Use recycling(detail::blocking_thread_memory());
      return detail::run_into(std::move(op), &out);
    }();
    LARKSPAN_TRY((this->*how)(std::move(into)));
    if (!out) return err(Error::of(Error::Kind::kAbandoned));
    return std::move(*out);
  }
}

}  // namespace larkspan::runtime
