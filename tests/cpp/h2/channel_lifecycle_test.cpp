// The channel's life: its queue bound, its end when the last clone goes, and what its calls
// get once the runtime it was connected on is gone.
#include <future>
#include <optional>
#include <thread>

#include "h2/channel_fixture.h"
#include "h2/channel_probe.h"
#include "larkspan/h2/connection.h"
#include "runtime/thread_count.h"

namespace larkspan::testing {
namespace {

using grpc::Status;
using grpc::StatusCode;
using nlohmann::json;
using namespace std::chrono_literals;

// Adds nothing to ChannelTest; it only groups this file's tests under one name.
class ChannelLifecycleTest : public ChannelTest {};

// A channel connected on `runtime`, one that the test shuts down.
std::optional<grpc::InterceptedChannel> connect_on(runtime::Runtime& runtime,
                                                   const FakeServer& server) {
  // The connection is made by blocking on the same runtime the channel is connected on, so the
  // channel belongs to `runtime` and not to the fixture's runtime.
  auto connected =
      runtime.handle().block_on(grpc::connect_channel(runtime.handle(), server.url(), "key"));
  // Both failures, the outer one from block_on and the inner one from connect_channel, give
  // nullopt, so each test's has_value check is what fails the test.
  if (!connected.ok() || !connected->ok()) return std::nullopt;
  return std::move(*connected).value();
}

// A thread that makes one held call in block_here on `runtime`.
class HeldCallerThread {
 public:
  // The lambda copies the shared promise, not `this`, so a detached thread can still set its value
  // after this object is gone.
  HeldCallerThread(runtime::Handle runtime, grpc::InterceptedChannel channel)
      : thread_([promise = promise_, runtime = std::move(runtime), channel = std::move(channel)] {
          auto reply = runtime.block_here(
              channel.unary("/Fake/Plan", json{{"hold", true}}.dump(), keep_bytes));
          // Any error from block_here itself becomes an Unknown status carrying its message, so it
          // cannot pass for the Unavailable status the tests expect from the call.
          promise->set_value(
              reply.ok()
                  ? std::move(reply).value()
                  : CallResult(err(Status{StatusCode::kUnknown, reply.error().message, "", {}})));
        }) {}
  // If the call never ended, the thread is detached rather than joined, and its copy of the
  // promise keeps the promise alive.
  ~HeldCallerThread() {
    // A caller parked for ever must not hang the run.
    woken() ? thread_.join() : thread_.detach();
  }

  // Once result() has taken the value the future is no longer valid, and the call has ended;
  // otherwise this waits at most ten seconds for it.
  bool woken() { return !future_.valid() || future_.wait_for(10s) == std::future_status::ready; }
  CallResult result() { return future_.get(); }

 private:
  // promise_ and future_ are declared before thread_, so both exist before the thread's lambda
  // copies promise_.
  std::shared_ptr<std::promise<CallResult>> promise_ = std::make_shared<std::promise<CallResult>>();
  std::future<CallResult> future_ = promise_->get_future();
  std::thread thread_;
};

TEST_F(ChannelLifecycleTest, AShutDownRuntimeLeavesNoThreadBehindItsConnections) {
  FakeServer server("h2_fake.py", "server");
  const std::size_t before = thread_count();
  {
    // Three workers, so the count checked below rises by at least three while this runtime lives.
    auto other = runtime::Runtime::create(3).value();
    auto connected =
        other.handle().block_on(grpc::connect_channel(other.handle(), server.url(), "key"));
    ASSERT_TRUE(connected.ok() && connected->ok());
    EXPECT_GE(thread_count(), before + 3);  // the workers (a lookup's thread ends by itself)
    auto reply = other.handle().block_on((*connected)->unary("/Fake/Echo", "x", keep_bytes));
    ASSERT_TRUE(reply.ok() && reply->ok());
  }
  // Leaving the scope destroys the channel and then the runtime; the thread count must come back
  // to what it was before.
  EXPECT_EQ(thread_count_once_joined(before), before);
}

TEST_F(ChannelLifecycleTest, DroppingTheLastCloneClosesTheConnection) {
  FakeServer server("h2_fake.py", "server");
  {
    auto channel = open(server.url());
    // A copy shares the connection; only the last copy to go closes it.
    auto clone = channel;
    ASSERT_TRUE(call(clone, "/Fake/Echo", "x").ok());
    { auto dropped = std::move(clone); }
    ASSERT_TRUE(call(channel, "/Fake/Echo", "still open").ok());
    EXPECT_TRUE(server.records_of("closed").empty());
  }
  // Now the last copy is gone, and the server must see the connection close.
  EXPECT_TRUE(server.wait_for([](const auto& records) { return has_event(records, "closed"); }));
}

TEST_F(ChannelLifecycleTest, CallsThroughAChannelWhoseRuntimeIsGoneFailAtReadiness) {
  FakeServer server("h2_fake.py", "server");
  auto other = runtime::Runtime::create(1).value();
  auto connected = connect_on(other, server);
  ASSERT_TRUE(connected.has_value());
  grpc::InterceptedChannel channel = std::move(*connected);
  // The runtime is shut down before any call is made on the channel.
  other.shutdown();

  // Called from a runtime that is alive, as the process-wide one would.
  auto reply = handle().block_on(channel.unary("/Fake/Echo", "x", keep_bytes));
  // The call itself runs and returns; it is its status that carries the readiness failure.
  ASSERT_TRUE(reply.ok());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error(), (Status{StatusCode::kUnknown,
                                    "Service was not ready: the channel's runtime has shut down",
                                    "",
                                    {}}));
  // The failure comes before sending, so the server received no request.
  EXPECT_EQ(count_requests(server.records()), 0u);
}

TEST_F(ChannelLifecycleTest, ACallInFlightWhenTheRuntimeShutsDownEndsWithAnError) {
  FakeServer server("h2_fake.py", "server");
  auto other = runtime::Runtime::create(1).value();
  auto connected = connect_on(other, server);
  ASSERT_TRUE(connected.has_value());
  grpc::InterceptedChannel channel = std::move(*connected);

  // One call runs on a worker, one on its caller's thread (parked in block_here).
  std::promise<CallResult> done;
  auto future = done.get_future();
  // This call runs on a worker of the fixture's runtime, while the channel itself belongs to
  // `other`.
  ASSERT_TRUE(handle().spawn(call_into(channel, json{{"hold", true}}.dump(), std::move(done))));
  HeldCallerThread caller(other.handle(), channel);
  // Both held requests must have reached the server before the shutdown, so both calls are in
  // flight.
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 2; }));
  other.shutdown();

  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(caller.woken()) << "the caller in block_here was not woken";
  // Both calls end the same way, with Unavailable, unlike the Unknown readiness failure of a call
  // made after the shutdown.
  for (const CallResult& reply : {future.get(), caller.result()}) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(),
              (Status{StatusCode::kUnavailable, h2::detail::kRuntimeGoneText, "", {}}));
  }
}

TEST_F(ChannelLifecycleTest, ACallerReadingItsConnectionWhenTheRuntimeShutsDownIsWoken) {
  FakeServer server("h2_fake.py", "server");
  auto other = runtime::Runtime::create(1).value();
  auto connected = connect_on(other, server);
  ASSERT_TRUE(connected.has_value());
  grpc::InterceptedChannel channel = std::move(*connected);

  // Alone on its connection, the caller waits on the socket itself, holding no part of it.
  HeldCallerThread caller(other.handle(), channel);
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 1; }));
  other.shutdown();

  ASSERT_TRUE(caller.woken()) << "the caller in block_here was not woken";
  const CallResult reply = caller.result();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            (Status{StatusCode::kUnavailable, h2::detail::kRuntimeGoneText, "", {}}));
}

TEST_F(ChannelLifecycleTest, TheQueueHoldsTenTwentyFourRequestsAndTheRestWaitForAPlace) {
  // The single stream is taken by the held request, so every later call must queue.
  FakeServer server("h2_fake.py", "server", {"--max-concurrent-streams", "1"});
  auto channel = open(server.url());
  constexpr std::size_t kWaiting = 5;
  constexpr std::size_t kQueued = 1024;

  std::vector<std::future<CallResult>> results;
  auto start = [&](const std::string& message) {
    std::promise<CallResult> done;
    results.push_back(done.get_future());
    ASSERT_TRUE(handle().spawn(call_into(channel, message, std::move(done))));
  };
  start(json{{"hold", true}}.dump());  // the one stream the server allows, held open
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 1; }));
  // That is 1029 calls: the first 1024 fill the queue and the last five wait for a place.
  for (std::size_t i = 0; i < kQueued + kWaiting; ++i) {
    start(json{{"messages", json::array({hex_encode(std::to_string(i))})}}.dump());
  }

  // Calls are spawned on workers and reach the queue asynchronously, so this polls for up to
  // twenty seconds.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline &&
         (h2::ChannelProbe::queued_requests(channel.channel()) != kQueued ||
          h2::ChannelProbe::waiting_for_place(channel.channel()) != kWaiting)) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(h2::ChannelProbe::queued_requests(channel.channel()), kQueued);
  EXPECT_EQ(h2::ChannelProbe::waiting_for_place(channel.channel()), kWaiting);
  // Only the held request has been sent so far.
  EXPECT_EQ(count_requests(server.records()), 1u);

  // A second connection lets the held request go; then everything drains, in order.
  auto releaser = open(server.url());
  ASSERT_TRUE(call(releaser, "/Fake/Plan", json{{"release", true}}.dump()).ok());
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    // The calls drain one at a time through the single stream, so each wait allows up to a minute.
    ASSERT_EQ(results[i].wait_for(60s), std::future_status::ready);
    const CallResult reply = results[i].get();
    ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
    // results[0] is the held call; results[i] echoes i - 1 because the loop's messages start at
    // the second result, so results[1] echoes "0".
    if (i > 0) {
      EXPECT_EQ(reply->message, std::to_string(i - 1));
    }
  }
  // After the drain, neither the queue nor the wait for a place holds anything.
  EXPECT_EQ(h2::ChannelProbe::queued_requests(channel.channel()), 0u);
  EXPECT_EQ(h2::ChannelProbe::waiting_for_place(channel.channel()), 0u);
}

}  // namespace
}  // namespace larkspan::testing
