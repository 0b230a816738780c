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

// Each filament's light on the lamp's one scale (see planZones).
class LightScale {
 public:
  LightScale() = default;
  LightScale(const GlobeParams& params, const std::vector<Filament>& filaments);
  // The highest luminance filament f reaches on the scale.
  double reach(size_t f) const { return reach_[f]; }
  // The wall of filament f for luminance y (0 to 1); whether it is clipped.
  WallSample wall(size_t f, double y, bool* clipped) const;

 private:
  double tMin_ = 0.0;
  double tMax_ = 0.0;
  double top_ = 1.0;
  double bottom_ = 0.0;
  bool linear_ = true;
  std::vector<double> k_;
  std::vector<double> reach_;
};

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
  WallSample caps{0.0, 0.0};      // the wall outside the band, as WallSampler::caps()
  // [band ring][segment]: the picture's luminance the walls follow (0 to 1).
  std::vector<double> light;
  LightScale scale;

  // The filament of the cell from grid point (ring, segment) to the next
  // ring and segment: the base's outside the band.
  uint8_t cellFilament(uint32_t ring, uint32_t segment) const;
  // The wall at a grid point through any filament, from its light as the
  // chosen filament's is (the caps' outside the band).
  WallSample wallOf(uint32_t ring, uint32_t segment, uint8_t filament) const;
  // Whether the cells around a grid point share one wall there, its own
  // filament's: on the first and last ring, and where more than two runs
  // of one filament meet around it (three filaments or more, or one at
  // opposite corners), whose own walls would leave between their steps a
  // hole of no area or an edge of four faces.
  bool sharedPoint(uint32_t ring, uint32_t segment) const;
  // The wall a cell of `filament` has at its corner (ring, segment).
  WallSample cornerWall(uint32_t ring, uint32_t segment, uint8_t filament) const;

  // The walls of ring `ring`, grid().segments of them: the caps' outside the band.
  void sampleRing(uint32_t ring, WallSample* out) const;
};

// The zones of a band under options.filaments (2 to 8, checked already) and
// options.zoneWidth. The same band and options give the same map, on any
// number of threads. `forced`, empty or one per band grid point
// ([band ring][segment]), holds a filament a cell must be printed in (a
// design's lettering), or -1: those cells keep it through the cleaning,
// however narrow they are, and their walls follow the picture through it.
//
// The light scale of the whole lamp: with Tmax the transmission of the most
// transmissive filament, luminance Y = 1 is the light Tmax^thicknessMin
// (its thinnest wall) and Y = 0 the light Tmax^thicknessMax (its thickest),
// linear in Y between, as the one-filament photometric tone lays its light.
// Each filament's wall is the thickness whose light T^t is that target; a
// filament that cannot pass that much even at thicknessMin takes
// thicknessMin and its grid point is clipped. A lamp of one filament would
// get the photometric tone's walls exactly.
//
// A filament's lit colour at a point is its chromaticity (its linear colour
// over its luminance) at the luminance its wall gives on that scale; each
// grid point takes the filament whose lit colour lies nearest the
// picture's in OKLab (the first on a tie). Then the map is cleaned: each
// filament's cells are opened by a disc zoneWidth across (measured in mm on
// the outer sphere), and the cells no opening keeps go to the filament of
// the nearest kept cell (the caps counting as the base's), repeated until
// nothing changes or for a few rounds. Zones and boundary cells count the
// caps as the base's: a base zone touching a cap is one zone with it.
ZoneMap planZones(const ColourBand& band, const GlobeParams& params, const GlobeOptions& options,
                  const std::vector<int16_t>& forced = {});

// `count` filaments (2 to 8) suggested for the band: its colours clustered
// in OKLab by k-means, each grid point weighted by the area it stands for
// on the sphere (sin theta), seeded from the lightest colour of any weight
// and then each time the colour farthest from the seeds. The first is the
// base, the lightest cluster (a light base passes the most light, and the
// caps, neck and ledge are printed in it); the others follow by the share
// of the band they cover, the largest first. Each comes as #rrggbb with the
// default transmission of its colour. With `given` non-empty, each
// suggestion is mapped to the nearest of those, no two the same where there
// are enough (the least sum of distances), each taking its transmission.
// Deterministic.
std::vector<Filament> suggestFilaments(const ColourBand& band, uint32_t count,
                                       const std::vector<Filament>& given);

}  // namespace quorvel
