// Reading gRPC statuses out of reply headers, and the statuses of calls the transport ended.
#include "larkspan/grpc/grpc_status.h"

#include <string>
#include <utility>

namespace larkspan::grpc {
namespace {

// A return of -1 marks a character that is not a hex digit; percent_decode_message then keeps that
// escape as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the standard alphabet is accepted. '-', '_' and '=' return -1, which fails the whole
// decode.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Digits only; anything else (or a number too long to be a code) reads as Unknown.
StatusCode parse_code(std::string_view text) {
  // At most nine digits keeps value below 10^9, so the loop cannot overflow. Example: "14" and
  // "014" both give 14, while "-1" reads as Unknown.
  if (text.empty() || text.size() > 9) return StatusCode::kUnknown;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return StatusCode::kUnknown;
    value = value * 10 + (c - '0');
  }
  return status_code_from_int(value);
}

}  // namespace

bool is_status_header(std::string_view name) {
  return name == "grpc-status" || name == "grpc-message" || name == "grpc-status-details-bin";
}

std::optional<Status> status_from_block(const h2::Metadata& block) {
  // Without grpc-status the block carries no status, even when grpc-message is present.
  const std::string* code = block.find("grpc-status");
  if (code == nullptr) return std::nullopt;
  Status status;
  status.code = parse_code(*code);
  if (const std::string* message = block.find("grpc-message")) {
    status.message = percent_decode_message(*message);
  }
  if (const std::string* details = block.find("grpc-status-details-bin")) {
    // Details that fail to decode become empty instead of failing the status.
    status.details = base64_decode(*details).value_or(std::string());
  }
  // Every field except the three status fields is kept as the status metadata, in the block's
  // order.
  for (const auto& [name, value] : block.entries()) {
    if (!is_status_header(name)) status.metadata.append(name, value);
  }
  return status;
}

std::string percent_decode_message(std::string_view raw) {
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The test i + 2 < size requires both hex digits to be present, so a trailing "%" or "%4" is
    // copied literally.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int high = hex_value(raw[i + 1]);
      const int low = hex_value(raw[i + 2]);
      if (high >= 0 && low >= 0) {
        // Example: "a%20b" decodes to "a b", while "%zz" stays as written.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(raw[i]);
  }
  // If the decoded bytes are not valid UTF-8, the whole raw text comes back, not just the bad
  // part; for example "%FF" stays "%FF".
  if (!is_valid_utf8(decoded)) return std::string(raw);
  return decoded;
}

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A remainder of one character holds only six bits, less than a byte, so it is rejected.
  // Remainders of 2 and 3 give one and two bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    // buffer is never masked. Unsigned wraparound keeps its low bits, and a byte is taken once
    // eight bits are pending. Example: "TWE" gives 'M' and then 'a'.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

StatusCode status_code_from_http(int http_status) {
  // Codes not listed here, 200 among them, map to Unknown.
  switch (http_status) {
    case 400:
      return StatusCode::kInternal;
    case 401:
      return StatusCode::kUnauthenticated;
    case 403:
      return StatusCode::kPermissionDenied;
    case 404:
      return StatusCode::kUnimplemented;
    case 429:
    case 502:
    case 503:
    case 504:
      return StatusCode::kUnavailable;
    default:
      return StatusCode::kUnknown;
  }
}

Status status_from_http(int http_status) {
  return Status::from_code(
      status_code_from_http(http_status),
      "grpc-status header missing, mapped from HTTP status code " + std::to_string(http_status));
}

StatusCode status_code_from_h2_error(std::uint32_t error_code) {
  switch (error_code) {
    case 0x0:  // NO_ERROR: the stream ended before its reply did
    case 0x1:  // PROTOCOL_ERROR
    case 0x2:  // INTERNAL_ERROR
    case 0x3:  // FLOW_CONTROL_ERROR
    case 0x4:  // SETTINGS_TIMEOUT
    case 0x6:  // FRAME_SIZE_ERROR
    case 0x9:  // COMPRESSION_ERROR
    case 0xa:  // CONNECT_ERROR
    case 0xd:  // HTTP_1_1_REQUIRED
      return StatusCode::kInternal;
    case 0x7:  // REFUSED_STREAM
      return StatusCode::kUnavailable;
    case 0x8:  // CANCEL
      return StatusCode::kCancelled;
    case 0xb:  // ENHANCE_YOUR_CALM
      return StatusCode::kResourceExhausted;
    case 0xc:  // INADEQUATE_SECURITY
      return StatusCode::kPermissionDenied;
    default:  // STREAM_CLOSED and codes the standard does not define
      return StatusCode::kUnknown;
  }
}

Status status_from_failure(h2::CallFailure failure) {
  using Kind = h2::CallFailure::Kind;
  // code stays Unknown if failure.kind holds a value the switch does not list.
  StatusCode code = StatusCode::kUnknown;
  switch (failure.kind) {
    case Kind::kNotReady:
    case Kind::kAbandoned:
      code = StatusCode::kUnknown;
      break;
    case Kind::kNotSent:
    case Kind::kConnectionLost:
      code = StatusCode::kUnavailable;
      break;
    case Kind::kReset:
      // Only a reset carries an HTTP/2 error code; for example, REFUSED_STREAM (0x7) becomes
      // Unavailable.
      code = status_code_from_h2_error(failure.error_code);
      break;
    case Kind::kCancelled:
      code = StatusCode::kCancelled;
      break;
    case Kind::kHeaderBlockOverCap:
    case Kind::kBodyOverLimit:
      code = StatusCode::kResourceExhausted;
      break;
  }
  // The failure's message becomes the status message; the status gets no details or metadata.
  return Status::from_code(code, std::move(failure.message));
}

}  // namespace larkspan::grpc
