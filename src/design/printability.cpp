// Stroke widths from the distance transform of the drawn layer, measured at
// a resolution of its own (fine against the stroke, not the wall), against
// the wall's cell.
#include "design/printability.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "design/distance_transform.h"
#include "design/text_raster.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"

namespace quorvel {
namespace {

// Text is drawn this many pixels to its capital height for the check: a
// stroke of a tenth of it spans 20 pixels.
constexpr double kCheckPixelsPerCap = 200.0;
// Beyond this many characters the check draws coarser, to stay small.
constexpr double kCheckCharacters = 64.0;

std::string layerName(const Layer& layer) {
  if (layer.kind == Layer::Kind::kPicture) return scriptString(layer.picture.picture);
  std::string words = layer.text.text;
  std::replace(words.begin(), words.end(), '\n', ' ');
  return scriptString(words);
}

// mm as the warnings write them: to a tenth, or a hundredth where a tenth
// would round up to what prints.
std::string millimetres(double value, double below) {
  double shown = std::round(value * 10.0) / 10.0;
  if (shown >= below) shown = std::floor(value * 100.0) / 100.0;
  return scriptNumber(std::max(shown, 0.01)) + " mm";
}

size_t characterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

double wallCellSize(const GlobeParams& params, uint32_t detail) {
  return kPi * (params.diameter * 0.5) / gridForDetail(detail).ringIntervals;
}

double strokeWidth(const std::vector<uint8_t>& coverage, int32_t width, int32_t height, double pixel) {
  const size_t n = coverage.size();
  std::vector<uint8_t> clear(n);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    clear[i] = coverage[i] < 128;
    any = any || !clear[i];
  }
  if (!any) return 0.0;
  // Distances to the clear pixels; the raster's own edge counts as clear.
  const std::vector<double> d = squaredDistanceToSet(clear, width, height);
  auto at = [&](int32_t x, int32_t y) -> double {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0.0;
    return d[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  };
  std::vector<double> ridge;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double here = at(x, y);
      if (!(here > 0.0) || clear[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]) continue;
      // A top across or down the stroke, not along it, where the distance
      // stays level: at least both neighbours and above one of them.
      const double l = at(x - 1, y), r = at(x + 1, y), u = at(x, y - 1), b = at(x, y + 1);
      const bool across = here >= l && here >= r && (here > l || here > r);
      const bool down = here >= u && here >= b && (here > u || here > b);
      // From a middle pixel's centre to the first clear pixel's centre is
      // d; the edge lies half a pixel before that, so a stroke of an odd
      // count of pixels is 2 d - 1 wide, and an even one, whose two middles
      // have the same distance, 2 d.
      const bool level = across ? (here == l || here == r) : (here == u || here == b);
      if (across || down) ridge.push_back(2.0 * std::sqrt(here) - (level ? 0.0 : 1.0));
    }
  }
  if (ridge.empty()) return 0.0;
  std::nth_element(ridge.begin(), ridge.begin() + ridge.size() / 2, ridge.end());
  return std::max(0.0, ridge[ridge.size() / 2]) * pixel;
}

Printability checkPrintability(const Design& design, const DesignFiles& files, const GlobeParams& params,
                               const GlobeOptions& options, const PictureReader& read) {
  Printability found;
  std::vector<std::string>& warnings = found.warnings;
  const double least = std::max(2.0 * wallCellSize(params, options.detail), kLeastLine);
  const double radius = params.diameter * 0.5;
  uint64_t used = 0;
  for (const Layer& layer : design.layers) {
    const std::string name = layerName(layer);
    const std::string where = "design.layers[" + std::to_string(layer.source) + "]";
    if (layer.kind == Layer::Kind::kText) {
      const TextLayer& text = layer.text;
      if (text.hidden) continue;
      const auto file = files.fonts.find(text.font);
      if (file == files.fonts.end()) throw std::runtime_error(where + ".font: the font '" + text.font + "' was not given");
      TextRaster raster;
      try {
        const FontFace font(file->second, text.font);
        const double characters = std::max(1.0, static_cast<double>(characterCount(text.text)) / kCheckCharacters);
        raster = rasterizeText(font, text.text, text.size, text.size / kCheckPixelsPerCap * characters, 0.0);
      } catch (const std::runtime_error& error) {
        throw std::runtime_error(where + ".text: " + error.what());
      }
      if (raster.missingGlyphs > 0) {
        warnings.push_back(name + ": the font '" + text.font + "' has no glyph for " +
                           std::to_string(raster.missingGlyphs) + (raster.missingGlyphs == 1 ? " character" : " characters"));
      }
      const double stroke = strokeWidth(raster.coverage, raster.width, raster.height, raster.pixel);
      const double size = stroke > 0.0 ? std::ceil(text.size * least / stroke - 1e-9) : 0.0;
      if (stroke > 0.0) found.least.push_back({layer.source, layer.kind, stroke, size});
      if (stroke > 0.0 && stroke < least) {
        warnings.push_back(name + ": strokes " + millimetres(stroke, least) + " wide; at least " + scriptNumber(size) +
                           " mm tall prints them");
      }
      const double around = kTwoPi * radius * std::cos(text.place.height * (kPi / 180.0));
      if (raster.advance > around) {
        warnings.push_back(name + ": " + scriptNumber(std::ceil(raster.advance)) + " mm long, longer than the " +
                           scriptNumber(std::floor(around)) + " mm around the globe at its height");
      }
    } else {
      const PictureLayer& picture = layer.picture;
      if (picture.hidden) continue;
      const auto file = files.pictures.find(picture.picture);
      if (file == files.pictures.end()) {
        throw std::runtime_error(where + ".picture: the picture '" + picture.picture + "' was not given");
      }
      GlobeOptions within = options;
      if (options.limitInputPixels != 0) {
        within.limitInputPixels = options.limitInputPixels > used ? options.limitInputPixels - used : 1;
      }
      RgbaImage decoded;
      try {
        decoded = read(file->second, within);
      } catch (const std::runtime_error& error) {
        throw std::runtime_error(where + ".picture ('" + picture.picture + "'): " + error.what());
      }
      used += static_cast<uint64_t>(decoded.width) * static_cast<uint64_t>(decoded.height);
      const size_t n = static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height);
      std::vector<uint8_t> alpha(n);
      bool clear = false;
      for (size_t i = 0; i < n; ++i) {
        alpha[i] = decoded.pixels[i * 4 + 3];
        clear = clear || alpha[i] < 128;
      }
      if (!clear || decoded.width <= 0) continue;
      const double pixel = picture.width / decoded.width;
      const double stroke = strokeWidth(alpha, decoded.width, decoded.height, pixel);
      const double width = stroke > 0.0 ? std::ceil(picture.width * least / stroke - 1e-9) : 0.0;
      if (stroke > 0.0) found.least.push_back({layer.source, layer.kind, stroke, width});
      if (stroke > 0.0 && stroke < least) {
        warnings.push_back(name + ": lines " + millimetres(stroke, least) + " wide; at least " + scriptNumber(width) +
                           " mm wide prints them");
      }
    }
  }
  return found;
}

}  // namespace quorvel
