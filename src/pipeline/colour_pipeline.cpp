// A colour lamp's stages in their order; each stage's own file says how it
// does its part.
#include "pipeline/colour_pipeline.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "colour/colour_band.h"
#include "colour/filaments.h"
#include "geometry/globe_generator.h"
#include "geometry/globe_options.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "mesh/filament_pieces.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#include "output/stl_zip.h"
#include "output/threemf_package.h"

namespace quorvel {
namespace {

// A coordinate as the STL writes it. Out of line on purpose: GCC 12's
// vectoriser, narrowing the three coordinates side by side, drops their
// round trip through float altogether.
[[gnu::noinline]] double asWritten(double v) { return static_cast<float>(v); }


void checkColourOptions(const GlobeOptions& options) {
  checkGlobeOptions(options);
  const size_t count = options.filaments.size();
  if (count < kMinFilaments || count > kMaxFilaments) {
    throw std::runtime_error("A colour lamp takes 2 to 8 filaments; options.filaments holds " +
                             std::to_string(count));
  }
}

std::string entryName(size_t index, const Filament& filament) {
  char name[64];
  std::snprintf(name, sizeof name, "lamp-%zu-%02x%02x%02x.stl", index + 1, filament.red, filament.green,
                filament.blue);
  return name;
}

}  // namespace

ColourGlobe colourGlobeFromPicture(RgbaImage picture, const GlobeParams& params, const GlobeOptions& options,
                                   const std::vector<int16_t>& forced) {
  checkColourOptions(options);
  ColourGlobe globe;
  {
    const RgbaImage prepared = preparePicture(std::move(picture));
    const ColourBand band = sampleColourBand(prepared, params, options);
    globe.zones = planZones(band, params, options, forced);
  }  // the picture and its colours are no longer needed
  GlobeMesh raw = buildGlobeMesh(ZoneWalls(globe.zones), params);
  filterTrianglesInPlace(raw.vertices, raw.triangles, boreFilterLimit(globeDimensions(params)), raw.filamentOf);
  validateManifold(raw.vertices, raw.triangles);

  globe.filaments = options.filaments;
  globe.report.zones = globe.zones.zones;
  globe.report.boundaryCells = globe.zones.boundaryCells;
  for (const uint8_t c : globe.zones.clipped) globe.report.clippedCells += c != 0;
  globe.report.volumeOf =
      pieceVolumes(raw.vertices, raw.triangles, raw.filamentOf, raw.zoneWalls, options.filaments.size());
  // The paint is the filament alone; the pieces find the steps again by
  // their list.
  for (uint32_t t = 0; t < raw.filamentOf.size(); ++t) {
    if (raw.filamentOf[t] & kStepFace) {
      raw.filamentOf[t] &= static_cast<uint8_t>(~kStepFace);
      globe.stepFaces.push_back(t);
    }
  }
  globe.mesh.vertices = std::move(raw.vertices);
  globe.mesh.triangles = std::move(raw.triangles);
  globe.filamentOf = std::move(raw.filamentOf);
  globe.zoneWalls = std::move(raw.zoneWalls);
  globe.cornerPoints = std::move(raw.cornerPoints);
  return globe;
}

ColourGlobe colourGlobeFromFile(ByteView file, const GlobeParams& params, const GlobeOptions& options) {
  checkColourOptions(options);
  return colourGlobeFromPicture(pictureForGlobe(file, options), params, options);
}

void streamColourPackage(const ColourGlobe& globe, const std::vector<PackageEntry>& entries, ByteSink& sink) {
  writeThreeMfPackage(globe.mesh.vertices, globe.mesh.triangles, entries, sink, &globe.filamentOf);
}

FilamentPieces filamentPieces(const ColourGlobe& globe) {
  std::vector<uint8_t> marks = globe.filamentOf;
  for (const uint32_t t : globe.stepFaces) marks[t] |= kStepFace;
  FilamentPieces pieces = splitByFilament(globe.mesh.vertices, globe.mesh.triangles, marks, globe.zoneWalls,
                                          globe.cornerPoints, globe.filaments.size());
  for (const std::vector<Triangle>& piece : pieces.triangles) validateManifold(pieces.vertices, piece);
  return pieces;
}

void streamFilamentZip(const ColourGlobe& globe, ByteSink& sink) {
  FilamentPieces pieces = filamentPieces(globe);
  // The STL keeps floats, and the runtimes round some doubles of the pool
  // apart in their last bits: a radial wall's normal, whose upright part is
  // rounding noise, would then differ from engine to engine. Its normal
  // from the corners as written is the same everywhere.
  for (Vec3& v : pieces.vertices) v = {asWritten(v.x), asWritten(v.y), asWritten(v.z)};
  std::vector<STLEntry> entries;
  for (size_t f = 0; f < pieces.triangles.size(); ++f) {
    // A filament no cell took prints nothing: an empty STL would only be
    // refused by the slicer it is opened in.
    if (pieces.triangles[f].empty()) continue;
    entries.push_back({entryName(f, globe.filaments[f]), &pieces.triangles[f]});
  }
  writeSTLZip(pieces.vertices, entries, sink);
}

std::vector<Filament> suggestFilamentsForFile(ByteView file, const GlobeParams& params, const GlobeOptions& options,
                                              uint32_t count) {
  checkGlobeOptions(options);
  if (count < kMinFilaments || count > kMaxFilaments) {
    throw std::runtime_error("A colour lamp takes 2 to 8 filaments; " + std::to_string(count) + " were asked for");
  }
  const RgbaImage prepared = preparePicture(pictureForGlobe(file, options));
  return suggestFilaments(sampleColourBand(prepared, params, options), count, options.filaments);
}

}  // namespace quorvel
