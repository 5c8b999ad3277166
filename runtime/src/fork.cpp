// The fork counter and the list of state abandoned by forked children.
#include "larkspan/runtime/fork.h"

#include <pthread.h>

#include <atomic>

namespace larkspan::runtime {
namespace {

std::atomic<std::uint64_t> g_generation{0};
// Never freed: the list is how the abandoned state stays reachable.
std::atomic<detail::Abandoned*> g_abandoned{nullptr};

void count_fork() {
  g_generation.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t fork_generation() {
  static const bool registered = pthread_atfork(nullptr, nullptr, &count_fork) == 0;
  (void)registered;
  return g_generation.load(std::memory_order_relaxed);
}

namespace detail {

void keep_forever(Abandoned* node) {
  node->next = g_abandoned.load(std::memory_order_relaxed);
  while (!g_abandoned.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
  }
}

}  // namespace detail
}  // namespace larkspan::runtime
