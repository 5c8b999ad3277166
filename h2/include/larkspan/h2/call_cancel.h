// The cancellation of one channel call, shared by the call and whoever may cancel it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "larkspan/runtime/fork.h"

namespace larkspan::h2 {

class Channel;

namespace detail {
class RequestQueue;
}

inline constexpr const char kCallCancelledText[] = "the call was cancelled";

// Given to Channel::call by a caller that may give the call up before its reply. A call that
// its connection has not taken yet is taken out of the queue and never sent; one already sent
// has its stream reset (RST_STREAM CANCEL), which gives the stream's place back, but the
// request is not withdrawn: the service may have applied it. Either way the call ends at once
// (kCancelled).
//
// Threads: `cancel` runs on any thread (the asyncio upsert's on the event loop's, holding the
// interpreter lock). It takes this object's lock and then, not nested, the queue's; when the
// call has left the queue it wakes the connection through the queue, which hands the reset to
// the runtime's workers: no socket I/O runs on the cancelling thread. The session reads
// `cancelled` under its own lock. None of these locks is ever held by a thread that waits for
// the interpreter lock.
//
// In a forked child, `cancel` on one made before the fork does nothing: its call, queue and
// connection are the parent's, their locks as the fork found them.
class CallCancel {
 public:
  // Only the first call does anything.
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  friend class Channel;

  // The call goes to `queue` now (a cancel from now on looks for it there); false when it was
  // cancelled already, and must not be sent.
  bool enter(const std::shared_ptr<detail::RequestQueue>& queue);

  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};  // written under `mutex_`
  std::weak_ptr<detail::RequestQueue> queue_;
  const std::uint64_t generation_ = runtime::fork_generation();
};

}  // namespace larkspan::h2
