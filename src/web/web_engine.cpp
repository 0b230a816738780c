// The wasm engine's entries: the native globe module's calls on the same
// core, as C functions that engine_api.js calls. A call is an object that
// takes the sizes, the options and the package's entries one at a time,
// runs once and holds its results until freed; a refusal or a failure
// leaves its message in the call, in the words the native module throws,
// with the class (Error, TypeError, RangeError) and the code it throws
// them with. A file is either held whole in the call or handed to the
// script's writer a block at a time as it is written (stream nonzero).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "colour/filaments.h"
#include "common/types.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "geometry/globe_shape.h"
#include "output/byte_sink.h"
#include "output/threemf_model.h"
#include "pipeline/colour_entries.h"
#include "pipeline/colour_pipeline.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/module_facts.h"
#include "pipeline/picture_summary.h"
#include "pipeline/preview_pipeline.h"
#include "preview/backlit_preview.h"
#if QUORVEL_DESIGN
#include "package/design_package.h"
#include "pipeline/design_colour.h"
#include "pipeline/design_pipeline.h"
#endif

// The script's writer, write(chunk, length), given the bytes at `data`:
// 0 when it returned, 1 when it threw (engine_api.js keeps what it threw).
EM_JS(int, qv_js_write, (const uint8_t* data, size_t size), { return qvHandOver(data >>> 0, size >>> 0); });

namespace quorvel {
namespace {

// What the script throws: the classes of the native module's ScriptError.
enum ErrorKind : int { kError = 0, kTypeError = 1, kRangeError = 2, kWriterThrew = 3 };

class WebError : public std::runtime_error {
 public:
  WebError(ErrorKind kind, const std::string& message, const char* code = "")
      : std::runtime_error(message), kind(kind), code(code) {}
  ErrorKind kind;
  const char* code;
};

// Runs `work`, whose refusal of a value is a RangeError, as the native
// module throws it.
template <class Work>
void asRangeError(Work&& work) {
  try {
    work();
  } catch (const std::runtime_error& e) {
    throw WebError(kRangeError, e.what());
  }
}

// The writer threw: what it threw is the script's, and goes to the caller.
class WriterThrew : public std::exception {
 public:
  const char* what() const noexcept override { return "A script function threw"; }
};

#if QUORVEL_DESIGN
// A design handed over as the native module takes it: its JSON text and its
// files' bytes, held by the call (a deque, so that each file stays where the
// design's views point), every file under both kinds.
struct WebDesign {
  bool given = false;
  DesignInput input;
  std::deque<ByteBuffer> bytes;
  DesignReport report;
  // readDesignFromPackage's design, its files in the order of their names.
  std::string carriedJson;
  std::vector<std::pair<std::string, ByteBuffer>> carriedFiles;
};
#else
struct WebDesign {
  bool given = false;
};
#endif

// The refusal of a design by the engine built without the design library.
[[noreturn]] void noDesignSupport() {
  throw WebError(kError,
                 "This build of quorvel-stl has no design support (text and layers): the engine with text, "
                 "quorvel_text_engine.js, has it (npm run build:web builds both where scripts/web/deps.sh has "
                 "built FreeType, HarfBuzz and nlohmann's JSON)");
}

struct WebCall {
  WebDesign design;
  GlobeParams params;
  GlobeOptions globe;
  PreviewOptions preview;
  PictureSummaryOptions picture;
  std::vector<PackageEntry> entries;
  ByteBuffer files[2];  // the STL, model text or package; the preview's globe and band; the thumbnail
  PictureSummary summary;
  GlobeDimensions dimensions{};
  ColourGlobe colour;               // checkColour's and colourPlan's lamp
  std::vector<Filament> suggested;  // suggestFilaments'
  std::string error;
  ErrorKind errorKind = kError;
  const char* errorCode = "";
};

// Runs `work`, keeping a failure's message, class and code in the call;
// true when it ran. Running out of memory is a failure like any other: the
// message is std::bad_alloc's, as the native module's.
template <class Work>
bool guarded(WebCall* call, Work&& work) {
  try {
    work();
    return true;
  } catch (const WriterThrew&) {
    call->error.clear();
    call->errorKind = kWriterThrew;
    call->errorCode = "";
  } catch (const WebError& e) {
    call->error = e.what();
    call->errorKind = e.kind;
    call->errorCode = e.code;
  } catch (const std::exception& e) {
    call->error = e.what();
    call->errorKind = kError;
    call->errorCode = "";
  }
  return false;
}

// The native module's ScriptWriteSink: a block of a megabyte, filled and
// handed to the writer again and again, so a streamed file costs neither
// the heap nor the script more than that.
class WebWriteSink final : public ByteSink {
 public:
  static constexpr size_t kBlockBytes = 1 << 20;

  WebWriteSink() { block_.reserve(kBlockBytes); }

  void write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const size_t part = std::min(size, kBlockBytes - filled_);
      std::memcpy(block_.data() + filled_, data, part);
      filled_ += part;
      data += part;
      size -= part;
      if (filled_ == kBlockBytes) flush();
    }
  }

  // Room within the block when it fits there, what is held handed over
  // first when it would not; else the base's own (a model piece's bound
  // may be over a block even when the piece is not).
  uint8_t* room(size_t size) override {
    outside_ = size > kBlockBytes;
    if (outside_) return ByteSink::room(size);
    if (size > kBlockBytes - filled_) flush();
    return block_.data() + filled_;
  }
  void commit(size_t size) override {
    if (outside_) return ByteSink::commit(size);
    filled_ += size;
    if (filled_ == kBlockBytes) flush();
  }

  // Hands over what is still held; the writer's last step.
  void flush() {
    if (filled_ == 0) return;
    if (qv_js_write(block_.data(), filled_) != 0) throw WriterThrew();
    filled_ = 0;
  }

 private:
  ByteBuffer block_;
  size_t filled_ = 0;
  bool outside_ = false;
};

template <class Enum>
void setWord(const char* key, const std::string& word, Enum* field) {
  if (!parseOption(word, field)) throw std::runtime_error(optionMessage(key, scriptString(word)));
}

// A preview side: a whole number, else the range check refuses it.
int32_t side(double value) {
  const double t = std::trunc(value);
  return t == value && t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int32_t>(t) : 0;
}

// The model text as writeThreeMfModel makes it, a piece at a time into the
// sink, so that the whole text is never held.
void streamGlobeModel(const FinishedMesh& mesh, ByteSink& sink) {
  const ThreeMfModelText text(mesh.vertices, mesh.triangles);
  for (size_t piece = 0; piece < text.pieceCount(); ++piece) {
    char* const at = reinterpret_cast<char*>(sink.room(text.pieceBound(piece)));
    sink.commit(static_cast<size_t>(text.formatPiece(piece, at) - at));
  }
}

// The colour lamp of the picture file's bytes or of the call's design.
ColourGlobe colourGlobeOf(WebCall* call, const uint8_t* file, size_t size) {
#if QUORVEL_DESIGN
  if (call->design.given) return colourGlobeFromDesign(call->design.input, call->params, call->globe);
#endif
  return colourGlobeFromFile(ByteView{file, size}, call->params, call->globe);
}

// The entries that make only a colour lamp need its filaments.
void needFilaments(const WebCall* call, const char* entry) {
  if (call->globe.filaments.empty()) throw WebError(kRangeError, needFilamentsMessage(entry));
}

// What write(sink) makes, handed to the script's writer as it comes
// (stream nonzero), or held as the call's file.
template <typename Write>
void streamedOrHeld(WebCall* call, int stream, const Write& write) {
  if (stream != 0) {
    WebWriteSink sink;
    write(sink);
    sink.flush();
  } else {
    BufferSink sink;
    write(sink);
    call->files[0] = sink.take();
  }
}

// A colour lamp's file (model 2 the painted package, 3 the zip), refused
// for the one-filament files, as the native module refuses it.
void colourFile(WebCall* call, const uint8_t* file, size_t size, int model, int stream) {
  if (model == 0 || model == 1) {
    throw WebError(kRangeError, oneFilamentFileMessage(model == 0 ? "generateGlobe" : "generateGlobeModel"));
  }
  if (model == 3) needFilaments(call, "generateFilamentZip");
  const ColourGlobe globe = colourGlobeOf(call, file, size);
  call->colour.report = globe.report;
  const auto write = [&](ByteSink& sink) {
    if (model == 3) return streamFilamentZip(globe, sink);
#if QUORVEL_DESIGN
    if (call->design.given) return streamColourDesignPackage(globe, std::move(call->entries), call->design.input, call->params,
                                                                 call->globe, sink);
#endif
    streamColourPackage(globe, call->entries, sink);
  };
  streamedOrHeld(call, stream, write);
}

// A shown value's text, held for the script to read.
const char* held(std::string text) {
  static std::string shown;
  shown = std::move(text);
  return shown.c_str();
}

}  // namespace
}  // namespace quorvel

using quorvel::WebCall;

extern "C" {

EMSCRIPTEN_KEEPALIVE WebCall* qv_call_new() { return new (std::nothrow) WebCall(); }

EMSCRIPTEN_KEEPALIVE void qv_call_free(WebCall* call) { delete call; }

EMSCRIPTEN_KEEPALIVE const char* qv_call_error(const WebCall* call) { return call->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int qv_call_error_kind(const WebCall* call) { return call->errorKind; }
EMSCRIPTEN_KEEPALIVE const char* qv_call_error_code(const WebCall* call) { return call->errorCode; }

EMSCRIPTEN_KEEPALIVE const uint8_t* qv_call_file(const WebCall* call, int index) {
  return call->files[index].data();
}

EMSCRIPTEN_KEEPALIVE size_t qv_call_file_size(const WebCall* call, int index) {
  return call->files[index].size();
}

// The facts (the native module's `facts`) as JSON text; `design` says
// whether the design library is linked.
EMSCRIPTEN_KEEPALIVE const char* qv_facts() {
  static const std::string json = quorvel::factsJson(quorvel::moduleFacts(QUORVEL_DESIGN != 0));
  return json.c_str();
}

// A script string or number as the native messages show it.
EMSCRIPTEN_KEEPALIVE const char* qv_shown_text(const char* text, size_t size) {
  return quorvel::held(quorvel::scriptString(std::string(text, size)));
}
EMSCRIPTEN_KEEPALIVE const char* qv_shown_number(double value) {
  return quorvel::held(quorvel::scriptNumber(value));
}

// One size of the globe, as the native module reads them: index i of
// diameter, thicknessMax, thicknessMin, topHoleDiameter, cylinderOuter,
// ledgeOuter, cylinderHeight, cylinderThickness, xShift, and flattenBottom
// (nonzero for true).
EMSCRIPTEN_KEEPALIVE void qv_call_param(WebCall* call, int index, double value) {
  quorvel::GlobeParams& p = call->params;
  double* const numbers[] = {&p.diameter, &p.thicknessMax, &p.thicknessMin, &p.topHoleDiameter,
                             &p.cylinderOuter, &p.ledgeOuter, &p.cylinderHeight,
                             &p.cylinderThickness, &p.xShift};
  if (index >= 0 && index < 9) *numbers[index] = value;
  if (index == 9) p.flattenBottom = value != 0;
}

// A word option (tone, sampling, fit, orientation, mount); false with the
// message when the word is none of the option's.
EMSCRIPTEN_KEEPALIVE bool qv_call_word(WebCall* call, const char* key, const char* word) {
  return guarded(call, [&] {
    quorvel::GlobeOptions& o = call->globe;
    const std::string k = key;
    if (k == "tone") quorvel::setWord(key, word, &o.tone);
    if (k == "sampling") quorvel::setWord(key, word, &o.sampling);
    if (k == "fit") quorvel::setWord(key, word, &o.fit);
    if (k == "orientation") quorvel::setWord(key, word, &o.orientation);
    if (k == "mount") quorvel::setWord(key, word, &o.mount);
  });
}

// A number option of the globe: transmission, detail, repeat and
// limitInputPixels; false with the message when out of range.
EMSCRIPTEN_KEEPALIVE bool qv_call_number(WebCall* call, const char* key, double value) {
  return guarded(call, [&] {
    quorvel::GlobeOptions& o = call->globe;
    const std::string k = key;
    if (k == "transmission") o.transmission = value;
    if (k == "detail") o.detail = quorvel::wholeOption(key, value, quorvel::kMaxDetail);
    if (k == "repeat") o.repeat = quorvel::wholeOption(key, value, quorvel::kMaxRepeat);
    if (k == "limitInputPixels") o.limitInputPixels = quorvel::pixelLimitOption(value);
    if (k == "zoneWidth") o.zoneWidth = value;
  });
}

// The filaments of a colour lamp: the list's text, the `size` bytes at
// `text`, read by the core's one reader; false with its refusal.
EMSCRIPTEN_KEEPALIVE bool qv_call_filaments(WebCall* call, const char* text, size_t size) {
  return guarded(call, [&] { call->globe.filaments = quorvel::readFilamentList(std::string(text, size)); });
}

// An option of the preview: transmission, size, bandWidth, and neckDown
// (nonzero for true). Checked as a whole by qv_call_check_preview.
EMSCRIPTEN_KEEPALIVE void qv_call_preview_number(WebCall* call, const char* key, double value) {
  quorvel::PreviewOptions& v = call->preview;
  const std::string k = key;
  if (k == "transmission") v.transmission = value;
  if (k == "size") v.globeWidth = v.globeHeight = quorvel::side(value);
  if (k == "bandWidth") {
    v.bandWidth = quorvel::side(value);
    v.bandHeight = quorvel::bandHeightFor(v.bandWidth);
  }
  if (k == "neckDown") v.neckDown = value != 0;
}

EMSCRIPTEN_KEEPALIVE bool qv_call_check_preview(WebCall* call) {
  return guarded(call, [&] { quorvel::checkPreviewOptions(call->preview); });
}

// The message of a refused value that the script side found of the wrong
// type, shown as `shown`, thrown as `kind`: describePicture's side in its
// own words, any other key in optionMessage's.
EMSCRIPTEN_KEEPALIVE void qv_call_refuse(WebCall* call, const char* key, const char* shown, int kind) {
  call->error = std::strcmp(key, "side") == 0        ? quorvel::thumbnailSideMessage(shown)
                : std::strcmp(key, "filaments") == 0 ? quorvel::filamentsTypeMessage(shown)
                                                     : quorvel::optionMessage(key, shown);
  call->errorKind = static_cast<quorvel::ErrorKind>(kind);
  call->errorCode = "";
}

// checkGlobeOptions: the options as a whole (repeat with fit, say).
EMSCRIPTEN_KEEPALIVE bool qv_call_check_globe(WebCall* call) {
  return guarded(call, [&] { quorvel::checkGlobeOptions(call->globe); });
}

// describePicture's options, each refused as a RangeError, as the native
// module refuses them: side a whole number in range, orientation a word,
// limitInputPixels a whole number of pixels.
EMSCRIPTEN_KEEPALIVE bool qv_call_picture_side(WebCall* call, double value) {
  return guarded(call, [&] { quorvel::asRangeError([&] { call->picture.side = quorvel::thumbnailSideOption(value); }); });
}

EMSCRIPTEN_KEEPALIVE bool qv_call_picture_orientation(WebCall* call, const char* word) {
  return guarded(call, [&] {
    if (!quorvel::parseOption(word, &call->picture.orientation)) {
      throw quorvel::WebError(quorvel::kRangeError, quorvel::optionMessage("orientation", quorvel::scriptString(word)));
    }
  });
}

EMSCRIPTEN_KEEPALIVE bool qv_call_picture_limit(WebCall* call, double value) {
  return guarded(call, [&] {
    quorvel::asRangeError([&] { call->picture.limitInputPixels = quorvel::pixelLimitOption(value); });
  });
}

// describePicture: file 0 the thumbnail's PNG, the rest read with
// qv_call_summary_*. A file that is no picture is refused with the code
// ERR_NOT_A_PICTURE, as the native module refuses it.
EMSCRIPTEN_KEEPALIVE bool qv_call_describe(WebCall* call, const uint8_t* file, size_t size) {
  return guarded(call, [&] {
    try {
      call->summary = quorvel::summarizePicture(quorvel::ByteView{file, size}, call->picture);
    } catch (const quorvel::NotAPictureError& e) {
      throw quorvel::WebError(quorvel::kError, e.what(), "ERR_NOT_A_PICTURE");
    }
    call->files[0] = std::move(call->summary.png);
    call->summary.thumbnail = quorvel::RgbaImage{};
  });
}

EMSCRIPTEN_KEEPALIVE const char* qv_call_summary_format(const WebCall* call) { return call->summary.format; }

// 0 width, 1 height, 2 orientation, 3 hasAlpha (1 for true).
EMSCRIPTEN_KEEPALIVE double qv_call_summary_number(const WebCall* call, int index) {
  const quorvel::PictureSummary& s = call->summary;
  const double numbers[] = {static_cast<double>(s.width), static_cast<double>(s.height),
                            static_cast<double>(s.orientation), s.hasAlpha ? 1.0 : 0.0};
  return index >= 0 && index < 4 ? numbers[index] : 0;
}

// globeDimensions: read with qv_call_dimension, 0 to 8 in the native
// module's order (shellRadius, neckRadius, boreRadius, ledgeRadius,
// neckTopZ, neckBottomZ, ledgeBottomZ, boreDiameter, boreDepth).
EMSCRIPTEN_KEEPALIVE bool qv_call_dimensions(WebCall* call) {
  return guarded(call, [&] { call->dimensions = quorvel::globeDimensions(call->params); });
}

EMSCRIPTEN_KEEPALIVE double qv_call_dimension(const WebCall* call, int index) {
  const quorvel::GlobeDimensions& d = call->dimensions;
  const double numbers[] = {d.shellRadius, d.neckRadius, d.boreRadius, d.ledgeRadius,
                            d.neckTopZ, d.neckBottomZ, d.ledgeBottomZ, d.boreDiameter, d.boreDepth};
  return index >= 0 && index < 9 ? numbers[index] : 0;
}

// The next entry of the package, named by the `nameSize` bytes at `name`:
// the model where isModel is nonzero, else `size` bytes that the script
// copies to the place returned (null when the memory is not there).
EMSCRIPTEN_KEEPALIVE uint8_t* qv_call_entry(WebCall* call, const char* name, size_t nameSize, size_t size,
                                            int isModel) {
  uint8_t* at = nullptr;
  const bool ok = guarded(call, [&] {
    call->entries.emplace_back();
    quorvel::PackageEntry& entry = call->entries.back();
    entry.name.assign(name, nameSize);
    entry.isModel = isModel != 0;
    // At least a byte, so that the place is never null when all is well.
    entry.bytes.reserve(size == 0 ? 1 : size);
    at = entry.bytes.extend(size);
  });
  return ok ? at : nullptr;
}

// The design the call makes in place of a picture: its JSON text, the
// `size` bytes at `json`. False with noDesignSupport's refusal where the
// design library is not linked.
EMSCRIPTEN_KEEPALIVE bool qv_call_design(WebCall* call, const char* json, size_t size) {
  return guarded(call, [&] {
#if QUORVEL_DESIGN
    call->design.given = true;
    call->design.input.json.assign(json, size);
#else
    (void)json;
    (void)size;
    quorvel::noDesignSupport();
#endif
  });
}

// A file of the design, named by the `nameSize` bytes at `name`: `size`
// bytes that the script copies to the place returned (null when the memory
// is not there). A name given twice keeps the last file, as a script
// object's key does.
EMSCRIPTEN_KEEPALIVE uint8_t* qv_call_design_file(WebCall* call, const char* name, size_t nameSize, size_t size) {
  uint8_t* at = nullptr;
  const bool ok = guarded(call, [&] {
#if QUORVEL_DESIGN
    quorvel::WebDesign& design = call->design;
    design.bytes.emplace_back();
    quorvel::ByteBuffer& bytes = design.bytes.back();
    bytes.reserve(size == 0 ? 1 : size);
    at = bytes.extend(size);
    const std::string key(name, nameSize);
    const quorvel::ByteView view{bytes.data(), size};
    design.input.files.pictures[key] = view;
    design.input.files.fonts[key] = view;
#else
    (void)name;
    (void)nameSize;
    (void)size;
    quorvel::noDesignSupport();
#endif
  });
  return ok ? at : nullptr;
}

// checkDesign: the notes and warnings, read with qv_call_report_*.
EMSCRIPTEN_KEEPALIVE bool qv_call_check_design(WebCall* call) {
  return guarded(call, [&] {
#if QUORVEL_DESIGN
    quorvel::checkGlobeOptions(call->globe);
    call->design.report = quorvel::checkDesign(call->design.input, call->params, call->globe);
#else
    quorvel::noDesignSupport();
#endif
  });
}

// How many warnings (kind 0) or notes (kind 1) the check gave, and each.
EMSCRIPTEN_KEEPALIVE size_t qv_call_report_count(const WebCall* call, int kind) {
#if QUORVEL_DESIGN
  return (kind == 0 ? call->design.report.warnings : call->design.report.notes).size();
#else
  (void)call;
  (void)kind;
  return 0;
#endif
}
EMSCRIPTEN_KEEPALIVE const char* qv_call_report_text(const WebCall* call, int kind, size_t index) {
#if QUORVEL_DESIGN
  return (kind == 0 ? call->design.report.warnings : call->design.report.notes)[index].c_str();
#else
  (void)call;
  (void)kind;
  (void)index;
  return "";
#endif
}

// The check's least sizes: how many, and of each its layer (field 0), its
// stroke (1), its least size (2) and whether it is a text's (3, 1) or a
// picture's (0).
EMSCRIPTEN_KEEPALIVE size_t qv_call_least_count(const WebCall* call) {
#if QUORVEL_DESIGN
  return call->design.report.least.size();
#else
  (void)call;
  return 0;
#endif
}
EMSCRIPTEN_KEEPALIVE double qv_call_least_field(const WebCall* call, size_t index, int field) {
#if QUORVEL_DESIGN
  const quorvel::LeastSize& size = call->design.report.least[index];
  switch (field) {
    case 0: return size.layer;
    case 1: return size.stroke;
    case 2: return size.size;
    default: return size.kind == quorvel::Layer::Kind::kText ? 1 : 0;
  }
#else
  (void)call;
  (void)index;
  (void)field;
  return 0;
#endif
}

// readDesignFromPackage: the design a 3MF carries, read by the core; its
// JSON and files read with qv_call_carried_*.
EMSCRIPTEN_KEEPALIVE bool qv_call_read_package(WebCall* call, const uint8_t* bytes, size_t size) {
  return guarded(call, [&] {
#if QUORVEL_DESIGN
    quorvel::PackagedDesign carried = quorvel::readDesignFromPackage(quorvel::ByteView{bytes, size});
    call->design.carriedJson = std::move(carried.json);
    for (auto& [name, file] : carried.files) call->design.carriedFiles.emplace_back(name, std::move(file));
#else
    (void)bytes;
    (void)size;
    quorvel::noDesignSupport();
#endif
  });
}

// The carried JSON's bytes (kind 0) or file `index`'s name (1) or bytes
// (2), and their size.
EMSCRIPTEN_KEEPALIVE const uint8_t* qv_call_carried_data(const WebCall* call, int kind, size_t index) {
#if QUORVEL_DESIGN
  const quorvel::WebDesign& design = call->design;
  if (kind == 0) return reinterpret_cast<const uint8_t*>(design.carriedJson.data());
  if (kind == 1) return reinterpret_cast<const uint8_t*>(design.carriedFiles[index].first.data());
  return design.carriedFiles[index].second.data();
#else
  (void)call;
  (void)kind;
  (void)index;
  return nullptr;
#endif
}
EMSCRIPTEN_KEEPALIVE size_t qv_call_carried_size(const WebCall* call, int kind, size_t index) {
#if QUORVEL_DESIGN
  const quorvel::WebDesign& design = call->design;
  if (kind == 0) return design.carriedJson.size();
  if (kind == 1) return design.carriedFiles[index].first.size();
  return design.carriedFiles[index].second.size();
#else
  (void)call;
  (void)kind;
  (void)index;
  return 0;
#endif
}
EMSCRIPTEN_KEEPALIVE size_t qv_call_carried_count(const WebCall* call) {
#if QUORVEL_DESIGN
  return call->design.carriedFiles.size();
#else
  (void)call;
  return 0;
#endif
}

// generateGlobe (model 0: the STL), generateGlobeModel (model 1: the 3MF
// model text), generateGlobePackage (model 2: the 3MF package of the
// call's entries, painted for a colour lamp) and generateFilamentZip (model
// 3: a colour lamp's STL per filament) of the picture file's bytes, or of
// the call's design (whose package carries the design too): file 0, or
// handed to the writer when `stream` is nonzero.
EMSCRIPTEN_KEEPALIVE bool qv_call_globe(WebCall* call, const uint8_t* file, size_t size, int model, int stream) {
  return guarded(call, [&] {
    quorvel::checkGlobeOptions(call->globe);
    if (!call->globe.filaments.empty() || model == 3) return quorvel::colourFile(call, file, size, model, stream);
#if QUORVEL_DESIGN
    const bool design = call->design.given;
    quorvel::FinishedMesh mesh =
        design ? quorvel::globeFromDesign(call->design.input, call->params, call->globe)
               : quorvel::globeFromFileWithOptions(quorvel::ByteView{file, size}, call->params, call->globe);
    const auto package = [&](quorvel::ByteSink& sink) {
      if (design) {
        // The call runs once: its entries are not needed after.
        quorvel::streamDesignPackage(mesh, std::move(call->entries), call->design.input, call->params, call->globe,
                                     sink);
      } else {
        quorvel::streamGlobePackage(mesh, call->entries, sink);
      }
    };
#else
    quorvel::FinishedMesh mesh =
        quorvel::globeFromFileWithOptions(quorvel::ByteView{file, size}, call->params, call->globe);
    const auto package = [&](quorvel::ByteSink& sink) { quorvel::streamGlobePackage(mesh, call->entries, sink); };
#endif
    quorvel::ByteBuffer& out = call->files[0];
    if (model == 2) {
      quorvel::streamedOrHeld(call, stream, package);
    } else if (stream != 0) {
      quorvel::WebWriteSink sink;
      if (model == 1) {
        quorvel::streamGlobeModel(mesh, sink);
      } else {
        quorvel::streamGlobeSTL(mesh, sink);
      }
      sink.flush();
    } else if (model == 1) {
      // writeGlobeModel's text, kept as it is made rather than copied.
      out = quorvel::writeThreeMfModel(mesh.vertices, mesh.triangles);
    } else {
      quorvel::writeGlobeSTL(mesh, [&](size_t bytes) {
        out = quorvel::ByteBuffer::zeroed(bytes);
        return out.data();
      });
    }
  });
}

// renderPreview of the picture file's bytes or of the call's design: files
// 0 and 1 the side view's and the band's PNG. The preview's transmission is
// its light and, with the photometric tone, the globe's too.
EMSCRIPTEN_KEEPALIVE bool qv_call_preview(WebCall* call, const uint8_t* file, size_t size) {
  return guarded(call, [&] {
    quorvel::checkPreviewOptions(call->preview);
    quorvel::GlobeOptions globe = call->globe;
    if (globe.tone == quorvel::Tone::kPhotometric) globe.transmission = call->preview.transmission;
    quorvel::checkGlobeOptions(globe);
#if QUORVEL_DESIGN
    quorvel::PreviewFiles files =
        call->design.given ? quorvel::previewFromDesign(call->design.input, call->params, globe, call->preview)
                           : quorvel::previewFromFile(quorvel::ByteView{file, size}, call->params, globe, call->preview);
#else
    quorvel::PreviewFiles files =
        quorvel::previewFromFile(quorvel::ByteView{file, size}, call->params, globe, call->preview);
#endif
    call->files[0] = std::move(files.globe);
    call->files[1] = std::move(files.band);
  });
}

// readFilaments: the list's text, the `size` bytes at `text`, read by the
// core into list 0 (qv_call_filament_*), its refusal a RangeError.
EMSCRIPTEN_KEEPALIVE bool qv_call_read_filaments(WebCall* call, const char* text, size_t size) {
  return guarded(call, [&] {
    quorvel::asRangeError([&] { call->globe.filaments = quorvel::readFilamentList(std::string(text, size)); });
  });
}

// checkColour and colourPlan: the colour lamp of the picture file's bytes
// or of the call's design, its report and zone map read with
// qv_call_colour_*; `entry` names the call in a refusal.
EMSCRIPTEN_KEEPALIVE bool qv_call_colour(WebCall* call, const uint8_t* file, size_t size, const char* entry) {
  return guarded(call, [&] {
    quorvel::checkGlobeOptions(call->globe);
    quorvel::needFilaments(call, entry);
    call->colour = quorvel::colourGlobeOf(call, file, size);
    // The solid itself is not asked for: its memory goes back at once.
    call->colour.mesh = quorvel::FinishedMesh{};
    call->colour.filamentOf = {};
  });
}

// 0 zones, 1 boundaryCells, 2 clippedCells, 3 segments, 4 bandRings, 5 the
// filaments' count, 6 + i filament i's volume (mm^3).
EMSCRIPTEN_KEEPALIVE double qv_call_colour_number(const WebCall* call, int index) {
  const quorvel::ColourGlobe& c = call->colour;
  switch (index) {
    case 0: return c.report.zones;
    case 1: return c.report.boundaryCells;
    case 2: return static_cast<double>(c.report.clippedCells);
    case 3: return c.zones.grid.segments;
    case 4: return c.zones.bandRings;
    case 5: return static_cast<double>(call->globe.filaments.size());
    default: {
      const size_t i = static_cast<size_t>(index - 6);
      return index >= 6 && i < c.report.volumeOf.size() ? c.report.volumeOf[i] : 0;
    }
  }
}

// The zone map's planes: kind 0 the filament of each band grid point, 1
// whether it was clipped; band ring by band ring, segment 0 first.
EMSCRIPTEN_KEEPALIVE const uint8_t* qv_call_colour_plane(const WebCall* call, int kind) {
  return (kind == 0 ? call->colour.zones.zone : call->colour.zones.clipped).data();
}
EMSCRIPTEN_KEEPALIVE size_t qv_call_colour_plane_size(const WebCall* call, int kind) {
  return (kind == 0 ? call->colour.zones.zone : call->colour.zones.clipped).size();
}

// suggestFilaments: `count` filaments for the picture or the design, read
// with qv_call_filament_* (list 1).
EMSCRIPTEN_KEEPALIVE bool qv_call_suggest(WebCall* call, const uint8_t* file, size_t size, double count) {
  return guarded(call, [&] {
    quorvel::checkGlobeOptions(call->globe);
    if (!quorvel::isFilamentCount(count)) throw quorvel::WebError(quorvel::kRangeError, quorvel::filamentCountMessage());
    const auto n = static_cast<uint32_t>(count);
#if QUORVEL_DESIGN
    if (call->design.given) {
      call->suggested = quorvel::suggestFilamentsForDesign(call->design.input, call->params, call->globe, n);
      return;
    }
#endif
    call->suggested = quorvel::suggestFilamentsForFile(quorvel::ByteView{file, size}, call->params, call->globe, n);
  });
}

// The refusal of a count that is no whole number from 2 to 8.
EMSCRIPTEN_KEEPALIVE const char* qv_filament_count_message() {
  static const std::string message = quorvel::filamentCountMessage();
  return message.c_str();
}

// The suggestion's count and its list's text, as the core writes it.
EMSCRIPTEN_KEEPALIVE size_t qv_call_suggested_count(const WebCall* call) { return call->suggested.size(); }
EMSCRIPTEN_KEEPALIVE const char* qv_call_suggested_text(const WebCall* call) {
  return quorvel::held(quorvel::filamentListText(call->suggested));
}

// Filament `index` of list 0 (the options' filaments, as read) or 1 (the
// suggestion): its '#rrggbb' colour and its transmission.
EMSCRIPTEN_KEEPALIVE const char* qv_call_filament_colour(const WebCall* call, int list, size_t index) {
  return quorvel::held(quorvel::filamentColour((list == 0 ? call->globe.filaments : call->suggested)[index]));
}
EMSCRIPTEN_KEEPALIVE double qv_call_filament_transmission(const WebCall* call, int list, size_t index) {
  return (list == 0 ? call->globe.filaments : call->suggested)[index].transmission;
}

}  // extern "C"
