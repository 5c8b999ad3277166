// The channel: a cloneable handle of one HTTP/2 connection at a time with its bounded request
// queue. Clones share the connection and the queue; when the connection has ended, the next call
// makes a new one; the last connection ends when the last clone is gone.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "larkspan/common/result.h"
#include "larkspan/h2/body_reader.h"
#include "larkspan/h2/call_cancel.h"
#include "larkspan/h2/call_failure.h"
#include "larkspan/h2/metadata.h"
#include "larkspan/h2/raw_reply.h"
#include "larkspan/h2/uri.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2 {

namespace detail {
class RequestQueue;
struct ChannelCore;
}  // namespace detail
struct ChannelProbe;

// Why a channel could not be made: always "transport error" for users; `cause` says what
// happened inside the transport and is for diagnostics only.
struct ConnectError {
  std::string text;
  std::string cause;

  const std::string& to_string() const { return text; }
};

inline constexpr const char kTransportErrorText[] = "transport error";
inline constexpr const char kNotReadyPrefix[] = "Service was not ready: ";

// kNotReady "Service was not ready: {reason}": a call that the channel could not take.
CallFailure not_ready(const std::string& reason);

// What SSL_CERT_FILE names for one connection attempt: a file, or none (the system's store).
using CertFile = std::optional<std::string>;

// Says what SSL_CERT_FILE holds now, or nullopt when the calling thread may not read the
// environment: whoever makes the channel decides how it may be read safely, as it may be changed
// by threads that the transport knows nothing of. An attempt begun on a thread that may not read
// it takes what the channel's last attempt read.
using CertFileReader = std::function<std::optional<CertFile>()>;

// What SSL_CERT_FILE holds now: getenv on the calling thread.
std::optional<CertFile> cert_file_from_environment();

class Channel {
 public:
  // Connections one call may go to when each ended before sending it (or the server refused
  // it unprocessed, which is sent again only once).
  static constexpr int kConnectionsPerCall = 3;

  // Resolves, connects over TCP, does the TLS handshake (SNI, verified certificate and host
  // name, ALPN "h2" only) and waits for the server's HTTP/2 settings. The connection and its
  // queue then live on `runtime`. Every request carries `fields` after its pseudo-headers,
  // before its own. Each connection attempt, this one and every later one, takes its trust
  // anchors from `read_cert_file`, called on the thread that begins the attempt (the caller's,
  // never a worker of `runtime`) and never under a lock of the channel.
  static asio::awaitable<Result<Channel, ConnectError>> connect(
      runtime::Handle runtime, Uri uri, Metadata fields,
      CertFileReader read_cert_file = &cert_file_from_environment);

  // POST `path` with `fields` after the channel's, and `body` from `body_start` on, which is
  // taken over and used as the send buffer: DATA frame headers are written into it, and the
  // frames that go just before the first one into the room in front of `body_start`. The reply
  // body goes to `reader` as it arrives (dropped when null).
  // Queues one request (waiting for a place while the queue is full) and waits for what the
  // stream received. When the last connection has ended, a new one is made first (with the
  // same TLS rules); if that fails, the call ends (kConnectionLost) with "transport error", and
  // the next call tries again. A request that the server refused unprocessed (RST_STREAM
  // REFUSED_STREAM, or above the last stream of its GOAWAY) is sent once more; refused again, the
  // call ends with the refusal. A failure here means the call ended before any reply: the channel
  // was not ready, the connection could not be made, or it failed while the request waited.
  // `cancel`, when given, lets another thread give the call up (call_cancel.h).
  asio::awaitable<Result<RawReply, CallFailure>> call(
      std::string path, Metadata fields, std::string body, std::size_t body_start,
      std::shared_ptr<BodyReader> reader, std::shared_ptr<CallCancel> cancel = {}) const;

  // A clone whose requests carry `fields` after this one's fields, before the call's own: for
  // fields that every call through it sends, made once rather than per call.
  Channel with_fields(Metadata fields) const;

 private:
  friend struct ChannelProbe;  // the tests' look into the queue
  explicit Channel(std::shared_ptr<detail::ChannelCore> core,
                   std::shared_ptr<const Metadata> clone_fields = {})
      : core_(std::move(core)), clone_fields_(std::move(clone_fields)) {}
  std::shared_ptr<detail::ChannelCore> core_;
  std::shared_ptr<const Metadata> clone_fields_;  // null when none
};

}  // namespace larkspan::h2
