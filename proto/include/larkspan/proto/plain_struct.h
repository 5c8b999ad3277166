// The plain form of a Struct's contents, walked in one tight pass.
//
// Plain: every field a one-byte key of a known field; every entry an optional key, then its
// value, each once; every Value exactly one kind other than null; records within their parents;
// strings valid UTF-8; nesting within the budget. Such bytes decode without error, to a Struct
// with no Value left without a kind or holding a null. The walk refuses everything else, which
// then takes the general readers (struct.h): unknown fields, merged forms, nulls, malformed
// bytes. What walks the bytes is a builder:
//
//   using Map = ...; using List = ...; using Value = ...;
//   static constexpr bool kChecksText = ...;   // false for bytes checked before
//   Value* entry(Map&, std::string_view key);  // null: refuse (a repeated key, say)
//   Value& element(List&);
//   void number(Value&, double); void text(Value&, std::string_view); void boolean(Value&, bool);
//   Map& dict(Value&); List& list(Value&);
//   void end_dict(Map&);                       // optional: a nested dict's entries all walked
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "larkspan/common/utf8.h"
#include "larkspan/proto/struct.h"

namespace larkspan::proto {

namespace plain_struct {

struct Span {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool empty() const { return at == end; }
};

// As Reader::varint, within the span.
inline bool varint(Span& span, std::uint64_t& out) {
  // Keys, lengths and flags mostly fit in one byte.
  if (span.at != span.end && *span.at < 0x80) {
    out = *span.at++;
    return true;
  }
  out = 0;
  for (int i = 0; i < 10 && span.at != span.end; ++i) {
    const std::uint8_t byte = *span.at++;
    out |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if (byte < 0x80) return i < 9 || byte < 2;
  }
  return false;
}

// A length-delimited record's contents, which must lie within the span.
inline bool record(Span& span, Span& contents) {
  std::uint64_t length = 0;
  if (!varint(span, length) || length > static_cast<std::size_t>(span.end - span.at)) return false;
  contents = {span.at, span.at + length};
  span.at += length;
  return true;
}

// Whether the `size` (at most 16) bytes at `at` are all ASCII: two overlapping words, or bytes.
inline bool is_short_ascii(const std::uint8_t* at, std::size_t size) {
  std::uint64_t seen = 0;
  if (size >= 8) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::memcpy(&first, at, 8);
    std::memcpy(&last, at + size - 8, 8);
    seen = first | last;
  } else if (size >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + size - 4, 4);
    seen = first | last;
  } else {
    for (std::size_t i = 0; i < size; ++i) seen |= at[i];
  }
  return (seen & 0x8080808080808080u) == 0;
}

// Whether the bytes are valid UTF-8; short ASCII texts, the most common, without the call.
inline bool is_text(const std::uint8_t* at, std::size_t size) {
  return (size <= 16 && is_short_ascii(at, size)) || is_valid_utf8(at, size);
}

// Inlined: a call per text costs as much as checking a short one.
template <class B>
[[gnu::always_inline]] inline bool text(Span& span, std::string_view& out) {
  Span contents{};
  if (!record(span, contents)) return false;
  const auto size = static_cast<std::size_t>(contents.end - contents.at);
  if constexpr (B::kChecksText) {
    if (!is_text(contents.at, size)) return false;
  }
  out = {reinterpret_cast<const char*>(contents.at), size};
  return true;
}

// Keys of the known fields, each one byte: (number << 3) | wire type.
inline constexpr std::uint8_t kEntryKey = 0x0a;
inline constexpr std::uint8_t kEntryKeyKey = 0x0a;
inline constexpr std::uint8_t kEntryValueKey = 0x12;
inline constexpr std::uint8_t kNumberKey = 0x11;
inline constexpr std::uint8_t kStringKey = 0x1a;
inline constexpr std::uint8_t kBoolKey = 0x20;
inline constexpr std::uint8_t kStructKey = 0x2a;
inline constexpr std::uint8_t kListKey = 0x32;
inline constexpr std::uint8_t kElementKey = 0x0a;

// `budget`: the nesting budget of the fields of the record that the span holds, as
// DecodeContext counts it; each record inside needs more than 0 and spends one.
template <class B>
bool walk_entries(Span span, std::uint32_t budget, B& builder, typename B::Map& map);

template <class B>
bool walk_nested(std::uint8_t key, Span& span, std::uint32_t budget, B& builder,
                 typename B::Value& value);

inline std::uint64_t little_endian_64(const std::uint8_t* at) {
  std::uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, at, 8);
  } else {
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | at[i];
  }
  return bits;
}

// Inlined into its callers, which meet mostly flat values; nested ones take walk_nested.
template <class B>
[[gnu::always_inline]] inline bool walk_value(Span span, std::uint32_t budget, B& builder,
                                              typename B::Value& value) {
  if (span.empty()) return false;
  const std::uint8_t key = *span.at++;
  switch (key) {
    case kNumberKey: {
      if (span.end - span.at < 8) return false;
      builder.number(value, std::bit_cast<double>(little_endian_64(span.at)));
      span.at += 8;
      break;
    }
    case kStringKey: {
      std::string_view contents;
      if (!text<B>(span, contents)) return false;
      builder.text(value, contents);
      break;
    }
    case kBoolKey: {
      std::uint64_t raw = 0;
      if (!varint(span, raw)) return false;
      builder.boolean(value, raw != 0);
      break;
    }
    case kStructKey:
    case kListKey:
      if (!walk_nested(key, span, budget, builder, value)) return false;
      break;
    default:
      return false;
  }
  return span.empty();
}

// A Struct or ListValue kind, its record read past.
template <class B>
bool walk_nested(std::uint8_t key, Span& span, std::uint32_t budget, B& builder,
                 typename B::Value& value) {
  Span contents{};
  if (budget == 0 || !record(span, contents)) return false;
  if (key == kStructKey) {
    typename B::Map& map = builder.dict(value);
    if (!walk_entries(contents, budget - 1, builder, map)) return false;
    if constexpr (requires { builder.end_dict(map); }) builder.end_dict(map);
    return true;
  }
  typename B::List& list = builder.list(value);
  while (!contents.empty()) {
    Span element{};
    if (*contents.at++ != kElementKey || budget == 1 || !record(contents, element) ||
        !walk_value(element, budget - 2, builder, builder.element(list))) {
      return false;
    }
  }
  return true;
}

template <class B>
bool walk_entries(Span span, std::uint32_t budget, B& builder, typename B::Map& map) {
  while (!span.empty()) {
    Span entry{};
    if (*span.at++ != kEntryKey || budget == 0 || !record(span, entry)) return false;
    std::string_view key;
    if (!entry.empty() && *entry.at == kEntryKeyKey) {
      ++entry.at;
      if (!text<B>(entry, key)) return false;
    }
    Span value{};
    if (entry.empty() || *entry.at++ != kEntryValueKey || budget == 1 || !record(entry, value) ||
        !entry.empty()) {
      return false;
    }
    typename B::Value* slot = builder.entry(map, key);
    if (slot == nullptr || !walk_value(value, budget - 2, builder, *slot)) return false;
  }
  return true;
}

// Walks the plain form and keeps nothing: the check alone.
struct CheckOnly {
  struct Nothing {};
  using Map = Nothing;
  using List = Nothing;
  using Value = Nothing;
  static constexpr bool kChecksText = true;
  Nothing slot;

  Value* entry(Map&, std::string_view) { return &slot; }
  Value& element(List&) { return slot; }
  void number(Value&, double) {}
  void text(Value&, std::string_view) {}
  void boolean(Value&, bool) {}
  Map& dict(Value&) { return slot; }
  List& list(Value&) { return slot; }
};

}  // namespace plain_struct

// Walks `contents`, the contents of a Struct record read with `context`, into `map` through
// `builder`; false when they are not in the plain form (and then `map` holds a part).
template <class B>
bool walk_plain_struct(std::string_view contents, DecodeContext context, B& builder,
                       typename B::Map& map) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(contents.data());
  if (context.budget == 0) return false;
  return plain_struct::walk_entries({at, at + contents.size()}, context.budget - 1, builder, map);
}

// Whether `contents`, the contents of a Struct record read with `context`, are in the plain form.
inline bool is_plain_struct(std::string_view contents, DecodeContext context) {
  plain_struct::CheckOnly check;
  plain_struct::CheckOnly::Nothing map;
  return walk_plain_struct(contents, context, check, map);
}

}  // namespace larkspan::proto
