// How the printed globe looks lit from inside: a side view of the whole
// solid and the unwrapped picture band, from the wall the mesh is built from
// and Beer-Lambert attenuation through it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/types.h"
#include "preview/glow_tone.h"
#include "preview/shell_wall.h"

namespace quorvel {

struct PreviewOptions {
  // Share of the light that a 1 mm wall lets through; about half for white
  // PLA. Gives the attenuation k = -ln(transmission) per unit of length.
  double transmission = 0.5;
  int32_t globeWidth = 800;
  int32_t globeHeight = 800;
  int32_t bandWidth = 1600;
  int32_t bandHeight = 400;
  // The side view turned a half turn, neck down, as the globe stands on its
  // ledge; unset, the view follows the wall's mount: neck down for a
  // standing lamp, up for a hanging one, the way the picture reads upright.
  std::optional<bool> neckDown;
};

inline constexpr int32_t kMinPreviewSide = 16;
inline constexpr int32_t kMaxPreviewSide = 4096;

// Throws std::runtime_error naming the first option out of range, in the
// words the package's own check uses.
void checkPreviewOptions(const PreviewOptions& options);

// The band's natural height for a width: the band spans a full turn by a
// quarter turn of polar angle.
int32_t bandHeightFor(int32_t bandWidth);

// The tone of a wall's light: a colour lamp's filaments, or one filament
// of the preview's transmission.
GlowTone wallTone(const ShellWall& wall, const GlobeParams& params, const PreviewOptions& options);

enum class ViewPart : uint8_t { kBackground, kShell, kNeck, kLedge };

// What one line of sight sees.
struct Sight {
  ViewPart part = ViewPart::kBackground;
  double theta = 0;      // shell only: where the line of sight enters the wall
  double phi = 0;
  double thickness = 0;  // shell only: the wall there
  double path = 0;       // shell only: length of the line of sight in the wall
  double light = 0;      // shell only: share of the lamp's light let through
  uint8_t filament = 0;  // shell only, a colour lamp's: the filament printed there
  double shade = 0;      // neck and ledge: brightness of the unlit plastic
};

// The side view, orthographic, seen at the equator from the longitude where
// the middle of the picture lies.
class GlobeView {
 public:
  GlobeView(const ShellWall& wall, const GlobeParams& params, const PreviewOptions& options);
  // x, y in pixels from the image's top left corner; a pixel's centre is at
  // (column + 0.5, row + 0.5).
  Sight sightAt(double x, double y) const;
  // Where the line of sight through the point at `lateral` (toward the
  // viewer's right with the neck up) and height z meets the image.
  void imagePointOf(double lateral, double z, double* x, double* y) const;
  RgbaImage render() const;

 private:
  // What every line of sight at one height shares; x and y below are in the
  // image with the neck at the top.
  struct Row {
    double z;
    double shellChord2;  // shellRadius^2 - z^2: the shell's half width squared
    bool neck;
    bool ledge;
    double theta;
    RingSpan ring;
  };
  Row rowAt(double y) const;
  ViewPart partIn(const Row& row, double lateral, double* depth2) const;
  Sight sightIn(const Row& row, double x) const;
  Colour colourOf(const Sight& sight) const;

  const ShellWall& wall_;
  GlowTone tone_;
  Colour plastic_;  // unlit, in the base filament's colour
  int32_t width_;
  int32_t height_;
  bool neckDown_;
  double shellRadius_, neckRadius_, ledgeRadius_;
  double neckTopZ_, neckBottomZ_, ledgeBottomZ_;
  double viewPhi_;   // longitude that faces the viewer
  double scale_;     // pixels per unit of length
  double centreZ_;   // height shown at the image's middle row
};

// The picture band unwrapped flat, as it reads on the globe seen from
// outside the way its mount hangs or stands it (upright for either): every
// pixel is the light through the wall at normal incidence.
class BandView {
 public:
  BandView(const ShellWall& wall, const GlobeParams& params, const PreviewOptions& options);
  Sight sightAt(int32_t column, int32_t row) const;
  RgbaImage render() const;

 private:
  double thetaOfRow(int32_t row) const;
  double phiOfColumn(int32_t column) const;

  const ShellWall& wall_;
  GlowTone tone_;
  int32_t width_;
  int32_t height_;
  bool standing_;
  double seamPhi_;  // longitude of the picture's left edge
};

struct PreviewImages {
  RgbaImage globe;
  RgbaImage band;
};

// Both views of a wall (opaque RGBA); the options are checked already.
PreviewImages renderPreviewImages(const ShellWall& wall, const GlobeParams& params,
                                  const PreviewOptions& options);

}  // namespace quorvel
