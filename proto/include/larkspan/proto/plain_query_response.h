// The common layout of a QueryResponse, read in one tight pass.
//
// Plain: every field a one-byte key of a known field of QueryResponse (matches, namespace) or
// ScoredVector (id, score, values, metadata), each record within its parent; strings valid
// UTF-8; values packed in whole floats or single; at most one metadata record per match, in
// the plain form of a Struct (plain_struct.h). Fields may come in any order and repeat. Such
// bytes decode without error, to what the general reader makes of them; everything else
// (deprecated results, sparse values, unknown fields, merged metadata, malformed bytes) is
// refused and left to that reader, which gives every error.
#pragma once

#include <cstdint>
#include <span>

#include "larkspan/proto/replies.h"

namespace larkspan::proto {

// Reads `bytes` into `out` (empty) when they are in the plain layout; false otherwise, and
// then `out` holds a part. The matches' metadata are copied out of `bytes`, into one
// allocation that they share unless they are large.
bool read_plain_query_response(std::span<const std::uint8_t> bytes, QueryResponse& out);

}  // namespace larkspan::proto
