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
};

// Throws std::runtime_error with one exact message for the first fault:
// malformed JSON with its line and column, an unknown key, a wrong type or a
// value out of range with where it is (design.layers[2].height), more than
// kMaxLayers layers. Pictures and fonts are only named: whether their bytes
// are at hand is for composition to say.
DesignReading readDesign(std::string_view json);

// Line and column (both from 1; columns count characters, not bytes) of the
// byte at `offset` of `text`, or of its end when offset is past it.
struct TextPosition {
  size_t line;
  size_t column;
};
TextPosition positionOf(std::string_view text, size_t offset);

}  // namespace quorvel
