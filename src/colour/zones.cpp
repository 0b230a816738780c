// The zone map: the nearest lit colour at every grid point, cleaned by an
// opening on the sphere, counted, and each cell's wall through its filament.
#include "colour/zones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "colour/filaments.h"
#include "colour/oklab.h"
#include "common/parabola_envelope.h"
#include "common/row_blocks.h"
#include "geometry/globe_grid.h"

namespace quorvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Rounds of cleaning at most: the first removes nearly everything too
// narrow (on the sample photo at detail 1, 7458 cells), the second what
// the reassignment itself left thin (223), the third 60; later ones only
// move single cells along the zones' edges (29, 30, 17, ...), never to an
// end.
constexpr int kMaxCleanRounds = 3;

// Distances on the band's grid in mm on the outer sphere: rings lie R theta
// apart down a meridian, segments R sin(theta) 2 pi / n apart around their
// ring (the ring of the cell a distance is measured from), wrapping round;
// beyond the band's first and last rings lie the caps, the base's. Two
// passes (down the segments, then around each ring by the lower envelope of
// parabolas) give the exact distance in that metric, each pass's columns or
// rings shared among threads without changing a value.
class ShellDistance {
 public:
  ShellDistance(const ColourBand& band, double radius) : rings_(band.bandRings), n_(band.grid.segments) {
    y_.resize(rings_);
    step_.resize(rings_);
    const size_t all = band.theta.size();
    for (size_t i = 0; i < all; ++i) {
      const int32_t b = band.bandIndex[i];
      if (b < 0) continue;
      y_[static_cast<size_t>(b)] = radius * band.theta[i];
      step_[static_cast<size_t>(b)] = radius * std::sin(band.theta[i]) * kTwoPi / n_;
      if (b == 0) yTop_ = i > 0 ? radius * band.theta[i - 1] : -kInf;
      if (static_cast<uint32_t>(b) + 1 == rings_) yBottom_ = i + 1 < all ? radius * band.theta[i + 1] : kInf;
    }
    vertical_.resize(static_cast<size_t>(rings_) * n_);
    verticalLabel_.resize(vertical_.size());
  }

  // The squared distance from each cell to the nearest cell of another
  // filament (a cap, for any but the base).
  void depth(const std::vector<uint8_t>& zone, std::vector<double>& dist2) {
    dist2.resize(zone.size());
    const size_t n = n_;
    const size_t last = rings_ - 1;
    forRowBlocks(static_cast<int32_t>(n_), [&](int32_t first, int32_t end) {
      std::vector<double> edge(static_cast<size_t>(end - first));
      for (size_t i = 0; i < rings_; ++i) {
        for (size_t j = static_cast<size_t>(first), k = 0; j < static_cast<size_t>(end); ++j, ++k) {
          const uint8_t z = zone[i * n + j];
          if (i == 0) {
            edge[k] = z == 0 ? -kInf : yTop_;
          } else if (zone[(i - 1) * n + j] != z) {
            edge[k] = y_[i - 1];
          }
          vertical_[i * n + j] = y_[i] - edge[k];
        }
      }
      for (size_t i = rings_; i-- > 0;) {
        for (size_t j = static_cast<size_t>(first), k = 0; j < static_cast<size_t>(end); ++j, ++k) {
          const uint8_t z = zone[i * n + j];
          if (i == last) {
            edge[k] = z == 0 ? kInf : yBottom_;
          } else if (zone[(i + 1) * n + j] != z) {
            edge[k] = y_[i + 1];
          }
          const double g = std::min(vertical_[i * n + j], edge[k] - y_[i]);
          vertical_[i * n + j] = g * g;
        }
      }
    });
    // Around a ring, a cell's nearest other filament is at either end of
    // its run of one filament or below or above a cell of the run: each
    // run is its own envelope, closed by the cells beside it.
    forRowBlocks(static_cast<int32_t>(rings_), [&](int32_t first, int32_t end) {
      ParabolaEnvelope envelope;
      envelope.reserve(2 * n + 4);
      for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(end); ++i) {
        const uint8_t* z = &zone[i * n];
        const double* g2 = &vertical_[i * n];
        double* out = &dist2[i * n];
        const double step2 = step_[i] * step_[i];
        const double scale = 1.0 / step2;
        size_t start = 0;
        while (start < n && z[start] == z[start == 0 ? n - 1 : start - 1]) ++start;
        if (start == n) {
          cyclic(envelope, g2, scale, step2, out, nullptr, nullptr);
          continue;
        }
        const int64_t s = static_cast<int64_t>(start);
        const int64_t span = static_cast<int64_t>(n);
        for (int64_t a = s; a < s + span;) {
          const uint8_t label = z[a % span];
          int64_t b = a;
          while (b + 1 < s + span && z[(b + 1) % span] == label) ++b;
          envelope.clear();
          envelope.add(a - 1, 0.0);
          for (int64_t q = a; q <= b; ++q) envelope.add(q, g2[q % span] * scale);
          envelope.add(b + 1, 0.0);
          for (int64_t x = a; x <= b; ++x) {
            int64_t q;
            out[x % span] = envelope.at(x, &q) * step2;
          }
          a = b + 1;
        }
      }
    });
  }

  // The squared distance from each cell to the nearest core cell (the caps
  // being the base's), and that cell's filament.
  void nearest(const std::vector<uint8_t>& core, const std::vector<uint8_t>& zone, std::vector<double>& dist2,
               std::vector<uint8_t>& label) {
    dist2.resize(zone.size());
    label.resize(zone.size());
    const size_t n = n_;
    forRowBlocks(static_cast<int32_t>(n_), [&](int32_t first, int32_t end) {
      const size_t width = static_cast<size_t>(end - first);
      std::vector<double> at(width, yTop_);
      std::vector<uint8_t> of(width, 0);
      for (size_t i = 0; i < rings_; ++i) {
        for (size_t j = static_cast<size_t>(first), k = 0; k < width; ++j, ++k) {
          if (core[i * n + j]) {
            at[k] = y_[i];
            of[k] = zone[i * n + j];
          }
          vertical_[i * n + j] = y_[i] - at[k];
          verticalLabel_[i * n + j] = of[k];
        }
      }
      std::fill(at.begin(), at.end(), yBottom_);
      std::fill(of.begin(), of.end(), 0);
      for (size_t i = rings_; i-- > 0;) {
        for (size_t j = static_cast<size_t>(first), k = 0; k < width; ++j, ++k) {
          if (core[i * n + j]) {
            at[k] = y_[i];
            of[k] = zone[i * n + j];
          }
          double g = vertical_[i * n + j];
          if (at[k] - y_[i] < g) {
            g = at[k] - y_[i];
            verticalLabel_[i * n + j] = of[k];
          }
          vertical_[i * n + j] = g * g;
        }
      }
    });
    forRowBlocks(static_cast<int32_t>(rings_), [&](int32_t first, int32_t end) {
      ParabolaEnvelope envelope;
      envelope.reserve(2 * n + 4);
      for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(end); ++i) {
        const double step2 = step_[i] * step_[i];
        cyclic(envelope, &vertical_[i * n], 1.0 / step2, step2, &dist2[i * n], &verticalLabel_[i * n],
               &label[i * n]);
      }
    });
  }

 private:
  // One ring's distances from its vertical ones, wrapping round: half a
  // turn either side holds every nearest cell.
  void cyclic(ParabolaEnvelope& envelope, const double* g2, double scale, double step2, double* out,
              const uint8_t* labels, uint8_t* nearestLabel) const {
    const int64_t n = n_;
    const int64_t margin = n / 2 + 1;
    envelope.clear();
    for (int64_t q = -margin; q < n + margin; ++q) envelope.add(q, g2[((q % n) + n) % n] * scale);
    for (int64_t x = 0; x < n; ++x) {
      if (envelope.empty()) {
        out[x] = kInf;
        continue;
      }
      int64_t q;
      out[x] = envelope.at(x, &q) * step2;
      if (nearestLabel) nearestLabel[x] = labels[((q % n) + n) % n];
    }
  }

  uint32_t rings_;
  uint32_t n_;
  std::vector<double> y_;
  std::vector<double> step_;
  double yTop_ = -kInf;
  double yBottom_ = kInf;
  std::vector<double> vertical_;
  std::vector<uint8_t> verticalLabel_;
};

// One round of cleaning, an opening of every filament's cells at once by a
// disc of `radius`: the cores are the cells farther than the radius from
// any other filament, and each cell but the forced ones takes the filament
// of its nearest core. A cell within the radius of a core of its own keeps
// its filament (a core of another within the radius would have its disc
// cover the cell); any other cell takes that of the nearest kept region, a
// region being its core widened by the radius. Whether any cell changed.
bool cleanRound(ShellDistance& distance, double radius, const std::vector<int16_t>& forced,
                std::vector<uint8_t>& zone) {
  const size_t cells = zone.size();
  const double r2 = radius * radius;
  std::vector<double> dist2;
  distance.depth(zone, dist2);
  std::vector<uint8_t> core(cells);
  for (size_t c = 0; c < cells; ++c) core[c] = dist2[c] > r2 && (forced.empty() || forced[c] < 0);
  std::vector<uint8_t> label;
  distance.nearest(core, zone, dist2, label);
  bool changed = false;
  for (size_t c = 0; c < cells; ++c) {
    if (!forced.empty() && forced[c] >= 0) continue;
    if (label[c] != zone[c]) {
      zone[c] = label[c];
      changed = true;
    }
  }
  return changed;
}

// Connected regions of one filament (across the seam too), the caps being
// two regions of the base joined to the base cells beside them.
uint32_t countZones(const std::vector<uint8_t>& zone, uint32_t rings, uint32_t n) {
  const size_t cells = zone.size();
  const size_t top = cells;
  const size_t bottom = cells + 1;
  std::vector<uint32_t> parent(cells + 2);
  for (size_t c = 0; c < parent.size(); ++c) parent[c] = static_cast<uint32_t>(c);
  auto find = [&](size_t c) {
    while (parent[c] != c) {
      parent[c] = parent[parent[c]];
      c = parent[c];
    }
    return c;
  };
  auto unite = [&](size_t a, size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = static_cast<uint32_t>(std::min(a, b));
  };
  for (uint32_t i = 0; i < rings; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      const size_t c = static_cast<size_t>(i) * n + j;
      const size_t right = static_cast<size_t>(i) * n + (j + 1 == n ? 0 : j + 1);
      if (zone[right] == zone[c]) unite(c, right);
      if (i + 1 < rings && zone[c + n] == zone[c]) unite(c, c + n);
      if (i == 0 && zone[c] == 0) unite(c, top);
      if (i + 1 == rings && zone[c] == 0) unite(c, bottom);
    }
  }
  uint32_t count = 0;
  for (size_t c = 0; c < parent.size(); ++c) count += find(c) == c;
  return count;
}

uint32_t countBoundaryCells(const std::vector<uint8_t>& zone, uint32_t rings, uint32_t n) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < rings; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      const size_t row = static_cast<size_t>(i) * n;
      const uint8_t z = zone[row + j];
      const uint8_t up = i > 0 ? zone[row - n + j] : 0;
      const uint8_t down = i + 1 < rings ? zone[row + n + j] : 0;
      const uint8_t left = zone[row + (j == 0 ? n - 1 : j - 1)];
      const uint8_t right = zone[row + (j + 1 == n ? 0 : j + 1)];
      count += up != z || down != z || left != z || right != z;
    }
  }
  return count;
}

}  // namespace

LightScale::LightScale(const GlobeParams& params, const std::vector<Filament>& filaments)
    : tMin_(params.thicknessMin), tMax_(params.thicknessMax) {
  double most = 0.0;
  for (const Filament& f : filaments) most = std::max(most, f.transmission);
  const double kMost = -std::log(most);
  top_ = std::exp(-kMost * tMin_);
  bottom_ = std::exp(-kMost * tMax_);
  // No attenuation or no range of thickness: the light cannot follow Y,
  // so the thickness does, as the photometric tone does then.
  linear_ = !(kMost > 0.0) || tMax_ == tMin_ || !(top_ > bottom_);
  for (const Filament& f : filaments) {
    const double k = -std::log(f.transmission);
    k_.push_back(k);
    // The brightest Y the filament reaches: its thinnest wall's light.
    reach_.push_back(linear_ ? 1.0 : std::min(1.0, (std::exp(-k * tMin_) - bottom_) / (top_ - bottom_)));
  }
}

WallSample LightScale::wall(size_t f, double y, bool* clipped) const {
  const double d = tMax_ - tMin_;
  *clipped = false;
  if (linear_) return wallOfBrightness(y, tMin_, tMax_);
  if (y > reach_[f]) {
    *clipped = true;
    return wallOfBrightness(1.0, tMin_, tMax_);
  }
  const double t = -std::log(bottom_ + (top_ - bottom_) * y) / k_[f];
  double b = (tMax_ - t) / d;
  b = b < 0.0 ? 0.0 : (b > 1.0 ? 1.0 : b);  // only rounding takes it past its ends
  return wallOfBrightness(b, tMin_, tMax_);
}

uint8_t ZoneMap::cellFilament(uint32_t ring, uint32_t segment) const {
  const int32_t b = bandIndex[ring];
  return b < 0 ? 0 : zone[static_cast<size_t>(b) * grid.segments + segment];
}

WallSample ZoneMap::wallOf(uint32_t ring, uint32_t segment, uint8_t filament) const {
  const int32_t b = bandIndex[ring];
  if (b < 0) return caps;
  const size_t c = static_cast<size_t>(b) * grid.segments + segment;
  if (filament == zone[c]) return walls[c];
  bool clipped = false;
  return scale.wall(filament, light[c], &clipped);
}

bool ZoneMap::sharedPoint(uint32_t ring, uint32_t segment) const {
  if (ring == 0 || ring + 1 >= grid.rings()) return true;
  const uint32_t n = grid.segments;
  const uint32_t left = segment == 0 ? n - 1 : segment - 1;
  // Around the point: above left, below left, below right, above right.
  const uint8_t around[4] = {cellFilament(ring - 1, left), cellFilament(ring, left), cellFilament(ring, segment),
                             cellFilament(ring - 1, segment)};
  return sharedCorner(around);
}

WallSample ZoneMap::cornerWall(uint32_t ring, uint32_t segment, uint8_t filament) const {
  return sharedPoint(ring, segment) ? wallOf(ring, segment, cellFilament(ring, segment))
                                    : wallOf(ring, segment, filament);
}

void ZoneMap::sampleRing(uint32_t ring, WallSample* out) const {
  const uint32_t n = grid.segments;
  const int32_t b = bandIndex[ring];
  if (b < 0) {
    for (uint32_t j = 0; j < n; ++j) out[j] = caps;
    return;
  }
  std::copy_n(&walls[static_cast<size_t>(b) * n], n, out);
}

ZoneMap planZones(const ColourBand& band, const GlobeParams& params, const GlobeOptions& options,
                  const std::vector<int16_t>& forced) {
  const std::vector<Filament>& filaments = options.filaments;
  if (filaments.empty() || filaments.size() > kMaxFilaments) {
    throw std::runtime_error("A colour lamp takes 2 to 8 filaments");
  }
  const uint32_t n = band.grid.segments;
  const size_t cells = static_cast<size_t>(band.bandRings) * n;
  if (!forced.empty() && forced.size() != cells) {
    throw std::runtime_error("Forced filaments: " + std::to_string(forced.size()) + " for " +
                             std::to_string(cells) + " band grid points");
  }
  for (int16_t f : forced) {
    if (f >= static_cast<int16_t>(filaments.size())) {
      throw std::runtime_error("Forced filament " + std::to_string(f) + " of " +
                               std::to_string(filaments.size()));
    }
  }

  ZoneMap map;
  map.grid = band.grid;
  map.theta = band.theta;
  map.bandIndex = band.bandIndex;
  map.bandRings = band.bandRings;
  map.caps = {0.0, params.thicknessMax};
  map.zone.assign(cells, 0);
  map.walls.resize(cells);
  map.clipped.assign(cells, 0);
  map.light.resize(cells);
  map.scale = LightScale(params, filaments);
  const LightScale& scale = map.scale;
  const size_t count = filaments.size();
  // Each filament's chromaticity in OKLab: its lit colour at luminance Y is
  // that times the cube root of Y (OKLab scales so, having no offset).
  std::vector<Lab> chroma(count);
  std::vector<double> reachRoot(count);
  for (size_t f = 0; f < count; ++f) {
    double rgb[3] = {srgbToLinear(filaments[f].red), srgbToLinear(filaments[f].green),
                     srgbToLinear(filaments[f].blue)};
    const double y = luminanceOf(rgb[0], rgb[1], rgb[2]);
    if (y > 0.0) {
      for (double& c : rgb) c /= y;
    } else {
      rgb[0] = rgb[1] = rgb[2] = 1.0;  // black has no hue of its own: a grey
    }
    chroma[f] = labOfLinear(rgb[0], rgb[1], rgb[2]);
    reachRoot[f] = cubeRoot(scale.reach(f));
  }

  auto luminanceAt = [&](size_t c) {
    const float* p = &band.rgb[c * 3];
    const double y = luminanceOf(p[0], p[1], p[2]);
    return y < 0.0 ? 0.0 : (y > 1.0 ? 1.0 : y);
  };

  forRowBlocks(static_cast<int32_t>(band.bandRings), [&](int32_t first, int32_t end) {
    for (size_t c = static_cast<size_t>(first) * n; c < static_cast<size_t>(end) * n; ++c) {
      if (!forced.empty() && forced[c] >= 0) {
        map.zone[c] = static_cast<uint8_t>(forced[c]);
        continue;
      }
      const float* p = &band.rgb[c * 3];
      const Lab picture = labOfLinear(p[0], p[1], p[2]);
      const double y = luminanceAt(c);
      const double root = cubeRoot(y);
      double best = kInf;
      uint8_t chosen = 0;
      for (size_t f = 0; f < count; ++f) {
        const double k = y <= scale.reach(f) ? root : reachRoot[f];
        const Lab lit{chroma[f].L * k, chroma[f].a * k, chroma[f].b * k};
        const double d = labDistance2(lit, picture);
        if (d < best) {
          best = d;
          chosen = static_cast<uint8_t>(f);
        }
      }
      map.zone[c] = chosen;
    }
  });

  if (options.zoneWidth > 0.0 && cells > 0) {
    ShellDistance distance(band, params.diameter * 0.5);
    for (int round = 0; round < kMaxCleanRounds; ++round) {
      if (!cleanRound(distance, options.zoneWidth * 0.5, forced, map.zone)) break;
    }
  }

  forRowBlocks(static_cast<int32_t>(band.bandRings), [&](int32_t first, int32_t end) {
    for (size_t c = static_cast<size_t>(first) * n; c < static_cast<size_t>(end) * n; ++c) {
      bool clipped = false;
      map.light[c] = luminanceAt(c);
      map.walls[c] = scale.wall(map.zone[c], map.light[c], &clipped);
      map.clipped[c] = clipped;
    }
  });
  map.cellsOf.assign(count, 0);
  for (uint8_t z : map.zone) ++map.cellsOf[z];
  map.zones = countZones(map.zone, band.bandRings, n);
  map.boundaryCells = countBoundaryCells(map.zone, band.bandRings, n);
  return map;
}

}  // namespace quorvel
