// What of a design cannot print: strokes thinner than the wall can show, and
// text that would not fit around the globe. Warnings, never refusals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "design/compose.h"
#include "design/design.h"

namespace quorvel {

// The printer's least line: two lines of a 0.4 mm nozzle.
inline constexpr double kLeastLine = 0.8;

// The wall's cell at a detail level, mm: the distance between rings of the
// shell grid on the sphere, the coarser of its two steps (a segment is at
// most half of it).
double wallCellSize(const GlobeParams& params, uint32_t detail);

// The typical stroke width of a coverage raster (0 to 255, rows top first)
// whose pixels are `pixel` mm: the median across the ink's middle lines
// (its distance transform's ridges) of twice the distance to its edge. 0
// with no ink.
double strokeWidth(const std::vector<uint8_t>& coverage, int32_t width, int32_t height, double pixel);

// The least size at which a layer's strokes print: a text's capital height,
// a picture's width. Found for every visible text with ink and every
// visible picture with transparency, whether its own size prints or not,
// so that a caller can choose a size without reading the warnings' words.
struct LeastSize {
  uint32_t layer = 0;  // its place among the design file's layers (Layer::source)
  Layer::Kind kind = Layer::Kind::kText;
  double stroke = 0.0;  // its strokes' width at its own size, mm
  double size = 0.0;    // the least capital height (text) or width (picture), whole mm
};

struct Printability {
  std::vector<std::string> warnings;
  std::vector<LeastSize> least;  // in the layers' order
};

// One sentence per warning, each naming its layer (a text by its words, a
// picture by its name): strokes thinner than max(2 cells, kLeastLine) with
// the smallest size that prints them, glyphs the font lacks, text longer
// than the globe is round at its height. A picture's strokes are those of
// its opaque parts, and only a picture with transparency has them (a
// photograph's detail is its tone). Throws what composition throws for a
// picture or font that is missing or does not read.
// Pictures are decoded by `read`, as composition decodes them.
Printability checkPrintability(const Design& design, const DesignFiles& files, const GlobeParams& params,
                               const GlobeOptions& options, const PictureReader& read);

}  // namespace quorvel
