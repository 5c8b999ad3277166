// The session of one connection: the HTTP/2 core over the TLS stream that set-up established,
// serving its queue's calls. Its state is guarded by one lock, so that a caller's thread may
// hand its request over and write it itself, and the thread that reads the socket delivers
// replies straight to their callers. The socket is read only while a reply (or the server's
// settings) is awaited: by a caller blocked on one, on its own thread, or else by a worker.
#include "session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <mutex>
#include <vector>

#include "call_stream.h"
#include "larkspan/h2/channel.h"
#include "larkspan/h2/core.h"
#include "larkspan/h2/error_code.h"
#include "larkspan/h2/tls.h"
#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/fork_descriptors.h"

namespace larkspan::h2::detail {
namespace {

constexpr std::size_t kReadChunkBytes = 16 * 1024;
// TLS records are gathered into one socket write; past this the session waits for the write.
// Every write wakes the receiving side and ends in a short segment of its own, so a large
// request costs far less system time in few large writes than in many of 64 KiB.
constexpr std::size_t kWriteBatchBytes = 512 * 1024;
// The largest TLS record: 16 KiB of plaintext and at most 256 bytes of expansion, 5 of header.
constexpr std::size_t kMaxRecordBytes = 16 * 1024 + 256 + 5;

class Session final : public std::enable_shared_from_this<Session>,
                      public runtime::detail::WaitSource,
                      private ConnectionEvents,
                      private FrameOutput {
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
    if (reader_ == Reader::kNone && phase_ == Phase::kServing && core_->open_streams() > 0 &&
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
    LARKSPAN_TRY_ASSIGN(core_, Core::start(target_.authority, target_.fields, *this, *this));
    return Ok{};
  }

  // ---- the core's events ----

  void on_connected() override {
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

  void on_goaway(std::uint32_t error_code, std::int32_t) override {
    goaway_reason_ = "the server closed the connection (GOAWAY " + h2_error_name(error_code) + ")";
    queue_->close(goaway_reason_);
  }

  bool full() const override { return tls_out_.size() >= kWriteBatchBytes; }

  bool frames(const std::uint8_t* data, std::size_t size) override {
    plain_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  bool data_frame(DataFrame& frame) override {
    if (const char* in_place = frame.in_place()) {
      return encrypt_small_frames() && encrypt(in_place, frame.size());
    }
    // The first frame, which has no sent bytes before it, goes through a copy: behind the
    // frames waiting there (the request's HEADERS), so that a small request is one record.
    plain_.append(reinterpret_cast<const char*>(frame.header()), kFrameHeaderBytes);
    plain_.append(frame.payload());
    return encrypt_small_frames();
  }

  // ---- the request queue ----

  void pump() {
    if (phase_ != Phase::kServing) return;
    if (queue_->take_resets()) reset_cancelled();
    while (core_->can_open_stream()) {
      auto call = queue_->pop();
      if (!call) break;
      submit(std::move(call));
    }
    // Once its queue is released or closed no call will come: an idle connection ends.
    if (core_->open_streams() == 0 && (queue_->released() || queue_->closed())) {
      core_->terminate();
    }
  }

  void submit(std::unique_ptr<PendingCall> call) {
    auto stream = std::make_unique<CallStream>(std::move(call), replies_, cancellable_);
    CallStream& events = *stream;  // the core's from here on; alive while its stream is open
    Request& request = stream->request();
    const auto submitted =
        core_->submit(request.path, request.metadata, request.body, std::move(stream));
    if (submitted.outcome == Core::Submitted::Outcome::kNoStreamIds) {
      queue_->close("the connection has no stream identifiers left");
    }
    if (submitted.outcome == Core::Submitted::Outcome::kOpened) events.opened(submitted.stream_id);
  }

  // Streams of calls cancelled after they were sent: each is reset (the request is not
  // withdrawn: the service may have applied it), and its call ends once the reset is written,
  // which gives the stream's place back. The reset goes into the output now, so that a call
  // waiting for that place opens in this same round.
  void reset_cancelled() {
    bool reset = false;
    for (auto it = cancellable_.begin(); it != cancellable_.end();) {
      if (!it->second->cancelled()) {
        ++it;
        continue;
      }
      core_->reset(it->first, kCancelErrorCode);
      it = cancellable_.erase(it);
      reset = true;
    }
    if (reset && !core_->send().ok()) return;  // a failed write is met again by flush()
  }

  // ---- reading and writing ----

  // Someone reads while a reply or the server's settings are awaited: the blocked caller that
  // took it on, or else a worker.
  void keep_reading() {
    if (reader_ != Reader::kNone || phase_ == Phase::kClosed) return;
    if (phase_ == Phase::kServing && core_->open_streams() == 0) return;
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
      if (auto received = core_->receive(plain_in_.data(), size); !received.ok()) {
        fail(received.error());
        return false;
      }
      if (phase_ == Phase::kClosed) return false;
    }
  }

  // Writes what the session has to send: on the calling thread as far as the socket takes it,
  // the rest asynchronously.
  void flush() {
    while (phase_ != Phase::kClosed && !writing_ && core_ != nullptr) {
      if (auto sent = core_->send(); !sent.ok()) {
        fail(write_failure_.empty() ? sent.error() : write_failure_);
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
    if (phase_ != Phase::kServing || writing_ || !core_->finished()) return;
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
    cancellable_.clear();
    if (core_) core_->end_streams(reason);
  }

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
  Phase phase_ = Phase::kConnecting;
  Reader reader_ = Reader::kNone;
  // Whether the socket is on the workers' event loop (then it owns the descriptor; otherwise
  // the session does).
  bool watched_ = true;
  asio::ip::tcp protocol_ = asio::ip::tcp::v4();
  // The socket's descriptor while it is open, for a caller that waits on it outside the lock.
  std::atomic<int> fd_{-1};
  std::vector<Delivery> replies_;
  CancellableStreams cancellable_;
  std::unique_ptr<Core> core_;  // after what its streams fill
  std::array<std::uint8_t, kReadChunkBytes> read_buffer_{};
  std::array<std::uint8_t, kReadChunkBytes> plain_in_{};
  std::string plain_;        // small frames waiting to be encrypted together
  std::string tls_out_;      // records waiting for the next socket write
  std::string tls_writing_;  // the socket write in flight
  std::string write_failure_;
  bool writing_ = false;
  std::string goaway_reason_;
};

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
