// Test support: the HTTP/2 core with no socket. Server bytes go in from a script, the events
// come out as lines of text, and what the client wrote is parsed back into frames.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "h2/frames.h"
#include "larkspan/grpc/request.h"
#include "larkspan/h2/core.h"
#include "larkspan/h2/error_code.h"

namespace larkspan::testing {

inline constexpr char kAuthority[] = "svc.example.test:443";
inline constexpr char kPath[] = "/VectorService/Query";

inline std::string fields_text(const h2::Metadata& fields) {
  std::string out;
  for (const auto& [name, value] : fields.entries()) out += " " + name + "=" + value;
  return out;
}

inline std::string end_text(const h2::StreamEnd& end) {
  std::string out;
  switch (end.kind) {
    case h2::StreamEnd::Kind::kClosed:
      out = "closed " + h2::h2_error_name(end.error_code);
      break;
    case h2::StreamEnd::Kind::kNotSent:
      out = std::string(end.retryable ? "not sent, retryable: " : "not sent: ") +
            std::string(end.reason);
      break;
    case h2::StreamEnd::Kind::kConnectionLost:
      out = "lost: " + std::string(end.reason);
      break;
  }
  if (end.retryable && end.kind != h2::StreamEnd::Kind::kNotSent) out += ", not processed";
  if (end.ended_by_server) out += ", ended by the server";
  if (end.header_block_over_cap) out += ", header block over the cap";
  return out;
}

// One request's events, logged as "<id> <event>".
class LoggedStream final : public h2::StreamEvents {
 public:
  LoggedStream(std::vector<std::string>& log, int id, std::string request_body, bool refuse_data)
      : body(std::move(request_body)),
        log_(log),
        id_(std::to_string(id)),
        refuse_data_(refuse_data) {}

  void on_headers(int http_status, h2::Metadata headers) override {
    log_.push_back(id_ + " headers " + std::to_string(http_status) + fields_text(headers));
  }
  bool on_data(const std::uint8_t*, std::size_t size) override {
    log_.push_back(id_ + " data " + std::to_string(size));
    return !refuse_data_;
  }
  void on_trailers(h2::Metadata trailers) override {
    log_.push_back(id_ + " trailers" + fields_text(trailers));
  }
  void on_end(const h2::StreamEnd& end) override { log_.push_back(id_ + " end " + end_text(end)); }

  std::string body;

 private:
  std::vector<std::string>& log_;
  std::string id_;
  bool refuse_data_;
};

// The core's connection events and its output, kept for the test to read.
class CoreHarness final : public h2::ConnectionEvents, public h2::FrameOutput {
 public:
  CoreHarness() {
    // As the data plane's channel starts its connections.
    auto started = h2::Core::start(kAuthority, grpc::request_fields(), *this, *this);
    EXPECT_TRUE(started.ok());
    core = std::move(started).value();
    send();
  }

  void on_connected() override { log.push_back("connected"); }
  void on_goaway(std::uint32_t error_code, std::int32_t last_stream_id) override {
    log.push_back("goaway " + h2::h2_error_name(error_code) + " after " +
                  std::to_string(last_stream_id));
  }

  bool full() const override { return full_now; }
  bool frames(const std::uint8_t* data, std::size_t size) override {
    if (frames_throw) std::rethrow_exception(frames_throw);
    written.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool data_frame(h2::DataFrame& frame) override {
    if (const char* in_place = frame.in_place()) {
      ++data_in_place;
      written.append(in_place, frame.size());
    } else {
      ++data_copied;
      written.append(reinterpret_cast<const char*>(frame.header()), h2::kFrameHeaderBytes);
      written.append(frame.payload());
    }
    return true;
  }

  // Bytes from the server; a connection error is logged and ends the streams, as the
  // connection's owner does.
  void feed(const std::string& bytes) {
    auto received =
        core->receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (received.ok()) return;
    log.push_back("connection error: " + received.error());
    core->end_streams(received.error());
    failed = true;
  }

  // Frames to write; once nothing is left to read or write, the connection closes and its
  // streams end, as the connection's owner does.
  void send() {
    if (failed) return;
    auto sent = core->send();
    ASSERT_TRUE(sent.ok()) << sent.error();
    if (core->finished()) core->end_streams("the connection was closed");
  }

  // The stream is expected to open as `id`.
  h2::Core::Submitted::Outcome submit(int id, std::string body, const h2::Metadata& fields = {},
                                      bool refuse_data = false,
                                      const h2::Metadata* leading = nullptr) {
    auto stream = std::make_unique<LoggedStream>(log, id, std::move(body), refuse_data);
    std::string& bytes = stream->body;
    const auto submitted = core->submit(kPath, fields, bytes, std::move(stream), 0, leading);
    if (submitted.outcome == h2::Core::Submitted::Outcome::kOpened) {
      EXPECT_EQ(submitted.stream_id, id);
      bodies[id] = &bytes;
    }
    return submitted.outcome;
  }

  // The server's settings and its acknowledgement of the client's; the client's
  // acknowledgement.
  void connect(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& settings = {}) {
    feed(server.settings(settings) + server.settings_ack());
    send();
  }

  // The frames written since the last call.
  std::vector<Frame> take_frames() {
    auto frames = client.parse(written);
    written.clear();
    return frames;
  }

  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  std::vector<std::string> log;
  std::map<int, const std::string*> bodies;  // of the opened streams, until their end
  std::string written;
  std::size_t data_in_place = 0;
  std::size_t data_copied = 0;
  bool full_now = false;
  std::exception_ptr frames_throw;  // what `frames` throws, if anything
  bool failed = false;
  ServerFrames server;
  ClientFrames client;
  std::unique_ptr<h2::Core> core;  // last: it reports to the members above
};

inline std::vector<Frame> of_type(const std::vector<Frame>& frames, std::uint8_t type) {
  std::vector<Frame> out;
  for (const Frame& frame : frames) {
    if (frame.type == type) out.push_back(frame);
  }
  return out;
}

}  // namespace larkspan::testing
