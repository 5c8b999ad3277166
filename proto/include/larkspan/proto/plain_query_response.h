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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "larkspan/proto/plain_struct.h"
#include "larkspan/proto/replies.h"

namespace larkspan::proto {

// Reads `bytes` into `out` (empty) when they are in the plain layout; false otherwise, and
// then `out` holds a part. The matches' metadata are copied out of `bytes`, into one
// allocation that they share unless they are large.
bool read_plain_query_response(std::span<const std::uint8_t> bytes, QueryResponse& out);

// The same read into records of the caller's own type, so that a client keeps what is read
// with no ScoredVector on the way. A Match has, as a ScoredVector has:
//   id        std::string
//   score     float
//   values    std::vector<float>, or an optional of one: then absent when no value came
//   metadata  an optional of a type made from (SharedChars, std::string_view) or with no
//             entries, with bytes(): the contents as the plain layout gives them
// and its other fields are left as they were made. `namespace_`, when not null, gets the
// reply's namespace.
template <class Match>
bool read_plain_matches(std::span<const std::uint8_t> bytes, std::vector<Match>& matches,
                        std::string* namespace_);

namespace plain_query_response {

using plain_struct::Span;

// Keys of the known fields, each one byte: (number << 3) | wire type.
inline constexpr std::uint8_t kMatchesKey = 0x12;
inline constexpr std::uint8_t kNamespaceKey = 0x1a;
inline constexpr std::uint8_t kIdKey = 0x0a;
inline constexpr std::uint8_t kScoreKey = 0x15;
inline constexpr std::uint8_t kPackedValuesKey = 0x1a;
inline constexpr std::uint8_t kValueKey = 0x1d;
inline constexpr std::uint8_t kMetadataKey = 0x22;

// The general reader reads a match's metadata one level into the reply's budget.
inline constexpr DecodeContext kMetadataContext{DecodeContext::kRecursionLimit - 1};

// Up to this many bytes of metadata share one allocation: a match kept alone keeps at most
// that much of the others' alive.
inline constexpr std::size_t kMostShared = 64 * 1024;

// Little-endian, as the plain read runs only on such machines.
inline bool fixed32(Span& span, std::uint32_t& out) {
  if (span.end - span.at < 4) return false;
  std::memcpy(&out, span.at, 4);
  span.at += 4;
  return true;
}

// As std::string::assign, without its care for a source inside the string.
inline void set_text(std::string& to, std::string_view text) {
  to.clear();
  to.append(text);
}

inline std::string_view chars(Span span) {
  return {reinterpret_cast<const char*>(span.at), static_cast<std::size_t>(span.end - span.at)};
}

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The match's values, made present when they may be absent.
template <class Match>
std::vector<float>& values_of(Match& match) {
  if constexpr (kIsOptional<decltype(match.values)>) {
    return match.values ? *match.values : match.values.emplace();
  } else {
    return match.values;
  }
}

template <class Match>
bool read_match(Span span, Match& match) {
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
        std::vector<float>& values = values_of(match);
        const std::size_t first = values.size();
        values.resize(first + size / 4);
        if (size != 0) std::memcpy(values.data() + first, packed.at, size);
        break;
      }
      case kValueKey: {
        std::uint32_t bits = 0;
        if (!fixed32(span, bits)) return false;
        values_of(match).push_back(std::bit_cast<float>(bits));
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
  if constexpr (kIsOptional<decltype(match.values)>) {
    if (match.values && match.values->empty()) match.values.reset();
  }
  return true;
}

// How many matches records the reply holds, to reserve them at once; a count that ends early
// on a layout that is not plain, which reading refuses later.
inline std::size_t count_matches(Span span) {
  std::size_t count = 0;
  while (!span.empty()) {
    const std::uint8_t key = *span.at++;
    Span record{};
    if ((key != kMatchesKey && key != kNamespaceKey) || !plain_struct::record(span, record)) break;
    count += key == kMatchesKey ? 1 : 0;
  }
  return count;
}

// Moves the metadata of every match, which views the reply, into an allocation that outlives
// it: one that they share, or when they are large one each.
template <class Match>
void share_metadata(std::vector<Match>& matches, std::size_t total) {
  const bool shared = total <= kMostShared;
  std::shared_ptr<char[]> owner;
  if (shared && total != 0) owner = std::make_shared_for_overwrite<char[]>(total);
  char* at = owner.get();
  for (Match& match : matches) {
    if (!match.metadata) continue;
    const std::string_view bytes = match.metadata->bytes();
    if (bytes.empty()) {
      match.metadata.emplace();
      continue;
    }
    if (!shared) {
      owner = std::make_shared_for_overwrite<char[]>(bytes.size());
      at = owner.get();
    }
    std::memcpy(at, bytes.data(), bytes.size());
    match.metadata.emplace(owner, std::string_view(at, bytes.size()));
    at += bytes.size();
  }
}

}  // namespace plain_query_response

template <class Match>
bool read_plain_matches(std::span<const std::uint8_t> bytes, std::vector<Match>& matches,
                        std::string* namespace_) {
  namespace plain = plain_query_response;
  if constexpr (std::endian::native != std::endian::little) return false;
  plain::Span span{bytes.data(), bytes.data() + bytes.size()};
  matches.reserve(plain::count_matches(span));
  std::size_t metadata_bytes = 0;
  while (!span.empty()) {
    const std::uint8_t key = *span.at++;
    if (key == plain::kMatchesKey) {
      plain::Span record{};
      Match& match = matches.emplace_back();
      if (!plain_struct::record(span, record) || !plain::read_match(record, match)) return false;
      if (match.metadata) metadata_bytes += match.metadata->bytes().size();
    } else if (key == plain::kNamespaceKey) {
      std::string_view text;
      if (!plain_struct::text<plain_struct::CheckOnly>(span, text)) return false;
      if (namespace_ != nullptr) plain::set_text(*namespace_, text);
    } else {
      return false;
    }
  }
  plain::share_metadata(matches, metadata_bytes);
  return true;
}

}  // namespace larkspan::proto
