// The wasm engine's entries: the native globe module's generateGlobe,
// generateGlobeModel and renderPreview on the same core, as C functions that
// engine_api.js calls. A call is an object that takes the sizes and the
// options one key at a time, runs once and holds its files until freed; a
// refusal or a failure leaves its message in the call, in the words the
// native module throws.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/types.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/preview_pipeline.h"
#include "preview/backlit_preview.h"

namespace quorvel {
namespace {

struct WebCall {
  GlobeParams params;
  GlobeOptions globe;
  PreviewOptions preview;
  ByteBuffer files[2];  // the STL or the model text; the preview's globe and band
  std::string error;
};

// Runs `work`, keeping a failure's message in the call; true when it ran.
template <class Work>
bool guarded(WebCall* call, Work&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    call->error = e.what();
  } catch (...) {
    call->error = "Unknown native failure";
  }
  return false;
}

template <class Enum>
void setWord(const char* key, const std::string& word, Enum* field) {
  if (!parseOption(word, field)) throw std::runtime_error(optionMessage(key, scriptString(word)));
}

// A preview side: a whole number, else the range check refuses it.
int32_t side(double value) {
  const double t = std::trunc(value);
  return t == value && t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int32_t>(t) : 0;
}

}  // namespace
}  // namespace quorvel

using quorvel::WebCall;

extern "C" {

EMSCRIPTEN_KEEPALIVE WebCall* qv_call_new() { return new WebCall(); }

EMSCRIPTEN_KEEPALIVE void qv_call_free(WebCall* call) { delete call; }

EMSCRIPTEN_KEEPALIVE const char* qv_call_error(const WebCall* call) { return call->error.c_str(); }

EMSCRIPTEN_KEEPALIVE const uint8_t* qv_call_file(const WebCall* call, int index) {
  return call->files[index].data();
}

EMSCRIPTEN_KEEPALIVE size_t qv_call_file_size(const WebCall* call, int index) {
  return call->files[index].size();
}

// One size of the globe, as the native module reads it: flattenBottom
// nonzero for true, the others numbers. Unknown keys are ignored there too.
EMSCRIPTEN_KEEPALIVE void qv_call_param(WebCall* call, const char* key, double value) {
  quorvel::GlobeParams& p = call->params;
  double* const numbers[] = {&p.diameter, &p.thicknessMax, &p.thicknessMin, &p.topHoleDiameter,
                             &p.cylinderOuter, &p.ledgeOuter, &p.cylinderHeight,
                             &p.cylinderThickness, &p.xShift};
  const char* const names[] = {"diameter", "thicknessMax", "thicknessMin", "topHoleDiameter",
                               "cylinderOuter", "ledgeOuter", "cylinderHeight",
                               "cylinderThickness", "xShift"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (std::strcmp(key, names[i]) == 0) *numbers[i] = value;
  }
  if (std::strcmp(key, "flattenBottom") == 0) p.flattenBottom = value != 0;
}

// A word option (tone, sampling, fit, orientation); false with the
// message when the word is none of the option's.
EMSCRIPTEN_KEEPALIVE bool qv_call_word(WebCall* call, const char* key, const char* word) {
  return guarded(call, [&] {
    quorvel::GlobeOptions& o = call->globe;
    const std::string k = key;
    if (k == "tone") quorvel::setWord(key, word, &o.tone);
    if (k == "sampling") quorvel::setWord(key, word, &o.sampling);
    if (k == "fit") quorvel::setWord(key, word, &o.fit);
    if (k == "orientation") quorvel::setWord(key, word, &o.orientation);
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
  });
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

// The message of a refused value that the script side shows itself (one
// of the wrong type).
EMSCRIPTEN_KEEPALIVE void qv_call_refuse(WebCall* call, const char* key, const char* shown) {
  call->error = quorvel::optionMessage(key, shown);
}

// checkGlobeOptions: the options as a whole (repeat with fit, say).
EMSCRIPTEN_KEEPALIVE bool qv_call_check_globe(WebCall* call) {
  return guarded(call, [&] { quorvel::checkGlobeOptions(call->globe); });
}

// generateGlobe (model 0: file 0 the STL) or generateGlobeModel (model 1:
// file 0 the 3MF model text) of the picture file's bytes.
EMSCRIPTEN_KEEPALIVE bool qv_call_globe(WebCall* call, const uint8_t* file, size_t size, int model) {
  return guarded(call, [&] {
    quorvel::checkGlobeOptions(call->globe);
    quorvel::FinishedMesh mesh =
        quorvel::globeFromFileWithOptions(quorvel::ByteView{file, size}, call->params, call->globe);
    quorvel::ByteBuffer& out = call->files[0];
    auto allocate = [&](size_t bytes) {
      out = quorvel::ByteBuffer::zeroed(bytes);
      return out.data();
    };
    if (model != 0) {
      quorvel::writeGlobeModel(std::move(mesh), allocate);
    } else {
      quorvel::writeGlobeSTL(mesh, allocate);
    }
  });
}

// renderPreview: files 0 and 1 the side view's and the band's PNG. The
// preview's transmission is its light and, with the photometric tone, the
// globe's too.
EMSCRIPTEN_KEEPALIVE bool qv_call_preview(WebCall* call, const uint8_t* file, size_t size) {
  return guarded(call, [&] {
    quorvel::checkPreviewOptions(call->preview);
    quorvel::GlobeOptions globe = call->globe;
    if (globe.tone == quorvel::Tone::kPhotometric) globe.transmission = call->preview.transmission;
    quorvel::checkGlobeOptions(globe);
    quorvel::PreviewFiles files =
        quorvel::previewFromFile(quorvel::ByteView{file, size}, call->params, globe, call->preview);
    call->files[0] = std::move(files.globe);
    call->files[1] = std::move(files.band);
  });
}

}  // extern "C"
