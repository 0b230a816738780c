// A design as a colour lamp: its band composed as the one-filament design
// composes it, then planned into zones and built as a colour lamp from a
// picture is; a text layer that names its own filament prints in it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "output/byte_sink.h"
#include "output/threemf_package.h"
#include "pipeline/colour_pipeline.h"
#include "pipeline/design_pipeline.h"
#include "preview/backlit_preview.h"
#include "preview/preview_files.h"

namespace quorvel {

// options.filaments must hold 2 to 8. A design with no visible layer is its
// background's single picture (colourGlobeFromFile with the background's
// fit, repeat and turn), so it gives the very bytes of that picture's lamp.
ColourGlobe colourGlobeFromDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options);

// The painted 3MF of a design's colour lamp, carrying the design with the
// sizes and options it was made with (its filaments among them), as the
// one-filament package does.
void streamColourDesignPackage(const ColourGlobe& globe, std::vector<PackageEntry> entries, const DesignInput& input,
                               const GlobeParams& params, const GlobeOptions& options, ByteSink& sink);

// Both preview views of a design's colour lamp, from the zone map its mesh
// is built from (the text layers' filaments kept).
PreviewFiles previewFromColourDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options,
                                     const PreviewOptions& preview);

// `count` filaments suggested for the design's band, mapped onto
// options.filaments when it holds any.
std::vector<Filament> suggestFilamentsForDesign(const DesignInput& input, const GlobeParams& params,
                                                const GlobeOptions& options, uint32_t count);

}  // namespace quorvel
