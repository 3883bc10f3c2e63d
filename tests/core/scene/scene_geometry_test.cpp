// World transforms, radii, scene box and the free spot.
#include <cmath>
#include <numbers>

#include "scene_fixture.h"

namespace mobris::test {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(SceneMath, RoundUpToleratesFloatingNoiseAndCleansTheProduct) {
  struct Case {
    double value, step, expected;
  };
  const Case cases[] = {
      {0.43, 0.1, 0.5},
      {0.2 + 0.08 + 0.15 - 0.13, 0.1, 0.3},  // 0.30000000000000004 stays 0.3
      {0.3, 0.1, 0.3},
      {0.49, 0.25, 0.5},
      {0.0, 0.1, 0.0},
      {-0.43, 0.1, -0.4},
      {0.43, 0.0, 0.43},  // no grid: unchanged
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundUpTo(c.value, c.step), c.expected) << c.value << " / " << c.step;
}

TEST(SceneMath, ClampScaleRoundsToThousandthsWithinLimits) {
  EXPECT_DOUBLE_EQ(clampScale(12.5), 10);
  EXPECT_DOUBLE_EQ(clampScale(0.08), 0.1);
  EXPECT_DOUBLE_EQ(clampScale(1.23456), 1.235);
  EXPECT_DOUBLE_EQ(clampScale(-3), 0.1);
}

TEST_F(SceneTest, WorldTransformComposesScaleYawAndPositionOutwards) {
  SceneBuilder b;
  // Outer group at (1, 0, 2), turned 90°, scale 2; inner group at (0.5, 0, 0), scale 0.5.
  auto outer = b.group("Grupo 1", {1, 0, 2}, std::nullopt, kPi / 2, 2.0);
  auto inner = b.group("Grupo 2", {0.5, 0, 0}, outer, 0, 0.5);
  auto pot = b.object("pot", "Vaso 1", {0.2, 0.1, 0}, inner, 0.25, 3.0);
  load(b);
  const auto& doc = store->doc();

  // In the inner frame (0.2, 0.1, 0) -> scaled by 0.5 -> (0.1, 0.05, 0) + (0.5, 0, 0) = (0.6, 0.05, 0)
  // -> outer: ×2 = (1.2, 0.1, 0), rotate 90°: x' = 0, z' = -1.2, + (1, 0, 2) = (1, 0.1, 0.8).
  const WorldTransform w = doc.worldTransform(pot);
  expectSameWorld(w, {1, 0.1, 0.8, 0.25 + kPi / 2, 3.0});

  // The ancestor chain runs from the node to its root.
  EXPECT_EQ(doc.ancestorChain(pot), (IdList{pot, inner, outer}));
  EXPECT_TRUE(doc.isWithin(pot, outer));
  EXPECT_FALSE(doc.isWithin(outer, pot));

  // World to local inverts the transform for any prospective parent.
  expectNear3(doc.worldToLocal(w.point(), inner), {0.2, 0.1, 0});
  expectNear3(doc.worldToLocal({3, 4, 5}, std::nullopt), {3, 4, 5});
}

TEST_F(SceneTest, NodeRadiusUsesExtentOrDefaultAndGroupCircles) {
  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0}, std::nullopt, 0, 2.0);
  auto a = b.object("pot", "Vaso 1", {-0.3, 0, 0}, g);
  auto c = b.object("pot", "Vaso 2", {0.3, 0, 0.4}, g, 0, 0.5);
  auto empty = b.group("Grupo 2", {5, 0, 0});
  load(b);
  store->setExtent(a, {0.2, 0.5, 0, 100});

  const auto& doc = store->doc();
  EXPECT_DOUBLE_EQ(doc.nodeRadius(a), 0.2);
  EXPECT_DOUBLE_EQ(doc.nodeRadius(c), 0.15 * 0.5);  // no extent yet: default radius
  const Circle circle = doc.enclosingCircle(g);
  EXPECT_DOUBLE_EQ(circle.cx, 0);
  EXPECT_DOUBLE_EQ(circle.cz, 0.2);
  // a: hypot(0.3, 0.2) + 0.2; c: hypot(0.3, 0.2) + 0.075
  EXPECT_NEAR(circle.radius, std::hypot(0.3, 0.2) + 0.2, 1e-12);
  EXPECT_NEAR(doc.nodeRadius(g), 2 * circle.radius, 1e-12);
  EXPECT_DOUBLE_EQ(doc.enclosingCircle(empty).radius, kDefaultRadius);
  EXPECT_DOUBLE_EQ(doc.nodeRadius(empty), kDefaultRadius);
}

TEST_F(SceneTest, SceneBoxWaitsForEveryExtentThenMeasuresTheWorld) {
  // An empty scene is ready with the default box.
  SceneBox empty = store->doc().sceneBox();
  EXPECT_TRUE(empty.ready);
  EXPECT_EQ(empty.count, 0);
  EXPECT_DOUBLE_EQ(empty.span, 0.6);
  EXPECT_DOUBLE_EQ(empty.height, 0.3);
  EXPECT_DOUBLE_EQ(empty.reach, 0.3);

  SceneBuilder b;
  auto g = b.group("Grupo 1", {2, 0, 0}, std::nullopt, 0, 2.0);
  auto a = b.object("pot", "Vaso 1", {0.5, -0.05, 0}, g);  // world (3, -0.1, 0), scale 2
  auto c = b.object("chair", "Cadeira 1", {-1, 0, 1});
  auto m = b.object("missing", "Faltando 1", {0, 0, -2});
  load(b);

  SceneBox box = store->doc().sceneBox();
  EXPECT_FALSE(box.ready);
  EXPECT_EQ(box.count, 3);  // groups skipped, missing objects counted
  store->setExtent(a, {0.25, 0.4, -0.05, 10});
  store->setExtent(c, {0.5, 0.9, 0, 20});
  EXPECT_FALSE(store->doc().sceneBox().ready);
  store->setExtent(m, {0.284, 0.4, 0, 12});

  box = store->doc().sceneBox();
  ASSERT_TRUE(box.ready);
  EXPECT_EQ(box.tris, 42);
  // x: pot 3 ± 0.5, chair -1 ± 0.5, missing 0 ± 0.284 -> [-1.5, 3.5]; z: [-2.284, 1.5]
  EXPECT_DOUBLE_EQ(box.cx, 1.0);
  EXPECT_NEAR(box.cz, (-2.284 + 1.5) / 2, 1e-12);
  EXPECT_NEAR(box.span, std::hypot(5.0, 3.784), 1e-12);
  EXPECT_DOUBLE_EQ(box.height, 0.9);          // pot -0.1 + 0.8, chair 0.9, missing 0.4
  EXPECT_NEAR(box.minY, -0.1 - 0.05 * 2, 1e-12);  // the sunk pot
  EXPECT_DOUBLE_EQ(box.reach, 3.5);
}

}  // namespace
}  // namespace mobris::test
