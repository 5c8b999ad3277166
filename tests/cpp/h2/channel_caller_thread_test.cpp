// Calls run on their callers' own threads (block_here): many threads write their requests
// straight to one connection, large ones only partly at once, and each gets its own reply; a
// caller parked in block_here when the runtime shuts down is woken with an error.
#include <atomic>
#include <thread>

#include "h2/channel_fixture.h"
#include "larkspan/h2/connection.h"

namespace larkspan::testing {
namespace {

using h2::Status;
using h2::StatusCode;
using nlohmann::json;
using namespace std::chrono_literals;

class ChannelCallerThreadTest : public ChannelTest {};

TEST_F(ChannelCallerThreadTest, ManyCallingThreadsShareOneConnectionAndGetTheirOwnReplies) {
  FakeServer server("h2_fake.py", "server");
  auto channel = open(server.url());
  constexpr int kThreads = 6;
  constexpr int kCallsEach = 8;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kCallsEach; ++n) {
        // Every other message is larger than a socket takes at once: the rest of it goes on
        // asynchronously while other threads queue theirs.
        const std::size_t size = n % 2 == 0 ? 64 : (1u << 20) + 17;
        std::string message(size, static_cast<char>('a' + t));
        message.replace(0, 8, std::to_string(t * 100 + n + 10000000));
        auto reply = handle().block_here(channel.unary("/Fake/Plan", message, h2::keep_bytes));
        if (!reply.ok() || !reply->ok() || (*reply)->message != message) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(count_requests(server.records()), std::size_t{kThreads * kCallsEach});
  EXPECT_EQ(server.records_of("connection").size(), 1u);
}

TEST_F(ChannelCallerThreadTest, ACallerParkedWhenTheRuntimeShutsDownIsWokenWithAnError) {
  FakeServer server("h2_fake.py", "server");
  auto other = runtime::Runtime::create(1).value();
  auto connected = other.handle().block_on(h2::connect(server.url(), "key"));
  ASSERT_TRUE(connected.ok() && connected->ok());
  h2::InterceptedChannel channel = std::move(*connected).value();

  auto done = std::make_shared<std::promise<CallResult>>();
  auto future = done->get_future();
  const runtime::Handle other_handle = other.handle();
  std::thread caller([done, other_handle, channel] {
    auto reply = other_handle.block_here(
        channel.unary("/Fake/Plan", json{{"hold", true}}.dump(), h2::keep_bytes));
    done->set_value(
        reply.ok() ? std::move(reply).value()
                   : CallResult(err(Status{StatusCode::kUnknown, reply.error().message, "", {}})));
  });
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 1; }));
  other.shutdown();

  const bool woken = future.wait_for(10s) == std::future_status::ready;
  if (!woken) {
    caller.detach();  // parked for ever: report it rather than hang the run
    FAIL() << "the caller was not woken";
  }
  caller.join();
  const CallResult reply = future.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            (Status{StatusCode::kUnavailable, h2::detail::kRuntimeGoneText, "", {}}));
}

}  // namespace
}  // namespace larkspan::testing
