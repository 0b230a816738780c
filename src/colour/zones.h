// Which filament prints each cell of the band, the zone map cleaned of
// islands and strips too narrow to print, and the wall of each cell through
// its own filament's transmission.
#pragma once

#include <cstdint>
#include <vector>

#include "colour/colour_band.h"
#include "common/types.h"
#include "geometry/picture_sampling.h"

namespace quorvel {

struct ZoneMap {
  GridSize grid;
  std::vector<double> theta;       // per ring
  std::vector<int32_t> bandIndex;  // per ring: its place among the band rings, or -1 (caps: filament 0)
  uint32_t bandRings = 0;
  // [band ring][segment]: the filament (index into options.filaments) of the
  // grid point, and so of the cell from it to the next ring and segment.
  std::vector<uint8_t> zone;
  // [band ring][segment]: the wall there through that filament.
  std::vector<WallSample> walls;
  // [band ring][segment]: 1 where the filament cannot reach the picture's
  // brightness and takes the nearest it can.
  std::vector<uint8_t> clipped;
  uint32_t zones = 0;          // connected regions of one filament left after cleaning
  uint32_t boundaryCells = 0;  // cells with a neighbour of another filament
  std::vector<uint64_t> cellsOf;  // per filament: band cells

  // The walls of ring `ring`, grid().segments of them: the caps' outside the band.
  void sampleRing(uint32_t ring, WallSample* out) const;
};

// The zones of a band under options.filaments (2 to 8, checked already) and
// options.zoneWidth. The same band and options give the same map.
ZoneMap planZones(const ColourBand& band, const GlobeParams& params, const GlobeOptions& options);

// `count` filaments (2 to 8) suggested for the band: its colours clustered
// in OKLab, the first the lamp's base. With `given` non-empty, each
// suggestion is mapped to the nearest of those (no two the same where
// there are enough). Deterministic.
std::vector<Filament> suggestFilaments(const ColourBand& band, uint32_t count,
                                       const std::vector<Filament>& given);

}  // namespace quorvel
