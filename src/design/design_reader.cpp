// The design file's keys, their types and ranges, and the words of every
// refusal. JSON through nlohmann's reader (header-only, so the engine in the
// browser compiles the same reading).
#include "design/design_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "colour/filaments.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;
// What the package writes keeps its keys in the order set.
using Written = nlohmann::ordered_json;

// Longer text would only make a raster wider than any globe is round.
constexpr size_t kMaxTextCharacters = 500;
// The longest length a printer makes (as the shape sizes' rules hold it).
constexpr double kMaxLength = 1000.0;
// The refusal in readTextLayer spells this limit out as "0 to 5", so a change here needs the same
// change in that message.
constexpr double kMaxOutline = 5.0;

// Every broken rule ends here. Being noreturn, it lets a caller use a value straight after the
// check that guards it, as text() dereferences its pointer with no else branch.
[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

// A value as the messages show it: JSON, cut after 40 characters.
std::string shown(const Json& value) {
  // The replace handler puts a substitute character for invalid UTF-8 where the strict one would
  // throw, so building a refusal does not fail with a different error.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

size_t characterCount(const std::string& text) {
  // Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: "é" is
  // the two bytes C3 A9, and only C3 is counted.
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// An empty string is blank too, as the loop finds nothing to object to. Only these four ASCII
// characters count as space; a no-break space makes the text a real one.
bool blank(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// One JSON object being read: every key it has must be asked for once.
class Fields {
 public:
  // Keeps a reference to the object, not a copy, so the parsed JSON must outlive the reader. The
  // check in the body reads the member where_, since the parameter has been moved from.
  Fields(const Json& object, std::string where, const char* what)
      : object_(object), where_(std::move(where)) {
    if (!object.is_object()) refuse(where_ + " must be an object (" + what + "), not " + shown(object));
  }

  // Notes the key even when the object lacks it, so that noOthers can list every key the reader
  // takes. Null means the key is absent; a key holding JSON null gives a pointer to that null,
  // which number(), flag() and text() then refuse.
  const Json* find(const char* key) {
    known_.push_back(key);
    const auto at = object_.find(key);
    return at == object_.end() ? nullptr : &*at;
  }
  std::string path(const char* key) const { return where_ + "." + key; }
  const std::string& where() const { return where_; }

  // A number within [least, most] (or above least when `above`).
  double number(const char* key, double fallback, double least, double most, bool above,
                const std::string& rule) {
    const Json* value = find(key);
    if (!value) return fallback;
    // A value that is not a number becomes NaN, and the bounds are written as negations so that
    // NaN fails them. With `above`, least itself is refused: a width of 0 fails, while a height of
    // -45, read without it, passes.
    const double n = value->is_number() ? value->get<double>() : NAN;
    const bool low = above ? !(n > least) : !(n >= least);
    if (!value->is_number() || low || !(n <= most)) refuse(path(key) + " must be " + rule + ", not " + shown(*value));
    return n;
  }
  // The angle is returned as given, not wrapped: 725 stays 725, and a design written out again
  // shows the number its maker typed.
  double anyAngle(const char* key, double fallback) {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
      refuse(path(key) + " must be a number of degrees, not " + shown(*value));
    }
    return value->get<double>();
  }
  bool flag(const char* key, bool fallback) {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) refuse(path(key) + " must be true or false, not " + shown(*value));
    return value->get<bool>();
  }
  std::string text(const char* key, const std::string& rule) {
    const Json* value = find(key);
    // Unlike the other readers here this one has no fallback: a missing key is refused just as a
    // wrong type is.
    if (!value || !value->is_string()) refuse(path(key) + " must be " + rule + ", not " + (value ? shown(*value) : "missing"));
    return value->get<std::string>();
  }

  // The first key of the object that no reading asked for.
  void noOthers(const char* kind) const {
    // Call this after the last find on the object, because a key not yet asked for counts as
    // unknown. For the same reason the readers ask for every key they take, whatever the values of
    // the others.
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      bool asked = false;
      for (const char* key : known_) asked = asked || it.key() == key;
      if (asked) continue;
      std::string list;
      // Lists the keys in the order they were asked for, so the order of the reads also sets the
      // wording: 'picture', 'fit', 'repeat', 'turn' for a background.
      for (size_t i = 0; i < known_.size(); ++i) list += std::string(i ? ", " : "") + "'" + known_[i] + "'";
      refuse(where_ + " has an unknown key " + scriptString(it.key()) + ": " + kind + " takes " + list);
    }
  }

 private:
  const Json& object_;
  std::string where_;
  // Borrowed pointers: a key passed to find must live as long as this reader, as string literals
  // and the entries of kParamKeys do.
  std::vector<const char*> known_;
};

std::string fileName(Fields& fields, const char* key) {
  const std::string name = fields.text(key, "a file name");
  if (name.empty()) refuse(fields.path(key) + " must be a file name, not \"\"");
  return name;
}

// Works on the caller's reader, since turn, height and rotate stand among the layer's own keys and
// not in an object of their own. That also puts them on the list its noOthers checks.
Placement readPlacement(Fields& fields) {
  Placement place;
  place.turn = fields.anyAngle("turn", 0.0);
  place.height = fields.number("height", 0.0, -45.0, 45.0, false,
                               "a number from -45 to 45 (degrees above the equator, within the band)");
  place.rotate = fields.anyAngle("rotate", 0.0);
  return place;
}

Background readBackground(const Json& value) {
  Fields fields(value, "design.background", "the band's picture, or null for plain white");
  Background background;
  background.picture = fileName(fields, "picture");
  if (const Json* fit = fields.find("fit")) {
    if (!fit->is_string() || !parseOption(fit->get<std::string>(), &background.fit)) {
      refuse(fields.path("fit") + " must be " + optionRule("fit") + ", not " + shown(*fit));
    }
  }
  // Read after fit, because the default and the check below both depend on the fit already being
  // known.
  const Json* repeat = fields.find("repeat");
  if (repeat) {
    const double n = repeat->is_number() ? repeat->get<double>() : NAN;
    // One test covers all the ways to be wrong: NaN is not equal to itself, so a non-number fails;
    // 2.5 truncates to 2 and fails; 2.0 passes. The range must hold before the cast below, as
    // converting a double outside uint32_t's range is undefined.
    if (!(std::trunc(n) == n && n >= 1 && n <= kMaxRepeat)) {
      refuse(fields.path("repeat") + " must be " + optionRule("repeat") + ", not " + shown(*repeat));
    }
    background.repeat = static_cast<uint32_t>(n);
  } else if (background.fit == Fit::kRepeat) {
    background.repeat = 2;  // the package's default
  }
  // An explicit 1 is accepted with any fit, and 'repeat' may itself have 1. Only a count above 1
  // with another fit is refused.
  if (background.repeat != 1 && background.fit != Fit::kRepeat) {
    refuse(fields.path("repeat") + " must be 1 unless design.background.fit is 'repeat', not " +
           std::to_string(background.repeat) + " with fit '" + nameOf(background.fit) + "'");
  }
  background.turn = fields.anyAngle("turn", 0.0);
  fields.noOthers("a background");
  return background;
}

PictureLayer readPictureLayer(Fields& fields) {
  PictureLayer layer;
  layer.picture = fileName(fields, "picture");
  layer.place = readPlacement(fields);
  // The fallback is the struct's own default, so a new default in PictureLayer takes effect here
  // without an edit. A fallback is returned without a range check.
  layer.width = fields.number("width", layer.width, 0.0, kMaxLength, true,
                              "a number above 0 and at most 1000 (mm on the globe's surface)");
  layer.brightness = fields.number("brightness", 0.0, -100.0, 100.0, false, "a number from -100 to 100 (percent)");
  layer.contrast = fields.number("contrast", 0.0, -100.0, 100.0, false, "a number from -100 to 100 (percent)");
  layer.hidden = fields.flag("hidden", false);
  fields.noOthers("a picture layer");
  return layer;
}

TextLayer readTextLayer(Fields& fields) {
  TextLayer layer;
  layer.text = fields.text("text", "a string");
  // Measured in characters, not bytes, so text in a script with several bytes a letter gets the
  // same allowance as plain ASCII.
  if (characterCount(layer.text) > kMaxTextCharacters) {
    refuse(fields.path("text") + " must be at most " + std::to_string(kMaxTextCharacters) + " characters, not " +
           std::to_string(characterCount(layer.text)));
  }
  if (const Json* font = fields.find("font")) {
    const std::string rule = "'sans', 'serif', 'script' or 'display', or a font file (.ttf, .otf or .ttc)";
    if (!font->is_string()) refuse(fields.path("font") + " must be " + rule + ", not " + shown(*font));
    layer.font = font->get<std::string>();
    // Goes by the name's ending alone; whether the bytes of such a file were supplied is not asked
    // here.
    bool named = namesFontFile(layer.font);
    for (const char* name : kFontNames) named = named || layer.font == name;
    if (!named) refuse(fields.path("font") + " must be " + rule + ", not " + shown(*font));
  }
  layer.size = fields.number("size", layer.size, 0.0, kMaxLength, true,
                             "a number above 0 and at most 1000 (mm, the height of a capital letter)");
  layer.place = readPlacement(fields);
  if (const Json* tone = fields.find("tone")) {
    // A tone that is not a string becomes the empty word, matches neither choice and falls through
    // to the one refusal below.
    const std::string word = tone->is_string() ? tone->get<std::string>() : "";
    if (word == "dark") {
      layer.tone = InkTone::kDark;
    } else if (word == "light") {
      layer.tone = InkTone::kLight;
    } else {
      refuse(fields.path("tone") + " must be 'dark' or 'light', not " + shown(*tone));
    }
  }
  if (const Json* outline = fields.find("outline")) {
    const bool none = outline->is_string() && outline->get<std::string>() == "none";
    const double n = outline->is_number() ? outline->get<double>() : NAN;
    // For 'none' n is NaN, so `none` has to be tested first; any other string also leaves NaN and
    // is refused here.
    if (!none && !(n >= 0.0 && n <= kMaxOutline)) {
      refuse(fields.path("outline") + " must be 'none' or a number from 0 to 5 (mm of the other tone), not " +
             shown(*outline));
    }
    // 'none' and 0 become the same value, so writeDesign gives 0 for either.
    layer.outline = none ? 0.0 : n;
  }
  if (const Json* filament = fields.find("filament")) {
    const double n = filament->is_number() ? filament->get<double>() : NAN;
    // 0 is refused although TextLayer uses it for no filament: in the file, none is said by
    // leaving the key out, which is also how layerJson writes it.
    if (!(std::trunc(n) == n && n >= 1 && n <= kMaxTextFilament)) {
      refuse(fields.path("filament") + " must be a whole number from 1 to " + std::to_string(kMaxTextFilament) +
             " (the globe's filaments, counted from 1), not " + shown(*filament));
    }
    layer.filament = static_cast<uint32_t>(n);
  }
  layer.hidden = fields.flag("hidden", false);
  fields.noOthers("a text layer");
  return layer;
}

// The sizes a globe's settings hold, in GlobeParams' order. xShift is not
// among them: a design's own turns place everything.
struct ParamKey {
  // The name in the file and the member it fills. readGlobe and writeDesign both walk this one
  // table, so a size added here is read and written alike.
  const char* key;
  double GlobeParams::*field;
};
constexpr ParamKey kParamKeys[] = {
    {"diameter", &GlobeParams::diameter},
    {"thicknessMax", &GlobeParams::thicknessMax},
    {"thicknessMin", &GlobeParams::thicknessMin},
    {"topHoleDiameter", &GlobeParams::topHoleDiameter},
    {"cylinderOuter", &GlobeParams::cylinderOuter},
    {"ledgeOuter", &GlobeParams::ledgeOuter},
    {"cylinderHeight", &GlobeParams::cylinderHeight},
    {"cylinderThickness", &GlobeParams::cylinderThickness},
};

// Leaves *out alone when the key is absent, so the caller's default stands. The key also picks the
// rule's wording from optionRule, so it must be a name that function knows.
template <typename Enum>
void readWord(Fields& fields, const char* key, Enum* out) {
  const Json* value = fields.find(key);
  if (value == nullptr) return;
  if (!value->is_string() || !parseOption(value->get<std::string>(), out)) {
    refuse(fields.path(key) + " must be " + optionRule(key) + ", not " + shown(*value));
  }
}

// Sizes as the module takes them (any number: their rules are the
// package's), options by the module's own rules and words.
GlobeSettings readGlobe(const Json& value) {
  Fields fields(value, "design.globe", "the sizes and options the globe was made with");
  GlobeSettings globe;
  if (const Json* params = fields.find("params")) {
    // Each nested object gets its own reader and its own noOthers call, as the keys noted for one
    // say nothing of another. The path handed on makes messages read design.globe.params.diameter.
    Fields sizes(*params, fields.path("params"), "the globe's sizes in mm");
    for (const ParamKey& p : kParamKeys) {
      // The infinite bounds let every finite number through, negative ones and zero included, so
      // only the type is checked here.
      globe.params.*p.field = sizes.number(p.key, globe.params.*p.field, -HUGE_VAL, HUGE_VAL, false, "a number (mm)");
    }
    globe.params.flattenBottom = sizes.flag("flattenBottom", false);
    sizes.noOthers("a globe's params");
  }
  if (const Json* options = fields.find("options")) {
    Fields o(*options, fields.path("options"), "the globe's options");
    GlobeOptions& out = globe.options;
    readWord(o, "tone", &out.tone);
    out.transmission = o.number("transmission", out.transmission, 0.0, 1.0, true, optionRule("transmission"));
    readWord(o, "sampling", &out.sampling);
    if (const Json* detail = o.find("detail")) {
      const double n = detail->is_number() ? detail->get<double>() : NAN;
      if (!(std::trunc(n) == n && n >= 1 && n <= kMaxDetail)) {
        refuse(o.path("detail") + " must be " + optionRule("detail") + ", not " + shown(*detail));
      }
      out.detail = static_cast<uint32_t>(n);
    }
    readWord(o, "orientation", &out.orientation);
    readWord(o, "mount", &out.mount);
    if (const Json* filaments = o.find("filaments")) {
      if (!filaments->is_string()) refuse(o.path("filaments") + " must be a list of filaments as text, not " + shown(*filaments));
      // The list reader's error does not say where in the design the text stood, so it is caught
      // and thrown again with the key's path in front.
      try {
        out.filaments = readFilamentList(filaments->get<std::string>());
      } catch (const std::runtime_error& e) {
        refuse(o.path("filaments") + ": " + e.what());
      }
    }
    // Read whether or not there are filaments, though writeDesign writes it only beside them.
    out.zoneWidth = o.number("zoneWidth", out.zoneWidth, 0.0, kMaxLength, false,
                             "a number from 0 to 1000 (mm on the globe's surface)");
    o.noOthers("a globe's options");
  }
  fields.noOthers("a globe");
  return globe;
}

// The mirror of readPlacement: the three keys go straight into the layer's object, at the point in
// the key order where this is called.
void placementJson(Written& out, const Placement& place) {
  out["turn"] = place.turn;
  out["height"] = place.height;
  out["rotate"] = place.rotate;
}

// Writes the keys that readPictureLayer and readTextLayer take, defaults included. A key added
// here but not there would make the written design fail its own reading in noOthers.
Written layerJson(const Layer& layer) {
  Written out = Written::object();
  if (layer.kind == Layer::Kind::kPicture) {
    const PictureLayer& p = layer.picture;
    out["picture"] = p.picture;
    placementJson(out, p.place);
    out["width"] = p.width;
    out["brightness"] = p.brightness;
    out["contrast"] = p.contrast;
    out["hidden"] = p.hidden;
    return out;
  }
  const TextLayer& t = layer.text;
  out["text"] = t.text;
  out["font"] = t.font;
  out["size"] = t.size;
  placementJson(out, t.place);
  out["tone"] = t.tone == InkTone::kDark ? "dark" : "light";
  out["outline"] = t.outline;
  // A written 0 would be refused by readTextLayer, which takes 1 and up.
  if (t.filament != 0) out["filament"] = t.filament;
  out["hidden"] = t.hidden;
  return out;
}

}  // namespace

// The globe written is the argument, not the one in reading.design.globe; with null the key is
// left out, even if the design was read with one. A design without a background likewise gets no
// background key.
std::string writeDesign(const DesignReading& reading, const GlobeSettings* globe) {
  Written root = Written::object();
  const Design& design = reading.design;
  if (design.background) {
    const Background& b = *design.background;
    // An ordered_json object keeps its members in a vector, so adding a key may move the others.
    // Finish with this reference before root gets its next key; the same holds for list, and for
    // params before options is added.
    Written& out = root["background"];
    out["picture"] = b.picture;
    out["fit"] = nameOf(b.fit);
    out["repeat"] = b.repeat;
    out["turn"] = b.turn;
  }
  // The layers and the left-out texts, each in its place.
  std::vector<const Layer*> layers;
  for (const Layer& layer : design.layers) layers.push_back(&layer);
  for (const Layer& layer : reading.leftOut) layers.push_back(&layer);
  // Sources 0 and 2 among the layers and 1 among the left-out texts come out as 0, 1, 2. Being
  // stable, the sort keeps layers with equal sources in their given order, bottom first.
  std::stable_sort(layers.begin(), layers.end(), [](const Layer* a, const Layer* b) { return a->source < b->source; });
  Written& list = root["layers"] = Written::array();
  for (const Layer* layer : layers) list.push_back(layerJson(*layer));
  if (globe) {
    Written& out = root["globe"];
    Written& params = out["params"] = Written::object();
    for (const ParamKey& p : kParamKeys) params[p.key] = globe->params.*p.field;
    params["flattenBottom"] = globe->params.flattenBottom;
    const GlobeOptions& o = globe->options;
    Written& options = out["options"] = Written::object();
    options["tone"] = nameOf(o.tone);
    options["transmission"] = o.transmission;
    options["sampling"] = nameOf(o.sampling);
    options["detail"] = o.detail;
    options["orientation"] = nameOf(o.orientation);
    options["mount"] = nameOf(o.mount);
    // A colour lamp's own, only for one.
    if (!o.filaments.empty()) {
      options["filaments"] = filamentListText(o.filaments);
      options["zoneWidth"] = o.zoneWidth;
    }
  }
  // Strict here, unlike in shown: text that is not valid UTF-8 makes dump throw, so a name is not
  // silently changed in the written design.
  return root.dump(2, ' ', false, Written::error_handler_t::strict) + "\n";
}

bool namesFontFile(const std::string& font) {
  // The shortest name accepted is one character and the extension, "a.ttf". This also keeps the
  // subtraction below from wrapping around.
  if (font.size() < 5) return false;  // a name before the extension
  std::string end = font.substr(font.size() - 4);
  // Lowers ASCII letters by hand, so the result does not depend on the locale.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".ttf" || end == ".otf" || end == ".ttc";
}

TextPosition positionOf(std::string_view text, size_t offset) {
  // An offset past the text, npos included, gives the position just after its last character.
  const size_t end = offset < text.size() ? offset : text.size();
  TextPosition at{1, 1};
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

DesignReading readDesign(std::string_view json) {
  Json root;
  try {
    root = Json::parse(json.begin(), json.end());
  } catch (const Json::parse_error& error) {
    // The reader counts the byte it stopped at from 1; its own wording of the
    // place (bytes, not characters) is cut off and ours put in.
    const TextPosition at = positionOf(json, error.byte > 0 ? error.byte - 1 : 0);
    std::string reason = error.what();
    const size_t parse = reason.find("parse error");
    // The library's message runs "parse error at line ..., column ...: reason". Searching from
    // "parse error" skips whatever comes before it, and what follows the first ": " is kept. If
    // either mark is missing the message stays whole.
    const size_t colon = parse == std::string::npos ? parse : reason.find(": ", parse);
    if (colon != std::string::npos) reason = reason.substr(colon + 2);
    throw std::runtime_error("The design is not valid JSON: line " + std::to_string(at.line) + ", column " +
                             std::to_string(at.column) + ": " + reason);
  } catch (const Json::out_of_range& error) {
    // A number past a double's range ("1e999"): the reader names it but not
    // where it stands, so its first place in the text is given.
    const std::string what = error.what();
    const size_t open = what.find('\'');
    const size_t close = what.rfind('\'');
    // Without quotes in the message both searches give npos, open < close is false and the number
    // stays empty; the position then falls at the end of the text.
    const std::string number = open < close ? what.substr(open + 1, close - open - 1) : "";
    const size_t offset = number.empty() ? std::string_view::npos : json.find(number);
    const TextPosition at = positionOf(json, offset == std::string_view::npos ? json.size() : offset);
    throw std::runtime_error("The design is not valid JSON: line " + std::to_string(at.line) + ", column " +
                             std::to_string(at.column) + ": the number " + number + " is too large");
  }

  DesignReading reading;
  Fields fields(root, "design", "a background and layers");
  if (const Json* background = fields.find("background")) {
    // A null background means the same as none at all. Layers and globe have no such form: null
    // there is refused as the wrong type.
    if (!background->is_null()) reading.design.background = readBackground(*background);
  }
  if (const Json* layers = fields.find("layers")) {
    if (!layers->is_array()) refuse("design.layers must be an array of layers, not " + shown(*layers));
    // Checked on the array itself, before any layer is read, so hidden layers and empty texts
    // count toward the limit as well.
    if (layers->size() > kMaxLayers) {
      refuse("design.layers holds " + std::to_string(layers->size()) + " layers, over the limit of " +
             std::to_string(kMaxLayers));
    }
    for (size_t i = 0; i < layers->size(); ++i) {
      const std::string where = "design.layers[" + std::to_string(i) + "]";
      Fields layerFields((*layers)[i], where, "a picture or a text layer");
      // contains does not note the key as asked for; the layer's reader does that with its own
      // find. Fields has already refused anything that is not an object.
      const bool picture = (*layers)[i].contains("picture");
      const bool text = (*layers)[i].contains("text");
      if (picture == text) {
        refuse(where + " must have either a 'picture' or a 'text', not " + (picture ? "both" : "neither"));
      }
      Layer layer;
      layer.source = static_cast<uint32_t>(i);
      if (picture) {
        layer.kind = Layer::Kind::kPicture;
        layer.picture = readPictureLayer(layerFields);
      } else {
        layer.kind = Layer::Kind::kText;
        layer.text = readTextLayer(layerFields);
        // Tested after the whole layer has been read, so an empty text with a bad size or an
        // unknown key is still refused.
        if (blank(layer.text.text)) {
          reading.notes.push_back(where + ": the text is empty, so the layer is left out");
          // Kept with its source number so that writeDesign can put it back where it stood.
          reading.leftOut.push_back(std::move(layer));
          continue;
        }
      }
      reading.design.layers.push_back(std::move(layer));
    }
  }
  if (const Json* globe = fields.find("globe")) reading.design.globe = readGlobe(*globe);
  // Comes last, once all three keys have been asked for, so a fault inside a layer is reported
  // before an unknown key beside it.
  fields.noOthers("a design");
  return reading;
}

}  // namespace quorvel
