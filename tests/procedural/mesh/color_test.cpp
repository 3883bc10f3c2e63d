/*
 * Tests the hex colour helpers. `shade` and `mix` compute in linear RGB and return lowercase hex,
 * and text that cannot be read turns into white. `paint` writes linear colours on every vertex.
 * `shapeKey` builds a rebuild key from a config without its colour keys, plus the quality
 * settings.
 */
#include <gtest/gtest.h>

#include <string>

#include "procedural/mesh/color.h"
#include "procedural/mesh/primitives.h"
#include "procedural/mesh/shape_key.h"

namespace mobris {
namespace {

TEST(Colour, ShadeAndMixWorkInLinearRgb) {
  struct Case {
    std::string got, expected;
  };
  const std::vector<Case> cases{
      {shade("#808080", 1), "#808080"},
      {shade("#ffffff", 0.5), "#bcbcbc"},  // linear 0.5, not sRGB 0.5 (#808080)
      {shade("#ffffff", 2), "#ffffff"},    // clamped
      {shade("#336699", 0), "#000000"},
      {shade("#ABCDEF", 1), "#abcdef"},
      {mix("#000000", "#ffffff", 0.5), "#bcbcbc"},
      {mix("#ff0000", "#0000ff", 0), "#ff0000"},
      {mix("#ff0000", "#0000ff", 1), "#0000ff"},
      {mix("#204060", "#204060", 0.3), "#204060"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Colour, UnreadableTextsFallBackToWhite) {
  // The inputs are empty, missing "#", five digits, a non-hex digit, a colour name and seven
  // digits.
  for (const char* bad : {"", "336699", "#33669", "#33669g", "red", "#1234567"}) {
    EXPECT_EQ(shade(bad, 1), "#ffffff") << bad;
    EXPECT_EQ(mix(bad, "#000000", 0), "#ffffff") << bad;
  }
}

TEST(Colour, PaintStoresLinearValuesOnEveryVertex) {
  Geometry g = boxGeometry(1, 1, 1);
  paint(g, "#808080");
  ASSERT_EQ(g.color.size(), g.position.size());
  // The sRGB channel 0x80 = 128 becomes 0.2158605 in linear form.
  for (float c : g.color) EXPECT_NEAR(c, 0.2158605, 1e-6);
  // Vertices added later on a painted geometry start white.
  g.addVertex({}, {0, 1, 0}, {});
  EXPECT_EQ(g.color.size(), g.position.size());
}

TEST(ShapeKey, DropsColoursAndCarriesQuality) {
  Config a{{"width", 1.2}, {"topColor", "#ffffff"}, {"color", "#000000"}, {"topMat", "carvalho"}};
  Config b{{"width", 1.2}, {"topColor", "#123456"}, {"color", "#ffffff"}, {"topMat", "carvalho"}};
  Quality q{1, 0, false};
  EXPECT_EQ(shapeKey(a, q), shapeKey(b, q));
  // The config part keeps keys in insertion order without the colour keys, and the quality part
  // follows after a "|".
  EXPECT_EQ(shapeKey(a, q), R"({"width":1.2,"topMat":"carvalho"}|{"detail":1,"bevel":0,"flat":false})");
  EXPECT_NE(shapeKey(a, q), shapeKey(a, {1, 0, true}));
  Config c = a;
  c.set("width", 1.3);
  EXPECT_NE(shapeKey(a, q), shapeKey(c, q));
  // A kind's own filter: material keys do not rebuild either.
  auto noMats = [](std::string_view k) { return isColorKey(k) || k.ends_with("Mat"); };
  Config d = a;
  d.set("topMat", "pinho");
  EXPECT_EQ(shapeKey(a, q, noMats), shapeKey(d, q, noMats));
  // A key that merely starts with "color" does not count as a colour key.
  EXPECT_FALSE(isColorKey("colorful"));
}

}  // namespace
}  // namespace mobris
