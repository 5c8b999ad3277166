// What one stream received; the gRPC layer's reply rules read it.
#pragma once

#include <optional>
#include <string>

#include "larkspan/h2/status.h"

namespace larkspan::h2 {

// The raw outcome of one stream, as the connection saw it.
struct RawReply {
  bool headers_received = false;
  int http_status = 0;
  Metadata headers;
  std::optional<std::string> message;  // the first complete message
  bool message_compressed = false;     // its compressed-flag
  bool ended_inside_message = false;   // the body stopped inside a message
  bool trailers_received = false;
  Metadata trailers;
  // The stream or the connection failed; when `message` is set this came after it.
  std::optional<Status> failure;
};

}  // namespace larkspan::h2
