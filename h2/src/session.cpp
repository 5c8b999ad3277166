// The HTTP/2 session: nghttp2 over the TLS stream that set-up established. Its state is
// guarded by one lock, so that a caller's thread may hand its request over and write it itself,
// and the thread that reads the socket delivers replies straight to their callers. The socket
// is read only while a reply (or the server's settings) is awaited: by a caller blocked on one,
// on its own thread, or else by a worker.
#include "session.h"

#include <nghttp2/nghttp2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "larkspan/h2/channel.h"
#include "larkspan/h2/error_code.h"
#include "larkspan/h2/message_reader.h"
#include "larkspan/h2/tls.h"
#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/fork_descriptors.h"
#include "stream.h"

namespace larkspan::h2::detail {
namespace {

constexpr std::size_t kReadChunkBytes = 16 * 1024;
// TLS records are gathered into one socket write; past this the session waits for the write.
// Every write wakes the receiving side and ends in a short segment of its own, so a large
// request costs far less system time in few large writes than in many of 64 KiB.
constexpr std::size_t kWriteBatchBytes = 512 * 1024;
// The largest TLS record: 16 KiB of plaintext and at most 256 bytes of expansion, 5 of header.
constexpr std::size_t kMaxRecordBytes = 16 * 1024 + 256 + 5;
// A DATA frame fills exactly one TLS record of the largest size.
constexpr std::size_t kDataPayloadBytes = 16 * 1024 - kFrameHeaderBytes;
// Each block of reply headers or trailers (names, values and 32 bytes per field, as HTTP/2
// counts them).
constexpr std::size_t kMaxHeaderBlockBytes = 64 * 1024;
// nghttp2 ends the whole connection past this many CONTINUATION frames in one block (its own
// default, 8, is reached below our cap by a server that writes small frames, and by a block far
// over our cap, which should end only its stream). At most 16 KiB each, they bound the work one
// block can cause.
constexpr std::size_t kMaxContinuations = 64;
// Receive windows: one whole reply message fits a stream's window.
constexpr std::int32_t kStreamWindowBytes = 1 << 20;
constexpr std::int32_t kConnectionWindowBytes = 16 << 20;

Status header_block_over_cap() {
  return Status::resource_exhausted("reply metadata is larger than the limit of " +
                                    std::to_string(kMaxHeaderBlockBytes) + " bytes");
}

class Session final : public std::enable_shared_from_this<Session>,
                      public runtime::detail::WaitSource {
 public:
  Session(runtime::Handle runtime, Strand strand, Target target,
          std::shared_ptr<RequestQueue> queue, std::unique_ptr<TlsTransport> transport,
          std::optional<runtime::OneshotSender<ConnectOutcome>> connected)
      : runtime_(std::move(runtime)),
        strand_(std::move(strand)),
        target_(std::move(target)),
        queue_(std::move(queue)),
        connected_(std::move(connected)),
        transport_(std::move(transport)),
        held_(strand_, asio::steady_timer::time_point::max()) {}

  ~Session() {
    // Still open here means the runtime dropped the session's pending work: it shut down.
    if (phase_ != Phase::kClosed) {
      phase_ = Phase::kClosed;
      if (connected_) connected_->send(err(std::string(kRuntimeGoneText)));
      queue_->fail(kRuntimeGoneText);
      fail_streams(kRuntimeGoneText);
      close_socket();
    }
    for (auto& [done, end] : replies_) done.send(std::move(end));
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  void start() {
    held_.async_wait([self = shared_from_this()](const asio::error_code&) {});
    asio::post(strand_, [self = shared_from_this()] {
      Locked locked(*self);
      self->begin();
    });
  }

  // Takes what the queue holds and writes it, on the calling thread; a write that the socket
  // does not take at once goes on asynchronously. A caller blocked on its reply then reads the
  // socket itself while it waits, unless another thread does.
  void serve_now() {
    Locked locked(*this);
    // Nobody read while the connection was idle: what the server sent meanwhile (a GOAWAY, its
    // close) is taken in before a request goes out on it.
    if (reader_ == Reader::kNone && phase_ == Phase::kServing && !read_available(true)) return;
    pump();
    flush();
    if (reader_ == Reader::kNone && phase_ == Phase::kServing && !streams_.empty() &&
        runtime::serve_while_blocked(weak_from_this())) {
      reader_ = Reader::kCaller;
      unwatch();
    }
  }

  // ---- a blocked caller reading (WaitSource) ----

  int wait_fd() const override { return fd_.load(std::memory_order_relaxed); }

  void on_input() override {
    Locked locked(*this);
    if (reader_ != Reader::kCaller || phase_ == Phase::kClosed || !read_available(false)) return;
    pump();
    flush();
  }

  void on_leave() override {
    Locked locked(*this);
    if (reader_ == Reader::kCaller) reader_ = Reader::kNone;
  }

 private:
  enum class Phase { kConnecting, kServing, kClosed };
  enum class Reader { kNone, kCaller, kWorker };

  // Holds the session's lock; on leaving, releases it and then sends the replies that came.
  class Locked {
   public:
    explicit Locked(Session& session) : session_(session), lock_(session.mutex_) {}
    ~Locked() {
      session_.keep_reading();
      auto replies = std::move(session_.replies_);
      session_.replies_.clear();
      lock_.unlock();
      for (auto& [done, end] : replies) done.send(std::move(end));
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    Session& session_;
    std::unique_lock<std::mutex> lock_;
  };

  SSL* ssl() { return transport_->stream.native_handle(); }
  asio::ip::tcp::socket& socket() { return transport_->stream.next_layer(); }

  void begin() {
    // Records are written and read by us from here on: many records per socket write, and
    // decrypted under the session's lock.
    if (auto attached = sink_.attach(ssl(), &tls_out_); !attached.ok()) {
      fail(attached.error());
      return;
    }
    if (auto taken = take_over_reading(ssl()); !taken.ok()) {
      fail(taken.error());
      return;
    }
    asio::error_code error;
    socket().non_blocking(true, error);
    if (error) {
      fail("cannot make the socket non-blocking: " + error.message());
      return;
    }
    protocol_ = socket().local_endpoint(error).protocol();
    if (error) {
      fail("cannot read the socket's address: " + error.message());
      return;
    }
    fd_.store(socket().native_handle(), std::memory_order_relaxed);
    if (auto started = start_session(); !started.ok()) {
      fail(started.error());
      return;
    }
    // Records that came with the handshake may hold the server's settings: the session is then
    // up already, and the calls queued meanwhile go out now, as no later read would send them.
    if (!receive()) return;
    pump();
    flush();
  }

  Result<Ok, std::string> start_session() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return err(std::string("out of memory"));
    nghttp2_session_callbacks_set_send_callback(callbacks, &Session::on_send);
    nghttp2_session_callbacks_set_send_data_callback(callbacks, &Session::on_send_data);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Session::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Session::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Session::on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Session::on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Session::on_stream_close);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks,
                                                             &Session::on_frame_not_send);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Session::on_frame_send);
    nghttp2_option* options = nullptr;
    int created = nghttp2_option_new(&options);
    if (created == 0) {
      nghttp2_option_set_max_continuations(options, kMaxContinuations);
      created = nghttp2_session_client_new2(&session_, callbacks, this, options);
      nghttp2_option_del(options);
    }
    nghttp2_session_callbacks_del(callbacks);
    if (created != 0) return err(std::string("cannot start HTTP/2: ") + nghttp2_strerror(created));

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

  void on_connected() {
    phase_ = Phase::kServing;
    // A caller's thread serves its own request at once (it blocks on the lock at most for the
    // time another thread takes to read or write a batch).
    queue_->set_wake([runtime = runtime_, weak = weak_from_this()] {
      runtime.context()->while_open([&weak](asio::io_context&) {
        if (auto self = weak.lock()) self->serve_now();
      });
    });
    if (connected_) connected_->send(Ok{});
  }

  // ---- the request queue ----

  void pump() {
    if (phase_ != Phase::kServing) return;
    if (queue_->take_resets()) reset_cancelled();
    if (!goaway_) {
      const std::uint32_t limit =
          nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
      while (streams_.size() < limit) {
        auto call = queue_->pop();
        if (!call) break;
        submit(std::move(call));
      }
    }
    // Once its queue is released or closed no call will come: an idle connection ends.
    if (!terminating_ && streams_.empty() && (queue_->released() || queue_->closed())) {
      terminating_ = true;
      nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
    }
  }

  void submit(std::unique_ptr<PendingCall> call) {
    auto stream = std::make_unique<Stream>(std::move(call));
    const Request& request = stream->call->request;
    std::vector<nghttp2_nv> headers;
    headers.reserve(7 + request.metadata.entries().size());
    auto add = [&headers](std::string_view name, std::string_view value) {
      headers.push_back(
          nghttp2_nv{const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
                     const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())),
                     name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    add(":method", "POST");
    add(":scheme", "https");
    add(":path", request.path);
    add(":authority", target_.authority);
    add("te", "trailers");
    add("content-type", "application/grpc");
    add("user-agent", kUserAgent);
    for (const auto& [name, value] : request.metadata.entries()) add(name, value);

    nghttp2_data_provider body;
    body.source.ptr = stream.get();
    body.read_callback = &Session::read_body;
    const std::int32_t id = nghttp2_submit_request(session_, nullptr, headers.data(),
                                                   headers.size(), &body, stream.get());
    if (id < 0) {
      Status status{StatusCode::kUnavailable,
                    std::string("request could not be sent: ") + nghttp2_strerror(id),
                    {},
                    {}};
      if (id == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE) {
        hand_back(std::move(stream->call), std::move(status));
        goaway_ = true;
        queue_->close("the connection has no stream identifiers left");
      } else {
        stream->reply.failure = std::move(status);
        deliver(*stream);
      }
      return;
    }
    streams_.emplace(id, std::move(stream));
  }

  // Streams of calls cancelled after they were sent: each is reset (the request is not
  // withdrawn: the service may have applied it) and its call ends now. The stream stops counting
  // against the server's limit at once, as nghttp2 sends the reset ahead of any new request and
  // opens none past the limit meanwhile; it may still write the stream's body until then, so the
  // stream stays, in `ended_`, until nghttp2 closes it.
  void reset_cancelled() {
    for (auto it = streams_.begin(); it != streams_.end();) {
      Stream& stream = *it->second;
      if (stream.delivered || !stream.call->cancel || !stream.call->cancel->cancelled()) {
        ++it;
        continue;
      }
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, it->first, NGHTTP2_CANCEL);
      // What the server sent, or still sends, for it is dropped.
      stream.local_failure = call_cancelled();
      stream.delivered = true;
      replies_.emplace_back(std::move(stream.call->done),
                            CallEnd{err(call_cancelled()), std::nullopt});
      ended_.insert(streams_.extract(it++));
    }
  }

  void deliver(Stream& stream) {
    if (stream.delivered) return;
    stream.delivered = true;
    RawReply& reply = stream.reply;
    if (stream.local_failure) reply.failure = std::move(stream.local_failure);
    if (stream.reader.has_message()) {
      reply.message = stream.reader.take_message();
      reply.message_compressed = stream.reader.compressed();
    } else {
      reply.ended_inside_message = stream.reader.inside_message();
    }
    // Sent once the lock is released: the woken caller may come straight back for it.
    replies_.emplace_back(std::move(stream.call->done), CallEnd{std::move(reply), std::nullopt});
  }

  // ---- reading and writing ----

  // Someone reads while a reply or the server's settings are awaited: the blocked caller that
  // took it on, or else a worker.
  void keep_reading() {
    if (reader_ != Reader::kNone || phase_ == Phase::kClosed) return;
    if (phase_ == Phase::kServing && streams_.empty()) return;
    if (!watch()) return;
    reader_ = Reader::kWorker;
    read();
  }

  // The workers' event loop watches the socket only for the reads and writes that they do:
  // otherwise each reply read by a blocked caller would also wake a worker for nothing. Taking
  // it off and putting it back are one system call each, made only when the reader changes
  // between a caller and a worker.
  void unwatch() {
    if (!watched_ || writing_) return;
    asio::error_code error;
    socket().release(error);
    if (!error) watched_ = false;
  }

  bool watch() {
    if (watched_) return true;
    asio::error_code error;
    socket().assign(protocol_, fd_.load(std::memory_order_relaxed), error);
    if (!error) {
      watched_ = true;
      socket().non_blocking(true, error);
    }
    if (error) {
      fail("cannot watch the socket: " + error.message());
      return false;
    }
    return true;
  }

  void close_socket() {
    fd_.store(-1, std::memory_order_relaxed);
    transport_->close(watched_);
  }

  void read() {
    socket().async_read_some(asio::buffer(read_buffer_),
                             [self = shared_from_this()](const asio::error_code& e, std::size_t n) {
                               self->on_read(e, n);
                             });
  }

  void on_read(const asio::error_code& error, std::size_t size) {
    Locked locked(*this);
    reader_ = Reader::kNone;
    if (phase_ == Phase::kClosed) return;
    if (!take_in(error, size)) return;
    pump();
    flush();
  }

  // Reads what the socket holds now, without waiting; false once the connection failed. Up to
  // its end (which may come after the bytes that a short read took) when `to_the_end`: a
  // request is about to go out on it.
  bool read_available(bool to_the_end) {
    for (;;) {
      asio::error_code error;
      const std::size_t size = receive_now(error);
      if (error == asio::error::would_block || error == asio::error::try_again) return true;
      if (!take_in(error, size)) return false;
      if (!to_the_end && size < read_buffer_.size()) return true;
    }
  }

  // The socket's own calls: it may be off the event loop, where Asio no longer knows it. The
  // errors are those that Asio's reads and writes report.
  std::size_t receive_now(asio::error_code& error) {
    const ssize_t size =
        ::recv(fd_.load(std::memory_order_relaxed), read_buffer_.data(), read_buffer_.size(), 0);
    if (size == 0) error = asio::error::eof;
    return io_result(size, error);
  }

  std::size_t send_now(asio::error_code& error) {
    const ssize_t size =
        ::send(fd_.load(std::memory_order_relaxed), tls_out_.data(), tls_out_.size(), MSG_NOSIGNAL);
    return io_result(size, error);
  }

  static std::size_t io_result(ssize_t size, asio::error_code& error) {
    if (size >= 0) return static_cast<std::size_t>(size);
    error = asio::error_code(errno, asio::error::get_system_category());
    return 0;
  }

  // Hands one read's bytes to TLS and the session; false once the connection failed.
  bool take_in(const asio::error_code& error, std::size_t size) {
    if (error) {
      fail(describe_io_failure(error));
      return false;
    }
    if (!feed_records(ssl(), read_buffer_.data(), size)) {
      fail("out of memory for received TLS records");
      return false;
    }
    return receive();
  }

  // Decrypts the records fed so far and hands their bytes to the session; false once the
  // connection failed.
  bool receive() {
    for (;;) {
      auto plain = read_plain(ssl(), plain_in_.data(), plain_in_.size());
      if (!plain.ok()) {
        fail(describe_io_failure(plain.error()));
        return false;
      }
      const std::size_t size = plain.value();
      if (size == 0) return true;
      const auto consumed = nghttp2_session_mem_recv(session_, plain_in_.data(), size);
      if (consumed == NGHTTP2_ERR_TOO_MANY_CONTINUATIONS) blame_open_header_blocks();
      if (consumed < 0) {
        fail(std::string("HTTP/2 connection error: ") +
             nghttp2_strerror(static_cast<int>(consumed)));
        return false;
      }
      if (phase_ == Phase::kClosed) return false;
    }
  }

  // Writes what the session has to send: on the calling thread as far as the socket takes it,
  // the rest asynchronously.
  void flush() {
    while (phase_ != Phase::kClosed && !writing_ && session_ != nullptr) {
      const int rv = nghttp2_session_send(session_);
      if (rv != 0) {
        fail(write_failure_.empty()
                 ? std::string("HTTP/2 connection error: ") + nghttp2_strerror(rv)
                 : write_failure_);
        return;
      }
      if (!encrypt_small_frames()) {
        fail(write_failure_);
        return;
      }
      if (tls_out_.empty()) {
        close_if_done();
        return;
      }
      asio::error_code error;
      const std::size_t written = send_now(error);
      if (error && error != asio::error::would_block && error != asio::error::try_again) {
        fail(describe_io_failure(error));
        return;
      }
      tls_out_.erase(0, written);
      if (tls_out_.empty()) continue;  // the session may have held frames back for this batch
      if (!watch()) return;
      writing_ = true;
      tls_writing_.swap(tls_out_);
      asio::async_write(socket(), asio::buffer(tls_writing_),
                        [self = shared_from_this()](const asio::error_code& e, std::size_t) {
                          self->on_written(e);
                        });
      return;
    }
  }

  // Small frames wait in `plain_` so that a run of them makes one record.
  bool encrypt_small_frames() {
    if (plain_.empty()) return true;
    const bool written = encrypt(plain_.data(), plain_.size());
    plain_.clear();
    return written;
  }

  bool encrypt(const void* data, std::size_t size) {
    // Room for a whole batch at once: growing by doubling would copy it, and hold up to twice
    // the batch.
    if (tls_out_.capacity() < kWriteBatchBytes + kMaxRecordBytes) {
      tls_out_.reserve(kWriteBatchBytes + kMaxRecordBytes);
    }
    auto written = write_records(ssl(), data, size);
    if (!written.ok()) write_failure_ = std::move(written).error();
    return written.ok();
  }

  void on_written(const asio::error_code& error) {
    Locked locked(*this);
    writing_ = false;
    tls_writing_.clear();
    if (phase_ == Phase::kClosed) return;
    if (error) {
      fail(describe_io_failure(error));
      return;
    }
    pump();
    flush();
  }

  // The session has nothing left to read or write: after our GOAWAY, or the server's once its
  // streams are done.
  void close_if_done() {
    if (phase_ != Phase::kServing || writing_) return;
    if (nghttp2_session_want_read(session_) != 0 || nghttp2_session_want_write(session_) != 0) {
      return;
    }
    fail(goaway_reason_.empty() ? std::string("the connection was closed") : goaway_reason_);
  }

  void fail(const std::string& reason) {
    if (phase_ == Phase::kClosed) return;
    const bool was_connecting = phase_ == Phase::kConnecting;
    phase_ = Phase::kClosed;
    close_socket();
    held_.cancel();
    if (was_connecting) {
      if (connected_) connected_->send(err(reason));
      queue_->fail(kTransportErrorText);
      return;
    }
    // The queue closes first, so that a caller woken by its failed call finds it closed.
    queue_->close(reason);
    fail_streams(reason);
  }

  void fail_streams(const std::string& reason) {
    auto streams = std::move(streams_);
    streams_.clear();
    ended_.clear();
    for (auto& [id, stream] : streams) {
      if (!stream->reply.failure && !stream->remote_closed) {
        stream->reply.failure = Status::unavailable(reason);
      }
      deliver(*stream);
    }
  }

  // nghttp2 ends the connection on a header block it cannot take (a field over its 64 KiB
  // limit, too many CONTINUATION frames) before our cap sees it: the stream whose block it was
  // ends with the cap's status, as when the cap itself stopped it.
  void blame_open_header_blocks() {
    for (auto& [id, stream] : streams_) {
      if (stream->block_open) stream->local_failure = header_block_over_cap();
    }
  }

  // ---- nghttp2 callbacks (always under the lock) ----

  static Session& self_of(void* user_data) { return *static_cast<Session*>(user_data); }

  static Stream* stream_of(nghttp2_session* session, std::int32_t id) {
    return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, id));
  }

  static ssize_t on_send(nghttp2_session*, const std::uint8_t* data, std::size_t length, int,
                         void* user_data);
  static int on_send_data(nghttp2_session*, nghttp2_frame* frame, const std::uint8_t* header,
                          std::size_t length, nghttp2_data_source* source, void* user_data);
  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void*);
  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void*);
  static int on_header(nghttp2_session* session, const nghttp2_frame* frame,
                       const std::uint8_t* name, std::size_t name_length, const std::uint8_t* value,
                       std::size_t value_length, std::uint8_t, void*);
  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user_data);
  static int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id,
                           const std::uint8_t* data, std::size_t length, void*);
  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code,
                             void* user_data);
  static int on_frame_not_send(nghttp2_session* session, const nghttp2_frame* frame, int error,
                               void* user_data);
  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data);

  runtime::Handle runtime_;
  Strand strand_;
  Target target_;
  std::shared_ptr<RequestQueue> queue_;
  std::optional<runtime::OneshotSender<ConnectOutcome>> connected_;
  TlsWriteSink sink_;  // outlives the transport's use of it
  std::unique_ptr<TlsTransport> transport_;
  // Never expires: it holds the session while it serves, also when no read is pending. The
  // runtime drops it when it shuts down (the session then ends its calls); closing cancels it.
  asio::steady_timer held_;
  // Everything below, and the transport's TLS state, is touched under this lock only.
  std::mutex mutex_;
  nghttp2_session* session_ = nullptr;
  Phase phase_ = Phase::kConnecting;
  Reader reader_ = Reader::kNone;
  // Whether the socket is on the workers' event loop (then it owns the descriptor; otherwise
  // the session does).
  bool watched_ = true;
  asio::ip::tcp protocol_ = asio::ip::tcp::v4();
  // The socket's descriptor while it is open, for a caller that waits on it outside the lock.
  std::atomic<int> fd_{-1};
  std::map<std::int32_t, std::unique_ptr<Stream>> streams_;
  // Reset streams whose calls have ended, until nghttp2 closes them.
  std::map<std::int32_t, std::unique_ptr<Stream>> ended_;
  std::vector<std::pair<runtime::OneshotSender<CallEnd>, CallEnd>> replies_;
  std::array<std::uint8_t, kReadChunkBytes> read_buffer_{};
  std::array<std::uint8_t, kReadChunkBytes> plain_in_{};
  std::string plain_;        // small frames waiting to be encrypted together
  std::string tls_out_;      // records waiting for the next socket write
  std::string tls_writing_;  // the socket write in flight
  std::string write_failure_;
  bool writing_ = false;
  bool goaway_ = false;
  bool terminating_ = false;
  std::string goaway_reason_;
};

ssize_t Session::on_send(nghttp2_session*, const std::uint8_t* data, std::size_t length, int,
                         void* user_data) {
  Session& self = self_of(user_data);
  if (self.tls_out_.size() >= kWriteBatchBytes) return NGHTTP2_ERR_WOULDBLOCK;
  self.plain_.append(reinterpret_cast<const char*>(data), length);
  return static_cast<ssize_t>(length);
}

int Session::on_send_data(nghttp2_session*, nghttp2_frame* frame, const std::uint8_t* header,
                          std::size_t length, nghttp2_data_source* source, void* user_data) {
  Session& self = self_of(user_data);
  if (self.tls_out_.size() >= kWriteBatchBytes) return NGHTTP2_ERR_WOULDBLOCK;
  auto& stream = *static_cast<Stream*>(source->ptr);
  const std::size_t padding = frame->data.padlen;
  const char* in_place = padding == 0 ? stream.frame_in_place(stream.sent, header) : nullptr;
  bool written = false;
  if (in_place != nullptr) {
    written = self.encrypt_small_frames() && self.encrypt(in_place, kFrameHeaderBytes + length);
  } else {
    // The first frame, which has no sent bytes before it, goes through a copy: behind the
    // frames waiting there (the request's HEADERS), so that a small request is one record.
    self.plain_.append(reinterpret_cast<const char*>(header), kFrameHeaderBytes);
    if (padding > 0) self.plain_.push_back(static_cast<char>(padding - 1));
    stream.append_body(self.plain_, stream.sent, length);
    if (padding > 1) self.plain_.append(padding - 1, '\0');
    written = self.encrypt_small_frames();
  }
  if (!written) return NGHTTP2_ERR_CALLBACK_FAILURE;
  stream.sent += length;
  return 0;
}

ssize_t Session::read_body(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void*) {
  auto& stream = *static_cast<Stream*>(source->ptr);
  const std::size_t count =
      std::min({length, kDataPayloadBytes, stream.body_size() - stream.prepared});
  stream.prepared += count;
  *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
  if (stream.prepared == stream.body_size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(count);
}

int Session::on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void*) {
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  Stream* stream = stream_of(session, frame->hd.stream_id);
  if (stream == nullptr) return 0;
  stream->block =
      stream->reply.headers_received ? Stream::Block::kTrailers : Stream::Block::kHeaders;
  stream->block_bytes = 0;
  stream->block_open = true;
  return 0;
}

int Session::on_header(nghttp2_session* session, const nghttp2_frame* frame,
                       const std::uint8_t* name_data, std::size_t name_length,
                       const std::uint8_t* value_data, std::size_t value_length, std::uint8_t,
                       void*) {
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  Stream* stream = stream_of(session, frame->hd.stream_id);
  if (stream == nullptr || stream->local_failure) return 0;
  stream->block_bytes += name_length + value_length + 32;
  if (stream->block_bytes > kMaxHeaderBlockBytes) {
    stream->local_failure = header_block_over_cap();
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets the stream
  }
  const std::string_view name(reinterpret_cast<const char*>(name_data), name_length);
  const std::string_view value(reinterpret_cast<const char*>(value_data), value_length);
  if (stream->block == Stream::Block::kInformational) return 0;
  if (name == ":status") {
    int status = 0;
    for (const char c : value) status = status * 10 + (c - '0');  // validated by nghttp2
    if (status >= 100 && status < 200) {
      stream->block = Stream::Block::kInformational;
    } else if (stream->block == Stream::Block::kHeaders) {
      stream->reply.http_status = status;
    }
    return 0;
  }
  if (!name.empty() && name.front() == ':') return 0;
  Metadata& block =
      stream->block == Stream::Block::kTrailers ? stream->reply.trailers : stream->reply.headers;
  block.append(std::string(name), std::string(value));
  return 0;
}

int Session::on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
  Session& self = self_of(user_data);
  switch (frame->hd.type) {
    case NGHTTP2_HEADERS:
    case NGHTTP2_DATA: {
      Stream* stream = stream_of(session, frame->hd.stream_id);
      if (stream == nullptr) break;
      if (frame->hd.type == NGHTTP2_HEADERS) {
        stream->block_open = false;
        if (stream->block == Stream::Block::kHeaders) stream->reply.headers_received = true;
        if (stream->block == Stream::Block::kTrailers) stream->reply.trailers_received = true;
      }
      if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) stream->remote_closed = true;
      break;
    }
    case NGHTTP2_SETTINGS:
      if ((frame->hd.flags & NGHTTP2_FLAG_ACK) == 0 && self.phase_ == Phase::kConnecting) {
        self.on_connected();
      }
      break;
    case NGHTTP2_GOAWAY:
      if (!self.goaway_reason_.empty()) break;
      self.goaway_ = true;
      self.goaway_reason_ = "the server closed the connection (GOAWAY " +
                            h2_error_name(frame->goaway.error_code) + ")";
      self.queue_->close(self.goaway_reason_);
      break;
    default:
      break;
  }
  return 0;
}

int Session::on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id,
                           const std::uint8_t* data, std::size_t length, void*) {
  Stream* stream = stream_of(session, stream_id);
  if (stream == nullptr || stream->local_failure) return 0;
  if (!stream->reader.feed(data, length)) {
    stream->local_failure = Status::resource_exhausted(
        "reply message of " + std::to_string(*stream->reader.oversized_length()) +
        " bytes is larger than the limit of " + std::to_string(kMaxReplyMessageBytes) + " bytes");
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
  }
  return 0;
}

int Session::on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code,
                             void* user_data) {
  Session& self = self_of(user_data);
  const auto it = self.streams_.find(stream_id);
  if (it == self.streams_.end()) {
    self.ended_.erase(stream_id);
    return 0;
  }
  Stream& stream = *it->second;
  if (!stream.remote_closed && !stream.local_failure && !stream.reply.failure) {
    stream.reply.failure = Status::from_code(status_code_from_h2_error(error_code),
                                             "HTTP/2 stream error: " + h2_error_name(error_code));
  }
  self.deliver(stream);
  self.streams_.erase(it);
  return 0;
}

int Session::on_frame_not_send(nghttp2_session* session, const nghttp2_frame* frame, int error,
                               void* user_data) {
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  Session& self = self_of(user_data);
  const auto it = self.streams_.find(frame->hd.stream_id);
  if (it == self.streams_.end()) {
    if (nghttp2_session_find_stream(session, frame->hd.stream_id) == nullptr) {
      self.ended_.erase(frame->hd.stream_id);
    }
    return 0;
  }
  Stream& stream = *it->second;
  Status status{StatusCode::kUnavailable,
                std::string("request could not be sent: ") + nghttp2_strerror(error),
                {},
                {}};
  if (error == NGHTTP2_ERR_START_STREAM_NOT_ALLOWED || error == NGHTTP2_ERR_SESSION_CLOSING) {
    // The connection is going away and the server never saw the request: another may send it.
    stream.delivered = true;
    hand_back(std::move(stream.call), std::move(status));
  } else {
    stream.reply.failure = std::move(status);
    self.deliver(stream);
  }
  // The session forgets a stream it never opened; one it did open is closed later.
  if (nghttp2_session_find_stream(session, frame->hd.stream_id) == nullptr) {
    self.streams_.erase(it);
  }
  return 0;
}

int Session::on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  // The session's decoder refused a header block (a field over its 64 KiB limit) and ends the
  // connection for it.
  if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code == NGHTTP2_COMPRESSION_ERROR) {
    self_of(user_data).blame_open_header_blocks();
  }
  return 0;
}

}  // namespace

void TlsTransport::open(const asio::ip::tcp& protocol, asio::error_code& error) {
  close(true);
  fd = runtime::ForkDescriptors::open([&] {
    socket().open(protocol, error);
    return error ? -1 : socket().native_handle();
  });
}

void TlsTransport::close(bool watched) {
  if (fd < 0) return;
  runtime::ForkDescriptors::close(fd, [&] {
    asio::error_code ignored;
    if (watched) {
      socket().close(ignored);
    } else {
      ::close(fd);
    }
  });
  fd = -1;
}

void start_session(runtime::Handle runtime, Strand strand, Target target,
                   std::shared_ptr<RequestQueue> queue, std::unique_ptr<TlsTransport> transport,
                   std::optional<runtime::OneshotSender<ConnectOutcome>> connected) {
  auto session =
      std::make_shared<Session>(std::move(runtime), std::move(strand), std::move(target),
                                std::move(queue), std::move(transport), std::move(connected));
  session->start();
}

}  // namespace larkspan::h2::detail
