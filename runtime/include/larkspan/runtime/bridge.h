// The process-wide runtime: built on first use, never shut down.
#pragma once

#include "larkspan/common/result.h"
#include "larkspan/runtime/error.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::runtime {

// A handle of the one process-wide runtime, building it (behind a mutex) on the first call. A
// failed build is reported to that caller and tried again by the next one.
Result<Handle, Error> bridge_runtime();

}  // namespace larkspan::runtime
