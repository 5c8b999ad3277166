// The blocking thread's loop over its handlers.
#include "runtime/caller.h"

#include <thread>

namespace larkspan::runtime::detail {

void CallerQueue::run_until_done() {
  std::vector<std::unique_ptr<Work>> batch;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
      if (batch.empty() && done_) {
        done_ = false;
        break;
      }
    }
    if (batch.empty()) {
      parker_.park();
      continue;
    }
    for (auto& task : batch) task->run();
    batch.clear();
  }
  // A waker that has queued its last word may not have woken us yet; it is a few instructions
  // and one system call from done.
  for (int spins = 0; wakers_.load(std::memory_order_acquire) != 0; ++spins) {
    if (spins > 4096) std::this_thread::yield();
  }
}

}  // namespace larkspan::runtime::detail
