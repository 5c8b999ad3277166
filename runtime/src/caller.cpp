// The blocking thread's loop over its handlers.
#include "larkspan/runtime/caller.h"

#include <thread>
#include <utility>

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
    parker_.forget_inherited();
  }
  std::vector<std::unique_ptr<Work>> batch;
  in_round_ = true;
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
      wait();
      continue;
    }
    for (auto& task : batch) task->run();
    batch.clear();
  }
  in_round_ = false;
  leave();
}

bool CallerQueue::serve(std::weak_ptr<WaitSource> source) {
  if (!in_round_ || serving_ || !parker_.can_poll()) return false;
  serving_ = true;
  source_ = std::move(source);
  return true;
}

void CallerQueue::wait() {
  std::shared_ptr<const Descriptor> polled;
  {
    // Not held while waiting: a runtime that shuts down must be able to destroy the source,
    // which then ends this thread's call.
    const auto source = source_.lock();
    if (source == nullptr) {
      parker_.park();
      return;
    }
    polled = source->wait_descriptor();
  }
  // The descriptor, held, stays this socket's while it is polled, even if the connection ends.
  const bool input = parker_.park_polling(polled != nullptr ? polled->fd() : -1);
  polled.reset();
  if (!input) return;
  if (const auto source = source_.lock()) source->on_input();
}

void CallerQueue::leave() {
  if (!serving_) return;
  serving_ = false;
  const auto source = std::exchange(source_, {}).lock();
  if (source != nullptr) source->on_leave();
}

}  // namespace larkspan::runtime::detail
