// Process generations: a child made by fork() inherits copies of the parent's runtimes without
// their threads, and must neither use them nor tear them down.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace larkspan::runtime {

// Counts the forks this process descends from (0 in the process that loaded us). The first call
// registers the counting fork handler; every runtime calls it before it starts.
std::uint64_t fork_generation();

// True when something stamped with `generation` was made before this process was forked.
inline bool inherited(std::uint64_t generation) {
  return generation != fork_generation();
}

namespace detail {

struct Abandoned {
  virtual ~Abandoned() = default;
  Abandoned* next = nullptr;
};

template <class T>
struct AbandonedValue final : Abandoned {
  explicit AbandonedValue(T v) : value(std::move(v)) {}
  T value;
};

void keep_forever(Abandoned* node);

}  // namespace detail

// Keeps `value` alive, unreachable for use but reachable for leak checkers, until the process
// ends: for state copied from a parent process, whose destructors would touch locks and threads
// that only the parent has.
template <class T>
void abandon(T value) {
  detail::keep_forever(new detail::AbandonedValue<T>(std::move(value)));
}

}  // namespace larkspan::runtime
