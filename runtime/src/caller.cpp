// The blocking thread's loop over its handlers.
#include "larkspan/runtime/caller.h"

#include <thread>

namespace larkspan::runtime::detail {

CallerQueue::~CallerQueue() {
  if (inherited(generation_)) return;
  // The thread ends: a waker of its last round may still be about to wake it.
  while (wakers_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void CallerQueue::run_until_done() {
  if (inherited(generation_)) {
    // The first round in a forked child: only this thread knows the queue yet.
    wakers_.store(0, std::memory_order_relaxed);
    generation_ = fork_generation();
  }
  std::vector<std::unique_ptr<Work>> batch;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
      if (batch.empty() && done_) {
        done_ = false;
        return;
      }
    }
    if (batch.empty()) {
      parker_.park();
      continue;
    }
    for (auto& task : batch) task->run();
    batch.clear();
  }
}

}  // namespace larkspan::runtime::detail
