// A Query reply decoded for the SDK: in the common layout straight into its records, with no
// message on the way; in any other through the general decoder, converted afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/common/result.h"
#include "larkspan/proto/messages.h"

namespace larkspan::conversions {

struct QueryReply {
  std::vector<QueryResult> results;
  // Set when the reply was not in the common layout; `results` is then empty.
  std::optional<proto::QueryResponse> general;
};

// The reply message's bytes decoded; the text of the decode error as QueryResponse::decode
// gives it.
Result<QueryReply, std::string> decode_query_reply(std::string_view bytes);

// The matches as records: what take_query_result makes of each decoded match, in order.
SdkResult<std::vector<QueryResult>> query_results(QueryReply reply);

}  // namespace larkspan::conversions
