// Ring latitudes of the shell grid.
#include "geometry/globe_grid.h"

namespace quorvel {

double ringTheta(uint32_t ring, uint32_t ringIntervals, bool flattenBottom) {
  const double s = static_cast<double>(ring) / ringIntervals;
  double theta = kPi * s;
  if (flattenBottom && s > 0.6) {
    // Square of the smoothstep of w: 0 at s = 0.6, 1 at the bottom pole.
    const double w = (s - 0.6) / 0.4;
    const double smooth = (3.0 - 2.0 * w) * (w * w);
    const double k = smooth * smooth;
    theta = theta + k * (kPi - theta) * 0.25;
  }
  return theta;
}

}  // namespace quorvel
