// Every reply rule of a unary call, against a raw HTTP/2 server that sends what a sound gRPC
// server never would; and the exact request a call puts on the wire.
#include "h2/channel_fixture.h"

namespace larkspan::testing {
namespace {

using grpc::Status;
using grpc::StatusCode;
using h2::Metadata;
using nlohmann::json;

// Builds a block from name and value pairs, keeping their order and any duplicates.
Metadata metadata_of(std::initializer_list<std::pair<std::string, std::string>> entries) {
  Metadata out;
  for (const auto& [name, value] : entries) out.append(name, value);
  return out;
}

// The whole suite shares one raw HTTP/2 fake server. Each JSON plan tells it what reply to send,
// including replies a sound gRPC server would never produce.
class UnaryRulesTest : public ChannelTest {
 protected:
  static void SetUpTestSuite() { server_ = new FakeServer("h2_fake.py", "server"); }
  static void TearDownTestSuite() { delete server_; }

  // Each run opens a fresh channel and sends the plan as the request message to /Fake/Plan.
  Result<grpc::Response<std::string>, Status> run(const json& plan) {
    auto channel = open(server_->url());
    return call(channel, "/Fake/Plan", plan.dump());
  }

  static inline FakeServer* server_ = nullptr;
};

TEST_F(UnaryRulesTest, StatusRulesInOrder) {
  // The metadata most body-level failures carry: only the content-type from the reply headers.
  const Metadata grpc_content = metadata_of({{"content-type", "application/grpc"}});
  // Status equality compares code, message, details and metadata together. An unsupported encoding
  // is answered with grpc-accept-encoding identity in the metadata. A trailers-only reply takes
  // that block, content-type included, as its metadata. An OK status with no message becomes
  // kInternal "Missing response message.". When a failing status follows no message, the trailers
  // come first and the headers after them; when it follows a message, only the trailers remain.
  const struct {
    const char* name;
    json plan;
    Status expected;
  } cases[] = {
      {"compressed reply",
       {{"fault", "compressed"}},
       {StatusCode::kUnimplemented, "Content is compressed with `gzip` which isn't supported", "",
        metadata_of({{"grpc-accept-encoding", "identity"}})}},
      {"any encoding but identity",
       {{"headers", pairs({{"grpc-encoding", "snappy"}})}},
       {StatusCode::kUnimplemented, "Content is compressed with `snappy` which isn't supported", "",
        metadata_of({{"grpc-accept-encoding", "identity"}})}},
      {"trailers only",
       {{"trailers_only", true},
        {"trailers", pairs({{"grpc-status", "5"}, {"grpc-message", "not%20found"}, {"x-a", "1"}})}},
       {StatusCode::kNotFound, "not found", "",
        metadata_of({{"content-type", "application/grpc"}, {"x-a", "1"}})}},
      {"trailers only with OK",
       {{"trailers_only", true}, {"trailers", pairs({{"grpc-status", "0"}})}},
       {StatusCode::kInternal, "Missing response message.", "", {}}},
      {"no message under OK",
       {{"fault", "no-message"}},
       {StatusCode::kInternal, "Missing response message.", "", {}}},
      {"no message, status in trailers: headers are added",
       {{"messages", json::array()},
        {"headers", pairs({{"x-h", "h"}})},
        {"trailers", pairs({{"grpc-status", "7"}, {"grpc-message", "denied"}, {"x-t", "t"}})}},
       {StatusCode::kPermissionDenied, "denied", "",
        metadata_of({{"x-t", "t"}, {"content-type", "application/grpc"}, {"x-h", "h"}})}},
      {"message, then a status in trailers: trailers alone",
       {{"headers", pairs({{"x-h", "h"}})},
        {"trailers", pairs({{"grpc-status", "9"}, {"grpc-message", "late"}, {"x-t", "t"}})}},
       {StatusCode::kFailedPrecondition, "late", "", metadata_of({{"x-t", "t"}})}},
      {"HTTP 404 without grpc-status",
       {{"fault", "http-404"}},
       {StatusCode::kUnimplemented,
        "grpc-status header missing, mapped from HTTP status code 404",
        "",
        {}}},
      {"HTTP 503 with a message and no trailers",
       {{"status", 503}, {"trailers", nullptr}},
       {StatusCode::kUnavailable,
        "grpc-status header missing, mapped from HTTP status code 503",
        "",
        {}}},
      {"HTTP 200 without grpc-status or message",
       {{"messages", json::array()}, {"trailers", nullptr}},
       {StatusCode::kInternal, "Missing response message.", "", {}}},
      {"stream reset before headers",
       {{"reset", 8}},
       {StatusCode::kCancelled, "HTTP/2 stream error: CANCEL", "", {}}},
      {"stream refused",
       {{"reset", 7}},
       {StatusCode::kUnavailable, "HTTP/2 stream error: REFUSED_STREAM", "", {}}},
      {"stream reset after headers: headers are added",
       {{"reset", 11}, {"stage", "after_headers"}, {"headers", pairs({{"x-h", "h"}})}},
       {StatusCode::kResourceExhausted, "HTTP/2 stream error: ENHANCE_YOUR_CALM", "",
        metadata_of({{"content-type", "application/grpc"}, {"x-h", "h"}})}},
      {"stream reset after the message",
       {{"reset", 2}, {"stage", "after_body"}},
       {StatusCode::kInternal, "HTTP/2 stream error: INTERNAL_ERROR", "", {}}},
      {"compressed flag without an encoding",
       {{"compressed_flag", 1}},
       {StatusCode::kInternal,
        "reply message is marked compressed but the reply has no grpc-encoding", "", grpc_content}},
      {"body ends inside a message",
       {{"raw_body_hex", "0000000010616263"}},
       {StatusCode::kInternal, "reply body ended inside a message", "", grpc_content}},
      {"message above the limit",
       {{"message_size", 4 * 1024 * 1024 + 1}},
       {StatusCode::kResourceExhausted,
        "reply message of 4194305 bytes is larger than the limit of 4194304 bytes", "",
        grpc_content}},
      {"percent-encoded message and padded details",
       {{"trailers_only", true},
        {"trailers", pairs({{"grpc-status", "3"},
                            {"grpc-message", "caf%C3%A9 %25 100%zz"},
                            {"grpc-status-details-bin", "AQID"}})}},
       {StatusCode::kInvalidArgument, "caf\xc3\xa9 % 100%zz", "\x01\x02\x03", grpc_content}},
      {"a message that is not UTF-8 once decoded stays as sent; unpadded details",
       {{"trailers_only", true},
        {"trailers", pairs({{"grpc-status", "3"},
                            {"grpc-message", "bad %FF byte"},
                            {"grpc-status-details-bin", "AQI"}})}},
       {StatusCode::kInvalidArgument, "bad %FF byte", "\x01\x02", grpc_content}},
      {"a grpc-status that is no number, details that are no base64",
       {{"trailers_only", true},
        {"trailers", pairs({{"grpc-status", "abc"},
                            {"grpc-message", "odd"},
                            {"grpc-status-details-bin", "!!"}})}},
       {StatusCode::kUnknown, "odd", "", grpc_content}},
      {"a code beyond the standard's",
       {{"trailers_only", true}, {"trailers", pairs({{"grpc-status", "99"}})}},
       {StatusCode::kUnknown, "", "", grpc_content}},
  };
  // A non-200 HTTP status maps to a code only when grpc-status is absent, while HTTP 200 with no
  // message is the missing-message error. A reset takes its code from the HTTP/2 error and adds
  // the headers when they came first, but carries no metadata after the message. The size case is
  // one byte over 4194304. A grpc-message that is not UTF-8 once decoded stays raw. Details that
  // are not base64 become empty. A grpc-status that is no number or is 99 becomes kUnknown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = run(c.plan);
    // On an unexpected success, the first 40 bytes of the message are printed to show what came
    // back.
    ASSERT_FALSE(reply.ok()) << "got a reply: " << reply->message.substr(0, 40);
    EXPECT_EQ(reply.error(), c.expected) << grpc::to_string(reply.error());
  }
}

// Messages after the first are read and dropped. HTTP 200 without grpc-status counts as OK. An OK
// grpc-status outweighs HTTP 404. A message of exactly 4194304 bytes, the limit the status cases
// exceed by one, is accepted.
TEST_F(UnaryRulesTest, RepliesThatPass) {
  const struct {
    const char* name;
    json plan;
    std::string message;
  } cases[] = {
      {"further messages are read and dropped",
       {{"messages", json::array({"6869", "7878"})}},
       "hi"},
      {"HTTP 200 without any grpc-status counts as OK",
       {{"messages", json::array({"6f6b"})}, {"trailers", nullptr}},
       "ok"},
      {"a non-200 status with an OK grpc-status passes",
       {{"status", 404}, {"messages", json::array({"6f6b"})}},
       "ok"},
      {"the largest message accepted",
       {{"message_size", 4 * 1024 * 1024}},
       std::string(4 * 1024 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = run(c.plan);
    ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
    EXPECT_EQ(reply->message, c.message);
  }
}

// The outer result is ok and the inner one holds the failure: a decoder error becomes kInternal
// with the decoder's text and the reply headers as metadata.
TEST_F(UnaryRulesTest, ADecodeFailureIsInternalWithTheReplyHeaders) {
  auto channel = open(server_->url());
  const json plan = {{"headers", pairs({{"x-h", "h"}})}, {"messages", json::array({"ff"})}};
  // The decoder always fails; the one byte it reports is the single byte in the plan's message.
  auto decode = [](std::string_view bytes) -> Result<int, std::string> {
    return err("cannot decode " + std::to_string(bytes.size()) + " byte");
  };
  auto reply = handle().block_on(channel.unary("/Fake/Plan", plan.dump(), decode));
  ASSERT_TRUE(reply.ok());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error(),
            (Status{StatusCode::kInternal, "cannot decode 1 byte", "",
                    metadata_of({{"content-type", "application/grpc"}, {"x-h", "h"}})}));
}

TEST_F(UnaryRulesTest, AClosedConnectionFailsTheCallAndTheNextCallConnectsAgain) {
  auto channel = open(server_->url());
  auto reply = call(channel, "/Fake/Plan", json{{"fault", "close"}}.dump());
  ASSERT_FALSE(reply.ok());
  // A closed connection is kUnavailable with a fixed text and no metadata.
  EXPECT_EQ(reply.error(),
            (Status{StatusCode::kUnavailable, "connection closed by the server", "", {}}));

  // The same channel is reused, so success here means it opened a new connection after the close.
  auto later = call(channel, "/Fake/Plan", json{{"messages", {"6f6b"}}}.dump());
  ASSERT_TRUE(later.ok()) << grpc::to_string(later.error());
  EXPECT_EQ(later->message, "ok");
}

// A fresh server keeps this request the only one in its records. Header values are recorded as hex
// and decoded before comparing.
TEST_F(UnaryRulesTest, TheRequestCarriesExactlyTheListedHeadersAndOneFramedMessage) {
  FakeServer server("h2_fake.py", "server");
  auto channel = open(server.url(), "secret-key");
  const std::string message("\x00\x01payload", 9);
  ASSERT_TRUE(call(channel, "/VectorService/Upsert", message).ok());
  const auto requests = server.records_of("request");
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& pair : requests[0]["headers"]) {
    headers.emplace_back(pair[0].get<std::string>(), hex_decode(pair[1].get<std::string>()));
  }
  // Pseudo-headers come first, then the fields gRPC adds, with api-key last. :scheme is https, and
  // :authority is localhost with the server's port.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {":method", "POST"},
      {":scheme", "https"},
      {":path", "/VectorService/Upsert"},
      {":authority", "localhost:" + std::to_string(server.port())},
      {"te", "trailers"},
      {"content-type", "application/grpc"},
      {"user-agent", "larkspan-h2/0.1"},
      {"api-key", "secret-key"},
  };
  EXPECT_EQ(headers, expected);
  // The body is exactly one length-prefixed message: flag 0, the length 9 in four big-endian
  // bytes, then the nine bytes.
  EXPECT_EQ(hex_decode(requests[0]["body_hex"].get<std::string>()),
            std::string("\x00\x00\x00\x00\x09", 5) + message);
}

TEST_F(UnaryRulesTest, RequestsOfEverySizeTravelByteForByte) {
  // Around the first frame (copied) and the later ones (framed inside the message), and many
  // of them, in parallel on one connection.
  constexpr std::size_t kPayload = 16 * 1024 - 9;
  // kPayload is 16375. With the five-byte prefix, a message of kPayload - 5 makes a body of
  // exactly 16375 bytes and kPayload - 4 one byte more. The larger sizes span two, three and, in
  // the last case, about 190 such lengths.
  const std::size_t sizes[] = {0,
                               1,
                               kPayload - 5,
                               kPayload - 4,
                               kPayload + 9,
                               2 * kPayload,
                               3 * kPayload + 7,
                               (3 << 20) + 1};
  auto channel = open(server_->url());
  std::vector<std::string> messages;
  std::vector<std::future<CallResult>> replies;
  for (const std::size_t size : sizes) {
    std::string message(size, '\0');
    // Each byte depends on both its index and the message size, so messages differ from one
    // another and a chunk moved or dropped changes the bytes compared.
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<char>((i * 131 + size) % 251);
    messages.push_back(message);
    std::promise<CallResult> done;
    replies.push_back(done.get_future());
    // Every call is spawned before any result is read, so all eight are in flight on the channel
    // at once. Each promise is moved into its coroutine, which fulfils it with the call's result.
    ASSERT_TRUE(handle().spawn([](grpc::InterceptedChannel c, std::string m,
                                  std::promise<CallResult> d) -> asio::awaitable<void> {
      d.set_value(co_await c.unary("/Fake/Echo", std::move(m), keep_bytes));
    }(channel, std::move(message), std::move(done))));
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    ASSERT_EQ(replies[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const CallResult reply = replies[i].get();
    ASSERT_TRUE(reply.ok()) << grpc::to_string(reply.error());
    // Comparing inside EXPECT_TRUE reports a mismatch without printing messages that run to
    // megabytes.
    EXPECT_TRUE(reply->message == messages[i]);
  }
}

// A tab and non-ASCII bytes must reach the server unchanged; an empty key sends no api-key header
// at all.
TEST_F(UnaryRulesTest, KeysTravelByteForByteAndAnEmptyKeySendsNone) {
  const struct {
    std::string key;
    std::optional<std::string> sent;
  } cases[] = {
      {"plain", "plain"},
      {"with\ttab", "with\ttab"},
      {"cl\xc3\xa9 \xe2\x9c\x93", "cl\xc3\xa9 \xe2\x9c\x93"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeServer server("h2_fake.py", "server");
    auto channel = open(server.url(), c.key);
    ASSERT_TRUE(call(channel, "/Fake/Echo", "x").ok());
    const auto requests = server.records_of("request");
    ASSERT_EQ(requests.size(), 1u);
    std::optional<std::string> seen;
    // Counting entries catches a duplicate api-key even when its value is correct.
    int count = 0;
    for (const auto& pair : requests[0]["headers"]) {
      if (pair[0] == "api-key") {
        seen = hex_decode(pair[1].get<std::string>());
        ++count;
      }
    }
    EXPECT_EQ(seen, c.sent);
    EXPECT_LE(count, 1);
  }
}

// `count` fields of `size` bytes each, as a plan's header or trailer list; `status` first when
// given. The values compress well, unless `raw`: a character that HPACK's Huffman code makes
// longer, so that they travel as they are.
json big_fields(int count, std::size_t size, const char* status = nullptr, bool raw = false) {
  json fields = json::array();
  // The status goes first so that a trailers list carries grpc-status ahead of the large fields.
  if (status != nullptr) fields.push_back(json::array({"grpc-status", status}));
  for (int i = 0; i < count; ++i) {
    // Numbered names keep every field distinct, so none can merge with another.
    fields.push_back(
        json::array({"x-big-" + std::to_string(i), std::string(size, raw ? '^' : 'v')}));
  }
  return fields;
}

// The cap is 65536 bytes. Twenty fields of 4000 bytes (80000) exceed it, as does one field of
// 70000 or sixty of 4000, whether in headers, trailers or a trailers-only reply, compressed or
// raw. Every case must end with the same status and no metadata.
TEST_F(UnaryRulesTest, ReplyMetadataOverTheCapEndsTheCallWithResourceExhausted) {
  const Status over_cap{StatusCode::kResourceExhausted,
                        "reply metadata is larger than the limit of 65536 bytes",
                        "",
                        {}};
  const struct {
    const char* name;
    json plan;
  } cases[] = {
      {"headers: many fields", {{"headers", big_fields(20, 4000)}}},
      {"headers: far over the cap, in many frames", {{"headers", big_fields(60, 4000)}}},
      {"headers: one field larger than the cap", {{"headers", big_fields(1, 70000)}}},
      {"headers: one field larger than the cap, uncompressed",
       {{"headers", big_fields(1, 70000, nullptr, true)}}},
      {"trailers: many fields", {{"trailers", big_fields(20, 4000, "0")}}},
      {"trailers: one field larger than the cap", {{"trailers", big_fields(1, 70000, "0")}}},
      {"trailers: one field larger than the cap, uncompressed",
       {{"trailers", big_fields(1, 70000, "0", true)}}},
      {"trailers: far over the cap, uncompressed", {{"trailers", big_fields(60, 4000, "0", true)}}},
      {"trailers only", {{"trailers_only", true}, {"trailers", big_fields(20, 4000, "5")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = run(c.plan);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), over_cap) << grpc::to_string(reply.error());
  }
}

// A fresh server, so its connection records count only this test's connections.
TEST_F(UnaryRulesTest, AfterReplyMetadataOverTheCapTheConnectionServesTheNextCall) {
  FakeServer server("h2_fake.py", "server");
  auto channel = open(server.url());
  // Each oversized header case is followed by an ordinary call on the same channel, which must
  // succeed.
  for (const json& fields :
       {big_fields(1, 70000), big_fields(60, 4000), big_fields(60, 4000, nullptr, true)}) {
    ASSERT_FALSE(call(channel, "/Fake/Plan", json{{"headers", fields}}.dump()).ok());
    auto after = call(channel, "/Fake/Plan", json{{"messages", {"6f6b"}}}.dump());
    ASSERT_TRUE(after.ok()) << grpc::to_string(after.error());
    EXPECT_EQ(after->message, "ok");
  }
  // One connection served all six calls, so metadata over the cap failed only the call and did not
  // close the connection.
  EXPECT_EQ(server.records_of("connection").size(), 1u);
  // A single field over 64 KiB as it travels is more than the HTTP/2 decoder takes: that ends
  // the connection, and the next call makes a new one.
  auto huge =
      call(channel, "/Fake/Plan", json{{"headers", big_fields(1, 70000, nullptr, true)}}.dump());
  ASSERT_FALSE(huge.ok());
  // Only the code is checked here, not the message.
  EXPECT_EQ(huge.error().code, StatusCode::kResourceExhausted);
  auto after = call(channel, "/Fake/Plan", json{{"messages", {"6f6b"}}}.dump());
  ASSERT_TRUE(after.ok()) << grpc::to_string(after.error());
}

}  // namespace
}  // namespace larkspan::testing
