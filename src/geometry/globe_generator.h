// The raw solid: shell grid, neck, ledge and bore as one welded mesh, before
// the filter and the edge check.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/types.h"
#include "geometry/globe_grid.h"
#include "geometry/picture_sampling.h"
#include "mesh/filament_pieces.h"

namespace quorvel {

class ShellSampler;

// The walls of the shell grid ring by ring, and the filament of each cell:
// what a colour lamp's zone map gives the generator where the shell sampler
// gives it the one filament's walls.
class RingWalls {
 public:
  virtual ~RingWalls() = default;
  virtual GridSize grid() const = 0;
  virtual double theta(uint32_t ring) const = 0;
  // grid().segments walls, segment 0 first.
  virtual void sampleRing(uint32_t ring, WallSample* out) const = 0;
  // The filament (0 the base) of the cells from the ring's grid points to
  // the next ring's, by segment; nullptr where all are the base's.
  virtual const uint8_t* ringFilaments(uint32_t ring) const = 0;
  // The wall at grid point (ring, segment) through `filament`, for a cell
  // of that filament with its corner there.
  virtual WallSample wallOf(uint32_t ring, uint32_t segment, uint8_t filament) const = 0;
};

// The unfiltered mesh, as the generator hands it on.
struct GlobeMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  uint32_t neckRing;  // the shell ring replaced by the neck's top circles
  // Built from RingWalls only: each triangle's filament (or'ed with
  // kStepFace for the faces between two filaments' walls, which no piece
  // takes), each piece's walls where its cells meet another filament's, and
  // the grid points (outer, inner vertex) where two cells of one filament
  // touch at a corner alone.
  std::vector<uint8_t> filamentOf;
  std::vector<ZoneWall> zoneWalls;
  std::vector<std::pair<uint32_t, uint32_t>> cornerPoints;
};

// `prepared` is the mirrored picture preparePicture returns; the options are
// checked already. Without options: generateSTL's globe.
GlobeMesh buildGlobeMesh(const RgbaImage& prepared, const GlobeParams& params,
                         const GlobeOptions& options);
GlobeMesh buildGlobeMesh(const RgbaImage& prepared, const GlobeParams& params);
// From a sampler that holds the picture's samples already.
GlobeMesh buildGlobeMesh(const ShellSampler& sampler, const GlobeParams& params);
// The same solid from other walls, each triangle with its filament: a shell
// quad from ring r to r + 1 and segment j to j + 1 takes the filament of
// cell (r, j), outer and inner surface alike, its corners that filament's
// walls; neck, ledge and bore the base.
GlobeMesh buildGlobeMesh(const RingWalls& walls, const GlobeParams& params);

}  // namespace quorvel
