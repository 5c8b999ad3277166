// Test support: what waits in the queue of a channel's current connection.
#pragma once

#include <cstddef>
#include <mutex>

#include "larkspan/h2/channel.h"
#include "larkspan/h2/channel_core.h"
#include "larkspan/h2/request_queue.h"

namespace larkspan::h2 {

struct ChannelProbe {
  // Requests waiting in the queue.
  static std::size_t queued_requests(const Channel& channel) {
    const auto queue = channel.core_->queue();
    std::lock_guard lock(queue->mutex_);
    return queue->queued_.size();
  }
  // Calls waiting for a place in it.
  static std::size_t waiting_for_place(const Channel& channel) {
    const auto queue = channel.core_->queue();
    std::lock_guard lock(queue->mutex_);
    return queue->parked_.size();
  }
};

}  // namespace larkspan::h2
