// The facts, from the constants of the stages that define them.
#include "pipeline/module_facts.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "colour/filaments.h"
#include "common/number_text.h"
#include "geometry/calibration_strip.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "pipeline/picture_summary.h"
#include "preview/backlit_preview.h"
#include "preview/glow_tone.h"

namespace quorvel {
namespace {

FactValue number(double value) {
  FactValue v;
  v.kind = FactValue::Kind::kNumber;
  v.number = value;
  return v;
}

FactValue text(const char* value) {
  FactValue v;
  v.kind = FactValue::Kind::kText;
  v.text = value;
  return v;
}

FactValue boolean(bool value) {
  FactValue v;
  v.kind = FactValue::Kind::kBoolean;
  v.number = value ? 1 : 0;
  return v;
}

FactValue list(std::initializer_list<FactValue> items) {
  FactValue v;
  v.kind = FactValue::Kind::kList;
  v.items.assign(items.begin(), items.end());
  return v;
}

template <size_t N>
FactValue words(const char* const (&names)[N]) {
  FactValue v;
  v.kind = FactValue::Kind::kList;
  for (const char* name : names) v.items.push_back(text(name));
  return v;
}

FactValue record(std::initializer_list<std::pair<const char*, FactValue>> fields) {
  FactValue v;
  for (const auto& field : fields) {
    v.keys.push_back(field.first);
    v.items.push_back(field.second);
  }
  return v;
}

FactValue range(double least, double most) { return record({{"min", number(least)}, {"max", number(most)}}); }

// The globe options' words, ranges and defaults.
FactValue optionFacts() {
  const GlobeOptions neutral;
  return record({
      {"tone", words(kToneNames)},
      {"sampling", words(kSamplingNames)},
      {"fit", words(kFitNames)},
      {"orientation", words(kOrientationNames)},
      {"mount", words(kMountNames)},
      {"detail", range(1, kMaxDetail)},
      {"repeat", range(1, kMaxRepeat)},
      {"defaults", record({
                       {"tone", text(nameOf(neutral.tone))},
                       {"transmission", number(neutral.transmission)},
                       {"sampling", text(nameOf(neutral.sampling))},
                       {"detail", number(neutral.detail)},
                       {"fit", text(nameOf(neutral.fit))},
                       {"repeat", number(neutral.repeat)},
                       {"orientation", text(nameOf(neutral.orientation))},
                       {"mount", text(nameOf(neutral.mount))},
                       {"limitInputPixels", number(static_cast<double>(neutral.limitInputPixels))},
                   })},
  });
}

void appendJson(const FactValue& value, std::string& out) {
  switch (value.kind) {
    case FactValue::Kind::kNumber: {
      if (!std::isfinite(value.number)) throw std::invalid_argument("A fact is not a finite number");
      char digits[32];
      out.append(digits, shortestChars(digits, digits + sizeof digits, value.number));
      return;
    }
    case FactValue::Kind::kBoolean:
      out += value.number != 0 ? "true" : "false";
      return;
    case FactValue::Kind::kText:
      out += '"';
      for (const char c : value.text) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
      }
      out += '"';
      return;
    case FactValue::Kind::kList:
    case FactValue::Kind::kRecord: {
      const bool isRecord = value.kind == FactValue::Kind::kRecord;
      out += isRecord ? '{' : '[';
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i != 0) out += ',';
        if (isRecord) {
          appendJson(text(value.keys[i].c_str()), out);
          out += ':';
        }
        appendJson(value.items[i], out);
      }
      out += isRecord ? '}' : ']';
      return;
    }
  }
}

}  // namespace

namespace {

// A colour lamp's limits and the common names its filaments may take.
FactValue colourFacts() {
  FactValue names;
  names.kind = FactValue::Kind::kList;
  for (const std::string& name : filamentColourNames()) names.items.push_back(text(name.c_str()));
  return record({
      {"minFilaments", number(kMinFilaments)},
      {"maxFilaments", number(kMaxFilaments)},
      {"zoneWidth", number(GlobeOptions{}.zoneWidth)},
      {"maxZoneWidth", number(kMaxZoneWidth)},
      {"names", names},
  });
}

}  // namespace

FactValue moduleFacts(bool design) {
  return record({
      {"tone", record({
                   {"bulb", list({number(kBulbRed), number(kBulbGreen), number(kBulbBlue)})},
                   {"whiteExposure", number(kWhiteExposure)},
               })},
      {"band", record({{"top", number(kBandTop)}, {"bottom", number(kBandBottom)}})},
      {"grid", record({{"rings", number(kShellRingIntervals + 1)}, {"segments", number(kSegmentCount)}})},
      {"preview", record({{"minSide", number(kMinPreviewSide)}, {"maxSide", number(kMaxPreviewSide)}})},
      {"options", optionFacts()},
      {"calibrationStrip", record({
                               {"minSteps", number(kMinStripSteps)},
                               {"maxSteps", number(kMaxStripSteps)},
                               {"maxThickness", number(kMaxStripThickness)},
                               {"tileSide", number(kStripTileSide)},
                           })},
      {"picture", record({{"defaultSide", number(kDefaultThumbnailSide)}, {"maxSide", number(kMaxThumbnailSide)}})},
      {"design", boolean(design)},
      {"colour", colourFacts()},
  });
}

std::string factsJson(const FactValue& facts) {
  std::string out;
  appendJson(facts, out);
  return out;
}

}  // namespace quorvel
