// Struct, Value and ListValue: their encoding and decoding as the standard defines them.
#include "larkspan/proto/struct.h"

#include <bit>
#include <cstring>

#include "larkspan/common/tree_walk.h"
#include "larkspan/proto/message_codec.h"
#include "struct_reader.h"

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

// The double's bits go out unchanged as a little-endian fixed64.
void write_number_value(FieldSink& sink, double value) {
  sink.fixed64_field(Value::kNumberValue, std::bit_cast<std::uint64_t>(value));
}

void write_string_value(FieldSink& sink, std::string_view value) {
  // Unlike string_field, bytes_field writes an empty string too, so the Value still records which
  // kind it holds.
  sink.bytes_field(Value::kStringValue, value);
}

void write_bool_value(FieldSink& sink, bool value) {
  // false is written as 0 rather than left out, for the same reason.
  sink.varint_field(Value::kBoolValue, value ? 1 : 0);
}

namespace {

// A record is key, length prefix and body: field 1 with 5 bytes takes 1 + 1 + 5 = 7 bytes.
std::size_t record_size(std::uint32_t number, std::size_t length) {
  return key_size(number) + varint_size(length) + length;
}

// The length of the entry's Value: its one field.
std::size_t plain_value_size(const PlainEntry& entry) {
  switch (entry.kind) {
    case PlainEntry::Kind::kString:
      return record_size(Value::kStringValue, entry.text.size());
    case PlainEntry::Kind::kNumber:
      // A number takes a key and eight fixed bytes. A bool takes a key and a single 0 or 1 byte.
      return key_size(Value::kNumberValue) + 8;
    case PlainEntry::Kind::kBool:
      return key_size(Value::kBoolValue) + 1;
  }
  return 0;
}

// A map entry's key (field 1) and value (field 2) records.
std::size_t plain_entry_contents_size(const PlainEntry& entry) {
  return record_size(1, entry.key.size()) + record_size(2, plain_value_size(entry));
}

std::uint8_t* put_key(std::uint8_t* out, std::uint32_t number, WireType type) {
  return out + put_varint(out, make_key(number, type));
}

std::uint8_t* put_record_head(std::uint8_t* out, std::uint32_t number, std::size_t length) {
  out = put_key(out, number, WireType::kLengthDelimited);
  return out + put_varint(out, length);
}

std::uint8_t* put_text(std::uint8_t* out, std::uint32_t number, std::string_view text) {
  out = put_record_head(out, number, text.size());
  // memcpy is skipped for empty text, whose data pointer may be null.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// With one-byte keys, key "a" with string "xy" gives a Value of 1 + 1 + 2 = 4 bytes, contents of 3
// + 6 = 9 bytes and an entry of 1 + 1 + 9 = 11 bytes.
std::size_t plain_entry_size(const PlainEntry& entry) {
  return record_size(Struct::kFields, plain_entry_contents_size(entry));
}

// The caller must give room for plain_entry_size(entry) bytes. The layout below is the same one
// that function counts, and the pointer past the last byte is returned.
std::uint8_t* put_plain_entry(std::uint8_t* out, const PlainEntry& entry) {
  const std::size_t value_size = plain_value_size(entry);
  out = put_record_head(out, Struct::kFields,
                        record_size(1, entry.key.size()) + record_size(2, value_size));
  out = put_text(out, 1, entry.key);
  out = put_record_head(out, 2, value_size);
  switch (entry.kind) {
    case PlainEntry::Kind::kString:
      return put_text(out, Value::kStringValue, entry.text);
    case PlainEntry::Kind::kNumber: {
      out = put_key(out, Value::kNumberValue, WireType::kSixtyFourBit);
      const auto bits = std::bit_cast<std::uint64_t>(entry.number);
      if constexpr (std::endian::native == std::endian::little) {
        // On a little-endian host the double's bytes are already in wire order.
        std::memcpy(out, &bits, 8);
        return out + 8;
      }
      for (int i = 0; i < 8; ++i) *out++ = static_cast<std::uint8_t>(bits >> (8 * i));
      return out;
    }
    case PlainEntry::Kind::kBool:
      out = put_key(out, Value::kBoolValue, WireType::kVarint);
      *out++ = entry.number != 0 ? 1 : 0;
      return out;
  }
  return out;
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

// ---- Encoding, through a walk of the tree

namespace {

// How a Struct's tree is made, for the walk.
struct StructShape {
  using Value = proto::Value;
  using Map = decltype(Struct::fields);
  using List = std::vector<proto::Value>;

  // Returns null for any kind other than Struct, and as_list does the same for ListValue.
  static const Map* as_map(const Value& value) {
    const auto* nested = std::get_if<Struct>(&value.kind);
    return nested != nullptr ? &nested->fields : nullptr;
  }
  static const List* as_list(const Value& value) {
    const auto* nested = std::get_if<ListValue>(&value.kind);
    return nested != nullptr ? &nested->values : nullptr;
  }
  static const std::string& key(const Map::value_type& entry) { return entry.first; }
  static const Value& value(const Map::value_type& entry) { return entry.second; }
};

// A kind that is neither a Struct nor a ListValue; a Value without a kind writes nothing.
void write_leaf_kind(FieldSink& sink, const Value& value) {
  struct Writer {
    FieldSink& sink;
    void operator()(std::monostate) const {}
    void operator()(NullValue null) const { write_null_value(sink, null); }
    void operator()(double number) const { write_number_value(sink, number); }
    void operator()(const std::string& text) const { write_string_value(sink, text); }
    void operator()(bool flag) const { write_bool_value(sink, flag); }
    // Struct and ListValue write nothing here; the walk reaches them through StructShape.
    void operator()(const Struct&) const {}
    void operator()(const ListValue&) const {}
  };
  std::visit(Writer{sink}, value.kind);
}

auto contents_writer(FieldSink& sink) {
  // Every encode_raw below hands the walk this writer, which holds the sink and the leaf callback.
  return StructContentsWriter{
      sink, [](FieldSink& out, const Value& value) { write_leaf_kind(out, value); }};
}

}  // namespace

// Entries in key order, as the map keeps them.
void Struct::encode_raw(FieldSink& sink) const {
  tree_walk::walk_entries<StructShape>(fields, contents_writer(sink));
}

void ListValue::encode_raw(FieldSink& sink) const {
  tree_walk::walk_items<StructShape>(values, contents_writer(sink));
}

void Value::encode_raw(FieldSink& sink) const {
  // A Value is walked as a single node, so a nested Struct or ListValue kind is written as a
  // record inside it.
  tree_walk::walk_value<StructShape>(*this, contents_writer(sink));
}

// ---- Decoding: the fields of a message read at the top level; nested records through the
// StructReader.

DecodeResult<void> Struct::merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                       DecodeContext context) {
  // Each call builds a StructReader over the caller's reader, so the caller's position moves as
  // the field is read.
  return StructReader(reader).field(*this, number, wire_type, context);
}

DecodeResult<void> ListValue::merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                          DecodeContext context) {
  return StructReader(reader).field(*this, number, wire_type, context);
}

DecodeResult<void> Value::merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                      DecodeContext context) {
  return StructReader(reader).field(*this, number, wire_type, context);
}

DecodeResult<void> merge_message(WireType wire_type, Struct& message, Reader& reader,
                                 DecodeContext context) {
  // record takes a whole length-delimited record of the given wire type, unlike field, which reads
  // one field of a message already open.
  return StructReader(reader).record(message, wire_type, context);
}

DecodeResult<void> merge_message(WireType wire_type, Value& message, Reader& reader,
                                 DecodeContext context) {
  return StructReader(reader).record(message, wire_type, context);
}

DecodeResult<void> merge_message(WireType wire_type, ListValue& message, Reader& reader,
                                 DecodeContext context) {
  return StructReader(reader).record(message, wire_type, context);
}

LARKSPAN_PROTO_DEFINE_MESSAGE(ListValue)
LARKSPAN_PROTO_DEFINE_MESSAGE(Struct)
LARKSPAN_PROTO_DEFINE_MESSAGE(Value)

}  // namespace larkspan::proto
