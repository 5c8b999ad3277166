// Connecting a channel and queueing its calls.
#include "h2/channel.h"

#include <limits>

#include "h2/connection.h"
#include "h2/request_queue.h"
#include "runtime/oneshot.h"

namespace larkspan::h2 {
namespace detail {

// What the clones of one channel share; the last one going lets the connection end.
struct ChannelCore {
  // The queue is shared with the connection, which keeps its own reference.
  explicit ChannelCore(std::shared_ptr<RequestQueue> q) : queue(std::move(q)) {}
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;
  // Runs when the last clone of the channel goes; releasing the queue lets the connection end.
  ~ChannelCore() { queue->release(); }

  const std::shared_ptr<RequestQueue> queue;
};

}  // namespace detail

namespace {

// Every connect failure reads "transport error" to users; `cause` keeps the detail.
ConnectError transport_error(std::string cause) {
  return ConnectError{ConnectError::Kind::kTransport, kTransportErrorText, std::move(cause)};
}

// An ASCII case-insensitive match, so "HTTPS" and "Https" pass and "http" does not.
bool is_https(std::string_view scheme) {
  if (scheme.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = scheme[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "https"[i]) return false;
  }
  return true;
}

}  // namespace

// After the scheme check, the connection is started on a worker of `runtime`, and the coroutine
// waits on a oneshot until the connection reports being up or failing. Only then is a Channel made
// around the shared core.
asio::awaitable<Result<Channel, ConnectError>> Channel::connect(runtime::Handle runtime, Uri uri) {
  if (!is_https(uri.scheme)) {
    co_return err(transport_error("unsupported scheme \"" + uri.scheme + "\""));
  }
  auto queue = std::make_shared<detail::RequestQueue>();
  auto core = std::make_shared<detail::ChannelCore>(queue);
  // Without an explicit port, the resolver is given "443".
  detail::Target target{uri.host, uri.port ? std::to_string(*uri.port) : std::string("443"),
                        uri.authority};

  auto [sender, receiver] = runtime::make_oneshot<detail::ConnectOutcome>();
  const bool started = runtime.post(
      [runtime, target = std::move(target), queue, sender = std::move(sender)]() mutable {
        detail::start_connection(runtime, std::move(target), std::move(queue), std::move(sender));
      });
  // `post` returning false means the runtime no longer runs work.
  if (!started) co_return err(transport_error(detail::kRuntimeGoneText));

  auto outcome = co_await receiver.receive();
  // A receive with no value means the sender went without reporting, which is read as the runtime
  // having gone.
  if (!outcome) co_return err(transport_error(detail::kRuntimeGoneText));
  if (!outcome->ok()) co_return err(transport_error(std::move(*outcome).error()));
  co_return Channel(std::move(core));
}

asio::awaitable<Result<RawReply, Status>> Channel::call(std::string path, Metadata metadata,
                                                        std::string message) const {
  // Holding a reference keeps the queue alive across the suspension, even if the channel's handle
  // is dropped meanwhile.
  const auto core = core_;  // the channel lives at least as long as its calls
  // The message length has to fit the 32-bit length field of the gRPC prefix.
  if (message.size() > std::numeric_limits<std::uint32_t>::max()) {
    co_return err(Status{
        StatusCode::kResourceExhausted,
        "request message of " + std::to_string(message.size()) + " bytes is too large to send",
        {},
        {}});
  }
  auto [sender, receiver] = runtime::make_oneshot<detail::CallOutcome>();
  core->queue->submit(std::make_unique<detail::PendingCall>(detail::PendingCall{
      std::move(path), std::move(metadata), std::move(message), std::move(sender)}));
  auto outcome = co_await receiver.receive();
  // An empty outcome means the pending call was dropped before its connection answered it.
  if (!outcome) co_return err(Status{StatusCode::kUnknown, runtime::kAbandonedText, {}, {}});
  co_return std::move(*outcome);
}

std::size_t Channel::queued_requests() const {
  return core_->queue->queued();
}
std::size_t Channel::waiting_for_place() const {
  return core_->queue->parked();
}

}  // namespace larkspan::h2
