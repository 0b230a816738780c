// The shortest round trip by search: printf's %.*e rounds correctly, so the
// first precision whose text reads back as the value gives the digits that
// to_chars gives (the nearest of the shortest). A precision that reads back
// makes every larger one read back too, so the precision is found by
// bisection. Fixed or scientific is then chosen by length as to_chars
// chooses; a whole number in fixed form is printed exactly, as printf
// would print it.
#include "common/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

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
  const bool negative = text[0] == '-';
  const char* at = text + (negative ? 1 : 0);
  char digits[24];
  int count = 0;
  for (; *at != 'e'; ++at) {
    if (*at != '.') digits[count++] = *at;
  }
  const int exponent = std::atoi(at + 1);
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
