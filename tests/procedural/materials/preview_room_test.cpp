/*
 * Tests the procedural preview room in four areas: its fixed layout, the mapping between
 * equirectangular pixels and directions, rays traced from the origin against panels, floor and
 * blocks, and the rendered and blurred radiance picture. The helpers work in the room's own types.
 * `inside` does point-in-box tests for boxes turned by a yaw, `normalized` makes a ray direction,
 * and `sphereMean` and `peak` summarise a rendered image. Comparing those summaries across blur
 * settings shows that blurring keeps the total light but softens the peak.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "procedural/materials/preview_room.h"

namespace mobris {
namespace {

constexpr double kPi = std::numbers::pi;

// Turns the offset from the box centre by the box's yaw about the vertical axis into the box's own
// frame, then checks each axis against half the size grown by `margin`. For example, a size of 2
// with margin 0.5 accepts points up to 1.5 from the centre on that axis.
bool inside(const RoomBox& b, const RoomVec& p, double margin = 0) {
  const double c = std::cos(b.yaw), s = std::sin(b.yaw);
  const double dx = p[0] - b.center[0], dy = p[1] - b.center[1], dz = p[2] - b.center[2];
  const RoomVec local{dx * c - dz * s, dy, dx * s + dz * c};
  for (int a = 0; a < 3; ++a)
    if (std::abs(local[a]) > b.size[a] / 2 + margin) return false;
  return true;
}

RoomVec normalized(RoomVec v) {
  // Divides by the Euclidean length, so the result has unit length and the same direction.
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Mean radiance over the sphere (each row weighted by the solid angle it covers).
double sphereMean(const RadianceImage& img) {
  double sum = 0, weight = 0;
  for (int y = 0; y < img.height; ++y) {
    // The weight is the cosine of the row-centre latitude. With height 2, row 0 sits at (0.5)/2 =
    // 0.25, which is latitude π·0.25, so w ≈ 0.707. Rows near the poles cover little solid angle
    // and count less.
    const double w = std::cos(kPi * (0.5 - (y + 0.5) / img.height));
    for (int x = 0; x < img.width; ++x) {
      // Only the red channel is read; the picture test checks that all three channels are equal.
      sum += w * img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
      weight += w;
    }
  }
  return sum / weight;
}

float peak(const RadianceImage& img) { return *std::max_element(img.rgb.begin(), img.rgb.end()); }

TEST(PreviewRoom, LayoutIsAClosedRoomAroundTheOrigin) {
  const PreviewRoom& room = previewRoom();
  EXPECT_EQ(room.lightIntensity, 900);
  EXPECT_EQ(room.lightRange, 28);
  std::vector<double> emissions;
  for (const RoomBox& p : room.panels) emissions.push_back(p.emission);
  // Both lists are sorted before comparing, so only the set of emissions matters, not the panel
  // order.
  std::vector<double> want{50, 50, 17, 43, 20, 100};
  std::sort(emissions.begin(), emissions.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(emissions, want);

  const RoomVec origin{0, 0, 0};
  EXPECT_TRUE(inside(room.shell, origin));
  EXPECT_TRUE(inside(room.shell, room.lightAt));
  const double floor = room.shell.center[1] - room.shell.size[1] / 2;
  for (const RoomBox& b : room.blocks) {
    // The 0.5 margin demands at least half a unit of clearance between the origin and each block
    // along some local axis.
    EXPECT_FALSE(inside(b, origin, 0.5)) << "a block swallows the sphere";
    EXPECT_FALSE(inside(b, room.lightAt));
    EXPECT_NEAR(b.center[1] - b.size[1] / 2, floor, 1e-9) << "blocks stand on the floor";
    EXPECT_EQ(b.emission, 0);
  }
  for (const RoomBox& p : room.panels) EXPECT_TRUE(inside(room.shell, p.center));
  // The brightest panel hangs from the ceiling, above the sphere.
  const RoomBox& brightest = *std::max_element(
      room.panels.begin(), room.panels.end(),
      [](const RoomBox& a, const RoomBox& b) { return a.emission < b.emission; });
  EXPECT_GT(brightest.center[1], room.lightAt[1]);
  // Horizontal distance from the vertical axis through the origin.
  EXPECT_LT(std::hypot(brightest.center[0], brightest.center[2]), 2.0);
}

// The picture's directions must agree with how the renderer reads an
// equirectangular environment: atan2(z, x) across, elevation down the rows.
TEST(PreviewRoom, PictureDirections) {
  // The cases fix the convention. u = 0.5 looks along +x and u = 0.75 along +z, so the azimuth
  // advances with u. v = 0 is straight up and v = 1 straight down.
  struct Case {
    double u, v;
    RoomVec dir;
  } cases[] = {
      {0.5, 0.5, {1, 0, 0}},  {0.75, 0.5, {0, 0, 1}}, {0.25, 0.5, {0, 0, -1}},
      {0.0, 0.5, {-1, 0, 0}}, {0.5, 0.0, {0, 1, 0}},  {0.5, 1.0, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    const RoomVec d = equirectDirection(c.u, c.v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.dir[i], 1e-12) << c.u << "," << c.v;
  }
  // Sampling a direction reads the pixel that direction was drawn into.
  RadianceImage img;
  img.width = 16;
  img.height = 8;
  img.rgb.resize(16 * 8 * 3);
  // Every float of a pixel holds that pixel's index (i/3), so a sample shows which pixel was read.
  for (std::size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = static_cast<float>(i / 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(sampleRadiance(img, equirectDirection((x + 0.5) / 16, (y + 0.5) / 8))[0], y * 16 + x);
  // An empty image samples as zero rather than reading any pixels.
  EXPECT_EQ(sampleRadiance(RadianceImage{}, {0, 1, 0})[0], 0);
}

TEST(PreviewRoom, EveryPanelShinesTowardTheSphere) {
  const PreviewRoom& room = previewRoom();
  for (const RoomBox& p : room.panels) {
    // Aiming from the origin at a panel centre must see exactly that panel's emission in grey,
    // with nothing in between.
    const RoomVec seen = traceRoom(room, {0, 0, 0}, normalized(p.center));
    EXPECT_EQ(seen[0], p.emission) << "panel at " << p.center[0] << "," << p.center[1] << "," << p.center[2];
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
  }
}

TEST(PreviewRoom, SurfacesAreLitByThePointLightAndShadowedByBlocks) {
  const PreviewRoom& room = previewRoom();
  const double floor = room.shell.center[1] - room.shell.size[1] / 2;
  // Straight below the sphere: white Lambert floor under the point light.
  const RoomVec below{0, floor, 0};
  const double dx = room.lightAt[0] - below[0], dy = room.lightAt[1] - below[1],
               dz = room.lightAt[2] - below[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Range window (1 − (d/range)^4)^2. For example, d = 14 with range 28 gives (1 − 1/16)^2 ≈
  // 0.879, and the window falls to 0 at d = range.
  const double window = std::pow(1 - std::pow(d / room.lightRange, 4), 2);
  // Lambert term: albedo/π · intensity · cosθ / d² · window, with cosθ = dy/d because the floor
  // faces +y. The constant albedo · bounce is added on top.
  const double want = room.albedo / kPi * room.lightIntensity * (dy / d) / (d * d) * window +
                      room.albedo * room.bounce;
  EXPECT_NEAR(traceRoom(room, {0, 0, 0}, {0, -1, 0})[0], want, 1e-9);

  // Behind the tall cabinet by the west wall the floor only gets the bounce.
  const RoomBox& cabinet = *std::max_element(
      room.blocks.begin(), room.blocks.end(),
      [](const RoomBox& a, const RoomBox& b) { return a.size[1] < b.size[1]; });
  const RoomVec behind{cabinet.center[0] - cabinet.size[0] / 2 - 1.2, floor, cabinet.center[2]};
  ASSERT_TRUE(inside(room.shell, behind, 1e-9));
  // Starting 2 units above the floor and looking straight down makes the hit point the floor spot
  // behind the cabinet.
  const RoomVec shadowed = traceRoom(room, {behind[0], floor + 2, behind[2]}, {0, -1, 0});
  EXPECT_DOUBLE_EQ(shadowed[0], room.albedo * room.bounce);
  // Out in the open at the same distance from the light (turned a quarter
  // turn about it) the floor is lit.
  const RoomVec turned{room.lightAt[0] + (behind[2] - room.lightAt[2]), floor,
                       room.lightAt[2] - (behind[0] - room.lightAt[0])};
  ASSERT_TRUE(inside(room.shell, turned, 1e-9));
  const RoomVec open = traceRoom(room, {turned[0], floor + 2, turned[2]}, {0, -1, 0});
  EXPECT_GT(open[0], shadowed[0] + 0.1);
}

TEST(PreviewRoom, PictureIsDeterministicNeutralAndBrightestOverhead) {
  // The two renders use identical arguments and must match bit for bit, checked with memcmp below.
  const RadianceImage a = renderPreviewRoom(previewRoom(), 128, 64, 0);
  const RadianceImage b = renderPreviewRoom(previewRoom(), 128, 64, 0);
  ASSERT_EQ(a.rgb.size(), 128u * 64 * 3);
  EXPECT_EQ(0, std::memcmp(a.rgb.data(), b.rgb.data(), a.rgb.size() * sizeof(float)));
  std::size_t brightest = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    EXPECT_TRUE(std::isfinite(a.rgb[i]) && a.rgb[i] >= 0);
    EXPECT_EQ(a.rgb[i], a.rgb[i + 1]);
    EXPECT_EQ(a.rgb[i], a.rgb[i + 2]);
    if (a.rgb[i] > a.rgb[brightest]) brightest = i;
  }
  // brightest/3 is the pixel index and /128 gives its row.
  EXPECT_LT(brightest / 3 / 128, 3u) << "the ceiling panel is in the top rows";
  // Tiny sizes are raised, not refused.
  const RadianceImage tiny = renderPreviewRoom(previewRoom(), 1, 1, 0.04);
  EXPECT_EQ(tiny.width, 8);
  EXPECT_EQ(tiny.height, 4);
}

TEST(PreviewRoom, BlurSpreadsLightWithoutLosingIt) {
  const RadianceImage sharp = renderPreviewRoom(previewRoom(), 256, 128, 0);
  const RadianceImage soft = renderPreviewRoom(previewRoom(), 256, 128, 0.04);
  // The solid-angle-weighted mean must stay within 1%, while the brightest value drops below 80%
  // of the sharp one.
  EXPECT_NEAR(sphereMean(soft), sphereMean(sharp), 0.01 * sphereMean(sharp));
  EXPECT_LT(peak(soft), 0.8f * peak(sharp));
  // The blur wraps around the picture and over the poles: turning the room
  // by half a turn before blurring is the same as turning it after.
  auto halfTurn = [](const RadianceImage& img) {
    // Moving every column by width/2 with wraparound turns the equirectangular picture half a turn
    // about the vertical axis.
    RadianceImage out = img;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        for (int c = 0; c < 3; ++c)
          out.rgb[(static_cast<std::size_t>(y) * img.width + (x + img.width / 2) % img.width) * 3 + c] =
              img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3 + c];
    return out;
  };
  RadianceImage turned = halfTurn(sharp);
  blurRadiance(turned, 0.04);
  // The comparison is exact, so the blur must treat the shifted columns the same way as the
  // originals.
  EXPECT_EQ(turned.rgb, halfTurn(soft).rgb);
  RadianceImage copy = sharp;
  // A zero radius leaves every value unchanged.
  blurRadiance(copy, 0);
  EXPECT_EQ(copy.rgb, sharp.rgb);
}

}  // namespace
}  // namespace mobris
