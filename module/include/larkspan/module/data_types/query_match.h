// A query match as its Python object holds it: the record, and the metadata strs it shares with
// the other matches of its reply.
#pragma once

#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/module/data_types/metadata_strs.h"

namespace larkspan::py {

struct QueryMatch : larkspan::QueryResult {
  MetadataStrs metadata_strs;
};

}  // namespace larkspan::py
