// Base64 decoding: tolerant of whitespace and padding, strict about foreign
// bytes and data after padding.
#include "image/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

std::vector<uint8_t> decode(const std::string& text) {
  ByteBuffer out = decodeBase64({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

struct Base64Case {
  const char* name;
  std::string text;
  std::vector<uint8_t> bytes;  // expected when error is empty
  std::string error;
};
void PrintTo(const Base64Case& c, std::ostream* out) { *out << c.name; }

class Base64Decode : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decode, GivesBytesOrMessage) {
  const Base64Case& c = GetParam();
  if (c.error.empty()) {
    EXPECT_EQ(decode(c.text), c.bytes);
    return;
  }
  testing_support::expectRuntimeError([&] { decode(c.text); }, c.error);
}

const std::string kInput = "Invalid base64 input";
const std::string kPadding = "Invalid base64 padding";

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    testing::Values(
        Base64Case{"Quad", "QUJD", {0x41, 0x42, 0x43}, ""},
        Base64Case{"OnePad", "QUI=", {0x41, 0x42}, ""},  // the last group one short
        Base64Case{"TwoPads", "QQ==", {0x41}, ""},       // the last group two short
        Base64Case{"NoPads", "QQ", {0x41}, ""},          // padding is optional
        Base64Case{"ManyPads", "QQ=====", {0x41}, ""},   // and its count is free
        Base64Case{"ThreeChars", "QUI", {0x41, 0x42}, ""},
        Base64Case{"SixChars", "QUJDRA", {0x41, 0x42, 0x43, 0x44}, ""},
        Base64Case{"TrailingBitsIgnored", "QR==", {0x41}, ""},  // R leaves 0001 over
        Base64Case{"LoneChar", "Q", {}, ""},                    // six bits make no byte
        Base64Case{"LoneCharPadded", "Q===", {}, ""},
        Base64Case{"Empty", "", {}, ""},  // left to the picture decoder to refuse
        Base64Case{"OnlyWhitespace", " \t\n\v\f\r", {}, ""},
        Base64Case{"OnlyPadding", "= = =", {}, ""},
        Base64Case{"SpaceInside", "QU JD", {0x41, 0x42, 0x43}, ""},
        Base64Case{"LineFeeds", "Q\nU\nJ\nD\n", {0x41, 0x42, 0x43}, ""},
        Base64Case{"CrLfAfter", "QUJD\r\n", {0x41, 0x42, 0x43}, ""},
        Base64Case{"EveryWhitespace", "\vQ\tU\fJ\rD ", {0x41, 0x42, 0x43}, ""},
        Base64Case{"WhitespaceBetweenPads", "QQ= =\n", {0x41}, ""},
        Base64Case{"FullAlphabet", "+/+/", {0xFB, 0xFF, 0xBF}, ""},
        Base64Case{"AlphaAfterPadding", "QQ==QQ==", {}, kPadding},
        Base64Case{"AlphaAfterPaddingAndSpace", "QQ== Q", {}, kPadding},
        Base64Case{"LeadingPadding", "=QUJD", {}, kPadding},
        Base64Case{"AsteriskAfterPadding", "QQ==*", {}, kInput},  // the table test comes first
        Base64Case{"UrlSafeMinus", "QUJD-A", {}, kInput},
        Base64Case{"UrlSafeUnderscore", "QU_D", {}, kInput},
        Base64Case{"NulByte", std::string("QU\0JD", 5), {}, kInput},
        Base64Case{"HighByte", "QUJD\x80", {}, kInput},
        Base64Case{"NoBreakSpace", "QU\xA0JD", {}, kInput},  // whitespace only in other locales
        Base64Case{"NextLine", "QUJD\x85", {}, kInput},
        Base64Case{"Utf8Letter", "QU\xC3\xA9JD", {}, kInput},
        Base64Case{"DataUrlPrefix", "data:image/png;base64,QUJD", {}, kInput}),
    [](const testing::TestParamInfo<Base64Case>& info) { return std::string(info.param.name); });

// A plain encoder to check the decoder against; it pads to four characters
// and, when asked, breaks lines.
std::string encode(const std::vector<uint8_t>& bytes, bool pad, size_t lineLength) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  size_t written = 0;
  auto put = [&](char c) {
    if (lineLength != 0 && written != 0 && written % lineLength == 0) text += "\r\n";
    text += c;
    ++written;
  };
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t count = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (count > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (count > 2) group |= bytes[i + 2];
    for (size_t k = 0; k < 4; ++k) {
      if (k <= count) {
        put(kAlphabet[(group >> (18 - 6 * k)) & 63]);
      } else if (pad) {
        put('=');
      }
    }
  }
  return text;
}

TEST(Base64RoundTrip, RandomBytesComeBack) {
  std::mt19937 random(12345);
  for (size_t length = 0; length < 200; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (bool pad : {true, false}) {
      for (size_t lineLength : {size_t{0}, size_t{76}, size_t{5}}) {
        EXPECT_EQ(decode(encode(bytes, pad, lineLength)), bytes)
            << "length " << length << " pad " << pad << " line " << lineLength;
      }
    }
  }
}

TEST(Base64RoundTrip, EveryByteValue) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(decode(encode(bytes, true, 64)), bytes);
}

}  // namespace
}  // namespace quorvel
