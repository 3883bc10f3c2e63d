#include <gtest/gtest.h>

#include <cmath>

#include "procedural/image.h"
#include "procedural/materials/color.h"
#include "procedural/materials/library.h"
#include "procedural/materials/preview.h"

namespace mobris {
namespace {

TEST(Color, EveryPaletteColourSurvivesTheLinearRoundTrip) {
  for (const auto& d : MATERIALS)
    for (auto c : d.palette) EXPECT_EQ(linearToHex(*parseHexColor(c)), c);
  EXPECT_EQ(linearToHex({2, -1, 0.5}), "#ff00bc");
}

TEST(Color, ParsesOnlyHashAndSixHexDigits) {
  for (const char* bad : {"", "#fff", "c4673f", "#c4673g", "#c4673f0", " #c4673f"}) {
    EXPECT_FALSE(isHexColor(bad)) << bad;
    EXPECT_FALSE(parseHexColor(bad)) << bad;
  }
  auto c = parseHexColor("#FF8000");
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->r, 1);
  EXPECT_NEAR(c->g, 0.21586, 1e-5);
  EXPECT_DOUBLE_EQ(c->b, 0);
  EXPECT_EQ(normalizeHexColor("#FF8000"), "#ff8000");
  EXPECT_EQ(normalizeHexColor("laranja", "#000000"), "#000000");
}

Image checker(int w, int h, std::uint8_t a, std::uint8_t b) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t v = ((x + y) % 2) ? b : a;
      std::uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = v;
    }
  return img;
}

TEST(AverageColor, AveragesInLinearLight) {
  // A 2 x 2 black and white checker: each scaled pixel is one source pixel, so
  // the mean is taken of linear values (0.5), not of sRGB bytes (0.216).
  auto avg = averageColor(checker(2, 2, 255, 0));
  ASSERT_TRUE(avg);
  EXPECT_NEAR(avg->r, 0.5, 1e-12);
  EXPECT_NEAR(avg->g, 0.5, 1e-12);

  // Left half red, right half blue.
  Image halves(32, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) halves.at(x, y)[x < 16 ? 0 : 2] = 255;
  avg = averageColor(halves);
  ASSERT_TRUE(avg);
  EXPECT_NEAR(avg->r, 0.5, 1e-12);
  EXPECT_NEAR(avg->g, 0, 1e-12);
  EXPECT_NEAR(avg->b, 0.5, 1e-12);
}

TEST(AverageColor, DownscalingSmoothsBeforeLinearising) {
  // A fine 64 x 64 checker shrinks to uniform grey 128 (sRGB) before the
  // conversion: the average is the linear value of byte 128.
  auto avg = averageColor(checker(64, 64, 255, 0));
  ASSERT_TRUE(avg);
  EXPECT_NEAR(avg->r, srgbChannelToLinear(128 / 255.0), 1e-12);
  // Sizes that do not divide by 16 keep a uniform picture uniform.
  for (int side : {1, 3, 17, 50}) {
    auto u = averageColor(Image(side, side + 1, 196, 103, 63));
    ASSERT_TRUE(u) << side;
    EXPECT_NEAR(u->r, parseHexColor("#c4673f")->r, 1e-12);
    EXPECT_NEAR(u->g, parseHexColor("#c4673f")->g, 1e-12);
    EXPECT_NEAR(u->b, parseHexColor("#c4673f")->b, 1e-12);
  }
}

TEST(AverageColor, RejectsEmptyOrMalformedPictures) {
  EXPECT_FALSE(averageColor(Image()));
  Image broken(4, 4);
  broken.pixels.resize(10);
  EXPECT_FALSE(averageColor(broken));
}

TEST(Preview, TextureRepeatsOnTheSphere) {
  EXPECT_EQ(previewRepeat(0.12), 6);
  EXPECT_EQ(previewRepeat(0.6), 1);
  EXPECT_EQ(previewRepeat(0.3), 3);  // 2.5 rounds up
  EXPECT_EQ(previewRepeat(0), 1);
  TextureSetInfo set{"waffle_pique_cotton", {0.5, 0.5, 0.5}};
  PbrMaterial m = previewMaterial(texturedMaterial(*findMaterial("waffle"), "#f0ece4", &set), 0.12);
  EXPECT_DOUBLE_EQ(m.colorMap.repeatU, 12);
  EXPECT_DOUBLE_EQ(m.colorMap.repeatV, 6);
  EXPECT_DOUBLE_EQ(m.normalMap.repeatU, 12);
  EXPECT_FALSE(m.metalnessMap.present());
  EXPECT_DOUBLE_EQ(m.metalnessMap.repeatU, 1);
}

TEST(Preview, CacheEmptiesOnceAfterThreeHundredEntries) {
  PreviewCache<int> cache;
  for (int i = 0; i < 300; ++i) cache.put(previewKey("linho", "#" + std::to_string(i)), i);
  EXPECT_EQ(cache.size(), 300u);
  EXPECT_EQ(cache.clears(), 0u);
  cache.put(previewKey("linho", "#0"), 7);  // replacing does not grow it
  EXPECT_EQ(cache.clears(), 0u);
  EXPECT_EQ(*cache.find("linho/#0"), 7);
  cache.put(previewKey("veludo", "#2f4f4a"), 1);  // the 301st distinct preview
  EXPECT_EQ(cache.clears(), 1u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find("linho/#0"), nullptr);
  EXPECT_NE(cache.find("veludo/#2f4f4a"), nullptr);
}

}  // namespace
}  // namespace mobris
