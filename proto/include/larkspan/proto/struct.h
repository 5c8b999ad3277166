// The well-known types Struct, Value and ListValue, which carry metadata and filters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/message_codec.h"
#include "larkspan/proto/reader.h"

namespace larkspan::proto {

struct Value;

// The null kind: an enum whose only named value is 0; other numbers are kept as they came.
enum class NullValue : std::int32_t { kNullValue = 0 };

struct ListValue {
  static constexpr std::string_view kName = "ListValue";
  static constexpr std::uint32_t kValues = 1;

  std::vector<Value> values;

  LARKSPAN_PROTO_DECLARE_MESSAGE(ListValue)
  friend bool operator==(const ListValue& a, const ListValue& b);
};

struct Struct {
  static constexpr std::string_view kName = "Struct";
  static constexpr std::uint32_t kFields = 1;

  // Ascending key order, which is also the order written.
  std::map<std::string, Value, std::less<>> fields;

  LARKSPAN_PROTO_DECLARE_MESSAGE(Struct)
  friend bool operator==(const Struct& a, const Struct& b);
};

struct Value {
  static constexpr std::string_view kName = "Value";
  static constexpr std::uint32_t kNullValue = 1;
  static constexpr std::uint32_t kNumberValue = 2;
  static constexpr std::uint32_t kStringValue = 3;
  static constexpr std::uint32_t kBoolValue = 4;
  static constexpr std::uint32_t kStructValue = 5;
  static constexpr std::uint32_t kListValue = 6;

  // monostate: no kind set.
  using Kind =
      std::variant<std::monostate, NullValue, double, std::string, bool, Struct, ListValue>;
  Kind kind;

  LARKSPAN_PROTO_DECLARE_MESSAGE(Value)
  bool operator==(const Value&) const = default;
};

inline bool operator==(const ListValue& a, const ListValue& b) {
  return a.values == b.values;
}
inline bool operator==(const Struct& a, const Struct& b) {
  return a.fields == b.fields;
}

// Writing metadata straight from other data, without building a Struct: inside a Struct's
// contents, each entry is begin_struct_entry, exactly one kind, end_struct_entry; inside a
// ListValue's contents, each element is begin_list_element, one kind, end_list_element.
void begin_struct_entry(FieldSink& sink, std::string_view key);
void end_struct_entry(FieldSink& sink);
void begin_list_element(FieldSink& sink);
void end_list_element(FieldSink& sink);

// The kinds of a Value; a oneof member is written even when it holds its default.
void write_null_value(FieldSink& sink, NullValue value = NullValue::kNullValue);
void write_number_value(FieldSink& sink, double value);
void write_string_value(FieldSink& sink, std::string_view value);
void write_bool_value(FieldSink& sink, bool value);
// A whole Struct entry whose value is a string, a number or a bool: the same bytes as
// begin_struct_entry, the kind and end_struct_entry, put straight where they go, their lengths
// worked out beforehand.
struct PlainEntry {
  enum class Kind { kString, kNumber, kBool };
  std::string_view key;
  Kind kind = Kind::kString;
  std::string_view text;  // kString
  double number = 0;      // kNumber; kBool: true when not 0
};
std::size_t plain_entry_size(const PlainEntry& entry);
// Puts `entry` at `out`, which has plain_entry_size(entry) bytes of room; returns their end.
std::uint8_t* put_plain_entry(std::uint8_t* out, const PlainEntry& entry);
// A Struct's contents (entries) follow, then end_struct_value.
void begin_struct_value(FieldSink& sink);
void end_struct_value(FieldSink& sink);
// A ListValue's contents (elements) follow, then end_list_value.
void begin_list_value(FieldSink& sink);
void end_list_value(FieldSink& sink);

// A tree of maps and lists as Struct and ListValue contents: the visitor of a tree walk
// (larkspan/common/tree_walk.h), where `write_leaf(sink, leaf)` writes a leaf as the kind of its
// Value. Written without recursion, however deep the tree.
template <class WriteLeaf>
struct StructContentsWriter {
  FieldSink& sink;
  WriteLeaf write_leaf;

  void entry(std::string_view key) { begin_struct_entry(sink, key); }
  void end_entry() { end_struct_entry(sink); }
  void item() { begin_list_element(sink); }
  void end_item() { end_list_element(sink); }
  template <class Leaf>
  void leaf(const Leaf& value) {
    write_leaf(sink, value);
  }
  template <class Map>
  void begin_map(const Map& /*entries*/) {
    begin_struct_value(sink);
  }
  void end_map() { end_struct_value(sink); }
  template <class List>
  void begin_list(const List& /*items*/) {
    begin_list_value(sink);
  }
  void end_list() { end_list_value(sink); }
};
template <class WriteLeaf>
StructContentsWriter(FieldSink&, WriteLeaf) -> StructContentsWriter<WriteLeaf>;

// A record of each, as merge_message reads the record of any message, with the same errors, but
// with the nested records kept in a FrameStack: the deepest nesting the budget allows takes no
// more C stack than a flat one.
DecodeResult<void> merge_message(WireType wire_type, Struct& message, Reader& reader,
                                 DecodeContext context);
DecodeResult<void> merge_message(WireType wire_type, Value& message, Reader& reader,
                                 DecodeContext context);
DecodeResult<void> merge_message(WireType wire_type, ListValue& message, Reader& reader,
                                 DecodeContext context);

}  // namespace larkspan::proto
