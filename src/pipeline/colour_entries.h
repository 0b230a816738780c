// What the native module and the wasm engine say alike of a colour lamp's
// entries: their refusals and a filament's colour as the script sees it.
#pragma once

#include <cstdint>
#include <string>

#include "colour/filaments.h"
#include "common/types.h"

namespace quorvel {

// One filament's files (the STL, the model text) cannot hold a colour lamp.
inline std::string oneFilamentFileMessage(const char* entry) {
  return std::string(entry) +
         " writes one filament's solid: a colour lamp (options.filaments) is written by generateGlobePackage "
         "(a painted 3MF) or generateFilamentZip (one STL per filament)";
}

// options.filaments of a type other than the list's text, shown as `shown`.
inline std::string filamentsTypeMessage(const std::string& shown) {
  return "options.filaments must be the list's text, such as 'white,#2050c0:0.2,green', not " + shown;
}

// The entries that make only a colour lamp need its filaments.
inline std::string needFilamentsMessage(const char* entry) {
  return std::string(entry) + ": options.filaments must list the lamp's filaments, 2 to 8, the first the base";
}

// suggestFilaments' count: a whole number of filaments a lamp may have.
inline bool isFilamentCount(double count) {
  return count >= static_cast<double>(kMinFilaments) && count <= static_cast<double>(kMaxFilaments) &&
         count == static_cast<double>(static_cast<uint32_t>(count));
}
inline std::string filamentCountMessage() {
  return "suggestFilaments: count must be a whole number from " + std::to_string(kMinFilaments) + " to " +
         std::to_string(kMaxFilaments);
}

// '#rrggbb', lower case.
inline std::string filamentColour(const Filament& filament) {
  static const char kHex[] = "0123456789abcdef";
  const uint8_t channels[3] = {filament.red, filament.green, filament.blue};
  std::string colour = "#";
  for (uint8_t c : channels) {
    colour += kHex[c >> 4];
    colour += kHex[c & 15];
  }
  return colour;
}

}  // namespace quorvel
