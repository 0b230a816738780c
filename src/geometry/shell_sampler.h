// The wall at every point of the shell grid under the globe options: the
// one sampling that the mesh and the preview both read, ring by ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/types.h"
#include "geometry/globe_grid.h"
#include "geometry/picture_sampling.h"

namespace quorvel {

// The part of the picture the band shows, in continuous pixel coordinates
// (pixel c covers [c, c + 1)), laid `tiles` times around the band.
struct PictureWindow {
  double left;
  double width;
  double top;
  double height;
  uint32_t tiles;
};

// The band is 2 pi R around by (pi / 2) R high: 4 to 1. Stretch shows the
// whole picture, whatever its shape. Fill cuts the picture's centre to 4 to
// 1, so nothing is distorted. Repeat lays `repeat` tiles around, each 4 /
// repeat to 1, and fills each tile the same way: a picture wider than a tile
// loses its sides, a taller one its top and bottom. (Filling rather than
// fitting inside keeps every part of the band printed from the picture.)
PictureWindow pictureWindow(int32_t width, int32_t height, Fit fit, uint32_t repeat);

// A stretch of the window, in continuous picture coordinates.
struct WindowSpan {
  double from;
  double to;
};

// The window's columns under each of `segments` band segments, the band
// turned by xShift: segment j stands for the longitudes from (j - 1/2) / n
// to (j + 1/2) / n of a turn. Each boundary is placed once and shared by the
// two cells beside it, so the cells tile the window exactly `tiles` times:
// across the seam and a tile's edge no column counts twice or goes missing.
// A cell that wraps round the window's right edge to its left is two spans;
// otherwise the second is empty.
struct SegmentColumns {
  WindowSpan first;
  WindowSpan second;
};
std::vector<SegmentColumns> segmentColumns(const PictureWindow& window, uint32_t segments, double xShift);

// The window's row coordinate at polar angle theta within the band.
double windowRow(const PictureWindow& window, double theta);

// The window's rows under a band ring that stands for the polar angles from
// `above` to `below`, within the window.
WindowSpan ringRows(const PictureWindow& window, double above, double below);

// How the rows of a picture as stored (decoded, before any turn) lie on the
// prepared picture the sampler reads, which is the stored one turned by its
// orientation and mirrored left to right as preparePicture mirrors it.
// Prepared pixel (x, y) is stored pixel (sx, sy) where, with (u, v) = (y, x)
// when `swap` and (x, y) otherwise, sx = flipU ? width - 1 - u : u and
// sy = flipV ? height - 1 - v : v.
struct StoredLayout {
  int32_t width;   // of the stored picture
  int32_t height;
  bool swap;
  bool flipU;
  bool flipV;

  int32_t preparedWidth() const { return swap ? height : width; }
  int32_t preparedHeight() const { return swap ? width : height; }
};

// The layout of a stored picture of this size that the EXIF orientation
// value (1 to 8, as applyOrientation takes it; others as 1) turns, followed
// by preparePicture's mirror.
StoredLayout storedLayout(int32_t width, int32_t height, int orientation);

// The same layout with the prepared picture turned a half turn after it
// when the lamp stands: both flips change, nothing else. Laid as the
// hanging lamp lays a picture, the turned one reads upright with the neck
// down. The half turn maps the window of every fit onto itself (each is
// centred), and the seam column 0 meets column width - 1 stays where it
// was, so xShift keeps its meaning; the picture's middle stays where it
// was too. On the globe it is the lamp's half turn about the horizontal
// axis through the seam and the picture's middle.
StoredLayout mountedLayout(StoredLayout layout, Mount mount);

// The sampler keeps, of the picture, only what the grid reads: for nearest
// sampling one pixel per grid point of the band, for area sampling the
// running sums of every grid point's cell. It is given the picture whole,
// or row by row as a decoder hands it over (in any layout), and the two give
// the same walls.
class ShellSampler {
 public:
  // `prepared` is the mirrored picture preparePicture returns, read in the
  // constructor. The options are checked already.
  ShellSampler(const RgbaImage& prepared, const GlobeParams& params, const GlobeOptions& options);
  // For a picture still to come: every stored row must then be given to
  // addRows, from the top, before the walls are read. `layout` is the
  // stored picture's (storedLayout); the mount's turn is added here.
  ShellSampler(const StoredLayout& layout, const GlobeParams& params, const GlobeOptions& options);

  // Stored rows firstRow to firstRow + count - 1, straight RGBA8 of
  // layout.width pixels each at `stride`, the rows before them given already.
  void addRows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride);
  // Whether every stored row has been given.
  bool complete() const { return nextRow_ >= static_cast<uint32_t>(layout_.height > 0 ? layout_.height : 0); }

  const GridSize& grid() const { return grid_; }
  Mount mount() const { return mount_; }
  double theta(uint32_t ring) const { return theta_[ring]; }
  const std::vector<double>& thetas() const { return theta_; }

  // The wall at the ring's grid points, segment 0 first; `out` holds
  // grid().segments samples. Rings outside the band are the caps.
  void sampleRing(uint32_t ring, WallSample* out) const;

 private:
  // A cell's share of one axis of the picture: stored pixels [first, end),
  // each weighted by how much of it the span [from, to) of the prepared
  // picture covers (fixed at 1 for the one pixel of a cell thinner than
  // rounding).
  struct Piece {
    uint32_t cell;
    int64_t first;
    int64_t end;
    double from;
    double to;
    bool single;
  };
  // The cells of one axis of the grid on one axis of the stored picture.
  struct Axis {
    std::vector<Piece> pieces;  // by cell, then as they were laid
    int64_t length = 0;         // pixels along the stored axis
    bool flipped = false;       // stored pixel p is prepared pixel length - 1 - p
    double weight(const Piece& piece, int64_t p) const;
  };

  void nearestRing(uint32_t ring, WallSample* out) const;
  void areaRing(uint32_t ring, WallSample* out) const;

  void planNearest(const PictureWindow& window, bool stretch, const GlobeParams& params);
  void planArea(const PictureWindow& window, double xShift);
  void nearestRows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride);
  void activatePieces(int64_t row);
  void areaRow(int64_t row, const uint8_t* rgba);
  void columnSumRows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride);
  void finishAcross(uint32_t cell);
  size_t sumIndex(uint32_t acrossCell, uint32_t alongCell) const {
    const uint32_t ring = layout_.swap ? alongCell : acrossCell;
    const uint32_t segment = layout_.swap ? acrossCell : alongCell;
    return static_cast<size_t>(ring) * grid_.segments + segment;
  }

  GridSize grid_;
  WallSampler sampler_;
  ToneRule tone_;
  Sampling sampling_;
  Mount mount_;
  StoredLayout layout_;  // with the mount's half turn
  int32_t width_;   // of the prepared picture
  int32_t height_;
  std::vector<double> theta_;
  std::vector<uint8_t> inBand_;
  std::vector<int32_t> bandIndex_;  // per ring: its place among the band rings, or -1
  uint32_t bandRings_ = 0;
  uint32_t nextRow_ = 0;            // the stored row addRows expects next

  // Nearest: the pixel of each band ring's grid point, [band ring][segment],
  // as RGBA; which stored row holds which cells across the rows, and the
  // stored column of each cell along them.
  std::vector<uint8_t> samples_;
  std::vector<std::pair<int64_t, uint32_t>> acrossRows_;  // (stored row, cell), by row
  std::vector<int64_t> alongColumns_;

  // Area: the weighted sums of every band ring's cells, [band ring][segment],
  // and the cells' total weights down (rings) and around (segments).
  std::vector<double> sums_;
  std::vector<double> ringWeight_;
  std::vector<double> segmentWeight_;
  Axis along_;   // the grid axis that lies along the stored rows
  Axis across_;  // the one that lies across them
  uint32_t alongCells_ = 0;
  uint32_t acrossCells_ = 0;
  // Either the sums of each active across cell's rows per stored column,
  // reduced to its cells when its last row is in (pictures whose rows are
  // not too long for that), or each row reduced to the along cells first.
  bool columnSums_ = false;
  int64_t alongFirst_ = 0;  // the stored columns the along pieces cover
  int64_t alongEnd_ = 0;
  std::vector<std::vector<double>> activeSums_;  // per across cell; empty when not active
  std::vector<int64_t> acrossFirstRow_;  // per across cell
  std::vector<int64_t> acrossLastRow_;
  std::vector<uint32_t> byLastRow_;      // across cells by their last row
  size_t nextFinished_ = 0;
  size_t nextPiece_ = 0;                 // across pieces by first row: the next to begin
  std::vector<uint32_t> acrossOrder_;    // across piece indices by first row
  std::vector<uint32_t> activePieces_;
  std::vector<double> rowCells_;         // one row reduced to the along cells
  // A band's additions to the column sums, in order: (the sums, the weight),
  // and where each row's end.
  struct ColumnAdd {
    double* sums;
    double weight;
  };
  std::vector<ColumnAdd> bandAdds_;
  std::vector<size_t> bandRowEnds_;
};

}  // namespace quorvel
