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
  // trunc plus an exact fraction test rounds like llround without a libm call;
  // q - t is exact because |q| < 2^63 and t shares q's exponent or less.
  double t = std::trunc(q);
  const double f = q - t;
  if (f >= 0.5) {
    t += 1.0;
  } else if (f <= -0.5) {
    t -= 1.0;
  }
  return static_cast<int64_t>(t);
}

}  // namespace quorvel
