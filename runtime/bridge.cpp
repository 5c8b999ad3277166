// The process-wide runtime's once-built cell.
#include "runtime/bridge.h"

#include <mutex>

namespace larkspan::runtime {

Result<Handle, Error> bridge_runtime() {
  static std::mutex mutex;
  // Deliberately never destroyed: its workers run until the process ends.
  static Runtime* runtime = nullptr;
  std::lock_guard lock(mutex);
  if (runtime == nullptr) {
    LARKSPAN_TRY_ASSIGN(Runtime built, Runtime::create());
    runtime = new Runtime(std::move(built));
  }
  return runtime->handle();
}

}  // namespace larkspan::runtime
