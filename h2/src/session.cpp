// The session of one connection: the HTTP/2 core over TLS records over the socket driver,
// serving its queue's calls. Its state is guarded by the socket driver's lock, so that a
// caller's thread may hand its request over and write it itself, and the thread that reads the
// socket delivers replies straight to their callers. The socket is read only while a reply (or
// the server's settings) is awaited: by a caller blocked on one, on its own thread, or else by a
// worker.
#include "session.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "call_stream.h"
#include "caller_reads.h"
#include "larkspan/h2/channel.h"
#include "larkspan/h2/core.h"
#include "larkspan/h2/error_code.h"
#include "larkspan/h2/tls.h"
#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/parking.h"
#include "record_output.h"
#include "session_wake.h"

namespace larkspan::h2::detail {
namespace {

using Held = SocketDriver::Held;

// Kept by its runtime's Parking while it serves, also when no I/O of its own is pending; the
// runtime drops it when it shuts down (the session then ends its calls), and closing lets go.
class Session final : public std::enable_shared_from_this<Session>,
                      public runtime::detail::Parking::Entry,
                      private ConnectionEvents {
 public:
  Session(runtime::Handle runtime, Strand strand, Target target,
          std::shared_ptr<RequestQueue> queue, std::unique_ptr<SocketDriver> socket,
          std::unique_ptr<TlsRecords> tls,
          std::optional<runtime::OneshotSender<ConnectOutcome>> connected)
      : runtime_(std::move(runtime)),
        strand_(std::move(strand)),
        target_(std::move(target)),
        queue_(std::move(queue)),
        connected_(std::move(connected)),
        socket_(std::move(socket)),
        tls_(std::move(tls)),
        output_(*tls_) {}

  ~Session() {
    // Still open here means the runtime dropped the session's pending work: it shut down.
    if (phase_ != Phase::kClosed) {
      phase_ = Phase::kClosed;
      if (connected_) connected_->send(err(std::string(kRuntimeGoneText)));
      queue_->fail(kRuntimeGoneText);
      fail_streams(kRuntimeGoneText);
    }
    deliver(std::move(replies_));
  }

  void start() {
    caller_reads_ = std::make_shared<CallerReads<Session>>(weak_from_this(), runtime_);
    runtime_.context()->while_open([this](asio::io_context& io) {
      parking_ = &asio::use_service<runtime::detail::Parking>(io);
      parking_->keep(shared_from_this());
    });
    asio::post(strand_, [self = shared_from_this()] {
      Locked locked(*self);
      self->begin(locked.held());
    });
  }

  // Takes what the queue holds and writes it, on the calling thread (session_wake.h says which);
  // a write that the socket does not take at once goes on asynchronously. A caller blocked on its
  // reply (`here`, this thread) then reads the socket itself while it waits, unless another does.
  void serve_now(runtime::BlockedCaller* here) {
    Locked locked(*this);
    const Held& held = locked.held();
    // Nobody read while the connection was idle: what the server sent meanwhile (a GOAWAY, its
    // close) is taken in before a request goes out on it.
    if (reader_ == Reader::kNone && phase_ == Phase::kServing && !read_available(held, true)) {
      return;
    }
    pump();
    flush(held);
    if (here != nullptr && reader_ == Reader::kNone && phase_ == Phase::kServing &&
        core_->open_streams() > 0 && here->serve(caller_reads_)) {
      reader_ = Reader::kCaller;
      socket_->unwatch(held);
    }
  }

  void drop() override {}  // the runtime shuts down: the destructor ends the calls

  // ---- a blocked caller reading (through CallerReads, while the runtime cannot close) ----

  std::shared_ptr<const runtime::Descriptor> wait_descriptor() {
    const Held held = socket_->lock();
    return socket_->descriptor(held);
  }

  void on_input() {
    Locked locked(*this);
    if (reader_ != Reader::kCaller || phase_ == Phase::kClosed) return;
    if (!read_available(locked.held(), false)) return;
    pump();
    flush(locked.held());
  }

  void on_leave() {
    Locked locked(*this);
    if (reader_ == Reader::kCaller) reader_ = Reader::kNone;
  }

 private:
  enum class Phase { kConnecting, kServing, kClosed };
  enum class Reader { kNone, kCaller, kWorker };

  // Holds the socket driver's lock; on leaving, has someone read if a reply is awaited, shuts a
  // failed connection's socket down, releases the lock and then sends the replies that came and
  // the connection's outcome: under the lock they are only collected.
  class Locked {
   public:
    explicit Locked(Session& session) : session_(session), held_(session.socket_->lock()) {}
    ~Locked() {
      session_.keep_reading(held_);
      if (session_.phase_ == Phase::kClosed) session_.socket_->shut_down(held_);
      Deliveries replies = std::exchange(session_.replies_, {});
      std::optional<runtime::OneshotSender<ConnectOutcome>> connected;
      auto outcome = std::exchange(session_.connect_outcome_, std::nullopt);
      if (outcome) connected = std::exchange(session_.connected_, std::nullopt);
      held_.unlock();
      if (connected) connected->send(std::move(*outcome));
      deliver(std::move(replies));
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    const Held& held() const { return held_; }

   private:
    Session& session_;
    Held held_;
  };

  void begin(const Held& held) {
    auto core = Core::start(target_.authority, target_.fields, *this, output_);
    if (!core.ok()) {
      fail(core.error());
      return;
    }
    core_ = std::move(core).value();
    // Records that came with the handshake may hold the server's settings: the session is then
    // up already, and the calls queued meanwhile go out now, as no later read would send them.
    if (!receive()) return;
    pump();
    flush(held);
  }

  // ---- the core's events ----

  void on_connected() override {
    phase_ = Phase::kServing;
    queue_->set_wake(session_wake(runtime_, weak_from_this()));
    connect_outcome_ = Ok{};
  }

  void on_goaway(std::uint32_t error_code, std::int32_t) override {
    goaway_reason_ = "the server closed the connection (GOAWAY " + h2_error_name(error_code) + ")";
    append(replies_, queue_->close_later(goaway_reason_));
  }

  // ---- the request queue ----

  void pump() {
    if (phase_ != Phase::kServing) return;
    if (queue_->take_resets()) reset_cancelled();
    // What the queue said when it had no call left, unless a call was submitted after.
    std::optional<bool> ending;
    for (;;) {
      if (!core_->can_open_stream()) {
        // The server allows no more streams for now: what it sends next (a raised limit, a
        // GOAWAY, its close) must be read for these calls to move.
        calls_held_back_ = queue_->waiting();
        break;
      }
      auto taken = queue_->pop();
      if (!taken.call) {
        calls_held_back_ = false;
        ending = taken.released_or_closed;
        break;
      }
      submit(std::move(taken.call));
      // Another call that comes meanwhile wakes the session again.
      if (!taken.more) {
        calls_held_back_ = false;
        break;
      }
    }
    // Once its queue is released or closed no call will come: an idle connection ends. (A
    // release or close after the look above wakes the session again, or happens in this round.)
    if (core_->open_streams() == 0 && (ending ? *ending : queue_->released_or_closed())) {
      core_->terminate();
    }
  }

  void submit(std::unique_ptr<PendingCall> call) {
    auto stream = std::make_unique<CallStream>(std::move(call), replies_, cancellable_);
    CallStream& events = *stream;  // the core's from here on; alive while its stream is open
    Request& request = stream->request();
    const auto submitted =
        core_->submit(request.path, request.metadata, request.body, std::move(stream),
                      request.body_start, request.clone_fields.get());
    if (submitted.outcome == Core::Submitted::Outcome::kNoStreamIds) {
      append(replies_, queue_->close_later("the connection has no stream identifiers left"));
    }
    if (submitted.outcome == Core::Submitted::Outcome::kOpened) events.opened(submitted.stream_id);
  }

  // The resets go into the output now, so that a call waiting for a place that one gives back
  // opens in this same round; a failed write is met again by flush().
  void reset_cancelled() {
    if (reset_cancelled_streams(*core_, cancellable_)) (void)core_->send();
  }

  // ---- reading and writing ----

  // Someone reads while a reply, the server's settings or a place for a queued call are
  // awaited: the blocked caller that took it on, or else a worker.
  void keep_reading(const Held& held) {
    if (reader_ != Reader::kNone || phase_ == Phase::kClosed) return;
    if (phase_ == Phase::kServing && core_->open_streams() == 0 && !calls_held_back_) return;
    asio::error_code error;
    const bool reading = socket_->receive(held, shared_from_this(), &Session::on_read, error);
    if (!reading) {
      fail("cannot watch the socket: " + error.message());
      return;
    }
    reader_ = Reader::kWorker;
  }

  void on_read(const asio::error_code& error, std::size_t size) {
    Locked locked(*this);
    socket_->received(locked.held());
    reader_ = Reader::kNone;
    if (phase_ == Phase::kClosed) return;
    if (!take_in(locked.held(), error, size)) return;
    pump();
    flush(locked.held());
  }

  // Reads what the socket holds now, without waiting; false once the connection failed. Up to
  // its end (which may come after the bytes that a short read took) when `to_the_end`: a
  // request is about to go out on it.
  bool read_available(const Held& held, bool to_the_end) {
    for (;;) {
      asio::error_code error;
      const std::size_t size = socket_->receive_now(held, error);
      if (error == asio::error::would_block || error == asio::error::try_again) return true;
      if (!take_in(held, error, size)) return false;
      if (!to_the_end && size < SocketDriver::kReadChunkBytes) return true;
    }
  }

  // Hands one read's bytes to TLS and the session; false once the connection failed.
  bool take_in(const Held& held, const asio::error_code& error, std::size_t size) {
    if (error) {
      fail(describe_io_failure(error));
      return false;
    }
    if (!tls_->feed(socket_->data(held), size)) {
      fail("out of memory for received TLS records");
      return false;
    }
    return receive();
  }

  // Decrypts the records fed so far and hands their bytes to the session; false once the
  // connection failed.
  bool receive() {
    for (;;) {
      auto plain = tls_->read(plain_in_.data(), plain_in_.size());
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
  // the rest on the event loop.
  void flush(const Held& held) {
    while (phase_ != Phase::kClosed && !socket_->writing(held) && core_ != nullptr) {
      if (auto sent = core_->send(); !sent.ok()) {
        fail(output_.failure().empty() ? sent.error() : output_.failure());
        return;
      }
      if (!output_.finish()) {
        fail(output_.failure());
        return;
      }
      std::string& out = tls_->out();
      if (out.empty()) {
        close_if_done();
        return;
      }
      asio::error_code error;
      const std::size_t written = socket_->send_now(held, out, error);
      if (error && error != asio::error::would_block && error != asio::error::try_again) {
        fail(describe_io_failure(error));
        return;
      }
      out.erase(0, written);
      if (out.empty()) continue;  // the session may have held frames back for this batch
      const bool writing = socket_->send(
          held, out,
          [self = shared_from_this()](const asio::error_code& e) { self->on_written(e); }, error);
      if (!writing) fail("cannot watch the socket: " + error.message());
      return;
    }
  }

  void on_written(const asio::error_code& error) {
    Locked locked(*this);
    if (phase_ == Phase::kClosed) return;
    if (error) {
      fail(describe_io_failure(error));
      return;
    }
    pump();
    flush(locked.held());
  }

  // The session has nothing left to read or write: after our GOAWAY, or the server's once its
  // streams are done; or, still connecting, once the core refused what the server sent first
  // (it ends itself then, and the server may keep the socket open).
  void close_if_done() {
    if (phase_ == Phase::kClosed || !core_->finished()) return;
    if (!goaway_reason_.empty()) {
      fail(goaway_reason_);
    } else if (phase_ == Phase::kConnecting) {
      fail("the HTTP/2 connection ended before the server's settings came");
    } else {
      fail("the connection was closed");
    }
  }

  // The socket is shut down as the lock is left (`Locked`).
  void fail(const std::string& reason) {
    if (phase_ == Phase::kClosed) return;
    const bool was_connecting = phase_ == Phase::kConnecting;
    phase_ = Phase::kClosed;
    if (parking_ != nullptr) parking_->forget(*this);
    if (was_connecting) {
      connect_outcome_ = err(reason);
      append(replies_, queue_->fail_later(kTransportErrorText));
      return;
    }
    // The queue closes first, so that a caller woken by its failed call finds it closed.
    append(replies_, queue_->close_later(reason));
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
  std::optional<runtime::OneshotSender<ConnectOutcome>> connected_;  // its outcome's, below
  // Its lock guards everything below, and the TLS state.
  std::unique_ptr<SocketDriver> socket_;
  std::unique_ptr<TlsRecords> tls_;
  RecordOutput output_;
  runtime::detail::Parking* parking_ = nullptr;  // keeps the session while it serves
  std::shared_ptr<CallerReads<Session>> caller_reads_;
  Phase phase_ = Phase::kConnecting;
  Reader reader_ = Reader::kNone;
  bool calls_held_back_ = false;  // queued calls wait for the server to allow a stream
  Deliveries replies_;            // sent once the lock is left (Locked)
  std::optional<ConnectOutcome> connect_outcome_;  // likewise, through `connected_`
  CancellableStreams cancellable_;
  std::unique_ptr<Core> core_;  // after what its streams fill
  std::array<std::uint8_t, SocketDriver::kReadChunkBytes> plain_in_{};
  std::string goaway_reason_;
};

}  // namespace

void start_session(runtime::Handle runtime, Strand strand, Target target,
                   std::shared_ptr<RequestQueue> queue, std::unique_ptr<SocketDriver> socket,
                   std::unique_ptr<TlsRecords> tls,
                   std::optional<runtime::OneshotSender<ConnectOutcome>> connected) {
  auto session = std::make_shared<Session>(std::move(runtime), std::move(strand), std::move(target),
                                           std::move(queue), std::move(socket), std::move(tls),
                                           std::move(connected));
  session->start();
}

}  // namespace larkspan::h2::detail
