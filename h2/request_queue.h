// The channel's bounded request queue: callers on any thread put requests in, the connection
// takes them out on its runtime. Requests that find it full wait, in order, for a place.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "h2/reply.h"
#include "h2/status.h"
#include "larkspan/result.h"
#include "runtime/oneshot.h"

namespace larkspan::h2::detail {

// A status here ended the call before any reply could come.
using CallOutcome = Result<RawReply, Status>;

struct PendingCall {
  std::string path;
  Metadata metadata;
  std::string message;
  runtime::OneshotSender<CallOutcome> done;
};

inline constexpr const char kNotReadyPrefix[] = "Service was not ready: ";

class RequestQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // `wake` asks the connection (on its runtime) to take requests; it must not block.
  void set_wake(std::function<void()> wake);

  // A full queue parks the call until a place frees; a closed one fails it at once with
  // Unknown "Service was not ready: {reason}".
  void submit(std::unique_ptr<PendingCall> call);

  // The next queued call, letting the first parked one in; null when none.
  std::unique_ptr<PendingCall> pop();

  // From now on nothing is admitted: queued calls fail with Unavailable {reason}, parked ones
  // (and later ones) with "Service was not ready: {reason}". The first reason stays.
  void close(const std::string& reason);

  // The channel's last user is gone: the connection may end once its streams are done.
  void release();
  bool released() const;

  std::size_t queued() const;
  std::size_t parked() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<PendingCall>> queued_;
  std::deque<std::unique_ptr<PendingCall>> parked_;
  std::optional<std::string> closed_;
  bool released_ = false;
  std::function<void()> wake_;
};

}  // namespace larkspan::h2::detail
