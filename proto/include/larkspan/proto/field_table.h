// A message's fields as one table (number, name, member), from which a single encoder and a
// single decoder serve every message that lists its fields this way. The writer and the reader
// of a field follow from the member's type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/message_codec.h"
#include "larkspan/proto/reader.h"

namespace larkspan::proto {

template <class M, class T>
struct Field {
  std::uint32_t number;
  const char* name;  // as it appears in decode errors
  T M::*member;
};
template <class M, class T>
Field(std::uint32_t, const char*, T M::*) -> Field<M, T>;

// ---- Writing one field, by the member's type

inline void write_field(FieldSink& sink, std::uint32_t number, const std::string& value) {
  sink.string_field(number, value);
}
inline void write_field(FieldSink& sink, std::uint32_t number, std::uint32_t value) {
  sink.uint32_field(number, value);
}
inline void write_field(FieldSink& sink, std::uint32_t number, bool value) {
  sink.bool_field(number, value);
}
inline void write_field(FieldSink& sink, std::uint32_t number, float value) {
  sink.float_field(number, value);
}
inline void write_field(FieldSink& sink, std::uint32_t number, const std::vector<float>& values) {
  sink.packed_floats(number, values);
}
inline void write_field(FieldSink& sink, std::uint32_t number,
                        const std::vector<std::uint32_t>& values) {
  sink.packed_uint32s(number, values);
}
inline void write_field(FieldSink& sink, std::uint32_t number,
                        const std::vector<std::string>& values) {
  for (const std::string& value : values) sink.bytes_field(number, value);
}
template <class M>
void write_field(FieldSink& sink, std::uint32_t number, const std::optional<M>& message) {
  write_optional_message(sink, number, message);
}
template <class M>
void write_field(FieldSink& sink, std::uint32_t number, const std::vector<M>& messages) {
  write_repeated_message(sink, number, messages);
}
template <class V, class H>
void write_field(FieldSink& sink, std::uint32_t number,
                 const std::unordered_map<std::string, V, H>& map) {
  write_message_map(sink, number, map);
}

// ---- Reading one field, by the member's type

inline DecodeResult<void> merge_value(WireType wire_type, std::string& value, Reader& reader,
                                      DecodeContext) {
  return merge_string(wire_type, value, reader);
}
inline DecodeResult<void> merge_value(WireType wire_type, std::uint32_t& value, Reader& reader,
                                      DecodeContext) {
  return merge_uint32(wire_type, value, reader);
}
inline DecodeResult<void> merge_value(WireType wire_type, bool& value, Reader& reader,
                                      DecodeContext) {
  return merge_bool(wire_type, value, reader);
}
inline DecodeResult<void> merge_value(WireType wire_type, float& value, Reader& reader,
                                      DecodeContext) {
  return merge_float(wire_type, value, reader);
}
inline DecodeResult<void> merge_value(WireType wire_type, std::vector<float>& values,
                                      Reader& reader, DecodeContext) {
  return merge_repeated_float(wire_type, values, reader);
}
inline DecodeResult<void> merge_value(WireType wire_type, std::vector<std::uint32_t>& values,
                                      Reader& reader, DecodeContext) {
  return merge_repeated_uint32(wire_type, values, reader);
}
inline DecodeResult<void> merge_value(WireType wire_type, std::vector<std::string>& values,
                                      Reader& reader, DecodeContext) {
  return merge_repeated_string(wire_type, values, reader);
}
template <class M>
DecodeResult<void> merge_value(WireType wire_type, std::optional<M>& message, Reader& reader,
                               DecodeContext context) {
  return merge_optional_message(wire_type, message, reader, context);
}
template <class M>
DecodeResult<void> merge_value(WireType wire_type, std::vector<M>& messages, Reader& reader,
                               DecodeContext context) {
  return merge_repeated_message(wire_type, messages, reader, context);
}
template <class V, class H>
DecodeResult<void> merge_value(WireType wire_type, std::unordered_map<std::string, V, H>& map,
                               Reader& reader, DecodeContext context) {
  return merge_map_entry(wire_type, map, reader, context);
}

// ---- The whole table

// Every field of M::fields(), in table order.
template <class M>
void write_table_fields(const M& message, FieldSink& sink) {
  std::apply(
      [&](const auto&... field) { (write_field(sink, field.number, message.*field.member), ...); },
      M::fields());
}

// The field numbered `number`, read into its member with the field's context on failure;
// a number the table does not list is skipped.
template <class M>
DecodeResult<void> merge_table_field(M& message, std::uint32_t number, WireType wire_type,
                                     Reader& reader, DecodeContext context) {
  return std::apply(
      [&](const auto&... field) -> DecodeResult<void> {
        DecodeResult<void> result;
        const char* name = nullptr;
        const bool listed =
            ((field.number == number &&
              (result = merge_value(wire_type, message.*field.member, reader, context),
               name = field.name, true)) ||
             ...);
        if (!listed) return skip_field(wire_type, number, reader, context);
        // The name is measured only on failure.
        if (!result.ok()) result.error().push(M::kName, name);
        return result;
      },
      M::fields());
}

// ---- Room for repeated messages

template <class F>
struct FieldValue;
template <class M, class T>
struct FieldValue<Field<M, T>> {
  using type = T;
};

template <class T>
inline constexpr bool kIsRepeatedMessage = false;
template <class E>
inline constexpr bool kIsRepeatedMessage<std::vector<E>> =
    !std::is_arithmetic_v<E> && !std::is_same_v<E, std::string>;

// Reserves room in each repeated message field of M for as many elements as the records of
// `input` (a whole message, not yet read) hold, so that each vector is allocated once instead
// of growing element by element. It only counts: anything malformed ends the count, and reading
// the message then reports it.
template <class M>
void reserve_repeated_messages(M& message, Reader input) {
  constexpr auto kFields = M::fields();
  using Fields = decltype(M::fields());
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    if constexpr ((kIsRepeatedMessage<typename FieldValue<std::tuple_element_t<I, Fields>>::type> ||
                   ...)) {
      std::size_t records[sizeof...(I)] = {};
      while (!input.empty()) {
        auto key = decode_key(input);
        if (!key.ok()) break;
        const Key found = key.value();
        if (!skip_field(found.wire_type, found.number, input, DecodeContext{}).ok()) break;
        if (found.wire_type != WireType::kLengthDelimited) continue;
        ((records[I] += std::get<I>(kFields).number == found.number ? 1 : 0), ...);
      }
      (
          [&] {
            auto& member = message.*std::get<I>(kFields).member;
            if constexpr (kIsRepeatedMessage<std::remove_cvref_t<decltype(member)>>) {
              if (records[I] > 0) member.reserve(member.size() + records[I]);
            }
          }(),
          ...);
    }
  }
  (std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// A whole top-level message, with its repeated message fields reserved first.
template <class M>
DecodeResult<M> decode_table_message(Reader reader) {
  return decode_message<M>(
      reader, [](M& message, const Reader& input) { reserve_repeated_messages(message, input); });
}

}  // namespace larkspan::proto

// Inside the definition of a message M: merge_field and equality from its fields() table.
#define LARKSPAN_PROTO_TABLE_FIELD_MEMBERS(M)                                               \
  ::larkspan::proto::DecodeResult<void> merge_field(                                        \
      std::uint32_t number, ::larkspan::proto::WireType wire_type,                          \
      ::larkspan::proto::Reader& reader, ::larkspan::proto::DecodeContext context) {        \
    return ::larkspan::proto::merge_table_field(*this, number, wire_type, reader, context); \
  }                                                                                         \
  bool operator==(const M&) const = default;

// Inside the definition of a message M: the whole-message members, and merge_field and
// equality from its fields() table.
#define LARKSPAN_PROTO_TABLE_DECODED_MESSAGE(M)                                           \
  LARKSPAN_PROTO_ENCODING_MEMBERS(M)                                                      \
  static ::larkspan::proto::DecodeResult<M> decode(std::span<const std::uint8_t> bytes) { \
    return ::larkspan::proto::decode_table_message<M>(::larkspan::proto::Reader(bytes));  \
  }                                                                                       \
  LARKSPAN_PROTO_TABLE_FIELD_MEMBERS(M)

// The same, and encode_raw from the table as well.
#define LARKSPAN_PROTO_TABLE_MESSAGE(M)                       \
  LARKSPAN_PROTO_TABLE_DECODED_MESSAGE(M)                     \
  void encode_raw(::larkspan::proto::FieldSink& sink) const { \
    ::larkspan::proto::write_table_fields(*this, sink);       \
  }

// LARKSPAN_PROTO_TABLE_MESSAGE(M) but for decode, which M declares and defines in a way of its
// own (one that gives what decode_table_message<M> gives).
#define LARKSPAN_PROTO_TABLE_MESSAGE_OWN_DECODE(M)                                       \
  LARKSPAN_PROTO_ENCODING_MEMBERS(M)                                                     \
  static ::larkspan::proto::DecodeResult<M> decode(std::span<const std::uint8_t> bytes); \
  LARKSPAN_PROTO_TABLE_FIELD_MEMBERS(M)                                                  \
  void encode_raw(::larkspan::proto::FieldSink& sink) const {                            \
    ::larkspan::proto::write_table_fields(*this, sink);                                  \
  }

// In a source, for a message declared with LARKSPAN_PROTO_DECLARE_MESSAGE(M) and a fields()
// table: every member it declared.
#define LARKSPAN_PROTO_DEFINE_TABLE_MESSAGE(M)                                              \
  LARKSPAN_PROTO_DEFINE_MESSAGE(M)                                                          \
  void M::encode_raw(::larkspan::proto::FieldSink& sink) const {                            \
    ::larkspan::proto::write_table_fields(*this, sink);                                     \
  }                                                                                         \
  ::larkspan::proto::DecodeResult<void> M::merge_field(                                     \
      std::uint32_t number, ::larkspan::proto::WireType wire_type,                          \
      ::larkspan::proto::Reader& reader, ::larkspan::proto::DecodeContext context) {        \
    return ::larkspan::proto::merge_table_field(*this, number, wire_type, reader, context); \
  }
