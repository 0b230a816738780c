// One pass down the columns, then one along the rows, each the lower envelope
// of the parabolas (x - q)^2 + f(q).
#include "design/distance_transform.h"

#include <cstddef>

#include "common/parabola_envelope.h"

namespace quorvel {
namespace {

// The squared distances of one line of n samples f at `stride`, in place.
// Samples with no distance yet (far) give no parabola.
void transformLine(double* f, size_t n, size_t stride, std::vector<double>& d, ParabolaEnvelope& envelope,
                   double far) {
  envelope.reserve(n);
  envelope.clear();
  for (size_t q = 0; q < n; ++q) {
    const double fq = f[q * stride];
    if (fq < far) envelope.add(static_cast<int64_t>(q), fq);
  }
  if (envelope.empty()) return;
  d.resize(n);
  int64_t nearest = 0;
  for (size_t q = 0; q < n; ++q) d[q] = envelope.at(static_cast<int64_t>(q), &nearest);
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
  ParabolaEnvelope envelope;
  for (size_t x = 0; x < w; ++x) transformLine(f.data() + x, h, w, d, envelope, far);
  for (size_t y = 0; y < h; ++y) transformLine(f.data() + y * w, w, 1, d, envelope, far);
  return f;
}

}  // namespace quorvel
