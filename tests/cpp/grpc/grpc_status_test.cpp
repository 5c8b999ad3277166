// Reading statuses from reply headers, and the standard code mappings.
#include "larkspan/grpc/grpc_status.h"

#include <gtest/gtest.h>

#include "grpc/status_printer.h"
#include "larkspan/h2/error_code.h"

namespace larkspan::grpc {
namespace {

using h2::Metadata;

// Decoding is done once and accepts upper and lower case hex. A stray or incomplete escape stays
// as literal text. When the decoded bytes are not well-formed UTF-8, the raw text comes back
// unchanged, so "bad %FF" keeps its escape even though "%0A%00" decodes to control bytes.
TEST(GrpcStatusTest, PercentDecodingOfMessages) {
  const struct {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"%41%62", "Ab"},
      {"caf%c3%a9", "caf\xc3\xa9"},
      {"caf%C3%A9", "caf\xc3\xa9"},
      {"100%", "100%"},
      {"100%2", "100%2"},
      {"%zz%4", "%zz%4"},
      {"%25%32%30", "%20"},  // decoded once only
      {"%0A%00", std::string("\n\0", 2)},
      {"bad %FF", "bad %FF"},      // not UTF-8 once decoded: kept as received
      {"half %C3", "half %C3"},    // a cut sequence
      {"%ED%A0%80", "%ED%A0%80"},  // a surrogate
      {"%F0%9F%98%80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(percent_decode_message(c.raw), c.decoded);
  }
}

// Padding is optional, so "AQI" and "AQI=" give the same two bytes. A single leftover character,
// the URL-safe '-' and '_', or a space makes the whole decode return nullopt rather than a partial
// result.
TEST(GrpcStatusTest, Base64OfDetails) {
  const struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"AQID", "\x01\x02\x03"},
      {"AQI", "\x01\x02"},
      {"AQI=", "\x01\x02"},
      {"AQ", "\x01"},
      {"AQ==", "\x01"},
      {"+/+/", "\xfb\xff\xbf"},
      {"A", std::nullopt},
      {"AQ-_", std::nullopt},
      {"A QI", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
}

// Only 400, 401, 403, 404, 429, 502, 503 and 504 have codes of their own. 500 and any other
// status, 2xx and 3xx included, map to kUnknown. The Status built from an HTTP code names that
// code in its message, for example "...HTTP status code 429".
TEST(GrpcStatusTest, HttpStatusMapping) {
  const struct {
    int http;
    StatusCode code;
  } cases[] = {
      {400, StatusCode::kInternal},         {401, StatusCode::kUnauthenticated},
      {403, StatusCode::kPermissionDenied}, {404, StatusCode::kUnimplemented},
      {429, StatusCode::kUnavailable},      {502, StatusCode::kUnavailable},
      {503, StatusCode::kUnavailable},      {504, StatusCode::kUnavailable},
      {500, StatusCode::kUnknown},          {302, StatusCode::kUnknown},
      {201, StatusCode::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.http);
    EXPECT_EQ(status_code_from_http(c.http), c.code);
    const Status status = status_from_http(c.http);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.message,
              "grpc-status header missing, mapped from HTTP status code " + std::to_string(c.http));
  }
}

// Each case checks both the code mapping and the printable name. An error past the known table,
// such as 0x42, falls back to kUnknown and to a decimal name, "error code 66".
TEST(GrpcStatusTest, Http2ErrorCodeMapping) {
  const struct {
    std::uint32_t error;
    StatusCode code;
    std::string name;
  } cases[] = {
      {0x0, StatusCode::kInternal, "NO_ERROR"},
      {0x1, StatusCode::kInternal, "PROTOCOL_ERROR"},
      {0x2, StatusCode::kInternal, "INTERNAL_ERROR"},
      {0x3, StatusCode::kInternal, "FLOW_CONTROL_ERROR"},
      {0x4, StatusCode::kInternal, "SETTINGS_TIMEOUT"},
      {0x5, StatusCode::kUnknown, "STREAM_CLOSED"},
      {0x6, StatusCode::kInternal, "FRAME_SIZE_ERROR"},
      {0x7, StatusCode::kUnavailable, "REFUSED_STREAM"},
      {0x8, StatusCode::kCancelled, "CANCEL"},
      {0x9, StatusCode::kInternal, "COMPRESSION_ERROR"},
      {0xa, StatusCode::kInternal, "CONNECT_ERROR"},
      {0xb, StatusCode::kResourceExhausted, "ENHANCE_YOUR_CALM"},
      {0xc, StatusCode::kPermissionDenied, "INADEQUATE_SECURITY"},
      {0xd, StatusCode::kInternal, "HTTP_1_1_REQUIRED"},
      {0x42, StatusCode::kUnknown, "error code 66"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_code_from_h2_error(c.error), c.code);
    EXPECT_EQ(h2::h2_error_name(c.error), c.name);
  }
}

// Every failure kind keeps the failure's text as the message unchanged, with empty details and no
// metadata. Only kReset reads error_code, so the other kinds are built with 0 there.
TEST(GrpcStatusTest, ATransportFailureKeepsItsTextUnderTheCodeOfWhatHappened) {
  using Kind = h2::CallFailure::Kind;
  const struct {
    Kind kind;
    std::uint32_t error_code;
    StatusCode code;
  } cases[] = {
      {Kind::kNotReady, 0, StatusCode::kUnknown},
      {Kind::kAbandoned, 0, StatusCode::kUnknown},
      {Kind::kNotSent, 0, StatusCode::kUnavailable},
      {Kind::kConnectionLost, 0, StatusCode::kUnavailable},
      {Kind::kCancelled, 0, StatusCode::kCancelled},
      {Kind::kHeaderBlockOverCap, 0, StatusCode::kResourceExhausted},
      {Kind::kBodyOverLimit, 0, StatusCode::kResourceExhausted},
      // A reset takes the code of its HTTP/2 error, not one of its own.
      {Kind::kReset, 0x8, StatusCode::kCancelled},
      {Kind::kReset, 0x7, StatusCode::kUnavailable},
      {Kind::kReset, 0xc, StatusCode::kPermissionDenied},
      {Kind::kReset, 0x0, StatusCode::kInternal},
  };
  for (const auto& c : cases) {
    // The kind is printed as its integer value to tell the cases apart in a failure trace.
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.error_code);
    EXPECT_EQ(status_from_failure(h2::CallFailure{c.kind, "why", c.error_code}),
              (Status{c.code, "why", "", {}}));
  }
}

// The block mixes status fields with others and repeats x-a. This shows that every field except
// grpc-status, grpc-message and grpc-status-details-bin keeps its order and its duplicates.
TEST(GrpcStatusTest, StatusFromABlockKeepsTheOtherFieldsAsMetadata) {
  Metadata block;
  block.append("content-type", "application/grpc");
  block.append("grpc-status", "14");
  block.append("x-a", "1");
  block.append("grpc-message", "try%20later");
  // The details are unpadded base64 and decode to the two bytes checked below.
  block.append("grpc-status-details-bin", "AAE");
  block.append("x-a", "2");
  auto status = status_from_block(block);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, StatusCode::kUnavailable);
  EXPECT_EQ(status->message, "try later");
  EXPECT_EQ(status->details, std::string("\0\x01", 2));
  Metadata expected;
  expected.append("content-type", "application/grpc");
  expected.append("x-a", "1");
  expected.append("x-a", "2");
  EXPECT_EQ(status->metadata, expected);

  // Without grpc-status there is no status at all, even when grpc-message is present.
  Metadata none;
  none.append("grpc-message", "no status");
  EXPECT_FALSE(status_from_block(none).has_value());

  // An empty code, a sign, a trailing space, a number past the standard codes, or one with ten
  // digits all give kUnknown. A status is still returned, and the dereference below depends on
  // that.
  for (const std::string code : {"", "-1", "+2", "2 ", "17", "1234567890"}) {
    SCOPED_TRACE(code);
    Metadata odd;
    odd.append("grpc-status", code);
    EXPECT_EQ(status_from_block(odd)->code, StatusCode::kUnknown);
  }
}

}  // namespace
}  // namespace larkspan::grpc
