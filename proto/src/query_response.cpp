// QueryResponse: its common layout read in one pass, without a Result or a table lookup per
// field; any other layout by the table.
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#include "larkspan/proto/plain_query_response.h"
#include "larkspan/proto/plain_struct.h"

namespace larkspan::proto {
namespace {

using plain_struct::Span;

// Keys of the known fields, each one byte: (number << 3) | wire type.
constexpr std::uint8_t kMatchesKey = 0x12;
constexpr std::uint8_t kNamespaceKey = 0x1a;
constexpr std::uint8_t kIdKey = 0x0a;
constexpr std::uint8_t kScoreKey = 0x15;
constexpr std::uint8_t kPackedValuesKey = 0x1a;
constexpr std::uint8_t kValueKey = 0x1d;
constexpr std::uint8_t kMetadataKey = 0x22;

// The general reader reads a match's metadata one level into the reply's budget.
constexpr DecodeContext kMetadataContext{DecodeContext::kRecursionLimit - 1};

// Little-endian, as read_plain_query_response runs only on such machines.
bool fixed32(Span& span, std::uint32_t& out) {
  if (span.end - span.at < 4) return false;
  std::memcpy(&out, span.at, 4);
  span.at += 4;
  return true;
}

// As std::string::assign, without its care for a source inside the string.
void set_text(std::string& to, std::string_view text) {
  to.clear();
  to.append(text);
}

std::string_view chars(Span span) {
  return {reinterpret_cast<const char*>(span.at), static_cast<std::size_t>(span.end - span.at)};
}

bool read_match(Span span, ScoredVector& match) {
  while (!span.empty()) {
    switch (*span.at++) {
      case kIdKey: {
        std::string_view id;
        if (!plain_struct::text<plain_struct::CheckOnly>(span, id)) return false;
        set_text(match.id, id);
        break;
      }
      case kScoreKey: {
        std::uint32_t bits = 0;
        if (!fixed32(span, bits)) return false;
        match.score = std::bit_cast<float>(bits);
        break;
      }
      case kPackedValuesKey: {
        Span packed{};
        if (!plain_struct::record(span, packed)) return false;
        const auto size = static_cast<std::size_t>(packed.end - packed.at);
        if (size % 4 != 0) return false;
        const std::size_t first = match.values.size();
        match.values.resize(first + size / 4);
        if (size != 0) std::memcpy(match.values.data() + first, packed.at, size);
        break;
      }
      case kValueKey: {
        std::uint32_t bits = 0;
        if (!fixed32(span, bits)) return false;
        match.values.push_back(std::bit_cast<float>(bits));
        break;
      }
      case kMetadataKey: {
        // A second record merges into the first: the general reader's.
        Span contents{};
        if (match.metadata || !plain_struct::record(span, contents) ||
            !is_plain_struct(chars(contents), kMetadataContext)) {
          return false;
        }
        // A view of the reply for now; see share_metadata.
        match.metadata.emplace(SharedChars(), chars(contents));
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// How many matches records the reply holds, to reserve them at once; a count that ends early
// on a layout that is not plain, which reading refuses later.
std::size_t count_matches(Span span) {
  std::size_t count = 0;
  while (!span.empty()) {
    const std::uint8_t key = *span.at++;
    Span record{};
    if ((key != kMatchesKey && key != kNamespaceKey) || !plain_struct::record(span, record)) break;
    count += key == kMatchesKey ? 1 : 0;
  }
  return count;
}

// Up to this many bytes of metadata share one allocation: a match kept alone keeps at most
// that much of the others' alive.
constexpr std::size_t kMostShared = 64 * 1024;

// Moves the metadata of every match, which views the reply, into an allocation that outlives
// it: one that they share, or when they are large one each.
void share_metadata(std::vector<ScoredVector>& matches, std::size_t total) {
  const bool shared = total <= kMostShared;
  std::shared_ptr<char[]> owner;
  if (shared && total != 0) owner = std::make_shared_for_overwrite<char[]>(total);
  char* at = owner.get();
  for (ScoredVector& match : matches) {
    if (!match.metadata) continue;
    const std::string_view bytes = match.metadata->bytes();
    if (bytes.empty()) {
      *match.metadata = EncodedStruct();
      continue;
    }
    if (!shared) {
      owner = std::make_shared_for_overwrite<char[]>(bytes.size());
      at = owner.get();
    }
    std::memcpy(at, bytes.data(), bytes.size());
    *match.metadata = EncodedStruct(owner, std::string_view(at, bytes.size()));
    at += bytes.size();
  }
}

}  // namespace

bool read_plain_query_response(std::span<const std::uint8_t> bytes, QueryResponse& out) {
  if constexpr (std::endian::native != std::endian::little) return false;
  Span span{bytes.data(), bytes.data() + bytes.size()};
  out.matches.reserve(count_matches(span));
  std::size_t metadata_bytes = 0;
  while (!span.empty()) {
    const std::uint8_t key = *span.at++;
    if (key == kMatchesKey) {
      Span record{};
      ScoredVector& match = out.matches.emplace_back();
      if (!plain_struct::record(span, record) || !read_match(record, match)) return false;
      if (match.metadata) metadata_bytes += match.metadata->bytes().size();
    } else if (key == kNamespaceKey) {
      std::string_view namespace_;
      if (!plain_struct::text<plain_struct::CheckOnly>(span, namespace_)) return false;
      set_text(out.namespace_, namespace_);
    } else {
      return false;
    }
  }
  share_metadata(out.matches, metadata_bytes);
  return true;
}

DecodeResult<QueryResponse> QueryResponse::decode(std::span<const std::uint8_t> bytes) {
  DecodeResult<QueryResponse> plain{QueryResponse{}};
  if (read_plain_query_response(bytes, plain.value())) return plain;
  return decode_table_message<QueryResponse>(Reader(bytes));
}

}  // namespace larkspan::proto
