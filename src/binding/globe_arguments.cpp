// Reading the globe module's options: each key of generateGlobe's,
// renderPreview's and describePicture's options checked for its type and its
// range, a refusal in the words the script sees.
#include "binding/globe_arguments.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/arguments.h"
#include "binding/guarded_call.h"
#include "colour/filaments.h"
#include "geometry/calibration_strip.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "pipeline/colour_entries.h"

namespace quorvel {
namespace {

napi_valuetype typeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) throw std::runtime_error("Failed to read argument");
  return type;
}

// A script value as a message shows it: 'text', 5, true, null, an object.
std::string shownValue(napi_env env, napi_value value) {
  switch (typeOf(env, value)) {
    case napi_string: return scriptString(readStringArgument(env, value));
    case napi_number: return scriptNumber(readNumberArgument(env, value));
    case napi_boolean: {
      bool flag = false;
      napi_get_value_bool(env, value, &flag);
      return flag ? "true" : "false";
    }
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_function: return "a function";
    case napi_symbol: return "a symbol";
    case napi_bigint: return "a bigint";
    default: {
      bool array = false;
      napi_is_array(env, value, &array);
      return array ? "an array" : "an object";
    }
  }
}

// A key that is present and not undefined, else nullptr: an options object
// built as { tone: choice.tone } keeps the default where the choice is unset.
napi_value optionValue(napi_env env, napi_value object, const char* key) {
  napi_value value = optionalProperty(env, object, key);
  return value != nullptr && typeOf(env, value) != napi_undefined ? value : nullptr;
}

template <class Enum>
void readWordOption(napi_env env, napi_value object, const char* key, Enum* field) {
  napi_value value = optionValue(env, object, key);
  if (value == nullptr) return;
  if (typeOf(env, value) == napi_string && parseOption(readStringArgument(env, value), field)) return;
  throw std::runtime_error(optionMessage(key, shownValue(env, value)));
}

void readWholeOption(napi_env env, napi_value object, const char* key, uint32_t most, uint32_t* field) {
  napi_value value = optionValue(env, object, key);
  if (value == nullptr) return;
  if (typeOf(env, value) != napi_number) throw std::runtime_error(optionMessage(key, shownValue(env, value)));
  *field = wholeOption(key, readNumberArgument(env, value), most);
}

double readTransmission(napi_env env, napi_value value) {
  if (typeOf(env, value) != napi_number) {
    throw std::runtime_error(optionMessage("transmission", shownValue(env, value)));
  }
  return readNumberArgument(env, value);
}

// A whole number of pixels from 0 (no limit) to the largest exact integer.
uint64_t readPixelLimit(napi_env env, napi_value value) {
  if (typeOf(env, value) != napi_number) {
    throw std::runtime_error(optionMessage("limitInputPixels", shownValue(env, value)));
  }
  return pixelLimitOption(readNumberArgument(env, value));
}

// The filament list as its text, read by the core's one reader; its
// refusal names the entry.
std::vector<Filament> readFilaments(napi_env env, napi_value value) {
  if (typeOf(env, value) != napi_string) throw std::runtime_error(filamentsTypeMessage(shownValue(env, value)));
  return readFilamentList(readStringArgument(env, value));
}

}  // namespace

void readArguments(napi_env env, napi_callback_info info, size_t count, napi_value* argv,
                   const char* usage) {
  size_t argc = count;
  napi_value self = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok || argc < count) {
    throw std::runtime_error(usage);
  }
}

bool isOptionsObject(napi_env env, napi_value value, const char* entry) {
  const napi_valuetype type = typeOf(env, value);
  if (type == napi_undefined || type == napi_null) return false;
  if (type != napi_object) {
    throw std::runtime_error(std::string(entry) + ": options must be an object, not " + shownValue(env, value));
  }
  return true;
}

ByteView readBufferArgument(napi_env env, napi_value value, const std::string& refusal) {
  bool typed = false;
  if (napi_is_typedarray(env, value, &typed) != napi_ok || !typed) {
    throw ScriptError(ScriptError::Kind::kType, refusal);
  }
  return readBytesArgument(env, value);
}

GlobeOptions readGlobeOptions(napi_env env, napi_value object, bool withTransmission) {
  GlobeOptions options;
  readWordOption(env, object, "tone", &options.tone);
  if (withTransmission) {
    if (napi_value v = optionValue(env, object, "transmission")) options.transmission = readTransmission(env, v);
  }
  readWordOption(env, object, "sampling", &options.sampling);
  readWholeOption(env, object, "detail", kMaxDetail, &options.detail);
  readWordOption(env, object, "fit", &options.fit);
  readWholeOption(env, object, "repeat", kMaxRepeat, &options.repeat);
  readWordOption(env, object, "orientation", &options.orientation);
  readWordOption(env, object, "mount", &options.mount);
  if (napi_value v = optionValue(env, object, "limitInputPixels")) options.limitInputPixels = readPixelLimit(env, v);
  if (napi_value v = optionValue(env, object, "filaments")) options.filaments = readFilaments(env, v);
  if (napi_value v = optionValue(env, object, "zoneWidth")) {
    if (typeOf(env, v) != napi_number) throw std::runtime_error(optionMessage("zoneWidth", shownValue(env, v)));
    options.zoneWidth = readNumberArgument(env, v);
  }
  checkGlobeOptions(options);
  return options;
}

GlobeOptions readGlobeArgument(napi_env env, napi_callback_info info, const char* entry) {
  size_t argc = 3;
  napi_value argv[3] = {nullptr, nullptr, nullptr};
  napi_value self = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok) {
    throw std::runtime_error("Failed to read arguments");
  }
  if (argc < 3 || !isOptionsObject(env, argv[2], entry)) return GlobeOptions{};
  return readGlobeOptions(env, argv[2], true);
}

double readStripNumber(napi_env env, napi_value value, const char* argument, double thicknessMin) {
  if (typeOf(env, value) != napi_number) {
    throw std::runtime_error(calibrationStripMessage(argument, thicknessMin, shownValue(env, value)));
  }
  return readNumberArgument(env, value);
}

#if QUORVEL_PREVIEW_FILES
namespace {

// A side in pixels: a whole number, else the range check refuses it.
int32_t readSide(napi_env env, napi_value value) {
  const double side = readNumberArgument(env, value);
  return std::trunc(side) == side ? truncateToInt32(side) : 0;
}

}  // namespace

PreviewOptions readPreviewOptions(napi_env env, napi_value object) {
  PreviewOptions options;
  if (!isOptionsObject(env, object, "renderPreview")) return options;
  if (napi_value v = optionalProperty(env, object, "transmission")) {
    options.transmission = readNumberArgument(env, v);
  }
  if (napi_value v = optionalProperty(env, object, "size")) {
    options.globeWidth = options.globeHeight = readSide(env, v);
  }
  if (napi_value v = optionalProperty(env, object, "bandWidth")) {
    options.bandWidth = readSide(env, v);
    options.bandHeight = bandHeightFor(options.bandWidth);
  }
  if (napi_value v = optionalProperty(env, object, "neckDown")) {
    bool flag = false;
    if (napi_get_value_bool(env, v, &flag) != napi_ok) {
      throw std::runtime_error("options.neckDown must be a boolean");
    }
    options.neckDown = flag;
  }
  checkPreviewOptions(options);
  return options;
}

GlobeOptions readPreviewGlobeOptions(napi_env env, napi_value object, const PreviewOptions& preview) {
  if (!isOptionsObject(env, object, "renderPreview")) return GlobeOptions{};
  GlobeOptions options = readGlobeOptions(env, object, false);
  if (options.tone == Tone::kPhotometric) {
    options.transmission = preview.transmission;
    checkGlobeOptions(options);
  }
  return options;
}
#endif

PictureSummaryOptions readPictureSummaryOptions(napi_env env, napi_value object) {
  PictureSummaryOptions options;
  const napi_valuetype type = typeOf(env, object);
  if (type == napi_undefined || type == napi_null) return options;
  if (type != napi_object) {
    throw ScriptError(ScriptError::Kind::kType,
                      "describePicture: options must be an object, not " + shownValue(env, object));
  }
  if (napi_value v = optionValue(env, object, "side")) {
    if (typeOf(env, v) != napi_number) {
      throw ScriptError(ScriptError::Kind::kType, thumbnailSideMessage(shownValue(env, v)));
    }
    try {
      options.side = thumbnailSideOption(readNumberArgument(env, v));
    } catch (const std::runtime_error& e) {
      throw ScriptError(ScriptError::Kind::kRange, e.what());
    }
  }
  if (napi_value v = optionValue(env, object, "orientation")) {
    const std::string message = optionMessage("orientation", shownValue(env, v));
    if (typeOf(env, v) != napi_string) throw ScriptError(ScriptError::Kind::kType, message);
    if (!parseOption(readStringArgument(env, v), &options.orientation)) {
      throw ScriptError(ScriptError::Kind::kRange, message);
    }
  }
  if (napi_value v = optionValue(env, object, "limitInputPixels")) {
    if (typeOf(env, v) != napi_number) {
      throw ScriptError(ScriptError::Kind::kType, optionMessage("limitInputPixels", shownValue(env, v)));
    }
    try {
      options.limitInputPixels = readPixelLimit(env, v);
    } catch (const std::runtime_error& e) {
      throw ScriptError(ScriptError::Kind::kRange, e.what());
    }
  }
  return options;
}

PictureSummaryOptions readPictureSummaryArgument(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  napi_value self = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok) {
    throw std::runtime_error("Failed to read arguments");
  }
  return argc < 2 ? PictureSummaryOptions{} : readPictureSummaryOptions(env, argv[1]);
}

// The optional function argument at `index` (the writer of a streamed
// file), or nullptr when it is absent or undefined.
napi_value readWriteArgument(napi_env env, napi_callback_info info, size_t index, const char* entry) {
  size_t argc = 5;
  napi_value argv[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  napi_value self = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok) {
    throw std::runtime_error("Failed to read arguments");
  }
  if (argc <= index || typeOf(env, argv[index]) == napi_undefined) return nullptr;
  if (typeOf(env, argv[index]) != napi_function) {
    throw ScriptError(ScriptError::Kind::kType,
                      std::string(entry) + ": write must be a function, not " + shownValue(env, argv[index]));
  }
  return argv[index];
}

void noDesignSupport() {
  throw ScriptError(ScriptError::Kind::kError,
                    "This build of quorvel-stl has no design support (text and layers): build it from source "
                    "where FreeType, HarfBuzz and nlohmann's JSON are installed (Debian: apt-get install -y "
                    "libfreetype-dev libharfbuzz-dev nlohmann-json3-dev), with QUORVEL_BUILD_FROM_SOURCE=1 npm "
                    "rebuild quorvel-stl");
}

namespace {

// An object with a `design` key: what the package hands over for a design.
bool isDesignObject(napi_env env, napi_value value) {
  if (typeOf(env, value) != napi_object) return false;
  bool typed = false;
  if (napi_is_typedarray(env, value, &typed) != napi_ok || typed) return false;
  bool has = false;
  return napi_has_named_property(env, value, "design", &has) == napi_ok && has;
}

}  // namespace

DesignInput readDesignObject(napi_env env, napi_value value, const char* entry) {
  const std::string prefix = std::string(entry) + ": ";
  if (!isDesignObject(env, value)) {
    throw ScriptError(ScriptError::Kind::kType, prefix + "expected a design, { design: <JSON text>, files: { <name>: bytes } }");
  }
#if !QUORVEL_DESIGN
  noDesignSupport();
#else
  DesignInput input;
  napi_value text = optionalProperty(env, value, "design");
  if (text == nullptr || typeOf(env, text) != napi_string) {
    throw ScriptError(ScriptError::Kind::kType, prefix + "design must be the design's JSON text, not " +
                                                    (text == nullptr ? std::string("undefined") : shownValue(env, text)));
  }
  input.json = readStringArgument(env, text);
  napi_value files = optionValue(env, value, "files");
  if (files == nullptr) return input;
  if (typeOf(env, files) != napi_object) {
    throw ScriptError(ScriptError::Kind::kType, prefix + "files must be an object of Buffers by name, not " +
                                                    shownValue(env, files));
  }
  napi_value names = nullptr;
  uint32_t count = 0;
  if (napi_get_all_property_names(env, files, napi_key_own_only,
                                  static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
                                  napi_key_numbers_to_strings, &names) != napi_ok ||
      napi_get_array_length(env, names, &count) != napi_ok) {
    throw std::runtime_error("Failed to read argument");
  }
  for (uint32_t i = 0; i < count; ++i) {
    napi_value name = nullptr;
    napi_value bytes = nullptr;
    if (napi_get_element(env, names, i, &name) != napi_ok || napi_get_property(env, files, name, &bytes) != napi_ok) {
      throw std::runtime_error("Failed to read argument");
    }
    const std::string key = readStringArgument(env, name);
    bool typed = false;
    if (napi_is_typedarray(env, bytes, &typed) != napi_ok || !typed) {
      throw ScriptError(ScriptError::Kind::kType, prefix + "files[" + scriptString(key) +
                                                      "] must be a Buffer or Uint8Array, not " + shownValue(env, bytes));
    }
    const ByteView view = readBytesArgument(env, bytes);
    input.files.pictures[key] = view;
    input.files.fonts[key] = view;
  }
  return input;
#endif
}

PictureArgument readPictureArgument(napi_env env, napi_value value, const char* entry) {
  PictureArgument argument;
  if (isDesignObject(env, value)) {
    argument.isDesign = true;
    argument.design = readDesignObject(env, value, entry);
  } else {
    argument.file = readBytesArgument(env, value);
  }
  return argument;
}

// The package's entries: an array of [name, bytes], with null as the bytes
// of the one entry that is the model.
std::vector<PackageEntry> readPackageEntries(napi_env env, napi_value value) {
  bool isArray = false;
  uint32_t length = 0;
  if (napi_is_array(env, value, &isArray) != napi_ok || !isArray ||
      napi_get_array_length(env, value, &length) != napi_ok) {
    throw ScriptError(ScriptError::Kind::kType, "generateGlobePackage: entries must be an array of [name, bytes]");
  }
  std::vector<PackageEntry> entries(length);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value pair = nullptr;
    napi_value name = nullptr;
    napi_value bytes = nullptr;
    bool pairIsArray = false;
    if (napi_get_element(env, value, i, &pair) != napi_ok || napi_is_array(env, pair, &pairIsArray) != napi_ok ||
        !pairIsArray || napi_get_element(env, pair, 0, &name) != napi_ok ||
        napi_get_element(env, pair, 1, &bytes) != napi_ok || typeOf(env, name) != napi_string) {
      throw ScriptError(ScriptError::Kind::kType, "generateGlobePackage: entries must be an array of [name, bytes]");
    }
    entries[i].name = readStringArgument(env, name);
    if (typeOf(env, bytes) == napi_null) {
      entries[i].isModel = true;
    } else {
      const ByteView view = readBytesArgument(env, bytes);
      entries[i].bytes.append(view.data, view.size);
    }
  }
  return entries;
}

}  // namespace quorvel
