// A calibration strip: a flat plate of steps from the thinnest wall to the
// thickest, each a 10 mm square tile of its own thickness, so that a maker
// can print it in the globe's plastic, hold it to the lamp and read off how
// much each thickness lets through. Tile i (from 1) has i notches cut into
// its front edge, to be counted by touch in the dark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

namespace quorvel {

inline constexpr uint32_t kMinStripSteps = 2;
// Ten notches of 0.5 mm at a 0.9 mm pitch fill 8.6 mm of a tile's 10.
inline constexpr uint32_t kMaxStripSteps = 10;
inline constexpr double kMaxStripThickness = 20.0;
inline constexpr double kStripTileSide = 10.0;
inline constexpr double kStripNotchWidth = 0.5;
inline constexpr double kStripNotchPitch = 0.9;
inline constexpr double kStripNotchDepth = 1.2;

// Throws std::runtime_error naming the first argument out of range, its
// value and what is allowed: 0 < thicknessMin < thicknessMax <= 20 (mm),
// steps a whole number from 2 to 10.
void checkCalibrationStrip(double thicknessMin, double thicknessMax, double steps);
// The message of that check for `argument` ("thicknessMin", "thicknessMax"
// or "steps") shown as `shown`.
std::string calibrationStripMessage(const char* argument, double thicknessMin, const std::string& shown);

// Step `step` (0 for the first) of `steps` evenly from thicknessMin to
// thicknessMax.
double stripStepThickness(double thicknessMin, double thicknessMax, uint32_t steps, uint32_t step);

// The strip's welded mesh: tiles side by side along x from 0, y from 0 (the
// notched edge) to 10, z from 0 to each tile's thickness.
struct StripMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
};
StripMesh buildCalibrationStrip(double thicknessMin, double thicknessMax, uint32_t steps);

}  // namespace quorvel
