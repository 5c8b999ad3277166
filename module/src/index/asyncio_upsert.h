// The asyncio form of Index.upsert: a future of the running loop, completed by a task on the
// process-wide bridge runtime.
#pragma once

#include <string>
#include <vector>

#include "larkspan/client_sdk/index/index.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

// Returns the future at once; the upsert runs as a detached task. Cancelling the future gives
// its call up: not sent if it still waits for a stream, else its stream is reset. Raises what
// asyncio raises when no loop is running in this thread, and nothing is scheduled then.
PyResult<PyRef> asyncio_upsert(index::Index index, proto::EncodedUpsert request);

// Looks up what the asyncio form needs (asyncio.get_running_loop, its exception class) once,
// at module initialisation; a failure fails the import.
PyResult<void> init_asyncio_upsert();

// The exception class that a future receives when its task failed unexpectedly.
PyObject* task_failed_type();

}  // namespace larkspan::py
