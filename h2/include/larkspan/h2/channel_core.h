// What the clones of one channel share: where to connect, on which runtime, and the queue of
// the connection that takes new calls.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "larkspan/h2/channel.h"
#include "larkspan/h2/connection.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2::detail {

// The last clone going lets the connection end.
struct ChannelCore {
  ChannelCore(runtime::Handle r, Target t, CertFileReader read)
      : runtime(std::move(r)),
        target(std::move(t)),
        read_cert_file(std::move(read)),
        queue_(std::make_shared<RequestQueue>()) {}
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;
  ~ChannelCore() { queue()->release(); }

  std::shared_ptr<RequestQueue> queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
  }

  // The current connection's queue while it takes calls, else null.
  std::shared_ptr<RequestQueue> current_if_open() const {
    std::lock_guard lock(mutex_);
    return queue_->closed() ? nullptr : queue_;
  }

  // Starts the connection that serves `queue`; false when the runtime is gone.
  bool start(std::shared_ptr<RequestQueue> queue,
             std::optional<runtime::OneshotSender<ConnectOutcome>> connected,
             std::optional<std::string> cert_file) const;

  // The queue for a new call: the current connection's while it takes calls, else that of a
  // new connection started now. Null when the runtime is gone.
  std::shared_ptr<RequestQueue> open_queue();

  // The trust anchors for an attempt begun on this thread: read now when this thread may read
  // the environment (and remembered), else the last attempt's. Read before any lock of the
  // channel is taken.
  CertFile cert_file_for_attempt();

  const runtime::Handle runtime;
  const Target target;
  const CertFileReader read_cert_file;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<RequestQueue> queue_;
  CertFile last_cert_file_;
};

}  // namespace larkspan::h2::detail
