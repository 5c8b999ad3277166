// The request of a unary call as it goes to the channel: the header fields gRPC adds, and the
// message behind its 5-byte prefix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "larkspan/common/result.h"
#include "larkspan/grpc/status.h"
#include "larkspan/h2/frame_output.h"
#include "larkspan/proto/request_buffer.h"

namespace larkspan::grpc {

// Compressed-flag and length in front of every message.
inline constexpr std::size_t kMessagePrefixBytes = 5;
// Where the request body (the prefix, then the message) begins in its buffer; the room before
// is the transport's (h2::Channel::call).
inline constexpr std::size_t kFramedBodyStart = proto::kRequestHeadroom - kMessagePrefixBytes;
static_assert(proto::kRequestHeadroom >= kMessagePrefixBytes + h2::kFrameHeaderBytes,
              "a request buffer keeps room for the message prefix and a frame header");

// The user agent sent with every request.
inline constexpr const char kUserAgent[] = "larkspan-h2/0.1";

// A request message in a buffer made by proto::new_request_buffer: the message from
// proto::kRequestHeadroom on. A class, not an aggregate: g++ 12 corrupts a braced aggregate
// temporary that holds a string when a coroutine takes it over.
class RequestBuffer {
 public:
  explicit RequestBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string take() && { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// A copy of `message` in a request buffer.
RequestBuffer request_buffer_of(std::string_view message);

// The request body from kFramedBodyStart on: the prefix written into the buffer's headroom,
// the message not moved. ResourceExhausted when its length does not fit the prefix.
Result<std::string, Status> framed_body(RequestBuffer request);

// The fields every request of a channel carries: `te: trailers`, `content-type:
// application/grpc` and `user-agent`; a call's metadata follows them.
h2::Metadata request_fields();

}  // namespace larkspan::grpc
