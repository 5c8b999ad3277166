// FieldSink: the encoder's output, run twice over the same field-writing code.
//
// The first (measuring) pass records the length of every nested message and packed record, so
// the second (writing) pass can put each length prefix before its contents: the message is
// written once, straight into the caller's buffer, with no intermediate copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/proto/function_ref.h"
#include "larkspan/proto/wire.h"

namespace larkspan::proto {

class FieldSink {
 public:
  // A measuring sink; `start_writing` turns it into a writing one.
  FieldSink() = default;
  FieldSink(const FieldSink&) = delete;
  FieldSink& operator=(const FieldSink&) = delete;
  FieldSink(FieldSink&&) = default;
  FieldSink& operator=(FieldSink&&) = default;

  // Measuring again from nothing, with the room of its records kept: one sink reused for many
  // small messages allocates only for the first.
  void restart();

  bool measuring() const { return out_ == nullptr; }
  // Measuring: the bytes counted so far.
  std::size_t measured_size() const { return size_; }
  // Ends the measuring pass and reserves its size at the end of `out`, a string: the buffer type
  // that the transport sends.
  void start_writing(std::string& out);

  // Written whatever the value (repeated elements, oneof members, map entries).
  void varint_field(std::uint32_t number, std::uint64_t value);
  void fixed32_field(std::uint32_t number, std::uint32_t bits);
  void fixed64_field(std::uint32_t number, std::uint64_t bits);
  void bytes_field(std::uint32_t number, std::string_view bytes);

  // Singular proto3 fields: nothing is written for the empty string, 0, false or +0.0.
  void string_field(std::uint32_t number, std::string_view value);
  void uint32_field(std::uint32_t number, std::uint32_t value);
  void bool_field(std::uint32_t number, bool value);
  void float_field(std::uint32_t number, float value);

  // Packed repeated fields: one record, nothing when empty.
  void packed_floats(std::uint32_t number, std::span<const float> values);
  // The same with `count` floats written by `fill` straight into the output, as little-endian
  // bytes (4 per float, not aligned); `fill` runs in the writing pass only.
  void packed_floats(std::uint32_t number, std::size_t count,
                     FunctionRef<void(std::uint8_t* out)> fill);
  // The same with the `count * 4` bytes at `as_is` appended as they lie and `fill` then run over
  // them in place: one pass over the output, where a fill alone has its room cleared first.
  void packed_floats(std::uint32_t number, std::size_t count, const std::uint8_t* as_is,
                     FunctionRef<void(std::uint8_t* out)> fill);
  void packed_uint32s(std::uint32_t number, std::span<const std::uint32_t> values);

  // Bytes that already are the encoding of fields, as they are.
  void raw_bytes(std::string_view bytes);

  // A nested message (or map entry) record: the fields written in between are its contents.
  void begin_message(std::uint32_t number);
  void end_message();

 private:
  // Inline, as they run for every field in both passes; the rarer parts out of line.
  void put_key(std::uint32_t number, WireType type) { put_varint(make_key(number, type)); }
  void put_varint(std::uint64_t value) {
    if (measuring()) {
      size_ += varint_size(value);
    } else if (value < 0x80) {
      out_->push_back(static_cast<char>(value));  // most: keys and short lengths
    } else {
      append_varint(value);
    }
  }
  void put_bytes(const void* data, std::size_t size) {
    if (measuring()) {
      size_ += size;
    } else if (size != 0) {
      append(static_cast<const std::uint8_t*>(data), size);
    }
  }
  void append_varint(std::uint64_t value);
  void append(const std::uint8_t* bytes, std::size_t size);
  // Appends `size` bytes for the caller to fill; returns where they start.
  std::uint8_t* append_room(std::size_t size);
  std::size_t written_size() const;
  std::uint8_t* written_at(std::size_t offset);
  // Measuring: records a length; writing: hands back the recorded one.
  std::size_t recorded_length(std::size_t measured);

  std::string* out_ = nullptr;  // writing: where to
  std::size_t size_ = 0;
  std::vector<std::size_t> lengths_;  // every recorded length, in the order first met
  std::size_t next_length_ = 0;
  // Measuring: (slot in lengths_, size at the start) of each open message; writing: the end
  // offset each open message must reach.
  std::vector<std::size_t> open_;
};

// Writes the fields of one message (or of several, as nested records).
using FieldWriter = FunctionRef<void(FieldSink&)>;

// Appends the encoding of the fields that `write_fields` writes to `out`; `write_fields` runs
// twice and must write the same both times.
void encode_fields(std::string& out, FieldWriter write_fields);
// The number of bytes `encode_fields` would append.
std::size_t measure_fields(FieldWriter write_fields);

}  // namespace larkspan::proto
