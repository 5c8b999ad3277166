// Cancelled calls: taken out of the queue unsent, or reset once sent, giving their stream back.
#include <future>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "h2/channel_fixture.h"
#include "h2/channel_probe.h"

namespace larkspan::testing {
namespace {

using grpc::Status;
using grpc::StatusCode;
using nlohmann::json;
using namespace std::chrono_literals;

const Status kCancelled{StatusCode::kCancelled, h2::kCallCancelledText, "", {}};

std::string held() {
  return json{{"hold", true}}.dump();
}

// The gRPC message of each request the server received.
std::vector<std::string> request_messages(const FakeServer& server) {
  std::vector<std::string> out;
  for (const auto& record : server.records_of("request")) {
    out.push_back(hex_decode(record["body_hex"].get<std::string>()).substr(5));
  }
  return out;
}

void expect_cancelled(const CallResult& reply) {
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kCancelled);
}

class ChannelCancelTest : public ChannelTest {
 protected:
  static bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
};

TEST_F(ChannelCancelTest, CallsCancelledBeforeTheConnectionTakesThemAreNeverSent) {
  FakeServer server("h2_fake.py", "server", {"--max-concurrent-streams", "1"});
  auto channel = open(server.url());
  const h2::Channel& raw = channel.channel();

  auto early = std::make_shared<h2::CallCancel>();
  early->cancel();
  auto never_queued = spawn_call(channel, echo("early"), early);
  expect_cancelled(end_of(never_queued));

  auto first = spawn_call(channel, held());  // the one stream the server allows, held open
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 1; }));
  // A full queue, and two calls waiting for a place in it.
  constexpr std::size_t kCalls = h2::detail::RequestQueue::kCapacity + 2;
  std::vector<std::shared_ptr<h2::CallCancel>> cancels;
  std::vector<std::future<CallResult>> results;
  for (std::size_t i = 0; i < kCalls; ++i) {
    cancels.push_back(std::make_shared<h2::CallCancel>());
    results.push_back(spawn_call(channel, echo(std::to_string(i)), cancels.back()));
  }
  ASSERT_TRUE(wait_until([&] {
    return h2::ChannelProbe::queued_requests(raw) == h2::detail::RequestQueue::kCapacity &&
           h2::ChannelProbe::waiting_for_place(raw) == 2;
  }));

  // One queued: the first waiting one takes its place.
  cancels[0]->cancel();
  expect_cancelled(end_of(results[0]));
  EXPECT_EQ(h2::ChannelProbe::queued_requests(raw), h2::detail::RequestQueue::kCapacity);
  EXPECT_EQ(h2::ChannelProbe::waiting_for_place(raw), 1u);
  // One waiting for a place.
  cancels[kCalls - 1]->cancel();
  expect_cancelled(end_of(results[kCalls - 1]));
  EXPECT_EQ(h2::ChannelProbe::waiting_for_place(raw), 0u);

  auto releaser = open(server.url());
  ASSERT_TRUE(call(releaser, "/Fake/Plan", json{{"release", true}}.dump()).ok());
  ASSERT_TRUE(end_of(first).ok());
  for (std::size_t i = 1; i + 1 < kCalls; ++i) {
    SCOPED_TRACE(i);
    const CallResult reply = end_of(results[i]);
    ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
    EXPECT_EQ(reply->message, std::to_string(i));
  }
  // Cancelling a call that has ended changes nothing.
  cancels[1]->cancel();
  auto after = spawn_call(channel, echo("after"));
  ASSERT_TRUE(end_of(after).ok());

  const auto messages = request_messages(server);
  EXPECT_EQ(messages.size(), 1 + 1 + (kCalls - 2) + 1);  // held, release, the rest, after
  for (const auto& message : messages) {
    EXPECT_NE(message, "early");
    EXPECT_NE(message, "0");
    EXPECT_NE(message, std::to_string(kCalls - 1));
  }
}

TEST_F(ChannelCancelTest, ACallCancelledAfterItWasSentHasItsStreamResetAndItsPlaceGivenBack) {
  FakeServer server("h2_fake.py", "server", {"--max-concurrent-streams", "1"});
  auto channel = open(server.url());
  auto cancel = std::make_shared<h2::CallCancel>();
  auto sent = spawn_call(channel, held(), cancel);
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 1; }));

  cancel->cancel();
  expect_cancelled(end_of(sent));
  // The one stream is free again.
  auto next = spawn_call(channel, echo("next"));
  const CallResult reply = end_of(next);
  ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
  EXPECT_EQ(reply->message, "next");

  const auto resets = server.records_of("reset");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0]["stream"], 1);
  EXPECT_EQ(resets[0]["error_code"], 8);  // CANCEL
  const auto requests = server.records_of("request");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["stream"], 1);
  EXPECT_EQ(requests[1]["stream"], 3);
}

TEST_F(ChannelCancelTest, CancelsRacingTheConnectionTakingTheirCallsEndEachCallOnce) {
  FakeServer server("h2_fake.py", "server", {"--max-concurrent-streams", "1"});
  auto channel = open(server.url());
  // Every request is held: each reset gives the stream to the next call while it is being
  // cancelled in turn.
  constexpr std::size_t kCalls = 40;
  std::vector<std::shared_ptr<h2::CallCancel>> cancels;
  std::vector<std::future<CallResult>> results;
  for (std::size_t i = 0; i < kCalls; ++i) {
    cancels.push_back(std::make_shared<h2::CallCancel>());
    results.push_back(spawn_call(channel, held(), cancels.back()));
  }
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) >= 1; }));
  for (const auto& cancel : cancels) cancel->cancel();

  for (auto& result : results) {
    expect_cancelled(end_of(result));
    if (HasFailure()) return;
  }
  EXPECT_EQ(h2::ChannelProbe::queued_requests(channel.channel()), 0u);
  // No stream is left open, and each one sent was reset.
  auto next = spawn_call(channel, echo("next"));
  ASSERT_TRUE(end_of(next).ok());
  std::set<int> reset;
  for (const auto& record : server.records_of("reset")) reset.insert(record["stream"].get<int>());
  for (const auto& record : server.records_of("request")) {
    if (hex_decode(record["body_hex"].get<std::string>()).substr(5) == echo("next")) continue;
    EXPECT_TRUE(reset.count(record["stream"].get<int>())) << record.dump();
  }
}

}  // namespace
}  // namespace larkspan::testing
