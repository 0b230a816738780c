// Snapping a coordinate to an integer grid cell: the one rule by which
// positions are ever compared (welding, repeated-triangle keys).
#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel {

// v / step rounded half away from zero, as llround does. A non-finite
// quotient, or one outside the int64 range, gives 0. The coordinate is
// divided by the step, never multiplied by its reciprocal: the two differ in
// the last bit for some inputs and then round differently.
inline int64_t quantize(double v, double step) {
  const double q = v / step;
  // Also false for NaN.
  if (!(q >= -9223372036854775808.0 && q < 9223372036854775808.0)) return 0;
  // Truncation by the integer conversion plus an exact fraction test rounds
  // like llround without a libm call: below 2^53 both the integer and q - i
  // are exact, and above it q is already an integer.
  const int64_t i = static_cast<int64_t>(q);
  const double f = q - static_cast<double>(i);
  if (f >= 0.5) return i + 1;
  if (f <= -0.5) return i - 1;
  return i;
}

}  // namespace quorvel
