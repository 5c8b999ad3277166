// The whole-message entry points shared by every message type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/reader.h"

namespace larkspan::proto {

// Untrusted bytes held in a string, viewed as bytes.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class M>
std::size_t encoded_len_of(const M& message) {
  return measure_fields([&message](FieldSink& sink) { message.encode_raw(sink); });
}

// The whole message into the transport's buffer type, written once in place.
template <class M>
void encode_message(const M& message, std::string& out) {
  encode_fields(out, [&message](FieldSink& sink) { message.encode_raw(sink); });
}

// The same appended to a byte vector, the form the tests compare: through a copy, which the
// client never makes.
template <class M>
void encode_message(const M& message, std::vector<std::uint8_t>& out) {
  std::string bytes;
  encode_message(message, bytes);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A singular message field: written when present, even when empty.
template <class M>
void write_optional_message(FieldSink& sink, std::uint32_t number,
                            const std::optional<M>& message) {
  if (!message) return;
  sink.begin_message(number);
  message->encode_raw(sink);
  sink.end_message();
}

// A repeated message field: one record per element, empty ones included.
template <class M>
void write_repeated_message(FieldSink& sink, std::uint32_t number, const std::vector<M>& messages) {
  for (const M& message : messages) {
    sink.begin_message(number);
    message.encode_raw(sink);
    sink.end_message();
  }
}

// A map entry: its record begun and its key written (the key is written even when empty, as
// the standard encoders do), then the value's record begun; the value's fields follow, then
// end_map_entry.
inline void begin_map_entry(FieldSink& sink, std::uint32_t number, std::string_view key) {
  sink.begin_message(number);
  sink.bytes_field(1, key);
  sink.begin_message(2);
}
inline void end_map_entry(FieldSink& sink) {
  sink.end_message();
  sink.end_message();
}

// A map from string to message, its entries in ascending key order so that equal maps encode
// to equal bytes whatever their hash order.
template <class Map>
void write_message_map(FieldSink& sink, std::uint32_t number, const Map& map) {
  const auto write_entry = [&sink, number](const typename Map::value_type& entry) {
    begin_map_entry(sink, number, entry.first);
    entry.second.encode_raw(sink);
    end_map_entry(sink);
  };
  if constexpr (requires { typename Map::key_compare; }) {
    for (const auto& entry : map) write_entry(entry);  // already in key order
  } else {
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) write_entry(*entry);
  }
}

}  // namespace larkspan::proto

// The whole-message members every message offers alike (encoded_len, encode, decode), inside
// the definition of a message M that has encode_raw and merge_field. A macro rather than a
// base class, so that messages stay plain aggregates.
#define LARKSPAN_PROTO_MESSAGE(M)                                                         \
  LARKSPAN_PROTO_ENCODING_MEMBERS(M)                                                      \
  static ::larkspan::proto::DecodeResult<M> decode(std::span<const std::uint8_t> bytes) { \
    return ::larkspan::proto::decode_message<M>(::larkspan::proto::Reader(bytes));        \
  }

// encoded_len and encode alone, for messages that decode in a way of their own.
#define LARKSPAN_PROTO_ENCODING_MEMBERS(M)            \
  std::size_t encoded_len() const {                   \
    return ::larkspan::proto::encoded_len_of(*this);  \
  }                                                   \
  void encode(std::vector<std::uint8_t>& out) const { \
    ::larkspan::proto::encode_message(*this, out);    \
  }

// For messages that hold one another (Struct, ListValue and Value), whose members can be defined
// only once all of them are complete: inside the definition of M, the declarations of every
// member; LARKSPAN_PROTO_DEFINE_MESSAGE(M) in a source defines all but encode_raw and
// merge_field.
#define LARKSPAN_PROTO_DECLARE_MESSAGE(M)                                           \
  void encode_raw(::larkspan::proto::FieldSink& sink) const;                        \
  std::size_t encoded_len() const;                                                  \
  void encode(std::vector<std::uint8_t>& out) const;                                \
  ::larkspan::proto::DecodeResult<void> merge_field(                                \
      std::uint32_t number, ::larkspan::proto::WireType wire_type,                  \
      ::larkspan::proto::Reader& reader, ::larkspan::proto::DecodeContext context); \
  static ::larkspan::proto::DecodeResult<M> decode(std::span<const std::uint8_t> bytes);

// In a source, once every message M holds is complete: the whole-message members that
// LARKSPAN_PROTO_DECLARE_MESSAGE(M) declared.
#define LARKSPAN_PROTO_DEFINE_MESSAGE(M)                                              \
  std::size_t M::encoded_len() const {                                                \
    return ::larkspan::proto::encoded_len_of(*this);                                  \
  }                                                                                   \
  void M::encode(std::vector<std::uint8_t>& out) const {                              \
    ::larkspan::proto::encode_message(*this, out);                                    \
  }                                                                                   \
  ::larkspan::proto::DecodeResult<M> M::decode(std::span<const std::uint8_t> bytes) { \
    return ::larkspan::proto::decode_message<M>(::larkspan::proto::Reader(bytes));    \
  }
