// A request that the server refused unprocessed (above the last stream of its GOAWAY, or reset
// with REFUSED_STREAM) goes once more, whole, over the next connection; any other end of a sent
// request is the call's end.
#include "h2/channel_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace larkspan::testing {
namespace {

using grpc::Status;
using grpc::StatusCode;
using nlohmann::json;

const Status kRefused =
    Status::from_code(StatusCode::kUnavailable, "HTTP/2 stream error: REFUSED_STREAM");

// How the server refuses (h2_fake.py's "refuse"): GOAWAY with a last stream below the request's,
// or GOAWAY and then RST_STREAM REFUSED_STREAM on it.
const char* const kRefusals[] = {"goaway", "reset"};

class ChannelRefusedTest : public ChannelTest {
 protected:
  // A plan whose request takes several DATA frames, so that most are framed in place.
  static std::string refused_plan(const std::string& how, const json& refuse_on) {
    return json{{"refuse", how},
                {"refuse_on", refuse_on},
                {"messages", {hex_encode("ok")}},
                {"padding", std::string(100 * 1024, 'p')}}
        .dump();
  }

  // The call on a worker, or from a thread blocked on it (which reads its reply itself).
  CallResult call_from(bool blocked, const grpc::InterceptedChannel& channel,
                       const std::string& message) {
    auto reply = blocked ? blocked_call(channel, message) : spawn_call(channel, message);
    return end_of(reply);
  }

  static std::vector<json> requests_on(const FakeServer& server, int connection) {
    std::vector<json> out;
    for (auto& request : server.records_of("request")) {
      if (request["connection"] == connection) out.push_back(request);
    }
    return out;
  }
};

TEST_F(ChannelRefusedTest, ARefusedRequestGoesOnceMoreWholeOverTheNextConnection) {
  for (const std::string how : kRefusals) {
    for (const bool blocked : {false, true}) {
      SCOPED_TRACE(how + (blocked ? ", blocked caller" : ", worker"));
      FakeServer server("h2_fake.py", "server");
      auto channel = open(server.url());
      // Stream 1 is answered: the GOAWAY's last stream is below the refused one, not none.
      ASSERT_TRUE(call(channel, "/Fake/Plan", echo("first")).ok());
      const std::string plan = refused_plan(how, {0});
      const CallResult reply = call_from(blocked, channel, plan);
      ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
      EXPECT_EQ(reply->message, "ok");

      EXPECT_EQ(server.records_of("connection").size(), 2u);
      const auto refused = requests_on(server, 0);
      const auto resent = requests_on(server, 1);
      ASSERT_EQ(refused.size(), 2u);
      ASSERT_EQ(resent.size(), 1u);
      EXPECT_EQ(refused[1]["stream"], 3);
      // Sent again from the same body, whose bytes framing had written over.
      EXPECT_TRUE(resent[0]["body_hex"] == refused[1]["body_hex"]);
      EXPECT_TRUE(hex_decode(resent[0]["body_hex"]).substr(5) == plan);
      EXPECT_EQ(resent[0]["headers"], refused[1]["headers"]);
    }
  }
}

TEST_F(ChannelRefusedTest, ARequestRefusedAgainOnceSentAgainEndsTheCall) {
  for (const std::string how : kRefusals) {
    for (const bool blocked : {false, true}) {
      SCOPED_TRACE(how + (blocked ? ", blocked caller" : ", worker"));
      FakeServer server("h2_fake.py", "server");
      auto channel = open(server.url());
      const CallResult reply = call_from(blocked, channel, refused_plan(how, {0, 1}));
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), kRefused);
      EXPECT_EQ(server.records_of("connection").size(), 2u);
      EXPECT_EQ(requests_on(server, 0).size(), 1u);
      EXPECT_EQ(requests_on(server, 1).size(), 1u);
    }
  }
}

TEST_F(ChannelRefusedTest, AStreamEndedAnyOtherWayOnceSentIsNotSentAgain) {
  const struct {
    const char* name;
    json plan;
    std::vector<Status> ends;  // any of these, the reply's metadata aside
  } cases[] = {
      {"reset with another code",
       {{"reset", 2}},
       {Status::from_code(StatusCode::kInternal, "HTTP/2 stream error: INTERNAL_ERROR")}},
      {"refused after its reply began", {{"reset", 7}, {"stage", "after_headers"}}, {kRefused}},
      {"the connection lost without GOAWAY",
       {{"close", true}},
       {Status::from_code(StatusCode::kUnavailable, "connection closed by the server"),
        Status::from_code(StatusCode::kUnavailable, "connection reset by the server")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server("h2_fake.py", "server");
    auto channel = open(server.url());
    const CallResult reply = call(channel, "/Fake/Plan", c.plan.dump());
    ASSERT_FALSE(reply.ok());
    const Status end = Status::from_code(reply.error().code, reply.error().message);
    EXPECT_NE(std::find(c.ends.begin(), c.ends.end(), end), c.ends.end())
        << grpc::to_string(reply.error());
    EXPECT_EQ(server.records_of("request").size(), 1u);
    EXPECT_EQ(server.records_of("connection").size(), 1u);
  }
}

}  // namespace
}  // namespace larkspan::testing
