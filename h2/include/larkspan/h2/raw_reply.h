// What one stream received, apart from its body (which went to the call's BodyReader).
#pragma once

#include <optional>

#include "larkspan/h2/call_failure.h"
#include "larkspan/h2/metadata.h"

namespace larkspan::h2 {

// The raw outcome of one stream, as the connection saw it.
struct RawReply {
  Metadata headers;
  Metadata trailers;
  // The stream or the connection failed, or the body reader stopped the reply.
  std::optional<CallFailure> failure;
  int http_status = 0;
  bool headers_received = false;
  bool trailers_received = false;
};

}  // namespace larkspan::h2
