// SparseValues: positions and values of a sparse vector, paired by list position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace larkspan {

// Nothing is validated: lengths may differ, indices may repeat or be unsorted.
struct SparseValues {
  std::vector<std::uint32_t> indices;
  std::vector<float> values;

  bool operator==(const SparseValues&) const = default;
};

// The text of SparseValues.__repr__: at most five items of each list, the values in their
// shortest 32-bit form.
std::string sparse_values_repr(const SparseValues& sparse);

}  // namespace larkspan
