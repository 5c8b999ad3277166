// The Python class QueryResult.
#pragma once

#include <vector>

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

using QueryResult = RecordFace<QueryMatch>;

// A new list of the matches of one reply, in order, their metadata strs shared through `strs`.
PyRef query_result_list(std::vector<larkspan::QueryResult> matches, const MetadataStrs& strs);

}  // namespace larkspan::py
