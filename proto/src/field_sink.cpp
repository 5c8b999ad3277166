// FieldSink: measuring and writing passes of the encoder.
#include "larkspan/proto/field_sink.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace larkspan::proto {

// Returns the sink to its starting state, with no output buffer, no recorded lengths, no open
// messages and a measured size of zero, ready for a new measuring pass.
void FieldSink::restart() {
  out_ = nullptr;
  size_ = 0;
  lengths_.clear();
  next_length_ = 0;
  open_.clear();
}

// Switches from measuring to writing. The measured size_ is final here, so the whole encoding fits
// in one reservation: with 90 of 100 bytes used and 50 measured, 140 bytes are needed and 200 are
// reserved.
void FieldSink::start_writing(std::string& out) {
  assert(measuring() && open_.empty());
  // Geometric growth, so appending many messages to one buffer stays linear.
  const std::size_t needed = out.size() + size_;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  out_ = &out;
  // The writing pass reads the recorded lengths back from the first one, in the order the
  // measuring pass stored them.
  next_length_ = 0;
}

void FieldSink::append(const std::uint8_t* bytes, std::size_t size) {
  out_->append(reinterpret_cast<const char*>(bytes), size);
}

// Grows the buffer by size bytes, which std::string fills with zeros, and returns where they
// start. The pointer holds only until the buffer grows again.
std::uint8_t* FieldSink::append_room(std::size_t size) {
  const std::size_t start = written_size();
  out_->resize(start + size);
  return written_at(start);
}

std::uint8_t* FieldSink::written_at(std::size_t offset) {
  return reinterpret_cast<std::uint8_t*>(out_->data()) + offset;
}

std::size_t FieldSink::written_size() const {
  return out_->size();
}

void FieldSink::append_varint(std::uint64_t value) {
  // Ten bytes hold any 64-bit varint at seven bits per byte.
  std::uint8_t bytes[10];
  append(bytes, proto::put_varint(bytes, value));
}

// Keeps the two passes in step. While measuring, the length is stored and returned. While writing,
// the argument is ignored and the next stored length is returned, so both passes must ask for
// lengths in the same order.
std::size_t FieldSink::recorded_length(std::size_t measured) {
  if (measuring()) {
    lengths_.push_back(measured);
    return measured;
  }
  assert(next_length_ < lengths_.size());
  return lengths_[next_length_++];
}

void FieldSink::varint_field(std::uint32_t number, std::uint64_t value) {
  put_key(number, WireType::kVarint);
  put_varint(value);
}

void FieldSink::fixed32_field(std::uint32_t number, std::uint32_t bits) {
  put_key(number, WireType::kThirtyTwoBit);
  // Bytes are placed least significant first by shifting, so the field is little-endian on any
  // host.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  put_bytes(bytes, 4);
}

void FieldSink::fixed64_field(std::uint32_t number, std::uint64_t bits) {
  put_key(number, WireType::kSixtyFourBit);
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  put_bytes(bytes, 8);
}

void FieldSink::bytes_field(std::uint32_t number, std::string_view bytes) {
  put_key(number, WireType::kLengthDelimited);
  put_varint(bytes.size());
  put_bytes(bytes.data(), bytes.size());
}

void FieldSink::raw_bytes(std::string_view bytes) {
  put_bytes(bytes.data(), bytes.size());
}

// An empty string is left out, as are a zero integer and false below, so absence stands for the
// default.
void FieldSink::string_field(std::uint32_t number, std::string_view value) {
  if (!value.empty()) bytes_field(number, value);
}

void FieldSink::uint32_field(std::uint32_t number, std::uint32_t value) {
  if (value != 0) varint_field(number, value);
}

void FieldSink::bool_field(std::uint32_t number, bool value) {
  if (value) varint_field(number, 1);
}

void FieldSink::float_field(std::uint32_t number, float value) {
  // By bits: -0.0 is kept, as the standard encoders keep it.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if (bits != 0) fixed32_field(number, bits);
}

void FieldSink::packed_floats(std::uint32_t number, std::span<const float> values) {
  if constexpr (std::endian::native == std::endian::little) {
    // Appended as they lie, without the cleared room that a fill would overwrite.
    if (values.empty()) return;
    put_key(number, WireType::kLengthDelimited);
    put_varint(values.size() * 4);
    put_bytes(values.data(), values.size() * 4);
  } else {
    packed_floats(number, values.size(), [&](std::uint8_t* out) {
      for (float value : values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(bits >> (8 * i));
      }
    });
  }
}

void FieldSink::packed_floats(std::uint32_t number, std::size_t count,
                              FunctionRef<void(std::uint8_t* out)> fill) {
  packed_floats(number, count, nullptr, fill);
}

void FieldSink::packed_floats(std::uint32_t number, std::size_t count, const std::uint8_t* as_is,
                              FunctionRef<void(std::uint8_t* out)> fill) {
  if (count == 0) return;
  put_key(number, WireType::kLengthDelimited);
  put_varint(count * 4);
  if (measuring()) {
    size_ += count * 4;
    return;
  }
  if (as_is == nullptr) {
    // With no bytes to copy, the fill writes into the zeroed room.
    fill(append_room(count * 4));
    return;
  }
  // The offset is taken before appending, because the append may move the buffer. The fill then
  // patches the copied bytes in place.
  const std::size_t start = written_size();
  append(as_is, count * 4);
  fill(written_at(start));
}

void FieldSink::packed_uint32s(std::uint32_t number, std::span<const std::uint32_t> values) {
  if (values.empty()) return;
  // The payload is summed only while measuring, and the writing pass gets it back from
  // recorded_length. For {1, 300} it is 1 + 2 = 3 bytes.
  std::size_t payload = 0;
  if (measuring()) {
    for (std::uint32_t value : values) payload += varint_size(value);
  }
  put_key(number, WireType::kLengthDelimited);
  put_varint(recorded_length(payload));
  for (std::uint32_t value : values) put_varint(value);
}

void FieldSink::begin_message(std::uint32_t number) {
  put_key(number, WireType::kLengthDelimited);
  if (measuring()) {
    // While measuring, each open message holds two entries: the index of its length slot, then the
    // size reached after its key.
    open_.push_back(lengths_.size());
    open_.push_back(size_);
    lengths_.push_back(0);  // filled in by end_message
    return;
  }
  // The argument is unused here, because writing returns the stored length. The slot was reserved
  // at begin, so an outer message's length precedes its inner ones in lengths_ in both passes.
  const std::size_t length = recorded_length(0);
  put_varint(length);
  // While writing, each open message holds one entry: the offset where its contents must end.
  open_.push_back(written_size() + length);
}

void FieldSink::end_message() {
  assert(!open_.empty());
  if (measuring()) {
    const std::size_t start = open_.back();
    open_.pop_back();
    const std::size_t slot = open_.back();
    open_.pop_back();
    const std::size_t length = size_ - start;
    lengths_[slot] = length;
    // The length prefix was not counted at begin, so its size is added now. A 200-byte body adds a
    // 2-byte prefix.
    size_ += varint_size(length);
    return;
  }
  // Both passes ran the same code, so the contents fill exactly the recorded length.
  assert(written_size() == open_.back());
  open_.pop_back();
}

// write_fields runs twice, first measuring and then writing, so it must make the same calls both
// times.
void encode_fields(std::string& out, FieldWriter write_fields) {
  FieldSink sink;
  write_fields(sink);
  sink.start_writing(out);
  write_fields(sink);
}

// Runs only a measuring pass, so nothing is written.
std::size_t measure_fields(FieldWriter write_fields) {
  FieldSink sink;
  write_fields(sink);
  return sink.measured_size();
}

}  // namespace larkspan::proto
