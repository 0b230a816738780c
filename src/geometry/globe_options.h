// The globe options as the script names them, their limits, and the one
// check of their ranges: the modules and the core's own callers see the same
// words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/types.h"

namespace quorvel {

// Beyond 64 tiles a tile spans fewer than 13 of the 800 segments of the
// coarsest grid: no picture is left to see.
inline constexpr uint32_t kMaxRepeat = 64;

// A colour lamp's filaments, beyond which a print's tool changes outgrow
// any printer's: the colour stage's limits, repeated here where it is
// checked, as geometry may not look up to it.
inline constexpr size_t kMaxLampFilaments = 8;
// The widest zone the cleaning is asked for, in mm: wider would wipe all
// but the largest patches of colour off any lamp that prints.
inline constexpr double kMaxZoneWidth = 20.0;

// Each enumeration's words in the order of its values.
inline constexpr const char* kToneNames[] = {"linear", "photometric"};
inline constexpr const char* kSamplingNames[] = {"nearest", "area"};
inline constexpr const char* kFitNames[] = {"stretch", "fill", "repeat"};
inline constexpr const char* kOrientationNames[] = {"ignore", "apply"};
inline constexpr const char* kMountNames[] = {"hanging", "standing"};

inline const char* nameOf(Tone v) { return kToneNames[static_cast<size_t>(v)]; }
inline const char* nameOf(Sampling v) { return kSamplingNames[static_cast<size_t>(v)]; }
inline const char* nameOf(Fit v) { return kFitNames[static_cast<size_t>(v)]; }
inline const char* nameOf(Orientation v) { return kOrientationNames[static_cast<size_t>(v)]; }
inline const char* nameOf(Mount v) { return kMountNames[static_cast<size_t>(v)]; }

// The value a word names; false when it names none.
bool parseOption(const std::string& word, Tone* out);
bool parseOption(const std::string& word, Sampling* out);
bool parseOption(const std::string& word, Fit* out);
bool parseOption(const std::string& word, Orientation* out);
bool parseOption(const std::string& word, Mount* out);

// What an option allows, as the messages say it: for "detail", "a whole
// number from 1 to 4".
std::string optionRule(const char* key);

// "options.<key> must be <rule>, not <shown>": the message for a refused
// value, `shown` as the script would write it ('gamma', 5, NaN).
std::string optionMessage(const char* key, const std::string& shown);

// A number as a script writes it: 5, 0.25, NaN, Infinity.
std::string scriptNumber(double value);

// A string as the messages show it: quoted, cut after 40 characters.
std::string scriptString(const std::string& text);

// A script number as the whole-number option `key` (detail, repeat) from 1
// to `most`; throws std::runtime_error with optionMessage otherwise.
uint32_t wholeOption(const char* key, double number, uint32_t most);

// A script number as limitInputPixels: a whole number from 0 (no limit) to
// the largest exact integer; throws std::runtime_error with optionMessage
// otherwise.
uint64_t pixelLimitOption(double number);

// Throws std::runtime_error with optionMessage for the first option out of
// range, or for a repeat other than 1 without Fit::kRepeat.
void checkGlobeOptions(const GlobeOptions& options);

// Throws "Picture of <w> x <h> pixels is over the limit of <limit> pixels
// (limitInputPixels)" when the declared size is over options.limitInputPixels
// (unless that is 0).
void checkPixelLimit(uint64_t width, uint64_t height, const GlobeOptions& options);

}  // namespace quorvel
