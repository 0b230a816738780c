// The band unwrapped flat: the light through the wall at normal incidence.
#include <vector>

#include "geometry/globe_grid.h"
#include "preview/backlit_preview.h"
#include "preview/canvas.h"
#include "common/row_blocks.h"

namespace quorvel {

BandView::BandView(const ShellWall& wall, const GlobeParams& params, const PreviewOptions& options)
    : wall_(wall),
      tone_(wallTone(wall, params, options)),
      width_(options.bandWidth),
      height_(options.bandHeight),
      standing_(wall.mount() == Mount::kStanding),
      // The longitude where u wraps from 1 to 0: the picture's left edge.
      seamPhi_(-(params.xShift - 0.5) * kTwoPi) {}

// Hanging, the top row lies next to the neck (3 pi / 4), where the picture's
// top row is; standing, the picture's top row is away from the neck (pi / 4).
double BandView::thetaOfRow(int32_t row) const {
  const double down = (row + 0.5) / height_ * kBandHeight;
  return standing_ ? kBandTop + down : kBandBottom - down;
}

// Seen from outside with the neck up, longitude falls to the right; with the
// neck down it rises. The band starts at the seam so that it reads as the
// picture does.
double BandView::phiOfColumn(int32_t column) const {
  const double across = (column + 0.5) / width_ * kTwoPi;
  return standing_ ? seamPhi_ + across : seamPhi_ - across;
}

Sight BandView::sightAt(int32_t column, int32_t row) const {
  Sight sight;
  sight.part = ViewPart::kShell;
  sight.theta = thetaOfRow(row);
  sight.phi = phiOfColumn(column);
  const RingSpan ring = wall_.ringSpanFor(sight.theta);
  const SegmentSpan segment = wall_.segmentSpanFor(sight.phi);
  const WallSample wall = wall_.blend(ring, segment);
  sight.thickness = wall.thickness;
  sight.path = wall.thickness > 0.0 ? wall.thickness : 0.0;
  if (wall_.coloured()) {
    sight.filament = wall_.filamentOf(ring, segment);
    sight.light = tone_.transmitted(sight.filament, sight.path);
  } else {
    sight.light = tone_.transmitted(sight.path);
  }
  return sight;
}

RgbaImage BandView::render() const {
  RgbaImage image = blankImage(width_, height_);
  const size_t w = static_cast<size_t>(width_);
  std::vector<SegmentSpan> columns(w);
  for (size_t c = 0; c < w; ++c) columns[c] = wall_.segmentSpanFor(phiOfColumn(static_cast<int32_t>(c)));
  forRowBlocks(height_, [&](int32_t firstRow, int32_t endRow) {
    for (int32_t row = firstRow; row < endRow; ++row) {
      const RingSpan ring = wall_.ringSpanFor(thetaOfRow(row));
      uint8_t* out = image.pixels.data() + static_cast<size_t>(row) * w * 4;
      if (wall_.coloured()) {
        for (size_t c = 0; c < w; ++c, out += 4) {
          const WallSample wall = wall_.blend(ring, columns[c]);
          const uint8_t f = wall_.filamentOf(ring, columns[c]);
          putPixel(out, tone_.colourOf(f, tone_.transmitted(f, wall.thickness > 0.0 ? wall.thickness : 0.0)));
        }
        continue;
      }
      for (size_t c = 0; c < w; ++c, out += 4) {
        const WallSample wall = wall_.blend(ring, columns[c]);
        putPixel(out, tone_.colourOf(tone_.transmitted(wall.thickness > 0.0 ? wall.thickness : 0.0)));
      }
    }
  });
  return image;
}

}  // namespace quorvel
