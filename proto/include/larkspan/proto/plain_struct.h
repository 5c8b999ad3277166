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

#include <array>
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

// The most entries a flat Struct is read with in place (read_flat_entries); more take the walk.
inline constexpr std::size_t kMostFlatEntries = 16;

// An entry of a flat Struct: its key and a value that is a number, a text or a bool. Plain
// members, so that an array of them is not filled before it is read into.
struct FlatEntry {
  const std::uint8_t* key;
  std::size_t key_size;
  const std::uint8_t* text;  // a text's
  std::size_t text_size;
  double number;      // a number's; a bool's as 0 or 1
  std::uint8_t kind;  // kNumberKey, kStringKey or kBoolKey

  std::string_view key_view() const { return {reinterpret_cast<const char*>(key), key_size}; }
  std::string_view text_view() const { return {reinterpret_cast<const char*>(text), text_size}; }
};

// The length of a record's contents, within `span`, read past; the usual one-byte length first.
inline bool record_length(Span& span, std::size_t& length) {
  if (span.at != span.end && *span.at < 0x80) {
    length = *span.at++;
  } else {
    std::uint64_t long_length = 0;
    if (!varint(span, long_length)) return false;
    length = static_cast<std::size_t>(long_length);
    if (long_length != length) return false;
  }
  return length <= static_cast<std::size_t>(span.end - span.at);
}

// Reads the entries of a Struct's contents that are plain and flat (no value a dict or a list),
// at most `most` of them, into `out`; false when they are more, a value nests, or the bytes are
// not plain, and then the walk decides. Texts are not checked: this reads bytes checked before.
// Most metadata is flat, and a builder's levels cost more than reading it.
inline bool read_flat_entries_any_length(std::string_view contents, FlatEntry* out,
                                         std::size_t most, std::size_t& count) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(contents.data());
  const std::uint8_t* const end = at + contents.size();
  count = 0;
  while (at != end) {
    if (count == most || *at++ != kEntryKey) return false;
    Span span{at, end};
    std::size_t length = 0;
    if (!record_length(span, length)) return false;
    Span entry{span.at, span.at + length};
    at = entry.end;
    FlatEntry& flat = out[count];
    flat.key = entry.at;
    flat.key_size = 0;
    if (entry.at != entry.end && *entry.at == kEntryKeyKey) {
      ++entry.at;
      if (!record_length(entry, flat.key_size)) return false;
      flat.key = entry.at;
      entry.at += flat.key_size;
    }
    // The value's record must end the entry: its key, its length, its kind's key, the kind.
    if (entry.end - entry.at < 3 || *entry.at++ != kEntryValueKey ||
        !record_length(entry, length) || length != static_cast<std::size_t>(entry.end - entry.at) ||
        length == 0) {
      return false;
    }
    flat.kind = *entry.at++;
    switch (flat.kind) {
      case kNumberKey:
        if (entry.end - entry.at != 8) return false;
        flat.number = std::bit_cast<double>(little_endian_64(entry.at));
        break;
      case kStringKey:
        if (!record_length(entry, flat.text_size) ||
            flat.text_size != static_cast<std::size_t>(entry.end - entry.at)) {
          return false;
        }
        flat.text = entry.at;
        break;
      case kBoolKey: {
        std::uint64_t raw = 0;
        if (!varint(entry, raw) || entry.at != entry.end) return false;
        flat.number = raw != 0 ? 1.0 : 0.0;
        break;
      }
      default:
        return false;
    }
    ++count;
  }
  return true;
}

// The same, in one tight pass while every length is one byte (entries under 128 bytes, the
// common metadata); anything else is read again by the above.
inline bool read_flat_entries(std::string_view contents, FlatEntry* out, std::size_t most,
                              std::size_t& count) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(contents.data());
  const std::uint8_t* const end = at + contents.size();
  std::size_t read = 0;
  while (at != end) {
    const auto left = static_cast<std::size_t>(end - at);
    if (read == most) return false;
    if (left < 2 || at[0] != kEntryKey || at[1] >= 0x80 || at[1] > left - 2) break;
    const std::uint8_t* entry = at + 2;
    const std::uint8_t* const entry_end = entry + at[1];
    FlatEntry& flat = out[read];
    flat.key = entry;
    flat.key_size = 0;
    if (entry != entry_end && *entry == kEntryKeyKey) {
      const auto rest = static_cast<std::size_t>(entry_end - entry);
      if (rest < 2 || entry[1] > rest - 2) break;
      flat.key_size = entry[1];
      flat.key = entry + 2;
      entry = flat.key + flat.key_size;
    }
    // The value's record ends the entry: its key, its length, its kind's key, the kind.
    const auto rest = static_cast<std::size_t>(entry_end - entry);
    if (rest < 3 || entry[0] != kEntryValueKey || entry[1] != rest - 2) break;
    entry += 2;
    flat.kind = *entry++;
    const auto size = static_cast<std::size_t>(entry_end - entry);
    if (flat.kind == kNumberKey && size == 8) {
      flat.number = std::bit_cast<double>(little_endian_64(entry));
    } else if (flat.kind == kStringKey && size != 0 && entry[0] == size - 1) {
      flat.text = entry + 1;
      flat.text_size = size - 1;
    } else if (flat.kind == kBoolKey && size == 1 && entry[0] < 0x80) {
      flat.number = entry[0] != 0 ? 1.0 : 0.0;
    } else {
      break;
    }
    ++read;
    at = entry_end;
  }
  if (at != end) return read_flat_entries_any_length(contents, out, most, count);
  count = read;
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
  // Flat entries, the most common, in the tight pass; their texts checked after.
  std::array<plain_struct::FlatEntry, plain_struct::kMostFlatEntries> flat;
  std::size_t count = 0;
  if (context.budget > 2 &&
      plain_struct::read_flat_entries(contents, flat.data(), flat.size(), count)) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!plain_struct::is_text(flat[i].key, flat[i].key_size) ||
          (flat[i].kind == plain_struct::kStringKey &&
           !plain_struct::is_text(flat[i].text, flat[i].text_size))) {
        return false;
      }
    }
    return true;
  }
  plain_struct::CheckOnly check;
  plain_struct::CheckOnly::Nothing map;
  return walk_plain_struct(contents, context, check, map);
}

}  // namespace larkspan::proto
