// The lithophane wall as the mesh is built from it, readable at any point of
// the shell: the preview must show this wall, not an estimate of it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/types.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"

namespace quorvel {

// Where a polar angle falls between two ring latitudes of the shell grid.
struct RingSpan {
  uint32_t ring;    // the ring above (smaller polar angle)
  double fraction;  // 0 on that ring, 1 on the next
};

// Where a longitude falls between two segments of the shell grid.
struct SegmentSpan {
  uint32_t segment;
  double fraction;  // 0 on that segment, 1 on the next (the last wraps to 0)
};

// The shell grid of the globe generator: its ring latitudes (flattenBottom
// included) by its segments, each grid point holding the wall the sampler
// gives the mesh there.
// Between grid points the wall is blended the way the mesh's two triangles
// per cell interpolate their corners, so the preview sees the printed wall.
class ShellWall {
 public:
  // The grid and the walls of the sampler the generator would use.
  ShellWall(const ShellSampler& sampler, const GlobeParams& params);
  // `prepared` is the mirrored picture preparePicture returns; the options
  // are checked already.
  ShellWall(const RgbaImage& prepared, const GlobeParams& params,
            const GlobeOptions& options = GlobeOptions{});
  // A colour lamp's wall: the grid's rings at `thetas`, each ring's walls
  // as sampleRing(ring, out) gives them (grid.segments of them), and the
  // filament of every cell, [ring][segment], the cell from the grid point
  // to the next ring and segment, as the mesh paints it; each cell's
  // corners where the grid point's own filament is another take
  // cornerWall(ring, segment, the cell's filament), as the mesh's do.
  using SampleRing = std::function<void(uint32_t ring, WallSample* out)>;
  using CornerWall = std::function<WallSample(uint32_t ring, uint32_t segment, uint8_t filament)>;
  ShellWall(GridSize grid, std::vector<double> thetas, Mount mount, const SampleRing& sampleRing,
            const GlobeParams& params, std::vector<Filament> filaments, std::vector<uint8_t> cellFilament,
            const CornerWall& cornerWall);

  // How the picture is laid on the wall: which way up the lamp reads.
  Mount mount() const { return mount_; }
  uint32_t ringCount() const { return static_cast<uint32_t>(ringTheta_.size()); }
  uint32_t segmentCount() const { return segments_; }
  double ringTheta(uint32_t ring) const { return ringTheta_[ring]; }
  // The ring the generator replaces with the neck's top circles.
  uint32_t neckRing() const { return neckRing_; }
  const WallSample& gridPoint(uint32_t ring, uint32_t segment) const {
    return grid_[static_cast<size_t>(ring) * segments_ + segment];
  }

  // The colour lamp's filaments; empty for one filament.
  const std::vector<Filament>& filaments() const { return filaments_; }
  bool coloured() const { return !filaments_.empty(); }
  // The filament printing the cell a point falls in (coloured walls only).
  uint8_t filamentOf(const RingSpan& ring, const SegmentSpan& segment) const {
    return cellFilament_[static_cast<size_t>(ring.ring) * segments_ + segment.segment];
  }

  RingSpan ringSpanFor(double theta) const;
  SegmentSpan segmentSpanFor(double phi) const;
  inline WallSample blend(const RingSpan& ring, const SegmentSpan& segment) const;
  WallSample at(double theta, double phi) const {
    return blend(ringSpanFor(theta), segmentSpanFor(phi));
  }

 private:
  uint32_t segments_;
  Mount mount_;
  uint32_t neckRing_ = 0;
  std::vector<double> ringTheta_;
  std::vector<WallSample> grid_;
  std::vector<Filament> filaments_;
  std::vector<uint8_t> cellFilament_;
  // Per cell: 0, or 1 + the place of its own four corners in cellCorners_
  // ((r, s), (r + 1, s), (r, s + 1), (r + 1, s + 1)) where they are not
  // all the grid points' walls.
  std::vector<uint32_t> cornerIndex_;
  std::vector<WallSample> cellCorners_;

  void findNeckRing(const GlobeParams& params);
};

// A grid cell is two triangles split along the diagonal from (ring + 1,
// segment) to (ring, segment + 1), as the generator appends them; each
// interpolates its three corners linearly. Inline: the views call it for
// every pixel.
WallSample ShellWall::blend(const RingSpan& ring, const SegmentSpan& segment) const {
  const uint32_t next = segment.segment + 1 == segments_ ? 0 : segment.segment + 1;
  const uint32_t own =
      cornerIndex_.empty() ? 0 : cornerIndex_[static_cast<size_t>(ring.ring) * segments_ + segment.segment];
  const WallSample* corners = own ? &cellCorners_[4 * static_cast<size_t>(own - 1)] : nullptr;
  const WallSample& a00 = corners ? corners[0] : gridPoint(ring.ring, segment.segment);
  const WallSample& a10 = corners ? corners[1] : gridPoint(ring.ring + 1, segment.segment);
  const WallSample& a01 = corners ? corners[2] : gridPoint(ring.ring, next);
  const WallSample& a11 = corners ? corners[3] : gridPoint(ring.ring + 1, next);
  const double s = ring.fraction;
  const double f = segment.fraction;
  if (s + f <= 1.0) {
    return {a00.inset + (a10.inset - a00.inset) * s + (a01.inset - a00.inset) * f,
            a00.thickness + (a10.thickness - a00.thickness) * s +
                (a01.thickness - a00.thickness) * f};
  }
  const double s1 = 1.0 - s;
  const double f1 = 1.0 - f;
  return {a11.inset + (a01.inset - a11.inset) * s1 + (a10.inset - a11.inset) * f1,
          a11.thickness + (a01.thickness - a11.thickness) * s1 +
              (a10.thickness - a11.thickness) * f1};
}

}  // namespace quorvel
