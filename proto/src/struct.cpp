// Struct, Value and ListValue: their encoding and decoding as the standard defines them.
#include "larkspan/proto/struct.h"

#include <bit>

#include "larkspan/proto/field_table.h"
#include "larkspan/proto/message_codec.h"

namespace larkspan::proto {

void begin_struct_entry(FieldSink& sink, std::string_view key) {
  begin_map_entry(sink, Struct::kFields, key);
}

void end_struct_entry(FieldSink& sink) {
  end_map_entry(sink);
}

void begin_list_element(FieldSink& sink) {
  sink.begin_message(ListValue::kValues);
}
void end_list_element(FieldSink& sink) {
  sink.end_message();
}

void write_null_value(FieldSink& sink, NullValue value) {
  // int32 on the wire: a negative number is sign-extended to 64 bits.
  sink.varint_field(Value::kNullValue,
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

void write_number_value(FieldSink& sink, double value) {
  sink.fixed64_field(Value::kNumberValue, std::bit_cast<std::uint64_t>(value));
}

void write_string_value(FieldSink& sink, std::string_view value) {
  sink.bytes_field(Value::kStringValue, value);
}

void write_bool_value(FieldSink& sink, bool value) {
  sink.varint_field(Value::kBoolValue, value ? 1 : 0);
}

void begin_struct_value(FieldSink& sink) {
  sink.begin_message(Value::kStructValue);
}
void end_struct_value(FieldSink& sink) {
  sink.end_message();
}
void begin_list_value(FieldSink& sink) {
  sink.begin_message(Value::kListValue);
}
void end_list_value(FieldSink& sink) {
  sink.end_message();
}

// ---- ListValue

LARKSPAN_PROTO_DEFINE_TABLE_MESSAGE(ListValue)

// ---- Struct

// Entries in key order, as the map keeps them.
void Struct::encode_raw(FieldSink& sink) const {
  write_message_map(sink, kFields, fields);
}

DecodeResult<void> Struct::merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                       DecodeContext context) {
  if (number == kFields) {
    return in_field(merge_map_entry(wire_type, fields, reader, context), kName, "fields");
  }
  return skip_field(wire_type, number, reader, context);
}

// ---- Value

void Value::encode_raw(FieldSink& sink) const {
  struct Writer {
    FieldSink& sink;
    void operator()(std::monostate) const {}
    void operator()(NullValue value) const { write_null_value(sink, value); }
    void operator()(double value) const { write_number_value(sink, value); }
    void operator()(const std::string& value) const { write_string_value(sink, value); }
    void operator()(bool value) const { write_bool_value(sink, value); }
    void operator()(const Struct& value) const {
      begin_struct_value(sink);
      value.encode_raw(sink);
      end_struct_value(sink);
    }
    void operator()(const ListValue& value) const {
      begin_list_value(sink);
      value.encode_raw(sink);
      end_list_value(sink);
    }
  };
  std::visit(Writer{sink}, kind);
}

namespace {

// The member of the oneof that `number` selects, kept when already set (so a repeated message
// member merges), else a fresh default that replaces the kind only once read in full.
template <class T, class Merge>
DecodeResult<void> merge_kind(Value::Kind& kind, Merge&& merge) {
  if (T* current = std::get_if<T>(&kind)) return merge(*current);
  T fresh{};
  LARKSPAN_TRY(merge(fresh));
  kind = std::move(fresh);
  return Ok{};
}

DecodeResult<void> merge_kind_field(Value::Kind& kind, std::uint32_t number, WireType wire_type,
                                    Reader& reader, DecodeContext context) {
  switch (number) {
    case Value::kNullValue:
      return merge_kind<NullValue>(kind, [&](NullValue& value) -> DecodeResult<void> {
        auto raw = static_cast<std::int32_t>(value);
        LARKSPAN_TRY(merge_int32(wire_type, raw, reader));
        value = static_cast<NullValue>(raw);
        return Ok{};
      });
    case Value::kNumberValue:
      return merge_kind<double>(
          kind, [&](double& value) { return merge_double(wire_type, value, reader); });
    case Value::kStringValue:
      return merge_kind<std::string>(
          kind, [&](std::string& value) { return merge_string(wire_type, value, reader); });
    case Value::kBoolValue:
      return merge_kind<bool>(kind,
                              [&](bool& value) { return merge_bool(wire_type, value, reader); });
    case Value::kStructValue:
      return merge_kind<Struct>(
          kind, [&](Struct& value) { return merge_message(wire_type, value, reader, context); });
    default:
      return merge_kind<ListValue>(
          kind, [&](ListValue& value) { return merge_message(wire_type, value, reader, context); });
  }
}

}  // namespace

DecodeResult<void> Value::merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                      DecodeContext context) {
  if (number >= kNullValue && number <= kListValue) {
    return in_field(merge_kind_field(kind, number, wire_type, reader, context), kName, "kind");
  }
  return skip_field(wire_type, number, reader, context);
}

LARKSPAN_PROTO_DEFINE_MESSAGE(Struct)
LARKSPAN_PROTO_DEFINE_MESSAGE(Value)

}  // namespace larkspan::proto
