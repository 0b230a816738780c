// The wall at every point of the shell grid under the globe options: the
// one sampling that the mesh and the preview both read, ring by ring.
#pragma once

#include <cstdint>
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

class ShellSampler {
 public:
  // `prepared` is the mirrored picture preparePicture returns; it must
  // outlive the sampler. The options are checked already.
  ShellSampler(const RgbaImage& prepared, const GlobeParams& params, const GlobeOptions& options);

  const GridSize& grid() const { return grid_; }
  double theta(uint32_t ring) const { return theta_[ring]; }
  const std::vector<double>& thetas() const { return theta_; }

  // The wall at the ring's grid points, segment 0 first; `out` holds
  // grid().segments samples. Rings outside the band are the caps.
  void sampleRing(uint32_t ring, WallSample* out) const;

 private:
  // A stretch of the picture in continuous coordinates.
  struct Span {
    double from;
    double to;
  };

  void nearestRing(uint32_t ring, WallSample* out) const;
  void areaRing(uint32_t ring, WallSample* out) const;
  const uint8_t* pixel(int32_t column, int32_t row) const {
    return pixels_ + (static_cast<size_t>(row) * static_cast<size_t>(width_) +
                      static_cast<size_t>(column)) * 4;
  }

  GridSize grid_;
  WallSampler sampler_;
  ToneRule tone_;
  Sampling sampling_;
  const uint8_t* pixels_;
  int32_t width_;
  int32_t height_;
  std::vector<double> theta_;
  std::vector<uint8_t> inBand_;
  // Nearest: the pixel column of each segment and the pixel row of each ring.
  std::vector<int32_t> columns_;
  std::vector<int32_t> rows_;
  // Area: each segment's cell around the picture, as one or two spans (a
  // cell across the seam or a tile's edge is cut in two), and each band
  // ring's cell down the picture.
  std::vector<Span> columnCells_;  // two per segment; the second may be empty
  std::vector<Span> rowCells_;     // one per ring; empty outside the band
  int32_t firstColumn_ = 0;        // the window's pixel columns
  int32_t endColumn_ = 0;
};

}  // namespace quorvel
