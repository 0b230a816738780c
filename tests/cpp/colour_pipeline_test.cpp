// A colour lamp of the sample picture in four filaments, through the whole
// pipeline: the one solid and its paint, the painted package as a reader
// sees it, and the zip of one closed STL per filament whose volumes add up
// to the solid's.
#include "pipeline/colour_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour/filaments.h"
#include "mesh/manifold_check.h"
#include "output/stl_writer.h"
#include "output/threemf_model.h"
#include "output/zip_reader.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::orientedEdgeFaults;
using testing_support::readFloat;
using testing_support::readU32;
using testing_support::signedVolume;

ByteBuffer readSample() {
  std::ifstream in(QUORVEL_SAMPLE_PICTURE, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ByteBuffer file;
  file.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return file;
}

GlobeOptions fourFilaments() {
  GlobeOptions options;
  options.filaments = readFilamentList("white,#2050c0,#3a7d2c,#8b5a2b");
  return options;
}

const ColourGlobe& sampleLamp() {
  static const ColourGlobe globe = [] {
    const ByteBuffer file = readSample();
    return colourGlobeFromFile(ByteView{file.data(), file.size()}, GlobeParams{}, fourFilaments());
  }();
  return globe;
}

// The volume a binary STL encloses, read from its float corners.
double stlVolume(const ByteBuffer& stl) {
  const uint32_t facets = readU32(stl, 80);
  double sum = 0;
  for (uint32_t f = 0; f < facets; ++f) {
    const size_t at = 84 + 50 * static_cast<size_t>(f) + 12;
    double p[9];
    for (int k = 0; k < 9; ++k) p[k] = readFloat(stl, at + 4 * k);
    sum += p[0] * (p[4] * p[8] - p[5] * p[7]) + p[1] * (p[5] * p[6] - p[3] * p[8]) + p[2] * (p[3] * p[7] - p[4] * p[6]);
  }
  return sum / 6;
}

TEST(ColourPipeline, SampleLampIsOneSolidPaintedInItsZones) {
  const ColourGlobe& globe = sampleLamp();
  ASSERT_EQ(globe.filamentOf.size(), globe.mesh.triangles.size());
  EXPECT_NO_THROW(validateManifold(globe.mesh.vertices, globe.mesh.triangles));
  // Every filament prints some of the band, and only the band's cells
  // carry any but the base: as many triangles as cells, four each.
  std::vector<uint64_t> triangles(4, 0);
  for (const uint8_t f : globe.filamentOf) ++triangles[f];
  for (const uint32_t t : globe.stepFaces) --triangles[globe.filamentOf[t]];
  ASSERT_EQ(globe.zones.cellsOf.size(), 4u);
  for (size_t f = 1; f < 4; ++f) {
    EXPECT_GT(globe.zones.cellsOf[f], 0u) << f;
    EXPECT_EQ(triangles[f], 4 * globe.zones.cellsOf[f]) << f;
  }
  EXPECT_EQ(globe.report.zones, globe.zones.zones);
  EXPECT_EQ(globe.report.boundaryCells, globe.zones.boundaryCells);
  uint64_t clipped = 0;
  for (const uint8_t c : globe.zones.clipped) clipped += c != 0;
  EXPECT_EQ(globe.report.clippedCells, clipped);
}

TEST(ColourPipeline, PiecesAreClosedAndTheirVolumesAreTheSolids) {
  const ColourGlobe& globe = sampleLamp();
  const FilamentPieces pieces = filamentPieces(globe);
  ASSERT_EQ(pieces.triangles.size(), 4u);
  ASSERT_EQ(globe.report.volumeOf.size(), 4u);
  const double solid = signedVolume(globe.mesh.vertices, globe.mesh.triangles);
  double sum = 0;
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(orientedEdgeFaults(pieces.triangles[f]), "") << f;
    const double volume = signedVolume(pieces.vertices, pieces.triangles[f]);
    EXPECT_GT(volume, 0.0) << f;
    EXPECT_NEAR(globe.report.volumeOf[f], volume, 1e-9 * solid) << f;
    sum += volume;
  }
  EXPECT_NEAR(sum, solid, 1e-6 * solid);
}

TEST(ColourPipeline, ZipHoldsEachPieceAsAnSTL) {
  const ColourGlobe& globe = sampleLamp();
  BufferSink sink;
  streamFilamentZip(globe, sink);
  const ByteBuffer archive = sink.take();
  const ZipReader reader(ByteView{archive.data(), archive.size()});
  const std::vector<std::string> names{"lamp-1-ffffff.stl", "lamp-2-2050c0.stl", "lamp-3-3a7d2c.stl",
                                       "lamp-4-8b5a2b.stl"};
  ASSERT_EQ(reader.entries().size(), names.size());
  const double solid = signedVolume(globe.mesh.vertices, globe.mesh.triangles);
  const FilamentPieces pieces = filamentPieces(globe);
  double sum = 0;
  for (size_t f = 0; f < names.size(); ++f) {
    EXPECT_EQ(reader.entries()[f].name, names[f]);
    const ByteBuffer stl = reader.read(reader.entries()[f], 1u << 30);
    const ByteBuffer expected = writeBinarySTL(pieces.vertices, pieces.triangles[f]);
    ASSERT_EQ(stl.size(), expected.size()) << names[f];
    // The piece's corners, and each normal as the writer makes it from the
    // corners as written, so that no engine's rounding below a float's
    // precision shows in a radial wall's noise-sized normal.
    size_t faults = 0;
    for (size_t at = 84; at < stl.size(); at += 50) {
      faults += std::memcmp(stl.data() + at + 12, expected.data() + at + 12, 36) != 0;
      double p[9];
      for (int k = 0; k < 9; ++k) p[k] = readFloat(stl, at + 12 + 4 * k);
      const double e1x = p[3] - p[0], e1y = p[4] - p[1], e1z = p[5] - p[2];
      const double e2x = p[6] - p[0], e2y = p[7] - p[1], e2z = p[8] - p[2];
      const double nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
      const double len = std::max(std::sqrt((nx * nx + ny * ny) + nz * nz), 1e-12);
      faults += static_cast<float>(nx / len) != readFloat(stl, at) || static_cast<float>(ny / len) != readFloat(stl, at + 4) ||
                static_cast<float>(nz / len) != readFloat(stl, at + 8);
    }
    EXPECT_EQ(faults, 0u) << names[f];
    sum += stlVolume(stl);
  }
  // The floats of the files still fill the solid to a part in a million.
  EXPECT_NEAR(sum, solid, 1e-6 * solid);
}

// A filament of the list that no cell took has no file: it would hold no
// facet, which slicers refuse to open.
TEST(ColourPipeline, ZipLeavesOutAFilamentThatPrintsNothing) {
  ColourGlobe globe = sampleLamp();
  globe.filaments.push_back(Filament{255, 0, 255, 0.3});
  BufferSink sink;
  streamFilamentZip(globe, sink);
  const ByteBuffer archive = sink.take();
  const ZipReader reader(ByteView{archive.data(), archive.size()});
  ASSERT_EQ(reader.entries().size(), 4u);
  EXPECT_EQ(reader.entries()[3].name, "lamp-4-8b5a2b.stl");
}

TEST(ColourPipeline, PackagePaintsEveryTriangle) {
  const ColourGlobe& globe = sampleLamp();
  std::vector<PackageEntry> entries(2);
  entries[0].name = "3D/3dmodel.model";
  entries[0].isModel = true;
  entries[1].name = "Metadata/note.txt";
  entries[1].bytes.append(reinterpret_cast<const uint8_t*>("note"), 4);
  BufferSink sink;
  streamColourPackage(globe, entries, sink);
  const ByteBuffer archive = sink.take();
  const ZipReader reader(ByteView{archive.data(), archive.size()});
  ASSERT_EQ(reader.entries().size(), 2u);
  EXPECT_EQ(reader.entries()[1].name, "Metadata/note.txt");
  const ByteBuffer model = reader.read(reader.entries()[0], uint64_t{1} << 32);
  const ByteBuffer expected = writeThreeMfModel(globe.mesh.vertices, globe.mesh.triangles, &globe.filamentOf);
  ASSERT_EQ(model.size(), expected.size());
  EXPECT_EQ(0, std::memcmp(model.data(), expected.data(), model.size()));
  // Counted in the text: each filament's code as often as its triangles.
  const std::string text(reinterpret_cast<const char*>(model.data()), model.size());
  std::vector<uint64_t> triangles(4, 0);
  for (const uint8_t f : globe.filamentOf) ++triangles[f];
  for (uint32_t f = 0; f < 4; ++f) {
    const std::string attribute = "paint_color=\"" + paintCode(f + 1) + "\"";
    uint64_t found = 0;
    for (size_t at = text.find(attribute); at != std::string::npos; at = text.find(attribute, at + 1)) ++found;
    EXPECT_EQ(found, triangles[f]) << f;
  }
}

TEST(ColourPipeline, RefusesALampOfOneFilamentAndAskedCountsOutOfRange) {
  const ByteBuffer file = readSample();
  const ByteView view{file.data(), file.size()};
  EXPECT_THROW(colourGlobeFromFile(view, GlobeParams{}, GlobeOptions{}), std::runtime_error);
  const std::vector<Filament> suggested = suggestFilamentsForFile(view, GlobeParams{}, GlobeOptions{}, 3);
  EXPECT_EQ(suggested.size(), 3u);
  EXPECT_THROW(suggestFilamentsForFile(view, GlobeParams{}, GlobeOptions{}, 1), std::runtime_error);
  EXPECT_THROW(suggestFilamentsForFile(view, GlobeParams{}, GlobeOptions{}, 9), std::runtime_error);
}

}  // namespace
}  // namespace quorvel
