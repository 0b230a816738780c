// The shortest round trip by search: printf's %.*e rounds correctly, so the
// first precision whose text reads back as the value gives the digits that
// to_chars gives (the nearest of the shortest). A precision that reads back
// makes every larger one read back too, so the precision is found by
// bisection. Fixed or scientific is then chosen by length as to_chars
// chooses; a whole number in fixed form is printed exactly, as printf
// would print it.
#include "common/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

// The same search for most floats in integers, with no printf or strtof:
// those of binary exponent -60 to -1 (magnitudes from about 1e-11 to 8e6,
// every coordinate of a globe), whose every product below fits in 128
// bits. A precision's digits are the value rounded to nearest, ties to
// even, as printf rounds; they read back when they lie strictly between
// the value's midpoints to its neighbours, or on one with the value's
// mantissa even, as strtof rounds.
using Wide = unsigned __int128;

// 10^0 to 10^21, all that the products below take.
struct Powers10 {
  Wide of[22];
  constexpr Powers10() : of() {
    Wide p = 1;
    for (Wide& power : of) {
      power = p;
      p *= 10;
    }
  }
};
constexpr Powers10 kPowers10;

inline Wide power10(int n) { return kPowers10.of[n]; }

// -1, 0 or 1 as m / 2^s is below, at or above 10^e.
int comparePower10(uint32_t m, int s, int e) {
  const Wide left = e >= 0 ? Wide{m} : Wide{m} * power10(-e);
  const Wide right = e >= 0 ? power10(e) << s : Wide{1} << s;
  return left < right ? -1 : left > right ? 1 : 0;
}

// -1, 0 or 1 as d * 10^q is below, at or above c / 2^t.
int compareDecimal(uint64_t d, int q, uint64_t c, int t) {
  const Wide left = (q >= 0 ? Wide{d} * power10(q) : Wide{d}) << t;
  const Wide right = q >= 0 ? Wide{c} : Wide{c} * power10(-q);
  return left < right ? -1 : left > right ? 1 : 0;
}

bool exactDigits(double, char*, int&, int&) { return false; }

bool exactDigits(float value, char* digits, int& count, int& exponent) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 23) & 0xff);
  const int s = 150 - biased;  // the value is m / 2^s
  if (s < 1 || s > 60) return false;
  const uint32_t m = (bits & 0x7fffff) | 0x800000;

  int e = static_cast<int>(std::floor(std::log10(std::ldexp(static_cast<double>(m), -s))));
  while (comparePower10(m, s, e) < 0) --e;
  while (comparePower10(m, s, e + 1) >= 0) ++e;

  // The midpoints to the neighbours: c / 2^t each. Below the least
  // mantissa of a binade the neighbour is half as far.
  const uint64_t upper = 2 * uint64_t{m} + 1;
  const bool narrowBelow = m == 0x800000 && biased > 1;
  const uint64_t lower = narrowBelow ? 4 * uint64_t{m} - 1 : 2 * uint64_t{m} - 1;
  const int lowerShift = narrowBelow ? s + 2 : s + 1;
  const bool even = (m & 1) == 0;

  for (int precision = 1; precision <= 9; ++precision) {
    const int k = precision - 1 - e;  // the digits are the value times 10^k, rounded
    Wide d;
    Wide twiceRest;
    Wide denominator;
    if (k >= 0) {  // a power of two below: a shift
      const Wide numerator = Wide{m} * power10(k);
      denominator = Wide{1} << s;
      d = numerator >> s;
      twiceRest = (numerator & (denominator - 1)) << 1;
    } else {
      const Wide numerator = Wide{m};
      denominator = (Wide{1} << s) * power10(-k);
      d = numerator / denominator;
      twiceRest = 2 * (numerator - d * denominator);
    }
    if (twiceRest > denominator || (twiceRest == denominator && (d & 1) != 0)) ++d;
    int at = e;
    if (d == power10(precision)) {
      d /= 10;
      ++at;
    }
    const int q = at - precision + 1;
    const uint64_t digitsValue = static_cast<uint64_t>(d);
    const int toUpper = compareDecimal(digitsValue, q, upper, s + 1);
    const int toLower = compareDecimal(digitsValue, q, lower, lowerShift);
    if ((toUpper < 0 || (toUpper == 0 && even)) && (toLower > 0 || (toLower == 0 && even))) {
      uint64_t rest = digitsValue;
      for (int i = precision - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      count = precision;
      exponent = at;
      return true;
    }
  }
  return false;
}

template <class Real>
bool readsBack(const char* text, Real value);
template <>
bool readsBack<double>(const char* text, double value) { return std::strtod(text, nullptr) == value; }
template <>
bool readsBack<float>(const char* text, float value) { return std::strtof(text, nullptr) == value; }

char* put(char* at, char* last, const char* text, size_t size) {
  if (size > static_cast<size_t>(last - at)) size = static_cast<size_t>(last - at);
  std::memcpy(at, text, size);
  return at + size;
}

template <class Real>
char* shortest(char* first, char* last, Real value, int mostDigits) {
  const double exact = value;  // a float is exact as a double
  if (exact == 0) return put(first, last, std::signbit(exact) ? "-0" : "0", std::signbit(exact) ? 2 : 1);
  if (std::isnan(exact)) return put(first, last, "nan", 3);
  if (std::isinf(exact)) return exact > 0 ? put(first, last, "inf", 3) : put(first, last, "-inf", 4);

  const bool negative = std::signbit(exact);
  char digits[24];
  int count = 0;
  int exponent = 0;
  if (!exactDigits(value, digits, count, exponent)) {
    char text[48];
    int low = 1, high = mostDigits;  // `high` digits always read back
    while (low < high) {
      const int middle = (low + high) / 2;
      std::snprintf(text, sizeof text, "%.*e", middle - 1, exact);
      if (readsBack(text, value)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    std::snprintf(text, sizeof text, "%.*e", low - 1, exact);

    // text: [-]d[.ddd]e(+|-)xx
    const char* at = text + (negative ? 1 : 0);
    for (; *at != 'e'; ++at) {
      if (*at != '.') digits[count++] = *at;
    }
    exponent = std::atoi(at + 1);
  }
  const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;

  const int scientificSize = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
  const int fixedSize = exponent >= 0 ? (count <= exponent + 1 ? exponent + 1 : count + 1) : count - exponent + 1;

  char out[400];
  int size = 0;
  if (negative) out[size++] = '-';
  if (fixedSize <= scientificSize) {
    if (exponent >= count - 1) {
      size += std::snprintf(out + size, sizeof out - size, "%.0f", std::fabs(exact));
    } else if (exponent >= 0) {
      std::memcpy(out + size, digits, exponent + 1);
      size += exponent + 1;
      out[size++] = '.';
      std::memcpy(out + size, digits + exponent + 1, count - exponent - 1);
      size += count - exponent - 1;
    } else {
      out[size++] = '0';
      out[size++] = '.';
      for (int i = 0; i < -exponent - 1; ++i) out[size++] = '0';
      std::memcpy(out + size, digits, count);
      size += count;
    }
  } else {
    out[size++] = digits[0];
    if (count > 1) {
      out[size++] = '.';
      std::memcpy(out + size, digits + 1, count - 1);
      size += count - 1;
    }
    size += std::snprintf(out + size, sizeof out - size, "e%c%0*d", exponent < 0 ? '-' : '+', exponentDigits,
                          std::abs(exponent));
  }
  return put(first, last, out, static_cast<size_t>(size));
}

}  // namespace

char* portableShortestChars(char* first, char* last, double value) { return shortest(first, last, value, 17); }
char* portableShortestChars(char* first, char* last, float value) { return shortest(first, last, value, 9); }

}  // namespace quorvel
