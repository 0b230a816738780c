// Shell, neck, ledge and bore measures from the shape parameters.
#include "geometry/globe_shape.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

GlobeDimensions globeDimensions(const GlobeParams& params) {
  GlobeDimensions d;
  d.shellRadius = params.diameter * 0.5;
  d.neckRadius = params.cylinderOuter * 0.5;
  const double bore = params.cylinderOuter * 0.5 - params.cylinderThickness;
  d.boreRadius = bore > 0.1 ? bore : 0.1;
  d.ledgeRadius = params.ledgeOuter * 0.5;
  d.neckTopZ = -std::sqrt(std::max(d.shellRadius * d.shellRadius - d.neckRadius * d.neckRadius, 0.0));
  d.neckBottomZ = d.neckTopZ - params.cylinderHeight;
  d.ledgeBottomZ = d.neckBottomZ - params.thicknessMax;
  d.boreDiameter = 2 * d.boreRadius;
  d.boreDepth = d.neckTopZ - d.ledgeBottomZ;
  return d;
}

}  // namespace quorvel
