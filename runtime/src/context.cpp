// Liveness-checked contexts and the thread's current runtime.
#include "larkspan/runtime/context.h"

#include <thread>

namespace larkspan::runtime::detail {
namespace {

thread_local Current tls_current;

}  // namespace

void Context::close() {
  if (inherited()) return;
  closed_.store(true, std::memory_order_seq_cst);
  // Uses are a handful of instructions long (a post, a timer's cancellation). The load is
  // seq_cst as well: with the store and while_open's two accesses it takes part in one total
  // order, so either this sees an entering user or that user sees the close.
  while (users_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

bool Context::is_open() const {
  return !inherited() && !closed_.load(std::memory_order_acquire);
}

const Current& current() {
  return tls_current;
}

ScopedCurrent::ScopedCurrent(std::shared_ptr<Context> runtime, std::shared_ptr<Context> context)
    : previous_(std::exchange(tls_current, Current{std::move(runtime), std::move(context)})) {}

ScopedCurrent::~ScopedCurrent() {
  tls_current = std::move(previous_);
}

}  // namespace larkspan::runtime::detail
