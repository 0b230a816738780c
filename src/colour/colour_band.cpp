// The band's colours read where the one-filament sampler reads its walls:
// the same rings, columns and rows, and for area sampling the same cells
// with the same weights, in linear light per channel.
#include "colour/colour_band.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "common/row_blocks.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"

namespace quorvel {
namespace {

// A prepared picture as the mount lays it: pixel (column, row) of the
// picture the lamp reads, the half turn taken when it stands.
struct MountedPicture {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  bool turned;

  const uint8_t* at(int32_t column, int32_t row) const {
    const int32_t c = turned ? width - 1 - column : column;
    const int32_t r = turned ? height - 1 - row : row;
    return pixels + (static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)) * 4;
  }
};

// Linear light of a pixel composited over white, as luminanceOverWhite
// composites its luminance.
inline void lightOverWhite(const uint8_t* rgba, double* out) {
  if (rgba[3] == 255) {
    out[0] = srgbToLinear(rgba[0]);
    out[1] = srgbToLinear(rgba[1]);
    out[2] = srgbToLinear(rgba[2]);
    return;
  }
  const double a = rgba[3] / 255.0;
  for (int k = 0; k < 3; ++k) out[k] = srgbToLinear(rgba[k]) * a + (1.0 - a);
}

// One cell's share of an axis: prepared pixels [first, end), each weighted by
// how much of it [from, to) covers, or the one pixel of a cell thinner than
// rounding at weight 1.
struct Piece {
  int32_t first;
  int32_t end;
  double from;
  double to;
  bool single;

  double weight(int32_t p) const {
    if (single) return 1.0;
    return std::min(p + 1.0, to) - std::max(static_cast<double>(p), from);
  }
};

// The span [from, to) clipped to [0, size) as a piece; its total weight.
double addSpan(std::vector<Piece>& pieces, double from, double to, int32_t size) {
  const double a = from > 0.0 ? from : 0.0;
  const double b = to < size ? to : static_cast<double>(size);
  if (!(b > a)) return 0.0;
  const int32_t first = static_cast<int32_t>(std::floor(a));
  const int32_t end = std::min(static_cast<int32_t>(std::ceil(b)), size);
  Piece piece{first, end, a, b, false};
  double total = 0.0;
  for (int32_t c = first; c < end; ++c) {
    const double weight = piece.weight(c);
    if (weight > 0.0) total += weight;
  }
  if (total > 0.0) pieces.push_back(piece);
  return total;
}

void sampleNearest(const MountedPicture& picture, const PictureWindow& window, bool stretch,
                   const GlobeParams& params, ColourBand& band) {
  const uint32_t n = band.grid.segments;
  const WallSampler placer(picture.width, picture.height, params);
  std::vector<int32_t> columns(n);
  for (uint32_t j = 0; j < n; ++j) {
    if (stretch) {
      columns[j] = placer.columnFor((static_cast<double>(j) / n) * kTwoPi);
    } else {
      const double turn = fraction(static_cast<double>(j) / n + (params.xShift - 0.5));
      columns[j] = clampedCell(window.left + fraction(turn * window.tiles) * window.width, picture.width);
    }
  }
  for (size_t i = 0; i < band.theta.size(); ++i) {
    if (band.bandIndex[i] < 0) continue;
    const double theta = band.theta[i];
    int32_t row;
    if (stretch) {
      row = placer.rowFor(theta);
    } else {
      row = clampedCell(windowRow(window, theta), picture.height);
    }
    float* out = &band.rgb[static_cast<size_t>(band.bandIndex[i]) * n * 3];
    for (uint32_t j = 0; j < n; ++j) {
      double light[3];
      lightOverWhite(picture.at(columns[j], row), light);
      for (int k = 0; k < 3; ++k) out[j * 3 + k] = static_cast<float>(light[k]);
    }
  }
}

void sampleArea(const MountedPicture& picture, const PictureWindow& window, double xShift, ColourBand& band) {
  const uint32_t n = band.grid.segments;
  const int32_t width = picture.width;
  const int32_t height = picture.height;
  const int32_t firstColumn = std::max(0, static_cast<int32_t>(std::floor(window.left)));
  const int32_t endColumn = std::min(width, static_cast<int32_t>(std::ceil(window.left + window.width)));

  // Each segment's columns of the window, as the sampler takes them.
  std::vector<std::vector<Piece>> columnPieces(n);
  std::vector<double> segmentWeight(n, 0.0);
  const std::vector<SegmentColumns> columns = segmentColumns(window, n, xShift);
  for (uint32_t j = 0; j < n; ++j) {
    double total = addSpan(columnPieces[j], columns[j].first.from, columns[j].first.to, endColumn);
    total += addSpan(columnPieces[j], columns[j].second.from, columns[j].second.to, endColumn);
    if (!(total > 0.0)) {
      const int32_t c = std::clamp(clampedCell(columns[j].first.from, width), firstColumn, endColumn - 1);
      columnPieces[j].push_back({c, c + 1, 0.0, 0.0, true});
      total = 1.0;
    }
    segmentWeight[j] = total;
  }

  // A band ring stands for the polar angles halfway to its neighbours in
  // the band, the outer ones out to the band's edges.
  const size_t rings = band.theta.size();
  std::vector<Piece> rowPiece(band.bandRings);
  std::vector<double> ringWeight(band.bandRings, 0.0);
  for (size_t i = 1; i + 1 < rings; ++i) {
    if (band.bandIndex[i] < 0) continue;
    const uint32_t cell = static_cast<uint32_t>(band.bandIndex[i]);
    const double above = band.bandIndex[i - 1] >= 0 ? (band.theta[i - 1] + band.theta[i]) * 0.5 : kBandTop;
    const double below = band.bandIndex[i + 1] >= 0 ? (band.theta[i] + band.theta[i + 1]) * 0.5 : kBandBottom;
    std::vector<Piece> pieces;
    const WindowSpan span = ringRows(window, above, below);
    double total = addSpan(pieces, span.from, span.to, height);
    if (!(total > 0.0)) {
      const int32_t r = clampedCell(span.from, height);
      pieces.push_back({r, r + 1, 0.0, 0.0, true});
      total = 1.0;
    }
    rowPiece[cell] = pieces[0];
    ringWeight[cell] = total;
  }

  // Each cell on its own, its rows in order, so the sums do not depend on
  // how the cells are shared among threads. A task is a run of segments of
  // one band ring: a band of few rings is cut into runs to fill the
  // threads, though a run across a tile's edge reads the row's every
  // column; a band of many is left whole, each ring's rows read once.
  const uint32_t kRuns = std::clamp<uint32_t>((kMaxThreads * kMinRowsPerThread + band.bandRings - 1) /
                                                  std::max<uint32_t>(band.bandRings, 1), 1, 8);
  forRowBlocks(static_cast<int32_t>(band.bandRings * kRuns), [&](int32_t firstTask, int32_t endTask) {
    std::vector<double> sums;
    std::vector<double> light;
    for (int32_t task = firstTask; task < endTask; ++task) {
      const uint32_t b = static_cast<uint32_t>(task) / kRuns;
      const uint32_t run = static_cast<uint32_t>(task) % kRuns;
      const uint32_t firstSegment = static_cast<uint32_t>(uint64_t{n} * run / kRuns);
      const uint32_t endSegment = static_cast<uint32_t>(uint64_t{n} * (run + 1) / kRuns);
      sums.assign(static_cast<size_t>(endSegment - firstSegment) * 3, 0.0);
      // The columns the run's cells cover, each turned to light once a row.
      int32_t fromColumn = INT32_MAX;
      int32_t toColumn = 0;
      for (uint32_t j = firstSegment; j < endSegment; ++j) {
        for (const Piece& piece : columnPieces[j]) {
          fromColumn = std::min(fromColumn, piece.first);
          toColumn = std::max(toColumn, piece.end);
        }
      }
      if (toColumn < fromColumn) toColumn = fromColumn;
      light.resize(static_cast<size_t>(toColumn - fromColumn) * 3);
      const Piece& rows = rowPiece[b];
      for (int32_t r = rows.first; r < rows.end; ++r) {
        const double rowWeight = rows.weight(r);
        if (!(rowWeight > 0.0)) continue;
        for (int32_t c = fromColumn; c < toColumn; ++c) {
          lightOverWhite(picture.at(c, r), &light[static_cast<size_t>(c - fromColumn) * 3]);
        }
        for (uint32_t j = firstSegment; j < endSegment; ++j) {
          double s[3] = {0.0, 0.0, 0.0};
          for (const Piece& piece : columnPieces[j]) {
            for (int32_t c = piece.first; c < piece.end; ++c) {
              const double w = piece.weight(c);
              if (!(w > 0.0)) continue;
              const double* l = &light[static_cast<size_t>(c - fromColumn) * 3];
              s[0] += w * l[0];
              s[1] += w * l[1];
              s[2] += w * l[2];
            }
          }
          double* sum = &sums[static_cast<size_t>(j - firstSegment) * 3];
          for (int k = 0; k < 3; ++k) sum[k] += rowWeight * s[k];
        }
      }
      float* out = &band.rgb[(static_cast<size_t>(b) * n + firstSegment) * 3];
      for (uint32_t j = firstSegment; j < endSegment; ++j) {
        const double area = segmentWeight[j] * ringWeight[b];
        const double* sum = &sums[static_cast<size_t>(j - firstSegment) * 3];
        for (int k = 0; k < 3; ++k) out[(j - firstSegment) * 3 + k] = static_cast<float>(sum[k] / area);
      }
    }
  });
}

}  // namespace

ColourBand sampleColourBand(const RgbaImage& prepared, const GlobeParams& params, const GlobeOptions& options) {
  ColourBand band;
  band.grid = gridForDetail(options.detail);
  const uint32_t rings = band.grid.rings();
  band.theta.resize(rings);
  band.bandIndex.assign(rings, -1);
  for (uint32_t i = 0; i < rings; ++i) {
    band.theta[i] = ringTheta(i, band.grid.ringIntervals, params.flattenBottom);
    if (WallSampler::inBand(band.theta[i])) band.bandIndex[i] = static_cast<int32_t>(band.bandRings++);
  }
  band.rgb.assign(static_cast<size_t>(band.bandRings) * band.grid.segments * 3, 1.0f);
  if (prepared.width <= 0 || prepared.height <= 0) {
    // The one-filament sampler reads nothing there either: transparent,
    // and so white.
    if (options.sampling == Sampling::kNearest && options.fit == Fit::kStretch) return band;
    throw std::runtime_error("Empty picture");
  }
  const MountedPicture picture{prepared.pixels.data(), prepared.width, prepared.height,
                               options.mount == Mount::kStanding};
  const PictureWindow window = pictureWindow(prepared.width, prepared.height, options.fit, options.repeat);
  if (options.sampling == Sampling::kNearest) {
    sampleNearest(picture, window, options.fit == Fit::kStretch, params, band);
  } else {
    sampleArea(picture, window, params.xShift, band);
  }
  return band;
}

}  // namespace quorvel
