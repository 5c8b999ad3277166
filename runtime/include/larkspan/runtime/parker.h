// A one-time wake-up between two threads: one thread parks in the kernel until another says
// that what it waits for is done. One system call on each side, and none at all when the
// wake-up comes before the thread has parked.
#pragma once

#include <atomic>
#include <cstdint>

namespace larkspan::runtime::detail {

class Parker {
 public:
  // Until unpark() has been called; then ready for the next round.
  void park();
  // Wakes the parked thread, or lets its next park() return at once. Once per round; the
  // parker may be gone as soon as the waiting thread sees the wake-up, so nothing of it is
  // read after the wake-up is published.
  void unpark();

 private:
  enum : std::uint32_t { kIdle, kParked, kDone };
  std::atomic<std::uint32_t> state_{kIdle};
};

}  // namespace larkspan::runtime::detail
