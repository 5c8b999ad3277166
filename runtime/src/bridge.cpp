// The process-wide runtime's once-built cell.
#include "larkspan/runtime/bridge.h"

#include <pthread.h>

#include <mutex>

#include "larkspan/runtime/fork.h"

namespace larkspan::runtime {
namespace {

// Deliberately never destroyed: the workers run until the process ends.
struct BridgeCell {
  std::mutex mutex;
  Runtime* runtime = nullptr;
};

BridgeCell& cell() {
  static BridgeCell* const bridge = [] {
    auto* made = new BridgeCell;
    // The mutex is held across fork(), so a child never inherits it locked by a thread it does
    // not have.
    pthread_atfork([] { cell().mutex.lock(); }, [] { cell().mutex.unlock(); },
                   [] { cell().mutex.unlock(); });
    return made;
  }();
  return *bridge;
}

}  // namespace

Result<Handle, Error> bridge_runtime() {
  BridgeCell& bridge = cell();
  std::lock_guard lock(bridge.mutex);
  if (bridge.runtime != nullptr && bridge.runtime->inherited()) {
    // A forked child builds its own; the parent's copy has no workers here.
    abandon(bridge.runtime);
    bridge.runtime = nullptr;
  }
  if (bridge.runtime == nullptr) {
    LARKSPAN_TRY_ASSIGN(Runtime built, Runtime::create());
    bridge.runtime = new Runtime(std::move(built));
  }
  return bridge.runtime->handle();
}

}  // namespace larkspan::runtime
