// The azimuthal equidistant projection about a layer's centre, turned by the
// layer's rotation about the centre's normal.
#include "design/decal.h"

#include <cmath>
#include <limits>

#include "geometry/globe_grid.h"

namespace quorvel {
namespace {

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double wrapTurn(double radians) {
  double a = std::fmod(radians, kTwoPi);
  if (a < 0.0) a += kTwoPi;
  return a >= kTwoPi ? 0.0 : a;
}

// atan of x >= 0 by the basic operations alone, which round alike on
// every machine: halved twice (tan(a / 2) = x / (1 + sqrt(1 + x^2))) to
// below tan(pi / 16), then its series, whose terms past the twelfth are
// under 2^-60 of the first.
inline double atanOf(double x) {
  const bool inverted = x > 1.0;
  if (inverted) x = 1.0 / x;
  for (int k = 0; k < 2; ++k) x = x / (1.0 + std::sqrt(1.0 + x * x));
  const double x2 = x * x;
  double sum = 0.0;
  for (int n = 11; n >= 0; --n) sum = 1.0 / (2 * n + 1) - x2 * sum;
  const double angle = 4.0 * x * sum;
  return inverted ? kPi * 0.5 - angle : angle;
}

// sin and cos of |a| <= pi / 2 by their series, whose terms past the
// fourteenth are under 2^-60 of the first there.
void sinCosOf(double a, double* sine, double* cosine) {
  const double a2 = a * a;
  double s = 1.0, c = 1.0;
  for (int k = 14; k >= 1; --k) {
    s = 1.0 - a2 / ((2.0 * k) * (2.0 * k + 1.0)) * s;
    c = 1.0 - a2 / ((2.0 * k - 1.0) * (2.0 * k)) * c;
  }
  *sine = a * s;
  *cosine = c;
}

// atan2(y, x) in (-pi, pi] by atanOf.
double angleOf(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0.0 && ay == 0.0) return 0.0;
  double a = ay <= ax ? atanOf(ay / ax) : kPi * 0.5 - atanOf(ax / ay);
  if (x < 0.0) a = kPi - a;
  return y < 0.0 ? -a : a;
}

}  // namespace

// The sampler lays the picture's middle at -2 pi xShift, and --turn D gives
// xShift 0.5 - D / 360: the middle stands at pi + D in radians.
double layerLongitude(double turnDegrees) { return wrapTurn(kPi + turnDegrees * (kPi / 180.0)); }

double layerPolarAngle(double heightDegrees, Mount mount) {
  const double h = heightDegrees * (kPi / 180.0);
  return mount == Mount::kStanding ? kPi * 0.5 - h : kPi * 0.5 + h;
}

Decal::Decal(const Placement& place, double radius, Mount mount)
    : radius_(radius),
      theta_(layerPolarAngle(place.height, mount)),
      phi_(layerLongitude(place.turn)) {
  const double st = std::sin(theta_), ct = std::cos(theta_);
  const double sp = std::sin(phi_), cp = std::cos(phi_);
  centre_ = {st * cp, st * sp, ct};
  // Toward the top pole, and eastward (increasing phi).
  const Vec3 north{-ct * cp, -ct * sp, st};
  const Vec3 east{-sp, cp, 0.0};
  // Seen from outside with the top pole up, east is to the right; the
  // hanging lamp is seen the other way up.
  if (mount == Mount::kStanding) {
    up_ = north;
    right_ = east;
  } else {
    up_ = {-north.x, -north.y, -north.z};
    right_ = {-east.x, -east.y, -east.z};
  }
  const double r = place.rotate * (kPi / 180.0);
  cosRotate_ = std::cos(r);
  sinRotate_ = std::sin(r);
}

bool Decal::toLayer(double theta, double phi, double* x, double* y) const noexcept {
  return toLayer(std::sin(theta), std::cos(theta), std::cos(phi), std::sin(phi), x, y);
}

// One point of toLayer, inline in both entries so that the run's points are
// the single point's exactly.
inline bool Decal::mapPoint(double st, double ct, double cp, double sp, double* x, double* y) const noexcept {
  const Vec3 p{st * cp, st * sp, ct};
  const double c = dot(p, centre_);
  const double u = dot(p, right_);
  const double v = dot(p, up_);
  // Every band pixel comes through here: no call of the runtime's atan2 or
  // hypot, which the wasm engine replaces by exact ones many times slower.
  const double s = std::sqrt(u * u + v * v);  // the sine of the angle from the centre
  if (!(s > 1e-12)) {
    if (c < 0.0) return false;
    *x = 0.0;
    *y = 0.0;
    return true;
  }
  // The angle is twice atan(tan of its half), which is s / (r + c), or
  // (r - c) / s where c is near -r.
  const double r = std::sqrt(s * s + c * c);
  const double half = c >= 0.0 ? atanOf(s / (r + c)) : atanOf((r - c) / s);
  const double k = radius_ * (2.0 * half) / s;
  const double tx = u * k, ty = v * k;
  // Turned back by the layer's clockwise rotation.
  *x = tx * cosRotate_ - ty * sinRotate_;
  *y = tx * sinRotate_ + ty * cosRotate_;
  return true;
}

bool Decal::toLayer(double st, double ct, double cp, double sp, double* x, double* y) const noexcept {
  return mapPoint(st, ct, cp, sp, x, y);
}

void Decal::toLayerRun(double st, double ct, const double* cp, const double* sp, int32_t count, double* x,
                       double* y) const noexcept {
  // kLanes points at a time, every step of mapPoint taken for each lane in
  // turn: each point is a long chain of dependent operations, and chains
  // side by side keep the processor busy while each waits (and a compiler
  // may take the lanes as one vector). The branches become choices of
  // values computed either way, each as mapPoint computes it.
  constexpr int kLanes = 2;
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  int32_t k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    double c[kLanes], u[kLanes], v[kLanes], s[kLanes], t[kLanes], sum[kLanes];
    bool inverted[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const Vec3 p{st * cp[k + l], st * sp[k + l], ct};
      c[l] = dot(p, centre_);
      u[l] = dot(p, right_);
      v[l] = dot(p, up_);
    }
    for (int l = 0; l < kLanes; ++l) s[l] = std::sqrt(u[l] * u[l] + v[l] * v[l]);
    for (int l = 0; l < kLanes; ++l) {
      const double r = std::sqrt(s[l] * s[l] + c[l] * c[l]);
      t[l] = c[l] >= 0.0 ? s[l] / (r + c[l]) : (r - c[l]) / s[l];
    }
    for (int l = 0; l < kLanes; ++l) {  // atanOf, step by step
      inverted[l] = t[l] > 1.0;
      const double flipped = 1.0 / t[l];
      if (inverted[l]) t[l] = flipped;
    }
    for (int h = 0; h < 2; ++h) {
      for (int l = 0; l < kLanes; ++l) t[l] = t[l] / (1.0 + std::sqrt(1.0 + t[l] * t[l]));
    }
    for (int l = 0; l < kLanes; ++l) sum[l] = 0.0;
    for (int n = 11; n >= 0; --n) {
      for (int l = 0; l < kLanes; ++l) sum[l] = 1.0 / (2 * n + 1) - t[l] * t[l] * sum[l];
    }
    for (int l = 0; l < kLanes; ++l) {
      const double angle = 4.0 * t[l] * sum[l];
      const double half = inverted[l] ? kPi * 0.5 - angle : angle;
      const double f = radius_ * (2.0 * half) / s[l];
      const double tx = u[l] * f, ty = v[l] * f;
      double xl = tx * cosRotate_ - ty * sinRotate_;
      double yl = tx * sinRotate_ + ty * cosRotate_;
      if (!(s[l] > 1e-12)) xl = yl = c[l] < 0.0 ? none : 0.0;
      x[k + l] = xl;
      y[k + l] = yl;
    }
  }
  for (; k < count; ++k) {
    if (!mapPoint(st, ct, cp[k], sp[k], &x[k], &y[k])) x[k] = y[k] = none;
  }
}

void Decal::toSphere(double x, double y, double* theta, double* phi) const noexcept {
  const double tx = x * cosRotate_ + y * sinRotate_;
  const double ty = -x * sinRotate_ + y * cosRotate_;
  const double d = std::hypot(tx, ty);
  Vec3 p = centre_;
  if (d > 0.0) {
    const double a = d / radius_;
    const double c = std::cos(a), s = std::sin(a) / d;
    p = {c * centre_.x + s * (tx * right_.x + ty * up_.x), c * centre_.y + s * (tx * right_.y + ty * up_.y),
         c * centre_.z + s * (tx * right_.z + ty * up_.z)};
  }
  const double z = p.z < -1.0 ? -1.0 : (p.z > 1.0 ? 1.0 : p.z);
  *theta = std::acos(z);
  *phi = wrapTurn(std::atan2(p.y, p.x));
}

void Decal::toSphereNear(double x, double y, double* theta, double* phi) const noexcept {
  const double tx = x * cosRotate_ + y * sinRotate_;
  const double ty = -x * sinRotate_ + y * cosRotate_;
  const double d = std::sqrt(tx * tx + ty * ty);
  Vec3 p = centre_;
  if (d > 0.0) {
    double sine, cosine;
    sinCosOf(d / radius_, &sine, &cosine);
    const double s = sine / d;
    p = {cosine * centre_.x + s * (tx * right_.x + ty * up_.x), cosine * centre_.y + s * (tx * right_.y + ty * up_.y),
         cosine * centre_.z + s * (tx * right_.z + ty * up_.z)};
  }
  const double z = p.z < -1.0 ? -1.0 : (p.z > 1.0 ? 1.0 : p.z);
  // acos z as twice the atan of the half angle's tangent.
  *theta = 2.0 * atanOf(std::sqrt((1.0 - z) / (1.0 + z)));
  *phi = wrapTurn(angleOf(p.y, p.x));
}

}  // namespace quorvel
