// The HTTP/2 core: nghttp2's client session, fed bytes and asked for frames, with its callbacks
// turned into the core's events.
#include "larkspan/h2/core.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "callback_guard.h"
#include "core_stream.h"

namespace larkspan::h2 {
namespace detail {

// nghttp2's callbacks, always inside a call of the core.
struct CoreCallbacks {
  static Core& core_of(void* user_data) { return *static_cast<Core*>(user_data); }

  // Only the first exception is kept, and connection_error later describes it in place of
  // nghttp2's error text.
  static void keep_failure(void* user_data, std::exception_ptr failure) noexcept {
    Core& core = core_of(user_data);
    if (!core.callback_failure_) core.callback_failure_ = std::move(failure);
  }

  // Gives the CoreStream that submit registered as stream user data, or null for a stream whose
  // user data end_streams has cleared.
  static CoreStream* stream_of(nghttp2_session* session, std::int32_t id) {
    return static_cast<CoreStream*>(nghttp2_session_get_stream_user_data(session, id));
  }

  static ssize_t on_send(nghttp2_session*, const std::uint8_t* data, std::size_t length, int,
                         void* user_data) {
    FrameOutput& output = core_of(user_data).output_;
    // NGHTTP2_ERR_WOULDBLOCK makes nghttp2_session_send stop and keep the rest for a later send; a
    // failed frames() fails that send.
    if (output.full()) return NGHTTP2_ERR_WOULDBLOCK;
    if (!output.frames(data, length)) return NGHTTP2_ERR_CALLBACK_FAILURE;
    return static_cast<ssize_t>(length);
  }

  // Called for DATA frames because read_body sets NGHTTP2_DATA_FLAG_NO_COPY: the frame header and
  // `length` payload bytes, found from the body's start and sent count, reach the output together.
  static int on_send_data(nghttp2_session*, nghttp2_frame* frame, const std::uint8_t* header,
                          std::size_t length, nghttp2_data_source* source, void* user_data) {
    FrameOutput& output = core_of(user_data).output_;
    if (output.full()) return NGHTTP2_ERR_WOULDBLOCK;
    // No padding is ever asked for: the payload follows the header directly.
    if (frame->data.padlen != 0) return NGHTTP2_ERR_CALLBACK_FAILURE;
    auto& stream = *static_cast<CoreStream*>(source->ptr);
    DataFrame data(header, stream.body, stream.start, stream.sent, length);
    if (!output.data_frame(data)) return NGHTTP2_ERR_CALLBACK_FAILURE;
    // sent advances only after the output has taken the frame, so a frame refused as full is built
    // again from the same offset.
    stream.sent += length;
    return 0;
  }

  // Only decides how much the next DATA frame carries, copying nothing: the least of nghttp2's
  // length, kDataPayloadBytes and what is left to prepare. Example: with 40000 bytes left and both
  // limits allowing 16384, frames of 16384, 16384 and 7232 follow, the last with EOF.
  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto& stream = *static_cast<CoreStream*>(source->ptr);
    const std::size_t count =
        std::min({length, Core::kDataPayloadBytes, stream.body.size() - stream.prepared});
    stream.prepared += count;
    *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
    // A body with nothing left to prepare gives a count of 0 together with EOF.
    if (stream.prepared == stream.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void*) {
    // Only HEADERS frames open a block on a stream of the core; blame_open_header_blocks later
    // looks for blocks still open.
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    if (CoreStream* stream = stream_of(session, frame->hd.stream_id)) stream->begin_block();
    return 0;
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame,
                       const std::uint8_t* name, std::size_t name_length, const std::uint8_t* value,
                       std::size_t value_length, std::uint8_t, void*) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    CoreStream* stream = stream_of(session, frame->hd.stream_id);
    // Fields of a stream already reset by the core are dropped.
    if (stream == nullptr || stream->ended_locally) return 0;
    const auto taken =
        stream->add_field(std::string_view(reinterpret_cast<const char*>(name), name_length),
                          std::string_view(reinterpret_cast<const char*>(value), value_length),
                          Core::kMaxHeaderBlockBytes);
    if (taken == CoreStream::Field::kTaken) return 0;
    // Marks the stream so that its end reports the cap's failure, and ended_locally drops whatever
    // else comes for it.
    stream->header_block_over_cap = true;
    stream->ended_locally = true;
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets the stream
  }

  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Core& core = core_of(user_data);
    switch (frame->hd.type) {
      case NGHTTP2_HEADERS:
      case NGHTTP2_DATA: {
        CoreStream* stream = stream_of(session, frame->hd.stream_id);
        if (stream == nullptr) break;
        // Closes the block opened in on_begin_headers, so a block that was received whole is no
        // longer open.
        if (frame->hd.type == NGHTTP2_HEADERS) stream->end_block();
        if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) stream->ended_by_server = true;
        break;
      }
      case NGHTTP2_SETTINGS:
        // The server's first SETTINGS frame that is not an ACK makes the connection usable, and
        // on_connected is reported once.
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) == 0 && !core.connected_) {
          core.connected_ = true;
          core.events_.on_connected();
        }
        break;
      case NGHTTP2_RST_STREAM:
        if (CoreStream* stream = stream_of(session, frame->hd.stream_id)) {
          // REFUSED_STREAM is one of the two signs on which on_stream_close treats a request as
          // unprocessed.
          stream->refused_by_server = frame->rst_stream.error_code == NGHTTP2_REFUSED_STREAM;
        }
        break;
      case NGHTTP2_GOAWAY:
        // A later GOAWAY may lower the last stream that the server processes.
        core.goaway_last_stream_id_ =
            std::min(core.goaway_last_stream_id_, frame->goaway.last_stream_id);
        // Only the first GOAWAY reaches the events; later ones just lower the last stream id.
        if (core.goaway_received_) break;
        core.goaway_received_ = true;
        core.events_.on_goaway(frame->goaway.error_code, frame->goaway.last_stream_id);
        break;
      default:
        break;
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id,
                           const std::uint8_t* data, std::size_t length, void* user_data) {
    CoreStream* stream = stream_of(session, stream_id);
    if (stream == nullptr || stream->ended_locally || stream->ended) return 0;
    // Events that reject data, as when the body reader is over its limit, reset the stream with
    // CANCEL; reset marks it ended_locally, so its later chunks stop at the check above.
    if (!stream->events->on_data(data, length)) core_of(user_data).reset(stream_id, NGHTTP2_CANCEL);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code,
                             void* user_data) {
    // Streams the core does not list, such as those end_streams or on_frame_not_send already took
    // out, are ignored.
    Core& core = core_of(user_data);
    const auto it = core.find_stream(stream_id);
    if (it == core.streams_.end()) return 0;
    // Taken out first: its end may not find it listed.
    const std::unique_ptr<CoreStream> closed = std::move(it->second);
    core.streams_.erase(it);
    CoreStream& stream = *closed;
    StreamEnd end;
    end.error_code = error_code;
    end.ended_by_server = stream.ended_by_server;
    end.header_block_over_cap = stream.header_block_over_cap;
    // Not processed by the server (RFC 9113, 8.7), as long as nothing of a reply came.
    end.retryable = !stream.replied && !stream.ended_locally &&
                    (stream.refused_by_server || stream_id > core.goaway_last_stream_id_);
    stream.report_end(end);
    return 0;
  }

  static int on_frame_not_send(nghttp2_session* session, const nghttp2_frame* frame, int error,
                               void* user_data) {
    // Only request HEADERS matter: they carry the whole request, so a stream whose HEADERS never
    // went out was never seen by the server.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Core& core = core_of(user_data);
    const auto it = core.find_stream(frame->hd.stream_id);
    if (it == core.streams_.end()) return 0;
    StreamEnd end;
    end.kind = StreamEnd::Kind::kNotSent;
    end.reason = nghttp2_strerror(error);
    // The connection is going away and the server never saw the request.
    end.retryable =
        error == NGHTTP2_ERR_START_STREAM_NOT_ALLOWED || error == NGHTTP2_ERR_SESSION_CLOSING;
    // The session forgets a stream it never opened; one it did open is closed later.
    if (nghttp2_session_find_stream(session, frame->hd.stream_id) != nullptr) {
      it->second->report_end(end);
      return 0;
    }
    // Taken out of streams_ before its end is reported, as in on_stream_close.
    const std::unique_ptr<CoreStream> forgotten = std::move(it->second);
    core.streams_.erase(it);
    forgotten->report_end(end);
    return 0;
  }

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // The session's decoder refused a header block (a field over its 64 KiB limit) and ends the
    // connection for it.
    if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code == NGHTTP2_COMPRESSION_ERROR) {
      // Streams whose header block was still open when the GOAWAY went out end with the header-cap
      // failure rather than a bare connection loss.
      core_of(user_data).blame_open_header_blocks();
    }
    return 0;
  }
};

// Every callback runs guarded: none lets an exception into nghttp2's C frames.
template <auto callback>
using Guarded = CallbackGuard<callback, &CoreCallbacks::keep_failure>;

}  // namespace detail

using detail::CoreCallbacks;
using detail::CoreStream;
using detail::Guarded;

Core::Core(std::string authority, Metadata fields, ConnectionEvents& events, FrameOutput& output)
    : authority_(std::move(authority)),
      fields_(std::move(fields)),
      events_(events),
      output_(output) {}

Core::~Core() {
  if (session_ != nullptr) nghttp2_session_del(session_);
}

Result<std::unique_ptr<Core>, std::string> Core::start(std::string authority, Metadata fields,
                                                       ConnectionEvents& events,
                                                       FrameOutput& output) {
  // Made with new, and the session is opened only once the core has its final address, because
  // `this` is the user data that every callback reaches the core through.
  std::unique_ptr<Core> core(new Core(std::move(authority), std::move(fields), events, output));
  LARKSPAN_TRY(core->open_session());
  return core;
}

Result<Ok, std::string> Core::open_session() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return err(std::string("out of memory"));
  nghttp2_session_callbacks_set_send_callback(callbacks, &Guarded<&CoreCallbacks::on_send>::call);
  nghttp2_session_callbacks_set_send_data_callback(callbacks,
                                                   &Guarded<&CoreCallbacks::on_send_data>::call);
  nghttp2_session_callbacks_set_on_begin_headers_callback(
      callbacks, &Guarded<&CoreCallbacks::on_begin_headers>::call);
  nghttp2_session_callbacks_set_on_header_callback(callbacks,
                                                   &Guarded<&CoreCallbacks::on_header>::call);
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      callbacks, &Guarded<&CoreCallbacks::on_frame_recv>::call);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      callbacks, &Guarded<&CoreCallbacks::on_data_chunk>::call);
  nghttp2_session_callbacks_set_on_stream_close_callback(
      callbacks, &Guarded<&CoreCallbacks::on_stream_close>::call);
  nghttp2_session_callbacks_set_on_frame_not_send_callback(
      callbacks, &Guarded<&CoreCallbacks::on_frame_not_send>::call);
  nghttp2_session_callbacks_set_on_frame_send_callback(
      callbacks, &Guarded<&CoreCallbacks::on_frame_send>::call);
  nghttp2_option* options = nullptr;
  int created = nghttp2_option_new(&options);
  if (created == 0) {
    nghttp2_option_set_max_continuations(options, kMaxContinuations);
    created = nghttp2_session_client_new2(&session_, callbacks, this, options);
    nghttp2_option_del(options);
  }
  // The callbacks object is freed on both paths, once the session has been made from it or making
  // it has failed.
  nghttp2_session_callbacks_del(callbacks);
  if (created != 0) return err(std::string("cannot start HTTP/2: ") + nghttp2_strerror(created));

  // Push is disabled and each stream's window is set to kStreamWindowBytes; the connection window
  // is raised separately, since SETTINGS cannot change it.
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindowBytes)},
  };
  int rv = nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings,
                                   sizeof settings / sizeof settings[0]);
  if (rv == 0) {
    rv = nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0,
                                               kConnectionWindowBytes);
  }
  if (rv != 0) return err(std::string("cannot start HTTP/2: ") + nghttp2_strerror(rv));
  return Ok{};
}

Result<Ok, std::string> Core::receive(const std::uint8_t* data, std::size_t size) {
  const auto consumed = nghttp2_session_mem_recv(session_, data, size);
  // Too many CONTINUATION frames first marks every open block as over the cap, so the streams
  // concerned end with that failure and not a plain connection error.
  if (consumed == NGHTTP2_ERR_TOO_MANY_CONTINUATIONS) blame_open_header_blocks();
  if (consumed < 0) return err(connection_error(static_cast<int>(consumed)));
  return Ok{};
}

Result<Ok, std::string> Core::send() {
  // Nothing queued (after a reply came, mostly): the session would only look for it. A session
  // that ended itself wants neither, and its send still fails the requests it holds back as not
  // sent, so that they go again over the next connection.
  if (nghttp2_session_want_write(session_) == 0 && nghttp2_session_want_read(session_) != 0) {
    return Ok{};
  }
  const int rv = nghttp2_session_send(session_);
  if (rv != 0) return err(connection_error(rv));
  return Ok{};
}

std::string Core::connection_error(int code) const {
  // A kept callback exception takes the place of nghttp2's own text, which in that case only says
  // that a callback failed.
  return "HTTP/2 connection error: " +
         (callback_failure_ ? detail::describe_failure(callback_failure_) : nghttp2_strerror(code));
}

bool Core::can_open_stream() const {
  // No new stream is opened before the server's first SETTINGS, after any GOAWAY or once stream
  // ids have run out; otherwise the core's open streams must stay under the server's
  // MAX_CONCURRENT_STREAMS.
  if (!connected_ || goaway_received_ || out_of_stream_ids_) return false;
  return streams_.size() <
         nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
}

Core::Submitted Core::submit(std::string_view path, const Metadata& fields, std::string& body,
                             std::unique_ptr<StreamEvents> events, std::size_t body_start,
                             const Metadata* leading) {
  auto stream = std::make_unique<CoreStream>(body, body_start, std::move(events));
  // Names and values are not copied: the session's own live as long as the core, the request's
  // as long as its stream's events (its PendingCall), which outlive the HEADERS frame; every
  // name is lower case already.
  const std::size_t count = 4 + fields_.entries().size() +
                            (leading != nullptr ? leading->entries().size() : 0) +
                            fields.entries().size();
  // Up to 16 header fields fit on the stack, and more take the vector. Example: 3 channel fields,
  // no leading fields and 10 request fields make 17, which takes the vector.
  std::array<nghttp2_nv, 16> inline_headers;
  std::vector<nghttp2_nv> more_headers;
  nghttp2_nv* headers = inline_headers.data();
  if (count > inline_headers.size()) {
    more_headers.resize(count);
    headers = more_headers.data();
  }
  std::size_t added = 0;
  auto add = [headers, &added](std::string_view name, std::string_view value) {
    headers[added++] = nghttp2_nv{
        const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
        const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())), name.size(),
        value.size(), NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE};
  };
  // Pseudo-header fields come first, as HTTP/2 requires, then the connection's fields, the leading
  // ones and the request's own.
  add(":method", "POST");
  add(":scheme", "https");
  add(":path", path);
  add(":authority", authority_);
  for (const auto& [name, value] : fields_.entries()) add(name, value);
  if (leading != nullptr) {
    for (const auto& [name, value] : leading->entries()) add(name, value);
  }
  for (const auto& [name, value] : fields.entries()) add(name, value);

  nghttp2_data_provider provider;
  provider.source.ptr = stream.get();
  provider.read_callback = &Guarded<&CoreCallbacks::read_body>::call;
  // The CoreStream serves as both data source and stream user data, while the core's unique_ptr
  // keeps owning it.
  const std::int32_t id =
      nghttp2_submit_request(session_, nullptr, headers, count, &provider, stream.get());
  if (id >= 0) {
    streams_.emplace_back(id, std::move(stream));
    return Submitted{Submitted::Outcome::kOpened, id};
  }
  StreamEnd end;
  end.kind = StreamEnd::Kind::kNotSent;
  end.reason = nghttp2_strerror(id);
  // Only running out of stream ids is retryable: the core then opens no more streams, and the
  // request can go to another connection.
  end.retryable = id == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE;
  stream->report_end(end);
  if (!end.retryable) return Submitted{Submitted::Outcome::kRefused};
  out_of_stream_ids_ = true;
  return Submitted{Submitted::Outcome::kNoStreamIds};
}

void Core::reset(std::int32_t stream_id, std::uint32_t error_code) {
  const auto it = find_stream(stream_id);
  // A stream not listed, or already reset by the core, is skipped, so a second reset submits
  // nothing; the RST_STREAM goes out on the next send.
  if (it == streams_.end() || it->second->ended_locally) return;
  it->second->ended_locally = true;
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, error_code);
}

void Core::terminate() {
  // The GOAWAY with NO_ERROR is submitted once, and later calls do nothing.
  if (terminating_) return;
  terminating_ = true;
  nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
}

bool Core::finished() const {
  return nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0;
}

void Core::end_streams(std::string_view reason) {
  // The list is moved out before any end is reported, so a report that reaches back into the core
  // finds no stream listed.
  auto streams = std::move(streams_);
  streams_.clear();
  for (auto& [id, stream] : streams) {
    // nghttp2 must not reach the stream again.
    nghttp2_session_set_stream_user_data(session_, id, nullptr);
    StreamEnd end;
    end.kind = StreamEnd::Kind::kConnectionLost;
    end.reason = reason;
    // Each stream ends as a lost connection, keeping what its END_STREAM and cap flags recorded,
    // so on_end can still tell a finished reply from a cut one.
    end.ended_by_server = stream->ended_by_server;
    end.header_block_over_cap = stream->header_block_over_cap;
    stream->report_end(end);
  }
}

Core::Streams::iterator Core::find_stream(std::int32_t id) {
  // A linear search, since the list holds at most as many streams as the server allows at once.
  return std::find_if(streams_.begin(), streams_.end(),
                      [id](const auto& stream) { return stream.first == id; });
}

void Core::skip_stream_ids(std::int32_t next) {
  nghttp2_session_set_next_stream_id(session_, next);
}

CallFailure Core::header_block_over_cap() {
  return CallFailure{CallFailure::Kind::kHeaderBlockOverCap,
                     "reply metadata is larger than the limit of " +
                         std::to_string(kMaxHeaderBlockBytes) + " bytes",
                     0};
}

void Core::blame_open_header_blocks() {
  // nghttp2 ends the connection on a header block it cannot take (a field over its 64 KiB
  // limit, too many CONTINUATION frames) before our cap sees it: the stream whose block it was
  // ends as when the cap itself stopped it.
  for (auto& [id, stream] : streams_) {
    // Only a block begun and not yet ended counts, that is the block nghttp2 was reading when it
    // gave up.
    if (stream->block_open) stream->header_block_over_cap = true;
  }
}

}  // namespace larkspan::h2
