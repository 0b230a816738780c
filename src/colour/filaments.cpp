// The filament list's words: common colour names, #rrggbb, transmissions.
#include "colour/filaments.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "colour/oklab.h"
#include "common/number_text.h"
#include "geometry/picture_sampling.h"

namespace quorvel {
namespace {

struct NamedColour {
  const char* name;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  double transmission;
};

// Colours as the common spools look, and about what 1 mm of each passes:
// unpigmented and white the most, dark and strongly pigmented ones little.
constexpr NamedColour kNamed[] = {
    {"white", 0xff, 0xff, 0xff, 0.5},   {"black", 0x14, 0x14, 0x14, 0.02},
    {"grey", 0x80, 0x80, 0x80, 0.15},   {"gray", 0x80, 0x80, 0x80, 0.15},
    {"silver", 0xc0, 0xc0, 0xc0, 0.25}, {"red", 0xc8, 0x1e, 0x1e, 0.25},
    {"orange", 0xf0, 0x78, 0x18, 0.3},  {"yellow", 0xf5, 0xd2, 0x0a, 0.4},
    {"green", 0x1e, 0x96, 0x32, 0.2},   {"cyan", 0x00, 0xa0, 0xc8, 0.25},
    {"blue", 0x1e, 0x50, 0xc8, 0.2},    {"purple", 0x6e, 0x32, 0xa0, 0.15},
    {"magenta", 0xc8, 0x28, 0x8c, 0.25}, {"pink", 0xf0, 0x8c, 0xb4, 0.35},
    {"brown", 0x78, 0x46, 0x28, 0.1},   {"beige", 0xe6, 0xd7, 0xb4, 0.5},
    {"natural", 0xe6, 0xd7, 0xb4, 0.5},
};

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  size_t first = 0;
  size_t end = text.size();
  while (first < end && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (end > first && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(first, end - first);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string namesText() {
  std::string text;
  const auto names = filamentColourNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

[[noreturn]] void refuseEntry(size_t index, const std::string& entry, const std::string& why) {
  throw std::runtime_error("Filament " + std::to_string(index + 1) + " ('" + entry + "'): " + why);
}

// The colour of a name or of #rrggbb; false when it is neither.
bool readColour(const std::string& word, Filament* out, bool* named) {
  const std::string w = lowered(word);
  for (const NamedColour& c : kNamed) {
    if (w == c.name) {
      *out = {c.red, c.green, c.blue, c.transmission};
      *named = true;
      return true;
    }
  }
  if (w.size() != 7 || w[0] != '#') return false;
  int digits[6];
  for (int i = 0; i < 6; ++i) {
    digits[i] = hexDigit(w[static_cast<size_t>(i) + 1]);
    if (digits[i] < 0) return false;
  }
  out->red = static_cast<uint8_t>(digits[0] * 16 + digits[1]);
  out->green = static_cast<uint8_t>(digits[2] * 16 + digits[3]);
  out->blue = static_cast<uint8_t>(digits[4] * 16 + digits[5]);
  *named = false;
  return true;
}

}  // namespace

std::vector<std::string> filamentColourNames() {
  std::vector<std::string> names;
  for (const NamedColour& c : kNamed) names.push_back(c.name);
  return names;
}

double defaultTransmission(uint8_t red, uint8_t green, uint8_t blue) {
  const Lab lab = labOfLinear(srgbToLinear(red), srgbToLinear(green), srgbToLinear(blue));
  const double L = lab.L < 0.0 ? 0.0 : (lab.L > 1.0 ? 1.0 : lab.L);
  // Rounded to the hundredth, so that the list's text stays short.
  return std::round((0.02 + 0.48 * L) * 100.0) / 100.0;
}

std::vector<Filament> readFilamentList(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    entries.push_back(trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (entries.size() == 1 && entries[0].empty()) entries.clear();
  if (entries.size() < kMinFilaments || entries.size() > kMaxFilaments) {
    throw std::runtime_error("A colour lamp takes " + std::to_string(kMinFilaments) + " to " +
                             std::to_string(kMaxFilaments) + " filaments separated by commas, not " +
                             std::to_string(entries.size()));
  }
  std::vector<Filament> filaments;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    const size_t colon = entry.find(':');
    const std::string colourWord = trimmed(entry.substr(0, colon));
    Filament filament;
    bool named = false;
    if (!readColour(colourWord, &filament, &named)) {
      refuseEntry(i, entry, "not a colour; give #rrggbb (six hex digits) or one of " + namesText());
    }
    if (!named) filament.transmission = defaultTransmission(filament.red, filament.green, filament.blue);
    if (colon != std::string::npos) {
      const std::string number = trimmed(entry.substr(colon + 1));
      char* end = nullptr;
      const double value = number.empty() ? NAN : std::strtod(number.c_str(), &end);
      if (number.empty() || end != number.c_str() + number.size() || !(value > 0.0 && value <= 1.0)) {
        refuseEntry(i, entry,
                    "the transmission after ':' must be a number above 0 and at most 1 (the share of light "
                    "1 mm lets through), not '" + number + "'");
      }
      filament.transmission = value;
    }
    filaments.push_back(filament);
  }
  return filaments;
}

std::string filamentListText(const std::vector<Filament>& filaments) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (const Filament& f : filaments) {
    if (!text.empty()) text += ',';
    text += '#';
    for (uint8_t v : {f.red, f.green, f.blue}) {
      text += kHex[v >> 4];
      text += kHex[v & 15];
    }
    text += ':';
    char number[32];
    text.append(number, shortestChars(number, number + sizeof number, f.transmission));
  }
  return text;
}

}  // namespace quorvel
