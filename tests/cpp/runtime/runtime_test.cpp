// The worker pool, its handles, block_on, spawn, sleep and shutdown.
#include "larkspan/runtime/runtime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "larkspan/runtime/bridge.h"
#include "larkspan/runtime/context.h"
#include "larkspan/runtime/sleep.h"
#include "runtime/thread_count.h"

namespace larkspan::runtime {
namespace {

using namespace std::chrono_literals;
using larkspan::testing::thread_count;
using larkspan::testing::thread_count_once_joined;

Runtime make_runtime(std::size_t workers = 2) {
  auto runtime = Runtime::create(workers);
  EXPECT_TRUE(runtime.ok());
  return std::move(runtime).value();
}

asio::awaitable<int> answer() {
  co_return 42;
}

asio::awaitable<void> answer_void() {
  co_return;
}

asio::awaitable<std::thread::id> thread_of_operation() {
  co_return std::this_thread::get_id();
}

asio::awaitable<void> throws() {
  throw std::runtime_error("boom");
  co_return;
}

// Sets its flag when destroyed, which tells that a suspended task was dropped.
struct DropFlag {
  std::shared_ptr<std::promise<void>> dropped;
  ~DropFlag() {
    if (dropped) dropped->set_value();
  }
};

asio::awaitable<void> sleep_forever(std::shared_ptr<std::promise<void>> dropped) {
  DropFlag flag{std::move(dropped)};
  co_await sleep(std::chrono::hours(1));
}

TEST(RuntimeTest, BlockOnReturnsTheValueAndRunsOnTheWorkers) {
  Runtime runtime = make_runtime();
  Handle handle = runtime.handle();
  EXPECT_EQ(runtime.worker_threads(), 2u);

  auto value = handle.block_on(answer());
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);

  // The calling thread only waits; the operation runs on a worker.
  auto thread = handle.block_on(thread_of_operation());
  ASSERT_TRUE(thread.ok());
  EXPECT_NE(*thread, std::this_thread::get_id());
}

TEST(RuntimeTest, BlockOnRethrowsWhatTheOperationThrows) {
  Runtime runtime = make_runtime();
  EXPECT_THROW((void)runtime.handle().block_on(throws()), std::runtime_error);
  // The handle stays usable.
  EXPECT_TRUE(runtime.handle().block_on(answer()).ok());
}

TEST(RuntimeTest, SleepWaitsAtLeastTheDuration) {
  Runtime runtime = make_runtime();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(runtime.handle().block_on(sleep(30ms)).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(RuntimeTest, SpawnRunsOnAWorker) {
  Runtime runtime = make_runtime();
  std::promise<std::thread::id> seen;
  auto task = [](std::promise<std::thread::id>* out) -> asio::awaitable<void> {
    out->set_value(std::this_thread::get_id());
    co_return;
  };
  ASSERT_TRUE(runtime.handle().spawn(task(&seen)));
  auto future = seen.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(RuntimeTest, BlockingInsideARuntimeIsRefused) {
  Runtime runtime = make_runtime();
  Handle handle = runtime.handle();

  auto nested = [](Handle h) -> asio::awaitable<std::string> {
    auto inner = h.block_on(answer());
    co_return inner.ok() ? std::string("ran") : inner.error().message;
  };
  auto from_operation = handle.block_on(nested(handle));
  ASSERT_TRUE(from_operation.ok());
  EXPECT_EQ(*from_operation, kNestedBlockText);

  std::promise<std::string> from_worker;
  auto task = [](Handle h, std::promise<std::string>* out) -> asio::awaitable<void> {
    auto inner = h.block_on(answer());
    out->set_value(inner.ok() ? std::string("ran") : inner.error().message);
    co_return;
  };
  ASSERT_TRUE(handle.spawn(task(handle, &from_worker)));
  auto future = from_worker.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), kNestedBlockText);
}

// The caller sleeps while the workers run its operation; a runtime that shuts down meanwhile
// drops the operation, and that wakes the caller.
TEST(RuntimeTest, ABlockedCallerIsWokenWhenItsOperationIsDropped) {
  Runtime runtime = make_runtime();
  Handle handle = runtime.handle();
  auto forever = []() -> asio::awaitable<int> {
    co_await sleep(std::chrono::hours(1));
    co_return 1;
  };
  std::thread stopper([&runtime] {
    std::this_thread::sleep_for(50ms);
    runtime.shutdown();
  });
  auto outcome = handle.block_on(forever());
  stopper.join();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, Error::Kind::kAbandoned);
  EXPECT_EQ(handle.block_on(answer()).error().kind, Error::Kind::kShutDown);
}

TEST(RuntimeTest, ManyThreadsBlockOnOneHandleAtOnce) {
  Runtime runtime = make_runtime();
  Handle handle = runtime.handle();
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        auto value = handle.block_on(answer());
        if (value.ok() && *value == 42) ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 400);
}

TEST(RuntimeTest, ShutdownJoinsWorkersAndDropsSuspendedTasks) {
  const std::size_t before = thread_count();
  auto dropped = std::make_shared<std::promise<void>>();
  auto dropped_future = dropped->get_future();
  std::optional<Handle> handle;
  {
    Runtime runtime = make_runtime(3);
    EXPECT_EQ(thread_count(), before + 3);
    handle = runtime.handle();
    ASSERT_TRUE(handle->spawn(sleep_forever(dropped)));
    dropped.reset();
  }
  EXPECT_EQ(dropped_future.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(thread_count_once_joined(before), before);

  // The handle outlives its runtime and fails cleanly, at once.
  EXPECT_FALSE(handle->is_alive());
  auto value = handle->block_on(answer());
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().message, kShutDownText);
  EXPECT_FALSE(handle->spawn(answer_void()));
  EXPECT_FALSE(handle->post([] {}));
}

// A use of a context that throws is left all the same: closing it (a runtime shutting down)
// does not wait for that use for ever.
TEST(RuntimeTest, AContextUseThatThrowsDoesNotHoldItsCloseBack) {
  asio::io_context io;
  auto context = std::make_shared<detail::Context>(io);
  EXPECT_THROW(context->while_open([](asio::io_context&) { throw std::runtime_error("use"); }),
               std::runtime_error);
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  std::thread closer([context, closed] {
    context->close();
    closed->set_value();
  });
  if (done.wait_for(10s) != std::future_status::ready) {
    closer.detach();  // spinning for ever: report it rather than hang the run
    FAIL() << "close() still waits for the use that threw";
  }
  closer.join();
  EXPECT_FALSE(context->is_open());
}

// What a forked child finds of its parent's runtimes: refused uses (no lock or thread of the
// parent's is touched), a shutdown that abandons instead of joining, and runtimes of its own
// that work. The child ends itself on a hang (alarm) and reports through its exit status.
TEST(RuntimeTest, AForkedChildAbandonsInheritedRuntimes) {
  Runtime runtime = make_runtime();
  Handle handle = runtime.handle();
  ASSERT_TRUE(handle.block_on(answer()).ok());
  auto bridge = bridge_runtime();
  ASSERT_TRUE(bridge.ok());
  ASSERT_TRUE(bridge.value().block_on(answer()).ok());
  // The sanitizer's allocator of this toolchain takes no lock around fork(): a worker still
  // freeing the tail of its last handler can leave the child an allocator lock that is held
  // for ever. Idle workers allocate nothing.
  std::this_thread::sleep_for(100ms);

  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    alarm(20);
    int failures = 0;
    auto refused = handle.block_on(answer());
    failures += refused.ok() || refused.error().kind != Error::Kind::kInherited;
    failures += handle.spawn(answer_void()) || handle.post([] {}) || handle.is_alive();
    failures += !handle.inherited() || !runtime.inherited();
    runtime.shutdown();  // abandoned: joining the parent's workers would never end
    auto rebuilt = bridge_runtime();
    failures += !rebuilt.ok() || rebuilt.value() == bridge.value();
    failures += !rebuilt.ok() || !rebuilt.value().block_on(answer()).ok();
    auto fresh = Runtime::create(1);
    failures += !fresh.ok() || !fresh.value().handle().block_on(answer()).ok();
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(handle.block_on(answer()).ok());
  EXPECT_TRUE(bridge.value().block_on(answer()).ok());
}

TEST(RuntimeTest, ExplicitShutdownIsIdempotentAndMovedFromOwnersAreInert) {
  Runtime first = make_runtime(1);
  Handle handle = first.handle();
  Runtime second = std::move(first);
  EXPECT_FALSE(first.handle().is_alive());  // NOLINT: a moved-from owner on purpose
  EXPECT_TRUE(handle.is_alive());
  second.shutdown();
  second.shutdown();
  EXPECT_FALSE(handle.is_alive());
  EXPECT_EQ(second.worker_threads(), 0u);
}

class WorkerCountTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv(kWorkerThreadsVariable); }
};

TEST_F(WorkerCountTest, EnvironmentOverridesTheProcessorCount) {
  unsetenv(kWorkerThreadsVariable);
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  auto fallback = worker_threads_from_environment();
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(*fallback, processors);

  setenv(kWorkerThreadsVariable, "", 1);
  ASSERT_TRUE(worker_threads_from_environment().ok());
  EXPECT_EQ(*worker_threads_from_environment(), processors);

  setenv(kWorkerThreadsVariable, "3", 1);
  auto runtime = Runtime::create();
  ASSERT_TRUE(runtime.ok());
  EXPECT_EQ(runtime->worker_threads(), 3u);
}

TEST_F(WorkerCountTest, InvalidCountsAreRefusedWithTheirValue) {
  const char* cases[] = {"0", "-1", "abc", "1.5", " 2", "2 ", "9999999999"};
  for (const char* value : cases) {
    SCOPED_TRACE(value);
    setenv(kWorkerThreadsVariable, value, 1);
    auto runtime = Runtime::create();
    ASSERT_FALSE(runtime.ok());
    EXPECT_EQ(
        runtime.error().message,
        std::string("LARKSPAN_WORKER_THREADS must be a positive integer, got \"") + value + "\"");
    EXPECT_EQ(runtime.error().code, std::errc::invalid_argument);
  }
}

TEST(BridgeRuntimeTest, IsBuiltOnceAndStaysAlive) {
  auto first = bridge_runtime();
  auto second = bridge_runtime();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(*first == *second);
  EXPECT_TRUE(first->is_alive());
  auto value = first->block_on(answer());
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);
}

}  // namespace
}  // namespace larkspan::runtime
