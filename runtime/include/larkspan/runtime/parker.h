// A one-time wake-up between two threads: one thread parks in the kernel until another says
// that what it waits for is done. One system call on each side, and none at all when the
// wake-up comes before the thread has parked.
#pragma once

#include <atomic>
#include <cstdint>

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
  // Wakes the parked thread, or lets its next park() return at once. Once per round; the
  // parker may be gone as soon as the waiting thread sees the wake-up, so nothing of it is
  // read after the wake-up is published.
  void unpark();
  // In a forked child: the wake-up descriptor is the parent's too, so it is replaced.
  void forget_inherited();

 private:
  enum : std::uint32_t { kIdle, kParked, kPolling, kDone };
  std::atomic<std::uint32_t> state_{kIdle};
  // An eventfd, made on first use by park_polling: a poll cannot wait on a futex.
  int wake_fd_ = -1;
};

}  // namespace larkspan::runtime::detail
