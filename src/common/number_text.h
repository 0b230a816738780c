// A number as its shortest text that reads back as the same number: what
// std::to_chars(first, last, value) writes (the digits of the shortest
// round trip, fixed or scientific, whichever is shorter, fixed on a tie).
// The wasm engine's C++ library (libc++ 13) has no floating-point
// to_chars, so there the same text is found in integers for most floats,
// else with printf and strtod.
#pragma once

#include <charconv>
#include <cstddef>

namespace quorvel {

// The same text by printf and strtod/strtof, on any C++ library; cut at
// `last`, as 15 characters hold any float and 24 any double.
char* portableShortestChars(char* first, char* last, double value);
char* portableShortestChars(char* first, char* last, float value);

#if defined(__cpp_lib_to_chars)
inline char* shortestChars(char* first, char* last, double value) { return std::to_chars(first, last, value).ptr; }
inline char* shortestChars(char* first, char* last, float value) { return std::to_chars(first, last, value).ptr; }
#else
inline char* shortestChars(char* first, char* last, double value) { return portableShortestChars(first, last, value); }
inline char* shortestChars(char* first, char* last, float value) { return portableShortestChars(first, last, value); }
#endif

}  // namespace quorvel
