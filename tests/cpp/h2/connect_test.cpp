// Connecting a channel against real servers on loopback: TLS verification, ALPN, name
// resolution, refused ports, the URL checks and the API key check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "h2/channel_fixture.h"
#include "larkspan/h2/connection.h"

namespace larkspan::testing {
namespace {

using grpc::ConnectError;

// A loopback port on which nothing listens.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class ConnectTest : public ChannelTest {
 protected:
  static void SetUpTestSuite() {
    grpc_ = new FakeServer("grpc_fake.py", "server");
    untrusted_ = new FakeServer("h2_fake.py", "untrusted");
    wrong_name_ = new FakeServer("h2_fake.py", "wrong-name");
    http1_only_ = new FakeServer("h2_fake.py", "server", {"--alpn", "http/1.1"});
    no_alpn_ = new FakeServer("h2_fake.py", "server", {"--alpn", "none"});
    cn_only_ = new FakeServer("h2_fake.py", "cn-only");
    cn_ip_san_ = new FakeServer("h2_fake.py", "cn-ip-san");
  }
  static void TearDownTestSuite() {
    for (FakeServer* server :
         {grpc_, untrusted_, wrong_name_, http1_only_, no_alpn_, cn_only_, cn_ip_san_}) {
      delete server;
    }
  }

  // The connection must fail with "transport error"; `cause` names why, for the reader.
  void expect_transport_error(const std::string& url, const std::string& cause) {
    SCOPED_TRACE(url);
    auto channel = connect(url);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error().kind, ConnectError::Kind::kTransport);
    EXPECT_EQ(channel.error().to_string(), "transport error");
    EXPECT_NE(channel.error().cause.find(cause), std::string::npos) << channel.error().cause;
  }

  static inline FakeServer* grpc_ = nullptr;
  static inline FakeServer* untrusted_ = nullptr;
  static inline FakeServer* wrong_name_ = nullptr;
  static inline FakeServer* http1_only_ = nullptr;
  static inline FakeServer* no_alpn_ = nullptr;
  static inline FakeServer* cn_only_ = nullptr;    // "localhost" as the subject's name alone
  static inline FakeServer* cn_ip_san_ = nullptr;  // the same, with 127.0.0.1 as its only SAN
};

TEST_F(ConnectTest, ConnectsToATrustedServerByNameAndByAddress) {
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    auto channel = open(grpc_->url(host));
    auto reply = call(channel, "/Fake/Echo", "ping");
    ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
    EXPECT_EQ(reply->message, "ping");
  }
}

TEST_F(ConnectTest, EveryFailureOnTheWayIsATransportError) {
  expect_transport_error("https://no-such-host.invalid:443", "cannot resolve");
  expect_transport_error("https://127.0.0.1:" + std::to_string(closed_port()), "cannot connect");
  expect_transport_error(untrusted_->url(), "certificate");
  expect_transport_error(wrong_name_->url(), "hostname mismatch");
  expect_transport_error(http1_only_->url(), "did not select \"h2\"");
  expect_transport_error(no_alpn_->url(), "did not select \"h2\"");
  expect_transport_error("http://localhost:" + std::to_string(grpc_->port()), "unsupported scheme");
}

TEST_F(ConnectTest, TheHostNameMustBeASubjectAlternativeNameNotTheCommonName) {
  expect_transport_error(cn_only_->url("localhost"), "hostname mismatch");
  expect_transport_error(cn_ip_san_->url("localhost"), "hostname mismatch");
  // The address that the certificate does name is verified as an address.
  auto channel = open(cn_ip_san_->url("127.0.0.1"));
  ASSERT_TRUE(call(channel, "/Fake/Echo", "by address").ok());
}

TEST_F(ConnectTest, TrustAnchorsComeFromSslCertFileElseTheSystemStore) {
  {
    ScopedEnv unreadable(h2::kCertFileVariable, "/nonexistent/ca.pem");
    expect_transport_error(grpc_->url(), "cannot load trust anchors from \"/nonexistent/ca.pem\"");
  }
  {
    // A bundle that holds another CA: the server's chain no longer verifies.
    ScopedEnv other(h2::kCertFileVariable, test_certs().path("untrusted.pem"));
    expect_transport_error(grpc_->url(), "certificate");
  }
  unsetenv(h2::kCertFileVariable);
  expect_transport_error(grpc_->url(), "certificate");  // the system store knows no test CA
}

TEST_F(ConnectTest, BadUrlsFailWithTheParserTextBeforeAnyConnection) {
  const struct {
    std::string url;
    std::string text;
  } cases[] = {
      {"https://my index-proj.svc.us-west1-gcp.larkspan.io:443", "invalid uri character"},
      {"https://my:index-proj.svc.us-west1-gcp.larkspan.io:443", "invalid authority"},
      {"", "empty string"},
      {"https://" + std::string(65530, 'a') + ":443", "uri too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 80));
    auto channel = connect(c.url);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error().kind, ConnectError::Kind::kUri);
    EXPECT_EQ(channel.error().to_string(), c.text);
  }
}

TEST_F(ConnectTest, AKeyWithAControlCharacterFailsAfterConnectingAndDropsTheConnection) {
  FakeServer server("h2_fake.py", "server");
  auto channel = connect(server.url(), "secret\n");
  ASSERT_FALSE(channel.ok());
  EXPECT_EQ(channel.error().kind, ConnectError::Kind::kMetadata);
  EXPECT_EQ(channel.error().to_string(), "failed to parse metadata value");
  // The connection was made, and then closed by us.
  EXPECT_TRUE(server.wait_for([](const auto& records) {
    bool connected = false;
    bool closed = false;
    for (const auto& record : records) {
      connected |= record["event"] == "connection";
      closed |= record["event"] == "closed";
    }
    return connected && closed;
  }));
}

TEST_F(ConnectTest, OpeningFramesThatBreakHttp2FailTheConnectionThoughTheServerKeepsItOpen) {
  for (const char* opening : {"ping-first", "tiny-frame-size"}) {
    SCOPED_TRACE(opening);
    FakeServer server("h2_fake.py", "server", {"--bad-opening", opening});
    auto connecting = std::async(std::launch::async, [&] {
      return handle().block_here(grpc::connect_channel(handle(), server.url(), "key"));
    });
    if (connecting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      runtime_.shutdown();  // ends the attempt, so that the test can end
      FAIL() << "the connection attempt did not end";
    }
    auto outcome = connecting.get();
    ASSERT_TRUE(outcome.ok());
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().to_string(), "transport error");
    EXPECT_EQ(outcome->error().cause,
              "the HTTP/2 connection ended before the server's settings came");
  }
}

TEST_F(ConnectTest, ConnectingOnARuntimeThatHasShutDownFails) {
  auto gone = runtime::Runtime::create(1).value();
  const runtime::Handle dead = gone.handle();
  gone.shutdown();
  std::optional<Result<grpc::InterceptedChannel, ConnectError>> outcome;
  auto run = [](runtime::Handle on, std::string url,
                std::optional<Result<grpc::InterceptedChannel, ConnectError>>* out)
      -> asio::awaitable<void> {
    out->emplace(co_await grpc::connect_channel(std::move(on), std::move(url), "key"));
  };
  asio::io_context plain;
  asio::co_spawn(plain, run(dead, grpc_->url(), &outcome), asio::detached);
  plain.run();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().to_string(), "transport error");
  EXPECT_EQ(outcome->error().cause, h2::detail::kRuntimeGoneText);
}

TEST_F(ConnectTest, EachConnectMakesItsOwnConnection) {
  FakeServer server("h2_fake.py", "server");
  auto first = open(server.url());
  auto second = open(server.url());
  ASSERT_TRUE(call(first, "/Fake/Echo", "a").ok());
  ASSERT_TRUE(call(second, "/Fake/Echo", "b").ok());
  auto clone = first;
  ASSERT_TRUE(call(clone, "/Fake/Echo", "c").ok());
  const auto requests = server.records_of("request");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0]["connection"], requests[1]["connection"]);
  EXPECT_EQ(requests[0]["connection"], requests[2]["connection"]);  // clones share it
  EXPECT_EQ(server.records_of("connection").size(), 2u);
}

}  // namespace
}  // namespace larkspan::testing
