// The picture's colour at every grid point of the band, as the lamp lays
// the picture (fit, turn, mount, sampling): what the zones are chosen from.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "geometry/globe_grid.h"

namespace quorvel {

struct ColourBand {
  GridSize grid;
  std::vector<double> theta;        // per ring, as the shell sampler's
  std::vector<int32_t> bandIndex;   // per ring: its place among the band rings, or -1 (caps)
  uint32_t bandRings = 0;
  // [band ring][segment][channel]: linear light (sRGB curve undone),
  // composited over white as the one-filament tone composites luminance.
  std::vector<float> rgb;
};

// `prepared` is the mirrored picture preparePicture returns; the options
// are checked already. Grid points lie on the picture exactly where the
// one-filament sampler puts them, so a zone's edge falls where the
// one-filament wall changes.
ColourBand sampleColourBand(const RgbaImage& prepared, const GlobeParams& params, const GlobeOptions& options);

}  // namespace quorvel
