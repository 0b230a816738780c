// A colour lamp's filaments as the maker writes them: a list of colours,
// each a common name or #rrggbb, with an optional transmission, read in
// one place for the command line, the API and both pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

namespace quorvel {

inline constexpr size_t kMinFilaments = 2;
inline constexpr size_t kMaxFilaments = 8;

// "white,#2050c0:0.2,green,brown": entries COLOUR[:TRANSMISSION] separated
// by commas (spaces around them allowed), COLOUR a common name
// (filamentColourNames) or #rrggbb, TRANSMISSION in (0, 1]; an entry
// without one takes its colour's default. Throws std::runtime_error naming
// the entry for a colour or transmission that does not read, and for fewer
// than 2 or more than 8 entries.
std::vector<Filament> readFilamentList(const std::string& text);

// The list as readFilamentList reads it back exactly: "#ffffff:0.5,...",
// the transmission as the shortest text that reads back to it.
std::string filamentListText(const std::vector<Filament>& filaments);

// The common names readFilamentList takes, in the order the help lists them.
std::vector<std::string> filamentColourNames();

// The transmission a filament of this colour takes when none is given and
// its colour is not one of the names: 0.5 for white down to 0.02 for black,
// linear in the colour's OKLab lightness (pigment that absorbs more of the
// light it is seen by passes less of it). The named colours carry their own.
double defaultTransmission(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace quorvel
