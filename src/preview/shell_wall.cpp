// The shell grid rebuilt without the mesh: the same latitudes, the same
// samples, the same neck ring; about 1 ms instead of the whole STL pipeline.
#include "preview/shell_wall.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"

namespace quorvel {

ShellWall::ShellWall(const RgbaImage& prepared, const GlobeParams& params,
                     const GlobeOptions& options)
    : ShellWall(ShellSampler(prepared, params, options), params) {}

ShellWall::ShellWall(const ShellSampler& sampler, const GlobeParams& params)
    : segments_(sampler.grid().segments), mount_(sampler.mount()) {
  const GridSize grid = sampler.grid();
  const uint32_t rings = grid.rings();
  const uint32_t n = segments_;
  ringTheta_ = sampler.thetas();
  grid_.resize(static_cast<size_t>(rings) * n);
  for (uint32_t i = 0; i < rings; ++i) sampler.sampleRing(i, &grid_[static_cast<size_t>(i) * n]);
  findNeckRing(params);
}

ShellWall::ShellWall(GridSize grid, std::vector<double> thetas, Mount mount, const SampleRing& sampleRing,
                     const GlobeParams& params, std::vector<Filament> filaments,
                     std::vector<uint8_t> cellFilament, const CornerWall& cornerWall)
    : segments_(grid.segments),
      mount_(mount),
      ringTheta_(std::move(thetas)),
      filaments_(std::move(filaments)),
      cellFilament_(std::move(cellFilament)) {
  const uint32_t rings = grid.rings();
  const size_t points = static_cast<size_t>(rings) * segments_;
  if (ringTheta_.size() != rings || cellFilament_.size() != points || filaments_.empty()) {
    throw std::logic_error("a coloured wall needs a polar angle per ring and a filament per grid point");
  }
  for (uint8_t f : cellFilament_) {
    if (f >= filaments_.size()) throw std::logic_error("a cell's filament is not among the lamp's");
  }
  grid_.resize(points);
  for (uint32_t i = 0; i < rings; ++i) sampleRing(i, &grid_[static_cast<size_t>(i) * segments_]);
  findNeckRing(params);
  // The neck ring's points are the neck's circles, every filament's alike.
  const uint32_t n = segments_;
  cornerIndex_.assign(points, 0);
  for (uint32_t r = 0; r + 1 < rings && r < neckRing_; ++r) {
    for (uint32_t s = 0; s < n; ++s) {
      const uint32_t sn = s + 1 == n ? 0 : s + 1;
      const uint8_t f = cellFilament_[static_cast<size_t>(r) * n + s];
      const uint32_t ring[4] = {r, r + 1, r, r + 1};
      const uint32_t segment[4] = {s, s, sn, sn};
      bool own = false;
      for (int k = 0; k < 4; ++k) {
        own = own || (ring[k] < neckRing_ && cellFilament_[static_cast<size_t>(ring[k]) * n + segment[k]] != f);
      }
      if (!own) continue;
      cornerIndex_[static_cast<size_t>(r) * n + s] = static_cast<uint32_t>(cellCorners_.size() / 4 + 1);
      for (int k = 0; k < 4; ++k) {
        const size_t at = static_cast<size_t>(ring[k]) * n + segment[k];
        cellCorners_.push_back(ring[k] < neckRing_ && cellFilament_[at] != f ? cornerWall(ring[k], segment[k], f)
                                                                              : grid_[at]);
      }
    }
  }
}

void ShellWall::findNeckRing(const GlobeParams& params) {
  const uint32_t n = segments_;
  const uint32_t ringIntervals = ringCount() - 1;
  // The neck ring by the generator's rule, from the outer point at longitude
  // 0 as the generator places it (pulled onto the neck's top circle when it
  // lies beyond it).
  const GlobeDimensions dim = globeDimensions(params);
  neckRing_ = nearestRing(ringIntervals, dim.neckTopZ, [&](uint32_t i) {
    const double ro = dim.shellRadius - grid_[static_cast<size_t>(i) * n].inset;
    const double x = ro * std::sin(ringTheta_[i]);
    const double z = ro * std::cos(ringTheta_[i]);
    return z <= dim.neckTopZ && std::fabs(x) > dim.neckRadius ? dim.neckTopZ : z;
  });
}

RingSpan ShellWall::ringSpanFor(double theta) const {
  const uint32_t last = ringCount() - 1;
  if (!(theta > ringTheta_[0])) return {0, 0.0};  // NaN lands on the pole too
  if (theta >= ringTheta_[last]) return {last - 1, 1.0};
  const auto above = std::upper_bound(ringTheta_.begin(), ringTheta_.end(), theta);
  const uint32_t ring = static_cast<uint32_t>(above - ringTheta_.begin()) - 1;
  const double top = ringTheta_[ring];
  return {ring, (theta - top) / (ringTheta_[ring + 1] - top)};
}

// Called for every pixel of the side view, so the turn is taken off with a
// floor rather than fmod.
SegmentSpan ShellWall::segmentSpanFor(double phi) const {
  double turns = phi / kTwoPi;
  turns -= std::floor(turns);
  double q = turns * segments_;
  if (!(q >= 0.0)) q = 0.0;  // NaN
  uint32_t segment = static_cast<uint32_t>(q);
  if (segment >= segments_) segment = segments_ - 1;
  return {segment, q - segment};
}

}  // namespace quorvel
