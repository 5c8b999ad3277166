// The printed form of SparseValues.
#include "larkspan/client_sdk/data_types/sparse_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace larkspan {
namespace {

struct ReprCase {
  const char* label;
  SparseValues sparse;
  const char* expected;
};

TEST(SparseValuesReprTest, Texts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // At most five indices and five values are shown, each list followed by a fixed "...". Floats
  // print without float noise (0.1f as 0.1), whole numbers with ".0", and NaN, inf and -0.0 by
  // name. In the fourth row the sixth value, inf, is cut.
  const ReprCase cases[] = {
      {"empty", {{}, {}}, "SparseValue:\n  indices: []...\n  values: [] ..."},
      {"indices cut at five",
       {{1, 2, 3, 4, 5, 6}, {0.5f, 0.25f}},
       "SparseValue:\n  indices: [1, 2, 3, 4, 5]...\n  values: [0.5, 0.25] ..."},
      {"exactly five of each",
       {{0, 1, 2, 3, 4294967295u}, {1, 2, 3, 4, 5}},
       "SparseValue:\n  indices: [0, 1, 2, 3, 4294967295]...\n"
       "  values: [1.0, 2.0, 3.0, 4.0, 5.0] ..."},
      {"values cut at five",
       {{7}, {0.1f, 1e16f, 1.5e-5f, -0.0f, nan, inf}},
       "SparseValue:\n  indices: [7]...\n  values: [0.1, 1e16, 1.5e-5, -0.0, NaN] ..."},
      {"infinities",
       {{}, {-inf, inf}},
       "SparseValue:\n  indices: []...\n  values: [-inf, inf] ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sparse_values_repr(c.sparse), c.expected);
  }
}

}  // namespace
}  // namespace larkspan
