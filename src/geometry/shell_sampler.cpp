// Nearest or area sampling over the stretched, filled or tiled picture, then
// the tone's rule. The neutral choices go through WallSampler's own pieces,
// so they give generateSTL's walls bit for bit.
#include "geometry/shell_sampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "geometry/globe_options.h"

namespace quorvel {
namespace {

double fraction(double x) {
  if (!std::isfinite(x)) return 0.0;
  return x - std::floor(x);
}

// Calls visit(pixel, weight) for each pixel of 0 to size - 1 that the span
// [from, to) covers, with the share of the pixel covered.
template <class Visit>
void forEachPixel(double from, double to, int32_t size, Visit&& visit) {
  const double a = from > 0.0 ? from : 0.0;
  const double b = to < size ? to : static_cast<double>(size);
  if (!(b > a)) return;
  const int32_t first = static_cast<int32_t>(std::floor(a));
  const int32_t end = std::min(static_cast<int32_t>(std::ceil(b)), size);
  for (int32_t c = first; c < end; ++c) {
    const double weight = std::min(c + 1.0, b) - std::max(static_cast<double>(c), a);
    if (weight > 0.0) visit(c, weight);
  }
}

}  // namespace

PictureWindow pictureWindow(int32_t width, int32_t height, Fit fit, uint32_t repeat) {
  const double w = width;
  const double h = height;
  PictureWindow window{0.0, w, 0.0, h, 1};
  if (fit == Fit::kStretch) return window;
  window.tiles = fit == Fit::kRepeat ? repeat : 1;
  // A tile is (2 pi / tiles) R around by (pi / 2) R high.
  const double aspect = 4.0 / window.tiles;
  if (w > aspect * h) {
    window.width = aspect * h;
    window.left = (w - window.width) * 0.5;
  } else {
    window.height = w / aspect;
    window.top = (h - window.height) * 0.5;
  }
  return window;
}

ShellSampler::ShellSampler(const RgbaImage& prepared, const GlobeParams& params,
                           const GlobeOptions& options)
    : grid_(gridForDetail(options.detail)),
      sampler_(prepared, params),
      tone_(params, options),
      sampling_(options.sampling),
      pixels_(prepared.pixels.data()),
      width_(prepared.width),
      height_(prepared.height) {
  checkGlobeOptions(options);
  // generateSTL's sampling never meets an empty picture (the decoders refuse
  // one); the others would divide by its area.
  const bool neutral = options.sampling == Sampling::kNearest && options.fit == Fit::kStretch;
  if (!neutral && (width_ <= 0 || height_ <= 0)) throw std::runtime_error("Empty picture");
  const uint32_t rings = grid_.rings();
  const uint32_t n = grid_.segments;
  theta_.resize(rings);
  inBand_.resize(rings);
  for (uint32_t i = 0; i < rings; ++i) {
    theta_[i] = ringTheta(i, grid_.ringIntervals, params.flattenBottom);
    inBand_[i] = WallSampler::inBand(theta_[i]);
  }
  const PictureWindow window = pictureWindow(width_, height_, options.fit, options.repeat);
  const bool stretch = options.fit == Fit::kStretch;
  // Down the band v runs from 1 at its top (pi / 4) to 0 next to the neck.
  auto windowRow = [&](double theta) {
    const double v = 1.0 - (theta - kBandTop) / kBandHeight;
    return window.top + v * window.height;
  };

  if (sampling_ == Sampling::kNearest) {
    columns_.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
      if (stretch) {
        columns_[j] = sampler_.columnFor((static_cast<double>(j) / n) * kTwoPi);
      } else {
        // The turn straight from the segment, not through an angle in
        // radians: a segment that falls on a tile's or a pixel's edge then
        // lands on it exactly, not a rounding either side.
        const double turn = fraction(static_cast<double>(j) / n + (params.xShift - 0.5));
        const double x = window.left + fraction(turn * window.tiles) * window.width;
        columns_[j] = clampedCell(x, width_);
      }
    }
    rows_.assign(rings, 0);
    for (uint32_t i = 0; i < rings; ++i) {
      if (!inBand_[i]) continue;
      rows_[i] = stretch ? sampler_.rowFor(theta_[i]) : clampedCell(windowRow(theta_[i]), height_);
    }
    return;
  }

  // Area. Segment j stands for the longitudes from (j - 1/2) / n to
  // (j + 1/2) / n of a turn. Each boundary is placed once and shared by the
  // two cells beside it, so the cells tile the window exactly `tiles` times:
  // across the seam and a tile's edge no column counts twice or goes
  // missing.
  std::vector<double> boundary(n + 1);
  for (uint32_t k = 0; k <= n; ++k) {
    const double turn = fraction((static_cast<double>(k) - 0.5) / n + (params.xShift - 0.5));
    boundary[k] = fraction(turn * window.tiles) * window.width;
  }
  columnCells_.resize(2 * static_cast<size_t>(n));
  for (uint32_t j = 0; j < n; ++j) {
    const double from = boundary[j];
    const double to = boundary[j + 1];
    if (to >= from) {
      columnCells_[2 * j] = {window.left + from, window.left + to};
      columnCells_[2 * j + 1] = {0.0, 0.0};
    } else {  // wraps round the window's right edge to its left
      columnCells_[2 * j] = {window.left + from, window.left + window.width};
      columnCells_[2 * j + 1] = {window.left, window.left + to};
    }
  }
  firstColumn_ = std::max(0, static_cast<int32_t>(std::floor(window.left)));
  endColumn_ = std::min(width_, static_cast<int32_t>(std::ceil(window.left + window.width)));

  // A band ring stands for the polar angles halfway to its neighbours in
  // the band; the first and the last band rings reach out to the band's
  // edges, so that the picture's top and bottom rows count once each even
  // where no ring lies on an edge (flattenBottom moves the lower rings).
  rowCells_.assign(rings, Span{0.0, 0.0});
  for (uint32_t i = 1; i + 1 < rings; ++i) {
    if (!inBand_[i]) continue;
    const double above = inBand_[i - 1] ? (theta_[i - 1] + theta_[i]) * 0.5 : kBandTop;
    const double below = inBand_[i + 1] ? (theta_[i] + theta_[i + 1]) * 0.5 : kBandBottom;
    const double lowest = window.top;
    const double highest = window.top + window.height;
    rowCells_[i] = {std::clamp(windowRow(below), lowest, highest),
                    std::clamp(windowRow(above), lowest, highest)};
  }
}

void ShellSampler::sampleRing(uint32_t ring, WallSample* out) const {
  const uint32_t n = grid_.segments;
  if (!inBand_[ring]) {
    const WallSample caps = sampler_.caps();
    for (uint32_t j = 0; j < n; ++j) out[j] = caps;
    return;
  }
  if (sampling_ == Sampling::kNearest) {
    nearestRing(ring, out);
  } else {
    areaRing(ring, out);
  }
}

void ShellSampler::nearestRing(uint32_t ring, WallSample* out) const {
  const int32_t row = rows_[ring];
  const uint32_t n = grid_.segments;
  for (uint32_t j = 0; j < n; ++j) out[j] = tone_.wallOf(tone_.valueOf(pixel(columns_[j], row)));
}

// Separable box filter: the ring's band of rows is summed once per pixel
// column, then each segment sums its columns of that.
void ShellSampler::areaRing(uint32_t ring, WallSample* out) const {
  const Span rows = rowCells_[ring];
  const int32_t first = firstColumn_;
  std::vector<double> sums(static_cast<size_t>(endColumn_ - first), 0.0);
  double rowWeight = 0.0;
  auto addRow = [&](int32_t row, double weight) {
    rowWeight += weight;
    const uint8_t* p = pixel(first, row);
    for (double& sum : sums) {
      sum += weight * tone_.valueOf(p);
      p += 4;
    }
  };
  forEachPixel(rows.from, rows.to, height_, addRow);
  if (!(rowWeight > 0.0)) addRow(clampedCell(rows.from, height_), 1.0);  // a cell thinner than rounding

  const uint32_t n = grid_.segments;
  for (uint32_t j = 0; j < n; ++j) {
    double sum = 0.0;
    double weight = 0.0;
    auto addColumn = [&](int32_t column, double w) {
      sum += w * sums[static_cast<size_t>(column - first)];
      weight += w;
    };
    const Span& a = columnCells_[2 * static_cast<size_t>(j)];
    const Span& b = columnCells_[2 * static_cast<size_t>(j) + 1];
    forEachPixel(a.from, a.to, endColumn_, addColumn);
    forEachPixel(b.from, b.to, endColumn_, addColumn);
    if (!(weight > 0.0)) addColumn(std::clamp(clampedCell(a.from, width_), first, endColumn_ - 1), 1.0);
    out[j] = tone_.wallOf(sum / (weight * rowWeight));
  }
}

}  // namespace quorvel
