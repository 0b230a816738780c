// The lower envelope of parabolas that exact distance transforms are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel {

// The lower envelope of parabolas (x - q)^2 + f, added by q increasing and
// read by x increasing: one pass of Felzenszwalb and Huttenlocher's exact
// squared distance transform, for a raster's lines and the band's rings.
class ParabolaEnvelope {
 public:
  static constexpr double kInf = std::numeric_limits<double>::infinity();

  void reserve(size_t size) {
    q_.resize(size);
    f_.resize(size);
    z_.resize(size);
  }
  void clear() {
    count_ = 0;
    read_ = 0;
  }
  bool empty() const { return count_ == 0; }

  void add(int64_t q, double f) {
    if (!(f < kInf)) return;  // no parabola
    double s = -kInf;
    while (count_ > 0) {
      const int64_t p = q_[count_ - 1];
      s = ((f + static_cast<double>(q * q)) - (f_[count_ - 1] + static_cast<double>(p * p))) /
          (2.0 * static_cast<double>(q - p));
      if (s > z_[count_ - 1]) break;
      --count_;
      s = -kInf;
    }
    q_[count_] = q;
    f_[count_] = f;
    z_[count_] = s;
    ++count_;
  }

  // The least parabola at x and which q it is (the envelope not empty).
  double at(int64_t x, int64_t* q) {
    while (read_ + 1 < count_ && z_[read_ + 1] < static_cast<double>(x)) ++read_;
    *q = q_[read_];
    const double dx = static_cast<double>(x - q_[read_]);
    return dx * dx + f_[read_];
  }

 private:
  std::vector<int64_t> q_;
  std::vector<double> f_;
  std::vector<double> z_;
  size_t count_ = 0;
  size_t read_ = 0;
};

}  // namespace quorvel
