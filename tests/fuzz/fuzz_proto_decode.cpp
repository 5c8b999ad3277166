// libFuzzer target: every reply decoder, and Struct/Value/ListValue, on untrusted bytes.
//
// The first byte picks the decoder. A decode either fails with a proper error text or yields a
// message whose encoding decodes again and re-encodes to the same bytes. A QueryResponse that
// the one-pass reader takes, the table's reader reads alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "larkspan/proto/messages.h"
#include "larkspan/proto/plain_query_response.h"

namespace {

using namespace larkspan::proto;

constexpr char kPrefix[] = "failed to decode Protobuf message: ";

template <class M>
void check(std::span<const std::uint8_t> bytes) {
  auto decoded = M::decode(bytes);
  if (!decoded.ok()) {
    if (decoded.error().to_string().rfind(kPrefix, 0) != 0) std::abort();
    return;
  }
  std::vector<std::uint8_t> once;
  decoded->encode(once);
  if (once.size() != decoded->encoded_len()) std::abort();
  auto again = M::decode(once);
  if (!again.ok()) {
    // Map entries are re-encoded with both key and value, which can cost one more level than
    // an entry that arrived without its value.
    if (again.error().description() != "recursion limit reached") std::abort();
    return;
  }
  std::vector<std::uint8_t> twice;
  again->encode(twice);
  if (twice != once) std::abort();
}

void check_plain_query_response(std::span<const std::uint8_t> bytes) {
  QueryResponse plain;
  if (!read_plain_query_response(bytes, plain)) return;
  auto general = decode_table_message<QueryResponse>(Reader(bytes));
  if (!general.ok() || plain.matches.size() != general->matches.size()) std::abort();
  std::vector<std::uint8_t> from_plain;
  std::vector<std::uint8_t> from_general;
  plain.encode(from_plain);
  general->encode(from_general);
  if (from_plain != from_general) std::abort();
  for (std::size_t i = 0; i < plain.matches.size(); ++i) {
    const auto& a = plain.matches[i].metadata;
    const auto& b = general->matches[i].metadata;
    if (a.has_value() != b.has_value() || (a && (!a->is_plain() || !b->is_plain()))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      check<UpsertResponse>(bytes);
      break;
    case 1:
      check<FetchResponse>(bytes);
      break;
    case 2:
      check<QueryResponse>(bytes);
      check_plain_query_response(bytes);
      break;
    case 3:
      check<DescribeIndexStatsResponse>(bytes);
      break;
    case 4:
      check<DeleteResponse>(bytes);
      break;
    case 5:
      check<UpdateResponse>(bytes);
      break;
    case 6:
      check<Struct>(bytes);
      break;
    case 7:
      check<Value>(bytes);
      break;
    default:
      check<ListValue>(bytes);
      break;
  }
  return 0;
}
