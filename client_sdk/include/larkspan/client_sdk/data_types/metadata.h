// MetadataValue and MetadataMap: metadata and filter trees as plain values.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "larkspan/common/variant_access.h"

namespace larkspan {

class MetadataValue;

// Ordered by the keys' UTF-8 bytes (std::string compares bytes as unsigned char), which is
// code point order. std::map tolerates the incomplete value type here on every library we use.
using MetadataMap = std::map<std::string, MetadataValue>;

class MetadataValue : public VariantAccess<MetadataValue> {
 public:
  struct StringVal {
    std::string value;
    bool operator==(const StringVal&) const = default;
  };
  struct BoolVal {
    bool value = false;
    bool operator==(const BoolVal&) const = default;
  };
  struct NumberVal {
    double value = 0;
    bool operator==(const NumberVal&) const = default;
  };
  struct ListVal {
    std::vector<MetadataValue> value;
    bool operator==(const ListVal&) const;
  };
  struct DictVal {
    MetadataMap value;
    bool operator==(const DictVal&) const;
  };

  // In the order in which reading from Python tries them.
  using Variant = std::variant<StringVal, BoolVal, NumberVal, ListVal, DictVal>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&> &&
                                              !std::is_same_v<std::decay_t<V>, MetadataValue>>>
  MetadataValue(V&& variant) : variant_(std::forward<V>(variant)) {}  // NOLINT: implicit

  // Out of line: inlined variant moves and copies make g++ 12 warn (falsely) that the
  // inactive alternatives may be used uninitialised, at every caller.
  MetadataValue(const MetadataValue& other);
  MetadataValue(MetadataValue&& other) noexcept;
  MetadataValue& operator=(const MetadataValue& other);
  MetadataValue& operator=(MetadataValue&& other) noexcept;
  ~MetadataValue();

  const Variant& variant() const { return variant_; }
  Variant& variant() { return variant_; }

  // Structural equality; a NaN number equals nothing, as with doubles.
  bool operator==(const MetadataValue& other) const { return variant_ == other.variant_; }

 private:
  friend class VariantAccess<MetadataValue>;
  Variant variant_;
};

inline bool MetadataValue::ListVal::operator==(const ListVal& other) const {
  return value == other.value;
}
inline bool MetadataValue::DictVal::operator==(const DictVal& other) const {
  return value == other.value;
}

// The deepest nesting of lists and dicts that reading from Python accepts; the top-level map
// counts as level 1. Reading, writing back, copying and the message conversions walk a tree
// without recursion (metadata_walk.h); freeing and comparing recurse, in frames small enough
// that this many levels fit a 64 KiB thread.
inline constexpr std::size_t kMaxMetadataDepth = 256;

}  // namespace larkspan
