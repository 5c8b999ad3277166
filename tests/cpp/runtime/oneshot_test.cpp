// The one-shot channel between threads and runtime contexts.
#include "larkspan/runtime/oneshot.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "larkspan/runtime/runtime.h"
#include "larkspan/runtime/sleep.h"

namespace larkspan::runtime {
namespace {

using namespace std::chrono_literals;

// Takes the receiver by value so that it moves into the coroutine frame, which lets block_on drive
// it; nullopt means that no value will come.
asio::awaitable<std::optional<std::string>> receive(OneshotReceiver<std::string> receiver) {
  co_return co_await receiver.receive();
}

// EXPECT_TRUE, because gtest's ASSERT macros need a function that returns void.
Runtime make_runtime() {
  auto runtime = Runtime::create(2);
  EXPECT_TRUE(runtime.ok());
  return std::move(runtime).value();
}

TEST(OneshotTest, DeliversAValueSentBeforeOrWhileTheReceiverWaits) {
  Runtime runtime = make_runtime();
  {
    auto [sender, receiver] = make_oneshot<std::string>();
    // The value is sent before anyone waits, so the channel must hold it until receive() is
    // awaited.
    sender.send("early");
    auto got = runtime.handle().block_on(receive(std::move(receiver)));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::optional<std::string>("early"));
  }
  {
    auto [sender, receiver] = make_oneshot<std::string>();
    // The sender moves into the thread, and the sleep makes it likely that the receiver is already
    // waiting when the value is sent.
    std::thread later([sender = std::move(sender)]() mutable {
      std::this_thread::sleep_for(20ms);
      sender.send("late");
    });
    auto got = runtime.handle().block_on(receive(std::move(receiver)));
    later.join();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::optional<std::string>("late"));
  }
}

TEST(OneshotTest, ADroppedSenderWakesTheReceiverWithNothing) {
  Runtime runtime = make_runtime();
  auto [sender, receiver] = make_oneshot<std::string>();
  // Moving the sender into a local that dies at the end of the lambda destroys it without sending
  // anything.
  std::thread later([sender = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto dropped = std::move(sender);
  });
  auto got = runtime.handle().block_on(receive(std::move(receiver)));
  later.join();
  ASSERT_TRUE(got.ok());
  // block_on itself succeeds; only the received optional is empty.
  EXPECT_EQ(*got, std::nullopt);
}

TEST(OneshotTest, CrossesRuntimes) {
  Runtime receiver_side = make_runtime();
  Runtime sender_side = make_runtime();
  auto [sender, receiver] = make_oneshot<std::string>();
  // The sender runs on a different runtime from the one the receiver waits on.
  auto send_later = [](OneshotSender<std::string> s) -> asio::awaitable<void> {
    co_await sleep(10ms);
    s.send("from a worker");
  };
  ASSERT_TRUE(sender_side.handle().spawn(send_later(std::move(sender))));
  auto got = receiver_side.handle().block_on(receive(std::move(receiver)));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::optional<std::string>("from a worker"));
}

TEST(OneshotTest, AReceiverOutsideAnyRuntimeGetsNothing) {
  // A plain io_context belongs to no runtime, so receive() must give nullopt at once rather than
  // wait, or plain.run() would never return.
  asio::io_context plain;
  auto [sender, receiver] = make_oneshot<std::string>();
  // The outer optional records that the coroutine ran, and the inner one holds its result.
  std::optional<std::optional<std::string>> got;
  auto run = [](OneshotReceiver<std::string> r,
                std::optional<std::optional<std::string>>* out) -> asio::awaitable<void> {
    out->emplace(co_await r.receive());
  };
  asio::co_spawn(plain, run(std::move(receiver), &got), asio::detached);
  plain.run();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
}

TEST(OneshotTest, AParkedReceiverIsDroppedWithItsRuntimeAndALateSendIsHarmless) {
  auto [sender, receiver] = make_oneshot<std::string>();
  std::promise<void> parked;
  auto dropped = std::make_shared<std::promise<void>>();
  auto dropped_future = dropped->get_future();
  // Fulfils the promise when the coroutine frame that holds it is destroyed.
  struct DropFlag {
    std::shared_ptr<std::promise<void>> promise;
    ~DropFlag() { promise->set_value(); }
  };
  auto wait = [](OneshotReceiver<std::string> r, std::promise<void>* parked_signal,
                 std::shared_ptr<std::promise<void>> flag) -> asio::awaitable<void> {
    DropFlag drop{std::move(flag)};
    parked_signal->set_value();
    (void)co_await r.receive();
  };
  {
    Runtime runtime = make_runtime();
    ASSERT_TRUE(runtime.handle().spawn(wait(std::move(receiver), &parked, dropped)));
    // After this, only the DropFlag inside the coroutine frame holds the promise, so the future is
    // ready only once that frame is gone.
    dropped.reset();
    ASSERT_EQ(parked.get_future().wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(10ms);  // let it reach the park
  }
  // The runtime ended at the closing brace above, and it must have destroyed the parked coroutine;
  // the send that follows, with no receiver left, must not fail.
  EXPECT_EQ(dropped_future.wait_for(0s), std::future_status::ready);
  sender.send("nobody listens");
}

}  // namespace
}  // namespace larkspan::runtime
