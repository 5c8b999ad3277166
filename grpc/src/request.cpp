// Framing a request message and the header fields of a request.
#include "larkspan/grpc/request.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <utility>

namespace larkspan::grpc {

// The buffer begins with the room that framing needs, so framed_body can later write the prefix in
// place instead of copying the message.
RequestBuffer request_buffer_of(std::string_view message) {
  std::string buffer = proto::new_request_buffer(message.size());
  buffer.append(message);
  return RequestBuffer(std::move(buffer));
}

// The message length excludes the headroom. With a five-byte prefix, a 300-byte message gets the
// prefix 0, 0, 0, 1, 44.
Result<std::string, Status> framed_body(RequestBuffer request) {
  std::string body = std::move(request).take();
  assert(body.size() >= proto::kRequestHeadroom);
  const std::size_t size = body.size() - proto::kRequestHeadroom;
  // The length has to fit the prefix's four length bytes.
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    return err(Status::resource_exhausted("request message of " + std::to_string(size) +
                                          " bytes is too large to send"));
  }
  char* const prefix = body.data() + kFramedBodyStart;
  prefix[0] = 0;  // not compressed
  for (std::size_t i = 1; i < kMessagePrefixBytes; ++i) {
    prefix[i] = static_cast<char>(size >> (8 * (kMessagePrefixBytes - 1 - i)));
  }
  return body;
}

// gRPC over HTTP/2 requires "te: trailers" and the application/grpc content type.
h2::Metadata request_fields() {
  h2::Metadata fields;
  fields.append("te", "trailers");
  fields.append("content-type", "application/grpc");
  fields.append("user-agent", kUserAgent);
  return fields;
}

}  // namespace larkspan::grpc
