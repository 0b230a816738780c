// Where a layer lands on the sphere, undistorted like a decal: the band's
// points in the layer's own millimetres, by the azimuthal equidistant
// projection about the layer's centre. Distances from the centre are kept
// exactly, so a circle stays round wherever it sits and a word keeps its
// width at any height.
#pragma once

#include "common/types.h"
#include "design/design.h"

namespace quorvel {

// The sphere as the generator lays it: polar angle theta from the top pole
// (+z, away from the neck), longitude phi from +x toward +y, counterclockwise
// seen from above the top pole; segment j of n stands at phi = 2 pi j / n.

// The longitude of a layer's centre: at turn 0 where the background
// picture's middle sits with --turn 0 (-x), and a positive turn carries it
// the way --turn carries the picture, counterclockwise seen from above the
// top pole. In [0, 2 pi).
double layerLongitude(double turnDegrees);

// The polar angle of a layer's centre `heightDegrees` above the equator as
// the lamp is seen: standing, the top pole is up; hanging, the neck is up.
double layerPolarAngle(double heightDegrees, Mount mount);

class Decal {
 public:
  // On the sphere of `radius` mm (the globe's outer radius).
  Decal(const Placement& place, double radius, Mount mount);

  // The layer's coordinates in mm of the sphere point (theta, phi): x to
  // the right and y up as the layer reads seen from outside, the centre at
  // (0, 0). False only at the point opposite the centre, which has none.
  bool toLayer(double theta, double phi, double* x, double* y) const noexcept;
  // The same from the point's sines and cosines, which a pass over the band
  // computes once a row and once a column. (None of these throws, and says
  // so: the wasm engine calls a function that may throw from a frame with
  // destructors through script, which for every band pixel would cost more
  // than the function.)
  bool toLayer(double sinTheta, double cosTheta, double cosPhi, double sinPhi, double* x, double* y) const noexcept;
  // The same for `count` points of one parallel, the k-th at longitude
  // cosPhi[k], sinPhi[k]: a pass lays a row's run of pixels in one call, and
  // each point comes out as toLayer gives it, bit for bit. The point
  // opposite the centre gets NaN for both.
  void toLayerRun(double sinTheta, double cosTheta, const double* cosPhi, const double* sinPhi, int32_t count,
                  double* x, double* y) const noexcept;
  // The sphere point of layer coordinates (x, y) mm.
  void toSphere(double x, double y, double* theta, double* phi) const noexcept;
  // The same within a few units in the last place, from no farther than a
  // quarter circle from the centre, by basic operations alone: enough for
  // the bounds of a layer's pixels, where the wasm engine's exact sines and
  // cosines would cost microseconds a point.
  void toSphereNear(double x, double y, double* theta, double* phi) const noexcept;

  double centreTheta() const { return theta_; }
  double centrePhi() const { return phi_; }
  double radius() const { return radius_; }

 private:
  bool mapPoint(double sinTheta, double cosTheta, double cosPhi, double sinPhi, double* x, double* y) const noexcept;

  double radius_;
  double theta_;
  double phi_;
  Vec3 centre_;  // unit vectors: the centre, and the layer's right and up there
  Vec3 right_;
  Vec3 up_;
  double cosRotate_;
  double sinRotate_;
};

}  // namespace quorvel
