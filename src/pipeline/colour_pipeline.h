// A colour lamp's work in order: decode, sample the band's colour, plan the
// zones, build the one solid with each triangle's filament, check it, and
// write it as a painted 3MF or as one closed STL per filament.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "colour/zones.h"
#include "geometry/globe_generator.h"
#include "common/types.h"
#include "mesh/filament_pieces.h"
#include "output/byte_sink.h"
#include "output/threemf_package.h"
#include "pipeline/globe_pipeline.h"

namespace quorvel {

// The zone map as the generator reads walls: ring by ring, with each band
// cell's filament.
class ZoneWalls final : public RingWalls {
 public:
  explicit ZoneWalls(const ZoneMap& zones) : zones_(zones) {}
  GridSize grid() const override { return zones_.grid; }
  double theta(uint32_t ring) const override { return zones_.theta[ring]; }
  void sampleRing(uint32_t ring, WallSample* out) const override { zones_.sampleRing(ring, out); }
  const uint8_t* ringFilaments(uint32_t ring) const override {
    const int32_t band = zones_.bandIndex[ring];
    return band < 0 ? nullptr : &zones_.zone[static_cast<size_t>(band) * zones_.grid.segments];
  }
  WallSample wallOf(uint32_t ring, uint32_t segment, uint8_t filament) const override {
    return zones_.wallOf(ring, segment, filament);
  }

 private:
  const ZoneMap& zones_;
};

// What the maker is told of a colour lamp: its zones, and each filament's
// share of the solid.
struct ColourReport {
  uint32_t zones = 0;
  uint32_t boundaryCells = 0;
  uint64_t clippedCells = 0;
  std::vector<double> volumeOf;  // per filament, mm^3 of the solid printed in it
};

// The one closed, checked solid and the filament of every kept triangle,
// in the triangles' order; the zone map it was made from.
struct ColourGlobe {
  FinishedMesh mesh;
  std::vector<uint8_t> filamentOf;  // per triangle of mesh
  ZoneMap zones;
  ColourReport report;
  std::vector<Filament> filaments;  // options.filaments
  // Where cells of two filaments meet, and the grid points where one
  // filament's cells touch at a corner alone: what cuts the solid into one
  // piece per filament (filamentPieces).
  std::vector<ZoneWall> zoneWalls;
  std::vector<std::pair<uint32_t, uint32_t>> cornerPoints;
  // The triangles between two filaments' walls, ascending: the solid's,
  // no piece's.
  std::vector<uint32_t> stepFaces;
};

// options.filaments must hold 2 to 8 (checkGlobeOptions). The picture is
// decoded as globeFromFileWithOptions decodes it.
ColourGlobe colourGlobeFromFile(ByteView file, const GlobeParams& params, const GlobeOptions& options);
// From a decoded picture (a composed design band with its band options).
// `forced` is planZones': empty, or a filament (or -1) per band grid point
// that the cell must be printed in (a design's lettering).
ColourGlobe colourGlobeFromPicture(RgbaImage picture, const GlobeParams& params, const GlobeOptions& options,
                                   const std::vector<int16_t>& forced = {});

// The painted 3MF: the caller's entries in their order (one the model),
// each triangle carrying its filament for the slicers that read paint.
void streamColourPackage(const ColourGlobe& globe, const std::vector<PackageEntry>& entries, ByteSink& sink);

// One closed solid per filament, in the list's order, each edge-checked:
// the pieces meet face to face and together are the one solid.
FilamentPieces filamentPieces(const ColourGlobe& globe);

// A zip of those pieces as binary STL files, lamp-<n>-<rrggbb>.stl with n
// from 1 in the list's order; a filament that no cell took has none.
void streamFilamentZip(const ColourGlobe& globe, ByteSink& sink);

// `count` filaments suggested for a picture file as the lamp would lay it
// (suggestFilaments), mapped onto options.filaments when it holds any.
std::vector<Filament> suggestFilamentsForFile(ByteView file, const GlobeParams& params, const GlobeOptions& options,
                                              uint32_t count);

}  // namespace quorvel
