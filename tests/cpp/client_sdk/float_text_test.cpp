// The shortest 32-bit float text of SparseValues.__repr__.
#include "larkspan/client_sdk/data_types/float_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace larkspan {
namespace {

struct FloatCase {
  float value;
  const char* expected;
};

// Each text is the shortest decimal that reads back as the same float. Integral values keep a
// ".0". The exponent form has no plus sign and no leading zeros. NaN loses its sign.
TEST(FloatTextTest, ShortestRoundTripForms) {
  const FloatCase cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {0.1f, "0.1"},
      {2.5f, "2.5"},
      {-2.75f, "-2.75"},
      {0.3f, "0.3"},
      {1.0f / 3.0f, "0.33333334"},
      {100.0f, "100.0"},
      {123456.0f, "123456.0"},
      {16777216.0f, "16777216.0"},
      {16777217.0f, "16777216.0"},  // not representable: the nearest float
      {1e15f, "1000000000000000.0"},
      {9.999999e15f, "9999999000000000.0"},
      {1e16f, "1e16"},
      {-1e16f, "-1e16"},
      {1.5e17f, "1.5e17"},
      {FLT_MAX, "3.4028235e38"},
      {1e-4f, "0.0001"},  // the float that reads back from 0.0001 is not "below 1e-4"
      {1.2e-4f, "0.00012"},
      {9.9999e-5f, "9.9999e-5"},
      {1.5e-5f, "1.5e-5"},
      {-1.5e-5f, "-1.5e-5"},
      {FLT_MIN, "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(f32_text(c.value), c.expected);
  }
}

TEST(FloatTextTest, EveryTextReadsBackAsTheSameFloat) {
  // A sweep over exponents and mantissas, including the form switches at 1e-4 and 1e16.
  for (int exponent = -45; exponent <= 38; ++exponent) {
    for (float mantissa : {1.0f, 1.1f, 2.5f, 3.3333333f, 7.0f, 9.999999f}) {
      // The product is rounded to a float, so the checks below compare against that float and not
      // against the decimal the loop intends.
      const float value = mantissa * std::pow(10.0f, static_cast<float>(exponent));
      // High exponents overflow and the smallest ones underflow to zero; neither has a finite
      // nonzero text to test.
      if (!std::isfinite(value) || value == 0) continue;
      const std::string text = f32_text(value);
      SCOPED_TRACE(text);
      // A round trip through strtof proves that the text is exact enough to give back the same
      // float.
      EXPECT_EQ(std::strtof(text.c_str(), nullptr), value);
      const bool exponent_form = text.find('e') != std::string::npos;
      // The switch to the exponent form is tested on the float itself: below 1e-4f or at least
      // 1e16f.
      EXPECT_EQ(exponent_form, value < 1e-4f || value >= 1e16f);
      if (!exponent_form) {
        // The decimal form always carries a point, so it never reads as an integer.
        EXPECT_NE(text.find('.'), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace larkspan
