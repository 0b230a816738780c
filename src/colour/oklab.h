// OKLab, the perceptual space the colour lamp compares colours in: equal
// distances there look about equally different, which linear light and
// sRGB codes do not.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvel {

struct Lab {
  double L;
  double a;
  double b;
};

inline double labDistance2(const Lab& x, const Lab& y) {
  const double dL = x.L - y.L;
  const double da = x.a - y.a;
  const double db = x.b - y.b;
  return dL * dL + da * da + db * db;
}

// The cube root from basic operations alone, so that the zones come out the
// same with any C library (the runtimes' cbrt differ in the last bit, which
// can turn a near tie between two filaments). Within 3 ulp of the correctly
// rounded root; 0 for x <= 0 and for NaN.
inline double cubeRoot(double x) {
  if (!(x > 0.0)) return 0.0;
  if (std::isinf(x)) return x;
  // Far from 1 the steps below would overflow, and a subnormal has no
  // exponent to guess from: scaled by a cube first.
  if (x < 0x1p-600) return cubeRoot(x * 0x1p600) * 0x1p-200;
  if (x > 0x1p600) return cubeRoot(x * 0x1p-600) * 0x1p200;
  // A first guess within 3.2 % from the exponent: the bits of x divided by
  // 3, about the cube root of its power of two. Two of Halley's steps
  // (each tripling the correct digits) and one of Newton's then settle it.
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint64_t guessBits = bits / 3 + 0x2A9F7893782DA1CEull;
  double y;
  std::memcpy(&y, &guessBits, sizeof y);
  for (int i = 0; i < 2; ++i) {
    const double y3 = y * y * y;
    y = y * (y3 + 2.0 * x) / (2.0 * y3 + x);
  }
  return y - (y * y * y - x) / (3.0 * y * y);
}

// Linear sRGB (not gamma encoded; values above 1 allowed) to OKLab.
inline Lab labOfLinear(double r, double g, double b) {
  const double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
  const double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
  const double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
  const double l3 = cubeRoot(l);
  const double m3 = cubeRoot(m);
  const double s3 = cubeRoot(s);
  return {0.2104542553 * l3 + 0.7936177850 * m3 - 0.0040720468 * s3,
          1.9779984951 * l3 - 2.4285922050 * m3 + 0.4505937099 * s3,
          0.0259040371 * l3 + 0.7827717662 * m3 - 0.8086757660 * s3};
}

// OKLab back to linear sRGB (out of range where the colour is).
inline void linearOfLab(const Lab& lab, double* rgb) {
  const double l3 = lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
  const double m3 = lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
  const double s3 = lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
  const double l = l3 * l3 * l3;
  const double m = m3 * m3 * m3;
  const double s = s3 * s3 * s3;
  rgb[0] = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  rgb[1] = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  rgb[2] = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
}

// Relative luminance of linear sRGB, as luminanceOverWhite weighs it.
inline double luminanceOf(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

}  // namespace quorvel
