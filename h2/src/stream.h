// One request stream of an HTTP/2 session: the call it serves, the body as it is framed (in
// place, over the message's own bytes) and what the reply brought so far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "larkspan/h2/message_reader.h"
#include "larkspan/h2/raw_reply.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/h2/status.h"

namespace larkspan::h2::detail {

inline constexpr std::size_t kFrameHeaderBytes = 9;

struct Stream {
  explicit Stream(std::unique_ptr<PendingCall> pending) : call(std::move(pending)) {
    const auto size = static_cast<std::uint32_t>(call->request.message.size());
    prefix = {0, static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
              static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  }

  std::size_t body_size() const { return prefix.size() + call->request.message.size(); }

  // Bytes [offset, offset + count) of the length-prefixed body.
  void append_body(std::string& out, std::size_t offset, std::size_t count) const {
    while (count > 0 && offset < prefix.size()) {
      out.push_back(static_cast<char>(prefix[offset]));
      ++offset;
      --count;
    }
    out.append(call->request.message, offset - prefix.size(), count);
  }

  // The frame whose payload is body bytes [offset, ...), header first, as one piece of the
  // message itself: its header overwrites the message bytes just before the payload, which an
  // earlier frame has already sent. Null while those bytes are not there (the first frame).
  char* frame_in_place(std::size_t offset, const std::uint8_t* header) {
    if (offset < prefix.size() + kFrameHeaderBytes) return nullptr;
    char* at = call->request.message.data() + (offset - prefix.size() - kFrameHeaderBytes);
    std::memcpy(at, header, kFrameHeaderBytes);
    return at;
  }

  enum class Block { kNone, kInformational, kHeaders, kTrailers };

  std::unique_ptr<PendingCall> call;
  std::array<std::uint8_t, 5> prefix{};
  std::size_t prepared = 0;  // body bytes promised to the session
  std::size_t sent = 0;      // body bytes serialised
  RawReply reply;
  MessageReader reader;
  Block block = Block::kNone;
  std::size_t block_bytes = 0;
  bool block_open = false;  // a HEADERS frame came, its last CONTINUATION not yet
  bool remote_closed = false;
  bool delivered = false;
  std::optional<Status> local_failure;  // a limit of ours ended the stream
};

}  // namespace larkspan::h2::detail
