// The handle arithmetic on its own: snapping, the uniform-scale rule, the
// turn convention of the ring, ray arithmetic and picking parts on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/scene_math.h"
#include "ui/viewport/handle_math.h"

namespace mobris::viewport {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

TEST(HandleSnapping, GridMultiplesWithoutNoise) {
  struct Case {
    double value, step, expected;
  };
  const Case cases[] = {
      {0.37, 0.1, 0.4},  {0.34, 0.1, 0.3},    {0.3, 0.1, 0.3},  {-0.26, 0.1, -0.3},
      {-0.04, 0.1, 0.0}, {1.234, 0.25, 1.25}, {0.7, 0.0, 0.7},  {0.7, -1, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
    // Exact equality: written positions must read 0.3, never 0.30000000000000004.
    EXPECT_EQ(snapTo(c.value, c.step), c.expected);
    EXPECT_FALSE(std::signbit(snapTo(c.value, c.step)) && c.expected == 0) << "no negative zero";
  }
}

TEST(HandleSnapping, MovedPositionSnapsOnlyTheDraggedAxesAndStaysAboveTheFloor) {
  struct Case {
    const char* name;
    Vec3 start, delta;
    std::array<bool, 3> axes;
    std::optional<double> grid;
    Vec3 expected;
  };
  const Case cases[] = {
      {"x in grid", {0.03, 0, 0.03}, {0.34, 0, 0}, {true, false, false}, 0.1, {0.4, 0, 0.03}},
      {"x free", {0.03, 0, 0.03}, {0.34, 0, 0}, {true, false, false}, std::nullopt, {0.37, 0, 0.03}},
      {"plane xz in grid", {0.03, 0.02, 0.03}, {0.2, 0, -0.44}, {true, false, true}, 0.1, {0.2, 0.02, -0.4}},
      {"coarse grid", {0.1, 0, 0}, {0.6, 0, 0}, {true, false, false}, 0.25, {0.75, 0, 0}},
      {"down below the floor", {0, 0.3, 0}, {0, -0.9, 0}, {false, true, false}, std::nullopt, {0, 0, 0}},
      {"down in grid", {0, 0.3, 0}, {0, -0.36, 0}, {false, true, false}, 0.1, {0, 0, 0}},
      {"up in grid", {0, 0.3, 0}, {0, 0.26, 0}, {false, true, false}, 0.1, {0, 0.6, 0}},
      // An object already under the floor is lifted by any move.
      {"starting under the floor", {0, -0.2, 0}, {0.1, 0, 0}, {true, false, false}, std::nullopt, {0.1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 p = movedPosition(c.start, c.delta, c.axes, c.grid);
    EXPECT_NEAR(p.x, c.expected.x, 1e-12);
    EXPECT_NEAR(p.y, c.expected.y, 1e-12);
    EXPECT_NEAR(p.z, c.expected.z, 1e-12);
  }
}

TEST(HandleSnapping, RotationChangesInFifteenDegreeSteps) {
  struct Case {
    double raw, expected;  // degrees
    bool snap;
  };
  const Case cases[] = {
      {118, 120, true}, {7.4, 0, true},    {7.6, 15, true},   {-52, -45, true},
      {-53, -60, true}, {400, 405, true},  {725, 720, true},  {100, 100, false},
      {-1.5, -1.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.raw << (c.snap ? " snapped" : " free"));
    EXPECT_NEAR(rotationChange(c.raw * kDeg, c.snap), c.expected * kDeg, 1e-12);
  }
  EXPECT_EQ(rotationChange(std::numeric_limits<double>::quiet_NaN(), true), 0);
}

TEST(HandleScaling, MostChangedAxisSetsAUniformClampedScale) {
  struct Case {
    const char* name;
    double press;
    std::array<double, 3> values;
    bool snap;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"one axis grows", 1, {1.37, 1, 1}, false, 1.37},
      {"one axis grows, snapped", 1, {1.37, 1, 1}, true, 1.35},
      {"a shrink that is larger wins", 1, {1.2, 0.7, 1}, false, 0.7},
      {"the z axis", 2, {2, 2, 2.5}, false, 2.5},
      {"tie keeps the first axis", 1, {1.2, 0.8, 1}, false, 1.2},
      {"rounded to thousandths", 1, {1.23456, 1, 1}, false, 1.235},
      {"kept at most 10", 4, {25, 4, 4}, false, 10},
      {"kept at least 0.1", 0.5, {0.02, 0.5, 0.5}, false, 0.1},
      {"dragged past the centre", 1, {-0.4, 1, 1}, false, 0.1},
      {"snap to zero still at least 0.1", 0.3, {0.02, 0.3, 0.3}, true, 0.1},
      {"untouched press scale off the steps", 1.02, {1.02, 1.02, 1.02}, false, 1.02},
      {"broken values are ignored", 1, {nan, 1.5, 1}, false, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(uniformScale(c.press, c.values, c.snap), c.expected);
  }
}

TEST(HandleScaling, FactorFollowsTheGrabbedPointAndStaysFiniteNearTheCentre) {
  struct Case {
    double press, now, expected;
  };
  const Case cases[] = {
      {0.5, 1.0, 2.0},     // dragged twice as far out
      {0.6, 0.3, 0.5},     // halfway in
      {0.01, 0.3, 2.0},    // grabbed next to the centre: counts as 0.15 away
      {-0.2, 0.15, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.press << " -> " << c.now);
    EXPECT_NEAR(axisScaleFactor(c.press, c.now, 0.75), c.expected, 1e-12);
  }
}

TEST(HandleSize, KeepsItsSizeOnScreen) {
  // At 30° the axes span distance × 1.9 tan 15° × 0.75 / 4.
  EXPECT_NEAR(handleWorldSize(1.0, 30), 1.9 * std::tan(15 * kDeg) * 0.75 / 4, 1e-12);
  EXPECT_NEAR(handleWorldSize(8.0, 30), 8 * handleWorldSize(1.0, 30), 1e-12);
  // Very wide views stop growing the handles.
  EXPECT_NEAR(handleWorldSize(1.0, 179), 7 * 0.75 / 4, 1e-12);
  // Unusable distances fall back to the plain size rather than vanishing.
  EXPECT_EQ(handleWorldSize(0.0, 30), kHandleSize);
  EXPECT_EQ(handleWorldSize(std::numeric_limits<double>::quiet_NaN(), 30), kHandleSize);
}

TEST(HandleRing, TurnConventionMatchesTheNodeYaw) {
  // The x axis turned by the node's yaw must read back as that yaw, or the
  // ring would turn objects against the pointer.
  for (double yaw : {0.0, 0.5, 2.0, -2.5, 3.0}) {
    SCOPED_TRACE(yaw);
    double x = 1, z = 0;
    rotateXZ(x, z, yaw);
    EXPECT_NEAR(yawOfOffset(x, z), yaw, 1e-12);
  }
  struct Case {
    double angle, expected;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {{0, 0}, {pi, pi}, {-pi, pi}, {1.5 * pi, -0.5 * pi}, {-1.5 * pi, 0.5 * pi}, {5.5 * pi, -0.5 * pi}};
  for (const Case& c : cases) EXPECT_NEAR(wrapAngle(c.angle), c.expected, 1e-12) << c.angle;
}

TEST(HandleRays, AxisParameterAndPlaneHits) {
  // A ray from above the floor through (0.4, 0, 0.3) meets the x axis nearest at 0.4.
  const Vec3 origin{0.4, 2, 0.3};
  const Vec3 down{0, -1, 0};
  const auto s = axisParameter({0, 0, 0}, axisVector(0), origin, down);
  ASSERT_TRUE(s);
  EXPECT_NEAR(*s, 0.4, 1e-12);
  // Offset centre.
  EXPECT_NEAR(*axisParameter({1, 0, 0}, axisVector(0), origin, down), -0.6, 1e-12);
  // Looking along the axis there is no answer.
  EXPECT_FALSE(axisParameter({0, 0, 0}, axisVector(1), origin, down));

  const auto hit = planeHit({0, 0.5, 0}, axisVector(1), origin, down);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->x, 0.4, 1e-12);
  EXPECT_NEAR(hit->y, 0.5, 1e-12);
  EXPECT_NEAR(hit->z, 0.3, 1e-12);
  EXPECT_FALSE(planeHit({0, 3, 0}, axisVector(1), origin, down)) << "behind the ray";
  EXPECT_FALSE(planeHit({0, 0, 0}, axisVector(1), origin, Vec3{1, 0, 0})) << "parallel";
}

// A fixed oblique view: x to the right, y up, z down-left on the screen.
std::optional<Vec2> obliqueView(const Vec3& v) {
  return Vec2{300 + 200 * v.x - 80 * v.z, 300 - 200 * v.y + 60 * v.z};
}
// Straight down: y vanishes.
std::optional<Vec2> topView(const Vec3& v) { return Vec2{300 + 200 * v.x, 300 + 200 * v.z}; }
// Everything behind the camera.
std::optional<Vec2> blindView(const Vec3&) { return std::nullopt; }

TEST(HandlePicking, PartsUnderThePointer) {
  struct Case {
    const char* name;
    HandleMode mode;
    Projector view;
    Vec2 pointer;
    HandlePart expected;
  };
  const Vec3 c{0, 0, 0};
  const Case cases[] = {
      {"x axis", HandleMode::Move, obliqueView, {300 + 200 * 0.5, 303}, HandlePart::AxisX},
      {"y axis", HandleMode::Move, obliqueView, {302, 300 - 200 * 0.6}, HandlePart::AxisY},
      {"z axis", HandleMode::Move, obliqueView, {300 - 80 * 0.6, 300 + 60 * 0.6}, HandlePart::AxisZ},
      {"xy square", HandleMode::Move, obliqueView, {300 + 200 * 0.22, 300 - 200 * 0.22}, HandlePart::PlaneXY},
      {"xz square", HandleMode::Move, obliqueView, {300 + 200 * 0.22 - 80 * 0.22, 300 + 60 * 0.22}, HandlePart::PlaneXZ},
      {"beyond the x tip", HandleMode::Move, obliqueView, {300 + 200 * 0.75 + 12, 300}, HandlePart::None},
      {"empty space", HandleMode::Move, obliqueView, {500, 100}, HandlePart::None},
      {"scale has no squares", HandleMode::Scale, obliqueView, {300 + 200 * 0.22, 300 - 200 * 0.22}, HandlePart::None},
      {"scale x axis", HandleMode::Scale, obliqueView, {300 + 200 * 0.7, 298}, HandlePart::AxisX},
      {"ring at a quarter turn", HandleMode::Rotate, topView, {300, 300 - 200 * 0.75 + 4}, HandlePart::Ring},
      {"inside the ring", HandleMode::Rotate, topView, {300, 300}, HandlePart::None},
      {"rotate has no axes", HandleMode::Rotate, obliqueView, {300 + 200 * 0.5, 300}, HandlePart::None},
      {"select shows nothing", HandleMode::None, obliqueView, {300 + 200 * 0.5, 300}, HandlePart::None},
      // From the top the y axis is a dot and the vertical squares are lines:
      // the x axis is grabbed where the xy square would lie.
      {"top: xz square", HandleMode::Move, topView, {300 + 200 * 0.22, 300 + 200 * 0.22}, HandlePart::PlaneXZ},
      {"top: along x", HandleMode::Move, topView, {300 + 200 * 0.3, 300}, HandlePart::AxisX},
      {"top: centre takes a lying axis", HandleMode::Move, topView, {300, 300}, HandlePart::AxisX},
      {"nothing visible", HandleMode::Move, blindView, {300, 300}, HandlePart::None},
  };
  for (const Case& c0 : cases) {
    SCOPED_TRACE(c0.name);
    EXPECT_EQ(pickHandlePart(c0.mode, c, kHandleSize, c0.view, c0.pointer), c0.expected);
  }
}

}  // namespace
}  // namespace mobris::viewport
