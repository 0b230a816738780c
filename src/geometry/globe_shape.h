// The solid's measures derived from the shape parameters: shell, neck, ledge
// and bore. The mesh, the filter's bore limit, the preview and the page's
// wall measurement all take them from here.
#pragma once

#include "common/types.h"

namespace quorvel {

struct GlobeDimensions {
  double shellRadius;
  double neckRadius;
  double boreRadius;   // max(cylinderOuter / 2 - cylinderThickness, 0.1)
  double ledgeRadius;
  double neckTopZ;     // where the neck's outer wall meets the sphere
  double neckBottomZ;
  double ledgeBottomZ;
  // The light's room: the bore's width, and how far its straight wall
  // runs from the ledge's lower face up to where it opens into the hollow
  // (the neck's top circle, where the inner wall turns outward).
  double boreDiameter;
  double boreDepth;
};

GlobeDimensions globeDimensions(const GlobeParams& params);

// Triangles wholly inside this distance of the axis, on the neck's side,
// belong to the bore's opening and are dropped.
inline double boreFilterLimit(const GlobeDimensions& d) { return d.boreRadius - 0.1; }

}  // namespace quorvel
