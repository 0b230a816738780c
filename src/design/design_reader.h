// The design's JSON text read into a Design, once, in the core: the modules
// and the engine in the browser hand the text over and read nothing of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "design/design.h"

namespace quorvel {

struct DesignReading {
  Design design;
  // What was left out or changed on the way, one sentence each, for the
  // maker to read (an empty text, say); never a reason to stop.
  std::vector<std::string> notes;
  // The empty texts left out of `design`, each with its place (source),
  // so that the design written back keeps them where the maker has them.
  std::vector<Layer> leftOut;
};

// Throws std::runtime_error with one exact message for the first fault:
// malformed JSON with its line and column, an unknown key, a wrong type or a
// value out of range with where it is (design.layers[2].height), more than
// kMaxLayers layers. Pictures and fonts are only named: whether their bytes
// are at hand is for composition to say.
DesignReading readDesign(std::string_view json);

// The design as a package writes it: every key of every layer in the order
// the reader asks for them, defaults written out, the empty texts left out
// in their places, then `globe` when given; two designs that read alike are
// written alike, and the text reads back to the same design. Two spaces of
// indent and a newline at the end.
std::string writeDesign(const DesignReading& reading, const GlobeSettings* globe);

// Line and column (both from 1; columns count characters, not bytes) of the
// byte at `offset` of `text`, or of its end when offset is past it.
struct TextPosition {
  size_t line;
  size_t column;
};
TextPosition positionOf(std::string_view text, size_t offset);

}  // namespace quorvel
