// Cancelling a channel call: wherever it is, the queue that it went to last finds it.
#include "larkspan/h2/call_cancel.h"

#include "larkspan/h2/request_queue.h"

namespace larkspan::h2 {

void CallCancel::cancel() {
  if (runtime::inherited(generation_)) return;
  std::shared_ptr<detail::RequestQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.load(std::memory_order_relaxed)) return;
    cancelled_.store(true, std::memory_order_release);
    queue = queue_.lock();
  }
  if (queue) queue->withdraw(*this);
}

bool CallCancel::enter(const std::shared_ptr<detail::RequestQueue>& queue) {
  std::lock_guard lock(mutex_);
  if (cancelled_.load(std::memory_order_relaxed)) return false;
  queue_ = queue;
  return true;
}

}  // namespace larkspan::h2
