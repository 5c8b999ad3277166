// The process's thread count, as the kernel lists it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace larkspan::testing {

inline std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The count once it is down to `expected`, or after 10 s: a joined thread stays listed for a
// moment after its join returns (the kernel wakes the joiner before it reaps the thread).
inline std::size_t thread_count_once_joined(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t count = thread_count();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = thread_count();
  }
  return count;
}

}  // namespace larkspan::testing
