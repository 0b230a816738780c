// A design's colour lamp previewed: the views show the zone map its mesh is
// built from, the text layers' own filaments kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "design/compose.h"
#include "design_fixtures.h"
#include "pipeline/colour_pipeline.h"
#include "pipeline/design_colour.h"
#include "pipeline/design_pipeline.h"
#include "pipeline/preview_pipeline.h"

namespace quorvel {
namespace {

using namespace design_testing;

bool sameBytes(const ByteBuffer& a, const ByteBuffer& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

PreviewOptions smallPreview() {
  PreviewOptions options;
  options.globeWidth = options.globeHeight = 160;
  options.bandWidth = 320;
  options.bandHeight = 80;
  return options;
}

// Light letters in their own blue filament over a grey that prints white, and
// the background alone with its own fit and turn.
TEST(DesignColourPreview, TheViewsAreThoseOfTheLampsZoneMap) {
  QUORVEL_NEEDS_FONT();
  Files files;
  files.picture("grey.png", makePicture(64, 32, [](int32_t x, int32_t) {
    return Rgba{static_cast<uint8_t>(180 + x), 225, 225, 255};
  }));
  files.font("DejaVuSans.ttf", testFont());
  GlobeOptions options;
  options.tone = Tone::kPhotometric;
  options.sampling = Sampling::kArea;
  options.mount = Mount::kHanging;
  options.filaments = {{255, 255, 255, 0.5}, {32, 80, 192, 0.2}};
  GlobeParams params;
  params.xShift = 0.3;
  const PreviewOptions preview = smallPreview();
  const std::string lettered = R"({"background": {"picture": "grey.png"}, "layers": [{"text": "HIH",
      "font": "DejaVuSans.ttf", "size": 24, "height": 0, "tone": "light", "filament": 2}]})";
  const std::string alone = R"({"background": {"picture": "grey.png", "fit": "fill", "turn": 40}})";
  GlobeParams turned = params;  // the background alone is laid at its own turn
  turned.xShift = xShiftOfTurn(40);
  for (const auto& [json, laid] : {std::pair{lettered, params}, std::pair{alone, turned}}) {
    SCOPED_TRACE(json);
    const DesignInput input{json, files.files};
    const PreviewFiles got = previewFromDesign(input, params, options, preview);
    const ColourGlobe lamp = colourGlobeFromDesign(input, params, options);
    const PreviewFiles want = previewFromZones(lamp.zones, laid, options, preview);
    EXPECT_TRUE(sameBytes(got.globe, want.globe));
    EXPECT_TRUE(sameBytes(got.band, want.band));
    GlobeOptions plain = options;
    plain.filaments.clear();
    EXPECT_FALSE(sameBytes(got.band, previewFromDesign(input, params, plain, preview).band));
  }
}

}  // namespace
}  // namespace quorvel
