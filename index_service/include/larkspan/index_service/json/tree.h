// What the buffered tree (Node) and the generic value (Value) share: a JSON value in memory, of
// one of eight kinds, built by kind and read by kind. How an object's members are kept (body
// order, or sorted and unique) is for the derived class `Self` to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace larkspan::index_service::json {

// One member of an object.
template <class Self>
struct Keyed {
  std::string key;  // escapes resolved
  Self value;

  bool operator==(const Keyed& other) const = default;
};

template <class Self>
class Tree {
 public:
  using Array = std::vector<Self>;
  using Object = std::vector<Keyed<Self>>;

  // Listed in the order of the alternatives held.
  enum class Kind { kNull, kBool, kUnsigned, kSigned, kFloat, kString, kArray, kObject };

  static Self boolean(bool value) { return make<1>(value); }
  static Self unsigned_integer(std::uint64_t value) { return make<2>(value); }
  static Self signed_integer(std::int64_t value) { return make<3>(value); }
  static Self floating(double value) { return make<4>(value); }
  static Self string(std::string value) { return make<5>(std::move(value)); }
  static Self array(Array items) { return make<6>(std::move(items)); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Each gives the held value when the value is of that kind, else null.
  const bool* as_bool() const { return std::get_if<1>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<2>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<3>(&data_); }
  const double* as_float() const { return std::get_if<4>(&data_); }
  const std::string* as_string() const { return std::get_if<5>(&data_); }
  const Array* as_array() const { return std::get_if<6>(&data_); }
  const Object* as_object() const { return std::get_if<7>(&data_); }

  bool operator==(const Tree& other) const { return data_ == other.data_; }

 protected:
  // The object kind, members kept as given.
  static Self object_as_given(Object members) { return make<7>(std::move(members)); }

 private:
  template <std::size_t kIndex, class T>
  static Self make(T&& value) {
    Self self;
    static_cast<Tree&>(self).data_ = Data(std::in_place_index<kIndex>, std::forward<T>(value));
    return self;
  }

  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object>;
  Data data_;
};

}  // namespace larkspan::index_service::json
