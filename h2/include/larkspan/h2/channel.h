// The channel: a cloneable handle of one HTTP/2 connection at a time with its bounded request
// queue, and the unary gRPC call over it. Clones share the connection and the queue; when the
// connection has ended, the next call makes a new one; the last connection ends when the last
// clone is gone.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "larkspan/common/result.h"
#include "larkspan/grpc/reply.h"
#include "larkspan/h2/status.h"
#include "larkspan/h2/uri.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2 {

namespace detail {
class RequestQueue;
struct ChannelCore;
}  // namespace detail

// Why a channel could not be made. `text` is what users see ("transport error", a URI parser
// text, "failed to parse metadata value"); `cause` says what happened inside the transport and
// is for diagnostics only.
struct ConnectError {
  enum class Kind { kUri, kTransport, kMetadata };
  Kind kind = Kind::kTransport;
  std::string text;
  std::string cause;

  const std::string& to_string() const { return text; }
};

inline constexpr const char kTransportErrorText[] = "transport error";

template <class Decode>
using DecodedMessage = typename std::invoke_result_t<Decode&, std::string_view>::value_type;

// The reply message bytes as they came.
inline Result<std::string, std::string> keep_bytes(std::string_view message) {
  return std::string(message);
}

class Channel {
 public:
  static constexpr std::size_t kQueueCapacity = 1024;
  // Connections one call may go to when each ended before sending it.
  static constexpr int kConnectionsPerCall = 3;

  // Resolves, connects over TCP, does the TLS handshake (SNI, verified certificate and host
  // name, ALPN "h2" only) and waits for the server's HTTP/2 settings. The connection and its
  // queue then live on `runtime`. Every failure is a kTransport error.
  static asio::awaitable<Result<Channel, ConnectError>> connect(runtime::Handle runtime, Uri uri);

  // `message` is taken over and used as the send buffer: the framing is written into it.
  // Queues one request (waiting for a place while the queue is full) and waits for what the
  // stream received. When the last connection has ended, a new one is made first (with the
  // same TLS rules); if that fails, the call ends with Unavailable "transport error", and the
  // next call tries again. A status here means the call ended before any reply: the channel was
  // not ready, the connection could not be made, or it failed while the request waited.
  asio::awaitable<Result<RawReply, Status>> call(std::string path, Metadata metadata,
                                                 std::string message) const;

  // One unary call by the gRPC rules. `decode(std::string_view) -> Result<M, std::string>`
  // runs on the calling context; its error text becomes an Internal status.
  template <class Decode>
  asio::awaitable<Result<Response<DecodedMessage<Decode>>, Status>> unary(std::string path,
                                                                          Metadata metadata,
                                                                          std::string message,
                                                                          Decode decode) const {
    auto outcome = co_await call(std::move(path), std::move(metadata), std::move(message));
    if (!outcome.ok()) co_return err(std::move(outcome).error());
    co_return finish_unary_as(outcome.value(), decode);
  }

  // Requests waiting in the current connection's queue, and calls waiting for a place in it.
  std::size_t queued_requests() const;
  std::size_t waiting_for_place() const;

 private:
  explicit Channel(std::shared_ptr<detail::ChannelCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore> core_;
};

}  // namespace larkspan::h2
