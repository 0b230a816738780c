// The background by area, as the sampler's area sampling reads a picture,
// then each layer through its decal: all in linear light (a half-covered
// pixel passes half of each light), in a fixed order; the work split among
// threads is split so that each part is its own, and the bytes are the same
// on any number.
#include "design/compose.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/row_blocks.h"
#include "common/threads.h"
#include "design/decal.h"
#include "design/distance_transform.h"
#include "design/text_raster.h"
#include "geometry/globe_grid.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#if QUORVEL_THREADS
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace quorvel {
namespace {

// The xShift that --turn `degrees` gives, in [0, 1).
double xShiftOfTurn(double degrees) { return fraction(0.5 - degrees / 360.0); }

// Linear light back to the sRGB code whose light is nearest: the code
// halfway points of the exact curve, searched, so that every code comes
// back to itself. Every band pixel takes three: a table by light in
// kSteps steps gives the lowest code that the step can hold, and the
// halfway points above it (at most a couple, the codes being densest in
// the dark) are stepped over one by one, to the very code of the search.
class LightCodes {
 public:
  LightCodes() {
    for (int c = 0; c < 255; ++c) halfway_[c] = (srgbToLinear(uint8_t(c)) + srgbToLinear(uint8_t(c + 1))) * 0.5;
    halfway_[255] = 2.0;  // above any light: the search stops at 255
    for (int k = 0; k < kSteps; ++k) {
      const double light = static_cast<double>(k) / kSteps;
      start_[k] = static_cast<uint8_t>(std::upper_bound(halfway_, halfway_ + 255, light) - halfway_);
    }
  }
  uint8_t code(double light) const {
    if (light < 0.0) return 0;
    if (!(light < 1.0)) return 255;  // and NaN, as the search gives it
    int c = start_[static_cast<int>(light * kSteps)];
    while (!(light < halfway_[c])) ++c;
    return static_cast<uint8_t>(c);
  }

 private:
  static constexpr int kSteps = 4096;
  double halfway_[256];
  uint8_t start_[kSteps];
};

const LightCodes& lightCodes() {
  static const LightCodes codes;
  return codes;
}

// A layer ready to lay: premultiplied linear RGBA, rows top first, `pixel`
// mm a side, its anchor (the point the placement puts on the globe) in
// pixels from the top-left corner.
struct LayerSource {
  int32_t width = 0;
  int32_t height = 0;
  double pixel = 1.0;
  double anchorX = 0.0;
  double anchorY = 0.0;
  std::vector<float> premultiplied;

  // How far from the anchor the source reaches, mm.
  double reach() const {
    const double dx = std::max(anchorX, width - anchorX);
    const double dy = std::max(anchorY, height - anchorY);
    return std::hypot(dx, dy) * pixel;
  }

  // Bilinear at layer coordinates (x right, y up, mm from the anchor);
  // outside the source all is clear.
  void sample(double x, double y, float out[4]) const {
    const double px = anchorX + x / pixel - 0.5;
    const double py = anchorY - y / pixel - 0.5;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!(px > -1.0 && py > -1.0 && px < width && py < height)) return;
    const int32_t x0 = static_cast<int32_t>(std::floor(px));
    const int32_t y0 = static_cast<int32_t>(std::floor(py));
    const float fx = static_cast<float>(px - x0);
    const float fy = static_cast<float>(py - y0);
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < width && y0 + 1 < height) {
      // All four inside: the same sums in the same order, a corner of no
      // weight adding nothing (every value is finite and not negative).
      const float* p = &premultiplied[(static_cast<size_t>(y0) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 4];
      const float* below = p + static_cast<size_t>(width) * 4;
      for (int c = 0; c < 4; ++c) {
        out[c] = weights[0] * p[c];
        out[c] += weights[1] * p[4 + c];
        out[c] += weights[2] * below[c];
        out[c] += weights[3] * below[4 + c];
      }
      return;
    }
    for (int k = 0; k < 4; ++k) {
      const int32_t cx = x0 + (k & 1);
      const int32_t cy = y0 + (k >> 1);
      if (cx < 0 || cy < 0 || cx >= width || cy >= height || weights[k] == 0.0f) continue;
      const float* p = &premultiplied[(static_cast<size_t>(cy) * static_cast<size_t>(width) + static_cast<size_t>(cx)) * 4];
      for (int c = 0; c < 4; ++c) out[c] += weights[k] * p[c];
    }
  }
};

std::string layerPlace(const Layer& layer, const char* key) {
  return "design.layers[" + std::to_string(layer.source) + "]." + key;
}

// What a picture's decoding leaves of the limit, and its refusal in the
// layer's words.
GlobeOptions withinLimit(const GlobeOptions& options, uint64_t used) {
  GlobeOptions within = options;
  const uint64_t limit = options.limitInputPixels;
  if (limit != 0) within.limitInputPixels = limit > used ? limit - used : 1;
  return within;
}

[[noreturn]] void throwPictureFailure(const std::string& where, const std::string& name, const GlobeOptions& within,
                                      const GlobeOptions& options, const std::runtime_error& error) {
  std::string message = error.what();
  if (within.limitInputPixels != options.limitInputPixels && message.rfind("Picture of ", 0) == 0) {
    message += ", what the design's other pictures leave of " + std::to_string(options.limitInputPixels);
  }
  throw std::runtime_error(where + " ('" + name + "'): " + message);
}

// A picture of the design, decoded as the single picture is, within what the
// design's earlier pictures left of the pixel limit.
RgbaImage designPicture(const DesignFiles& files, const std::string& name, const std::string& where,
                        const GlobeOptions& options, const ScalingPictureReader& read, uint64_t* used) {
  const auto file = files.pictures.find(name);
  if (file == files.pictures.end()) throw std::runtime_error(where + ": the picture '" + name + "' was not given");
  const GlobeOptions within = withinLimit(options, *used);
  RgbaImage picture;
  try {
    picture = read.decode(file->second, within, 1);
  } catch (const std::runtime_error& error) {
    throwPictureFailure(where, name, within, options, error);
  }
  *used += static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(picture.height);
  return picture;
}

// Runs body(i) for i in [0, count) on up to kMaxThreads threads, the calling
// one among them; each i is done once, on whichever thread takes it, so a
// body that keeps to its own i gives the same results on any number.
template <class Body>
void forEachSideBySide(size_t count, const Body& body) {
#if QUORVEL_THREADS
  unsigned threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads);
  threads = static_cast<unsigned>(std::min<size_t>(threads, count));
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next++; i < count; i = next++) body(i);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the calling thread does what is left
    }
  }
  run();
  for (std::thread& worker : workers) worker.join();
#else
  for (size_t i = 0; i < count; ++i) body(i);
#endif
}

// Which of the pictures decoded side by side are decoded, for the layers
// that take an earlier layer's picture. forEachSideBySide hands out the
// indices in order, so an earlier one is always taken before a later one
// waits on it (and, with no threads, done).
class Decoded {
 public:
  explicit Decoded(size_t count) : done_(count, 0) {}
#if QUORVEL_THREADS
  void mark(size_t i) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_[i] = 1;
    }
    changed_.notify_all();
  }
  void wait(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_[i] != 0; });
  }
#else
  void mark(size_t i) { done_[i] = 1; }
  void wait(size_t) {}
#endif

 private:
  std::vector<uint8_t> done_;
#if QUORVEL_THREADS
  std::mutex mutex_;
  std::condition_variable changed_;
#endif
};

// One of the design's pictures as composing wants it: where it is laid, how
// much smaller it may be decoded, and, once decoded, the picture or why not.
struct PictureJob {
  std::string name;
  std::string where;
  double laidWidth = 0.0;  // band pixels across; 0 for the background, laid over the band
  ByteView file;
  GlobeOptions within;
  uint32_t reduction = 1;
  RgbaImage picture;
  std::exception_ptr failure;
  // A picture layer's source, made beside the other decodings where the
  // budget of pixels held allows (else from `picture` in turn).
  const PictureLayer* layer = nullptr;
  std::optional<LayerSource> source;
  std::exception_ptr sourceFailure;
  // A layer whose decoding is an earlier layer's takes that one's picture
  // (`leader`), which is kept for the `followers` that have yet to take it.
  size_t leader = SIZE_MAX;
  uint32_t followers = 0;
  std::optional<ScalingPictureReader::Size> scaled;  // from its header, once asked
};

// A text layer's source, made beside the decodings.
struct TextJob {
  const TextLayer* layer = nullptr;
  ByteView font;
  std::optional<LayerSource> source;
  std::exception_ptr failure;
};

// How many times smaller on each side a picture of `size` may be decoded and
// still have a pixel for every band pixel it covers.
uint32_t reductionFor(const ScalingPictureReader::Size& size, const PictureJob& job, const Background* background,
                      const BandFrame& frame) {
  double across;
  if (background != nullptr) {
    const PictureWindow window = pictureWindow(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
                                               background->fit, background->repeat);
    across = std::min(window.width * window.tiles / frame.width, window.height / frame.height);
  } else {
    across = size.width / job.laidWidth;
  }
  if (!(across >= 2.0)) return 1;
  return across >= 64.0 ? 64u : static_cast<uint32_t>(across);
}

// The background over the band by area: each band pixel the mean light of
// the picture's area that the sampler's stretch of it would lay there, the
// picture laid with its own fit and turn. Transparent parts are over white.
void composeBackground(const RgbaImage& picture, const Background& background, const BandFrame& frame,
                       const BandReads& reads, RgbaImage& band) {
  const int32_t ow = picture.width, oh = picture.height;
  const int32_t w = frame.width, h = frame.height;
  if (ow <= 0 || oh <= 0) throw std::runtime_error("Empty picture");
  const PictureWindow window = pictureWindow(ow, oh, background.fit, background.repeat);
  // The band's turn and the picture's differ by their xShifts.
  const double delta = xShiftOfTurn(background.turn) - frame.xShift;

  struct Piece {
    int32_t column;
    int32_t first;
    int32_t end;
    double from;
    double to;
  };
  auto weightOf = [](const Piece& piece, int32_t c) {
    return std::min(c + 1.0, piece.to) - std::max(static_cast<double>(c), piece.from);
  };
  std::vector<Piece> pieces;
  std::vector<double> columnWeight(static_cast<size_t>(w), 0.0);
  auto addSpan = [&](int32_t column, double from, double to) {
    const double a = std::max(from, 0.0), b = std::min(to, static_cast<double>(ow));
    if (!(b > a)) return;
    const Piece piece{column, static_cast<int32_t>(std::floor(a)), std::min(static_cast<int32_t>(std::ceil(b)), ow), a, b};
    for (int32_t c = piece.first; c < piece.end; ++c) columnWeight[static_cast<size_t>(column)] += weightOf(piece, c);
    pieces.push_back(piece);
  };
  // Prepared column x (band and picture alike, before the sampler's mirror
  // and the mount's turn) covers turns [x / w, (x + 1) / w).
  std::vector<double> edge(static_cast<size_t>(w) + 1);
  for (int32_t k = 0; k <= w; ++k) {
    const double turn = fraction(static_cast<double>(k) / w + delta);
    edge[static_cast<size_t>(k)] = window.left + fraction(turn * window.tiles) * window.width;
  }
  for (int32_t x = 0; x < w; ++x) {
    const double from = edge[static_cast<size_t>(x)], to = edge[static_cast<size_t>(x) + 1];
    if (to >= from) {
      addSpan(x, from, to);
    } else {  // round the window's right edge to its left
      addSpan(x, from, window.left + window.width);
      addSpan(x, window.left, to);
    }
    if (!(columnWeight[static_cast<size_t>(x)] > 0.0)) {  // thinner than rounding: the one pixel
      const int32_t c = clampedCell(from, ow);
      pieces.push_back({x, c, c + 1, 0.0, 0.0});
      columnWeight[static_cast<size_t>(x)] = 1.0;
    }
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.column < b.column; });

  const bool standing = frame.mount == Mount::kStanding;
  // Prepared column x is stored column x standing, its mirror hanging.
  auto storedColumn = [&](int32_t x) { return standing ? x : w - 1 - x; };
  auto columnRead = [&](int32_t x) { return reads.all() || reads.columns[static_cast<size_t>(storedColumn(x))] != 0; };
  if (!reads.all()) {
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [&](const Piece& piece) { return !columnRead(piece.column); }),
                 pieces.end());
  }
  // The picture's prepared columns that some piece reads.
  std::vector<uint8_t> pictureColumnRead(static_cast<size_t>(ow), 0);
  for (const Piece& piece : pieces) {
    std::fill(pictureColumnRead.begin() + piece.first, pictureColumnRead.begin() + piece.end, uint8_t{1});
  }
  const LightCodes& codes = lightCodes();
  double lightOf[256];  // srgbToLinear's, at hand in the loop below
  for (int c = 0; c < 256; ++c) lightOf[c] = srgbToLinear(static_cast<uint8_t>(c));
  // Each piece's column weights, once.
  std::vector<size_t> weightStart(pieces.size() + 1, 0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    weightStart[i + 1] = weightStart[i] + static_cast<size_t>(pieces[i].end - pieces[i].first);
  }
  std::vector<double> weights(weightStart.back());
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    for (int32_t c = piece.first; c < piece.end; ++c) {
      weights[weightStart[i] + static_cast<size_t>(c - piece.first)] = piece.from == piece.to ? 1.0 : weightOf(piece, c);
    }
  }
  // Band rows apart, each summed in the same order on any thread. A picture
  // row that two band rows share is read and summed across once.
  forRowBlocks(h, [&](int32_t firstRow, int32_t endRow) {
  std::vector<double> light(static_cast<size_t>(ow) * 3);
  std::vector<double> sums(static_cast<size_t>(w) * 3);
  std::vector<double> across(pieces.size() * 3);  // the sums of picture row `summed`, by piece
  int32_t summed = -1;
  for (int32_t yb = firstRow; yb < endRow; ++yb) {
    const int32_t storedRow = standing ? h - 1 - yb : yb;
    if (!reads.all() && reads.rows[static_cast<size_t>(storedRow)] == 0) continue;
    std::fill(sums.begin(), sums.end(), 0.0);
    const double from = window.top + static_cast<double>(yb) / h * window.height;
    const double to = window.top + static_cast<double>(yb + 1) / h * window.height;
    double rowWeight = 0.0;
    const int32_t first = std::max(0, static_cast<int32_t>(std::floor(from)));
    const int32_t end = std::min(oh, static_cast<int32_t>(std::ceil(to)));
    for (int32_t y = first; y < end; ++y) {
      double wy = std::min(y + 1.0, to) - std::max(static_cast<double>(y), from);
      if (end - first == 1 && !(wy > 0.0)) wy = 1.0;
      if (!(wy > 0.0)) continue;
      rowWeight += wy;
      if (y != summed) {
        // Prepared row y is the picture's own row y hanging, its mirror
        // image standing; prepared column x the mirror of the picture's
        // hanging.
        const int32_t row = standing ? oh - 1 - y : y;
        const uint8_t* pixels = picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(ow) * 4;
        for (int32_t x = 0; x < ow; ++x) {
          if (!pictureColumnRead[static_cast<size_t>(x)]) continue;
          const uint8_t* p = pixels + static_cast<size_t>(standing ? x : ow - 1 - x) * 4;
          double* l = &light[static_cast<size_t>(x) * 3];
          if (p[3] == 255) {
            for (int c = 0; c < 3; ++c) l[c] = lightOf[p[c]];
          } else {
            const double a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c) l[c] = lightOf[p[c]] * a + (1.0 - a);
          }
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
          const Piece& piece = pieces[i];
          const double* wx = &weights[weightStart[i]];
          double t[3] = {0.0, 0.0, 0.0};
          for (int32_t c = piece.first; c < piece.end; ++c, ++wx) {
            if (!(*wx > 0.0)) continue;
            for (int k = 0; k < 3; ++k) t[k] += *wx * light[static_cast<size_t>(c) * 3 + k];
          }
          for (int k = 0; k < 3; ++k) across[i * 3 + k] = t[k];
        }
        summed = y;
      }
      for (size_t i = 0; i < pieces.size(); ++i) {
        for (int k = 0; k < 3; ++k) sums[static_cast<size_t>(pieces[i].column) * 3 + k] += wy * across[i * 3 + k];
      }
    }
    uint8_t* out = band.pixels.data() + static_cast<size_t>(storedRow) * static_cast<size_t>(w) * 4;
    for (int32_t x = 0; x < w; ++x) {
      if (!columnRead(x)) continue;
      const double total = columnWeight[static_cast<size_t>(x)] * rowWeight;
      uint8_t* p = out + static_cast<size_t>(standing ? x : w - 1 - x) * 4;
      for (int k = 0; k < 3; ++k) p[k] = codes.code(sums[static_cast<size_t>(x) * 3 + k] / total);
      p[3] = 255;
    }
  }
  });
}

// A picture layer: brightness and contrast on the code values, then to
// premultiplied light, boxed down to about the band's pixel.
// `split`: its rows shared among the threads (false on a thread of its own).
LayerSource pictureSource(const RgbaImage& picture, const PictureLayer& layer, double bandPixel, const BandFrame& frame,
                          bool split = true) {
  LayerSource source;
  const int32_t ow = picture.width, oh = picture.height;
  if (ow <= 0 || oh <= 0) throw std::runtime_error("Empty picture");
  const double own = layer.width / ow;  // mm per picture pixel
  int32_t f = std::max(1, static_cast<int32_t>(std::floor(bandPixel / own)));
  // A layer far larger than the band needs no more pixels than the band has.
  const double most = 4.0 * static_cast<double>(frame.width) * frame.height;
  while (static_cast<double>(ow / f) * static_cast<double>(oh / f) > most) ++f;
  source.width = (ow + f - 1) / f;
  source.height = (oh + f - 1) / f;
  source.pixel = own * f;
  source.anchorX = 0.5 * ow / f;
  source.anchorY = 0.5 * oh / f;
  float lightOf[256];
  const double spread = 1.0 + layer.contrast / 100.0;
  for (int c = 0; c < 256; ++c) {
    double v = (c / 255.0 - 0.5) * spread + 0.5 + layer.brightness / 100.0;
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    lightOf[c] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  source.premultiplied.assign(static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * 4, 0.0f);
  const float share = 1.0f / static_cast<float>(f * f);
  // By the source's rows, each summed from its picture rows in their order.
  const auto sourceRows = [&](int32_t firstRow, int32_t endRow) {
    for (int32_t y = firstRow * f; y < std::min(oh, endRow * f); ++y) {
      const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(ow) * 4;
      float* out = &source.premultiplied[static_cast<size_t>(y / f) * static_cast<size_t>(source.width) * 4];
      for (int32_t x = 0; x < ow; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * 4;
        const float a = p[3] / 255.0f;
        float* o = out + static_cast<size_t>(x / f) * 4;
        for (int c = 0; c < 3; ++c) o[c] += share * a * lightOf[p[c]];
        o[3] += share * a;
      }
    }
  };
  if (split) {
    forRowBlocks(source.height, sourceRows);
  } else {
    sourceRows(0, source.height);
  }
  return source;
}

// A text layer: the letters in their tone over an outline of the other.
LayerSource textSource(const FontFace& font, const TextLayer& layer, double bandPixel) {
  const TextRaster raster = rasterizeText(font, layer.text, layer.size, bandPixel, layer.outline);
  LayerSource source;
  source.width = raster.width;
  source.height = raster.height;
  source.pixel = raster.pixel;
  source.anchorX = raster.anchorX;
  source.anchorY = raster.anchorY;
  const size_t n = raster.coverage.size();
  std::vector<double> outlineDistance;
  if (layer.outline > 0.0) {
    std::vector<uint8_t> ink(n);
    for (size_t i = 0; i < n; ++i) ink[i] = raster.coverage[i] >= 128;
    outlineDistance = squaredDistanceToSet(ink, raster.width, raster.height);
  }
  const float inkLight = layer.tone == InkTone::kDark ? 0.0f : 1.0f;
  const float outlineLight = 1.0f - inkLight;
  const double reach = layer.outline / raster.pixel + 1.0;  // the ink's edge lies half a pixel out
  source.premultiplied.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const float c = raster.coverage[i] / 255.0f;
    float o = 0.0f;
    if (!outlineDistance.empty()) {
      const double d = reach - std::sqrt(outlineDistance[i]);
      o = static_cast<float>(d < 0.0 ? 0.0 : (d > 1.0 ? 1.0 : d));
    }
    const float below = (1.0f - c) * o;  // the outline where the ink lets it through
    const float value = c * inkLight + below * outlineLight;
    source.premultiplied[i * 4 + 0] = source.premultiplied[i * 4 + 1] = source.premultiplied[i * 4 + 2] = value;
    source.premultiplied[i * 4 + 3] = c + below;
  }
  return source;
}

// The columns of each band row that a layer's rectangle can reach, as
// prepared columns from the centre's (lo > hi where it reaches none):
// its outline, widened by a source pixel and two band pixels (where the
// bilinear sample still has some of the edge) and one more, walked onto
// the band in steps of a few band pixels. The extremes of a row's crossing of a
// region lie on its outline. False for a layer so large that its outline
// could go round a pole or the band, which then takes the whole circle.
bool rowSpans(const LayerSource& source, const Decal& decal, const BandFrame& frame, double bandPixel,
              double centreColumn, std::vector<double>& lo, std::vector<double>& hi) {
  const int32_t w = frame.width, h = frame.height;
  const double margin = source.pixel + 3.0 * bandPixel;
  const double left = -source.anchorX * source.pixel - margin;
  const double right = (source.width - source.anchorX) * source.pixel + margin;
  const double bottom = -(source.height - source.anchorY) * source.pixel - margin;
  const double top = source.anchorY * source.pixel + margin;
  if (std::hypot(std::max(-left, right), std::max(-bottom, top)) > 0.5 * kPi * frame.radius) return false;
  lo.assign(static_cast<size_t>(h), 1e300);
  hi.assign(static_cast<size_t>(h), -1e300);
  const bool standing = frame.mount == Mount::kStanding;
  // Stored row and prepared column (from the centre's), fractional.
  auto onBand = [&](double x, double y, double* row, double* column) {
    double theta, phi;
    decal.toSphereNear(x, y, &theta, &phi);
    const double prepared = (1.0 - (theta - kBandTop) / kBandHeight) * h - 0.5;
    *row = standing ? h - 1 - prepared : prepared;
    double d = fraction(phi / kTwoPi + frame.xShift - 0.5) * w - 0.5 - centreColumn;
    d -= std::floor(d / w + 0.5) * w;
    *column = d;
    return std::fabs(d) < 0.25 * w;
  };
  const double corners[5][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
  // Steps of a few band pixels: each point costs exact sines and cosines in
  // the wasm engine, and the outline between two bends from their chord by
  // far less than the margin's extra band pixel.
  const double step = 4.0 * bandPixel;
  double row0 = 0.0, column0 = 0.0;
  if (!onBand(left, bottom, &row0, &column0)) return false;
  for (int side = 0; side < 4; ++side) {
    const double dx = corners[side + 1][0] - corners[side][0], dy = corners[side + 1][1] - corners[side][1];
    const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil(std::hypot(dx, dy) / step)));
    for (int32_t k = 1; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      double row1, column1;
      if (!onBand(corners[side][0] + t * dx, corners[side][1] + t * dy, &row1, &column1)) return false;
      // Every row centre between the two points, and each point's own row.
      const int32_t first = std::max(0, static_cast<int32_t>(std::floor(std::min(row0, row1))));
      const int32_t last = std::min(h - 1, static_cast<int32_t>(std::ceil(std::max(row0, row1))));
      for (int32_t r = first; r <= last; ++r) {
        lo[static_cast<size_t>(r)] = std::min({lo[static_cast<size_t>(r)], column0, column1});
        hi[static_cast<size_t>(r)] = std::max({hi[static_cast<size_t>(r)], column0, column1});
      }
      row0 = row1;
      column0 = column1;
    }
  }
  return true;
}

// Each band row's polar angle and each prepared column's longitude, as
// sines and cosines: the same for every layer, so taken once, and only for
// the rows and columns read (each costs exact sines and cosines in the wasm
// engine). By prepared column, so that a layer's columns on a row are one
// run (or two, where it crosses the seam) whatever the mount.
struct BandTrig {
  std::vector<double> sinTheta, cosTheta, cosPhi, sinPhi;
  BandTrig(const BandFrame& frame, const BandReads& reads)
      : sinTheta(static_cast<size_t>(frame.height)),
        cosTheta(static_cast<size_t>(frame.height)),
        cosPhi(static_cast<size_t>(frame.width)),
        sinPhi(static_cast<size_t>(frame.width)) {
    for (int32_t row = 0; row < frame.height; ++row) {
      if (!reads.all() && reads.rows[static_cast<size_t>(row)] == 0) continue;
      const double theta = frame.thetaOfRow(row);
      sinTheta[static_cast<size_t>(row)] = std::sin(theta);
      cosTheta[static_cast<size_t>(row)] = std::cos(theta);
    }
    const bool hanging = frame.mount == Mount::kHanging;
    for (int32_t prepared = 0; prepared < frame.width; ++prepared) {
      const int32_t column = hanging ? frame.width - 1 - prepared : prepared;
      if (!reads.all() && reads.columns[static_cast<size_t>(column)] == 0) continue;
      const double phi = frame.phiOfColumn(column);
      cosPhi[static_cast<size_t>(prepared)] = std::cos(phi);
      sinPhi[static_cast<size_t>(prepared)] = std::sin(phi);
    }
  }
};

// A row's run of points for each thread: the read columns' sines and
// cosines gathered, and their layer coordinates.
struct RowScratch {
  std::vector<int32_t> column;
  std::vector<double> cosPhi, sinPhi, x, y;
  explicit RowScratch(int32_t width)
      : column(static_cast<size_t>(width)),
        cosPhi(static_cast<size_t>(width)),
        sinPhi(static_cast<size_t>(width)),
        x(static_cast<size_t>(width)),
        y(static_cast<size_t>(width)) {}
};

// A layer ready to lay over the band through its decal: its source, and
// the columns of each row it can reach.
struct LayerPass {
  LayerSource source;
  Decal decal;
  double cosReach = 1.0;
  double ct = 1.0, st = 0.0;  // of the centre's polar angle
  double centreColumn = 0.0;  // prepared
  bool spans = false;
  std::vector<double> lo, hi;  // by row, from the centre's column (rowSpans)
  int32_t rowBegin = 0, rowEnd = 0;

  LayerPass(LayerSource layerSource, const Placement& place, const BandFrame& frame, double bandPixel)
      : source(std::move(layerSource)), decal(place, frame.radius, frame.mount) {
    const int32_t w = frame.width, h = frame.height;
    cosReach = std::cos(std::min(kPi, (source.reach() + 2.0 * bandPixel) / frame.radius));
    ct = std::cos(decal.centreTheta());
    st = std::sin(decal.centreTheta());
    // The prepared column of the centre, and the columns of a turn.
    centreColumn = fraction(decal.centrePhi() / kTwoPi + frame.xShift - 0.5) * w - 0.5;
    spans = rowSpans(source, decal, frame, bandPixel, centreColumn, lo, hi);
    rowEnd = h;
    if (spans) {
      while (rowBegin < h && lo[static_cast<size_t>(rowBegin)] > hi[static_cast<size_t>(rowBegin)]) ++rowBegin;
      while (rowEnd > rowBegin && lo[static_cast<size_t>(rowEnd - 1)] > hi[static_cast<size_t>(rowEnd - 1)]) --rowEnd;
    }
  }

  // Over band row `row` (stored), in place.
  void layRow(int32_t row, const BandFrame& frame, const BandTrig& trig, const double lightOf[256],
              const uint8_t* columnRead, uint8_t* out, RowScratch& scratch) const {
    if (row < rowBegin || row >= rowEnd) return;
    const int32_t w = frame.width;
    const bool hanging = frame.mount == Mount::kHanging;
    const double sinTheta = trig.sinTheta[static_cast<size_t>(row)];
    const double cosTheta = trig.cosTheta[static_cast<size_t>(row)];
    // The longitudes within reach of the centre on this row.
    const double q = (cosReach - cosTheta * ct) / (sinTheta * st);
    if (q > 1.0) return;
    const double span = q <= -1.0 ? kPi : std::acos(q);
    int64_t first = static_cast<int64_t>(std::floor(centreColumn - span / kTwoPi * w)) - 1;
    int64_t last = static_cast<int64_t>(std::ceil(centreColumn + span / kTwoPi * w)) + 1;
    if (spans) {
      const size_t r = static_cast<size_t>(row);
      if (lo[r] > hi[r]) return;
      first = std::max(first, static_cast<int64_t>(std::floor(centreColumn + lo[r])) - 1);
      last = std::min(last, static_cast<int64_t>(std::ceil(centreColumn + hi[r])) + 1);
    }
    if (last < first) return;
    if (last - first + 1 >= w) {
      first = 0;
      last = w - 1;
    }
    // Prepared columns first..last round the seam: one run, or two.
    const int64_t start = ((first % w) + w) % w;
    const int64_t count = last - first + 1;
    const int32_t firstRun = static_cast<int32_t>(std::min<int64_t>(count, w - start));
    layRun(static_cast<int32_t>(start), firstRun, sinTheta, cosTheta, trig, lightOf, columnRead, out, w, hanging,
           scratch);
    if (firstRun < count) {
      layRun(0, static_cast<int32_t>(count - firstRun), sinTheta, cosTheta, trig, lightOf, columnRead, out, w, hanging,
             scratch);
    }
  }

  // Prepared columns [begin, begin + count) of a row, of those read
  // (columnRead by prepared column, or null for all): the decal's points
  // for the run at once, then each pixel that the source covers.
  void layRun(int32_t begin, int32_t count, double sinTheta, double cosTheta, const BandTrig& trig,
              const double lightOf[256], const uint8_t* columnRead, uint8_t* out, int32_t w, bool hanging,
              RowScratch& scratch) const {
    const LightCodes& codes = lightCodes();
    const double* cosPhi = &trig.cosPhi[static_cast<size_t>(begin)];
    const double* sinPhi = &trig.sinPhi[static_cast<size_t>(begin)];
    int32_t* column = scratch.column.data();
    int32_t n = 0;
    if (columnRead != nullptr) {
      for (int32_t i = 0; i < count; ++i) {
        if (columnRead[begin + i] == 0) continue;
        column[n] = begin + i;
        scratch.cosPhi[static_cast<size_t>(n)] = cosPhi[i];
        scratch.sinPhi[static_cast<size_t>(n)] = sinPhi[i];
        ++n;
      }
      cosPhi = scratch.cosPhi.data();
      sinPhi = scratch.sinPhi.data();
    } else {
      for (int32_t i = 0; i < count; ++i) column[i] = begin + i;
      n = count;
    }
    double* xs = scratch.x.data();
    double* ys = scratch.y.data();
    decal.toLayerRun(sinTheta, cosTheta, cosPhi, sinPhi, n, xs, ys);
    for (int32_t i = 0; i < n; ++i) {
      float src[4];
      source.sample(xs[i], ys[i], src);  // clear at NaN, the point with none
      if (!(src[3] > 0.0f)) continue;
      const int32_t prepared = column[i];
      uint8_t* p = out + static_cast<size_t>(hanging ? w - 1 - prepared : prepared) * 4;
      for (int c = 0; c < 3; ++c) p[c] = codes.code(src[c] + (1.0 - src[3]) * lightOf[p[c]]);
    }
  }
};

// Layers over the band in their order, in one pass shared among the threads
// by rows: on each row every layer in turn, so each pixel takes them in the
// design's order and the bytes are the same on any number of threads.
void layPasses(const std::vector<LayerPass>& passes, const BandFrame& frame, const BandTrig& trig,
               const BandReads& reads, RgbaImage& band) {
  if (passes.empty()) return;
  int32_t rowBegin = frame.height, rowEnd = 0;
  for (const LayerPass& pass : passes) {
    if (pass.rowBegin >= pass.rowEnd) continue;
    rowBegin = std::min(rowBegin, pass.rowBegin);
    rowEnd = std::max(rowEnd, pass.rowEnd);
  }
  if (rowBegin >= rowEnd) return;
  double lightOf[256];  // srgbToLinear's, at hand in the loop below
  for (int c = 0; c < 256; ++c) lightOf[c] = srgbToLinear(static_cast<uint8_t>(c));
  // The columns read, by prepared column.
  std::vector<uint8_t> columnRead;
  if (!reads.all()) {
    const bool hanging = frame.mount == Mount::kHanging;
    for (int32_t prepared = 0; prepared < frame.width; ++prepared) {
      columnRead.push_back(reads.columns[static_cast<size_t>(hanging ? frame.width - 1 - prepared : prepared)]);
    }
  }
  const uint8_t* read = columnRead.empty() ? nullptr : columnRead.data();
  forRowBlocks(rowEnd - rowBegin, [&](int32_t firstBlockRow, int32_t endBlockRow) {
    RowScratch scratch(frame.width);
    for (int32_t row = rowBegin + firstBlockRow; row < rowBegin + endBlockRow; ++row) {
      if (!reads.all() && reads.rows[static_cast<size_t>(row)] == 0) continue;
      uint8_t* out = band.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(frame.width) * 4;
      for (const LayerPass& pass : passes) pass.layRow(row, frame, trig, lightOf, read, out, scratch);
    }
  });
}

// The source pixels of the passes held at once before they are laid: the
// band's own count (a single layer may hold more, up to its own bound).
size_t sourcePixels(const LayerSource& source) {
  return static_cast<size_t>(source.width) * static_cast<size_t>(source.height);
}

}  // namespace

double BandFrame::thetaOfRow(int32_t row) const {
  const int32_t prepared = mount == Mount::kStanding ? height - 1 - row : row;
  const double v = (prepared + 0.5) / height;
  return kBandTop + (1.0 - v) * kBandHeight;
}

double BandFrame::phiOfColumn(int32_t column) const {
  const int32_t prepared = mount == Mount::kHanging ? width - 1 - column : column;
  const double turn = (prepared + 0.5) / width;
  return fraction(turn - xShift + 0.5) * kTwoPi;
}

BandFrame bandFrame(const GlobeParams& params, const GlobeOptions& options) {
  const int32_t width = kBandPixelsPerSegment * static_cast<int32_t>(gridForDetail(options.detail).segments);
  return {width, width / 4, params.diameter * 0.5, params.xShift, options.mount};
}

GlobeOptions bandOptions(GlobeOptions options) {
  options.fit = Fit::kStretch;
  options.repeat = 1;
  options.orientation = Orientation::kIgnore;
  return options;
}

BandReads bandReadsOfSampler(const BandFrame& frame, const GlobeParams& params, const GlobeOptions& options) {
  BandReads reads;
  if (options.sampling != Sampling::kNearest) return reads;
  // As the sampler plans its nearest sampling of a stretched picture: the
  // prepared pixel of each segment and ring, turned by the mount (both
  // flips standing), and the prepared picture the band's mirror.
  const GridSize grid = gridForDetail(options.detail);
  const WallSampler sampler(frame.width, frame.height, params);
  const bool standing = frame.mount == Mount::kStanding;
  reads.columns.assign(static_cast<size_t>(frame.width), 0);
  reads.rows.assign(static_cast<size_t>(frame.height), 0);
  for (uint32_t j = 0; j < grid.segments; ++j) {
    const int32_t u = sampler.columnFor((static_cast<double>(j) / grid.segments) * kTwoPi);
    const int32_t stored = standing ? frame.width - 1 - u : u;
    reads.columns[static_cast<size_t>(frame.width - 1 - stored)] = 1;
  }
  for (uint32_t i = 0; i < grid.rings(); ++i) {
    const double theta = ringTheta(i, grid.ringIntervals, params.flattenBottom);
    if (!WallSampler::inBand(theta)) continue;
    const int32_t v = sampler.rowFor(theta);
    reads.rows[static_cast<size_t>(standing ? frame.height - 1 - v : v)] = 1;
  }
  return reads;
}

bool needsComposition(const Design& design) {
  for (const Layer& layer : design.layers) {
    if (!(layer.kind == Layer::Kind::kPicture ? layer.picture.hidden : layer.text.hidden)) return true;
  }
  return false;
}

RgbaImage composeDesign(const Design& design, const DesignFiles& files, const BandFrame& frame,
                        const GlobeOptions& options, const PictureReader& read) {
  ScalingPictureReader whole;
  whole.decode = [&read](ByteView file, const GlobeOptions& within, uint32_t) { return read(file, within); };
  return composeDesign(design, files, frame, options, whole);
}

RgbaImage composeDesign(const Design& design, const DesignFiles& files, const BandFrame& frame,
                        const GlobeOptions& options, const ScalingPictureReader& read) {
  return composeDesign(design, files, frame, options, read, BandReads{});
}

RgbaImage composeDesign(const Design& design, const DesignFiles& files, const BandFrame& frame,
                        const GlobeOptions& options, const ScalingPictureReader& read, const BandReads& reads) {
  if (!reads.all() && (reads.rows.size() != static_cast<size_t>(frame.height) ||
                       reads.columns.size() != static_cast<size_t>(frame.width))) {
    throw std::runtime_error("The band's pixels read must be given for each of its rows and columns");
  }
  if (frame.width <= 0 || frame.height <= 0 || !(frame.radius > 0.0)) {
    throw std::runtime_error("The band of a design needs a size and a radius above 0");
  }
  const double bandPixel = kTwoPi * frame.radius / frame.width;

  // The pictures in the design's order, the background first.
  std::vector<PictureJob> jobs;
  auto addJob = [&jobs](const std::string& name, std::string where, double laidWidth) {
    PictureJob& job = jobs.emplace_back();
    job.name = name;
    job.where = std::move(where);
    job.laidWidth = laidWidth;
  };
  if (design.background) addJob(design.background->picture, "design.background.picture", 0.0);
  for (const Layer& layer : design.layers) {
    if (layer.kind != Layer::Kind::kPicture || layer.picture.hidden) continue;
    addJob(layer.picture.picture, layerPlace(layer, "picture"), layer.picture.width / bandPixel);
    jobs.back().layer = &layer.picture;
  }
  // The texts whose fonts are given (the others fail in turn below).
  std::vector<TextJob> texts;
  for (const Layer& layer : design.layers) {
    if (layer.kind != Layer::Kind::kText || layer.text.hidden) continue;
    const auto font = files.fonts.find(layer.text.font);
    if (font == files.fonts.end()) continue;
    TextJob& job = texts.emplace_back();
    job.layer = &layer.text;
    job.font = font->second;
  }
  // Their declared sizes in order, each within what the earlier ones leave:
  // those before the first that is not given, does not read or is over the
  // limit are decoded side by side; that one and the rest in turn below,
  // so that the failure met first in order is the one thrown.
  uint64_t used = 0;
  size_t ready = 0;
  for (; ready < jobs.size() && read.size; ++ready) {
    PictureJob& job = jobs[ready];
    const auto file = files.pictures.find(job.name);
    if (file == files.pictures.end()) break;
    job.file = file->second;
    job.within = withinLimit(options, used);
    ScalingPictureReader::Size size;
    try {
      size = read.size(job.file, job.within);
    } catch (const std::runtime_error&) {
      break;
    }
    const uint64_t limit = job.within.limitInputPixels;
    if (limit != 0 && size.width != 0 && size.height > limit / size.width) break;
    used += uint64_t{size.width} * size.height;
    const bool isBackground = design.background && ready == 0;
    job.reduction = reductionFor(size, job, isBackground ? &*design.background : nullptr, frame);
    if (isBackground) continue;
    // The first earlier layer of this picture whose decoding this one's is.
    auto scaledOf = [&](PictureJob& of) -> std::optional<ScalingPictureReader::Size> {
      if (!of.scaled) {
        try {
          of.scaled = read.scaledSize(of.file, of.within, of.reduction);
        } catch (const std::runtime_error&) {
          of.scaled = ScalingPictureReader::Size{0, 0};  // no size: no sharing
        }
      }
      return of.scaled;
    };
    for (size_t k = design.background ? 1 : 0; k < ready; ++k) {
      PictureJob& earlier = jobs[k];
      if (earlier.leader != SIZE_MAX || earlier.name != job.name) continue;
      bool same = earlier.reduction == job.reduction;
      if (!same && read.scaledSize) {
        const ScalingPictureReader::Size a = *scaledOf(earlier), b = *scaledOf(job);
        same = a.width == b.width && a.height == b.height && a.width >= kSameDecodingSide &&
               a.height >= kSameDecodingSide;
      }
      if (!same) continue;
      job.leader = k;
      ++earlier.followers;
      break;
    }
  }
  // The sources made beside the decodings hold at most the band's count of
  // pixels (a decoded picture's own count standing for its source's, which
  // is no more); which of them are made here changes no byte.
  std::atomic<size_t> heldBeside{0};
  const size_t besideBudget = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  Decoded decoded(ready);
  forEachSideBySide(ready + texts.size(), [&](size_t i) {
    if (i >= ready) {
      TextJob& job = texts[i - ready];
      try {
        const FontFace font(job.font, job.layer->font);
        job.source = textSource(font, *job.layer, bandPixel);
      } catch (...) {
        job.failure = std::current_exception();
      }
      return;
    }
    PictureJob& job = jobs[i];
    const RgbaImage* picture = &job.picture;
    if (job.leader != SIZE_MAX) {  // its source from its leader's picture, once that is decoded
      decoded.wait(job.leader);
      if (jobs[job.leader].failure) return;  // thrown at the leader's turn
      picture = &jobs[job.leader].picture;
    } else {
      bool taken = true;
      try {
        job.picture = read.decode(job.file, job.within, job.reduction);
      } catch (...) {
        job.failure = std::current_exception();
        taken = false;
      }
      decoded.mark(i);
      if (!taken) return;
    }
    if (job.layer == nullptr) return;
    const size_t pixels = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    if (heldBeside.fetch_add(pixels) + pixels > besideBudget) {
      heldBeside.fetch_sub(pixels);
      return;
    }
    try {
      job.source = pictureSource(*picture, *job.layer, bandPixel, frame, false);
    } catch (...) {
      job.sourceFailure = std::current_exception();
    }
    if (job.leader == SIZE_MAX && job.followers == 0) job.picture = RgbaImage{};
  });
  size_t nextJob = 0;
  auto takePicture = [&]() {
    PictureJob& job = jobs[nextJob];
    if (nextJob++ >= ready) return designPicture(files, job.name, job.where, options, read, &used);
    if (job.failure) {
      try {
        std::rethrow_exception(job.failure);
      } catch (const std::runtime_error& error) {
        throwPictureFailure(job.where, job.name, job.within, options, error);
      }
    }
    return std::move(job.picture);
  };
  // A picture layer's source: made already, or from its picture now.
  auto takePictureSource = [&](const PictureLayer& layer) {
    PictureJob& job = jobs[nextJob];
    if (nextJob < ready && job.leader != SIZE_MAX) {  // an earlier layer's picture, whose failure came first
      ++nextJob;
      PictureJob& leader = jobs[job.leader];
      if (job.sourceFailure) std::rethrow_exception(job.sourceFailure);
      LayerSource source = job.source ? std::move(*job.source) : pictureSource(leader.picture, layer, bandPixel, frame);
      if (--leader.followers == 0) leader.picture = RgbaImage{};
      return source;
    }
    if (nextJob < ready && !job.failure && (job.source || job.sourceFailure)) {
      ++nextJob;
      if (job.sourceFailure) std::rethrow_exception(job.sourceFailure);
      return std::move(*job.source);
    }
    if (nextJob < ready && !job.failure && job.followers > 0) {  // kept for the layers that take it later
      ++nextJob;
      return pictureSource(job.picture, layer, bandPixel, frame);
    }
    const RgbaImage picture = takePicture();
    return pictureSource(picture, layer, bandPixel, frame);
  };  // the decoded picture is let go before the next
  size_t nextText = 0;

  RgbaImage band;
  band.width = frame.width;
  band.height = frame.height;
  band.channels = 4;
  const size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
  band.pixels = ByteBuffer::zeroed(bytes);
  if (!reads.all()) std::fill(band.pixels.data(), band.pixels.data() + bytes, uint8_t{255});  // the pixels not read
  if (design.background) {
    const RgbaImage picture = takePicture();
    composeBackground(picture, *design.background, frame, reads, band);
  } else {
    std::fill(band.pixels.data(), band.pixels.data() + bytes, uint8_t{255});
  }
  const BandTrig trig(frame, reads);
  // The layers laid a batch at a time: as many as the band's count of source
  // pixels holds, so that memory stays bounded however many there are.
  std::vector<LayerPass> passes;
  size_t held = 0;
  const size_t budget = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  auto add = [&](LayerSource source, const Placement& place) {
    const size_t pixels = sourcePixels(source);
    if (!passes.empty() && held + pixels > budget) {
      layPasses(passes, frame, trig, reads, band);
      passes.clear();
      held = 0;
    }
    held += pixels;
    passes.emplace_back(std::move(source), place, frame, bandPixel);
  };
  for (const Layer& layer : design.layers) {
    if (layer.kind == Layer::Kind::kPicture) {
      if (layer.picture.hidden) continue;
      add(takePictureSource(layer.picture), layer.picture.place);
    } else {
      if (layer.text.hidden) continue;
      const std::string where = layerPlace(layer, "font");
      const auto file = files.fonts.find(layer.text.font);
      if (file == files.fonts.end()) throw std::runtime_error(where + ": the font '" + layer.text.font + "' was not given");
      TextJob& job = texts[nextText++];  // made beside the decodings
      try {
        if (job.failure) std::rethrow_exception(job.failure);
      } catch (const std::runtime_error& error) {
        throw std::runtime_error(layerPlace(layer, "text") + ": " + error.what());
      }
      add(std::move(*job.source), layer.text.place);
    }
  }
  layPasses(passes, frame, trig, reads, band);
  return band;
}

}  // namespace quorvel
