// Every input kept under fuzz/regressions, replayed as its fuzz target ran
// it: pictures through decodePngToRgba, base64 text through decodeBase64,
// and whole calls through the globe. Each must end in a result or in one of
// the messages of its stage, and never in anything worse.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "image/base64.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

// This file sits in tests/cpp; the findings in fuzz/regressions/TARGET.
std::string regressionsRoot() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/cpp/")) + "/fuzz/regressions";
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool startsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes) {
    if (text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

const std::initializer_list<const char*> kImaging = {
    "GlobalLock failed", "Failed to create PNG decoder from stream (HRESULT=", "Failed to read PNG dimensions",
    "Failed to copy RGBA pixels (HRESULT="};

// The message the input ended in, or "" for a result.
std::string replay(const std::string& target, const std::vector<uint8_t>& input) {
  try {
    if (target == "fuzz_base64") {
      decodeBase64({input.data(), input.size()});
    } else if (target == "fuzz_globe") {
      ByteBuffer file = decodeBase64({input.data(), input.size()});
      RgbaImage picture = decodePngToRgba({file.data(), file.size()});
      const int32_t width = picture.width;
      const int32_t height = picture.height;
      if (size_t(width) * size_t(height) <= size_t{1} << 20) {
        globeSTL(std::move(picture), GlobeParams{});
      }
    } else {
      const RgbaImage image = decodePngToRgba({input.data(), input.size()});
      EXPECT_EQ(image.pixels.size(), size_t(image.width) * 4 * size_t(image.height));
    }
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(FuzzRegressions, EachEndsInAResultOrAMessageOfItsStage) {
  const std::string root = regressionsRoot();
  size_t replayed = 0;
  for (const std::string& target : entries(root)) {
    for (const std::string& name : entries(root + "/" + target)) {
      const std::string ended = replay(target, readAll(root + "/" + target + "/" + name));
      ++replayed;
      if (ended.empty()) continue;
      if (target == "fuzz_base64") {
        EXPECT_TRUE(ended == "Invalid base64 input" || ended == "Invalid base64 padding") << name << ": " << ended;
      } else if (target == "fuzz_globe") {
        EXPECT_TRUE(startsWithAny(ended, kImaging) || startsWithAny(ended, {"Invalid base64 ", "Generated "}))
            << name << ": " << ended;
      } else {
        EXPECT_TRUE(startsWithAny(ended, kImaging)) << target << "/" << name << ": " << ended;
      }
    }
  }
  RecordProperty("replayed", int(replayed));
  EXPECT_GT(replayed, 0u) << "nothing found under " << root;
}

}  // namespace
}  // namespace quorvel
