// Decoding primitives: a reader over untrusted bytes, the nesting budget and the field readers.
//
// Nested records are read from the same reader as their parent, not from a slice: a record
// whose contents run past its declared length fails afterwards with "delimited length
// exceeded". Every length is checked against the bytes that remain in the whole input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkspan/common/result.h"
#include "larkspan/proto/decode_error.h"
#include "larkspan/proto/wire.h"

namespace larkspan::proto {

template <class T>
using DecodeResult = Result<T, DecodeError>;

// How many more levels of nested messages (and map entries, and groups) may be entered.
struct DecodeContext {
  static constexpr std::uint32_t kRecursionLimit = 100;
  std::uint32_t budget = kRecursionLimit;

  // "recursion limit reached" once the budget is spent.
  DecodeResult<void> check_budget() const {
    if (budget == 0) return spent();
    return Ok{};
  }
  DecodeContext enter_recursion() const { return DecodeContext{budget - 1}; }

 private:
  static Err<DecodeError> spent();
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data);
  explicit Reader(std::string_view data);

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - position_); }
  bool empty() const { return position_ == end_; }
  // The next byte to read.
  const std::uint8_t* position() const { return position_; }

  // At most 10 bytes, the tenth below 2; a truncated varint is "invalid varint".
  DecodeResult<std::uint64_t> varint() {
    // Keys, lengths and small numbers fit in one byte; only longer ones leave the caller.
    if (position_ != end_ && *position_ < 0x80) return std::uint64_t{*position_++};
    return long_varint();
  }
  // Consumes `size` bytes and points at them; "buffer underflow" when fewer remain.
  DecodeResult<const std::uint8_t*> take(std::uint64_t size) {
    if (size > remaining()) return take_failure();
    const std::uint8_t* start = position_;
    position_ += size;
    return start;
  }
  DecodeResult<std::uint32_t> fixed32();
  DecodeResult<std::uint64_t> fixed64();

 private:
  DecodeResult<std::uint64_t> long_varint();
  static Err<DecodeError> take_failure();

  const std::uint8_t* position_;
  const std::uint8_t* end_;
};

struct Key {
  std::uint32_t number = 0;
  WireType wire_type = WireType::kVarint;
};

namespace detail {
// The failures of decode_key and check_wire_type, out of the inlined paths.
Err<DecodeError> invalid_key(std::uint64_t key);
Err<DecodeError> wire_type_mismatch(WireType expected, WireType actual);
}  // namespace detail

inline DecodeResult<Key> decode_key(Reader& reader) {
  LARKSPAN_TRY_ASSIGN(std::uint64_t key, reader.varint());
  // Checked together: a valid key is at most 32 bits, with a wire type up to 5 and a number.
  if (key > 0xFFFFFFFFu || (key & 0x07) > 5 || (key >> 3) == 0) return detail::invalid_key(key);
  return Key{static_cast<std::uint32_t>(key >> 3), static_cast<WireType>(key & 0x07)};
}

inline DecodeResult<void> check_wire_type(WireType expected, WireType actual) {
  if (expected != actual) return detail::wire_type_mismatch(expected, actual);
  return Ok{};
}

// Skips an unknown field of any wire type, groups included.
DecodeResult<void> skip_field(WireType wire_type, std::uint32_t number, Reader& reader,
                              DecodeContext context);

// Adds the field's context to a failure passing through it.
inline DecodeResult<void> in_field(DecodeResult<void> result, std::string_view message,
                                   std::string_view field) {
  if (!result.ok()) result.error().push(message, field);
  return result;
}

// Reads a length prefix, then calls `step` until the reader is back at the record's end.
template <class Step>
DecodeResult<void> merge_loop(Reader& reader, Step&& step) {
  LARKSPAN_TRY_ASSIGN(std::uint64_t length, reader.varint());
  const std::size_t remaining = reader.remaining();
  if (length > remaining) return err(decode_errors::buffer_underflow());
  const std::size_t limit = remaining - static_cast<std::size_t>(length);
  while (reader.remaining() > limit) {
    LARKSPAN_TRY(step());
  }
  if (reader.remaining() != limit) return err(decode_errors::delimited_length_exceeded());
  return Ok{};
}

// Singular scalars: a later occurrence replaces an earlier one.
DecodeResult<void> merge_uint32(WireType wire_type, std::uint32_t& value, Reader& reader);
DecodeResult<void> merge_int32(WireType wire_type, std::int32_t& value, Reader& reader);
DecodeResult<void> merge_bool(WireType wire_type, bool& value, Reader& reader);
DecodeResult<void> merge_float(WireType wire_type, float& value, Reader& reader);
DecodeResult<void> merge_double(WireType wire_type, double& value, Reader& reader);
DecodeResult<void> merge_string(WireType wire_type, std::string& value, Reader& reader);

// Repeated fields append; numeric ones take the packed form or single elements.
DecodeResult<void> merge_repeated_string(WireType wire_type, std::vector<std::string>& values,
                                         Reader& reader);
DecodeResult<void> merge_repeated_float(WireType wire_type, std::vector<float>& values,
                                        Reader& reader);
DecodeResult<void> merge_repeated_uint32(WireType wire_type, std::vector<std::uint32_t>& values,
                                         Reader& reader);

// A message's fields, read into `message`, which has
// `DecodeResult<void> merge_field(std::uint32_t, WireType, Reader&, DecodeContext)`.
template <class M>
DecodeResult<void> merge_message(WireType wire_type, M& message, Reader& reader,
                                 DecodeContext context) {
  LARKSPAN_TRY(check_wire_type(WireType::kLengthDelimited, wire_type));
  LARKSPAN_TRY(context.check_budget());
  const DecodeContext inner = context.enter_recursion();
  return merge_loop(reader, [&]() -> DecodeResult<void> {
    LARKSPAN_TRY_ASSIGN(Key key, decode_key(reader));
    return message.merge_field(key.number, key.wire_type, reader, inner);
  });
}

// A singular message field: a second occurrence merges into the first.
template <class M>
DecodeResult<void> merge_optional_message(WireType wire_type, std::optional<M>& message,
                                          Reader& reader, DecodeContext context) {
  if (!message) message.emplace();
  return merge_message(wire_type, *message, reader, context);
}

// Read in place as the last element, which a failure takes out again.
template <class M>
DecodeResult<void> merge_repeated_message(WireType wire_type, std::vector<M>& messages,
                                          Reader& reader, DecodeContext context) {
  auto result = merge_message(wire_type, messages.emplace_back(), reader, context);
  if (!result.ok()) messages.pop_back();
  return result;
}

// The record of one map entry, read as a message of two fields: the key (1) and the value (2).
template <class Value>
struct MapEntryFields {
  std::string& key;
  Value& value;

  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context) {
    switch (number) {
      case 1:
        return merge_string(wire_type, key, reader);
      case 2:
        return merge_message(wire_type, value, reader, context);
      default:
        return skip_field(wire_type, number, reader, context);
    }
  }
};

// One entry of a map from string to message: key 1 and value 2 start empty; a key already in
// the map has its value replaced.
template <class Map>
DecodeResult<void> merge_map_entry(WireType wire_type, Map& map, Reader& reader,
                                   DecodeContext context) {
  std::string key;
  typename Map::mapped_type value{};
  MapEntryFields<typename Map::mapped_type> entry{key, value};
  LARKSPAN_TRY(merge_message(wire_type, entry, reader, context));
  map.insert_or_assign(std::move(key), std::move(value));
  return Ok{};
}

// A whole top-level message; nothing partial on failure. `prepare(M&, const Reader&)` sees the
// empty message and the whole input first.
template <class M, class Prepare>
DecodeResult<M> decode_message(Reader reader, Prepare&& prepare) {
  // Decoded in place, so the message is never moved out of a temporary.
  DecodeResult<M> result{M{}};
  M& message = result.value();
  prepare(message, static_cast<const Reader&>(reader));
  const DecodeContext context;
  while (!reader.empty()) {
    LARKSPAN_TRY_ASSIGN(Key key, decode_key(reader));
    LARKSPAN_TRY(message.merge_field(key.number, key.wire_type, reader, context));
  }
  return result;
}

template <class M>
DecodeResult<M> decode_message(Reader reader) {
  return decode_message<M>(reader, [](M&, const Reader&) {});
}

}  // namespace larkspan::proto
