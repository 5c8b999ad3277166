// The generic JSON value: any JSON held in memory, object keys unique and in ascending byte order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service::json {

struct Entry;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Entry>;  // sorted by key (byte order), each key once

  enum class Kind { kNull, kBool, kUnsigned, kSigned, kFloat, kString, kArray, kObject };

  Value() = default;  // null
  static Value boolean(bool value);
  static Value unsigned_integer(std::uint64_t value);
  static Value signed_integer(std::int64_t value);
  static Value floating(double value);
  static Value string(std::string value);
  static Value array(Array items);
  // Entries in any order; when a key is given twice, the entry given last wins.
  static Value object(Object entries);

  // The tree's node as a generic value: objects sorted, repeated keys resolved to the last value.
  static Value from_node(const Node& node);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  const bool* as_bool() const { return std::get_if<1>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<2>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<3>(&data_); }
  const double* as_float() const { return std::get_if<4>(&data_); }
  const std::string* as_string() const { return std::get_if<5>(&data_); }
  const Array* as_array() const { return std::get_if<6>(&data_); }
  const Object* as_object() const { return std::get_if<7>(&data_); }

  // Compact JSON: no whitespace, object members in key order (see writer.h for the spelling).
  std::string to_compact_string() const;
  void write_compact(std::string& out) const;

  bool operator==(const Value& other) const;

 private:
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object>;
  explicit Value(Data data);

  Data data_;
};

struct Entry {
  std::string key;
  Value value;

  bool operator==(const Entry& other) const = default;
};

// Defined here, where the element types are complete.
inline Value::Value(Data data) : data_(std::move(data)) {}
inline Value Value::boolean(bool value) {
  return Value(Data(std::in_place_index<1>, value));
}
inline Value Value::unsigned_integer(std::uint64_t value) {
  return Value(Data(std::in_place_index<2>, value));
}
inline Value Value::signed_integer(std::int64_t value) {
  return Value(Data(std::in_place_index<3>, value));
}
inline Value Value::floating(double value) {
  return Value(Data(std::in_place_index<4>, value));
}
inline Value Value::string(std::string value) {
  return Value(Data(std::in_place_index<5>, std::move(value)));
}
inline Value Value::array(Array items) {
  return Value(Data(std::in_place_index<6>, std::move(items)));
}

}  // namespace larkspan::index_service::json
