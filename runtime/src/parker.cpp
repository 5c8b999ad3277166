// The futex under Parker.
#include "larkspan/runtime/parker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace larkspan::runtime::detail {
namespace {

void futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation | FUTEX_PRIVATE_FLAG, value,
          nullptr, nullptr, 0);
}

}  // namespace

void Parker::park() {
  if (state_.exchange(kParked, std::memory_order_acquire) != kDone) {
    while (state_.load(std::memory_order_acquire) != kDone) futex(&state_, FUTEX_WAIT, kParked);
  }
  state_.store(kIdle, std::memory_order_relaxed);
}

void Parker::unpark() {
  if (state_.exchange(kDone, std::memory_order_release) == kParked) futex(&state_, FUTEX_WAKE, 1);
}

}  // namespace larkspan::runtime::detail
