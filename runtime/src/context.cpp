// Liveness-checked contexts, and which threads run handlers.
#include "larkspan/runtime/context.h"

namespace larkspan::runtime::detail {
namespace {

thread_local bool tls_runs_handlers = false;

}  // namespace

void Context::close() {
  if (inherited()) return;
  closed_.store(true, std::memory_order_seq_cst);
  // The loads are seq_cst as well: with the store and while_open's accesses they take part in
  // one total order, so either this sees an entering user, or that user sees the close (and
  // leaves without running), and either this sees the last user leave, or that user sees the
  // close and wakes this.
  for (int users; (users = users_.load(std::memory_order_seq_cst)) != 0;) {
    users_.wait(users, std::memory_order_seq_cst);
  }
}

bool Context::is_open() const {
  return !inherited() && !closed_.load(std::memory_order_acquire);
}

bool runs_handlers() {
  return tls_runs_handlers;
}

RunningHandlers::RunningHandlers() : previous_(std::exchange(tls_runs_handlers, true)) {}

RunningHandlers::~RunningHandlers() {
  tls_runs_handlers = previous_;
}

}  // namespace larkspan::runtime::detail
