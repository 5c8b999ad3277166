// The reply header blocks of one stream: informational, response headers, trailers, and the cap.
#include "core_stream.h"

#include <utility>

namespace larkspan::h2::detail {

CoreStream::Field CoreStream::add_field(std::string_view name, std::string_view value,
                                        std::size_t cap) {
  block_bytes += name.size() + value.size() + 32;
  if (block_bytes > cap) return Field::kOverCap;
  if (block == Block::kInformational) return Field::kTaken;
  if (name == ":status") {
    int status = 0;
    for (const char c : value) status = status * 10 + (c - '0');  // validated by nghttp2
    if (status >= 100 && status < 200) {
      block = Block::kInformational;
    } else if (block == Block::kHeaders) {
      http_status = status;
    }
    return Field::kTaken;
  }
  if (!name.empty() && name.front() == ':') return Field::kTaken;
  // A reply's blocks hold a few fields: room for them at once, not grown one by one.
  if (fields.empty()) fields.reserve(4);
  fields.append(std::string(name), std::string(value));
  return Field::kTaken;
}

void CoreStream::end_block() {
  block_open = false;
  const Block kind = std::exchange(block, Block::kNone);
  Metadata block_fields = std::exchange(fields, Metadata());
  if (kind == Block::kHeaders) headers_received = true;
  if (ended_locally || ended) return;
  if (kind == Block::kHeaders) events->on_headers(http_status, std::move(block_fields));
  if (kind == Block::kTrailers) events->on_trailers(std::move(block_fields));
}

}  // namespace larkspan::h2::detail
