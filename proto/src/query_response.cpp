// QueryResponse: its common layout read in one pass, without a Result or a table lookup per
// field; any other layout by the table.
#include <cstdint>
#include <span>

#include "larkspan/proto/plain_query_response.h"

namespace larkspan::proto {

bool read_plain_query_response(std::span<const std::uint8_t> bytes, QueryResponse& out) {
  return read_plain_matches(bytes, out.matches, &out.namespace_);
}

DecodeResult<QueryResponse> QueryResponse::decode(std::span<const std::uint8_t> bytes) {
  DecodeResult<QueryResponse> plain{QueryResponse{}};
  if (read_plain_query_response(bytes, plain.value())) return plain;
  return decode_table_message<QueryResponse>(Reader(bytes));
}

}  // namespace larkspan::proto
