// A one-time wake-up between two threads: one thread parks in the kernel until another says
// that what it waits for is done. One system call on each side, and none at all when the
// wake-up comes before the thread has parked.
#pragma once

#include <atomic>
#include <cstdint>

#include "larkspan/runtime/fork.h"

namespace larkspan::runtime::detail {

class Parker {
 public:
  Parker() = default;
  ~Parker();
  Parker(const Parker&) = delete;
  Parker& operator=(const Parker&) = delete;

  // Until unpark() has been called; then ready for the next round.
  void park();
  // As park(), but also returns when `fd` has input: true when it may have, false when
  // unparked (a wake-up may come out early; callers look again). A negative `fd` is not waited
  // on. Without a descriptor of its own to be woken by, the same as park().
  bool park_polling(int fd);
  // Whether park_polling() can wait here (its wake-up descriptor exists or could be made).
  bool can_poll();
  // Wakes the parked thread, or lets its next park() return at once. Once per round. The
  // waiting thread may see the wake-up and end at once: the parker's destruction waits until
  // every unpark() under way has returned.
  void unpark();
  // In a forked child: the wake-up descriptor is the parent's too, so it is replaced.
  void forget_inherited();

 private:
  enum : std::uint32_t { kIdle, kParked, kPolling, kDone };
  std::atomic<std::uint32_t> state_{kIdle};
  // unpark() calls under way, which still touch the parker after publishing their wake-up.
  std::atomic<int> unparking_{0};
  // A forked child's copy may count an unpark() of a parent's thread that it will never see.
  std::uint64_t generation_ = fork_generation();
  // An eventfd, made on first use by park_polling: a poll cannot wait on a futex.
  int wake_fd_ = -1;
};

}  // namespace larkspan::runtime::detail
