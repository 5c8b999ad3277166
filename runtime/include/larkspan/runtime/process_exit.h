// The process's exit and the runtimes' workers: the exit's own handlers tear down libraries that
// a worker may be using (OpenSSL's frees what a handshake in flight reads), so the workers stop
// for good before those handlers run.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>

namespace larkspan::runtime {

// Stops for good the workers of every runtime made in this process: each finishes the handler
// it runs and then sleeps until the process ends; nothing queued or arriving runs any more.
// Returns once none of them runs a handler, not counting workers in an UnboundedWait. Meant for
// the last moments of a process, after the interpreter has finalised and before the exit
// handlers of C and C++ run; runtimes made afterwards never run a handler. Idempotent.
void stop_all_workers_for_exit();

// Held by a worker while it waits for what may never come once the process exits (the
// interpreter lock, which no thread gets after finalisation): stop_all_workers_for_exit does
// not wait for it. Should the wait end after the exit began, the thread sleeps until the process
// ends. On other threads it does nothing.
class UnboundedWait {
 public:
  UnboundedWait();
  ~UnboundedWait();
  UnboundedWait(const UnboundedWait&) = delete;
  UnboundedWait& operator=(const UnboundedWait&) = delete;

 private:
  bool counted_;
};

namespace detail {

// A runtime's pool as the exit sees it, from its creation to its shutdown.
class ExitWatch {
 public:
  explicit ExitWatch(asio::io_context& io);
  ~ExitWatch();
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

 private:
  friend void runtime::stop_all_workers_for_exit();
  asio::io_context& io_;
  const std::uint64_t generation_;
  ExitWatch* next_ = nullptr;
  ExitWatch* previous_ = nullptr;
};

// Held by a worker thread around the running of its pool's handlers: counts it as at work. Its
// end, also by the forced unwinding of a thread that the interpreter ends, is where an exit
// waiting for the workers learns of it; when the pool's stop was the exit's, the thread then
// sleeps until the process ends instead of returning.
class WorkerShift {
 public:
  WorkerShift();
  ~WorkerShift();
  WorkerShift(const WorkerShift&) = delete;
  WorkerShift& operator=(const WorkerShift&) = delete;
};

}  // namespace detail
}  // namespace larkspan::runtime
