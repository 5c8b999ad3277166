// The order of the unary reply rules where the network fakes cannot reach: failures that
// race with headers, and the success metadata.
#include "larkspan/grpc/reply.h"

#include <gtest/gtest.h>

#include "grpc/status_printer.h"

namespace larkspan::grpc {
namespace {

using h2::Metadata;
using RawReply = UnaryReply;

// The decoder returns an empty optional for every message, so any error seen comes from the reply
// rules themselves.
Result<Metadata, Status> finish(RawReply reply) {
  return finish_unary(reply, [](std::string_view) { return std::optional<std::string>(); });
}

// Headers with HTTP 200 and the gRPC content type are set; no message, trailers or failure are.
RawReply with_headers(int http_status = 200) {
  RawReply reply;
  reply.headers_received = true;
  reply.http_status = http_status;
  reply.headers.append("content-type", "application/grpc");
  return reply;
}

TEST(ReplyTest, AFailureBeforeHeadersIsTheStatusAsItIs) {
  RawReply reply;
  reply.failure = Status{StatusCode::kUnavailable, "gone", "", {}};
  EXPECT_EQ(finish(reply).error(), (Status{StatusCode::kUnavailable, "gone", "", {}}));
  // A reply with neither headers nor a failure still fails, with the kNoHeadersText message.
  EXPECT_EQ(finish(RawReply{}).error().message, kNoHeadersText);
}

TEST(ReplyTest, HeaderRulesComeBeforeALaterFailure) {
  RawReply compressed = with_headers();
  compressed.headers.append("grpc-encoding", "gzip");
  compressed.failure = Status{StatusCode::kCancelled, "reset", "", {}};
  // The unsupported grpc-encoding decides the status, kUnimplemented, even though a kCancelled
  // failure is also recorded.
  EXPECT_EQ(finish(compressed).error().code, StatusCode::kUnimplemented);

  // identity is the encoding that passes, so the same header with that value does not fail the
  // call.
  RawReply identity = with_headers();
  identity.headers.append("grpc-encoding", "identity");
  identity.message = "m";
  identity.trailers_received = true;
  identity.trailers.append("grpc-status", "0");
  EXPECT_TRUE(finish(identity).ok());
}

// grpc-status and grpc-message are dropped from both blocks, even the empty one. The rest is
// headers first, then trailers.
TEST(ReplyTest, SuccessMetadataIsHeadersThenTrailersWithoutStatusFields) {
  RawReply reply = with_headers();
  reply.headers.append("grpc-message", "in the headers");
  reply.headers.append("x-h", "1");
  reply.message = "m";
  reply.trailers_received = true;
  reply.trailers.append("grpc-status", "0");
  reply.trailers.append("grpc-message", "");
  reply.trailers.append("x-t", "2");
  auto metadata = finish(reply);
  ASSERT_TRUE(metadata.ok());
  Metadata expected;
  expected.append("content-type", "application/grpc");
  expected.append("x-h", "1");
  expected.append("x-t", "2");
  EXPECT_EQ(*metadata, expected);
}

TEST(ReplyTest, TypedDecodingHandsBackTheMessage) {
  RawReply reply = with_headers();
  reply.message = "42";
  // trailers_received is not set here, and the call still passes.
  reply.trailers.append("grpc-status", "0");
  // The decoder's Result<int> supplies the response's message field.
  auto decoded = finish_unary_as(reply, [](std::string_view bytes) -> Result<int, std::string> {
    return std::stoi(std::string(bytes));
  });
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->message, 42);
}

}  // namespace
}  // namespace larkspan::grpc
