// Fuzzes the HTTP/2 core with what a server may send: any bytes after its SETTINGS, cut into
// reads, with requests open and the client writing between reads. Every stream must end once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "larkspan/h2/core.h"

namespace {

using namespace larkspan::h2;

// Peer is both the connection's event sink and its frame output: it counts the bytes written and
// reports full past 1 MiB, which holds sending back. The loop below resets written before each
// read, so each round may write up to that much again.
class Peer final : public ConnectionEvents, public FrameOutput {
 public:
  void on_connected() override {}
  void on_goaway(std::uint32_t, std::int32_t) override {}
  bool full() const override { return written > (1u << 20); }
  bool frames(const std::uint8_t*, std::size_t size) override {
    written += size;
    return true;
  }
  bool data_frame(DataFrame& frame) override {
    // A data frame not written in place may carry at most Core::kDataPayloadBytes of payload; a
    // larger one aborts the run.
    if (frame.in_place() == nullptr && frame.payload().size() > Core::kDataPayloadBytes) {
      std::abort();
    }
    written += frame.size();
    return true;
  }
  std::size_t written = 0;
};

class Stream final : public StreamEvents {
 public:
  // Each stream sends a 40000-byte body; with refuse set, every on_data answers false.
  Stream(int* ended, bool refuse) : body(40000, 'b'), ended_(ended), refuse_(refuse) {}
  void on_headers(int http_status, Metadata) override {
    // Any callback after on_end aborts, so on_end must come once and last; headers with a status
    // below 200 abort too.
    if (done_ || http_status < 200) std::abort();
  }
  bool on_data(const std::uint8_t*, std::size_t) override {
    if (done_) std::abort();
    return !refuse_;
  }
  void on_trailers(Metadata) override {
    if (done_) std::abort();
  }
  void on_end(const StreamEnd&) override {
    if (done_) std::abort();
    done_ = true;
    ++*ended_;
  }

  std::string body;

 private:
  int* ended_;
  bool refuse_;
  bool done_ = false;
};

}  // namespace

// Input: one byte of read size, then the server's bytes after its empty SETTINGS.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte gives the read size: 0 gives reads of 1 byte, 255 gives 255 * 64 + 1 = 16321.
  const std::size_t chunk = std::size_t{data[0]} * 64 + 1;
  Peer peer;
  auto started = Core::start("fuzz.example:443", Metadata(), peer, peer);
  if (!started.ok()) std::abort();
  auto core = std::move(started).value();
  static const std::uint8_t kSettings[] = {0, 0, 0, 4, 0, 0, 0, 0, 0};
  if (!core->receive(kSettings, sizeof kSettings).ok()) std::abort();
  int ended = 0;
  constexpr int kStreams = 3;
  for (int i = 0; i < kStreams; ++i) {
    auto stream = std::make_unique<Stream>(&ended, i == 1);
    // The reference is taken before the stream is moved into submit; the body lives in the stream
    // object.
    std::string& body = stream->body;
    core->submit("/fuzz", Metadata(), body, std::move(stream));
  }
  bool failed = !core->send().ok();
  // Reading starts at 1 to skip the size byte and stops at the first receive or send that fails.
  for (std::size_t at = 1; at < size && !failed; at += chunk) {
    peer.written = 0;
    failed = !core->receive(data + at, std::min(chunk, size - at)).ok() || !core->send().ok();
  }
  // Whatever the input did, this must end every stream not yet ended, so exactly kStreams on_end
  // calls are counted.
  core->end_streams("the connection was closed");
  if (ended != kStreams) std::abort();
  return 0;
}
