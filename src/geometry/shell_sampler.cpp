// Nearest or area sampling over the stretched, filled or tiled picture, then
// the tone's rule. The neutral choices go through WallSampler's own pieces,
// so they give generateSTL's walls bit for bit. The picture is read once,
// row by row, and only what the grid reads of it is kept.
#include "geometry/shell_sampler.h"

#include "common/row_blocks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "geometry/globe_options.h"

namespace quorvel {
namespace {

// Area sampling sums each active cell's rows per column while that takes
// no more than this; beyond it (very long rows, or many cells across a few
// rows) each row is reduced to its cells first.
constexpr size_t kColumnSumBytes = size_t{8} << 20;

}  // namespace

std::vector<SegmentColumns> segmentColumns(const PictureWindow& window, uint32_t segments, double xShift) {
  const uint32_t n = segments;
  std::vector<double> edge(n + 1);
  for (uint32_t k = 0; k <= n; ++k) {
    const double turn = fraction((static_cast<double>(k) - 0.5) / n + (xShift - 0.5));
    edge[k] = fraction(turn * window.tiles) * window.width;
  }
  std::vector<SegmentColumns> columns(n);
  for (uint32_t j = 0; j < n; ++j) {
    const double from = edge[j];
    const double to = edge[j + 1];
    if (to >= from) {
      columns[j] = {{window.left + from, window.left + to}, {0.0, 0.0}};
    } else {  // wraps round the window's right edge to its left
      columns[j] = {{window.left + from, window.left + window.width}, {window.left, window.left + to}};
    }
  }
  return columns;
}

double windowRow(const PictureWindow& window, double theta) {
  // Down the band v runs from 1 at its top (pi / 4) to 0 next to the neck.
  const double v = 1.0 - (theta - kBandTop) / kBandHeight;
  return window.top + v * window.height;
}

WindowSpan ringRows(const PictureWindow& window, double above, double below) {
  const double lowest = window.top;
  const double highest = window.top + window.height;
  return {std::clamp(windowRow(window, below), lowest, highest), std::clamp(windowRow(window, above), lowest, highest)};
}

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

StoredLayout storedLayout(int32_t width, int32_t height, int orientation) {
  // applyOrientation's turn of each value, then the mirror, as one mapping
  // from the prepared picture back to the stored one.
  static constexpr bool kMapping[9][3] = {
      {false, true, false},  // (as 1)
      {false, true, false},  {false, false, false}, {false, false, true}, {false, true, true},
      {true, false, true},   {true, false, false},  {true, true, false},  {true, true, true},
  };
  const int o = orientation >= 1 && orientation <= 8 ? orientation : 0;
  return {width, height, kMapping[o][0], kMapping[o][1], kMapping[o][2]};
}

StoredLayout mountedLayout(StoredLayout layout, Mount mount) {
  if (mount == Mount::kStanding) {
    layout.flipU = !layout.flipU;
    layout.flipV = !layout.flipV;
  }
  return layout;
}

double ShellSampler::Axis::weight(const Piece& piece, int64_t p) const {
  if (piece.single) return 1.0;
  const double c = static_cast<double>(flipped ? length - 1 - p : p);
  return std::min(c + 1.0, piece.to) - std::max(c, piece.from);
}

ShellSampler::ShellSampler(const RgbaImage& prepared, const GlobeParams& params,
                           const GlobeOptions& options)
    : ShellSampler(StoredLayout{prepared.width, prepared.height, false, false, false}, params, options) {
  if (prepared.width > 0 && prepared.height > 0) {
    addRows(0, static_cast<uint32_t>(prepared.height), prepared.pixels.data(),
            static_cast<size_t>(prepared.width) * 4);
  }
}

ShellSampler::ShellSampler(const StoredLayout& layout, const GlobeParams& params,
                           const GlobeOptions& options)
    : grid_(gridForDetail(options.detail)),
      sampler_(layout.preparedWidth(), layout.preparedHeight(), params),
      tone_(params, options),
      sampling_(options.sampling),
      mount_(options.mount),
      layout_(mountedLayout(layout, options.mount)),
      width_(layout.preparedWidth()),
      height_(layout.preparedHeight()) {
  checkGlobeOptions(options);
  // generateSTL's sampling never meets an empty picture (the decoders refuse
  // one); the others would divide by its area.
  const bool neutral = options.sampling == Sampling::kNearest && options.fit == Fit::kStretch;
  if (!neutral && (width_ <= 0 || height_ <= 0)) throw std::runtime_error("Empty picture");
  const uint32_t rings = grid_.rings();
  theta_.resize(rings);
  inBand_.resize(rings);
  bandIndex_.assign(rings, -1);
  for (uint32_t i = 0; i < rings; ++i) {
    theta_[i] = ringTheta(i, grid_.ringIntervals, params.flattenBottom);
    inBand_[i] = WallSampler::inBand(theta_[i]);
    if (inBand_[i]) bandIndex_[i] = static_cast<int32_t>(bandRings_++);
  }
  const PictureWindow window = pictureWindow(width_, height_, options.fit, options.repeat);
  if (sampling_ == Sampling::kNearest) {
    planNearest(window, options.fit == Fit::kStretch, params);
  } else {
    planArea(window, params.xShift);
  }
}

void ShellSampler::planNearest(const PictureWindow& window, bool stretch, const GlobeParams& params) {
  const uint32_t n = grid_.segments;
  const uint32_t rings = grid_.rings();
  std::vector<int32_t> columns(n);
  for (uint32_t j = 0; j < n; ++j) {
    if (stretch) {
      columns[j] = sampler_.columnFor((static_cast<double>(j) / n) * kTwoPi);
    } else {
      // The turn straight from the segment, not through an angle in
      // radians: a segment that falls on a tile's or a pixel's edge then
      // lands on it exactly, not a rounding either side.
      const double turn = fraction(static_cast<double>(j) / n + (params.xShift - 0.5));
      const double x = window.left + fraction(turn * window.tiles) * window.width;
      columns[j] = clampedCell(x, width_);
    }
  }
  std::vector<int32_t> rows(bandRings_);
  for (uint32_t i = 0; i < rings; ++i) {
    if (!inBand_[i]) continue;
    rows[static_cast<size_t>(bandIndex_[i])] =
        stretch ? sampler_.rowFor(theta_[i]) : clampedCell(windowRow(window, theta_[i]), height_);
  }

  samples_.assign(static_cast<size_t>(bandRings_) * n * 4, 0);
  if (width_ <= 0 || height_ <= 0) return;  // nothing to read
  // The prepared pixel of each grid point, as a stored row across the rows
  // and a stored column along them.
  auto storedU = [&](int64_t u) { return layout_.flipU ? layout_.width - 1 - u : u; };
  auto storedV = [&](int64_t v) { return layout_.flipV ? layout_.height - 1 - v : v; };
  if (!layout_.swap) {
    for (uint32_t b = 0; b < bandRings_; ++b) acrossRows_.push_back({storedV(rows[b]), b});
    for (uint32_t j = 0; j < n; ++j) alongColumns_.push_back(storedU(columns[j]));
  } else {
    for (uint32_t j = 0; j < n; ++j) acrossRows_.push_back({storedV(columns[j]), j});
    for (uint32_t b = 0; b < bandRings_; ++b) alongColumns_.push_back(storedU(rows[b]));
  }
  std::sort(acrossRows_.begin(), acrossRows_.end());
}

void ShellSampler::planArea(const PictureWindow& window, double xShift) {
  const uint32_t n = grid_.segments;
  const uint32_t rings = grid_.rings();

  const int32_t firstColumn = std::max(0, static_cast<int32_t>(std::floor(window.left)));
  const int32_t endColumn = std::min(width_, static_cast<int32_t>(std::ceil(window.left + window.width)));

  // Pieces of one axis in prepared pixels [0, size), as forEachPixel of the
  // span [from, to) would visit them; the cell's total weight.
  auto addSpan = [](std::vector<Piece>& pieces, uint32_t cell, double from, double to, int32_t size) {
    const double a = from > 0.0 ? from : 0.0;
    const double b = to < size ? to : static_cast<double>(size);
    if (!(b > a)) return 0.0;
    const int32_t first = static_cast<int32_t>(std::floor(a));
    const int32_t end = std::min(static_cast<int32_t>(std::ceil(b)), size);
    double total = 0.0;
    for (int32_t c = first; c < end; ++c) {
      const double weight = std::min(c + 1.0, b) - std::max(static_cast<double>(c), a);
      if (weight > 0.0) total += weight;
    }
    if (total > 0.0) pieces.push_back({cell, first, end, a, b, false});
    return total;
  };

  // Each segment's columns of the window (segmentColumns).
  std::vector<Piece> columnPieces;
  segmentWeight_.assign(n, 0.0);
  const std::vector<SegmentColumns> segmentSpans = segmentColumns(window, n, xShift);
  for (uint32_t j = 0; j < n; ++j) {
    const SegmentColumns& spans = segmentSpans[j];
    double total = 0.0;
    total += addSpan(columnPieces, j, spans.first.from, spans.first.to, endColumn);
    total += addSpan(columnPieces, j, spans.second.from, spans.second.to, endColumn);
    if (!(total > 0.0)) {  // a cell thinner than rounding
      const int32_t c = std::clamp(clampedCell(spans.first.from, width_), firstColumn, endColumn - 1);
      columnPieces.push_back({j, c, c + 1, 0.0, 0.0, true});
      total = 1.0;
    }
    segmentWeight_[j] = total;
  }

  // A band ring stands for the polar angles halfway to its neighbours in
  // the band; the first and the last band rings reach out to the band's
  // edges, so that the picture's top and bottom rows count once each even
  // where no ring lies on an edge (flattenBottom moves the lower rings).
  std::vector<Piece> rowPieces;
  ringWeight_.assign(bandRings_, 0.0);
  for (uint32_t i = 1; i + 1 < rings; ++i) {
    if (!inBand_[i]) continue;
    const uint32_t cell = static_cast<uint32_t>(bandIndex_[i]);
    const double above = inBand_[i - 1] ? (theta_[i - 1] + theta_[i]) * 0.5 : kBandTop;
    const double below = inBand_[i + 1] ? (theta_[i] + theta_[i + 1]) * 0.5 : kBandBottom;
    const WindowSpan span = ringRows(window, above, below);
    double total = addSpan(rowPieces, cell, span.from, span.to, height_);
    if (!(total > 0.0)) {
      const int32_t r = clampedCell(span.from, height_);
      rowPieces.push_back({cell, r, r + 1, 0.0, 0.0, true});
      total = 1.0;
    }
    ringWeight_[cell] = total;
  }

  // The two axes as the stored rows carry them.
  auto toStored = [](Axis& axis, std::vector<Piece> pieces, int64_t length, bool flipped) {
    axis.length = length;
    axis.flipped = flipped;
    for (Piece& piece : pieces) {
      if (flipped) {
        const int64_t first = length - piece.end;
        piece.end = length - piece.first;
        piece.first = first;
      }
    }
    axis.pieces = std::move(pieces);
  };
  if (!layout_.swap) {
    toStored(along_, std::move(columnPieces), layout_.width, layout_.flipU);
    toStored(across_, std::move(rowPieces), layout_.height, layout_.flipV);
    alongCells_ = n;
    acrossCells_ = bandRings_;
  } else {
    toStored(along_, std::move(rowPieces), layout_.width, layout_.flipU);
    toStored(across_, std::move(columnPieces), layout_.height, layout_.flipV);
    alongCells_ = bandRings_;
    acrossCells_ = n;
  }
  sums_.assign(static_cast<size_t>(bandRings_) * n, 0.0);

  alongFirst_ = along_.length;
  alongEnd_ = 0;
  for (const Piece& piece : along_.pieces) {
    alongFirst_ = std::min(alongFirst_, piece.first);
    alongEnd_ = std::max(alongEnd_, piece.end);
  }
  if (alongEnd_ < alongFirst_) alongEnd_ = alongFirst_;

  acrossFirstRow_.assign(acrossCells_, INT64_MAX);
  acrossLastRow_.assign(acrossCells_, -1);
  for (const Piece& piece : across_.pieces) {
    acrossFirstRow_[piece.cell] = std::min(acrossFirstRow_[piece.cell], piece.first);
    acrossLastRow_[piece.cell] = std::max(acrossLastRow_[piece.cell], piece.end - 1);
  }
  acrossOrder_.resize(across_.pieces.size());
  for (uint32_t k = 0; k < acrossOrder_.size(); ++k) acrossOrder_[k] = k;
  std::stable_sort(acrossOrder_.begin(), acrossOrder_.end(), [&](uint32_t a, uint32_t b) {
    return across_.pieces[a].first < across_.pieces[b].first;
  });

  // How many across cells are open at once, from the first row of each to
  // its last: the column sums cost that many rows of doubles.
  std::vector<std::pair<int64_t, int>> events;
  for (uint32_t c = 0; c < acrossCells_; ++c) {
    if (acrossLastRow_[c] < 0) continue;
    events.push_back({acrossFirstRow_[c], 1});
    events.push_back({acrossLastRow_[c] + 1, -1});
    byLastRow_.push_back(c);
  }
  std::sort(events.begin(), events.end());
  int open = 0;
  int most = 0;
  for (const auto& event : events) {
    open += event.second;
    most = std::max(most, open);
  }
  std::stable_sort(byLastRow_.begin(), byLastRow_.end(),
                   [&](uint32_t a, uint32_t b) { return acrossLastRow_[a] < acrossLastRow_[b]; });
  const uint64_t columns = static_cast<uint64_t>(alongEnd_ - alongFirst_);
  columnSums_ = (uint64_t(most) + 1) * columns * sizeof(double) <= kColumnSumBytes;
  activeSums_.resize(acrossCells_);
}

void ShellSampler::addRows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) {
  if (firstRow != nextRow_) throw std::runtime_error("Picture rows given out of order");
  nextRow_ = firstRow + count;
  if (layout_.width <= 0 || layout_.height <= 0) return;
  if (sampling_ == Sampling::kNearest) {
    nearestRows(firstRow, count, rgba, stride);
    return;
  }
  if (columnSums_) {
    columnSumRows(firstRow, count, rgba, stride);
    return;
  }
  for (uint32_t k = 0; k < count; ++k) areaRow(int64_t{firstRow} + k, rgba + k * stride);
}

// The column sums of a band of rows: which across cells each row adds to,
// and with what weight, is worked out here, row by row as areaRow would;
// then the columns are split among threads, each adding its columns' values
// row by row in that order, so that every sum gets the very additions, in
// the very order, of one row at a time. The cells whose last row is in go
// last.
void ShellSampler::columnSumRows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) {
  const size_t columns = static_cast<size_t>(alongEnd_ - alongFirst_);
  bandAdds_.clear();
  bandRowEnds_.clear();
  for (uint32_t k = 0; k < count; ++k) {
    const int64_t row = int64_t{firstRow} + k;
    activatePieces(row);
    for (uint32_t p : activePieces_) {
      const Piece& piece = across_.pieces[p];
      const double weight = across_.weight(piece, row);
      if (!(weight > 0.0)) continue;
      std::vector<double>& sums = activeSums_[piece.cell];
      if (sums.empty()) sums.assign(columns, 0.0);
      bandAdds_.push_back({sums.data(), weight});
    }
    bandRowEnds_.push_back(bandAdds_.size());
  }
  if (!bandAdds_.empty()) {
    forRowBlocks(static_cast<int32_t>(columns), [&](int32_t first, int32_t end) {
      size_t add = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const size_t rowEnd = bandRowEnds_[k];
        if (add == rowEnd) continue;
        const uint8_t* pixels = rgba + k * stride + static_cast<size_t>(alongFirst_) * 4;
        for (int32_t c = first; c < end; ++c) {
          const double value = tone_.valueOf(pixels + static_cast<size_t>(c) * 4);
          for (size_t a = add; a < rowEnd; ++a) bandAdds_[a].sums[c] += bandAdds_[a].weight * value;
        }
        add = rowEnd;
      }
    });
  }
  const int64_t lastRow = int64_t{firstRow} + count - 1;
  while (nextFinished_ < byLastRow_.size() && acrossLastRow_[byLastRow_[nextFinished_]] <= lastRow) {
    finishAcross(byLastRow_[nextFinished_++]);
  }
}

void ShellSampler::nearestRows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) {
  const int64_t end = int64_t{firstRow} + count;
  auto at = std::lower_bound(acrossRows_.begin(), acrossRows_.end(), std::pair<int64_t, uint32_t>{firstRow, 0});
  for (; at != acrossRows_.end() && at->first < end; ++at) {
    const uint8_t* row = rgba + static_cast<size_t>(at->first - firstRow) * stride;
    const uint32_t across = at->second;
    for (uint32_t along = 0; along < alongColumns_.size(); ++along) {
      const uint8_t* pixel = row + static_cast<size_t>(alongColumns_[along]) * 4;
      std::copy(pixel, pixel + 4, &samples_[sumIndex(across, along) * 4]);
    }
  }
}

// The across pieces that row lies in.
void ShellSampler::activatePieces(int64_t row) {
  while (nextPiece_ < acrossOrder_.size() && across_.pieces[acrossOrder_[nextPiece_]].first <= row) {
    activePieces_.push_back(acrossOrder_[nextPiece_++]);
  }
  activePieces_.erase(std::remove_if(activePieces_.begin(), activePieces_.end(),
                                     [&](uint32_t k) { return across_.pieces[k].end <= row; }),
                      activePieces_.end());
}

// A row of a picture too wide for column sums: reduced to the along cells
// first, then added to each across cell it lies in.
void ShellSampler::areaRow(int64_t row, const uint8_t* rgba) {
  activatePieces(row);
  if (activePieces_.empty()) return;
  rowCells_.assign(alongCells_, 0.0);
  for (const Piece& piece : along_.pieces) {
    double sum = 0.0;
    for (int64_t p = piece.first; p < piece.end; ++p) {
      const double weight = along_.weight(piece, p);
      if (weight > 0.0) sum += weight * tone_.valueOf(rgba + static_cast<size_t>(p) * 4);
    }
    rowCells_[piece.cell] += sum;
  }
  for (uint32_t k : activePieces_) {
    const Piece& piece = across_.pieces[k];
    const double weight = across_.weight(piece, row);
    if (!(weight > 0.0)) continue;
    for (uint32_t c = 0; c < alongCells_; ++c) sums_[sumIndex(piece.cell, c)] += weight * rowCells_[c];
  }
}

// An across cell whose last row is in: its column sums reduced along.
void ShellSampler::finishAcross(uint32_t cell) {
  if (!columnSums_) return;
  std::vector<double>& sums = activeSums_[cell];
  if (sums.empty()) return;
  for (const Piece& piece : along_.pieces) {
    double sum = 0.0;
    for (int64_t p = piece.first; p < piece.end; ++p) {
      const double weight = along_.weight(piece, p);
      if (weight > 0.0) sum += weight * sums[static_cast<size_t>(p - alongFirst_)];
    }
    sums_[sumIndex(cell, piece.cell)] += sum;
  }
  std::vector<double>().swap(sums);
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
  const uint32_t n = grid_.segments;
  const uint8_t* pixel = &samples_[static_cast<size_t>(bandIndex_[ring]) * n * 4];
  for (uint32_t j = 0; j < n; ++j, pixel += 4) out[j] = tone_.wallOf(tone_.valueOf(pixel));
}

void ShellSampler::areaRing(uint32_t ring, WallSample* out) const {
  const uint32_t n = grid_.segments;
  const size_t band = static_cast<size_t>(bandIndex_[ring]);
  const double* sums = &sums_[band * n];
  for (uint32_t j = 0; j < n; ++j) out[j] = tone_.wallOf(sums[j] / (segmentWeight_[j] * ringWeight_[band]));
}

}  // namespace quorvel
