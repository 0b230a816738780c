// The strip as a height field on a grid of cells: each cell a flat-topped
// block of its tile's thickness, or no material in a notch. Tops and bottoms
// are one quad a cell; a wall stands wherever two cells side by side differ,
// from the lower height to the higher, and is cut at every height that meets
// its two upright edges, so that no corner of one face lies inside another's
// edge and every edge is shared by exactly two triangles.
#include "geometry/calibration_strip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "geometry/globe_options.h"
#include "mesh/mesh_builder.h"

namespace quorvel {
namespace {

std::string ruleFor(const char* argument, double thicknessMin) {
  const std::string most = scriptNumber(kMaxStripThickness);
  if (std::string(argument) == "thicknessMin") return "a number of millimetres above 0 and below " + most;
  if (std::string(argument) == "thicknessMax") {
    return "a number of millimetres above thicknessMin (" + scriptNumber(thicknessMin) + ") and at most " + most;
  }
  return "a whole number from " + std::to_string(kMinStripSteps) + " to " + std::to_string(kMaxStripSteps);
}

class HeightField {
 public:
  HeightField(std::vector<double> xs, std::vector<double> ys, std::vector<double> heights)
      : xs_(std::move(xs)), ys_(std::move(ys)), heights_(std::move(heights)) {}

  StripMesh mesh() {
    const size_t nx = xs_.size() - 1;
    const size_t ny = ys_.size() - 1;
    for (size_t iy = 0; iy < ny; ++iy) {
      for (size_t ix = 0; ix < nx; ++ix) {
        const double h = height(ix, iy);
        if (h <= 0.0) continue;
        const double x0 = xs_[ix], x1 = xs_[ix + 1], y0 = ys_[iy], y1 = ys_[iy + 1];
        quad({x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h});      // top, seen from above
        quad({x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0});      // bottom, from below
      }
    }
    // Upright edges of the cells, at x = xs[ix] between rows iy.
    for (size_t ix = 0; ix <= nx; ++ix) {
      for (size_t iy = 0; iy < ny; ++iy) {
        const double left = height(ix - 1, iy);
        const double right = height(ix, iy);
        if (left > right) wall(ix, iy, ix, iy + 1, right, left);       // faces +x
        if (right > left) wall(ix, iy + 1, ix, iy, left, right);       // faces -x
      }
    }
    // Edges at y = ys[iy] between columns ix.
    for (size_t iy = 0; iy <= ny; ++iy) {
      for (size_t ix = 0; ix < nx; ++ix) {
        const double front = height(ix, iy - 1);
        const double back = height(ix, iy);
        if (front > back) wall(ix + 1, iy, ix, iy, back, front);       // faces +y
        if (back > front) wall(ix, iy, ix + 1, iy, front, back);       // faces -y
      }
    }
    return StripMesh{builder_.takeVertices(), std::move(triangles_)};
  }

 private:
  // Cells outside the grid (an index of -1 wraps past the end) hold nothing.
  double height(size_t ix, size_t iy) const {
    const size_t nx = xs_.size() - 1;
    if (ix >= nx || iy >= ys_.size() - 1) return 0.0;
    return heights_[iy * nx + ix];
  }

  uint32_t vertex(const Vec3& p) { return builder_.addVertex(p); }

  void quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    const uint32_t ia = vertex(a), ib = vertex(b), ic = vertex(c), id = vertex(d);
    triangles_.push_back({ia, ib, ic});
    triangles_.push_back({ia, ic, id});
  }

  // The heights of the cells around grid corner (ix, iy) strictly between
  // lo and hi, with lo and hi at the ends, rising.
  std::vector<double> cuts(size_t ix, size_t iy, double lo, double hi) const {
    std::vector<double> z = {lo, hi};
    for (double h : {height(ix - 1, iy - 1), height(ix, iy - 1), height(ix - 1, iy), height(ix, iy)}) {
      if (h > lo && h < hi) z.push_back(h);
    }
    std::sort(z.begin(), z.end());
    z.erase(std::unique(z.begin(), z.end()), z.end());
    return z;
  }

  // The upright rectangle from corner P to corner Q, from lo to hi, facing
  // the side to which (Q - P) x z points. Its two upright sides carry their
  // own cuts; the triangles zip up between them.
  void wall(size_t px, size_t py, size_t qx, size_t qy, double lo, double hi) {
    const std::vector<double> p = cuts(px, py, lo, hi);
    const std::vector<double> q = cuts(qx, qy, lo, hi);
    auto at = [&](size_t cx, size_t cy, double z) { return vertex({xs_[cx], ys_[cy], z}); };
    size_t a = 0, b = 0;
    while (a + 1 < p.size() || b + 1 < q.size()) {
      if (b + 1 < q.size() && (a + 1 == p.size() || q[b + 1] <= p[a + 1])) {
        triangles_.push_back({at(px, py, p[a]), at(qx, qy, q[b]), at(qx, qy, q[b + 1])});
        ++b;
      } else {
        triangles_.push_back({at(px, py, p[a]), at(qx, qy, q[b]), at(px, py, p[a + 1])});
        ++a;
      }
    }
  }

  std::vector<double> xs_;
  std::vector<double> ys_;
  std::vector<double> heights_;  // row by row, front row first
  MeshBuilder builder_;
  std::vector<Triangle> triangles_;
};

}  // namespace

std::string calibrationStripMessage(const char* argument, double thicknessMin, const std::string& shown) {
  return std::string("calibrationStrip: ") + argument + " must be " + ruleFor(argument, thicknessMin) +
         ", not " + shown;
}

void checkCalibrationStrip(double thicknessMin, double thicknessMax, double steps) {
  auto refuse = [&](const char* argument, double value) {
    throw std::runtime_error(calibrationStripMessage(argument, thicknessMin, scriptNumber(value)));
  };
  if (!(thicknessMin > 0.0 && thicknessMin < kMaxStripThickness)) refuse("thicknessMin", thicknessMin);
  if (!(thicknessMax > thicknessMin && thicknessMax <= kMaxStripThickness)) refuse("thicknessMax", thicknessMax);
  if (!(std::trunc(steps) == steps && steps >= kMinStripSteps && steps <= kMaxStripSteps)) refuse("steps", steps);
}

double stripStepThickness(double thicknessMin, double thicknessMax, uint32_t steps, uint32_t step) {
  if (step + 1 >= steps) return thicknessMax;
  return thicknessMin + (thicknessMax - thicknessMin) * (static_cast<double>(step) / (steps - 1));
}

StripMesh buildCalibrationStrip(double thicknessMin, double thicknessMax, uint32_t steps) {
  checkCalibrationStrip(thicknessMin, thicknessMax, steps);
  // Columns: the tiles' edges and their notches' edges; a notch column holds
  // no material in the front row.
  std::vector<double> xs = {0.0};
  std::vector<double> columnHeight;
  std::vector<bool> columnNotched;
  for (uint32_t i = 0; i < steps; ++i) {
    const double t = stripStepThickness(thicknessMin, thicknessMax, steps, i);
    const double left = kStripTileSide * i;
    const uint32_t notches = i + 1;
    const double span = (notches - 1) * kStripNotchPitch + kStripNotchWidth;
    const double start = left + (kStripTileSide - span) * 0.5;
    for (uint32_t k = 0; k < notches; ++k) {
      const double from = start + k * kStripNotchPitch;
      xs.push_back(from);
      columnHeight.push_back(t);
      columnNotched.push_back(false);
      xs.push_back(from + kStripNotchWidth);
      columnHeight.push_back(t);
      columnNotched.push_back(true);
    }
    xs.push_back(left + kStripTileSide);
    columnHeight.push_back(t);
    columnNotched.push_back(false);
  }
  const std::vector<double> ys = {0.0, kStripNotchDepth, kStripTileSide};
  const size_t nx = xs.size() - 1;
  std::vector<double> heights(2 * nx);
  for (size_t ix = 0; ix < nx; ++ix) {
    heights[ix] = columnNotched[ix] ? 0.0 : columnHeight[ix];
    heights[nx + ix] = columnHeight[ix];
  }
  return HeightField(std::move(xs), ys, std::move(heights)).mesh();
}

}  // namespace quorvel
