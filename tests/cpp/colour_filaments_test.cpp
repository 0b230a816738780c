// The filament list as the maker writes it, its text read back, and the
// globe options' check of the filaments and the zone width.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour/filaments.h"
#include "geometry/globe_options.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::expectRuntimeError;

TEST(FilamentList, ReadsNamesHexAndTransmissionsInAnyCase) {
  const std::vector<Filament> list = readFilamentList(" White, #2050C0:0.2 ,GREEN ,#a0b1c2 , natural:1");
  ASSERT_EQ(list.size(), 5u);
  const std::vector<Filament> white = readFilamentList("#ffffff,white");
  // A name is its colour with its own transmission; #rrggbb alone takes the
  // transmission its colour's lightness gives.
  EXPECT_EQ(list[0].red, 255);
  EXPECT_EQ(list[0].green, 255);
  EXPECT_EQ(list[0].blue, 255);
  EXPECT_EQ(list[0].transmission, white[1].transmission);
  EXPECT_EQ(white[0].transmission, defaultTransmission(255, 255, 255));
  EXPECT_EQ(list[1].red, 0x20);
  EXPECT_EQ(list[1].green, 0x50);
  EXPECT_EQ(list[1].blue, 0xc0);
  EXPECT_EQ(list[1].transmission, 0.2);
  EXPECT_GT(list[2].green, list[2].red);
  EXPECT_GT(list[2].green, list[2].blue);
  EXPECT_EQ(list[3].red, 0xa0);
  EXPECT_EQ(list[3].green, 0xb1);
  EXPECT_EQ(list[3].blue, 0xc2);
  EXPECT_EQ(list[3].transmission, defaultTransmission(0xa0, 0xb1, 0xc2));
  EXPECT_EQ(list[4].transmission, 1.0);
  // Every name the help lists reads, in capitals too.
  for (const std::string& name : filamentColourNames()) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NO_THROW(readFilamentList(name + "," + upper)) << name;
  }
}

TEST(FilamentList, DefaultTransmissionFallsWithLightness) {
  const double white = defaultTransmission(255, 255, 255);
  const double grey = defaultTransmission(128, 128, 128);
  const double navy = defaultTransmission(20, 30, 90);
  const double black = defaultTransmission(0, 0, 0);
  EXPECT_DOUBLE_EQ(white, 0.5);
  EXPECT_GT(white, grey);
  EXPECT_GT(grey, navy);
  EXPECT_GT(navy, black);
  EXPECT_GT(black, 0.0);
}

TEST(FilamentList, TextReadsBackExactly) {
  std::vector<Filament> filaments = {{255, 255, 255, 0.5},
                                     {0x20, 0x50, 0xc0, 0.1 + 0.2},
                                     {0, 7, 255, 1.0},
                                     {1, 2, 3, std::nextafter(1.0, 0.0)},
                                     {200, 100, 0, 1e-7}};
  const std::string text = filamentListText(filaments);
  EXPECT_EQ(text.substr(0, 21), "#ffffff:0.5,#2050c0:0");
  const std::vector<Filament> back = readFilamentList(text);
  ASSERT_EQ(back.size(), filaments.size());
  for (size_t i = 0; i < filaments.size(); ++i) {
    EXPECT_EQ(back[i].red, filaments[i].red) << i;
    EXPECT_EQ(back[i].green, filaments[i].green) << i;
    EXPECT_EQ(back[i].blue, filaments[i].blue) << i;
    EXPECT_EQ(back[i].transmission, filaments[i].transmission) << i;
  }
  EXPECT_EQ(filamentListText(back), text);
}

TEST(FilamentList, RefusalsNameTheEntry) {
  struct Case {
    const char* text;
    const char* start;  // the message's opening
  };
  const Case cases[] = {
      {"white", "A colour lamp takes 2 to 8 filaments separated by commas, not 1"},
      {"", "A colour lamp takes 2 to 8 filaments separated by commas, not 0"},
      {"white,red,green,blue,black,grey,pink,brown,beige", "A colour lamp takes 2 to 8 filaments"},
      {"white,blu", "Filament 2 ('blu'): not a colour; give #rrggbb (six hex digits) or one of white, black,"},
      {"white,,red", "Filament 2 (''): not a colour"},
      {"#12345,white", "Filament 1 ('#12345'): not a colour"},
      {"white,#12345g", "Filament 2 ('#12345g'): not a colour"},
      {"white,#2050c0:0", "Filament 2 ('#2050c0:0'): the transmission after ':' must be a number above 0 and at "
                          "most 1 (the share of light 1 mm lets through), not '0'"},
      {"white,red:1.5", "Filament 2 ('red:1.5'): the transmission"},
      {"white,red:0.3x", "Filament 2 ('red:0.3x'): the transmission"},
      {"white,red:", "Filament 2 ('red:'): the transmission"},
      {"white,red:nan", "Filament 2 ('red:nan'): the transmission"},
  };
  for (const Case& c : cases) {
    try {
      readFilamentList(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, std::strlen(c.start)), c.start) << c.text;
    }
  }
  // The colour message lists every name it takes.
  try {
    readFilamentList("white,blu");
  } catch (const std::runtime_error& error) {
    for (const std::string& name : filamentColourNames()) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << name;
    }
  }
}

TEST(FilamentOptions, CheckCountsTransmissionsAndZoneWidth) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto lamp = [](size_t count, double transmission) {
    GlobeOptions options;
    options.filaments.assign(count, Filament{255, 255, 255, 0.5});
    if (count > 0) options.filaments.back().transmission = transmission;
    return options;
  };
  for (size_t count : {0u, 2u, 8u}) EXPECT_NO_THROW(checkGlobeOptions(lamp(count, 0.5))) << count;
  EXPECT_NO_THROW(checkGlobeOptions(lamp(3, 1.0)));
  const std::string rule = "options.filaments must be empty (one filament) or 2 to 8 filaments, each with a "
                           "transmission above 0 and at most 1, not ";
  expectRuntimeError([&] { checkGlobeOptions(lamp(1, 0.5)); }, rule + "1 filament");
  expectRuntimeError([&] { checkGlobeOptions(lamp(9, 0.5)); }, rule + "9 filaments");
  expectRuntimeError([&] { checkGlobeOptions(lamp(3, 0.0)); }, rule + "a transmission of 0 (filament 3)");
  for (double t : {-0.5, 1.0000001, nan, inf}) {
    EXPECT_THROW(checkGlobeOptions(lamp(2, t)), std::runtime_error) << t;
  }

  GlobeOptions options;
  for (double width : {0.0, 3.0, 20.0}) {
    options.zoneWidth = width;
    EXPECT_NO_THROW(checkGlobeOptions(options)) << width;
  }
  const std::string widthRule = "options.zoneWidth must be a number of mm from 0 (no cleaning of the zones) to 20, not ";
  for (double width : {-1.0, 20.5, nan, inf}) {
    options.zoneWidth = width;
    expectRuntimeError([&] { checkGlobeOptions(options); }, widthRule + scriptNumber(width));
  }
}

}  // namespace
}  // namespace quorvel
