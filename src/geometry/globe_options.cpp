// The words and limits of the globe options.
#include "geometry/globe_options.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/number_text.h"
#include "geometry/globe_grid.h"

namespace quorvel {
namespace {

template <class Enum, size_t N>
bool parseWord(const std::string& word, const char* const (&names)[N], Enum* out) {
  for (size_t i = 0; i < N; ++i) {
    if (word == names[i]) {
      *out = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

// 'a' or 'b'; 'a', 'b' or 'c'.
template <size_t N>
std::string wordList(const char* const (&names)[N]) {
  std::string text;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) text += i + 1 == N ? " or " : ", ";
    text += std::string("'") + names[i] + "'";
  }
  return text;
}

[[noreturn]] void refuse(const char* key, const std::string& shown) {
  throw std::runtime_error(optionMessage(key, shown));
}

}  // namespace

bool parseOption(const std::string& word, Tone* out) { return parseWord(word, kToneNames, out); }
bool parseOption(const std::string& word, Sampling* out) { return parseWord(word, kSamplingNames, out); }
bool parseOption(const std::string& word, Fit* out) { return parseWord(word, kFitNames, out); }
bool parseOption(const std::string& word, Orientation* out) {
  return parseWord(word, kOrientationNames, out);
}
bool parseOption(const std::string& word, Mount* out) { return parseWord(word, kMountNames, out); }

std::string optionRule(const char* key) {
  if (std::strcmp(key, "tone") == 0) return wordList(kToneNames);
  if (std::strcmp(key, "sampling") == 0) return wordList(kSamplingNames);
  if (std::strcmp(key, "fit") == 0) return wordList(kFitNames);
  if (std::strcmp(key, "orientation") == 0) return wordList(kOrientationNames);
  if (std::strcmp(key, "mount") == 0) return wordList(kMountNames);
  if (std::strcmp(key, "transmission") == 0) {
    return "a number above 0 and at most 1 (the share of light a 1 mm wall lets through)";
  }
  if (std::strcmp(key, "detail") == 0) return "a whole number from 1 to " + std::to_string(kMaxDetail);
  if (std::strcmp(key, "repeat") == 0) return "a whole number from 1 to " + std::to_string(kMaxRepeat);
  if (std::strcmp(key, "limitInputPixels") == 0) {
    return "a whole number of pixels from 0 (no limit) to 9007199254740991";
  }
  if (std::strcmp(key, "filaments") == 0) {
    return "empty (one filament) or 2 to 8 filaments, each with a transmission above 0 and at most 1";
  }
  if (std::strcmp(key, "zoneWidth") == 0) {
    return "a number of mm from 0 (no cleaning of the zones) to " + scriptNumber(kMaxZoneWidth);
  }
  return "valid";
}

std::string optionMessage(const char* key, const std::string& shown) {
  return std::string("options.") + key + " must be " + optionRule(key) + ", not " + shown;
}

std::string scriptNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0.0) return "0";  // -0 too, as a script prints it
  char text[32];
  return std::string(text, shortestChars(text, text + sizeof text, value));
}

std::string scriptString(const std::string& text) {
  return "'" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "'";
}

uint32_t wholeOption(const char* key, double number, uint32_t most) {
  if (!(std::trunc(number) == number && number >= 1 && number <= most)) refuse(key, scriptNumber(number));
  return static_cast<uint32_t>(number);
}

uint64_t pixelLimitOption(double number) {
  if (!(std::trunc(number) == number && number >= 0 && number <= 9007199254740991.0)) {
    refuse("limitInputPixels", scriptNumber(number));
  }
  return static_cast<uint64_t>(number);
}

void checkGlobeOptions(const GlobeOptions& o) {
  if (static_cast<size_t>(o.tone) >= std::size(kToneNames)) refuse("tone", "an unknown tone");
  if (!(o.transmission > 0.0 && o.transmission <= 1.0)) refuse("transmission", scriptNumber(o.transmission));
  if (static_cast<size_t>(o.sampling) >= std::size(kSamplingNames)) refuse("sampling", "an unknown sampling");
  if (o.detail < 1 || o.detail > kMaxDetail) refuse("detail", std::to_string(o.detail));
  if (static_cast<size_t>(o.fit) >= std::size(kFitNames)) refuse("fit", "an unknown fit");
  if (o.repeat < 1 || o.repeat > kMaxRepeat) refuse("repeat", std::to_string(o.repeat));
  if (o.repeat != 1 && o.fit != Fit::kRepeat) {
    throw std::runtime_error("options.repeat must be 1 unless options.fit is 'repeat', not " +
                             std::to_string(o.repeat) + " with fit '" + nameOf(o.fit) + "'");
  }
  if (static_cast<size_t>(o.orientation) >= std::size(kOrientationNames)) {
    refuse("orientation", "an unknown orientation");
  }
  if (static_cast<size_t>(o.mount) >= std::size(kMountNames)) refuse("mount", "an unknown mount");
  const size_t filaments = o.filaments.size();
  if (filaments == 1 || filaments > kMaxLampFilaments) {
    refuse("filaments", std::to_string(filaments) + (filaments == 1 ? " filament" : " filaments"));
  }
  for (size_t i = 0; i < filaments; ++i) {
    const double t = o.filaments[i].transmission;
    if (!(t > 0.0 && t <= 1.0)) {
      refuse("filaments", "a transmission of " + scriptNumber(t) + " (filament " + std::to_string(i + 1) + ")");
    }
  }
  if (!(o.zoneWidth >= 0.0 && o.zoneWidth <= kMaxZoneWidth)) refuse("zoneWidth", scriptNumber(o.zoneWidth));
}

void checkPixelLimit(uint64_t width, uint64_t height, const GlobeOptions& options) {
  const uint64_t limit = options.limitInputPixels;
  // Tested by division: width * height may not fit 64 bits.
  if (limit == 0 || width == 0 || height <= limit / width) return;
  throw std::runtime_error("Picture of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is over the limit of " + std::to_string(limit) +
                           " pixels (limitInputPixels)");
}

}  // namespace quorvel
