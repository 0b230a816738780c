// Writes the seed corpora of the fuzz targets: small valid files of every
// kind each reader takes, made with the libraries' own encoders (BMP by
// hand), their base64 texts for the whole-path target, and a few texts for
// the base64 target. Usage: make_seeds DIR (one folder per target inside).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "format_fixtures.h"

#ifdef QUORVEL_SEED_FONT
#include <hb-subset.h>
#include <hb.h>
#endif
#include <zlib.h>

namespace f = quorvel::fixtures;
using f::Bytes;

namespace {

std::string root;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string folder = root + "/" + target;
  mkdir(folder.c_str(), 0755);
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + folder + "/" + name);
}

Bytes base64(const Bytes& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

Bytes smooth(uint32_t width, uint32_t height, int channels) {
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v[4] = {uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((x + y) * 4), uint8_t(255 - x)};
      out.insert(out.end(), v, v + channels);
    }
  }
  return out;
}

Bytes indices(size_t count, unsigned modulo) {
  Bytes out = f::pattern(count, 7);
  for (uint8_t& v : out) v = uint8_t(v % modulo);
  return out;
}

const std::vector<f::Colour> kFour = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 99, 199}}};

std::vector<std::pair<std::string, Bytes>> pictures() {
  std::vector<std::pair<std::string, Bytes>> all;
  // PNG
  all.push_back({"rgba.png", f::png(12, 8, f::pattern(12 * 8 * 4, 1))});
  all.push_back({"gray.png", f::png(9, 5, f::pattern(45, 2), SPNG_COLOR_TYPE_GRAYSCALE)});
  all.push_back({"palette.png", f::png(8, 4, indices(32, 4), SPNG_COLOR_TYPE_INDEXED, 8, &kFour)});
  all.push_back({"rgb16.png", f::png(4, 3, f::pattern(4 * 3 * 6, 3), SPNG_COLOR_TYPE_TRUECOLOR, 16)});
  // JPEG
  all.push_back({"baseline.jpg", f::jpeg(24, 16, 3, JCS_RGB, smooth(24, 16, 3))});
  all.push_back({"progressive.jpg", f::jpeg(24, 16, 3, JCS_RGB, smooth(24, 16, 3), true)});
  all.push_back({"gray.jpg", f::jpeg(16, 8, 1, JCS_GRAYSCALE, f::pattern(128, 4))});
  all.push_back({"cmyk.jpg", f::jpeg(8, 8, 4, JCS_CMYK, f::pattern(256, 5))});
  // GIF
  all.push_back({"global.gif", f::gif(10, 6, kFour, {f::gifFrame(10, 6, indices(60, 4))})});
  {
    f::GifFrame frame = f::gifFrame(9, 11, indices(99, 4));
    frame.interlaced = true;
    frame.transparent = 1;
    all.push_back({"interlaced.gif", f::gif(9, 11, kFour, {frame})});
    f::GifFrame local = f::gifFrame(4, 4, indices(16, 2));
    local.localPalette = {{{1, 2, 3}}, {{200, 100, 50}}};
    local.left = 2;
    all.push_back({"two-frames.gif", f::gif(8, 8, kFour, {local, f::gifFrame(8, 8, indices(64, 4))})});
  }
  // TIFF
  for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
    f::TiffRecipe s;
    s.width = 10;
    s.height = 6;
    s.compression = compression;
    s.samples = f::pattern(10 * 6 * 3, compression);
    all.push_back({"rgb-" + std::to_string(compression) + ".tif", f::tiff(s)});
  }
  {
    f::TiffRecipe s;
    s.width = 20;
    s.height = 17;
    s.tileSide = 16;
    s.compression = COMPRESSION_LZW;
    s.samples = f::pattern(20 * 17 * 3, 9);
    all.push_back({"tiled.tif", f::tiff(s)});
    f::TiffRecipe a;
    a.width = 5;
    a.height = 3;
    a.samplesPerPixel = 4;
    a.extraSample = EXTRASAMPLE_ASSOCALPHA;
    a.samples = f::pattern(60, 10);
    all.push_back({"alpha.tif", f::tiff(a)});
    f::TiffRecipe g;
    g.width = 6;
    g.height = 2;
    g.samplesPerPixel = 1;
    g.bitsPerSample = 16;
    g.photometric = PHOTOMETRIC_MINISBLACK;
    g.samples = f::pattern(24, 11);
    all.push_back({"gray16.tif", f::tiff(g)});
    f::TiffRecipe p;
    p.width = 4;
    p.height = 2;
    p.samplesPerPixel = 1;
    p.bitsPerSample = 2;
    p.photometric = PHOTOMETRIC_PALETTE;
    p.samples = {0x1B, 0xE4};
    p.colourMap = {0xFFFF, 0, 0, 0x0909, 0, 0xFFFF, 0, 0x6363, 0, 0, 0xFFFF, 0xC7C7};
    all.push_back({"palette.tif", f::tiff(p)});
  }
  // WebP
  all.push_back({"lossless.webp", f::webpLossless(12, 8, f::pattern(12 * 8 * 4, 12))});
  all.push_back({"lossy.webp", f::webpLossy(16, 16, smooth(16, 16, 4), false)});
  all.push_back({"lossy-alpha.webp", f::webpLossy(16, 16, smooth(16, 16, 4), true)});
  all.push_back({"animation.webp", f::webpAnimation(8, 8, {{2, 2, 4, 4, f::pattern(64, 13)}, {0, 0, 8, 8, f::pattern(256, 14)}})});
  // BMP
  for (unsigned bits : {1u, 4u, 8u, 24u, 32u}) {
    f::BmpRecipe s;
    s.width = 7;
    s.height = bits == 24 ? -3 : 3;
    s.bitsPerPixel = uint16_t(bits);
    if (bits <= 8) {
      s.palette = bits == 1 ? std::vector<f::Colour>{kFour[0], kFour[1]} : kFour;
      s.colourCount = uint32_t(s.palette.size());
    }
    std::vector<uint32_t> values;
    for (uint8_t v : f::pattern(21, bits)) values.push_back(bits <= 8 ? v % s.palette.size() : v * 0x10203u);
    s.pixels = f::bmpRows(values, 7, 3, bits);
    all.push_back({"bits" + std::to_string(bits) + ".bmp", f::bmp(s)});
  }
  {
    f::BmpRecipe s;
    s.infoBytes = 124;
    s.width = 3;
    s.height = 2;
    s.bitsPerPixel = 32;
    s.compression = 3;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    s.pixels = f::bmpRows({0x80102030, 0xFF405060, 0x00708090, 0x10A0B0C0, 0xFFD0E0F0, 0x01020304}, 3, 2, 32);
    all.push_back({"v5-alpha.bmp", f::bmp(s)});
    f::BmpRecipe h;
    h.width = 4;
    h.height = 2;
    h.bitsPerPixel = 16;
    h.compression = 3;
    h.masks = {0xF800, 0x07E0, 0x001F};
    h.pixels = f::bmpRows({0xFFFF, 0xF800, 0x07E0, 0x001F, 0x1234, 0x4321, 0x0000, 0x8888}, 4, 2, 16);
    all.push_back({"565.bmp", f::bmp(h)});
    f::BmpRecipe r;
    r.width = 6;
    r.height = 3;
    r.bitsPerPixel = 8;
    r.compression = 1;
    r.palette = kFour;
    r.pixels = {4, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
    all.push_back({"rle8.bmp", f::bmp(r)});
    f::BmpRecipe r4 = r;
    r4.bitsPerPixel = 4;
    r4.compression = 2;
    r4.pixels = {5, 0x12, 0, 3, 0x30, 0x10, 0, 0, 6, 0x33, 0, 1};
    all.push_back({"rle4.bmp", f::bmp(r4)});
    f::BmpRecipe c;
    c.infoBytes = 12;
    c.width = 3;
    c.height = 2;
    c.bitsPerPixel = 8;
    c.palette = kFour;
    c.pixels = f::bmpRows({0, 1, 2, 3, 2, 1}, 3, 2, 8);
    all.push_back({"core.bmp", f::bmp(c)});
  }
  return all;
}

// Design files: the issue's example, every key, and the edges of the ranges.
const std::vector<std::pair<std::string, std::string>> kDesigns = {
    {"example.json", R"({ "background": { "picture": "photo.jpg", "fit": "fill", "turn": 0 },
  "layers": [ { "picture": "dog.png", "turn": 90, "height": 10, "width": 40 },
              { "text": "Anna 2027", "font": "sans", "size": 10, "turn": 0, "height": -30, "tone": "dark" } ] })"},
    {"every-key.json", R"({"background": {"picture": "b.png", "fit": "repeat", "repeat": 3, "turn": -200},
  "layers": [{"picture": "p.webp", "turn": 1e2, "height": 45, "width": 0.5, "rotate": -30, "brightness": -100,
              "contrast": 100, "hidden": false},
             {"text": "two\nlines \u00e9", "font": "My Font.otf", "size": 25, "turn": -720, "height": -45,
              "rotate": 90, "tone": "light", "outline": 1.5, "hidden": true}]})"},
    {"empty-text.json", R"({"layers": [{"text": ""}, {"text": " \t"}, {"text": "x", "font": "serif"}]})"},
    {"no-layers.json", R"({"background": {"picture": "a.jpg"}})"},
    {"white.json", R"({})"},
    {"malformed.json", R"({"layers": [{"text": "a", "size": 10,]})"},
};

// A font cut down to the characters the font target draws (with their
// kerning and ligatures), from a Debian font found at configure time.
#ifdef QUORVEL_SEED_FONT
Bytes subsetFont(const char* path, unsigned index, const std::string& utf8) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path);
  if (!blob) throw std::runtime_error(std::string("cannot read ") + path);
  hb_face_t* face = hb_face_create(blob, index);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  hb_buffer_t* text = hb_buffer_create();
  hb_buffer_add_utf8(text, utf8.c_str(), -1, 0, -1);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(text, &count);
  for (unsigned i = 0; i < count; ++i) hb_set_add(hb_subset_input_unicode_set(input), info[i].codepoint);
  hb_face_t* subset = hb_subset_or_fail(face, input);
  if (!subset) throw std::runtime_error(std::string("cannot subset ") + path);
  hb_blob_t* out = hb_face_reference_blob(subset);
  unsigned size = 0;
  const char* data = hb_blob_get_data(out, &size);
  Bytes bytes(data, data + size);
  hb_blob_destroy(out);
  hb_face_destroy(subset);
  hb_buffer_destroy(text);
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return bytes;
}
#endif

// A zip of the entries, deflated or stored, as the package reader takes it.
Bytes zipOf(const std::vector<std::pair<std::string, Bytes>>& entries, bool deflated) {
  Bytes out, directory;
  auto u16 = [](Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  auto u32 = [&u16](Bytes& b, uint32_t v) { u16(b, v & 0xffff), u16(b, v >> 16); };
  for (const auto& [name, bytes] : entries) {
    Bytes data(compressBound(uLong(bytes.size())) + 16);
    uLong made = bytes.size();
    if (deflated) {
      z_stream zs{};
      deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      zs.next_in = const_cast<Bytef*>(bytes.data());
      zs.avail_in = uInt(bytes.size());
      zs.next_out = data.data();
      zs.avail_out = uInt(data.size());
      deflate(&zs, Z_FINISH);
      made = zs.total_out;
      deflateEnd(&zs);
    } else {
      std::copy(bytes.begin(), bytes.end(), data.begin());
    }
    data.resize(made);
    const uint32_t crc = uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
    const uint32_t at = uint32_t(out.size());
    for (Bytes* b : {&out, &directory}) {
      const bool central = b == &directory;
      u32(*b, central ? 0x02014b50 : 0x04034b50);
      if (central) u16(*b, 20);
      u16(*b, 20), u16(*b, 0), u16(*b, deflated ? 8 : 0), u16(*b, 0), u16(*b, 33);
      u32(*b, crc), u32(*b, uint32_t(data.size())), u32(*b, uint32_t(bytes.size()));
      u16(*b, uint32_t(name.size())), u16(*b, 0);
      if (central) u16(*b, 0), u16(*b, 0), u16(*b, 0), u32(*b, 0), u32(*b, at);
      b->insert(b->end(), name.begin(), name.end());
      if (!central) b->insert(b->end(), data.begin(), data.end());
    }
  }
  const uint32_t start = uint32_t(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, uint32_t(entries.size())), u16(out, uint32_t(entries.size()));
  u32(out, uint32_t(directory.size())), u32(out, start), u16(out, 0);
  return out;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

void writeDesignSeeds() {
  for (const auto& [name, json] : kDesigns) write("design", name, bytesOf(json));

  Bytes font;
#ifdef QUORVEL_SEED_FONT
  // What font_fuzzer.cpp draws, and the H its cap height may come from.
  const std::string drawn = "HAVATAR Wo fi ffi Anna 2027 top bottom line \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
                            "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";
  write("font", "sans.ttf", subsetFont(QUORVEL_SEED_FONT, 0, drawn));
#ifdef QUORVEL_SEED_FONT_SERIF
  write("font", "serif.ttf", subsetFont(QUORVEL_SEED_FONT_SERIF, 0, drawn));
#endif
#ifdef QUORVEL_SEED_FONT_CFF
  write("font", "cff.otf", subsetFont(QUORVEL_SEED_FONT_CFF, 0, "HAnna 2027 fi"));
#endif
  font = subsetFont(QUORVEL_SEED_FONT, 0, "HAb");
#endif
  const char notAFont[] = "OTTO\0\x01\0\0 this is not a font";
  write("font", "not-a-font.ttf", Bytes(notAFont, notAFont + sizeof notAFont - 1));

  const std::string files = "Metadata/quorvel/files/";
  const Bytes dot = f::png(2, 2, smooth(2, 2, 4));
  const std::string json = R"({"background": {"picture": "dot.png"},
  "layers": [{"picture": "dot.png", "width": 5}, {"text": "Ab", "font": "f.ttf"}]})";
  for (bool deflated : {false, true}) {
    const std::string kind = deflated ? "deflated" : "stored";
    write("design_package", kind + ".3mf",
          zipOf({{"[Content_Types].xml", bytesOf("<Types/>")}, {"3D/3dmodel.model", bytesOf("<model/>")},
                 {"Metadata/quorvel/design.json", bytesOf(json)}, {files + "dot.png", dot}, {files + "f.ttf", font}},
                deflated));
  }
  write("design_package", "no-design.3mf", zipOf({{"3D/3dmodel.model", bytesOf("<model/>")}}, true));
}

std::string formatOf(const std::string& name) {
  const std::string ext = name.substr(name.rfind('.') + 1);
  if (ext == "jpg") return "jpeg";
  if (ext == "tif") return "tiff";
  return ext;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds DIR\n";
    return 2;
  }
  root = argv[1];
  mkdir(root.c_str(), 0755);
  try {
    // The whole path costs most of a second a call under the sanitizers:
    // one picture of each format, as text, one of them in lines.
    const std::vector<std::string> whole = {"rgba.png", "baseline.jpg", "global.gif", "rgb-1.tif", "lossless.webp",
                                            "bits24.bmp", "rle8.bmp"};
    for (const auto& [name, bytes] : pictures()) {
      write("picture_" + formatOf(name), name, bytes);
      write("summary", name, bytes);
      if (std::find(whole.begin(), whole.end(), name) != whole.end()) write("globe", name + ".txt", base64(bytes));
      if (name == "baseline.jpg") {
        Bytes lines = base64(bytes);
        for (size_t at = 76; at < lines.size(); at += 78) lines.insert(lines.begin() + long(at), {'\r', '\n'});
        write("globe", "baseline.jpg.lines.txt", lines);
      }
    }
    // EXIF marks in each format that carries them, both byte orders, and
    // files without any.
    const Bytes rgb = smooth(6, 4, 3);
    const Bytes rgba = smooth(6, 4, 4);
    // The picture summary turns its thumbnail by the same marks.
    auto marked = [](const std::string& name, const Bytes& bytes) {
      write("orientation", name, bytes);
      write("summary", name, bytes);
    };
    for (int o : {3, 6}) {
      const std::string n = std::to_string(o);
      marked("app1-" + n + ".jpg",
             f::jpegWithExif(f::jpeg(6, 4, 3, JCS_RGB, rgb), f::exifOrientationBlock(o, o == 6)));
      marked("exif-" + n + ".png", f::pngWithExif(f::png(6, 4, rgba), f::exifOrientationBlock(o, o == 3)));
      marked("exif-" + n + ".webp", f::webpWithExif(6, 4, rgba, f::exifOrientationBlock(o, o == 6)));
      f::TiffRecipe recipe;
      recipe.width = 6;
      recipe.height = 4;
      recipe.orientation = uint16_t(o);
      recipe.samples = rgb;
      marked("tag-" + n + ".tif", f::tiff(recipe));
    }
    for (const auto& [name, bytes] : pictures()) {
      if (name == "baseline.jpg" || name == "rgba.png" || name == "lossless.webp") write("orientation", name, bytes);
    }
    const std::vector<std::string> texts = {"QUJD", "QUI=", "QQ==", "QQ", "Q", "", " Q U J D \r\n", "QUJD\n\tQUJD",
                                            "====", "QQ==QQ==", "QU-D", "+/+/", "AAAA////"};
    for (size_t i = 0; i < texts.size(); ++i) write("base64", "text" + std::to_string(i), Bytes(texts[i].begin(), texts[i].end()));
    writeDesignSeeds();
  } catch (const std::exception& e) {
    std::cerr << "make_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
