// The design file read into its value, and the exact words of every refusal.
#include "design/design_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::expectRuntimeError;

TEST(DesignReader, ReadsTheKeysOfTheExample) {
  const DesignReading reading = readDesign(R"({
    "background": { "picture": "photo.jpg", "fit": "fill", "turn": 15 },
    "layers": [ { "picture": "dog.png", "turn": 90, "height": 10, "width": 40, "rotate": -5,
                  "brightness": 20, "contrast": -10, "hidden": true },
                { "text": "Anna 2027", "font": "sans", "size": 10, "turn": 0, "height": -30, "tone": "light",
                  "outline": 0.6, "filament": 3 },
                { "text": "Ünïcødé", "font": "Mine.OTF" } ] })");
  const Design& d = reading.design;
  ASSERT_TRUE(d.background.has_value());
  EXPECT_EQ(d.background->picture, "photo.jpg");
  EXPECT_EQ(d.background->fit, Fit::kFill);
  EXPECT_EQ(d.background->repeat, 1u);
  EXPECT_EQ(d.background->turn, 15.0);
  ASSERT_EQ(d.layers.size(), 3u);
  const PictureLayer& dog = d.layers[0].picture;
  EXPECT_EQ(d.layers[0].kind, Layer::Kind::kPicture);
  EXPECT_EQ(dog.picture, "dog.png");
  EXPECT_EQ(dog.place.turn, 90.0);
  EXPECT_EQ(dog.place.height, 10.0);
  EXPECT_EQ(dog.place.rotate, -5.0);
  EXPECT_EQ(dog.width, 40.0);
  EXPECT_EQ(dog.brightness, 20.0);
  EXPECT_EQ(dog.contrast, -10.0);
  EXPECT_TRUE(dog.hidden);
  const TextLayer& anna = d.layers[1].text;
  EXPECT_EQ(d.layers[1].kind, Layer::Kind::kText);
  EXPECT_EQ(anna.text, "Anna 2027");
  EXPECT_EQ(anna.size, 10.0);
  EXPECT_EQ(anna.place.height, -30.0);
  EXPECT_EQ(anna.tone, InkTone::kLight);
  EXPECT_EQ(anna.outline, 0.6);
  EXPECT_EQ(anna.filament, 3u);
  EXPECT_FALSE(anna.hidden);
  EXPECT_EQ(d.layers[2].text.filament, 0u);
  EXPECT_EQ(d.layers[2].text.font, "Mine.OTF");
  EXPECT_EQ(d.layers[2].text.text, "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9");
  EXPECT_EQ(d.layers[2].source, 2u);
  EXPECT_TRUE(reading.notes.empty());
}

TEST(DesignReader, NoBackgroundIsPlainWhiteAndRepeatDefaultsToTwoTiles) {
  EXPECT_FALSE(readDesign(R"({ "layers": [] })").design.background.has_value());
  EXPECT_FALSE(readDesign(R"({ "background": null })").design.background.has_value());
  EXPECT_EQ(readDesign(R"({ "background": { "picture": "a.png", "fit": "repeat" } })").design.background->repeat, 2u);
}

TEST(DesignReader, EmptyTextIsLeftOutWithANoteAndTheOthersKeepTheirPlaces) {
  const DesignReading reading =
      readDesign(R"({ "layers": [ { "text": " \n " }, { "text": "B" }, { "text": "" } ] })");
  ASSERT_EQ(reading.design.layers.size(), 1u);
  EXPECT_EQ(reading.design.layers[0].source, 1u);
  ASSERT_EQ(reading.notes.size(), 2u);
  EXPECT_EQ(reading.notes[0], "design.layers[0]: the text is empty, so the layer is left out");
  EXPECT_EQ(reading.notes[1], "design.layers[2]: the text is empty, so the layer is left out");
}

struct BadDesign {
  const char* name;
  std::string json;
  std::string message;
};

class DesignReaderRefuses : public testing::TestWithParam<BadDesign> {};

TEST_P(DesignReaderRefuses, WithItsExactMessage) {
  expectRuntimeError([&] { readDesign(GetParam().json); }, GetParam().message);
}

std::string layers(int count) {
  std::string json = R"({ "layers": [)";
  for (int i = 0; i < count; ++i) json += std::string(i ? "," : "") + R"({ "text": "a" })";
  return json + "] }";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesignReaderRefuses,
    testing::Values(
        // Lines and columns count from 1, columns in characters: the second
        // comma is the 21st character of its line and its 22nd byte.
        BadDesign{"MalformedJson", "{\n  \"layers\": [\n    { \"text\": \"\xC3\xA9\" },, ]\n}",
                  "The design is not valid JSON: line 3, column 21: syntax error while parsing value - unexpected ','; "
                  "expected '[', '{', or a literal"},
        BadDesign{"UnfinishedJson", "{ \"layers\": [",
                  "The design is not valid JSON: line 1, column 14: syntax error while parsing value - unexpected "
                  "end of input; expected '[', '{', or a literal"},
        // Past a double's range: nlohmann refuses it otherwise than a syntax error.
        BadDesign{"NumberTooLarge", "{ \"layers\": [\n  { \"width\": 2e999 } ] }",
                  "The design is not valid JSON: line 2, column 14: the number 2e999 is too large"},
        BadDesign{"NotAnObject", "[1]", "design must be an object (a background and layers), not [1]"},
        BadDesign{"UnknownTopKey", R"({ "layer": [] })",
                  "design has an unknown key 'layer': a design takes 'background', 'layers', 'globe'"},
        BadDesign{"UnknownLayerKey", R"({ "layers": [ { "text": "a" }, { "text": "b", "heigth": 3 } ] })",
                  "design.layers[1] has an unknown key 'heigth': a text layer takes 'text', 'font', 'size', 'turn', "
                  "'height', 'rotate', 'tone', 'outline', 'filament', 'hidden'"},
        BadDesign{"LayerNeither", R"({ "layers": [ { "turn": 3 } ] })",
                  "design.layers[0] must have either a 'picture' or a 'text', not neither"},
        BadDesign{"LayerBoth", R"({ "layers": [ { "picture": "a.png", "text": "b" } ] })",
                  "design.layers[0] must have either a 'picture' or a 'text', not both"},
        BadDesign{"LayerNotObject", R"({ "layers": [ "a.png" ] })",
                  "design.layers[0] must be an object (a picture or a text layer), not \"a.png\""},
        BadDesign{"LayersNotArray", R"({ "layers": {} })", "design.layers must be an array of layers, not {}"},
        BadDesign{"HeightOutOfBand", R"({ "layers": [ { "text": "a", "height": 46 } ] })",
                  "design.layers[0].height must be a number from -45 to 45 (degrees above the equator, within the "
                  "band), not 46"},
        BadDesign{"HeightAString", R"({ "layers": [ { "picture": "a.png", "height": "10" } ] })",
                  "design.layers[0].height must be a number from -45 to 45 (degrees above the equator, within the "
                  "band), not \"10\""},
        BadDesign{"SizeZero", R"({ "layers": [ { "text": "a", "size": 0 } ] })",
                  "design.layers[0].size must be a number above 0 and at most 1000 (mm, the height of a capital "
                  "letter), not 0"},
        BadDesign{"WidthNegative", R"({ "layers": [ { "picture": "a.png", "width": -4 } ] })",
                  "design.layers[0].width must be a number above 0 and at most 1000 (mm on the globe's surface), not -4"},
        BadDesign{"BrightnessHigh", R"({ "layers": [ { "picture": "a.png", "brightness": 101 } ] })",
                  "design.layers[0].brightness must be a number from -100 to 100 (percent), not 101"},
        BadDesign{"TurnNotNumber", R"({ "layers": [ { "picture": "a.png", "turn": null } ] })",
                  "design.layers[0].turn must be a number of degrees, not null"},
        BadDesign{"HiddenNotBool", R"({ "layers": [ { "picture": "a.png", "hidden": 1 } ] })",
                  "design.layers[0].hidden must be true or false, not 1"},
        BadDesign{"EmptyPictureName", R"({ "layers": [ { "picture": "" } ] })",
                  "design.layers[0].picture must be a file name, not \"\""},
        BadDesign{"TextNotString", R"({ "layers": [ { "text": 5 } ] })", "design.layers[0].text must be a string, not 5"},
        BadDesign{"UnknownFont", R"({ "layers": [ { "text": "a", "font": "sanz" } ] })",
                  "design.layers[0].font must be 'sans', 'serif', 'script' or 'display', or a font file (.ttf, .otf "
                  "or .ttc), not \"sanz\""},
        BadDesign{"BadTone", R"({ "layers": [ { "text": "a", "tone": "grey" } ] })",
                  "design.layers[0].tone must be 'dark' or 'light', not \"grey\""},
        BadDesign{"BadOutline", R"({ "layers": [ { "text": "a", "outline": 6 } ] })",
                  "design.layers[0].outline must be 'none' or a number from 0 to 5 (mm of the other tone), not 6"},
        BadDesign{"BackgroundFit", R"({ "background": { "picture": "a.png", "fit": "cover" } })",
                  "design.background.fit must be 'stretch', 'fill' or 'repeat', not \"cover\""},
        BadDesign{"BackgroundRepeatWithoutFit", R"({ "background": { "picture": "a.png", "repeat": 3 } })",
                  "design.background.repeat must be 1 unless design.background.fit is 'repeat', not 3 with fit "
                  "'stretch'"},
        BadDesign{"BackgroundRepeatTooMany", R"({ "background": { "picture": "a.png", "fit": "repeat", "repeat": 65 } })",
                  "design.background.repeat must be a whole number from 1 to 64, not 65"},
        BadDesign{"BackgroundNoPicture", R"({ "background": { "fit": "fill" } })",
                  "design.background.picture must be a file name, not missing"},
        BadDesign{"TooManyLayers", layers(65), "design.layers holds 65 layers, over the limit of 64"},
        BadDesign{"FilamentZero", R"({ "layers": [ { "text": "a", "filament": 0 } ] })",
                  "design.layers[0].filament must be a whole number from 1 to 8 (the globe's filaments, counted "
                  "from 1), not 0"},
        BadDesign{"FilamentPastEight", R"({ "layers": [ { "text": "a" }, { "text": "b", "filament": 9 } ] })",
                  "design.layers[1].filament must be a whole number from 1 to 8 (the globe's filaments, counted "
                  "from 1), not 9"},
        BadDesign{"FilamentFraction", R"({ "layers": [ { "text": "a", "filament": 1.5 } ] })",
                  "design.layers[0].filament must be a whole number from 1 to 8 (the globe's filaments, counted "
                  "from 1), not 1.5"},
        BadDesign{"FilamentOfAPicture", R"({ "layers": [ { "picture": "a.png", "filament": 2 } ] })",
                  "design.layers[0] has an unknown key 'filament': a picture layer takes 'picture', 'turn', "
                  "'height', 'rotate', 'width', 'brightness', 'contrast', 'hidden'"},
        BadDesign{"GlobeSizeAString", R"({ "globe": { "params": { "diameter": "80" } } })",
                  "design.globe.params.diameter must be a number (mm), not \"80\""},
        BadDesign{"GlobeUnknownSize", R"({ "globe": { "params": { "xShift": 0.5 } } })",
                  "design.globe.params has an unknown key 'xShift': a globe's params takes 'diameter', "
                  "'thicknessMax', 'thicknessMin', 'topHoleDiameter', 'cylinderOuter', 'ledgeOuter', "
                  "'cylinderHeight', 'cylinderThickness', 'flattenBottom'"},
        BadDesign{"GlobeDetail", R"({ "globe": { "options": { "detail": 5 } } })",
                  "design.globe.options.detail must be a whole number from 1 to 4, not 5"},
        BadDesign{"GlobeTone", R"({ "globe": { "options": { "tone": "gamma" } } })",
                  "design.globe.options.tone must be 'linear' or 'photometric', not \"gamma\""},
        BadDesign{"GlobeTransmission", R"({ "globe": { "options": { "transmission": 0 } } })",
                  "design.globe.options.transmission must be a number above 0 and at most 1 (the share of light "
                  "a 1 mm wall lets through), not 0"},
        BadDesign{"GlobeFilaments", R"({ "globe": { "options": { "filaments": "white" } } })",
                  "design.globe.options.filaments: A colour lamp takes 2 to 8 filaments separated by commas, not 1"}),
    [](const testing::TestParamInfo<BadDesign>& info) { return std::string(info.param.name); });

TEST(DesignReader, SixtyFourLayersAreTheLimitNotOverIt) { EXPECT_EQ(readDesign(layers(64)).design.layers.size(), 64u); }

TEST(DesignReader, PositionsCountLinesAndCharacters) {
  const std::string text = "ab\n\xC3\xA9" "c\nd";
  EXPECT_EQ(positionOf(text, 0).line, 1u);
  EXPECT_EQ(positionOf(text, 1).column, 2u);
  EXPECT_EQ(positionOf(text, 5).line, 2u);   // 'c', after the two bytes of é
  EXPECT_EQ(positionOf(text, 5).column, 2u);
  EXPECT_EQ(positionOf(text, 99).line, 3u);  // past the end: the end
  EXPECT_EQ(positionOf(text, 99).column, 2u);
}

}  // namespace
}  // namespace quorvel
