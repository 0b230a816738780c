// The order of a design's work: read its JSON once, decode its pictures,
// compose them with its text into one band, and hand the band to the
// sampler as a single picture is handed today. The modules and the engine
// in the browser give the JSON text and the files' bytes as they came.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "design/compose.h"
#include "design/design.h"
#include "design/printability.h"
#include "geometry/shell_sampler.h"
#include "output/threemf_package.h"
#include "pipeline/globe_pipeline.h"
#include "preview/backlit_preview.h"
#include "preview/preview_files.h"

namespace quorvel {

// A design as a binding hands it over: its JSON text and the bytes of every
// file it names (views of bytes the caller keeps for the call). A name may
// stand under both kinds of file; the design says which it is.
struct DesignInput {
  std::string json;
  DesignFiles files;
};

// What a design would meet, found without making a globe: the reading's
// notes (an empty text left out), the warnings of what cannot print, and
// each layer's least size that prints as a number.
struct DesignReport {
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  std::vector<LeastSize> least;
};

// Throws what the globe of the same design would throw: the options
// (checkGlobeOptions), the design's JSON (readDesign), a picture or font
// not given or that does not read, the pixel limit, and, for a colour lamp,
// a text layer's filament beyond options.filaments (checkLayerFilaments).
DesignReport checkDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options);

// The samples of a design, for the mesh and the preview alike. With no
// visible layer the background takes the single picture's path
// (sampleFileForGlobe) with its fit and repeat as the options' and its
// turn as the xShift, so its bytes are today's; with no background either,
// a plain white picture. Otherwise the composed band, read as a stretched
// picture. params.xShift is not read: the design's turns place everything.
ShellSampler sampleDesignForGlobe(const DesignInput& input, const GlobeParams& params,
                                  const GlobeOptions& options);

// The closed, checked mesh of a design.
FinishedMesh globeFromDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options);

// The 3MF package of a design's mesh: the caller's entries in their order,
// then, for a design with layers, the design itself (package/design_package.h),
// so that opening the package gives it back with the sizes and options the
// mesh was made with; a design without layers gives the single picture's
// package exactly.
void streamDesignPackage(const FinishedMesh& mesh, std::vector<PackageEntry> entries, const DesignInput& input,
                         const GlobeParams& params, const GlobeOptions& options, ByteSink& sink);

// Both preview views of a design, as previewFromFile makes them of a file.
PreviewFiles previewFromDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& globe,
                               const PreviewOptions& options);

// The pipeline's decoding of a design's pictures, each no larger than
// composing lays it, for composeDesign.
ScalingPictureReader scalingDesignReader();

// A background with no visible layer over it, as the single picture it
// stands for: its file, read with its fit and repeat as the options' and
// its turn as the xShift. Throws where its picture was not given.
struct SinglePicture {
  ByteView file;
  GlobeParams params;
  GlobeOptions options;
};
SinglePicture backgroundAlone(const Background& background, const DesignFiles& files, const GlobeParams& params,
                              const GlobeOptions& options);

// A text layer's filament beyond the colour lamp's list, refused naming the
// layer.
void checkLayerFilaments(const Design& design, const GlobeOptions& options);

// One white pixel: a design of nothing is the thinnest wall everywhere.
RgbaImage whitePicture();

// The xShift that --turn `degrees` gives, in [0, 1), by the very arithmetic
// of the package's turnToXShift, so that a background's turn and the same
// --turn give the same bytes.
double xShiftOfTurn(double degrees);

}  // namespace quorvel
