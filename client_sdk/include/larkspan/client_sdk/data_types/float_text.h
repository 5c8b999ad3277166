// The shortest decimal text of a 32-bit float, as SparseValues.__repr__ prints it.
#pragma once

#include <string>

namespace larkspan {

// Shortest digits that read back as the same float; at least one digit after the point
// (1.0, 0.1); exponent form for magnitudes of 1e16 or more and non-zero ones below 1e-4
// (1e16, 1.5e-5); NaN, inf, -inf; -0.0 keeps its sign.
std::string f32_text(float value);
void append_f32_text(std::string& out, float value);

}  // namespace larkspan
