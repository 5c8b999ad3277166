// The blocking thread's loop over its handlers.
#include "larkspan/runtime/caller.h"

#include <exception>
#include <thread>
#include <utility>

#include "larkspan/common/thread_exit.h"

namespace larkspan::runtime::detail {
namespace {

// One step of a round (a handler, or a wait that serves the source): false when it threw, which
// is kept in `failure` (the first only). The thread's own end (forced unwinding) passes.
template <class Step>
bool kept(std::exception_ptr& failure, Step&& step) {
  try {
    step();
    return true;
  } catch (...) {
    if (catching_thread_exit()) throw;
    if (!failure) failure = std::current_exception();
    return false;
  }
}

}  // namespace

// From the start of run_until_done until it returns or unwinds: the source is left on every
// path, as a thread that stayed marked as its reader would leave it unread.
class CallerQueue::Round {
 public:
  explicit Round(CallerQueue& queue) : queue_(queue) { queue_.in_round_ = true; }
  ~Round() {
    queue_.in_round_ = false;
    queue_.leave();
  }
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;

 private:
  CallerQueue& queue_;
};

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
  const Round round(*this);
  std::vector<Task> batch = std::move(spare_);
  // What a handler or the source threw goes to the caller only once the operation has ended:
  // before, the operation would later complete into the frame of a caller gone.
  std::exception_ptr failure;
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
      // A source that threw is served no more: a worker reads for it from then on.
      if (!kept(failure, [this] { wait(); })) leave();
      continue;
    }
    for (auto& task : batch) kept(failure, [&task] { task(); });
    batch.clear();
  }
  spare_ = std::move(batch);
  if (failure) std::rethrow_exception(failure);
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
