// The Python class UpsertResponse (not in the module; returned by Index.upsert). Its objects are
// made holding the GIL.
#pragma once

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

using UpsertResponse = RecordFace<larkspan::UpsertResponse>;

}  // namespace larkspan::py
