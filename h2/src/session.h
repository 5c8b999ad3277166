// The HTTP/2 session of one connection: nghttp2 over an established TLS stream. It serves the
// requests of its connection's queue until the channel is dropped, the peer ends it, or the
// runtime shuts down.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/strand.hpp>
#include <memory>
#include <optional>

#include "larkspan/h2/connection.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2::detail {

using Strand = asio::strand<asio::io_context::executor_type>;

// A TCP connection with its TLS stream and the configuration that the stream uses (kept
// together: the configuration must outlive the stream). Its descriptor is one that forked
// children close (runtime/fork_descriptors.h) from its opening to its closing.
struct TlsTransport {
  TlsTransport(const Strand& strand, asio::ssl::context context)
      : tls(std::move(context)), stream(strand, tls) {}
  ~TlsTransport() { close(true); }
  TlsTransport(const TlsTransport&) = delete;
  TlsTransport& operator=(const TlsTransport&) = delete;

  asio::ip::tcp::socket& socket() { return stream.next_layer(); }
  // A new socket for `protocol`, in place of any before.
  void open(const asio::ip::tcp& protocol, asio::error_code& error);
  // Closes the descriptor: through the socket while Asio owns it (`watched`), else itself.
  void close(bool watched);

  asio::ssl::context tls;
  asio::ssl::stream<asio::ip::tcp::socket> stream;
  int fd = -1;  // while open
};

// Runs the session over `transport`, whose handshake is done (ALPN settled on "h2"), on
// `strand` of `runtime`. The outcome goes to `connected` when the server's settings arrive; a
// session that ends before then fails its queue with "transport error".
void start_session(runtime::Handle runtime, Strand strand, Target target,
                   std::shared_ptr<RequestQueue> queue, std::unique_ptr<TlsTransport> transport,
                   std::optional<runtime::OneshotSender<ConnectOutcome>> connected);

}  // namespace larkspan::h2::detail
