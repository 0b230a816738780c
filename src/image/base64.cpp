// Single pass over the text: six bits per alphabet character into an
// accumulator, one output byte as soon as eight bits are complete.
#include "image/base64.h"

#include <stdexcept>

namespace quorvel {
namespace {

constexpr int8_t kInvalid = -1;
constexpr int8_t kPadding = -2;

struct DecodeTable {
  int8_t entries[256];
};

constexpr DecodeTable makeDecodeTable() {
  DecodeTable table{};
  for (int8_t& entry : table.entries) entry = kInvalid;
  for (int i = 0; i < 26; ++i) {
    table.entries['A' + i] = static_cast<int8_t>(i);
    table.entries['a' + i] = static_cast<int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table.entries['0' + i] = static_cast<int8_t>(52 + i);
  table.entries[static_cast<unsigned char>('+')] = 62;
  table.entries[static_cast<unsigned char>('/')] = 63;
  table.entries[static_cast<unsigned char>('=')] = kPadding;
  return table;
}

// Built at compile time, so it sits in read-only data.
constexpr DecodeTable kDecodeTable = makeDecodeTable();

// The C locale's whitespace, tested on the unsigned byte: space, \t \n \v \f \r.
constexpr bool isWhitespace(uint8_t byte) { return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D); }

}  // namespace

ByteBuffer decodeBase64(ByteView text) {
  ByteBuffer out;
  // Enough for the whole result whenever the length is a multiple of four.
  out.reserve(text.size / 4 * 3);

  uint32_t bits = 0;
  unsigned pendingBits = 0;
  bool paddingSeen = false;
  for (size_t i = 0; i < text.size; ++i) {
    const uint8_t byte = text.data[i];
    if (isWhitespace(byte)) continue;
    const int8_t value = kDecodeTable.entries[byte];
    if (value == kInvalid) throw std::runtime_error("Invalid base64 input");
    if (value == kPadding) {
      paddingSeen = true;
      continue;
    }
    if (paddingSeen) throw std::runtime_error("Invalid base64 padding");
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pendingBits += 6;
    if (pendingBits >= 8) {
      pendingBits -= 8;
      out.push_back(static_cast<uint8_t>(bits >> pendingBits));
      bits &= (1u << pendingBits) - 1;
    }
  }
  // Fewer than eight leftover bits are dropped unchecked.
  return out;
}

}  // namespace quorvel
