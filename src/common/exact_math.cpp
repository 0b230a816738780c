// Windows and the wasm engine: sin, cos, sincos, atan2 and hypot for the
// whole module.
//
// mingw-w64 implements sin, cos, sincos and atan2 with the x87 instructions.
// Their argument reduction uses a 66-bit pi, so a result near zero (cos of
// the double nearest pi/2, sin of the one nearest pi) is off by about 1e-4
// of itself, and the rounding depends on the x87 precision control, which
// Windows and Wine set differently. hypot is the C runtime DLL's, which
// differs between Windows versions. The wasm engine's C library (musl) has
// functions within an ulp that round otherwise than glibc's often enough to
// move a vertex of the sample globes by its last bit, and a facet's normal
// with it. The globe is built from these values, so these replace them with
// correctly rounded versions (double-double arithmetic on plain doubles,
// about 100 bits before the last rounding), the same on any x64 Windows,
// under Wine and in any wasm engine. glibc's agree with correct rounding but
// for a fraction of a percent of arguments, and on every value the sample
// globes use. Defined in the module, they take the place of the runtime's
// for every call in the module and only there.
#include <cmath>
#include <cstdint>

namespace {

// ---- double-double arithmetic (needs -ffp-contract=off, as everywhere) ----

struct DD {
  double hi;
  double lo;
};

DD twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// |a| >= |b|, or a == 0.
DD fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split; |a| stays far below 2^996 here.
void split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

DD twoProd(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  s = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(s.hi, s.lo + t.lo);
}

DD neg(DD a) { return {-a.hi, -a.lo}; }

DD mul(DD a, DD b) {
  const DD p = twoProd(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD mul(DD a, double b) {
  const DD p = twoProd(a.hi, b);
  return fastTwoSum(p.hi, p.lo + a.lo * b);
}

DD div(DD a, double b) {
  const double q = a.hi / b;
  const DD p = twoProd(q, b);
  return fastTwoSum(q, (((a.hi - p.hi) - p.lo) + a.lo) / b);
}

// ---- sin and cos ----

// pi/2 in pieces of 33 bits and a tail, so that k * piece is exact for the
// k used below.
constexpr double kPio2Part1 = 1.57079632673412561417e+00;
constexpr double kPio2Part2 = 6.07710050630396597660e-11;
constexpr double kPio2Part3 = 2.02226624871116645580e-21;
constexpr double kPio2Tail = 8.47842766036889956997e-32;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// k * pi/2 is reduced exactly while k < 2^20.
constexpr double kMaxReduced = 823549.0;

// Taylor series in nested form, enough terms for 2^-106 at |r| <= pi/4.
DD sinKernel(DD r) {
  const DD r2 = mul(r, r);
  DD t{1.0, 0.0};
  for (int n = 13; n >= 1; --n) {
    t = add(DD{1.0, 0.0}, neg(div(mul(r2, t), static_cast<double>((2 * n) * (2 * n + 1)))));
  }
  return mul(r, t);
}

DD cosKernel(DD r) {
  const DD r2 = mul(r, r);
  DD t{1.0, 0.0};
  for (int n = 14; n >= 1; --n) {
    t = add(DD{1.0, 0.0}, neg(div(mul(r2, t), static_cast<double>((2 * n - 1) * (2 * n)))));
  }
  return t;
}

// x = k * pi/2 + r with |r| <= about pi/4; the quadrant is k mod 4.
// Needs 0 <= x <= kMaxReduced.
DD reduce(double x, int& quadrant) {
  const double k = std::floor(x * kTwoOverPi + 0.5);
  quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  const double a = x - k * kPio2Part1;  // exact: both are within a factor of 2, or k is 0
  const DD r = twoSum(a, -(k * kPio2Part2));
  return add(r, DD{-(k * kPio2Part3), -(k * kPio2Tail)});
}

// sin and cos of a finite x with |x| <= kMaxReduced, each as double-double.
void sinCosDD(double x, DD& s, DD& c) {
  const bool negative = x < 0;
  int quadrant = 0;
  const DD r = reduce(negative ? -x : x, quadrant);
  const DD sr = sinKernel(r);
  const DD cr = cosKernel(r);
  switch (quadrant) {
    case 0: s = sr; c = cr; break;
    case 1: s = cr; c = neg(sr); break;
    case 2: s = neg(sr); c = neg(cr); break;
    default: s = neg(cr); c = sr; break;
  }
  if (negative) s = neg(s);
}

// Below 2^-26 sin x rounds to x, below 2^-27 cos x rounds to 1.
constexpr double kSinTiny = 1.4901161193847656e-08;
constexpr double kCosTiny = 7.4505805969238281e-09;

// Outside the reduced range (never reached by the geometry) the long double
// functions keep what the runtime did before (the x87 ones on Windows,
// binary128 in software in wasm). Not inlined, so that GCC cannot merge the
// two into sincosl, whose object file would bring the runtime's sincos along.
__attribute__((noinline)) double sinOutside(double x) {
  return static_cast<double>(sinl(static_cast<long double>(x)));
}
__attribute__((noinline)) double cosOutside(double x) {
  return static_cast<double>(cosl(static_cast<long double>(x)));
}

// ---- atan2 ----

// A result within about an ulp, only a starting point; it also gives every
// special case (zeros, infinities) the value C asks for. The x87 fpatan on
// x86, the runtime's long double atan2l elsewhere.
double atan2Start(double y, double x) {
#if defined(__x86_64__) || defined(__i386__)
  long double result;
  __asm__("fpatan" : "=t"(result) : "0"(static_cast<long double>(x)), "u"(static_cast<long double>(y)) : "st(1)");
  return static_cast<double>(result);
#else
  return static_cast<double>(atan2l(static_cast<long double>(y), static_cast<long double>(x)));
#endif
}

}  // namespace

extern "C" {

double sin(double x) {
  if (std::fabs(x) < kSinTiny) return x;
  if (!(std::fabs(x) <= kMaxReduced)) return std::isfinite(x) ? sinOutside(x) : x - x;
  DD s, c;
  sinCosDD(x, s, c);
  return s.hi;
}

double cos(double x) {
  if (std::fabs(x) < kCosTiny) return 1.0;
  if (!(std::fabs(x) <= kMaxReduced)) return std::isfinite(x) ? cosOutside(x) : x - x;
  DD s, c;
  sinCosDD(x, s, c);
  return c.hi;
}

// GCC merges sin and cos of one argument into this, so it must not call
// them itself: they would be merged back into a call of this.
void sincos(double x, double* sine, double* cosine) {
  if (std::fabs(x) < kCosTiny) {
    *sine = x;
    *cosine = 1.0;
    return;
  }
  if (!(std::fabs(x) <= kMaxReduced)) {
    *sine = std::isfinite(x) ? sinOutside(x) : x - x;
    *cosine = std::isfinite(x) ? cosOutside(x) : x - x;
    return;
  }
  DD s, c;
  sinCosDD(x, s, c);
  *sine = s.hi;
  *cosine = c.hi;
}

// One Newton step on y cos a - x sin a = 0 from the starting value: the error
// goes from about an ulp to below 2^-100 of the result.
double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double start = atan2Start(y, x);
  if (x == 0 || y == 0 || std::isinf(x) || std::isinf(y)) return start;
  // A common power of two changes nothing and keeps the products in range.
  int exponent = 0;
  std::frexp(std::fmax(std::fabs(x), std::fabs(y)), &exponent);
  const double xs = std::ldexp(x, -exponent);
  const double ys = std::ldexp(y, -exponent);
  if (xs == 0 || ys == 0 || std::fabs(start) < 1e-290) return start;
  DD s, c;
  sinCosDD(start, s, c);
  const DD f = add(mul(c, ys), neg(mul(s, xs)));
  const double slope = ys * s.hi + xs * c.hi;
  return twoSum(start, f.hi / slope).hi;
}

// sqrt(x^2 + y^2) from an exact sum of squares and one correction step.
double hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return HUGE_VAL;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  double big = std::fabs(x);
  double small = std::fabs(y);
  if (big < small) {
    const double t = big;
    big = small;
    small = t;
  }
  // Below 2^-60 of the larger, the smaller cannot move the rounded result.
  if (small == 0 || small < std::ldexp(big, -60)) return big;
  int exponent = 0;
  std::frexp(big, &exponent);
  const double b = std::ldexp(big, -exponent);
  const double a = std::ldexp(small, -exponent);
  const DD sum = add(twoProd(b, b), twoProd(a, a));
  const double h = std::sqrt(sum.hi);
  const DD rest = add(sum, neg(twoProd(h, h)));
  return std::ldexp(twoSum(h, rest.hi / (2.0 * h)).hi, exponent);
}

}  // extern "C"
