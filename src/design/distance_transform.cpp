// One pass down the columns, then one along the rows, each the lower envelope
// of the parabolas (x - q)^2 + f(q).
#include "design/distance_transform.h"

#include <cstddef>

namespace quorvel {
namespace {

// The squared distances of one line of n samples f at `stride`, in place.
// Samples with no distance yet (far) give no parabola.
void transformLine(double* f, size_t n, size_t stride, std::vector<double>& d, std::vector<size_t>& v,
                   std::vector<double>& z, double far) {
  d.resize(n);
  v.resize(n);
  z.resize(n + 1);
  long k = -1;  // the envelope's last parabola
  for (size_t q = 0; q < n; ++q) {
    const double fq = f[q * stride];
    if (!(fq < far)) continue;
    if (k < 0) {
      k = 0;
      v[0] = q;
      z[0] = -1e300;  // no later parabola takes the first's place from the left
      z[1] = 1e300;
      continue;
    }
    double s;
    for (;;) {
      const double p = static_cast<double>(v[k]);
      const double fp = f[v[k] * stride];
      s = ((fq + double(q) * double(q)) - (fp + p * p)) / (2.0 * (double(q) - p));
      if (s > z[k]) break;
      --k;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = 1e300;
  }
  if (k < 0) return;
  size_t j = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[j + 1] < double(q)) ++j;
    const double dq = double(q) - double(v[j]);
    d[q] = dq * dq + f[v[j] * stride];
  }
  for (size_t q = 0; q < n; ++q) f[q * stride] = d[q];
}

}  // namespace

std::vector<double> squaredDistanceToSet(const std::vector<uint8_t>& inSet, int32_t width, int32_t height) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  const double far = double(w) * double(w) + double(h) * double(h) + 1.0;
  std::vector<double> f(w * h);
  for (size_t i = 0; i < w * h; ++i) f[i] = inSet[i] ? 0.0 : far;
  std::vector<double> d;
  std::vector<size_t> v;
  std::vector<double> z;
  for (size_t x = 0; x < w; ++x) transformLine(f.data() + x, h, w, d, v, z, far);
  for (size_t y = 0; y < h; ++y) transformLine(f.data() + y * w, w, 1, d, v, z, far);
  return f;
}

}  // namespace quorvel
