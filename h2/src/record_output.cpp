// Frames to TLS records, in batches.
#include "record_output.h"

namespace larkspan::h2::detail {
namespace {

// TLS records are gathered into one socket write; past this the session waits for the write.
// Every write wakes the receiving side and ends in a short segment of its own, so a large
// request costs far less system time in few large writes than in many of 64 KiB.
constexpr std::size_t kWriteBatchBytes = 512 * 1024;
// The largest TLS record: 16 KiB of plaintext and at most 256 bytes of expansion, 5 of header.
constexpr std::size_t kMaxRecordBytes = 16 * 1024 + 256 + 5;

}  // namespace

bool RecordOutput::full() const {
  return tls_.out().size() >= kWriteBatchBytes;
}

bool RecordOutput::frames(const std::uint8_t* data, std::size_t size) {
  plain_.append(reinterpret_cast<const char*>(data), size);
  return true;
}

bool RecordOutput::data_frame(DataFrame& frame) {
  // The first frame goes with the frames waiting (the request's HEADERS) into one record, so
  // that a small request is one record: in the room in front of the body where they fit.
  if (const char* with_frames = frame.in_place_behind(plain_)) {
    const std::size_t size = plain_.size() + frame.size();
    plain_.clear();
    return encrypt(with_frames, size);
  }
  // A later frame goes in place where its header fits before it; else through a copy.
  if (!frame.first()) {
    if (const char* in_place = frame.in_place()) {
      return finish() && encrypt(in_place, frame.size());
    }
  }
  plain_.append(reinterpret_cast<const char*>(frame.header()), kFrameHeaderBytes);
  plain_.append(frame.payload());
  return finish();
}

bool RecordOutput::finish() {
  if (plain_.empty()) return true;
  const bool written = encrypt(plain_.data(), plain_.size());
  plain_.clear();
  return written;
}

bool RecordOutput::encrypt(const void* data, std::size_t size) {
  // Room for a whole batch at once: growing by doubling would copy it, and hold up to twice the
  // batch.
  std::string& out = tls_.out();
  if (out.capacity() < kWriteBatchBytes + kMaxRecordBytes) {
    out.reserve(kWriteBatchBytes + kMaxRecordBytes);
  }
  auto written = tls_.write(data, size);
  if (!written.ok()) failure_ = std::move(written).error();
  return written.ok();
}

}  // namespace larkspan::h2::detail
