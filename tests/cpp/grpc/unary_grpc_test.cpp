// Unary calls against a real gRPC server: round trips, reply metadata, statuses made by the
// server (with percent-encoded messages and binary details), API-key metadata, and many calls
// at once on one channel.
#include <future>
#include <thread>

#include "h2/channel_fixture.h"

namespace larkspan::testing {
namespace {

using grpc::Status;
using grpc::StatusCode;
using nlohmann::json;

// The whole suite shares one gRPC fake server. Tests that must inspect recorded traffic start a
// server of their own.
class UnaryGrpcTest : public ChannelTest {
 protected:
  // The server is created before the suite's first test and deleted after its last one.
  static void SetUpTestSuite() { server_ = new FakeServer("grpc_fake.py", "server"); }
  static void TearDownTestSuite() { delete server_; }

  // Expects the call to fail and returns its status. On an unexpected success it records a test
  // failure and returns a default Status, so the checks that follow still run.
  Status failed_call(const grpc::InterceptedChannel& channel, const std::string& path,
                     const std::string& message) {
    auto reply = call(channel, path, message);
    EXPECT_FALSE(reply.ok());
    return reply.ok() ? Status{} : reply.error();
  }

  static inline FakeServer* server_ = nullptr;
};

TEST_F(UnaryGrpcTest, EchoesBytesAndReturnsHeadersThenTrailersAsMetadata) {
  auto channel = open(server_->url());
  // Nine bytes including a NUL and a byte above 0x7F. They are built with an explicit length so
  // the NUL does not end the string early.
  const std::string message(
      "\0\x01"
      "binary\xff",
      9);
  auto reply = call(channel, "/Fake/Echo", message);
  ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
  EXPECT_EQ(reply->message, message);
  // Reply headers and trailers both end up in the metadata, while grpc-status is removed.
  ASSERT_NE(reply->metadata.find("content-type"), nullptr);
  EXPECT_EQ(*reply->metadata.find("content-type"), "application/grpc");
  ASSERT_NE(reply->metadata.find("x-echo-trailer"), nullptr);
  EXPECT_EQ(*reply->metadata.find("x-echo-trailer"), "yes");
  EXPECT_EQ(reply->metadata.find("grpc-status"), nullptr);

  // An empty request gives back an empty message, not a missing one.
  auto empty = call(channel, "/Fake/Echo", "");
  ASSERT_TRUE(empty.ok()) << grpc::to_string(empty.error());
  EXPECT_EQ(empty->message, "");
}

TEST_F(UnaryGrpcTest, ServerStatusesArriveWholeWithDecodedMessageAndDetails) {
  auto channel = open(server_->url());
  // Non-ASCII text, a percent sign, a line feed and quotes: the message survives only if the
  // server's percent encoding is undone exactly.
  const std::string text = "caf\xc3\xa9 100% done\n\"quoted\" \xe2\x9c\x93";
  // The plan scripts the server's answer. Code 5 arrives as kNotFound, details_hex sets the detail
  // bytes, and trailing_metadata adds fields.
  const json plan = {{"code", 5},
                     {"message", text},
                     {"details_hex", "0a0300ff10"},
                     {"trailing_metadata", pairs({{"x-reason", "gone"}})}};
  const Status status = failed_call(channel, "/Fake/Script", plan.dump());
  EXPECT_EQ(status.code, StatusCode::kNotFound);
  EXPECT_EQ(status.message, text);
  EXPECT_EQ(status.details, std::string("\x0a\x03\x00\xff\x10", 5));
  ASSERT_NE(status.metadata.find("x-reason"), nullptr);
  EXPECT_EQ(*status.metadata.find("x-reason"), "gone");
  // Once decoded into the Status, the status fields no longer appear in its metadata.
  EXPECT_EQ(status.metadata.find("grpc-message"), nullptr);
  EXPECT_EQ(status.metadata.find("grpc-status-details-bin"), nullptr);
}

// The server sends initial metadata before failing, and the status metadata then holds those
// fields as well as the trailers.
TEST_F(UnaryGrpcTest, AStatusAfterInitialMetadataCarriesTheReplyHeadersToo) {
  auto channel = open(server_->url());
  const json plan = {{"code", 7},
                     {"message", "denied"},
                     {"initial_metadata", pairs({{"x-initial", "early"}})},
                     {"trailing_metadata", pairs({{"x-trailing", "late"}})}};
  const Status status = failed_call(channel, "/Fake/Script", plan.dump());
  EXPECT_EQ(status.code, StatusCode::kPermissionDenied);
  EXPECT_EQ(status.message, "denied");
  ASSERT_NE(status.metadata.find("x-trailing"), nullptr);
  ASSERT_NE(status.metadata.find("x-initial"), nullptr) << grpc::to_string(status);
  EXPECT_EQ(*status.metadata.find("x-initial"), "early");
}

// A reply message arrives before the failure here, so the status metadata comes from the trailers
// alone and x-initial is absent.
TEST_F(UnaryGrpcTest, AStatusAfterTheMessageComesFromTheTrailersAlone) {
  auto channel = open(server_->url());
  const json plan = {{"code", 9},
                     {"message", "late failure"},
                     {"with_message", true},
                     {"reply_hex", "0102"},
                     {"initial_metadata", pairs({{"x-initial", "early"}})},
                     {"trailing_metadata", pairs({{"x-trailing", "late"}})}};
  const Status status = failed_call(channel, "/Fake/Script", plan.dump());
  EXPECT_EQ(status.code, StatusCode::kFailedPrecondition);
  EXPECT_EQ(status.message, "late failure");
  EXPECT_NE(status.metadata.find("x-trailing"), nullptr);
  EXPECT_EQ(status.metadata.find("x-initial"), nullptr) << grpc::to_string(status);
}

TEST_F(UnaryGrpcTest, UnknownMethodsAreUnimplemented) {
  auto channel = open(server_->url());
  const Status status = failed_call(channel, "/VectorService/Nothing", "");
  EXPECT_EQ(status.code, StatusCode::kUnimplemented);
}

// Each case starts a fresh server so that its records hold exactly one call. An empty key must put
// no api-key entry on the wire.
TEST_F(UnaryGrpcTest, TheApiKeyTravelsAsMetadataUnlessEmpty) {
  const struct {
    std::string key;
    std::optional<std::string> sent;
  } cases[] = {{"secret-key-1", "secret-key-1"}, {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeServer server("grpc_fake.py", "server");
    auto channel = open(server.url(), c.key);
    ASSERT_TRUE(call(channel, "/Fake/Echo", "x").ok());
    const auto records = server.records();
    ASSERT_EQ(records.size(), 1u);
    std::optional<std::string> seen;
    // Each recorded metadata entry is a JSON pair of name and value.
    for (const auto& pair : records[0]["metadata"]) {
      if (pair[0] == "api-key") seen = pair[1].get<std::string>();
    }
    EXPECT_EQ(seen, c.sent);
  }
}

// 8 threads of 25 blocking calls and 200 runtime tasks share one channel. Every call echoes a
// distinct message, so a count of 400 matches shows that no reply went to the wrong caller.
TEST_F(UnaryGrpcTest, ManyCallsAtOnceShareOneChannel) {
  auto channel = open(server_->url());
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 25;
  constexpr int kTasks = 200;
  std::atomic<int> good{0};

  // Callers blocking from several threads, as Python threads do...
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        const std::string message = "thread " + std::to_string(t) + " call " + std::to_string(i);
        auto reply = handle().block_on(channel.unary("/Fake/Echo", message, keep_bytes));
        // block_on wraps the call's result in another result, so both must be ok before the
        // message is compared.
        if (reply.ok() && reply->ok() && (*reply)->message == message) ++good;
      }
    });
  }
  // ...and tasks on the runtime's workers, as asynchronous upserts do.
  std::promise<void> all_done;
  // Each task decrements this counter, and the one that brings it to zero fulfils the promise.
  std::atomic<int> remaining{kTasks};
  // The channel is taken by value and the counters by pointer, because the coroutine runs after
  // this statement. The pointees live on the stack until the wait below returns.
  auto task = [](grpc::InterceptedChannel ch, int n, std::atomic<int>* ok, std::atomic<int>* left,
                 std::promise<void>* done) -> asio::awaitable<void> {
    const std::string message = "task " + std::to_string(n);
    auto reply = co_await ch.unary("/Fake/Echo", message, keep_bytes);
    if (reply.ok() && reply->message == message) ++*ok;
    if (--*left == 0) done->set_value();
  };
  for (int n = 0; n < kTasks; ++n) {
    ASSERT_TRUE(handle().spawn(task(channel, n, &good, &remaining, &all_done)));
  }
  for (auto& thread : threads) thread.join();
  // Waiting at most 60 seconds turns a hung call into a failed assertion instead of a stalled
  // suite.
  ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(good.load(), kThreads * kCallsPerThread + kTasks);
}

}  // namespace
}  // namespace larkspan::testing
