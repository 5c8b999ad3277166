// The Python class QueryResult.
#pragma once

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

using QueryResult = RecordFace<larkspan::QueryResult>;

}  // namespace larkspan::py
