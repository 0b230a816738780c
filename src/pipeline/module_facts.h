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
  enum class Kind { kNumber, kText, kList, kRecord, kBoolean };
  Kind kind = Kind::kRecord;
  double number = 0;  // a boolean's too: 1 for true
  std::string text;
  std::vector<std::string> keys;  // a record's, in order
  std::vector<FactValue> items;   // a list's items; a record's values, by key
};

// `design`: whether the host was built with the design library (text and
// layers), which the facts carry as `design`.
FactValue moduleFacts(bool design = false);

// The tree as JSON text: records' keys in order, numbers as their shortest
// text that reads back as the same double.
std::string factsJson(const FactValue& facts);

}  // namespace quorvel
