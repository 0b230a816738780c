// The side view: orthographic lines of sight through the solid, the shell's
// wall turned into light, neck and ledge as unlit plastic.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "preview/backlit_preview.h"
#include "preview/canvas.h"
#include "common/row_blocks.h"

namespace quorvel {
namespace {

constexpr Colour kBackground{0.045f, 0.045f, 0.055f};
constexpr Colour kPlastic{1.0f, 0.96f, 0.90f};  // unlit white PLA in a dim room
// The parts are shaded by a soft room light from the left of the view with
// the neck up, so that the neck and the ledge read as cylinders.
constexpr double kRoomAmbient = 0.05;
constexpr double kRoomDiffuse = 0.16;
constexpr double kRoomSide = 0.5;
constexpr double kRoomFront = 0.8660254037844386;

// The frame leaves this share of the shorter side around the solid.
constexpr double kFill = 0.92;
// Silhouette pixels are averaged over a grid of 4 x 4 lines of sight.
constexpr int kEdgeSamples = 4;

}  // namespace

GlobeView::GlobeView(const ShellWall& wall, const GlobeParams& params,
                     const PreviewOptions& options)
    : wall_(wall),
      tone_(wallTone(wall, params, options)),
      width_(options.globeWidth),
      height_(options.globeHeight),
      neckDown_(options.neckDown.value_or(wall.mount() == Mount::kStanding)) {
  plastic_ = kPlastic;
  if (wall.coloured()) {
    const Filament& base = wall.filaments()[0];
    plastic_ = {kPlastic.r * base.red / 255.0f, kPlastic.g * base.green / 255.0f, kPlastic.b * base.blue / 255.0f};
  }
  const GlobeDimensions dim = globeDimensions(params);
  shellRadius_ = dim.shellRadius;
  neckRadius_ = dim.neckRadius;
  ledgeRadius_ = dim.ledgeRadius;
  neckTopZ_ = dim.neckTopZ;
  neckBottomZ_ = dim.neckBottomZ;
  ledgeBottomZ_ = dim.ledgeBottomZ;
  // The lamp is seen from -x, where an unturned picture's middle (u = 1/2)
  // stands: a turn (xShift) turns the picture on the globe, and so in the
  // view, as it does in the file.
  viewPhi_ = kPi;
  const double across =
      2.0 * std::max({std::fabs(shellRadius_), std::fabs(neckRadius_), std::fabs(ledgeRadius_)});
  const double tall = shellRadius_ - ledgeBottomZ_;
  scale_ = std::min(kFill * width_ / across, kFill * height_ / tall);
  centreZ_ = 0.5 * (shellRadius_ + ledgeBottomZ_);
}

GlobeView::Row GlobeView::rowAt(double y) const {
  Row row;
  row.z = centreZ_ + (y - 0.5 * height_) / scale_;  // down the image: toward the top pole
  row.shellChord2 = shellRadius_ * shellRadius_ - row.z * row.z;
  row.neck = row.z <= neckTopZ_ && row.z >= neckBottomZ_;
  row.ledge = row.z <= neckBottomZ_ && row.z >= ledgeBottomZ_;
  row.theta = 0.0;
  row.ring = {0, 0.0};
  if (row.shellChord2 > 0.0) {
    const double cosTheta = row.z / shellRadius_;
    row.theta = std::acos(cosTheta < -1.0 ? -1.0 : (cosTheta > 1.0 ? 1.0 : cosTheta));
    row.ring = wall_.ringSpanFor(row.theta);
  }
  return row;
}

// The front-most surface on the line of sight, and the square of how far in
// front of the axis it lies. The sphere's own opening into the neck lies
// behind the neck's wall, so the sphere needs no cut.
ViewPart GlobeView::partIn(const Row& row, double lateral, double* depth2) const {
  const double a2 = lateral * lateral;
  ViewPart part = ViewPart::kBackground;
  double front = -1.0;
  if (a2 < row.shellChord2) {
    front = row.shellChord2 - a2;
    part = ViewPart::kShell;
  }
  if (row.neck && a2 < neckRadius_ * neckRadius_) {
    const double d2 = neckRadius_ * neckRadius_ - a2;
    if (d2 > front) {
      front = d2;
      part = ViewPart::kNeck;
    }
  }
  if (row.ledge && a2 < ledgeRadius_ * ledgeRadius_) {
    const double d2 = ledgeRadius_ * ledgeRadius_ - a2;
    if (d2 > front) {
      front = d2;
      part = ViewPart::kLedge;
    }
  }
  *depth2 = front;
  return part;
}

Sight GlobeView::sightIn(const Row& row, double x) const {
  const double lateral = (x - 0.5 * width_) / scale_;  // toward the image's right
  double depth2 = 0.0;
  Sight sight;
  sight.part = partIn(row, lateral, &depth2);
  switch (sight.part) {
    case ViewPart::kBackground:
      break;
    case ViewPart::kShell: {
      // With the neck up, the image's right is the direction of falling
      // longitude: the picture reads left to right as in its file.
      const double depth = std::sqrt(depth2);
      sight.theta = row.theta;
      sight.phi = viewPhi_ - std::atan2(lateral, depth);
      const SegmentSpan segment = wall_.segmentSpanFor(sight.phi);
      const WallSample wall = wall_.blend(row.ring, segment);
      sight.thickness = wall.thickness;
      if (wall.thickness > 0.0) {
        // Slant path t / cos(angle to the normal), but never longer than the
        // longest chord through a spherical wall of that thickness: the one
        // that grazes its inner surface at the silhouette.
        const double cosIncidence = depth / shellRadius_;
        const double outer = shellRadius_ - wall.inset;
        const double grazing =
            2.0 * std::sqrt(std::max(wall.thickness * (2.0 * outer - wall.thickness), 0.0));
        sight.path = std::min(wall.thickness / cosIncidence, grazing);
      }
      if (wall_.coloured()) {
        sight.filament = wall_.filamentOf(row.ring, segment);
        sight.light = tone_.transmitted(sight.filament, sight.path);
      } else {
        sight.light = tone_.transmitted(sight.path);
      }
      break;
    }
    case ViewPart::kNeck:
    case ViewPart::kLedge: {
      const double radius = sight.part == ViewPart::kNeck ? neckRadius_ : ledgeRadius_;
      const double u = lateral / radius;
      const double facing = std::sqrt(std::max(0.0, 1.0 - u * u));
      sight.shade = kRoomAmbient + kRoomDiffuse * std::max(0.0, -kRoomSide * u + kRoomFront * facing);
      break;
    }
  }
  return sight;
}

void GlobeView::imagePointOf(double lateral, double z, double* x, double* y) const {
  *x = 0.5 * width_ + lateral * scale_;
  *y = 0.5 * height_ + (z - centreZ_) * scale_;
  if (neckDown_) {
    *x = width_ - *x;
    *y = height_ - *y;
  }
}

Sight GlobeView::sightAt(double x, double y) const {
  if (neckDown_) {
    x = width_ - x;
    y = height_ - y;
  }
  return sightIn(rowAt(y), x);
}

Colour GlobeView::colourOf(const Sight& sight) const {
  switch (sight.part) {
    case ViewPart::kShell:
      return wall_.coloured() ? tone_.colourOf(sight.filament, sight.light) : tone_.colourOf(sight.light);
    case ViewPart::kNeck:
    case ViewPart::kLedge: {
      const float s = static_cast<float>(sight.shade);
      return {plastic_.r * s, plastic_.g * s, plastic_.b * s};
    }
    case ViewPart::kBackground:
      break;
  }
  return kBackground;
}

// Rendered with the neck at the top, then turned a half turn for neckDown.
RgbaImage GlobeView::render() const {
  RgbaImage image = blankImage(width_, height_);
  const size_t w = static_cast<size_t>(width_);
  forRowBlocks(height_, [&](int32_t firstRow, int32_t endRow) {
    // What the pixel corners see: a pixel whose four corners see one part is
    // shaded once at its centre, one on an outline is averaged over a grid.
    std::vector<ViewPart> upper(w + 1);
    std::vector<ViewPart> lower(w + 1);
    auto cornerRow = [&](int32_t y, std::vector<ViewPart>& parts) {
      const Row row = rowAt(y);
      double depth2;
      for (size_t x = 0; x <= w; ++x) {
        parts[x] = partIn(row, (static_cast<double>(x) - 0.5 * width_) / scale_, &depth2);
      }
    };
    cornerRow(firstRow, upper);
    Row subRows[kEdgeSamples];
    for (int32_t y = firstRow; y < endRow; ++y) {
      cornerRow(y + 1, lower);
      const Row centre = rowAt(y + 0.5);
      bool subRowsReady = false;
      uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * w * 4;
      for (size_t x = 0; x < w; ++x, out += 4) {
        const ViewPart part = upper[x];
        const bool uniform = upper[x + 1] == part && lower[x] == part && lower[x + 1] == part;
        if (uniform && part == ViewPart::kBackground) {
          putPixel(out, kBackground);
        } else if (uniform) {
          putPixel(out, colourOf(sightIn(centre, x + 0.5)));
        } else {
          if (!subRowsReady) {
            for (int k = 0; k < kEdgeSamples; ++k) subRows[k] = rowAt(y + (k + 0.5) / kEdgeSamples);
            subRowsReady = true;
          }
          Colour sum{0.0f, 0.0f, 0.0f};
          for (int sy = 0; sy < kEdgeSamples; ++sy) {
            for (int sx = 0; sx < kEdgeSamples; ++sx) {
              const Colour c = colourOf(sightIn(subRows[sy], x + (sx + 0.5) / kEdgeSamples));
              sum.r += c.r;
              sum.g += c.g;
              sum.b += c.b;
            }
          }
          const float n = static_cast<float>(kEdgeSamples * kEdgeSamples);
          putPixel(out, {sum.r / n, sum.g / n, sum.b / n});
        }
      }
      std::swap(upper, lower);
    }
  });
  if (neckDown_) {
    // A half turn of the whole image: pixel i changes place with N - 1 - i.
    uint8_t* p = image.pixels.data();
    for (size_t i = 0, j = w * static_cast<size_t>(height_) - 1; i < j; ++i, --j) {
      uint8_t t[4];
      std::memcpy(t, p + i * 4, 4);
      std::memcpy(p + i * 4, p + j * 4, 4);
      std::memcpy(p + j * 4, t, 4);
    }
  }
  return image;
}

}  // namespace quorvel
