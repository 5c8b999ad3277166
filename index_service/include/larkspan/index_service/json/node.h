// The buffered JSON tree: one whole body as read, pairs in body order, repeated keys kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace larkspan::index_service::json {

struct Member;

class Node {
 public:
  using Array = std::vector<Node>;
  using Object = std::vector<Member>;  // body order; a key given twice stays twice

  // Listed in the order of the alternatives held.
  enum class Kind { kNull, kBool, kUnsigned, kSigned, kFloat, kString, kArray, kObject };

  Node() = default;  // null
  static Node boolean(bool value);
  static Node unsigned_integer(std::uint64_t value);
  static Node signed_integer(std::int64_t value);
  static Node floating(double value);
  static Node string(std::string value);
  static Node array(Array items);
  static Node object(Object members);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Each gives the held value when the node is of that kind, else null.
  const bool* as_bool() const { return std::get_if<1>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<2>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<3>(&data_); }
  const double* as_float() const { return std::get_if<4>(&data_); }
  const std::string* as_string() const { return std::get_if<5>(&data_); }
  const Array* as_array() const { return std::get_if<6>(&data_); }
  const Object* as_object() const { return std::get_if<7>(&data_); }

  bool operator==(const Node& other) const;

 private:
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object>;
  explicit Node(Data data);

  Data data_;
};

struct Member {
  std::string key;  // escapes resolved
  Node value;

  bool operator==(const Member& other) const = default;
};

// Defined here, where the element types are complete.
inline Node::Node(Data data) : data_(std::move(data)) {}
inline Node Node::boolean(bool value) {
  return Node(Data(std::in_place_index<1>, value));
}
inline Node Node::unsigned_integer(std::uint64_t value) {
  return Node(Data(std::in_place_index<2>, value));
}
inline Node Node::signed_integer(std::int64_t value) {
  return Node(Data(std::in_place_index<3>, value));
}
inline Node Node::floating(double value) {
  return Node(Data(std::in_place_index<4>, value));
}
inline Node Node::string(std::string value) {
  return Node(Data(std::in_place_index<5>, std::move(value)));
}
inline Node Node::array(Array items) {
  return Node(Data(std::in_place_index<6>, std::move(items)));
}
inline Node Node::object(Object members) {
  return Node(Data(std::in_place_index<7>, std::move(members)));
}

}  // namespace larkspan::index_service::json
