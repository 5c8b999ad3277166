// Where the HTTP/2 core's frames go: small frames copied, request DATA frames handed over where
// they lie in the request body, and the back-pressure that holds frames back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace larkspan::h2 {

inline constexpr std::size_t kFrameHeaderBytes = 9;

// One DATA frame of a request: its header and the body bytes [offset, offset + length) it
// carries, of a body that starts at `start` (the bytes before are free room). Valid during the
// call that hands it over only.
class DataFrame {
 public:
  DataFrame(const std::uint8_t* header, std::string& body, std::size_t start, std::size_t offset,
            std::size_t length)
      : header_(header), body_(body), start_(start), offset_(offset), length_(length) {}
  // The body is whole again once the frame has been handed over: a request that the server
  // refused unprocessed goes out again, from the same body.
  ~DataFrame() {
    if (!placed_) return;
    std::memcpy(body_.data() + (offset_ - kFrameHeaderBytes), overwritten_, kFrameHeaderBytes);
  }
  DataFrame(const DataFrame&) = delete;
  DataFrame& operator=(const DataFrame&) = delete;

  const std::uint8_t* header() const { return header_; }
  std::string_view payload() const { return std::string_view(body_).substr(offset_, length_); }
  std::size_t size() const { return kFrameHeaderBytes + length_; }

  // The whole frame as one piece of the body, with no copy: its header overwrites, until the
  // frame is destroyed, the body bytes just before the payload, which an earlier frame has
  // already sent, or the room in front of the body. Null while neither is there.
  const char* in_place() {
    if (offset_ < kFrameHeaderBytes) return nullptr;
    char* at = body_.data() + (offset_ - kFrameHeaderBytes);
    if (!placed_) std::memcpy(overwritten_, at, kFrameHeaderBytes);
    placed_ = true;
    std::memcpy(at, header_, kFrameHeaderBytes);
    return at;
  }

  // As in_place, with `frames` written just before the header: the start of them both. Only
  // into the room in front of the body (the first frame), and null when they do not fit there.
  const char* in_place_behind(std::string_view frames) {
    if (offset_ != start_ || start_ < kFrameHeaderBytes + frames.size()) return nullptr;
    char* at = body_.data() + (start_ - kFrameHeaderBytes - frames.size());
    std::memcpy(at, frames.data(), frames.size());
    std::memcpy(at + frames.size(), header_, kFrameHeaderBytes);
    return at;
  }
  bool first() const { return offset_ == start_; }

 private:
  const std::uint8_t* header_;
  std::string& body_;
  std::size_t start_;
  std::size_t offset_;
  std::size_t length_;
  bool placed_ = false;
  char overwritten_[kFrameHeaderBytes] = {};
};

// Implemented by whoever turns frames into bytes on the wire (the TLS records of a connection).
// Every method runs inside `Core::send`; false from `frames` or `data_frame` fails the
// connection.
class FrameOutput {
 public:
  // While true the core produces no frame; the next `Core::send` goes on where this one stopped.
  virtual bool full() const = 0;
  // Control frames and request headers, in order; small, and copied by the callee.
  virtual bool frames(const std::uint8_t* data, std::size_t size) = 0;
  // One DATA frame of a request body.
  virtual bool data_frame(DataFrame& frame) = 0;

 protected:
  ~FrameOutput() = default;
};

}  // namespace larkspan::h2
