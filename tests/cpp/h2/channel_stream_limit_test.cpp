// Calls that wait because the server allows no stream for now: they go out when it allows one
// again, or end when it closes, whoever waits for them (a worker or a blocked caller).
#include "h2/channel_fixture.h"

namespace larkspan::testing {
namespace {

using nlohmann::json;

class ChannelStreamLimitTest : public ChannelTest {
 protected:
  enum class Caller { kWorker, kBlocked };

  std::future<CallResult> next_call(Caller caller, const grpc::InterceptedChannel& channel) {
    return caller == Caller::kWorker ? spawn_call(channel, echo("next"))
                                     : blocked_call(channel, echo("next"));
  }

  // A first call, answered after the server has lowered its stream limit to none; `later` is
  // what it does on that connection half a second on.
  void first_call_closing_the_streams(const grpc::InterceptedChannel& channel, json later) {
    later["after"] = 0.5;
    auto first = call(channel, "/Fake/Plan",
                      json{{"streams_limit", 0}, {"later", later}, {"messages", {"6f6b"}}}.dump());
    ASSERT_TRUE(first.ok()) << grpc::to_string(first.error());
  }
};

TEST_F(ChannelStreamLimitTest, AQueuedCallGoesOutWhenTheServerAllowsAStreamOrClosesTheConnection) {
  const struct {
    const char* name;
    json later;
    bool same_connection;
  } cases[] = {
      {"the limit is raised", json{{"streams_limit", 4}}, true},
      {"the server closes the connection", json{{"close", true}}, false},
  };
  for (const auto& c : cases) {
    for (const Caller caller : {Caller::kWorker, Caller::kBlocked}) {
      SCOPED_TRACE(std::string(c.name) + (caller == Caller::kWorker ? ", worker" : ", blocked"));
      FakeServer server("h2_fake.py", "server");
      auto channel = open(server.url());
      first_call_closing_the_streams(channel, c.later);

      auto next = next_call(caller, channel);
      const CallResult reply = end_of(next);
      ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
      EXPECT_EQ(reply->message, "next");
      const auto requests = server.records_of("request");
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1]["connection"] == requests[0]["connection"], c.same_connection);
    }
  }
}

}  // namespace
}  // namespace larkspan::testing
