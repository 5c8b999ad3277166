// Worker pools, their shutdown, and blocking on an operation from a foreign thread.
#include "larkspan/runtime/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <chrono>

#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "larkspan/common/quoted.h"
#include "larkspan/common/thread_exit.h"
#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/parking.h"
#include "larkspan/runtime/process_exit.h"

namespace larkspan::runtime {
namespace {

void worker_main(asio::io_context* io) {
  const detail::RunningHandlers running;
  const detail::WorkerShift shift;
  for (;;) {
    try {
      io->run();
      return;
    } catch (...) {
      if (catching_thread_exit()) throw;
      // A handler that throws is a bug of its own; the pool keeps serving the others.
    }
  }
}

std::optional<std::size_t> parse_count(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

struct Runtime::Impl {
  // A handler that a worker queues runs on that worker, without waking an idle one (the hint
  // of a single thread keeps the locking): the hops of one call stay on the thread that
  // already runs it.
  asio::io_context io{1};
  detail::ExitWatch exit_watch{io};
  detail::Parking& parking = asio::make_service<detail::Parking>(io);
  std::shared_ptr<detail::Context> context = std::make_shared<detail::Context>(io);
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> workers;
  bool stopped = false;

  ~Impl() { stop(); }

  void stop() {
    if (stopped) return;
    stopped = true;
    context->close();
    work.reset();
    io.stop();
    for (auto& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    // With no worker left: the parked tasks are dropped now, the queued and suspended ones in
    // io's destructor.
    parking.close();
  }
};

Result<std::size_t, Error> worker_threads_from_environment() {
  const char* value = std::getenv(kWorkerThreadsVariable);
  if (value != nullptr && *value != '\0') {
    if (auto count = parse_count(value)) return *count;
    return err(Error{Error::Kind::kStart, std::make_error_code(std::errc::invalid_argument),
                     std::string(kWorkerThreadsVariable) + " must be a positive integer, got " +
                         quoted_text(value)});
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<std::size_t>(processors == 0 ? 1 : processors);
}

Result<Runtime, Error> Runtime::create() {
  LARKSPAN_TRY_ASSIGN(const std::size_t count, worker_threads_from_environment());
  return create(count);
}

Result<Runtime, Error> Runtime::create(std::size_t worker_threads) {
  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>();
    impl->workers.reserve(worker_threads);
    for (std::size_t i = 0; i < worker_threads; ++i) {
      impl->workers.emplace_back(worker_main, &impl->io);
    }
  } catch (const std::system_error& e) {
    // Destroying `impl` joins the workers that did start.
    return err(Error{Error::Kind::kStart, e.code(),
                     std::string("failed to start the async runtime: ") + e.what()});
  }
  return Runtime(std::move(impl));
}

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&& other) noexcept {
  if (this != &other) {
    shutdown();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  if (impl_ == nullptr) return;
  if (impl_->context->inherited()) {
    // A copy made by fork(): its workers exist only in the parent, and its locks, queues and
    // descriptors are shared with or copied from there. Left alone, never stopped or joined.
    abandon(std::move(impl_));
    return;
  }
  impl_->stop();
  impl_.reset();
}

Handle Runtime::handle() const {
  if (impl_ == nullptr) {
    // A moved-from or shut-down owner hands out a handle that is already dead.
    static asio::io_context never_run;
    auto dead = std::make_shared<detail::Context>(never_run);
    dead->close();
    return Handle(std::move(dead));
  }
  return Handle(impl_->context);
}

bool Runtime::inherited() const {
  return impl_ != nullptr && impl_->context->inherited();
}

std::size_t Runtime::worker_threads() const {
  return impl_ ? impl_->workers.size() : 0;
}

bool Handle::spawn(asio::awaitable<void> op) const {
  auto context = context_;
  return context_->post([context, op = std::move(op)]() mutable {
    asio::co_spawn(context->executor(), std::move(op), asio::detached);
  });
}

namespace {

// How an operation that a thread blocks on ended, written before the thread is told.
struct Outcome {
  bool finished = false;
  std::exception_ptr failure;
};

// The operation's completion handler. It reports exactly once: when the operation ends, or,
// should the runtime drop the operation unfinished (shutting down), when it is destroyed.
// Nothing of the waiting thread is touched after the report.
class Completion {
 public:
  Completion(Outcome* outcome, detail::CallerQueue* waiter) : outcome_(outcome), waiter_(waiter) {}
  Completion(Completion&& other) noexcept
      : outcome_(std::exchange(other.outcome_, nullptr)), waiter_(other.waiter_) {}
  Completion& operator=(Completion&&) = delete;
  ~Completion() { report(true, nullptr); }

  void operator()(std::exception_ptr failure) { report(false, std::move(failure)); }

 private:
  void report(bool dropped, std::exception_ptr failure) {
    Outcome* outcome = std::exchange(outcome_, nullptr);
    if (outcome == nullptr) return;
    outcome->finished = !dropped;
    outcome->failure = std::move(failure);
    waiter_->finish();
  }

  Outcome* outcome_;
  detail::CallerQueue* waiter_;
};

// The one wait loop of a thread that blocks, reused by its calls: it runs the handlers of an
// operation run here, and sleeps until the operation ends.
thread_local detail::CallerQueue tls_caller;

Result<void, Error> finish(const Outcome& outcome) {
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  if (!outcome.finished) return err(Error::of(Error::Kind::kAbandoned));
  return Ok{};
}

}  // namespace

namespace detail {

HandlerMemory& blocking_thread_memory() {
  return tls_caller.handler_memory();
}

}  // namespace detail

Result<void, Error> Handle::drive(asio::awaitable<void> op) const {
  if (context_->inherited()) return err(Error::of(Error::Kind::kInherited));
  if (detail::runs_handlers()) return err(Error::of(Error::Kind::kNestedBlock));

  // The operation runs on the workers; this thread hands it over and sleeps until the
  // completion wakes it: one wake-up each way, nothing made per call.
  Outcome outcome;
  const bool posted = context_->post(
      [context = context_, op = std::move(op), done = Completion(&outcome, &tls_caller)]() mutable {
        asio::co_spawn(context->executor(), std::move(op), std::move(done));
      });
  // A refused operation was dropped at once, and its completion has already ended the wait.
  tls_caller.run_until_done();
  if (!posted) return err(Error::of(Error::Kind::kShutDown));
  return finish(outcome);
}

Result<void, Error> Handle::drive_here(asio::awaitable<void> op) const {
  if (context_->inherited()) return err(Error::of(Error::Kind::kInherited));
  if (detail::runs_handlers()) return err(Error::of(Error::Kind::kNestedBlock));

  // The operation runs here (connections that it starts live on the workers); what wakes it
  // from another thread (a reply, a timer of the runtime) hands its continuation to this
  // thread, parked in the kernel meanwhile: one wake-up per reply.
  const detail::RunningHandlers running;
  // Also around the start: the operation's first frames are made here.
  const detail::HandlerMemory::Use recycling(tls_caller.handler_memory());
  Outcome outcome;
  const bool open = context_->while_open([&](asio::io_context& io) {
    asio::co_spawn(detail::CallerExecutor(&tls_caller, &io), std::move(op),
                   Completion(&outcome, &tls_caller));
  });
  if (!open) return err(Error::of(Error::Kind::kShutDown));
  tls_caller.run_until_done();
  return finish(outcome);
}

}  // namespace larkspan::runtime
