// Test support: HTTP/2 frames as a server writes them (header blocks through nghttp2's own HPACK
// encoder), and the frames a client wrote, parsed back with their header blocks decoded.
#pragma once

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkspan::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The 24-byte connection preface a client sends before any frame; `ClientFrames::parse` checks it
// and strips it on its first call only.
inline constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// One frame as parsed back from client bytes, with the 9-byte header split into fields and the
// payload copied out.
struct Frame {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  // Holds the 31-bit stream id: parse masks off the reserved top bit, so the value is never
  // negative.
  std::int32_t stream = 0;
  std::string payload;
};

// Builds the 9-byte frame header: a 24-bit big-endian length, type, flags, then the stream id as 4
// big-endian bytes. Only the low 24 bits of the size are written, so a payload must stay under
// 2^24 bytes to round-trip. For example, a 300-byte payload gives length bytes 00 01 2C.
inline std::string frame_bytes(std::uint8_t type, std::uint8_t flags, std::int32_t stream,
                               std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                  static_cast<char>(length),       static_cast<char>(type),
                  static_cast<char>(flags),        static_cast<char>(stream >> 24),
                  static_cast<char>(stream >> 16), static_cast<char>(stream >> 8),
                  static_cast<char>(stream)};
  return out + std::string(payload);
}

// Big-endian 4 bytes, as HTTP/2 lays out settings values, error codes and stream ids; 8 becomes 00
// 00 00 08.
inline std::string u32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Needs at least 4 bytes. Each char is cast to uint8_t before shifting, so a byte such as 0xFF
// does not sign-extend into the higher bits.
inline std::uint32_t read_u32(std::string_view bytes) {
  return (std::uint32_t{static_cast<std::uint8_t>(bytes[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(bytes[3])};
}

// What a server writes, with one HPACK encoder for the whole connection.
class ServerFrames {
 public:
  // One deflater with a 4096-byte dynamic table serves every `headers` call. Later blocks may
  // refer to entries added by earlier ones, so blocks must reach the client in the order they were
  // encoded.
  ServerFrames() { nghttp2_hd_deflate_new(&deflater_, 4096); }
  ~ServerFrames() { nghttp2_hd_deflate_del(deflater_); }
  // Copying is deleted because the object owns the deflater pointer and the destructor frees it; a
  // copy would free it twice.
  ServerFrames(const ServerFrames&) = delete;
  ServerFrames& operator=(const ServerFrames&) = delete;

  // Each entry becomes 6 bytes: a 16-bit id then a 32-bit value, so {{4, 65535}} gives 00 04 00 00
  // FF FF. An empty list gives an empty SETTINGS frame on stream 0.
  std::string settings(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries = {}) {
    std::string payload;
    for (const auto& [id, value] : entries) {
      payload += std::string{static_cast<char>(id >> 8), static_cast<char>(id)} + u32(value);
    }
    return frame_bytes(NGHTTP2_SETTINGS, 0, 0, payload);
  }

  std::string settings_ack() { return frame_bytes(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, ""); }

  // A header block in one HEADERS frame, or cut into CONTINUATION frames of `piece` bytes.
  std::string headers(std::int32_t stream, const Fields& fields, bool end_stream,
                      std::size_t piece = 16384) {
    // The block is encoded once before it is split, so the HPACK state advances once per header
    // list however many frames carry it.
    const std::string block = encode(fields);
    const std::uint8_t end = end_stream ? NGHTTP2_FLAG_END_STREAM : 0;
    std::string out;
    std::size_t at = 0;
    // The do-while always writes at least one frame, so an empty block still yields a HEADERS
    // frame carrying END_HEADERS.
    do {
      const std::string_view part = std::string_view(block).substr(at, piece);
      at += part.size();
      // END_HEADERS goes only on the frame that reaches the end of the block. With a 40-byte block
      // and `piece` 16, the output is HEADERS(16), CONTINUATION(16), CONTINUATION(8, END_HEADERS).
      const std::uint8_t last = at >= block.size() ? NGHTTP2_FLAG_END_HEADERS : 0;
      // An empty `out` marks the first piece, the only one sent as HEADERS and the only one that
      // can carry END_STREAM.
      out += out.empty() ? frame_bytes(NGHTTP2_HEADERS, end | last, stream, part)
                         : frame_bytes(NGHTTP2_CONTINUATION, last, stream, part);
    } while (at < block.size());
    return out;
  }

  std::string data(std::int32_t stream, std::string_view bytes, bool end_stream) {
    return frame_bytes(NGHTTP2_DATA, end_stream ? NGHTTP2_FLAG_END_STREAM : 0, stream, bytes);
  }

  std::string rst_stream(std::int32_t stream, std::uint32_t code) {
    return frame_bytes(NGHTTP2_RST_STREAM, 0, stream, u32(code));
  }

  // GOAWAY goes on stream 0 with the last stream id, then the code, and no debug data.
  std::string goaway(std::int32_t last_stream, std::uint32_t code) {
    return frame_bytes(NGHTTP2_GOAWAY, 0, 0,
                       u32(static_cast<std::uint32_t>(last_stream)) + u32(code));
  }

  std::string encode(const Fields& fields) {
    // Each nghttp2_nv points into the strings of `fields` without copying, so `fields` must stay
    // alive until deflation returns.
    std::vector<nghttp2_nv> nva;
    for (const auto& [name, value] : fields) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                               reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())),
                               name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    // The buffer is sized to the library's upper bound, then cut down to the size actually
    // written.
    std::string out(nghttp2_hd_deflate_bound(deflater_, nva.data(), nva.size()), '\0');
    const ssize_t size = nghttp2_hd_deflate_hd(
        deflater_, reinterpret_cast<std::uint8_t*>(out.data()), out.size(), nva.data(), nva.size());
    // A negative return is recorded as a test failure and yields an empty block instead of a
    // negative resize.
    EXPECT_GE(size, 0);
    out.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return out;
  }

 private:
  nghttp2_hd_deflater* deflater_ = nullptr;
};

// The frames a client wrote, after its preface; header blocks decoded in order.
class ClientFrames {
 public:
  ClientFrames() { nghttp2_hd_inflate_new(&inflater_); }
  ~ClientFrames() { nghttp2_hd_inflate_del(inflater_); }
  ClientFrames(const ClientFrames&) = delete;
  ClientFrames& operator=(const ClientFrames&) = delete;

  // Takes the bytes written since the last call; whole frames only.
  std::vector<Frame> parse(std::string_view bytes) {
    if (!preface_seen_) {
      EXPECT_EQ(bytes.substr(0, kClientPreface.size()), kClientPreface);
      // `std::min` keeps a call shorter than the preface from throwing, and the comparison above
      // has already reported the mismatch.
      bytes.remove_prefix(std::min(bytes.size(), kClientPreface.size()));
      preface_seen_ = true;
    }
    std::vector<Frame> frames;
    while (bytes.size() >= 9) {
      const std::size_t length = (std::size_t{static_cast<std::uint8_t>(bytes[0])} << 16) |
                                 (std::size_t{static_cast<std::uint8_t>(bytes[1])} << 8) |
                                 std::size_t{static_cast<std::uint8_t>(bytes[2])};
      // A truncated frame is reported as a failure. `substr` and `remove_prefix` are clamped, so
      // the short payload is taken as it stands and the loop ends.
      EXPECT_GE(bytes.size(), 9 + length);
      Frame frame;
      frame.type = static_cast<std::uint8_t>(bytes[3]);
      frame.flags = static_cast<std::uint8_t>(bytes[4]);
      // The top bit of the stream field is reserved, so it is masked off.
      frame.stream = static_cast<std::int32_t>(read_u32(bytes.substr(5)) & 0x7fffffff);
      frame.payload = std::string(bytes.substr(9, length));
      frames.push_back(std::move(frame));
      bytes.remove_prefix(std::min(bytes.size(), 9 + length));
    }
    // Fewer than 9 trailing bytes cannot form a header; leftovers count as a failure.
    EXPECT_TRUE(bytes.empty());
    return frames;
  }

  // Blocks must come in the order the client wrote them, because the inflater's dynamic table
  // carries over between blocks. A block split over HEADERS and CONTINUATION frames must be joined
  // before it is passed in.
  Fields decode(std::string_view block) {
    Fields fields;
    auto* in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(block.data()));
    std::size_t left = block.size();
    for (;;) {
      nghttp2_nv nv;
      int flags = 0;
      // Decodes one field per call. The final argument 1 says the whole block is present, so the
      // library can report FINAL at its end.
      const ssize_t used = nghttp2_hd_inflate_hd2(inflater_, &nv, &flags, in, left, 1);
      EXPECT_GE(used, 0);
      if (used < 0) break;
      in += used;
      left -= static_cast<std::size_t>(used);
      if ((flags & NGHTTP2_HD_INFLATE_EMIT) != 0) {
        fields.emplace_back(std::string(reinterpret_cast<char*>(nv.name), nv.namelen),
                            std::string(reinterpret_cast<char*>(nv.value), nv.valuelen));
      }
      if ((flags & NGHTTP2_HD_INFLATE_FINAL) != 0) {
        // Ending the block resets the inflater's per-block state, so the next `decode` starts
        // cleanly.
        nghttp2_hd_inflate_end_headers(inflater_);
        break;
      }
      // If there is no progress and no input left, the loop stops instead of spinning.
      if (used == 0 && left == 0) break;
    }
    return fields;
  }

 private:
  nghttp2_hd_inflater* inflater_ = nullptr;
  bool preface_seen_ = false;
};

}  // namespace larkspan::testing
