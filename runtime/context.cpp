// Liveness-checked contexts and the thread's current runtime.
#include "runtime/context.h"

namespace larkspan::runtime::detail {
namespace {

thread_local Current tls_current;

}  // namespace

void Context::close() {
  // The mutex of a context copied into a forked child may be held by a thread that is gone, so it
  // is never locked there.
  if (inherited()) return;
  std::lock_guard lock(mutex_);
  io_ = nullptr;
}

bool Context::is_open() const {
  // Reports closed without locking, for the same reason as close.
  if (inherited()) return false;
  std::lock_guard lock(mutex_);
  return io_ != nullptr;
}

const Current& current() {
  return tls_current;
}

// The old pair is kept and the new one installed, so nested scopes restore in reverse order.
ScopedCurrent::ScopedCurrent(std::shared_ptr<Context> runtime, std::shared_ptr<Context> context)
    : previous_(std::exchange(tls_current, Current{std::move(runtime), std::move(context)})) {}

ScopedCurrent::~ScopedCurrent() {
  tls_current = std::move(previous_);
}

}  // namespace larkspan::runtime::detail
