// The Query reply read into the SDK's records.
#include "larkspan/client_sdk/utils/query_reply.h"

#include <utility>

#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/message_codec.h"
#include "larkspan/proto/plain_query_response.h"

namespace larkspan::conversions {

Result<QueryReply, std::string> decode_query_reply(std::string_view bytes) {
  QueryReply reply;
  // The plain form is tried first and fills results directly; when it fails, whatever it had
  // already appended is cleared and the whole reply is decoded into general instead.
  if (proto::read_plain_matches(proto::as_bytes(bytes), reply.results, nullptr)) return reply;
  reply.results.clear();
  auto decoded = proto::QueryResponse::decode(proto::as_bytes(bytes));
  // A reply that decodes in neither form fails with the decoder's error as text.
  if (!decoded.ok()) return err(decoded.error().to_string());
  reply.general.emplace(std::move(decoded).value());
  return reply;
}

// Ends early on the first error.
SdkResult<std::vector<QueryResult>> query_results(QueryReply reply) {
  // A reply read in the plain form already holds finished results, which are handed over as they
  // are.
  if (!reply.general) return std::move(reply.results);
  std::vector<proto::ScoredVector>& matches = reply.general->matches;
  std::vector<QueryResult> results;
  results.reserve(matches.size());
  for (auto& match : matches) {
    // Each match is converted into a freshly appended result; the first failure returns its error
    // and drops the results made so far.
    LARKSPAN_TRY(take_query_result(match, results.emplace_back()));
  }
  return results;
}

}  // namespace larkspan::conversions
