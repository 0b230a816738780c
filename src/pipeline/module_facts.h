// The facts the script side shows or draws with (the globe module's
// `facts`: the glow's tone, the picture band, the grid, the preview's and
// the thumbnail's sides, the options' words, ranges and defaults, the
// calibration strip's limits), each from its one definition, as a tree of
// plain values. Each host turns the tree into its own values: the native
// module into script objects, the wasm engine into JSON text.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct FactValue {
  enum class Kind { kNumber, kText, kList, kRecord };
  Kind kind = Kind::kRecord;
  double number = 0;
  std::string text;
  std::vector<std::string> keys;  // a record's, in order
  std::vector<FactValue> items;   // a list's items; a record's values, by key
};

FactValue moduleFacts();

// The tree as JSON text: records' keys in order, numbers as their shortest
// text that reads back as the same double.
std::string factsJson(const FactValue& facts);

}  // namespace quorvel
