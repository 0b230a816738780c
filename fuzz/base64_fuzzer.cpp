// libFuzzer target: the base64 decoder on any bytes. Beyond not crashing, a
// success must hold exactly the bits of the alphabet characters before any
// "=", whole bytes only; a failure must carry one of its two messages.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "image/base64.h"

namespace {

int valueOf(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::ByteBuffer decoded;
  try {
    decoded = quorvel::decodeBase64({data, size});
  } catch (const std::runtime_error& e) {
    if (std::strcmp(e.what(), "Invalid base64 input") != 0 &&
        std::strcmp(e.what(), "Invalid base64 padding") != 0) {
      std::abort();
    }
    return 0;
  }
  // An independent reading of the same text.
  uint32_t bits = 0;
  int pending = 0;
  size_t produced = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == '=' || std::isspace(c)) continue;
    const int v = valueOf(c);
    if (v < 0) std::abort();  // accepted a byte outside the alphabet
    bits = (bits << 6 | uint32_t(v)) & 0xFFFFFF;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      if (produced >= decoded.size() || decoded[produced] != uint8_t(bits >> pending)) std::abort();
      ++produced;
    }
  }
  if (produced != decoded.size()) std::abort();
  return 0;
}
