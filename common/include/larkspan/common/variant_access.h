// The `is` and `get_if` accessors of a class that wraps one std::variant in a private member
// `variant_` (CRTP; the class befriends VariantAccess<itself>).
#pragma once

#include <variant>

namespace larkspan {

template <class Holder>
class VariantAccess {
 public:
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(holder().variant_);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&holder().variant_);
  }
  template <class V>
  V* get_if() {
    return std::get_if<V>(&static_cast<Holder&>(*this).variant_);
  }

  bool operator==(const VariantAccess&) const = default;

 private:
  const Holder& holder() const { return static_cast<const Holder&>(*this); }
};

}  // namespace larkspan
