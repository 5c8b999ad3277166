// Setting up a connection: resolve, TCP (TCP_NODELAY), the TLS handshake; then the HTTP/2
// session takes the stream over.
#include "larkspan/h2/connection.h"

#include <asio/bind_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include "fork_deferring_executor.h"
#include "larkspan/common/quoted.h"
#include "larkspan/h2/channel.h"
#include "larkspan/h2/tls.h"
#include "larkspan/runtime/defer_forks.h"
#include "session.h"

namespace larkspan::h2::detail {
namespace {

using Tcp = asio::ip::tcp;

class Setup : public std::enable_shared_from_this<Setup> {
 public:
  Setup(runtime::Handle runtime, Target target, std::shared_ptr<RequestQueue> queue,
        asio::ssl::context tls, std::optional<runtime::OneshotSender<ConnectOutcome>> connected)
      : runtime_(std::move(runtime)),
        target_(std::move(target)),
        queue_(std::move(queue)),
        connected_(std::move(connected)),
        strand_(asio::make_strand(runtime_.executor())),
        resolver_(strand_),
        transport_(std::make_unique<TlsTransport>(strand_, std::move(tls))) {}

  ~Setup() {
    // Unfinished here means the runtime dropped the set-up's pending work: it shut down.
    if (!finished_) end(kRuntimeGoneText, kRuntimeGoneText);
  }

  void start() {
    asio::post(strand_, [self = shared_from_this()] {
      self->resolver_.async_resolve(
          self->target_.host, self->target_.port,
          [self](const asio::error_code& error, const Tcp::resolver::results_type& results) {
            self->on_resolved(error, results);
          });
    });
  }

 private:
  void on_resolved(const asio::error_code& error, const Tcp::resolver::results_type& results) {
    if (error) {
      fail("cannot resolve " + quoted_text(target_.host) + ": " + error.message());
      return;
    }
    endpoints_ = results;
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
    asio::error_code error;
    transport_->open(endpoint.protocol(), error);
    if (error) {
      connect_next(error);
      return;
    }
    transport_->socket().async_connect(endpoint,
                                       [self = shared_from_this()](const asio::error_code& e) {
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
    asio::error_code ignored;
    transport_->stream.lowest_layer().set_option(Tcp::no_delay(true), ignored);
    if (auto prepared = prepare_client_session(transport_->stream.native_handle(), target_.host);
        !prepared.ok()) {
      fail(prepared.error());
      return;
    }
    // Each step of the handshake takes OpenSSL's process-wide locks (decoding the server's
    // certificates, fetching algorithms): a fork waits for it. The first step runs in this call.
    const runtime::DeferForks no_fork;
    transport_->stream.async_handshake(
        asio::ssl::stream_base::client,
        asio::bind_executor(ForkDeferringExecutor(strand_),
                            [self = shared_from_this()](const asio::error_code& e) {
                              // The session starts outside the hold.
                              asio::post(self->strand_, [self, e] { self->on_handshake(e); });
                            }));
  }

  void on_handshake(const asio::error_code& error) {
    if (error) {
      fail(describe_handshake_failure(error, transport_->stream.native_handle()));
      return;
    }
    if (!negotiated_h2(transport_->stream.native_handle())) {
      fail("the server did not select \"h2\" by ALPN");
      return;
    }
    finished_ = true;
    start_session(runtime_, strand_, std::move(target_), std::move(queue_), std::move(transport_),
                  std::move(connected_));
  }

  void fail(const std::string& reason) {
    transport_->close(true);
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
  Tcp::resolver resolver_;
  Tcp::resolver::results_type endpoints_;
  Tcp::resolver::results_type::const_iterator next_endpoint_;
  std::unique_ptr<TlsTransport> transport_;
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
  std::shared_ptr<Setup> setup;
  {
    // Making the stream's SSL takes OpenSSL's process-wide locks too.
    const runtime::DeferForks no_fork;
    setup = std::make_shared<Setup>(std::move(runtime), std::move(target), std::move(queue),
                                    std::move(tls).value(), std::move(connected));
  }
  setup->start();
}

}  // namespace larkspan::h2::detail
