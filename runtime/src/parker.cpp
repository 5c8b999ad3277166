// The futex under Parker, and the eventfd that wakes a thread waiting in poll().
#include "larkspan/runtime/parker.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace larkspan::runtime::detail {
namespace {

void futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation | FUTEX_PRIVATE_FLAG, value,
          nullptr, nullptr, 0);
}

}  // namespace

Parker::~Parker() {
  // Seeing the wake-up (acquire) orders the count's increment before this load.
  if (!inherited(generation_)) {
    while (unparking_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Parker::park() {
  if (state_.exchange(kParked, std::memory_order_acquire) != kDone) {
    while (state_.load(std::memory_order_acquire) != kDone) futex(&state_, FUTEX_WAIT, kParked);
  }
  state_.store(kIdle, std::memory_order_relaxed);
}

bool Parker::can_poll() {
  if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return wake_fd_ >= 0;
}

bool Parker::park_polling(int fd) {
  if (!can_poll()) {
    park();
    return false;
  }
  if (state_.exchange(kPolling, std::memory_order_acq_rel) == kDone) {
    state_.store(kIdle, std::memory_order_relaxed);
    return false;
  }
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int ready = poll(fds, 2, -1);
  // A wake-up that comes after this sees kIdle or kDone and writes nothing; one that saw
  // kPolling may still write after the read below, and the next poll then returns once early.
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(wake_fd_, &count, sizeof count);
  }
  if (state_.exchange(kIdle, std::memory_order_acquire) == kDone) return false;
  return ready > 0 && fds[0].revents != 0;
}

void Parker::unpark() {
  // Counted before the wake-up is published (the exchange releases it), so that a waiter that
  // sees the wake-up and ends at once finds it in its destructor.
  unparking_.fetch_add(1, std::memory_order_relaxed);
  // Acquires too: a waiter in poll() published its descriptor with its state.
  const std::uint32_t was = state_.exchange(kDone, std::memory_order_acq_rel);
  if (was == kParked) {
    futex(&state_, FUTEX_WAKE, 1);
  } else if (was == kPolling) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  }
  unparking_.fetch_sub(1, std::memory_order_release);
}

void Parker::forget_inherited() {
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
  state_.store(kIdle, std::memory_order_relaxed);
  // A parent's thread may have been inside unpark() at the fork; it is not here.
  unparking_.store(0, std::memory_order_relaxed);
  generation_ = fork_generation();
}

}  // namespace larkspan::runtime::detail
