// A design: the background the band shows and the layers laid on top of it,
// as plain values. Pictures and fonts are named here; their bytes travel
// beside the design (DesignFiles), so the core never opens a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/types.h"

namespace quorvel {

// Beyond this a design is refused: each layer is a pass over the band.
inline constexpr size_t kMaxLayers = 64;

// The band picture, laid as a single picture is laid today.
struct Background {
  std::string picture;  // a name in DesignFiles::pictures
  Fit fit = Fit::kStretch;
  uint32_t repeat = 1;  // tiles around, with Fit::kRepeat
  double turn = 0.0;    // degrees, as --turn
};

// Where a layer sits, in the maker's terms (docs/design.md has the
// directions): degrees around from the background picture's middle at turn
// 0, degrees above the equator as the lamp is seen, degrees clockwise from
// upright as seen from outside.
struct Placement {
  double turn = 0.0;
  double height = 0.0;
  double rotate = 0.0;
};

struct PictureLayer {
  std::string picture;  // a name in DesignFiles::pictures
  Placement place;
  double width = 40.0;  // mm on the surface; the height follows the picture's shape
  double brightness = 0.0;  // -100 to 100: added to every code value, in percent of full
  double contrast = 0.0;    // -100 to 100: percent more (or less) spread about mid-grey
  bool hidden = false;
};

// Dark text makes the wall thick (it reads dark against the glow), light
// text thin.
enum class InkTone : uint8_t { kDark, kLight };

struct TextLayer {
  std::string text;  // UTF-8; '\n' starts a new line
  // One of kFontNames, or a font file's name in DesignFiles::fonts.
  std::string font = "sans";
  double size = 10.0;  // the height of a capital letter, mm
  Placement place;
  InkTone tone = InkTone::kDark;
  double outline = 0.0;  // mm of the other tone around the letters; 0 for none
  // A colour lamp's filament the letters print in: 1 to kMaxTextFilament,
  // counted from 1 in the globe's filament list; 0 for none (the text is
  // wall thickness, as in one filament). Whether the list is that long is
  // for the globe to say, as the design does not know it.
  uint32_t filament = 0;
  bool hidden = false;
};

inline constexpr uint32_t kMaxTextFilament = 8;

// The fonts a design may name without giving a file.
inline constexpr const char* kFontNames[] = {"sans", "serif", "script", "display"};

struct Layer {
  enum class Kind : uint8_t { kPicture, kText };
  Kind kind = Kind::kPicture;
  // Its place among the design file's layers, which messages name
  // (design.layers[2]): a dropped empty text leaves a gap.
  uint32_t source = 0;
  PictureLayer picture;  // when kind is kPicture
  TextLayer text;        // when kind is kText
};

// The globe a design was made into, as a 3MF made from it carries it: the
// sizes and the options that shape the solid, so that opening the package
// makes the same solid. Composition never reads it (the call's own sizes
// and options do); a design file may carry it too. A key it lacks holds
// the module's default.
struct GlobeSettings {
  GlobeParams params;
  GlobeOptions options;
};

struct Design {
  // None: the band is plain white, the thinnest wall.
  std::optional<Background> background;
  std::vector<Layer> layers;  // bottom first
  std::optional<GlobeSettings> globe;
};

// The bytes of the files a design names, by the names it uses; the named
// fonts ("sans", ...) come the same way, from the package's own files.
struct DesignFiles {
  std::map<std::string, ByteView> pictures;
  std::map<std::string, ByteView> fonts;
};

// Whether a font value names a file rather than one of kFontNames: it ends
// in .ttf, .otf or .ttc, in any case.
bool namesFontFile(const std::string& font);

}  // namespace quorvel
