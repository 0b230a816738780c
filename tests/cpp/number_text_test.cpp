// The number text the wasm engine writes without floating-point to_chars:
// the same characters as std::to_chars for every float and double tried,
// the 3MF model's coordinates and the messages' numbers alike.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/number_text.h"

namespace quorvel {
namespace {

template <class Real>
void expectSameText(Real value) {
  char expected[64];
  char actual[64];
  const char* expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
  const char* actualEnd = portableShortestChars(actual, actual + sizeof actual, value);
  ASSERT_EQ(std::string(actual, actualEnd - actual), std::string(expected, expectedEnd - expected))
      << "bits of the value: " << std::hexfloat << value;
}

template <class Real>
std::vector<Real> edgeValues() {
  using limits = std::numeric_limits<Real>;
  std::vector<Real> values = {Real(0), -Real(0), Real(1), Real(-1), Real(0.1), Real(0.5), Real(10), Real(100),
                              Real(1e-5), Real(1e-4), Real(123456), Real(1234567), Real(12345678),
                              Real(1e7), Real(1e8), Real(1e15), Real(1e16), Real(1e17), Real(1e22), Real(1e23),
                              Real(9.5), Real(40), Real(-45.442412835274411), Real(2.4), Real(0.6),
                              limits::min(), limits::denorm_min(), limits::max(), limits::lowest(),
                              limits::epsilon(), limits::infinity(), -limits::infinity()};
  // Around each power of ten, where the fixed and scientific lengths cross.
  for (int e = -40; e <= 40; ++e) {
    const Real p = static_cast<Real>(std::pow(10.0, e));
    if (!std::isfinite(p) || p == 0) continue;
    values.push_back(p);
    values.push_back(std::nextafter(p, limits::infinity()));
    values.push_back(std::nextafter(p, Real(0)));
  }
  return values;
}

// The edge values, any bit pattern but NaN, then values in [-range, range]
// (a globe's coordinates, an option's numbers).
template <class Real, class Bits>
void expectAllAsToChars(int count, Real range) {
  for (Real v : edgeValues<Real>()) expectSameText(v);
  std::mt19937_64 random(static_cast<uint64_t>(count));
  for (int i = 0; i < count; ++i) {
    const Bits bits = static_cast<Bits>(random());
    Real v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isnan(v)) expectSameText(v);
  }
  std::uniform_real_distribution<Real> near(-range, range);
  for (int i = 0; i < count; ++i) expectSameText(near(random));
}

TEST(NumberText, FloatsAsToChars) { expectAllAsToChars<float, uint32_t>(200000, 60.0f); }

TEST(NumberText, DoublesAsToChars) { expectAllAsToChars<double, uint64_t>(100000, 10.0); }

}  // namespace
}  // namespace quorvel
