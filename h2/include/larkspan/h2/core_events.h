// What the HTTP/2 core tells its user: the connection's events, and each stream's, in the order
// the server's frames bring them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "larkspan/h2/metadata.h"

namespace larkspan::h2 {

// How a stream ended.
struct StreamEnd {
  enum class Kind {
    kClosed,          // HTTP/2 closed it: both sides ended it, or RST_STREAM (`error_code`)
    kNotSent,         // its request never went out (`reason`: why)
    kConnectionLost,  // the connection ended under it (`reason`: why)
  };
  Kind kind = Kind::kClosed;
  std::uint32_t error_code = 0;
  std::string_view reason;
  // The server never processed the request, so another connection may send it: kNotSent, the
  // connection was going away before it went out; kClosed, the server refused it before any of
  // its reply came (RST_STREAM REFUSED_STREAM, or a stream above the last one of its GOAWAY).
  bool retryable = false;
  // The server ended its side (END_STREAM): the reply is complete.
  bool ended_by_server = false;
  // One of its header blocks went over the cap (Core::kMaxHeaderBlockBytes), also when nghttp2
  // ended the whole connection over that block.
  bool header_block_over_cap = false;
};

// One stream's events. The object belongs to the core from `Core::submit` on and is destroyed
// right after `on_end`. Each method runs inside a call of the core.
class StreamEvents {
 public:
  virtual ~StreamEvents() = default;
  // The response headers (informational 1xx blocks are skipped): the HTTP status and the fields
  // without pseudo-headers, in order.
  virtual void on_headers(int http_status, Metadata headers) = 0;
  // A piece of the reply body. False stops the stream: it is reset with CANCEL and nothing but
  // its end follows.
  virtual bool on_data(const std::uint8_t* data, std::size_t size) = 0;
  virtual void on_trailers(Metadata trailers) = 0;
  // The last event.
  virtual void on_end(const StreamEnd& end) = 0;
};

class ConnectionEvents {
 public:
  // The server's first SETTINGS came: the connection is up.
  virtual void on_connected() = 0;
  // The server's first GOAWAY: no stream opens from now on; streams up to `last_stream_id`
  // finish.
  virtual void on_goaway(std::uint32_t error_code, std::int32_t last_stream_id) = 0;

 protected:
  ~ConnectionEvents() = default;
};

}  // namespace larkspan::h2
