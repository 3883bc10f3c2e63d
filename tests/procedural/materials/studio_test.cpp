/*
 * Tests how studio lighting is derived from a scene's bounding box. The box sets a size; the size
 * scales the three lights, the shadow camera and the shadow catcher, while the lowest point shifts
 * only the main light and the catcher. The tests also fix the named light colours, the backdrop
 * gradient and the environment map. Empty, flat and NaN/infinite boxes must still give finite,
 * positive lighting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "procedural/materials/studio.h"

namespace mobris {
namespace {

void expectVec(const Vec3d& v, const Vec3d& want) {
  // Compares each component to 1e-12 and reports the failing axis index.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], 1e-12) << i;
}

TEST(Studio, SizeComesFromHeightOrReach) {
  // A default box gives 0.6, while no box at all gives 0.3, as the last line shows.
  EXPECT_DOUBLE_EQ(studioSize(StudioBox{}), 0.6);  // the empty scene
  StudioBox tall;
  tall.height = 2;
  tall.minY = -0.5;
  tall.reach = 0.4;
  // This tall box is sized by its height, and the wide one below is sized by its reach.
  EXPECT_DOUBLE_EQ(studioSize(tall), 2.5);
  StudioBox wide;
  wide.height = 0.5;
  wide.reach = 1;
  EXPECT_DOUBLE_EQ(studioSize(wide), 2);
  EXPECT_DOUBLE_EQ(studioLighting(StudioBox{}).size, 0.6);
  EXPECT_DOUBLE_EQ(studioLighting(std::nullopt).size, 0.3);
}

TEST(Studio, EverythingScalesWithTheBox) {
  StudioBox box;
  box.height = 2;
  box.minY = -0.5;
  box.reach = 0.4;  // s = 2.5, y0 = -0.5
  StudioLighting st = studioLighting(box, 0.8);
  // Ambient 0.25 is asserted here for this box with environment intensity 0.8.
  EXPECT_DOUBLE_EQ(st.ambient, 0.25);
  ASSERT_EQ(st.lights.size(), 3u);
  // Only the main light is lifted by the lowest point.
  expectVec(st.lights[0].position, {3.5, 6.0, 5.5});
  // Fill and back lights scale with s = 2.5 alone. For example, the fill light sits at −2s, 1.1s,
  // 1.2s.
  expectVec(st.lights[1].position, {-5, 2.75, 3});
  expectVec(st.lights[2].position, {-2, 4.5, -6});
  for (const auto& l : st.lights) expectVec(l.target, {0, 0, 0});
  EXPECT_NEAR(st.shadow.normalBias, 0.03, 1e-12);
  EXPECT_DOUBLE_EQ(st.shadow.bias, -0.0004);
  EXPECT_EQ(st.shadow.mapSize, 2048);
  EXPECT_DOUBLE_EQ(st.shadow.blurRadius, 5);
  // The orthographic shadow frustum is ±4 across and ±5 vertically for this box.
  EXPECT_DOUBLE_EQ(st.shadow.left, -4);
  EXPECT_DOUBLE_EQ(st.shadow.right, 4);
  EXPECT_DOUBLE_EQ(st.shadow.top, 5);
  EXPECT_DOUBLE_EQ(st.shadow.bottom, -5);
  EXPECT_DOUBLE_EQ(st.shadow.near, 0.25);
  EXPECT_DOUBLE_EQ(st.shadow.far, 25);
  EXPECT_DOUBLE_EQ(st.catcher.radius, 20);
  EXPECT_EQ(st.catcher.segments, 48);
  // The catcher sits 0.0004 below y0 = −0.5.
  EXPECT_DOUBLE_EQ(st.catcher.y, -0.5004);
  EXPECT_DOUBLE_EQ(st.catcher.opacity, 0.3);
  EXPECT_FALSE(st.catcher.pickable);
  EXPECT_DOUBLE_EQ(st.env.intensity, 0.8);
  EXPECT_EQ(st.env.file, "studio_small_08_1k.hdr");
}

TEST(Studio, LightsBackdropAndEnvironmentValues) {
  StudioLighting st = studioLighting(StudioBox{});
  struct Want {
    const char* name;
    double intensity;
    const char* color;
    bool shadow;
  };
  const Want want[] = {{"Principal", 1.7, "#fff4ea", true},
                       {"Preenchimento", 0.45, "#cfdcff", false},
                       {"Contraluz", 0.8, "#ffe2c4", false}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(st.lights[i].name, want[i].name);
    EXPECT_DOUBLE_EQ(st.lights[i].intensity, want[i].intensity);
    EXPECT_EQ(st.lights[i].colorText, want[i].color);
    // The numeric colour must equal the parsed form of the stored hex text.
    EXPECT_EQ(st.lights[i].color, *parseHexColor(want[i].color));
    EXPECT_EQ(st.lights[i].castShadow, want[i].shadow);
  }
  EXPECT_EQ(st.backdrop.size, 256);
  // The backdrop is a 256-pixel radial gradient centred slightly above the middle, with three
  // stops.
  EXPECT_DOUBLE_EQ(st.backdrop.centerX, 128);
  EXPECT_DOUBLE_EQ(st.backdrop.centerY, 107);
  EXPECT_DOUBLE_EQ(st.backdrop.radius, 196);
  EXPECT_EQ(st.backdrop.stops[0].color, "#4b4d57");
  EXPECT_DOUBLE_EQ(st.backdrop.stops[1].offset, 0.45);
  EXPECT_EQ(st.backdrop.stops[1].color, "#34363e");
  EXPECT_EQ(st.backdrop.stops[2].color, "#202127");
  // Without an explicit intensity the environment uses 0.6, and its path is the file name under
  // "hdri/".
  EXPECT_DOUBLE_EQ(st.env.intensity, 0.6);
  EXPECT_EQ(st.env.path, "hdri/studio_small_08_1k.hdr");
}

TEST(Studio, DegenerateBoxesStillLightTheScene) {
  StudioBox flat;
  flat.height = 0;
  flat.reach = 0;
  // A zero-sized box falls back to the same size as no box at all.
  EXPECT_DOUBLE_EQ(studioLighting(flat).size, 0.3);
  StudioBox broken;
  broken.height = std::numeric_limits<double>::quiet_NaN();
  broken.minY = std::numeric_limits<double>::infinity();
  // NaN height, infinite minY and NaN intensity must still give a finite positive size, y0 = 0,
  // the default intensity and finite light positions.
  StudioLighting st = studioLighting(broken, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isfinite(st.size));
  EXPECT_GT(st.size, 0);
  EXPECT_DOUBLE_EQ(st.y0, 0);
  EXPECT_DOUBLE_EQ(st.env.intensity, 0.6);
  for (const auto& l : st.lights)
    for (double c : l.position) EXPECT_TRUE(std::isfinite(c));
}

}  // namespace
}  // namespace mobris
