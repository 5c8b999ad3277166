// Decoding primitives: varints, keys, skipping and the scalar field readers.
#include "larkspan/proto/reader.h"

#include <bit>
#include <cstring>

#include "larkspan/common/frame_stack.h"
#include "larkspan/common/utf8.h"

namespace larkspan::proto {
namespace {

// A non-null position for empty input, so no null pointer ever reaches memcpy.
constexpr std::uint8_t kNoBytes[1] = {0};

// Gives an empty span a non-null start, so position_ and end_ are equal and both valid.
const std::uint8_t* start_of(const std::uint8_t* data) {
  return data ? data : kNoBytes;
}

}  // namespace

Err<DecodeError> DecodeContext::spent() {
  return err(decode_errors::recursion_limit_reached());
}

Reader::Reader(std::span<const std::uint8_t> data)
    : position_(start_of(data.data())), end_(position_ + data.size()) {}

Reader::Reader(std::string_view data)
    : Reader(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                           data.size())) {}

// Reads at most ten bytes, seven bits each, with the low groups first, and moves the position only
// on success. For 0xAC 0x02 the value is 0x2C | (0x02 << 7) = 300, and two bytes are consumed.
DecodeResult<std::uint64_t> Reader::long_varint() {
  const std::size_t available = remaining() < 10 ? remaining() : 10;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < available; ++i) {
    const std::uint8_t byte = position_[i];
    value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if (byte < 0x80) {
      // The tenth byte may only carry the 64th bit.
      if (i == 9 && byte >= 2) return err(decode_errors::invalid_varint());
      position_ += i + 1;
      return value;
    }
  }
  // No terminating byte was reached, either because ten bytes all had the high bit set or because
  // the input ended first. Both cases report an invalid varint and leave the position unchanged.
  return err(decode_errors::invalid_varint());
}

Err<DecodeError> Reader::take_failure() {
  return err(decode_errors::buffer_underflow());
}

DecodeResult<std::uint32_t> Reader::fixed32() {
  LARKSPAN_TRY_ASSIGN(const std::uint8_t* bytes, take(4));
  std::uint32_t value = 0;
  // Bytes are combined from last to first, so 01 02 03 04 reads as 0x04030201 on any host.
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

DecodeResult<std::uint64_t> Reader::fixed64() {
  LARKSPAN_TRY_ASSIGN(const std::uint8_t* bytes, take(8));
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

namespace detail {

// Reports why a key was rejected, checking in order: too large for 32 bits, then a wire type of 6
// or 7. Any other key is reported as having field number zero.
Err<DecodeError> invalid_key(std::uint64_t key) {
  if (key > 0xFFFFFFFFu) return err(decode_errors::invalid_key_value(key));
  const std::uint64_t wire_type = key & 0x07;
  if (wire_type > 5) return err(decode_errors::invalid_wire_type_value(wire_type));
  return err(decode_errors::invalid_tag_value_zero());
}

Err<DecodeError> wire_type_mismatch(WireType expected, WireType actual) {
  return err(decode_errors::invalid_wire_type(actual, expected));
}

}  // namespace detail

namespace {

// A field of any wire type but a group's.
DecodeResult<void> skip_flat_field(WireType wire_type, Reader& reader) {
  // A varint is read and dropped with the length left at zero, so the final take consumes nothing
  // more for it.
  std::uint64_t length = 0;
  switch (wire_type) {
    case WireType::kVarint: {
      LARKSPAN_TRY(reader.varint());
      break;
    }
    case WireType::kThirtyTwoBit:
      length = 4;
      break;
    case WireType::kSixtyFourBit:
      length = 8;
      break;
    case WireType::kLengthDelimited: {
      LARKSPAN_TRY_ASSIGN(length, reader.varint());
      break;
    }
    case WireType::kStartGroup:  // the caller's
    case WireType::kEndGroup:
      return err(decode_errors::unexpected_end_group_tag());
  }
  // A length-delimited length beyond the remaining input makes this take fail.
  LARKSPAN_TRY(reader.take(length));
  return Ok{};
}

}  // namespace

DecodeResult<void> skip_field(WireType wire_type, std::uint32_t number, Reader& reader,
                              DecodeContext context) {
  // The budget is checked before anything is read, for flat fields too.
  LARKSPAN_TRY(context.check_budget());
  if (wire_type != WireType::kStartGroup) return skip_flat_field(wire_type, reader);
  // Groups nest: the numbers of the open ones, innermost last, each spending one of the budget
  // of what it holds.
  FrameStack<std::uint32_t, 16> open;
  open.push(number);
  // The loop ends once the end tag of the outermost group, the one named by number, is read.
  // Running out of input ends it with decode_key's error.
  while (!open.empty()) {
    LARKSPAN_TRY_ASSIGN(Key inner, decode_key(reader));
    if (inner.wire_type == WireType::kEndGroup) {
      // An end tag must close the innermost open group: start 5, start 7, end 5 fails here.
      if (inner.number != open.top()) return err(decode_errors::unexpected_end_group_tag());
      open.pop();
      continue;
    }
    // With a budget of 100 and two groups open, each field inside them is checked against 98.
    const DecodeContext within{context.budget - static_cast<std::uint32_t>(open.size())};
    LARKSPAN_TRY(within.check_budget());
    if (inner.wire_type == WireType::kStartGroup) {
      open.push(inner.number);
    } else {
      LARKSPAN_TRY(skip_flat_field(inner.wire_type, reader));
    }
  }
  return Ok{};
}

DecodeResult<void> merge_uint32(WireType wire_type, std::uint32_t& value, Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kVarint, wire_type));
  LARKSPAN_TRY_ASSIGN(std::uint64_t raw, reader.varint());
  // A varint of 2^32 + 5 is read as 5.
  value = static_cast<std::uint32_t>(raw);  // the low 32 bits, as the standard reads them
  return Ok{};
}

DecodeResult<void> merge_int32(WireType wire_type, std::int32_t& value, Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kVarint, wire_type));
  LARKSPAN_TRY_ASSIGN(std::uint64_t raw, reader.varint());
  // A negative int32 arrives as a ten-byte sign-extended varint, and its low 32 bits give the
  // value, so 0xFFFFFFFFFFFFFFFF becomes -1.
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  return Ok{};
}

DecodeResult<void> merge_bool(WireType wire_type, bool& value, Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kVarint, wire_type));
  LARKSPAN_TRY_ASSIGN(std::uint64_t raw, reader.varint());
  // Any nonzero varint counts as true, not only 1.
  value = raw != 0;
  return Ok{};
}

DecodeResult<void> merge_float(WireType wire_type, float& value, Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kThirtyTwoBit, wire_type));
  LARKSPAN_TRY_ASSIGN(std::uint32_t bits, reader.fixed32());
  value = std::bit_cast<float>(bits);
  return Ok{};
}

DecodeResult<void> merge_double(WireType wire_type, double& value, Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kSixtyFourBit, wire_type));
  LARKSPAN_TRY_ASSIGN(std::uint64_t bits, reader.fixed64());
  value = std::bit_cast<double>(bits);
  return Ok{};
}

DecodeResult<void> merge_string(WireType wire_type, std::string& value, Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kLengthDelimited, wire_type));
  LARKSPAN_TRY_ASSIGN(std::uint64_t length, reader.varint());
  LARKSPAN_TRY_ASSIGN(const std::uint8_t* bytes, reader.take(length));
  const auto size = static_cast<std::size_t>(length);
  // The bytes are checked as UTF-8 before assigning, so on failure value keeps its old contents.
  // On success it is replaced, so a repeated occurrence keeps the last one.
  if (!is_valid_utf8(bytes, size)) return err(decode_errors::invalid_utf8());
  value.assign(reinterpret_cast<const char*>(bytes), size);
  return Ok{};
}

DecodeResult<void> merge_repeated_string(WireType wire_type, std::vector<std::string>& values,
                                         Reader& reader) {
  LARKSPAN_TRY(check_wire_type(WireType::kLengthDelimited, wire_type));
  std::string value;
  LARKSPAN_TRY(merge_string(wire_type, value, reader));
  // Each record appends one element, and nothing is appended if the string fails.
  values.push_back(std::move(value));
  return Ok{};
}

DecodeResult<void> merge_repeated_float(WireType wire_type, std::vector<float>& values,
                                        Reader& reader) {
  // The unpacked form carries one float per record.
  if (wire_type != WireType::kLengthDelimited) {
    float value = 0;
    LARKSPAN_TRY(merge_float(wire_type, value, reader));
    values.push_back(value);
    return Ok{};
  }
  LARKSPAN_TRY_ASSIGN(std::uint64_t length, reader.varint());
  // The length is checked against the input first, so an oversized length fails before any resize.
  if (length > reader.remaining()) return err(decode_errors::buffer_underflow());
  // Whole elements in one copy; a partial last element reads on past the record, as
  // element-wise reading would, and then fails.
  const std::size_t whole = static_cast<std::size_t>(length) / 4;
  LARKSPAN_TRY_ASSIGN(const std::uint8_t* bytes, reader.take(whole * 4));
  const std::size_t first = values.size();
  values.resize(first + whole);
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian host the floats' bytes are already in wire order, and memcpy is skipped
    // when there is nothing to copy.
    if (whole != 0) std::memcpy(values.data() + first, bytes, whole * 4);
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      std::uint32_t bits = 0;
      // A big-endian host rebuilds each float from its bytes, last byte first.
      for (int b = 3; b >= 0; --b) bits = (bits << 8) | bytes[i * 4 + b];
      values[first + i] = std::bit_cast<float>(bits);
    }
  }
  // For a 10-byte record two floats are kept, then take(4) covers the 2 trailing bytes and 2
  // beyond them. It fails with underflow if fewer than 4 bytes remain, otherwise with
  // delimited_length_exceeded. The floats already appended stay in values.
  if (length % 4 != 0) {
    LARKSPAN_TRY(reader.take(4));
    return err(decode_errors::delimited_length_exceeded());
  }
  return Ok{};
}

DecodeResult<void> merge_repeated_uint32(WireType wire_type, std::vector<std::uint32_t>& values,
                                         Reader& reader) {
  // The unpacked form carries one varint per record, truncated as in merge_uint32.
  if (wire_type != WireType::kLengthDelimited) {
    std::uint32_t value = 0;
    LARKSPAN_TRY(merge_uint32(wire_type, value, reader));
    values.push_back(value);
    return Ok{};
  }
  return merge_loop(reader, [&]() -> DecodeResult<void> {
    LARKSPAN_TRY_ASSIGN(std::uint64_t raw, reader.varint());
    // Each packed varint is cut to its low 32 bits, as in merge_uint32.
    values.push_back(static_cast<std::uint32_t>(raw));
    return Ok{};
  });
}

}  // namespace larkspan::proto
