// The backlit preview's order of work: decode, sample the wall, render, encode.
#pragma once

#include "colour/zones.h"
#include "common/types.h"
#include "preview/backlit_preview.h"
#include "preview/preview_files.h"

namespace quorvel {

// Both views of a picture file as PNG files, showing the globe that
// globeFromFileWithOptions builds with the same globe options: the same
// decoding, the same grid and the same walls. With filaments, the colour
// lamp that colourGlobeFromFile builds: the same zone map, each cell lit
// through its own filament.
PreviewFiles previewFromFile(ByteView file, const GlobeParams& params, const GlobeOptions& globe,
                             const PreviewOptions& options);
// Both views of a decoded picture, as pictures.
PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const GlobeOptions& globe, const PreviewOptions& options);
PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const PreviewOptions& options);

// A colour lamp's wall as its mesh is built from the zone map: the map's
// walls, and each cell's filament (the zone of the cell's first grid point
// on a band ring, the base elsewhere). globe.filaments are the map's.
ShellWall colourShellWall(const ZoneMap& zones, const GlobeParams& params, const GlobeOptions& globe);
// Both views of a colour lamp's zone map (a design's, say), as files.
PreviewFiles previewFromZones(const ZoneMap& zones, const GlobeParams& params, const GlobeOptions& globe,
                              const PreviewOptions& options);

}  // namespace quorvel
