// The package's own module, quorvel_globe.node: the globe from a picture
// file's bytes or a design (where the design library is built in: the
// design's JSON text and its files' bytes, handed to the core as they came)
// with the package's choices (as STL, or as the model text of
// a 3MF package), a colour lamp of several filaments (a painted 3MF, a zip
// of one STL per filament, its report, zone map and suggested filaments),
// the backlit preview of the same globe, the calibration strip, and the
// facts the web page draws with. It
// follows generateSTL's conventions: arguments read the same way, every
// native failure a script Error with its message unchanged.
#include <node_api.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/globe_arguments.h"
#include "binding/guarded_call.h"
#include "binding/script_buffer.h"
#include "binding/script_sink.h"
#include "common/memory.h"
#include "geometry/calibration_strip.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "geometry/globe_shape.h"
#include "colour/filaments.h"
#include "pipeline/colour_entries.h"
#include "pipeline/colour_pipeline.h"
#include "pipeline/design_pipeline.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/module_facts.h"
#include "pipeline/picture_summary.h"
#include "preview/backlit_preview.h"
#if QUORVEL_DESIGN
#include "package/design_package.h"
#include "pipeline/design_colour.h"
#endif
#if QUORVEL_PREVIEW_FILES
#include "pipeline/preview_pipeline.h"
#endif

namespace quorvel {
namespace {

constexpr int32_t kNodeApiVersion = 8;

napi_value makeNumber(napi_env env, double value) {
  napi_value number = nullptr;
  if (napi_create_double(env, value, &number) != napi_ok) throw std::runtime_error("Failed to create result");
  return number;
}

napi_value makeBoolean(napi_env env, bool value) {
  napi_value boolean = nullptr;
  if (napi_get_boolean(env, value, &boolean) != napi_ok) throw std::runtime_error("Failed to create result");
  return boolean;
}

napi_value makeUndefined(napi_env env) {
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

napi_value makeObject(napi_env env) {
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) throw std::runtime_error("Failed to create result");
  return object;
}

void setProperty(napi_env env, napi_value object, const char* key, napi_value value) {
  if (napi_set_named_property(env, object, key, value) != napi_ok) {
    throw std::runtime_error("Failed to create result");
  }
}

napi_value copyToBuffer(napi_env env, const ByteBuffer& bytes);

// What stream(sink) writes, handed to write a block at a time (the call
// then returning written()), or, without write, as a Buffer.
template <typename Stream, typename Written>
napi_value streamedOrReturned(napi_env env, napi_value write, const Stream& stream, const Written& written) {
  if (write != nullptr) {
    ScriptWriteSink sink(env, write);
    stream(sink);
    sink.flush();
    return written();
  }
  BufferSink sink;
  stream(sink);
  return copyToBuffer(env, sink.take());
}

// One filament's files (the STL, the model text) cannot hold a colour lamp.
void refuseFilaments(const GlobeOptions& options, const char* entry) {
  if (!options.filaments.empty()) throw ScriptError(ScriptError::Kind::kRange, oneFilamentFileMessage(entry));
}

// The entries that make only a colour lamp need its filaments.
void needFilaments(const GlobeOptions& options, const char* entry) {
  if (options.filaments.empty()) throw ScriptError(ScriptError::Kind::kRange, needFilamentsMessage(entry));
}

napi_value makeColourReport(napi_env env, const ColourReport& report, const std::vector<Filament>& filaments);

// The colour lamp of a picture file or of a design.
ColourGlobe colourGlobeOf(const PictureArgument& picture, const GlobeParams& params, const GlobeOptions& options) {
#if QUORVEL_DESIGN
  if (picture.isDesign) return colourGlobeFromDesign(picture.design, params, options);
#endif
  return colourGlobeFromFile(picture.file, params, options);
}

// The arguments (bytes, params, options) of an entry that reports on a
// colour lamp, and the lamp they make.
struct ColourCall {
  GlobeOptions options;
  ColourGlobe globe;
};
ColourCall readColourCall(napi_env env, napi_callback_info info, const char* entry) {
  napi_value argv[3] = {nullptr, nullptr, nullptr};
  readArguments(env, info, 3, argv, (std::string(entry) + "(pictureBytes, params, options) expected").c_str());
  const PictureArgument picture = readPictureArgument(env, argv[0], entry);
  const GlobeParams params = readGlobeParams(env, argv[1]);
  GlobeOptions options = readGlobeArgument(env, info, entry);
  needFilaments(options, entry);
  ColourGlobe globe = colourGlobeOf(picture, params, options);
  return {std::move(options), std::move(globe)};
}

// The mesh of a picture file or of a design, which the core reads.
FinishedMesh meshOf(const PictureArgument& picture, const GlobeParams& params, const GlobeOptions& options) {
#if QUORVEL_DESIGN
  if (picture.isDesign) return globeFromDesign(picture.design, params, options);
#endif
  return globeFromFileWithOptions(picture.file, params, options);
}

// generateGlobe(bytes, params, options?, write?): the globe's STL from the
// file itself rather than its base64 text; without options (or with the
// default ones) generateSTL's bytes. Returned as a Buffer, or, given
// write(buffer, length), handed to it a block at a time as it is written.
napi_value generateGlobeEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[2] = {nullptr, nullptr};
    readArguments(env, info, 2, argv, "generateGlobe(pictureBytes, params, options, write) expected");
    const PictureArgument picture = readPictureArgument(env, argv[0], "generateGlobe");
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const GlobeOptions options = readGlobeArgument(env, info, "generateGlobe");
    const napi_value write = readWriteArgument(env, info, 3, "generateGlobe");
    refuseFilaments(options, "generateGlobe");
    const FinishedMesh mesh = meshOf(picture, params, options);
    if (write != nullptr) {
      ScriptWriteSink sink(env, write);
      streamGlobeSTL(mesh, sink);
      sink.flush();
      return makeUndefined(env);
    }
    ScriptBufferAllocator buffer(env);
    writeGlobeSTL(mesh, buffer);
    return buffer.result();
  });
}

// generateGlobePackage(bytes, params, options, entries, write?): the 3MF
// package of the very mesh generateGlobe writes as STL from the same
// arguments: the entries in their order, the model (formatted and deflated
// on every core) where its bytes are null. A Buffer, or handed to write as
// generateGlobe's STL is. With options.filaments, the colour lamp painted
// by filament; handed to write, the call returns checkColour's report.
napi_value generateGlobePackageEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[4] = {nullptr, nullptr, nullptr, nullptr};
    readArguments(env, info, 4, argv, "generateGlobePackage(pictureBytes, params, options, entries, write) expected");
    const PictureArgument picture = readPictureArgument(env, argv[0], "generateGlobePackage");
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const GlobeOptions options = readGlobeArgument(env, info, "generateGlobePackage");
    std::vector<PackageEntry> entries = readPackageEntries(env, argv[3]);
    const napi_value write = readWriteArgument(env, info, 4, "generateGlobePackage");
    const bool colour = !options.filaments.empty();
    // A colour lamp's package is painted; one filament's is the plain mesh.
    ColourGlobe painted;
    FinishedMesh mesh;
    if (colour) {
      painted = colourGlobeOf(picture, params, options);
    } else {
      mesh = meshOf(picture, params, options);
    }
    // A design's package carries the design beside the mesh.
    auto stream = [&](ByteSink& sink) {
#if QUORVEL_DESIGN
      if (picture.isDesign && colour) return streamColourDesignPackage(painted, std::move(entries), picture.design, params, options, sink);
      if (picture.isDesign) return streamDesignPackage(mesh, std::move(entries), picture.design, params, options, sink);
#endif
      if (colour) return streamColourPackage(painted, entries, sink);
      streamGlobePackage(mesh, entries, sink);
    };
    return streamedOrReturned(env, write, stream, [&] {
      return colour ? makeColourReport(env, painted.report, options.filaments) : makeUndefined(env);
    });
  });
}

// generateGlobeModel(bytes, params, options?): the XML text of a 3MF
// package's 3D/3dmodel.model for the very mesh generateGlobe writes as STL
// from the same arguments. The script packs it (lib/threemf.js).
napi_value generateGlobeModelEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[2] = {nullptr, nullptr};
    readArguments(env, info, 2, argv, "generateGlobeModel(pictureBytes, params, options) expected");
    const PictureArgument picture = readPictureArgument(env, argv[0], "generateGlobeModel");
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const GlobeOptions options = readGlobeArgument(env, info, "generateGlobeModel");
    refuseFilaments(options, "generateGlobeModel");
    ScriptBufferAllocator buffer(env);
    writeGlobeModel(meshOf(picture, params, options), buffer);
    return buffer.result();
  });
}

// generateFilamentZip(bytes, params, options, write?): a colour lamp as a
// zip of one closed STL per filament, in the list's order; a Buffer, or
// handed to write as generateGlobe's STL is, the call then returning
// checkColour's report.
napi_value generateFilamentZipEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[3] = {nullptr, nullptr, nullptr};
    readArguments(env, info, 3, argv, "generateFilamentZip(pictureBytes, params, options, write) expected");
    const PictureArgument picture = readPictureArgument(env, argv[0], "generateFilamentZip");
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const GlobeOptions options = readGlobeArgument(env, info, "generateFilamentZip");
    const napi_value write = readWriteArgument(env, info, 3, "generateFilamentZip");
    needFilaments(options, "generateFilamentZip");
    const ColourGlobe globe = colourGlobeOf(picture, params, options);
    return streamedOrReturned(
        env, write, [&](ByteSink& sink) { streamFilamentZip(globe, sink); },
        [&] { return makeColourReport(env, globe.report, options.filaments); });
  });
}

napi_value makeString(napi_env env, const char* text);

// A filament as the script sees it: { colour: '#rrggbb', transmission }.
napi_value makeFilament(napi_env env, const Filament& filament) {
  napi_value object = makeObject(env);
  setProperty(env, object, "colour", makeString(env, filamentColour(filament).c_str()));
  setProperty(env, object, "transmission", makeNumber(env, filament.transmission));
  return object;
}

// The filaments in their order; with `volumes`, each with its volume (mm^3,
// 0 past the list's end) too.
napi_value makeFilaments(napi_env env, const std::vector<Filament>& filaments,
                         const std::vector<double>* volumes = nullptr) {
  napi_value list = nullptr;
  if (napi_create_array_with_length(env, filaments.size(), &list) != napi_ok) {
    throw std::runtime_error("Failed to create result");
  }
  for (size_t i = 0; i < filaments.size(); ++i) {
    napi_value entry = makeFilament(env, filaments[i]);
    if (volumes) setProperty(env, entry, "volume", makeNumber(env, i < volumes->size() ? (*volumes)[i] : 0.0));
    if (napi_set_element(env, list, static_cast<uint32_t>(i), entry) != napi_ok) {
      throw std::runtime_error("Failed to create result");
    }
  }
  return list;
}

// A colour lamp's report: { zones, boundaryCells, clippedCells, filaments:
// [{ colour, transmission, volume }] }, volume in mm^3.
napi_value makeColourReport(napi_env env, const ColourReport& report, const std::vector<Filament>& filaments) {
  napi_value result = makeObject(env);
  setProperty(env, result, "zones", makeNumber(env, report.zones));
  setProperty(env, result, "boundaryCells", makeNumber(env, report.boundaryCells));
  setProperty(env, result, "clippedCells", makeNumber(env, static_cast<double>(report.clippedCells)));
  setProperty(env, result, "filaments", makeFilaments(env, filaments, &report.volumeOf));
  return result;
}

// checkColour(bytes, params, options): the colour lamp's report, from the
// very solid generateFilamentZip and the painted package are made of.
napi_value checkColourEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    const ColourCall call = readColourCall(env, info, "checkColour");
    return makeColourReport(env, call.globe.report, call.options.filaments);
  });
}

// A plane of the zone map, band rings by segments, as bytes.
napi_value makeZonePlane(napi_env env, const std::vector<uint8_t>& plane) {
  uint8_t* data = nullptr;
  napi_value buffer = makeBuffer(env, plane.size(), &data);
  if (!plane.empty()) std::memcpy(data, plane.data(), plane.size());
  return buffer;
}

// colourPlan(bytes, params, options): { segments, bandRings, zones, clipped,
// report, filaments } of the colour lamp, zones and clipped a byte per band
// grid point (band ring by band ring, in the grid's order, segment 0 first).
napi_value colourPlanEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    const ColourCall call = readColourCall(env, info, "colourPlan");
    const ColourGlobe& globe = call.globe;
    const GlobeOptions& options = call.options;
    napi_value result = makeObject(env);
    setProperty(env, result, "segments", makeNumber(env, globe.zones.grid.segments));
    setProperty(env, result, "bandRings", makeNumber(env, globe.zones.bandRings));
    setProperty(env, result, "zones", makeZonePlane(env, globe.zones.zone));
    setProperty(env, result, "clipped", makeZonePlane(env, globe.zones.clipped));
    setProperty(env, result, "report", makeColourReport(env, globe.report, options.filaments));
    setProperty(env, result, "filaments", makeFilaments(env, options.filaments));
    return result;
  });
}

// readFilaments(text): [{ colour: '#rrggbb', transmission }], the list as
// the core reads it for options.filaments, or its refusal (RangeError).
napi_value readFilamentsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "readFilaments(text) expected");
    napi_valuetype type = napi_undefined;
    napi_typeof(env, argv[0], &type);
    if (type != napi_string) throw ScriptError(ScriptError::Kind::kType, "readFilaments: expected the list's text");
    std::vector<Filament> filaments;
    try {
      filaments = readFilamentList(readStringArgument(env, argv[0]));
    } catch (const std::runtime_error& e) {
      throw ScriptError(ScriptError::Kind::kRange, e.what());
    }
    return makeFilaments(env, filaments);
  });
}

// suggestFilaments(bytes, params, options, count): { filaments, text }, the
// `count` filaments suggested for the picture (mapped onto
// options.filaments when it holds any), and their list as the core writes
// it, which options.filaments takes back.
napi_value suggestFilamentsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[4] = {nullptr, nullptr, nullptr, nullptr};
    readArguments(env, info, 4, argv, "suggestFilaments(pictureBytes, params, options, count) expected");
    const PictureArgument picture = readPictureArgument(env, argv[0], "suggestFilaments");
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const GlobeOptions options = readGlobeArgument(env, info, "suggestFilaments");
    napi_valuetype type = napi_undefined;
    napi_typeof(env, argv[3], &type);
    const double count = type == napi_number ? readNumberArgument(env, argv[3]) : -1;
    if (!isFilamentCount(count)) {
      throw ScriptError(type == napi_number ? ScriptError::Kind::kRange : ScriptError::Kind::kType,
                        filamentCountMessage());
    }
    const auto n = static_cast<uint32_t>(count);
#if QUORVEL_DESIGN
    const std::vector<Filament> suggested = picture.isDesign
                                                ? suggestFilamentsForDesign(picture.design, params, options, n)
                                                : suggestFilamentsForFile(picture.file, params, options, n);
#else
    const std::vector<Filament> suggested = suggestFilamentsForFile(picture.file, params, options, n);
#endif
    napi_value result = makeObject(env);
    setProperty(env, result, "filaments", makeFilaments(env, suggested));
    setProperty(env, result, "text", makeString(env, filamentListText(suggested).c_str()));
    return result;
  });
}

// checkGlobeOptions(options): throws what generateGlobe would throw for
// them, so a caller can refuse them before any other work.
napi_value checkGlobeOptionsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "checkGlobeOptions(options) expected");
    if (isOptionsObject(env, argv[0], "checkGlobeOptions")) readGlobeOptions(env, argv[0], true);
    return makeUndefined(env);
  });
}

// calibrationStrip(thicknessMin, thicknessMax, steps): the strip's STL.
napi_value calibrationStripEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[3] = {nullptr, nullptr, nullptr};
    readArguments(env, info, 3, argv, "calibrationStrip(thicknessMin, thicknessMax, steps) expected");
    const double thicknessMin = readStripNumber(env, argv[0], "thicknessMin", 0.0);
    const double thicknessMax = readStripNumber(env, argv[1], "thicknessMax", thicknessMin);
    const double steps = readStripNumber(env, argv[2], "steps", thicknessMin);
    checkCalibrationStrip(thicknessMin, thicknessMax, steps);
    const FinishedMesh mesh = calibrationStripMesh(thicknessMin, thicknessMax, static_cast<uint32_t>(steps));
    ScriptBufferAllocator buffer(env);
    writeGlobeSTL(mesh, buffer);
    return buffer.result();
  });
}

// globeDimensions(params): the solid's measures, for the page's drawing,
// and the bore's width and depth, for choosing a light.
napi_value globeDimensionsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "globeDimensions(params) expected");
    const GlobeDimensions d = globeDimensions(readGlobeParams(env, argv[0]));
    napi_value result = makeObject(env);
    setProperty(env, result, "shellRadius", makeNumber(env, d.shellRadius));
    setProperty(env, result, "neckRadius", makeNumber(env, d.neckRadius));
    setProperty(env, result, "boreRadius", makeNumber(env, d.boreRadius));
    setProperty(env, result, "ledgeRadius", makeNumber(env, d.ledgeRadius));
    setProperty(env, result, "neckTopZ", makeNumber(env, d.neckTopZ));
    setProperty(env, result, "neckBottomZ", makeNumber(env, d.neckBottomZ));
    setProperty(env, result, "ledgeBottomZ", makeNumber(env, d.ledgeBottomZ));
    setProperty(env, result, "boreDiameter", makeNumber(env, d.boreDiameter));
    setProperty(env, result, "boreDepth", makeNumber(env, d.boreDepth));
    return result;
  });
}

napi_value copyToBuffer(napi_env env, const ByteBuffer& bytes) {
  uint8_t* data = nullptr;
  napi_value buffer = makeBuffer(env, bytes.size(), &data);
  if (bytes.size() != 0) std::memcpy(data, bytes.data(), bytes.size());
  return buffer;
}

#if QUORVEL_PREVIEW_FILES
// renderPreview(bytes, params, options): { globe, band }, two PNG files of
// the globe that generateGlobe builds with the same options.
napi_value renderPreviewEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[3] = {nullptr, nullptr, nullptr};
    readArguments(env, info, 3, argv, "renderPreview(pictureBytes, params, options) expected");
    const PictureArgument picture = readPictureArgument(env, argv[0], "renderPreview");
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const PreviewOptions options = readPreviewOptions(env, argv[2]);
    const GlobeOptions globe = readPreviewGlobeOptions(env, argv[2], options);
#if QUORVEL_DESIGN
    const PreviewFiles files = picture.isDesign ? previewFromDesign(picture.design, params, globe, options)
                                                : previewFromFile(picture.file, params, globe, options);
#else
    const PreviewFiles files = previewFromFile(picture.file, params, globe, options);
#endif
    napi_value result = makeObject(env);
    setProperty(env, result, "globe", copyToBuffer(env, files.globe));
    setProperty(env, result, "band", copyToBuffer(env, files.band));
    return result;
  });
}

// checkPreviewOptions(options): throws what renderPreview would throw for
// them, so a caller can refuse them before any other work.
napi_value checkPreviewOptionsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "checkPreviewOptions(options) expected");
    readPreviewGlobeOptions(env, argv[0], readPreviewOptions(env, argv[0]));
    return makeUndefined(env);
  });
}
#endif

napi_value makeString(napi_env env, const char* text) {
  napi_value value = nullptr;
  if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value) != napi_ok) {
    throw std::runtime_error("Failed to create result");
  }
  return value;
}

#if QUORVEL_DESIGN
napi_value makeStrings(napi_env env, const std::vector<std::string>& texts) {
  napi_value list = nullptr;
  if (napi_create_array_with_length(env, texts.size(), &list) != napi_ok) throw std::runtime_error("Failed to create result");
  for (size_t i = 0; i < texts.size(); ++i) {
    if (napi_set_element(env, list, static_cast<uint32_t>(i), makeString(env, texts[i].c_str())) != napi_ok) {
      throw std::runtime_error("Failed to create result");
    }
  }
  return list;
}

// Each layer's least size that prints: { layer, stroke, leastSize } for a
// text (its capital height), { layer, stroke, leastWidth } for a picture.
napi_value makeLeastSizes(napi_env env, const std::vector<LeastSize>& sizes) {
  napi_value list = nullptr;
  if (napi_create_array_with_length(env, sizes.size(), &list) != napi_ok) throw std::runtime_error("Failed to create result");
  for (size_t i = 0; i < sizes.size(); ++i) {
    const LeastSize& size = sizes[i];
    napi_value entry = makeObject(env);
    setProperty(env, entry, "layer", makeNumber(env, size.layer));
    setProperty(env, entry, "stroke", makeNumber(env, size.stroke));
    setProperty(env, entry, size.kind == Layer::Kind::kText ? "leastSize" : "leastWidth", makeNumber(env, size.size));
    if (napi_set_element(env, list, static_cast<uint32_t>(i), entry) != napi_ok) {
      throw std::runtime_error("Failed to create result");
    }
  }
  return list;
}
#endif

// checkDesign(design, params, options?): { warnings, notes, sizes } of a
// design, what the core finds in it without making the globe; throws what
// generateGlobe would throw for it.
napi_value checkDesignEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[2] = {nullptr, nullptr};
    readArguments(env, info, 2, argv, "checkDesign(design, params, options) expected");
    const DesignInput design = readDesignObject(env, argv[0], "checkDesign");
#if QUORVEL_DESIGN
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const GlobeOptions options = readGlobeArgument(env, info, "checkDesign");
    const DesignReport report = checkDesign(design, params, options);
    napi_value result = makeObject(env);
    setProperty(env, result, "warnings", makeStrings(env, report.warnings));
    setProperty(env, result, "notes", makeStrings(env, report.notes));
    setProperty(env, result, "sizes", makeLeastSizes(env, report.least));
    return result;
#else
    (void)design;
    return makeUndefined(env);  // not reached: a design is refused as it is read
#endif
  });
}

// readDesignFromPackage(bytes): { design: <JSON text>, files: { <name>:
// Buffer } }, the design a 3MF made from one carries, read by the core; a
// package without one, or damaged, is refused with the core's sentence.
napi_value readDesignFromPackageEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "readDesignFromPackage(packageBytes) expected");
    const ByteView bytes = readBufferArgument(env, argv[0], "readDesignFromPackage: expected a Buffer or Uint8Array");
#if QUORVEL_DESIGN
    const PackagedDesign design = readDesignFromPackage(bytes);
    napi_value result = makeObject(env);
    napi_value text = nullptr;
    if (napi_create_string_utf8(env, design.json.data(), design.json.size(), &text) != napi_ok) {
      throw std::runtime_error("Failed to create result");
    }
    setProperty(env, result, "design", text);
    napi_value files = makeObject(env);
    for (const auto& [name, file] : design.files) {
      if (napi_set_named_property(env, files, name.c_str(), copyToBuffer(env, file)) != napi_ok) {
        throw std::runtime_error("Failed to create result");
      }
    }
    setProperty(env, result, "files", files);
    return result;
#else
    (void)bytes;
    noDesignSupport();
    return makeUndefined(env);
#endif
  });
}

// describePicture(bytes, options?): { format, width, height, orientation,
// hasAlpha, thumbnail } of a picture file, thumbnail a PNG Buffer. A file
// that is no picture the module reads is refused from its first bytes with
// code ERR_NOT_A_PICTURE; a damaged one fails with the decoder's words.
napi_value describePictureEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "describePicture(pictureBytes, options) expected");
    const ByteView file = readBufferArgument(env, argv[0], "describePicture: expected a Buffer or Uint8Array");
    const PictureSummaryOptions options = readPictureSummaryArgument(env, info);
    PictureSummary summary;
    try {
      summary = summarizePicture(file, options);
    } catch (const NotAPictureError& e) {
      throw ScriptError(ScriptError::Kind::kError, e.what(), "ERR_NOT_A_PICTURE");
    }
    napi_value result = makeObject(env);
    setProperty(env, result, "format", makeString(env, summary.format));
    setProperty(env, result, "width", makeNumber(env, summary.width));
    setProperty(env, result, "height", makeNumber(env, summary.height));
    setProperty(env, result, "orientation", makeNumber(env, summary.orientation));
    setProperty(env, result, "hasAlpha", makeBoolean(env, summary.hasAlpha));
    setProperty(env, result, "thumbnail", copyToBuffer(env, summary.png));
    return result;
  });
}

// checkPictureOptions(options): throws what describePicture would throw
// for them, before any picture is read.
napi_value checkPictureOptionsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "checkPictureOptions(options) expected");
    readPictureSummaryOptions(env, argv[0]);
    return makeUndefined(env);
  });
}

// A fact of the core's tree (moduleFacts) as a script value: records as
// objects with their keys in order, lists as arrays.
napi_value makeFact(napi_env env, const FactValue& fact) {
  switch (fact.kind) {
    case FactValue::Kind::kNumber: return makeNumber(env, fact.number);
    case FactValue::Kind::kText: return makeString(env, fact.text.c_str());
    case FactValue::Kind::kBoolean: return makeBoolean(env, fact.number != 0);
    case FactValue::Kind::kList: {
      napi_value list = nullptr;
      if (napi_create_array_with_length(env, fact.items.size(), &list) != napi_ok) {
        throw std::runtime_error("Failed to create result");
      }
      for (size_t i = 0; i < fact.items.size(); ++i) {
        if (napi_set_element(env, list, static_cast<uint32_t>(i), makeFact(env, fact.items[i])) != napi_ok) {
          throw std::runtime_error("Failed to create result");
        }
      }
      return list;
    }
    case FactValue::Kind::kRecord: break;
  }
  napi_value record = makeObject(env);
  for (size_t i = 0; i < fact.items.size(); ++i) {
    setProperty(env, record, fact.keys[i].c_str(), makeFact(env, fact.items[i]));
  }
  return record;
}

// Constants the script side shows or draws with, from their one definition.
napi_value makeFacts(napi_env env) { return makeFact(env, moduleFacts(QUORVEL_DESIGN != 0)); }

// releaseFreedMemory(): gives freed heap pages back to the system, for a
// worker that goes idle; true when any were released.
napi_value releaseFreedMemoryEntry(napi_env env, napi_callback_info /*info*/) {
  return runGuarded(env, [&] { return makeBoolean(env, releaseFreedMemory()); });
}

}  // namespace
}  // namespace quorvel

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) {
  return quorvel::kNodeApiVersion;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value facts = nullptr;
  try {
    facts = quorvel::makeFacts(env);
  } catch (const std::exception&) {
    napi_throw_error(env, nullptr, "Failed to define exports");
    return exports;
  }
  const napi_property_descriptor descriptors[] = {
      {"generateGlobe", nullptr, quorvel::generateGlobeEntry, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"generateGlobeModel", nullptr, quorvel::generateGlobeModelEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"generateGlobePackage", nullptr, quorvel::generateGlobePackageEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"generateFilamentZip", nullptr, quorvel::generateFilamentZipEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"checkColour", nullptr, quorvel::checkColourEntry, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"colourPlan", nullptr, quorvel::colourPlanEntry, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"suggestFilaments", nullptr, quorvel::suggestFilamentsEntry, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"readFilaments", nullptr, quorvel::readFilamentsEntry, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"globeDimensions", nullptr, quorvel::globeDimensionsEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"checkGlobeOptions", nullptr, quorvel::checkGlobeOptionsEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"calibrationStrip", nullptr, quorvel::calibrationStripEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"describePicture", nullptr, quorvel::describePictureEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"checkPictureOptions", nullptr, quorvel::checkPictureOptionsEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"checkDesign", nullptr, quorvel::checkDesignEntry, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"readDesignFromPackage", nullptr, quorvel::readDesignFromPackageEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"facts", nullptr, nullptr, nullptr, nullptr, facts, napi_enumerable, nullptr},
#if QUORVEL_PREVIEW_FILES
      {"renderPreview", nullptr, quorvel::renderPreviewEntry, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"checkPreviewOptions", nullptr, quorvel::checkPreviewOptionsEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
#endif
      {"releaseFreedMemory", nullptr, quorvel::releaseFreedMemoryEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
  };
  if (napi_define_properties(env, exports, sizeof(descriptors) / sizeof(descriptors[0]),
                             descriptors) != napi_ok) {
    napi_throw_error(env, nullptr, "Failed to define exports");
  }
  return exports;
}

}  // extern "C"
