// Script values to the globe module's options: generateGlobe's, the
// preview's and describePicture's. Unlike the shape parameters these are
// checked for range as they are read, each refusal in the words the script
// sees.
#pragma once

#include <string>

#include <node_api.h>

#include <cstddef>
#include <vector>

#include "common/types.h"
#include "output/threemf_package.h"
#include "pipeline/design_pipeline.h"
#include "pipeline/picture_summary.h"
#if QUORVEL_PREVIEW_FILES
#include "preview/backlit_preview.h"
#endif

namespace quorvel {

// Every argument the entry names, or the usage message.
void readArguments(napi_env env, napi_callback_info info, size_t count, napi_value* argv,
                   const char* usage);

// An options argument: an object, or undefined or null for the defaults.
bool isOptionsObject(napi_env env, napi_value value, const char* entry);

// The bytes of a Buffer or Uint8Array, borrowed for the call; anything else
// is a TypeError with `refusal` (its words ending in what was given, where
// the caller adds it).
ByteView readBufferArgument(napi_env env, napi_value value, const std::string& refusal);

// tone, sampling, detail, fit, repeat, orientation, mount, limitInputPixels,
// filaments (the list's text, which the core reads), zoneWidth and, when
// asked for, transmission; absent keys keep the defaults, which build
// generateSTL's globe. The whole is checked by checkGlobeOptions.
GlobeOptions readGlobeOptions(napi_env env, napi_value object, bool withTransmission);

// The third argument of generateGlobe and generateGlobeModel, when given.
GlobeOptions readGlobeArgument(napi_env env, napi_callback_info info, const char* entry);

// A number argument of calibrationStrip; any other type is refused with
// the strip's message.
double readStripNumber(napi_env env, napi_value value, const char* argument, double thicknessMin);

#if QUORVEL_PREVIEW_FILES
// transmission, size (the square side view), bandWidth (the band is a
// quarter as tall) and neckDown; absent keys keep the defaults (neckDown
// then follows the mount).
PreviewOptions readPreviewOptions(napi_env env, napi_value object);

// The globe options of the same object. Its transmission is the preview's
// light and, with the photometric tone, also the globe's, which then must
// let some light through.
GlobeOptions readPreviewGlobeOptions(napi_env env, napi_value object, const PreviewOptions& preview);
#endif

// side, orientation and limitInputPixels of describePicture; absent or
// undefined keys keep the defaults. A value of the wrong type is a
// TypeError, one of the right type that is refused a RangeError.
PictureSummaryOptions readPictureSummaryOptions(napi_env env, napi_value object);

// The options argument of describePicture, when given.
PictureSummaryOptions readPictureSummaryArgument(napi_env env, napi_callback_info info);

// The optional function argument at `index` (the writer of a streamed
// file), or nullptr when it is absent or undefined; a TypeError otherwise.
napi_value readWriteArgument(napi_env env, napi_callback_info info, size_t index, const char* entry);

// What a call that takes a picture was given: a picture file's bytes, or a
// design as { design: <JSON text>, files: { <name>: Buffer|Uint8Array } },
// its text copied and its files' bytes borrowed for the call. The core
// alone reads the design; every file stands under both kinds.
struct PictureArgument {
  bool isDesign = false;
  ByteView file;
  DesignInput design;
};

// The first argument of generateGlobe, generateGlobeModel,
// generateGlobePackage and renderPreview. A design in a build without the
// design library is refused with noDesignSupport's plain Error; anything
// else that is not a Buffer or Uint8Array with readBytesArgument's.
PictureArgument readPictureArgument(napi_env env, napi_value value, const char* entry);

// A design object alone (checkDesign's first argument).
DesignInput readDesignObject(napi_env env, napi_value value, const char* entry);

// The refusal of a design by a build that has no design library.
[[noreturn]] void noDesignSupport();

// A 3MF package's entries: an array of [name, bytes], with null as the
// bytes of the one entry that is the model.
std::vector<PackageEntry> readPackageEntries(napi_env env, napi_value value);

}  // namespace quorvel
