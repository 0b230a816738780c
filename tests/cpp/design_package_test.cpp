// The design a 3MF carries: written beside the mesh with plain entry names
// and their content types, read back out of the package to make the same
// globe byte for byte; a globe without layers keeps its package as it was;
// and what is not a design of ours is refused in plain words.
#include "package/design_package.h"

#include <gtest/gtest.h>

#include <string>

#include "colour/filaments.h"
#include "design/design_reader.h"
#include "design_fixtures.h"
#include "output/stl_writer.h"
#include "output/zip_reader.h"
#include "output/zip_writer.h"
#include "pipeline/design_pipeline.h"

namespace quorvel {
namespace {

using namespace design_testing;
using testing_support::expectRuntimeError;

// The length is passed along, so zero bytes inside a zip entry survive the copy and do not end the
// string early.
std::string textOf(const ByteBuffer& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
// This borrows the string's bytes and copies nothing, so the string must outlive the view.
ByteView viewOf(const std::string& s) { return ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The last line is exactly the nine characters "</Types>\n", which the carrying test looks for at
// the end of the rewritten entry. New content types have to go in between the Default line and
// that closing tag.
const char* const kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"x\">\n<Default Extension=\"rels\" ContentType=\"r\"/>\n</Types>\n";

// The package's own entries, as lib/threemf.js gives them.
std::vector<PackageEntry> packageEntries() {
  // The model entry is given a name and isModel but no bytes, since its content comes from the
  // mesh passed beside it. The order matters: the carrying test expects these three names first,
  // before the design's own.
  std::vector<PackageEntry> entries(3);
  entries[0].name = "[Content_Types].xml";
  entries[0].bytes.append(kTypes, std::strlen(kTypes));
  entries[1].name = "_rels/.rels";
  entries[1].bytes.append("<Relationships/>", 16);
  entries[2].name = "3D/3dmodel.model";
  entries[2].isModel = true;
  return entries;
}

ByteBuffer packageOf(const FinishedMesh& mesh, const DesignInput& input, const GlobeParams& params = {},
                     const GlobeOptions& options = {}) {
  // The settings recorded in the package come from the params and options given here, not from the
  // mesh. A caller that leaves them out gets the defaults, even where the mesh was made with
  // others.
  BufferSink sink;
  streamDesignPackage(mesh, packageEntries(), input, params, options, sink);
  return sink.take();
}

// The sizes are compared first because std::equal reads as many bytes from b as a has, and would
// run past the end of a shorter b.
bool same(const ByteBuffer& a, const ByteBuffer& b) {
  return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

RgbaImage stripes(uint8_t shade) {
  // A checkerboard of 8-pixel squares in two shades, with the four leftmost columns clear. With
  // shade 40 the squares are 40 and 215, with 90 they are 90 and 165. The four shades used in
  // these tests give four different pairs, so pictures differ by their content as well as by their
  // names.
  return makePicture(64, 32, [shade](int32_t x, int32_t y) {
    const uint8_t v = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? shade : 255 - shade);
    return Rgba{v, v, v, static_cast<uint8_t>(x < 4 ? 0 : 255)};
  });
}

class DesignPackage : public testing::Test {
 protected:
  // Runs before each test on a fresh fixture. Without a test font the two font entries are empty,
  // and the tests that draw text skip themselves.
  void SetUp() override {
    options.detail = 1;
    files.picture("photos/back.png", stripes(40));
    // Two files of one name in two folders, and one that goes up a folder.
    files.picture("a/dog.png", stripes(90));
    // Once the folder is dropped, this name differs from dog.png only in the case of a letter. The
    // package has to tell the two apart even so, and carries this one as 2-Dog.png.
    files.picture("b/Dog.png", stripes(160));
    // The space and both brackets each become an underscore, and the folder step is dropped, which
    // gives cat__1_.png.
    files.picture("../cat (1).png", stripes(200));
    // The same font bytes are given twice, once under a file's name and once under a plain font
    // name. Only the first is expected in the package.
    files.font("fonts/My Font.ttf", testFont());
    files.font("sans", testFont());
  }
  // The views inside files.files point at bytes that files.kept owns, so this member has to
  // outlive every DesignInput built from it.
  GlobeParams params;
  GlobeOptions options;
  Files files;
};

// Layers 0 and 3 share a/dog.png, which must be carried only once. Layer 2 is hidden, yet its
// picture is still expected in the package, so that hiding a layer loses nothing.
const char* const kDesign = R"({
  "background": {"picture": "photos/back.png", "fit": "fill", "turn": 12.5},
  "layers": [
    {"picture": "a/dog.png", "turn": 90, "height": 10, "width": 40},
    {"picture": "b/Dog.png", "turn": -90, "height": 0.1, "width": 30.25, "rotate": 7},
    {"picture": "../cat (1).png", "turn": 180, "width": 20, "hidden": true},
    {"picture": "a/dog.png", "turn": 0, "height": 30, "width": 10},
    {"text": "Anna 2027", "font": "fonts/My Font.ttf", "size": 9, "height": -30, "outline": 0.6},
    {"text": "Ben", "font": "sans", "size": 8, "turn": 45, "tone": "light", "filament": 2}
  ]
})";

// A round trip: design to mesh to package, then package to design to mesh to package. Both the
// mesh and the second package must match the first ones byte for byte.
TEST_F(DesignPackage, CarriesTheDesignThatMakesTheSameGlobe) {
  QUORVEL_NEEDS_FONT();
  const DesignInput given{kDesign, files.files};
  const FinishedMesh mesh = globeFromDesign(given, params, options);
  const ByteBuffer package = packageOf(mesh, given);

  // The entries after the package's own, each file once by a plain name;
  // a named font is not carried, as every engine ships it.
  const ZipReader zip(ByteView{package.data(), package.size()});
  std::vector<std::string> names;
  for (const ZipReader::Entry& entry : zip.entries()) names.push_back(entry.name);
  // The design's files follow in the order the design first names them: the background, then the
  // layers from first to last.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model", "Metadata/quorvel/design.json",
                       "Metadata/quorvel/files/back.png", "Metadata/quorvel/files/dog.png",
                       "Metadata/quorvel/files/2-Dog.png", "Metadata/quorvel/files/cat__1_.png",
                       "Metadata/quorvel/files/My_Font.ttf"}));
  const std::string types = textOf(zip.read(*zip.find("[Content_Types].xml"), 1 << 16));
  EXPECT_NE(types.find("<Default Extension=\"rels\" ContentType=\"r\"/>\n"
                       "<Override PartName=\"/Metadata/quorvel/design.json\" ContentType=\"application/json\"/>\n"),
            std::string::npos)
      << types;
  // Indexes 0 to 2 are the package's own entries and 3 is design.json, checked just above, so the
  // five carried files start at 4.
  for (size_t i = 4; i < names.size(); ++i) {
    EXPECT_NE(types.find("<Override PartName=\"/" + names[i] + "\" ContentType=\"application/octet-stream\"/>"),
              std::string::npos)
        << names[i];
  }
  EXPECT_EQ(types.substr(types.size() - 9), "</Types>\n");

  const PackagedDesign back = readDesignFromPackage(ByteView{package.data(), package.size()});
  // The JSON must name files as the package does. The layer that said b/Dog.png now says
  // 2-Dog.png, or the lookup in the carried files would fail.
  EXPECT_NE(back.json.find(R"("picture": "2-Dog.png")"), std::string::npos) << back.json;
  EXPECT_NE(back.json.find(R"("font": "sans")"), std::string::npos) << back.json;
  // Five distinct files: three pictures from the visible layers and the background, one from the
  // hidden layer, and one font.
  EXPECT_EQ(back.files.size(), 5u);
  EXPECT_EQ(back.files.count("sans"), 0u);

  // The named font comes from the engine, as with any design.
  DesignInput again{back.json, designFilesOf(back)};
  // Without this the layer "Ben" would have no font, because the package holds only its name. The
  // map holds views, not bytes, so back and the fixture both stay alive while again is in use.
  again.files.fonts["sans"] = files.files.fonts["sans"];
  const FinishedMesh remade = globeFromDesign(again, params, options);
  const ByteBuffer a = writeBinarySTL(mesh.vertices, mesh.triangles), b = writeBinarySTL(remade.vertices, remade.triangles);
  EXPECT_TRUE(a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data())) << "the STL differs";
  // And the package made again from what was read back is the same package.
  const ByteBuffer repackaged = packageOf(remade, again);
  // This also shows that the plain names are stable: 2-Dog.png goes in as a given name and comes
  // out unchanged, with no second number put before it.
  EXPECT_TRUE(package.size() == repackaged.size() && std::equal(package.data(), package.data() + package.size(), repackaged.data()));
}

// kDesign as another maker writes it: keys in another order, defaults
// written out, the files in other folders, and the picture laid twice
// under a second name of its own.
const char* const kDesignAgain = R"({
  "layers": [
    {"width": 40, "height": 10, "turn": 90, "picture": "c/dog.png", "rotate": 0, "brightness": 0},
    {"picture": "d/Dog.png", "turn": -90, "height": 0.1, "width": 30.25, "rotate": 7, "hidden": false},
    {"hidden": true, "picture": "cat (1).png", "turn": 180, "width": 20},
    {"picture": "dog copy.png", "turn": 0.0, "height": 30, "width": 10},
    {"text": "Anna 2027", "font": "My Font.ttf", "size": 9, "height": -30, "outline": 0.6, "tone": "dark"},
    {"filament": 2, "text": "Ben", "size": 8, "turn": 45, "tone": "light"},
    {"text": ""}
  ],
  "background": {"turn": 12.5, "fit": "fill", "picture": "elsewhere/back.png", "repeat": 1}
})";

// Two inputs that mean the same but differ in key order, spelled-out defaults, file names and
// folders must give identical packages. The rest of the test reads that package back and checks
// the settings stored in it.
TEST_F(DesignPackage, TheSameDesignMakesTheSamePackageWhoeverWroteItAndNamedItsFiles) {
  QUORVEL_NEEDS_FONT();
  Files others;
  others.picture("elsewhere/back.png", stripes(40));
  others.picture("c/dog.png", stripes(90));
  others.picture("d/Dog.png", stripes(160));
  others.picture("cat (1).png", stripes(200));
  // The same pixels as c/dog.png under another name. The package must recognise equal content and
  // carry it once, or it would hold six files where the other input's holds five.
  others.picture("dog copy.png", stripes(90));
  others.font("My Font.ttf", testFont());
  others.font("sans", testFont());
  // The empty text is left out of the globe but kept in its place.
  std::string design = kDesign;
  // The last ']' closes the layers, and the new layer goes in just before it. kDesign has layers 0
  // to 5, so the empty text becomes layer 6, as in kDesignAgain.
  design.insert(design.rfind(']') - 1, ",\n    {\"text\": \"\"}");
  const DesignInput given{design, files.files}, again{kDesignAgain, others.files};
  // Values set away from the defaults, so that finding them again after reading shows they were
  // really written and not just filled in.
  GlobeParams sizes;
  sizes.diameter = 100;
  sizes.thicknessMax = 3.1;
  sizes.flattenBottom = true;
  sizes.xShift = 0.25;  // not a design's: its own turns place it
  GlobeOptions chosen = options;
  chosen.tone = Tone::kPhotometric;
  chosen.mount = Mount::kStanding;
  chosen.transmission = 0.35;
  // The mesh is made with the fixture's params and options, while the packages below get sizes and
  // chosen. Since one mesh serves them all, a difference between two packages can only come from
  // the design or the settings.
  const FinishedMesh mesh = globeFromDesign(given, params, options);
  const ByteBuffer package = packageOf(mesh, given, sizes, chosen);
  EXPECT_TRUE(same(package, packageOf(mesh, again, sizes, chosen))) << "the packages differ";

  const PackagedDesign back = readDesignFromPackage(ByteView{package.data(), package.size()});
  EXPECT_EQ(back.files.size(), 5u);
  const DesignReading read = readDesign(back.json);
  ASSERT_EQ(read.leftOut.size(), 1u);
  // The source is the layer's place in the design as written, so the dropped layer still reports 6
  // after reading.
  EXPECT_EQ(read.leftOut[0].source, 6u);
  // In kDesignAgain this layer names "dog copy.png". It comes back under the one name that the
  // shared content was given.
  EXPECT_EQ(read.design.layers[3].picture.picture, "dog.png");
  EXPECT_EQ(read.design.layers[5].text.filament, 2u);
  // Asserted, not just expected, because the lines below dereference the optional.
  ASSERT_TRUE(read.design.globe.has_value());
  EXPECT_EQ(read.design.globe->params.diameter, 100.0);
  // Compared exactly: 3.1 has no exact binary form, so the number written in the JSON must have
  // enough digits to read back as the same double.
  EXPECT_EQ(read.design.globe->params.thicknessMax, 3.1);
  EXPECT_TRUE(read.design.globe->params.flattenBottom);
  EXPECT_EQ(read.design.globe->options.tone, Tone::kPhotometric);
  EXPECT_EQ(read.design.globe->options.mount, Mount::kStanding);
  EXPECT_EQ(read.design.globe->options.transmission, 0.35);
  EXPECT_EQ(back.json.find("xShift"), std::string::npos) << back.json;
  EXPECT_EQ(back.json.find("filaments"), std::string::npos) << back.json;
  // Other settings, another package; the design written back is read alike.
  EXPECT_FALSE(same(package, packageOf(mesh, given, sizes, options)));
  // The whole reading is passed, not only its design, so the layer that was left out can be
  // written back in its place as well.
  EXPECT_EQ(writeDesign(read, &*read.design.globe), back.json);

  // A colour lamp's filaments and zone width travel with it.
  chosen.filaments = readFilamentList("white,#2050c0:0.2,green");
  chosen.zoneWidth = 2.5;
  const ByteBuffer colour = packageOf(mesh, given, sizes, chosen);
  // The settings are copied out of the optional into lamp, because the reading they come from is a
  // temporary that ends with this statement.
  const GlobeSettings lamp = *readDesign(readDesignFromPackage(ByteView{colour.data(), colour.size()}).json).design.globe;
  // The lists are compared in their written form, which covers the order of the filaments and the
  // value given after the colon.
  EXPECT_EQ(filamentListText(lamp.options.filaments), filamentListText(chosen.filaments));
  EXPECT_EQ(lamp.options.zoneWidth, 2.5);
}

// A blank text is dropped in reading, so only the background remains. The package must then equal
// the one made by streamGlobePackage, with no design entries, and reading a design from it is
// refused. No text is drawn, so this test runs without a font.
TEST_F(DesignPackage, AGlobeWithoutLayersKeepsItsPackage) {
  const DesignInput background{R"({"background": {"picture": "photos/back.png"}, "layers": [{"text": " "}]})", files.files};
  const FinishedMesh mesh = globeFromDesign(background, params, options);
  BufferSink today;
  streamGlobePackage(mesh, packageEntries(), today);
  const ByteBuffer a = today.take(), b = packageOf(mesh, background);
  EXPECT_TRUE(a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data()));
  expectRuntimeError([&] { readDesignFromPackage(ByteView{b.data(), b.size()}); },
                     "This 3MF carries no design: it was made from a single picture, or by another program");
}

// A package of named entries, each of its text; sizes declared otherwise
// than made where asked (the bomb's lie is the zip reader's to catch).
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  // finish() has to come before take(): it writes the central directory, which declare() searches
  // and a reader starts from.
  BufferSink sink;
  ZipWriter zip(sink, 4);
  for (const auto& [name, text] : entries) zip.addEntry(name, viewOf(text));
  zip.finish();
  return textOf(sink.take());
}

// Declares `size` bytes for the entry of that name, in its central record.
void declare(std::string& zip, const std::string& name, uint32_t size) {
  // The end record of a zip without a comment is the last 22 bytes, and the directory's offset is
  // stored from byte 16 of it, low byte first. Only three of its four bytes are read here, enough
  // for archives under 16 MB. The casts to uint8_t keep a byte of 128 or more from turning
  // negative.
  const size_t end = zip.size() - 22;
  const size_t directory = static_cast<uint8_t>(zip[end + 16]) | static_cast<uint8_t>(zip[end + 17]) << 8 |
                           static_cast<uint8_t>(zip[end + 18]) << 16;
  // The search starts at the directory, so it passes over the same name in the entry's local
  // header. A central record has 46 fixed bytes before its name. The name must be in the archive
  // and must not occur earlier in the directory.
  const size_t record = zip.find(name, directory) - 46;
  // Bytes 24 to 27 of the record hold the unpacked size, low byte first: 268435457 is written as
  // 01 00 00 10 in hex. The entry's data is left as it was.
  for (int i = 0; i < 4; ++i) zip[record + 24 + i] = static_cast<char>(size >> (8 * i));
}

// Each case breaks one rule of the package. The oversized ones hold a byte or two and only declare
// a large size, so the limits are tested without making large files.
TEST(DesignPackageRefusals, AreOnePlainSentence) {
  const std::string design = "Metadata/quorvel/design.json", files = "Metadata/quorvel/files/";
  struct Case {
    const char* what;
    std::string zip;
    const char* message;
  };
  std::vector<std::pair<std::string, std::string>> many{{design, "{}"}};
  // The loop includes kMaxDesignFiles itself, so it adds one file more than the limit.
  for (size_t i = 0; i <= kMaxDesignFiles; ++i) many.emplace_back(files + std::to_string(i) + ".png", "x");
  std::string bigFile = zipOf({{design, "{}"}, {files + "big.png", "x"}});
  // One byte over the limit: 256 MB is 268435456 bytes, and the message must give 268435457.
  declare(bigFile, files + "big.png", (256u << 20) + 1);
  std::string together = zipOf({{design, "{}"}, {files + "1.png", "x"}, {files + "2.png", "x"}, {files + "3.png", "x"}});
  // Each file is under the 256 MB limit on its own, and two make 400 MB. The third brings the sum
  // to 600 MB, over the 512 MB allowed together.
  for (const char* name : {"1.png", "2.png", "3.png"}) declare(together, files + name, 200u << 20);
  std::string bigJson = zipOf({{design, "{}"}});
  declare(bigJson, design, (1u << 20) + 1);

  // A carried file must sit directly in the files folder under a plain name: a subfolder, a step
  // upward and a leading dot are each refused. So is any entry beside design.json that lies
  // outside that folder.
  for (const Case& c : {
           Case{"not a zip", "PNG, say", "This 3MF's design cannot be read: it is not a zip: it has no end of central directory record"},
           Case{"no design", zipOf({{"3D/3dmodel.model", "<model/>"}}),
                "This 3MF carries no design: it was made from a single picture, or by another program"},
           Case{"a folder in the files", zipOf({{design, "{}"}, {files + "sub/x.png", "x"}}),
                "This 3MF's design cannot be read: its entry 'Metadata/quorvel/files/sub/x.png' is not a file of the "
                "design's folder Metadata/quorvel/files/"},
           Case{"a way out of the folder", zipOf({{design, "{}"}, {files + "../../3D/3dmodel.model", "x"}}),
                "This 3MF's design cannot be read: its entry 'Metadata/quorvel/files/../../3D/3dmodel.model' is not a "
                "file of the design's folder Metadata/quorvel/files/"},
           Case{"a hidden file", zipOf({{design, "{}"}, {files + ".x", "x"}}),
                "This 3MF's design cannot be read: its entry 'Metadata/quorvel/files/.x' is not a file of the "
                "design's folder Metadata/quorvel/files/"},
           Case{"something else in the design's folder", zipOf({{design, "{}"}, {"Metadata/quorvel/run.sh", "x"}}),
                "This 3MF's design cannot be read: its entry 'Metadata/quorvel/run.sh' is not a file of the "
                "design's folder Metadata/quorvel/files/"},
           Case{"too many files", zipOf(many),
                "This 3MF's design cannot be read: it has more than 129 files, more than a design of 64 layers names"},
           Case{"a file too big", bigFile,
                "This 3MF's design cannot be read: its file 'big.png' is 268435457 bytes, over the 256 MB a picture "
                "or font may have"},
           Case{"files too big together", together,
                "This 3MF's design cannot be read: its files are over 512 MB together"},
           Case{"a design too big", bigJson, "This 3MF's design cannot be read: its design.json is over 1 MB"},
       }) {
    SCOPED_TRACE(c.what);
    expectRuntimeError([&] { readDesignFromPackage(viewOf(c.zip)); }, c.message);
  }
  // Entries outside the design's folder are never read: a damaged model
  // does not stop the design.
  std::string damagedModel = zipOf({{design, "{}"}, {"3D/3dmodel.model", "<model/>"}});
  // The model's text is 8 bytes long but is declared as 3, so unpacking it would show a mismatch.
  // The design still reads, and its JSON comes back as the text that was stored.
  declare(damagedModel, "3D/3dmodel.model", 3);
  EXPECT_EQ(readDesignFromPackage(viewOf(damagedModel)).json, "{}");
}

}  // namespace
}  // namespace quorvel
