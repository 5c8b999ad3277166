// Connecting a channel and queueing its calls.
#include "larkspan/h2/channel.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "larkspan/h2/channel_core.h"
#include "larkspan/h2/connection.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/h2/tls.h"
#include "larkspan/runtime/oneshot.h"

namespace larkspan::h2 {
namespace detail {

// The queue of a connection on its way to the runtime: failed if the runtime drops the start
// (it shut down meanwhile), so that no call waits on it for ever.
class StartingQueue {
 public:
  // Holds the queue until take() moves it out; after that the pointer is empty and the destructor
  // fails nothing.
  explicit StartingQueue(std::shared_ptr<RequestQueue> queue) : queue_(std::move(queue)) {}
  // The defaulted move leaves the source's shared_ptr empty, so however often the posted lambda is
  // moved, only the last holder can fail the queue.
  StartingQueue(StartingQueue&&) noexcept = default;
  StartingQueue& operator=(StartingQueue&&) = delete;
  // A queue still held here means the posted task was destroyed without running, and every call
  // waiting on it is failed with the runtime-gone text.
  ~StartingQueue() {
    if (queue_) queue_->fail(kRuntimeGoneText);
  }
  std::shared_ptr<RequestQueue> take() { return std::move(queue_); }

 private:
  std::shared_ptr<RequestQueue> queue_;
};

bool ChannelCore::start(std::shared_ptr<RequestQueue> queue,
                        std::optional<runtime::OneshotSender<ConnectOutcome>> connected,
                        std::optional<std::string> cert_file) const {
  // The queue is wrapped before it is posted, so that a task the runtime drops unrun still fails
  // it; the result is whatever post reports.
  return runtime.post([runtime = runtime, target = target, queue = StartingQueue(queue),
                       connected = std::move(connected),
                       cert_file = std::move(cert_file)]() mutable {
    start_connection(runtime, std::move(target), queue.take(), std::move(connected),
                     std::move(cert_file));
  });
}

std::shared_ptr<RequestQueue> ChannelCore::open_queue() {
  // The open queue is tried first, before any certificate file is read or the mutex is taken.
  if (auto open = current_if_open()) return open;
  // The certificate file is read outside the lock, so a slow read holds up no other caller, though
  // it may go unused if another thread opens a queue first.
  auto cert_file = cert_file_for_attempt();
  std::lock_guard lock(mutex_);
  // Another call may have started the new connection meanwhile.
  if (!queue_->closed()) return queue_;
  auto fresh = std::make_shared<RequestQueue>();
  // If the post fails, queue_ keeps the closed queue and the caller gets null, which call() turns
  // into a not-ready failure.
  if (!start(fresh, std::nullopt, std::move(cert_file))) return nullptr;
  queue_ = std::move(fresh);
  return queue_;
}

CertFile ChannelCore::cert_file_for_attempt() {
  auto read = read_cert_file();
  std::lock_guard lock(mutex_);
  // A read that gives nothing keeps the certificate file of the last successful read, so one
  // failed read reuses the earlier setting.
  if (read) last_cert_file_ = std::move(*read);
  return last_cert_file_;
}

}  // namespace detail

namespace {

ConnectError transport_error(std::string cause) {
  return ConnectError{kTransportErrorText, std::move(cause)};
}

bool is_https(std::string_view scheme) {
  // Compares without locale, lowering only ASCII A to Z: "HTTPS" and "HtTpS" pass, and "http"
  // fails on its length of 4.
  if (scheme.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = scheme[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "https"[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<CertFile> cert_file_from_environment() {
  const char* file = std::getenv(kCertFileVariable);
  // An unset variable still yields a result holding a default CertFile, which the channel then
  // stores as its latest read.
  if (file == nullptr) return CertFile();
  return CertFile(file);
}

CallFailure not_ready(const std::string& reason) {
  return CallFailure{CallFailure::Kind::kNotReady, kNotReadyPrefix + reason, 0};
}

asio::awaitable<Result<Channel, ConnectError>> Channel::connect(runtime::Handle runtime, Uri uri,
                                                                Metadata fields,
                                                                CertFileReader read_cert_file) {
  if (!is_https(uri.scheme)) {
    co_return err(transport_error("unsupported scheme \"" + uri.scheme + "\""));
  }
  auto core = std::make_shared<detail::ChannelCore>(
      runtime,
      detail::Target{uri.host, uri.port ? std::to_string(*uri.port) : std::string("443"),
                     uri.authority, std::move(fields)},
      std::move(read_cert_file));
  auto [sender, receiver] = runtime::make_oneshot<detail::ConnectOutcome>();
  // The first connection uses the core's initial queue and carries a sender, so connect waits for
  // its outcome; queues opened later by open_queue pass none.
  if (!core->start(core->queue(), std::move(sender), core->cert_file_for_attempt())) {
    co_return err(transport_error(detail::kRuntimeGoneText));
  }

  auto outcome = co_await receiver.receive();
  // No outcome means the sender went away without sending one, which is reported as the runtime
  // being gone.
  if (!outcome) co_return err(transport_error(detail::kRuntimeGoneText));
  if (!outcome->ok()) co_return err(transport_error(std::move(*outcome).error()));
  co_return Channel(std::move(core));
}

asio::awaitable<Result<RawReply, CallFailure>> Channel::call(
    std::string path, Metadata fields, std::string body, std::size_t body_start,
    std::shared_ptr<BodyReader> reader, std::shared_ptr<CallCancel> cancel) const {
  const auto core = core_;  // the channel lives at least as long as its calls
  runtime::BlockedCaller* const here = runtime::blocked_caller(co_await asio::this_coro::executor);
  detail::Request request{std::move(path), std::move(fields), std::move(body),
                          body_start,      std::move(reader), clone_fields_};
  bool refused_before = false;
  for (int connection = 1;; ++connection) {
    auto queue = core->open_queue();
    if (!queue) co_return err(not_ready(detail::kRuntimeGoneText));
    // Repeated for each new queue, so that a later cancel withdraws from the queue the call went
    // to last; it fails once cancel has already run.
    if (cancel && !cancel->enter(queue)) co_return err(detail::call_cancelled());
    auto [sender, receiver] = runtime::make_oneshot<detail::CallEnd>();
    queue->submit(std::make_unique<detail::PendingCall>(
                      detail::PendingCall{std::move(request), std::move(sender), cancel}),
                  here);
    auto end = co_await receiver.receive();
    // No CallEnd means the sender was destroyed without sending one.
    if (!end) {
      co_return err(CallFailure{CallFailure::Kind::kAbandoned, runtime::kAbandonedText, 0});
    }
    // A request that the server never processed goes over the next connection: one never sent
    // a few times at most, should every new connection end at once; one refused, once.
    if (end->unprocessed && connection < kConnectionsPerCall && !(end->refused && refused_before)) {
      // Example: a refused end sets refused_before and retries; a second refused end then skips
      // the retry and returns its outcome. Not-sent ends keep retrying until connection reaches
      // kConnectionsPerCall.
      refused_before = refused_before || end->refused;
      request = std::move(*end->unprocessed);
      continue;
    }
    co_return std::move(end->outcome);
  }
}

Channel Channel::with_fields(Metadata fields) const {
  // Empty fields return this channel unchanged; otherwise a new shared Metadata is built, so
  // channels made earlier keep their own fields.
  if (fields.empty()) return *this;
  if (clone_fields_ == nullptr) {
    return Channel(core_, std::make_shared<const Metadata>(std::move(fields)));
  }
  Metadata all = *clone_fields_;
  // New fields go after the existing clone fields, duplicates included.
  for (const auto& [name, value] : fields.entries()) all.append(name, value);
  return Channel(core_, std::make_shared<const Metadata>(std::move(all)));
}

}  // namespace larkspan::h2
