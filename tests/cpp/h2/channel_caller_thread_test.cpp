// Calls run on their callers' own threads (block_here): many threads write their requests
// straight to one connection, and each gets its own reply.
#include <atomic>
#include <thread>

#include "h2/channel_fixture.h"

namespace larkspan::testing {
namespace {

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
        // Every other message spans many flow-control windows: its sending interleaves with the
        // other threads' requests and with the replies read meanwhile.
        const std::size_t size = n % 2 == 0 ? 64 : (1u << 20) + 17;
        std::string message(size, static_cast<char>('a' + t));
        message.replace(0, 8, std::to_string(t * 100 + n + 10000000));
        auto reply = handle().block_here(channel.unary("/Fake/Plan", message, keep_bytes));
        if (!reply.ok() || !reply->ok() || (*reply)->message != message) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(count_requests(server.records()), std::size_t{kThreads * kCallsEach});
  EXPECT_EQ(server.records_of("connection").size(), 1u);
}

}  // namespace
}  // namespace larkspan::testing
