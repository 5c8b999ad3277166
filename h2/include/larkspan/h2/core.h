// The HTTP/2 client session of one connection, without I/O: bytes from the server go in, frames
// to write come out through a FrameOutput, and what happened comes out as events. It decides
// everything HTTP/2: streams, flow control, the caps on what the server may send, GOAWAY and
// RST_STREAM. No socket, no TLS, no threads: one owner calls it, one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkspan/common/result.h"
#include "larkspan/h2/call_failure.h"
#include "larkspan/h2/core_events.h"
#include "larkspan/h2/frame_output.h"
#include "larkspan/h2/metadata.h"

struct nghttp2_session;

namespace larkspan::h2 {

namespace detail {
struct CoreStream;
struct CoreCallbacks;
}  // namespace detail

class Core {
 public:
  // Receive windows: one whole reply message fits a stream's window.
  static constexpr std::int32_t kStreamWindowBytes = 1 << 20;
  static constexpr std::int32_t kConnectionWindowBytes = 16 << 20;
  // Each block of reply headers or trailers (names, values and 32 bytes per field, as HTTP/2
  // counts them).
  static constexpr std::size_t kMaxHeaderBlockBytes = 64 * 1024;
  // nghttp2 ends the whole connection past this many CONTINUATION frames in one block (its own
  // default, 8, is reached below our cap by a server that writes small frames, and by a block
  // far over our cap, which should end only its stream). At most 16 KiB each, they bound the
  // work one block can cause.
  static constexpr std::size_t kMaxContinuations = 64;
  // A request's DATA frame, header and payload, fills one TLS record of the largest size.
  static constexpr std::size_t kDataPayloadBytes = 16 * 1024 - kFrameHeaderBytes;

  // How `submit` went. Unless kOpened, the stream has had its end (kNotSent) already.
  struct Submitted {
    enum class Outcome { kOpened, kRefused, kNoStreamIds };
    Outcome outcome;
    std::int32_t stream_id = 0;  // when opened: the stream to `reset`
  };

  // A client session whose requests carry `authority`, and `fields` before their own; its
  // preface and SETTINGS go out with the first `send`. `events` and `output` outlive the core.
  // The error says why it could not start.
  static Result<std::unique_ptr<Core>, std::string> start(std::string authority, Metadata fields,
                                                          ConnectionEvents& events,
                                                          FrameOutput& output);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Takes bytes from the server, all of them; the error ends the connection. An exception that
  // the events or the output throw inside it goes no further: it is the error ("out of memory",
  // its what()), the same from then on.
  Result<Ok, std::string> receive(const std::uint8_t* data, std::size_t size);
  // Hands the output what there is to write, until nothing is left or it is full; the error
  // ends the connection (an exception thrown inside it as with `receive`).
  Result<Ok, std::string> send();

  // A new stream may open now: the server's settings came, neither side is ending the
  // connection, stream identifiers are left and the server's MAX_CONCURRENT_STREAMS allows one.
  bool can_open_stream() const;
  std::size_t open_streams() const { return streams_.size(); }

  // One request: POST `path` to https://{authority} with the session's fields and then `fields`
  // after the pseudo-headers, and `body` as its DATA, written in place (see DataFrame). `path`,
  // `fields` (whose keys are lower case) and `body` live as long as `events` (they are usually
  // its members): the HEADERS frame is built from them, uncopied, when it goes out. The body
  // begins at `body_start`: the bytes before it are room that the frames may be written into.
  // `leading`, when given, goes between the session's fields and `fields`, and lives as long.
  Submitted submit(std::string_view path, const Metadata& fields, std::string& body,
                   std::unique_ptr<StreamEvents> events, std::size_t body_start = 0,
                   const Metadata* leading = nullptr);
  // Resets the stream with `error_code`: nothing but its end is reported from now on.
  void reset(std::int32_t stream_id, std::uint32_t error_code);
  // GOAWAY with NO_ERROR, once: the connection ends once it is written, so its owner calls it
  // with no stream open.
  void terminate();
  // Nothing is left to read or write: the connection may close.
  bool finished() const;
  // The connection ended (`reason`): every stream ends (kConnectionLost). Nothing but the
  // destructor may follow.
  void end_streams(std::string_view reason);

  // Test support: the next stream takes identifier `next` (odd).
  void skip_stream_ids(std::int32_t next);

  static CallFailure header_block_over_cap();

 private:
  friend struct detail::CoreCallbacks;

  Core(std::string authority, Metadata fields, ConnectionEvents& events, FrameOutput& output);
  Result<Ok, std::string> open_session();
  void blame_open_header_blocks();
  // Why nghttp2 failed with `code`: the exception that a callback met, if one did.
  std::string connection_error(int code) const;

  std::string authority_;
  Metadata fields_;
  ConnectionEvents& events_;
  FrameOutput& output_;
  nghttp2_session* session_ = nullptr;
  using Streams = std::vector<std::pair<std::int32_t, std::unique_ptr<detail::CoreStream>>>;
  Streams::iterator find_stream(std::int32_t id);

  // Open streams in the order they opened (few: a plain vector keeps its room from one stream
  // to the next, where a map would allocate for each).
  Streams streams_;
  bool connected_ = false;
  bool goaway_received_ = false;
  std::int32_t goaway_last_stream_id_ = INT32_MAX;  // streams above it were not processed
  bool out_of_stream_ids_ = false;
  bool terminating_ = false;
  std::exception_ptr callback_failure_;  // the first exception that a callback met
};

}  // namespace larkspan::h2
