// A channel outlives its connection: after the server went away, closed or died, the next call
// connects again (with the same TLS rules); calls already sent end with their own status, and
// a reconnection that fails is reported on the call that needed it, not remembered.
#include "h2/channel_fixture.h"
#include "h2/channel_probe.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace larkspan::testing {
namespace {

using grpc::Status;
using grpc::StatusCode;
using nlohmann::json;
using namespace std::chrono_literals;

const Status kReconnectFailed{StatusCode::kUnavailable, "transport error", "", {}};

class ChannelReconnectTest : public ChannelTest {
 protected:
  // The call must succeed with `text` as its reply.
  void expect_echo(const grpc::InterceptedChannel& channel, const std::string& text) {
    auto reply = call(channel, "/Fake/Plan", echo(text));
    ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
    EXPECT_EQ(reply->message, text);
  }

  // A server of the same kind on the port of one that is gone.
  static std::unique_ptr<FakeServer> restart_on(int port, const std::string& cert_stem = "server",
                                                std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--port", std::to_string(port)});
    return std::make_unique<FakeServer>("h2_fake.py", cert_stem, extra);
  }
};

TEST_F(ChannelReconnectTest, AfterTheServerWentAwayTheNextCallConnectsAgain) {
  FakeServer server("h2_fake.py", "server");
  auto channel = open(server.url());
  auto last = call(channel, "/Fake/Plan", json{{"goaway", 0}, {"messages", {"6f6b"}}}.dump());
  ASSERT_TRUE(last.ok()) << grpc::to_string(last.error());
  EXPECT_EQ(last->message, "ok");
  // The old connection ends once its stream is done.
  ASSERT_TRUE(server.wait_for([](const auto& records) { return has_event(records, "closed"); }));

  expect_echo(channel, "again");
  expect_echo(channel, "and again");
  const auto connections = server.records_of("connection");
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& connection : connections) {
    EXPECT_EQ(connection["sni"], "localhost");
    EXPECT_EQ(connection["alpn"], "h2");
  }
  const auto requests = server.records_of("request");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["connection"], 0);
  EXPECT_EQ(requests[1]["connection"], 1);
  EXPECT_EQ(requests[2]["connection"], 1);
}

TEST_F(ChannelReconnectTest, CallsNotYetSentWhenTheServerGoesAwayGoOverTheNextConnection) {
  // One stream at a time: the second call waits in the queue while the first is held.
  FakeServer server("h2_fake.py", "server", {"--max-concurrent-streams", "1"});
  auto channel = open(server.url());
  auto held =
      spawn_call(channel, json{{"hold", true}, {"goaway", 0}, {"messages", {"6f6b"}}}.dump());
  ASSERT_TRUE(server.wait_for([](const auto& records) { return count_requests(records) == 1; }));
  auto waiting = spawn_call(channel, echo("waited"));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (h2::ChannelProbe::queued_requests(channel.channel()) != 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(h2::ChannelProbe::queued_requests(channel.channel()), 1u);

  // Another connection releases the held call: its answer comes, then GOAWAY.
  auto releaser = open(server.url());
  ASSERT_TRUE(call(releaser, "/Fake/Plan", json{{"release", true}}.dump()).ok());

  ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
  const CallResult first = held.get();
  ASSERT_TRUE(first.ok()) << grpc::to_string(first.error());
  EXPECT_EQ(first->message, "ok");
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const CallResult second = waiting.get();
  ASSERT_TRUE(second.ok()) << grpc::to_string(second.error());
  EXPECT_EQ(second->message, "waited");

  const auto requests = server.records_of("request");
  ASSERT_EQ(requests.size(), 3u);  // held, release, waited
  EXPECT_EQ(requests[0]["connection"], 0);
  EXPECT_EQ(requests[2]["connection"], 2);  // after the releaser's connection
}

TEST_F(ChannelReconnectTest, ARestartedServerIsReachedAgainAndTheCallInFlightEndsWithItsStatus) {
  auto server = std::make_unique<FakeServer>("h2_fake.py", "server");
  const int port = server->port();
  auto channel = open(server->url());
  expect_echo(channel, "before");
  auto in_flight = spawn_call(channel, json{{"hold", true}}.dump());
  ASSERT_TRUE(server->wait_for([](const auto& records) { return count_requests(records) == 2; }));

  server->kill();
  ASSERT_EQ(in_flight.wait_for(10s), std::future_status::ready);
  const CallResult broken = in_flight.get();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code, StatusCode::kUnavailable);
  EXPECT_TRUE(broken.error().message == "connection closed by the server" ||
              broken.error().message == "connection reset by the server")
      << broken.error().message;

  server = restart_on(port);
  expect_echo(channel, "after");
  EXPECT_EQ(server->records_of("connection").size(), 1u);
}

// A server may write its last handshake records and its SETTINGS frame at once, so that the
// settings are taken in with the handshake; calls queued while the connection came up must still
// go out, over every connection, from a worker and from the blocked caller alike.
TEST_F(ChannelReconnectTest, CallsQueuedDuringTheHandshakeGoOutWhateverOrderTheSettingsCameIn) {
  const struct {
    const char* name;
    std::vector<std::string> extra;
  } servers[] = {
      {"TLS 1.2, settings with the handshake", {"--tls-max", "1.2", "--settings-with-handshake"}},
      {"TLS 1.3, settings with the handshake", {"--settings-with-handshake"}},
      {"TLS 1.2, settings apart", {"--tls-max", "1.2"}},
      {"TLS 1.3, settings apart", {}},
  };
  for (const auto& c : servers) {
    SCOPED_TRACE(c.name);
    FakeServer server("h2_fake.py", "server", c.extra);
    auto channel = open(server.url());
    for (int round = 1; round <= 4; ++round) {
      SCOPED_TRACE(round);
      // The server ends the connection after answering; the next call needs a new one.
      auto last = call(channel, "/Fake/Plan", json{{"goaway", 0}, {"messages", {"6f6b"}}}.dump());
      ASSERT_TRUE(last.ok()) << grpc::to_string(last.error());
      ASSERT_TRUE(server.wait_for([round](const auto& records) {
        std::size_t closed = 0;
        for (const auto& record : records) closed += record["event"] == "closed";
        return closed == static_cast<std::size_t>(round);
      }));
      // Alternately from a worker and from a caller blocked on it.
      auto next = round % 2 == 1 ? spawn_call(channel, echo("queued"))
                                 : blocked_call(channel, echo("queued"));
      if (next.wait_for(10s) != std::future_status::ready) {
        runtime_.shutdown();  // ends the blocked call, so that the test can end
        FAIL() << "the queued call was never sent";
      }
      const CallResult reply = next.get();
      ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
      EXPECT_EQ(reply->message, "queued");
    }
  }
}

TEST_F(ChannelReconnectTest, AFailedReconnectionIsReportedOnTheCallAndTriedAgainByTheNext) {
  auto server = std::make_unique<FakeServer>("h2_fake.py", "server");
  const int port = server->port();
  auto channel = open(server->url());
  expect_echo(channel, "up");
  server->kill();

  // The client takes in the old connection's end before a request goes out on it: already the
  // first call tries a new connection.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    auto reply = call(channel, "/Fake/Plan", echo("down"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), kReconnectFailed);
  }

  server = restart_on(port);
  expect_echo(channel, "up again");
}

// The environment may be changed by threads the transport knows nothing of: the trust anchors'
// file is read by the thread that begins a connection attempt, for every attempt, never by a
// worker of the runtime.
TEST_F(ChannelReconnectTest, EachConnectionAttemptReadsTheTrustAnchorsOnTheThreadThatBeginsIt) {
  FakeServer server("h2_fake.py", "server");
  std::mutex mutex;
  std::vector<std::thread::id> readers;
  h2::CertFileReader read = [&]() -> std::optional<h2::CertFile> {
    std::lock_guard lock(mutex);
    readers.push_back(std::this_thread::get_id());
    return test_certs().path("ca.pem");
  };
  auto connected = handle().block_here(grpc::connect_channel(handle(), server.url(), "key", read));
  ASSERT_TRUE(connected.ok() && connected->ok());
  const grpc::InterceptedChannel channel = std::move(connected).value().value();
  for (int round = 1; round <= 2; ++round) {
    auto last = handle().block_here(channel.unary(
        "/Fake/Plan", json{{"goaway", 0}, {"messages", {"6f6b"}}}.dump(), keep_bytes));
    ASSERT_TRUE(last.ok() && last->ok());
    ASSERT_TRUE(server.wait_for([round](const auto& records) {
      std::size_t closed = 0;
      for (const auto& record : records) closed += record["event"] == "closed";
      return closed == static_cast<std::size_t>(round);
    }));
  }
  // The third connection's attempt begins on this thread too.
  auto reply = handle().block_here(channel.unary("/Fake/Plan", echo("again"), keep_bytes));
  ASSERT_TRUE(reply.ok() && reply->ok());
  std::lock_guard lock(mutex);
  EXPECT_EQ(readers, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

// A thread that may not read the environment (a bridge worker: it would have to wait for the
// interpreter lock) begins its attempt with the anchors that the last attempt read.
TEST_F(ChannelReconnectTest, AnAttemptThatCannotReadTheTrustAnchorsTakesTheLastOnes) {
  FakeServer server("h2_fake.py", "server");
  std::atomic<int> reads{0};
  h2::CertFileReader read = [&]() -> std::optional<h2::CertFile> {
    if (reads++ > 0) return std::nullopt;
    return test_certs().path("ca.pem");
  };
  auto connected = handle().block_here(grpc::connect_channel(handle(), server.url(), "key", read));
  ASSERT_TRUE(connected.ok() && connected->ok());
  const grpc::InterceptedChannel channel = std::move(connected).value().value();
  auto last = handle().block_here(
      channel.unary("/Fake/Plan", json{{"goaway", 0}, {"messages", {"6f6b"}}}.dump(), keep_bytes));
  ASSERT_TRUE(last.ok() && last->ok());
  ASSERT_TRUE(server.wait_for([](const auto& records) {
    for (const auto& record : records) {
      if (record["event"] == "closed") return true;
    }
    return false;
  }));
  // The system's store does not hold the test CA: only the remembered anchors let this through.
  auto reply = handle().block_here(channel.unary("/Fake/Plan", echo("again"), keep_bytes));
  ASSERT_TRUE(reply.ok() && reply->ok());
  EXPECT_EQ(reads, 2);
}

TEST_F(ChannelReconnectTest, ANewConnectionKeepsTheTlsRules) {
  auto server = std::make_unique<FakeServer>("h2_fake.py", "server");
  const int port = server->port();
  auto channel = open(server->url());
  server->kill();

  const struct {
    const char* name;
    std::string cert_stem;
    std::vector<std::string> extra;
  } refused[] = {
      {"a CA nobody trusts", "untrusted", {}},
      {"a certificate for another name", "wrong-name", {}},
      {"no \"h2\" by ALPN", "server", {"--alpn", "http/1.1"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto wrong = restart_on(port, c.cert_stem, c.extra);
    auto reply = call(channel, "/Fake/Plan", echo("refused"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), kReconnectFailed);
    EXPECT_EQ(count_requests(wrong->records()), 0u);
    wrong->kill();
  }
  {
    // The trust anchors are read again for the new connection.
    ScopedEnv other(h2::kCertFileVariable, test_certs().path("untrusted.pem"));
    server = restart_on(port);
    auto reply = call(channel, "/Fake/Plan", echo("refused"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), kReconnectFailed);
  }
  expect_echo(channel, "trusted again");
  EXPECT_EQ(server->records_of("connection").back()["sni"], "localhost");
}

}  // namespace
}  // namespace larkspan::testing
