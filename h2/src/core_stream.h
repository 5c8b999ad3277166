// One stream of the HTTP/2 core: its request body on the way out, and the header blocks of its
// reply as they are decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "larkspan/h2/core_events.h"
#include "larkspan/h2/metadata.h"
#include "larkspan/runtime/recycled_memory.h"

namespace larkspan::h2::detail {

struct CoreStream {
  enum class Block { kNone, kInformational, kHeaders, kTrailers };
  enum class Field { kTaken, kOverCap };

  CoreStream(std::string& request_body, std::size_t body_start,
             std::unique_ptr<StreamEvents> stream_events)
      : body(request_body),
        start(body_start),
        events(std::move(stream_events)),
        prepared(body_start),
        sent(body_start) {}
  // Made and freed once per call: the freeing thread keeps the memory for the next one.
  static void* operator new(std::size_t size) { return runtime::recycled_new(size); }
  static void operator delete(void* pointer, std::size_t size) {
    runtime::recycled_delete(pointer, size);
  }

  // A HEADERS frame began a block: the response headers, unless they came already.
  void begin_block() {
    replied = true;
    block = headers_received ? Block::kTrailers : Block::kHeaders;
    block_bytes = 0;
    block_open = true;
  }

  // One decoded field of the open block, counted against `cap`.
  Field add_field(std::string_view name, std::string_view value, std::size_t cap);

  // The block's last frame came: its event, unless it was informational.
  void end_block();

  // Once only: no event follows the end.
  void report_end(const StreamEnd& end) {
    if (ended) return;
    ended = true;
    events->on_end(end);
  }

  std::string& body;
  std::size_t start;  // where the body begins in `body`: what is before is free room
  std::unique_ptr<StreamEvents> events;
  bool ended = false;    // its end was reported: no other event follows
  std::size_t prepared;  // the end of the body bytes promised to the session
  std::size_t sent;      // the end of those handed to the output
  Block block = Block::kNone;
  std::size_t block_bytes = 0;
  bool block_open = false;  // a HEADERS frame came, its last CONTINUATION not yet
  int http_status = 0;
  Metadata fields;  // of the open block
  bool headers_received = false;
  bool ended_by_server = false;
  bool ended_locally = false;  // reset by us: its frames are ignored from now on
  bool header_block_over_cap = false;
  bool replied = false;            // a header block of its reply began
  bool refused_by_server = false;  // RST_STREAM REFUSED_STREAM came for it
};

}  // namespace larkspan::h2::detail
