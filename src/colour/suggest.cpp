// Filaments suggested for a band: its colours clustered in OKLab, each grid
// point weighted by the area it stands for on the sphere.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "colour/filaments.h"
#include "colour/oklab.h"
#include "colour/zones.h"
#include "geometry/picture_sampling.h"

namespace quorvel {
namespace {

// Colours are first gathered in bins of 32 steps per channel on the square
// root of linear light (finer in the darks, as the eye is), so the
// clustering works on a few thousand colours whatever the detail.
constexpr int kBinSteps = 32;
constexpr int kIterations = 24;
// A colour covering less of the band than this is not a seed of its own:
// a speck of it would take a filament the picture hardly shows.
constexpr double kSeedShare = 1e-3;

struct Bin {
  double weight = 0.0;
  double rgb[3] = {0.0, 0.0, 0.0};
};

struct Colour {
  Lab lab;
  double weight;
};

uint8_t codeOfLinear(double v) {
  v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  const double code = std::round(s * 255.0);
  return static_cast<uint8_t>(code < 0.0 ? 0.0 : (code > 255.0 ? 255.0 : code));
}

std::vector<Colour> gatherColours(const ColourBand& band) {
  std::vector<Bin> bins(static_cast<size_t>(kBinSteps) * kBinSteps * kBinSteps);
  const uint32_t n = band.grid.segments;
  for (size_t i = 0; i < band.theta.size(); ++i) {
    const int32_t b = band.bandIndex[i];
    if (b < 0) continue;
    const double weight = std::sin(band.theta[i]);
    const float* p = &band.rgb[static_cast<size_t>(b) * n * 3];
    for (uint32_t j = 0; j < n; ++j, p += 3) {
      size_t key = 0;
      for (int k = 0; k < 3; ++k) {
        const double v = p[k] < 0.0f ? 0.0 : (p[k] > 1.0f ? 1.0 : static_cast<double>(p[k]));
        const int step = std::min(kBinSteps - 1, static_cast<int>(std::sqrt(v) * kBinSteps));
        key = key * kBinSteps + static_cast<size_t>(step);
      }
      Bin& bin = bins[key];
      bin.weight += weight;
      for (int k = 0; k < 3; ++k) bin.rgb[k] += weight * p[k];
    }
  }
  std::vector<Colour> colours;
  for (const Bin& bin : bins) {
    if (!(bin.weight > 0.0)) continue;
    colours.push_back({labOfLinear(bin.rgb[0] / bin.weight, bin.rgb[1] / bin.weight, bin.rgb[2] / bin.weight),
                       bin.weight});
  }
  return colours;
}

size_t nearestOf(const Lab& lab, const std::vector<Lab>& centres) {
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (size_t c = 0; c < centres.size(); ++c) {
    const double d = labDistance2(lab, centres[c]);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

// k-means from farthest-point seeds, the first the lightest colour of any
// weight; returns the centres and their weights.
std::vector<Colour> cluster(const std::vector<Colour>& colours, uint32_t count) {
  double total = 0.0;
  for (const Colour& c : colours) total += c.weight;
  std::vector<size_t> seeds;
  for (size_t i = 0; i < colours.size(); ++i) {
    if (colours[i].weight >= kSeedShare * total) seeds.push_back(i);
  }
  if (seeds.empty()) {
    for (size_t i = 0; i < colours.size(); ++i) seeds.push_back(i);
  }
  std::vector<Lab> centres;
  size_t lightest = seeds[0];
  for (size_t i : seeds) {
    if (colours[i].lab.L > colours[lightest].lab.L) lightest = i;
  }
  centres.push_back(colours[lightest].lab);
  std::vector<double> gap(colours.size(), std::numeric_limits<double>::infinity());
  while (centres.size() < count) {
    for (size_t i = 0; i < colours.size(); ++i) gap[i] = std::min(gap[i], labDistance2(colours[i].lab, centres.back()));
    // The farthest seed; where every seed is taken, the farthest colour.
    size_t far = seeds[0];
    for (size_t i : seeds) {
      if (gap[i] > gap[far]) far = i;
    }
    if (!(gap[far] > 0.0)) {
      for (size_t i = 0; i < colours.size(); ++i) {
        if (gap[i] > gap[far]) far = i;
      }
    }
    centres.push_back(colours[far].lab);
  }

  std::vector<Colour> result(count);
  std::vector<size_t> owner(colours.size(), SIZE_MAX);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    bool moved = false;
    for (size_t i = 0; i < colours.size(); ++i) {
      const size_t c = nearestOf(colours[i].lab, centres);
      moved = moved || c != owner[i];
      owner[i] = c;
    }
    std::vector<Colour> sums(count, Colour{{0.0, 0.0, 0.0}, 0.0});
    for (size_t i = 0; i < colours.size(); ++i) {
      Colour& s = sums[owner[i]];
      s.lab.L += colours[i].weight * colours[i].lab.L;
      s.lab.a += colours[i].weight * colours[i].lab.a;
      s.lab.b += colours[i].weight * colours[i].lab.b;
      s.weight += colours[i].weight;
    }
    for (size_t c = 0; c < count; ++c) {
      if (sums[c].weight > 0.0) {
        centres[c] = {sums[c].lab.L / sums[c].weight, sums[c].lab.a / sums[c].weight, sums[c].lab.b / sums[c].weight};
      }
      result[c] = {centres[c], sums[c].weight};
    }
    if (!moved) break;
  }
  return result;
}

Lab labOfFilament(const Filament& f) {
  return labOfLinear(srgbToLinear(f.red), srgbToLinear(f.green), srgbToLinear(f.blue));
}

// Each centre's filament among `given`: no two the same, the sum of the
// distances least (the first such in the given order), when there are
// enough; otherwise each the nearest.
std::vector<size_t> matchGiven(const std::vector<Colour>& centres, const std::vector<Filament>& given) {
  std::vector<Lab> labs;
  for (const Filament& f : given) labs.push_back(labOfFilament(f));
  std::vector<size_t> choice(centres.size());
  if (given.size() < centres.size()) {
    for (size_t c = 0; c < centres.size(); ++c) choice[c] = nearestOf(centres[c].lab, labs);
    return choice;
  }
  std::vector<std::vector<double>> cost(centres.size(), std::vector<double>(given.size()));
  for (size_t c = 0; c < centres.size(); ++c) {
    for (size_t g = 0; g < given.size(); ++g) cost[c][g] = std::sqrt(labDistance2(centres[c].lab, labs[g]));
  }
  std::vector<size_t> current(centres.size());
  std::vector<uint8_t> used(given.size(), 0);
  double best = std::numeric_limits<double>::infinity();
  std::function<void(size_t, double)> search = [&](size_t c, double sum) {
    if (!(sum < best)) return;
    if (c == centres.size()) {
      best = sum;
      choice = current;
      return;
    }
    for (size_t g = 0; g < given.size(); ++g) {
      if (used[g]) continue;
      used[g] = 1;
      current[c] = g;
      search(c + 1, sum + cost[c][g]);
      used[g] = 0;
    }
  };
  search(0, 0.0);
  return choice;
}

}  // namespace

std::vector<Filament> suggestFilaments(const ColourBand& band, uint32_t count, const std::vector<Filament>& given) {
  if (count < kMinFilaments || count > kMaxFilaments) {
    throw std::runtime_error("A colour lamp takes " + std::to_string(kMinFilaments) + " to " +
                             std::to_string(kMaxFilaments) + " filaments, not " + std::to_string(count));
  }
  std::vector<Colour> colours = gatherColours(band);
  if (colours.empty()) colours.push_back({labOfLinear(1.0, 1.0, 1.0), 1.0});
  std::vector<Colour> centres = cluster(colours, count);
  // The base first: the lightest cluster, since the caps, neck and ledge
  // are printed in it and a light base passes the most light; the others by
  // the share of the band they cover, the largest first.
  std::vector<size_t> order(count);
  for (size_t c = 0; c < count; ++c) order[c] = c;
  size_t base = 0;
  for (size_t c = 1; c < count; ++c) {
    if (centres[c].lab.L > centres[base].lab.L) base = c;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if ((a == base) != (b == base)) return a == base;
    return centres[a].weight > centres[b].weight;
  });
  std::vector<Colour> sorted;
  for (size_t c : order) sorted.push_back(centres[c]);

  std::vector<Filament> out;
  if (!given.empty()) {
    for (size_t g : matchGiven(sorted, given)) out.push_back(given[g]);
    return out;
  }
  for (const Colour& c : sorted) {
    double rgb[3];
    linearOfLab(c.lab, rgb);
    Filament f;
    f.red = codeOfLinear(rgb[0]);
    f.green = codeOfLinear(rgb[1]);
    f.blue = codeOfLinear(rgb[2]);
    f.transmission = defaultTransmission(f.red, f.green, f.blue);
    out.push_back(f);
  }
  return out;
}

}  // namespace quorvel
