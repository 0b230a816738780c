// The zone map: the nearest lit colour at every grid point, cleaned by an
// opening on the sphere, counted, and each cell's wall through its filament.
#include "colour/zones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "colour/filaments.h"
#include "colour/oklab.h"
#include "common/row_blocks.h"

namespace quorvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Rounds of cleaning at most: the first removes nearly everything too
// narrow; a later one only what the reassignment itself left thin.
constexpr int kMaxCleanRounds = 4;

// Each filament's light on the lamp's one scale (see planZones).
class LightScale {
 public:
  LightScale(const GlobeParams& params, const std::vector<Filament>& filaments)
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

  // The highest luminance filament f reaches on the scale.
  double reach(size_t f) const { return reach_[f]; }

  // The wall of filament f for luminance y (0 to 1); whether it is clipped.
  WallSample wall(size_t f, double y, bool* clipped) const {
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

 private:
  double tMin_;
  double tMax_;
  double top_ = 1.0;
  double bottom_ = 0.0;
  bool linear_ = true;
  std::vector<double> k_;
  std::vector<double> reach_;
};

// Distances on the band's grid in mm on the outer sphere: rings lie R theta
// apart down a meridian, segments R sin(theta) 2 pi / n apart around their
// ring (the ring of the cell a distance is measured from), wrapping round.
// Two passes (down the segments, then around each ring by the lower
// envelope of parabolas) give the exact distance in that metric.
class ShellDistance {
 public:
  ShellDistance(const ColourBand& band, double radius)
      : rings_(band.bandRings), n_(band.grid.segments) {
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
  }

  uint32_t rings() const { return rings_; }
  uint32_t segments() const { return n_; }

  // The squared distance (mm^2) from each cell to the nearest cell where
  // feature is 1, or to a cap when capsAreFeatures; +inf beyond `limit` mm
  // (no limit: +inf). With labels, also the label of that nearest feature
  // (capLabel for a cap) where the distance is finite.
  void transform(const uint8_t* feature, bool capsAreFeatures, double limit, std::vector<double>& dist2,
                 const uint8_t* labels = nullptr, uint8_t capLabel = 0,
                 std::vector<uint8_t>* nearest = nullptr) const {
    const size_t cells = static_cast<size_t>(rings_) * n_;
    vertical_.resize(cells);
    verticalLabel_.resize(labels ? cells : 0);
    dist2.resize(cells);
    if (nearest) nearest->resize(cells);
    const double limit2 = limit * limit;

    // Down each segment, its columns shared among threads.
    forRowBlocks(static_cast<int32_t>(n_), [&](int32_t first, int32_t end) {
      const size_t width = static_cast<size_t>(end - first);
      std::vector<double> lastY(width, capsAreFeatures ? yTop_ : -kInf);
      std::vector<uint8_t> lastLabel(width, capLabel);
      for (uint32_t i = 0; i < rings_; ++i) {
        const size_t row = static_cast<size_t>(i) * n_ + static_cast<size_t>(first);
        for (size_t j = 0; j < width; ++j) {
          if (feature[row + j]) {
            lastY[j] = y_[i];
            if (labels) lastLabel[j] = labels[row + j];
          }
          vertical_[row + j] = y_[i] - lastY[j];
          if (labels) verticalLabel_[row + j] = lastLabel[j];
        }
      }
      std::fill(lastY.begin(), lastY.end(), capsAreFeatures ? yBottom_ : kInf);
      std::fill(lastLabel.begin(), lastLabel.end(), capLabel);
      for (uint32_t i = rings_; i-- > 0;) {
        const size_t row = static_cast<size_t>(i) * n_ + static_cast<size_t>(first);
        for (size_t j = 0; j < width; ++j) {
          if (feature[row + j]) {
            lastY[j] = y_[i];
            if (labels) lastLabel[j] = labels[row + j];
          }
          const double below = lastY[j] - y_[i];
          double g = vertical_[row + j];
          if (below < g) {
            g = below;
            if (labels) verticalLabel_[row + j] = lastLabel[j];
          }
          const double g2 = g * g;
          vertical_[row + j] = g2 <= limit2 ? g2 : kInf;
        }
      }
    });

    // Around each ring: the lower envelope of the parabolas
    // (x - q)^2 + g(q)^2, in units of the ring's segment step. Only
    // parabolas within `limit` of the ring's segments matter, so the wrap
    // needs no more than that many segments either side (half a turn
    // without a limit).
    forRowBlocks(static_cast<int32_t>(rings_), [&](int32_t first, int32_t end) {
      std::vector<int64_t> v;
      std::vector<double> z;
      std::vector<double> f;
      for (int32_t i = first; i < end; ++i) {
        const double step = step_[static_cast<size_t>(i)];
        const double scale = 1.0 / (step * step);
        const int64_t n = n_;
        int64_t margin = n / 2 + 1;
        if (std::isfinite(limit)) margin = std::min<int64_t>(margin, static_cast<int64_t>(std::ceil(limit / step)) + 1);
        const size_t row = static_cast<size_t>(i) * n_;
        const double* g2 = &vertical_[row];
        v.resize(static_cast<size_t>(n + 2 * margin));
        z.resize(v.size());
        f.resize(v.size());
        size_t count = 0;
        for (int64_t q = -margin; q < n + margin; ++q) {
          const int64_t at = ((q % n) + n) % n;
          const double fq = g2[at] * scale;
          if (!(fq < kInf)) continue;
          double s = -kInf;
          while (count > 0) {
            const int64_t p = v[count - 1];
            const double fp = f[count - 1];
            s = ((fq + static_cast<double>(q * q)) - (fp + static_cast<double>(p * p))) /
                (2.0 * static_cast<double>(q - p));
            if (s <= z[count - 1]) {
              --count;
              s = -kInf;
            } else {
              break;
            }
          }
          v[count] = q;
          f[count] = fq;
          z[count] = s;
          ++count;
        }
        size_t m = 0;
        for (int64_t x = 0; x < n; ++x) {
          double d = kInf;
          int64_t p = 0;
          if (count > 0) {
            while (m + 1 < count && z[m + 1] < static_cast<double>(x)) ++m;
            p = v[m];
            const double dx = static_cast<double>(x - p);
            d = (dx * dx + f[m]) * step * step;
          }
          dist2[row + static_cast<size_t>(x)] = d <= limit2 ? d : kInf;
          if (nearest && count > 0) {
            (*nearest)[row + static_cast<size_t>(x)] = verticalLabel_[row + static_cast<size_t>(((p % n) + n) % n)];
          }
        }
      }
    });
  }

 private:
  uint32_t rings_;
  uint32_t n_;
  std::vector<double> y_;
  std::vector<double> step_;
  double yTop_ = -kInf;
  double yBottom_ = kInf;
  mutable std::vector<double> vertical_;
  mutable std::vector<uint8_t> verticalLabel_;
};

// One round of cleaning: the cells each filament's opening keeps (and the
// forced ones), then every other cell the filament of the nearest kept one.
// Whether any cell changed.
bool cleanRound(const ShellDistance& distance, size_t filaments, double radius, const std::vector<int16_t>& forced,
                std::vector<uint8_t>& zone) {
  const size_t cells = zone.size();
  std::vector<uint8_t> kept(cells, 0);
  std::vector<uint8_t> member(cells);
  std::vector<uint8_t> other(cells);
  std::vector<double> dist2;
  const double r2 = radius * radius;
  for (size_t f = 0; f < filaments; ++f) {
    bool any = false;
    for (size_t c = 0; c < cells; ++c) {
      member[c] = zone[c] == f;
      other[c] = !member[c];
      any = any || member[c];
    }
    if (!any && f != 0) continue;
    // Erosion: the cells farther than the radius from any other filament
    // (the caps being the base's).
    distance.transform(other.data(), f != 0, radius, dist2);
    for (size_t c = 0; c < cells; ++c) other[c] = member[c] && !(dist2[c] <= r2);
    // Dilation of what is left, within the filament's own cells.
    distance.transform(other.data(), f == 0, radius, dist2);
    for (size_t c = 0; c < cells; ++c) {
      if (member[c] && dist2[c] <= r2) kept[c] = 1;
    }
  }
  bool all = true;
  for (size_t c = 0; c < cells; ++c) {
    if (!forced.empty() && forced[c] >= 0) kept[c] = 1;
    all = all && kept[c];
  }
  if (all) return false;
  std::vector<uint8_t> nearest;
  distance.transform(kept.data(), true, kInf, dist2, zone.data(), 0, &nearest);
  bool changed = false;
  for (size_t c = 0; c < cells; ++c) {
    if (kept[c] || nearest[c] == zone[c]) continue;
    zone[c] = nearest[c];
    changed = true;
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

  const LightScale scale(params, filaments);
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
    const ShellDistance distance(band, params.diameter * 0.5);
    for (int round = 0; round < kMaxCleanRounds; ++round) {
      if (!cleanRound(distance, count, options.zoneWidth * 0.5, forced, map.zone)) break;
    }
  }

  forRowBlocks(static_cast<int32_t>(band.bandRings), [&](int32_t first, int32_t end) {
    for (size_t c = static_cast<size_t>(first) * n; c < static_cast<size_t>(end) * n; ++c) {
      bool clipped = false;
      map.walls[c] = scale.wall(map.zone[c], luminanceAt(c), &clipped);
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
