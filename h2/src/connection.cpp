// Setting up a connection: resolve, TCP (TCP_NODELAY), the TLS handshake over the socket
// driver; then the HTTP/2 session takes the socket and the TLS records over.
#include "larkspan/h2/connection.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>

#include "larkspan/common/quoted.h"
#include "larkspan/h2/channel.h"
#include "larkspan/h2/socket_driver.h"
#include "larkspan/h2/tls.h"
#include "larkspan/h2/tls_records.h"
#include "name_lookup.h"
#include "session.h"

namespace larkspan::h2::detail {
namespace {

using Tcp = asio::ip::tcp;

class Setup : public std::enable_shared_from_this<Setup> {
 public:
  Setup(runtime::Handle runtime, Target target, std::shared_ptr<RequestQueue> queue, TlsConfig tls,
        std::optional<runtime::OneshotSender<ConnectOutcome>> connected)
      : runtime_(std::move(runtime)),
        target_(std::move(target)),
        queue_(std::move(queue)),
        connected_(std::move(connected)),
        strand_(asio::make_strand(runtime_.executor())),
        config_(std::move(tls)),
        socket_(std::make_unique<SocketDriver>(strand_)) {}

  ~Setup() {
    // Unfinished here means the runtime dropped the set-up's pending work: it shut down.
    if (!finished_) end(kRuntimeGoneText, kRuntimeGoneText);
  }

  void start() { asio::co_spawn(strand_, resolve(shared_from_this()), asio::detached); }

 private:
  // The lookup runs on a thread of its own: a runtime that shuts down meanwhile drops this
  // coroutine, and the set-up with it, without waiting for the lookup to end.
  static asio::awaitable<void> resolve(std::shared_ptr<Setup> self) {
    auto lookup = look_up(self->target_.host, self->target_.port);
    auto outcome = co_await lookup.receive();
    if (outcome) self->on_resolved(std::move(*outcome));
  }

  void on_resolved(LookupOutcome outcome) {
    if (!outcome.ok()) {
      fail("cannot resolve " + quoted_text(target_.host) + ": " + outcome.error().message());
      return;
    }
    endpoints_ = std::move(outcome).value();
    next_endpoint_ = endpoints_.begin();
    connect_next(asio::error::not_found);
  }

  // Tries the addresses in turn, each on a socket of its own opened for it; `last` is why the
  // one before failed.
  void connect_next(const asio::error_code& last) {
    if (next_endpoint_ == endpoints_.end()) {
      on_tcp_connected(last);
      return;
    }
    const Tcp::endpoint endpoint = (next_endpoint_++)->endpoint();
    const auto held = socket_->lock();
    if (const asio::error_code error = socket_->open(held, endpoint.protocol())) {
      connect_next(error);
      return;
    }
    socket_->connect(held, endpoint, [self = shared_from_this()](const asio::error_code& e) {
      if (e) {
        self->connect_next(e);
      } else {
        self->on_tcp_connected(e);
      }
    });
  }

  void on_tcp_connected(const asio::error_code& error) {
    if (error) {
      fail("cannot connect to " + quoted_text(target_.host) + " port " + target_.port + ": " +
           error.message());
      return;
    }
    socket_->set_no_delay(socket_->lock());
    auto tls = TlsRecords::create(*config_, target_.host);
    if (!tls.ok()) {
      fail(tls.error());
      return;
    }
    tls_ = std::move(tls).value();
    handshake();
  }

  // One step of the handshake over what came so far; what it wrote goes out before anything
  // else, also the alert of a failure.
  void handshake() {
    auto step = tls_->handshake();
    if (!step.ok()) {
      failure_ = tls_->handshake_failure(step.error());
    } else {
      shaken_ = step.value();
    }
    if (tls_->out().empty()) {
      handshake_written();
      return;
    }
    const auto held = socket_->lock();
    asio::error_code error;
    const bool writing = socket_->send(
        held, tls_->out(),
        [self = shared_from_this()](const asio::error_code& e) {
          if (e && self->failure_.empty()) self->failure_ = self->tls_->handshake_failure(e);
          self->handshake_written();
        },
        error);
    if (!writing) fail(tls_->handshake_failure(error));
  }

  void handshake_written() {
    if (!failure_.empty()) {
      fail(failure_);
      return;
    }
    if (shaken_) {
      on_handshake();
      return;
    }
    const auto held = socket_->lock();
    asio::error_code error;
    const bool reading = socket_->receive(held, shared_from_this(), &Setup::on_read, error);
    if (!reading) fail(tls_->handshake_failure(error));
  }

  void on_read(const asio::error_code& error, std::size_t size) {
    {
      const auto held = socket_->lock();
      socket_->received(held);
      if (!error && !tls_->feed(socket_->data(held), size)) {
        failure_ = "out of memory for received TLS records";
      }
    }
    if (error) {
      fail(tls_->handshake_failure(error));
    } else if (!failure_.empty()) {
      fail(failure_);
    } else {
      handshake();
    }
  }

  void on_handshake() {
    if (!tls_->negotiated_h2()) {
      fail("the server did not select \"h2\" by ALPN");
      return;
    }
    finished_ = true;
    start_session(runtime_, strand_, std::move(target_), std::move(queue_), std::move(socket_),
                  std::move(tls_), std::move(connected_));
  }

  void fail(const std::string& reason) {
    socket_->shut_down(socket_->lock());
    end(reason, kTransportErrorText);
  }

  void end(const std::string& reason, const char* queue_text) {
    finished_ = true;
    if (connected_) connected_->send(err(reason));
    queue_->fail(queue_text);
  }

  runtime::Handle runtime_;
  Target target_;
  std::shared_ptr<RequestQueue> queue_;
  std::optional<runtime::OneshotSender<ConnectOutcome>> connected_;
  Strand strand_;
  Addresses endpoints_;
  Addresses::const_iterator next_endpoint_;
  TlsConfig config_;  // the connection's TLS holds a reference of its own
  std::unique_ptr<SocketDriver> socket_;
  std::unique_ptr<TlsRecords> tls_;
  bool shaken_ = false;
  std::string failure_;
  bool finished_ = false;
};

}  // namespace

void start_connection(runtime::Handle runtime, Target target, std::shared_ptr<RequestQueue> queue,
                      std::optional<runtime::OneshotSender<ConnectOutcome>> connected,
                      std::optional<std::string> cert_file) {
  auto tls = make_client_tls_context(cert_file);
  if (!tls.ok()) {
    if (connected) connected->send(err(std::move(tls).error()));
    queue->fail(kTransportErrorText);
    return;
  }
  auto setup = std::make_shared<Setup>(std::move(runtime), std::move(target), std::move(queue),
                                       std::move(tls).value(), std::move(connected));
  setup->start();
}

}  // namespace larkspan::h2::detail
