// The field kinds of the response models.
#include "models/model_decoding.h"

#include <limits>

namespace larkspan::index_service::model_decoding {

// Accepts only a string node; any other kind returns false and leaves `field` as it was.
bool decode_value(const json::Node& node, std::optional<std::string>& field) {
  const std::string* text = node.as_string();
  if (text == nullptr) return false;
  field = *text;
  return true;
}

bool decode_value(const json::Node& node, std::optional<std::int32_t>& field) {
  // Float nodes are refused even when integral (1536.0, 1e3, -0); out of range is refused too.
  if (const std::uint64_t* value = node.as_unsigned()) {
    // An unsigned node can only be too large, so only the upper bound is checked: 3000000000 is
    // refused, while 2147483647 fits.
    if (*value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    field = static_cast<std::int32_t>(*value);
    return true;
  }
  // Signed nodes are checked against both bounds, so -5 is accepted and -3000000000 is refused.
  if (const std::int64_t* value = node.as_signed()) {
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    field = static_cast<std::int32_t>(*value);
    return true;
  }
  return false;
}

// Accepts only a boolean node; numbers such as 0 or 1 are refused.
bool decode_value(const json::Node& node, std::optional<bool>& field) {
  const bool* value = node.as_bool();
  if (value == nullptr) return false;
  field = *value;
  return true;
}

// Every item must be a string: ["a", 1] or ["a", null] returns false. The list is built locally
// and assigned only at the end, so `field` is untouched on failure.
bool decode_value(const json::Node& node, std::optional<std::vector<std::string>>& field) {
  const json::Node::Array* items = node.as_array();
  if (items == nullptr) return false;
  std::vector<std::string> texts;
  texts.reserve(items->size());
  for (const json::Node& item : *items) {
    const std::string* text = item.as_string();
    if (text == nullptr) return false;
    texts.push_back(*text);
  }
  field = std::move(texts);
  return true;
}

}  // namespace larkspan::index_service::model_decoding
