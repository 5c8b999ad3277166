// The printed form of SparseValues.
#include "larkspan/client_sdk/data_types/sparse_values.h"

#include <algorithm>

#include "larkspan/client_sdk/data_types/float_text.h"

namespace larkspan {
namespace {

constexpr std::size_t kShownItems = 5;

template <class T, class Append>
void append_head(std::string& out, const std::vector<T>& items, Append append_item) {
  out += '[';
  const std::size_t shown = std::min(items.size(), kShownItems);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    append_item(out, items[i]);
  }
  out += ']';
}

}  // namespace

std::string sparse_values_repr(const SparseValues& sparse) {
  // The header is singular and the ellipses are written whether or not anything was cut.
  std::string out = "SparseValue:\n  indices: ";
  append_head(out, sparse.indices,
              [](std::string& text, std::uint32_t index) { text += std::to_string(index); });
  out += "...\n  values: ";
  append_head(out, sparse.values, [](std::string& text, float v) { append_f32_text(text, v); });
  out += " ...";
  return out;
}

}  // namespace larkspan
