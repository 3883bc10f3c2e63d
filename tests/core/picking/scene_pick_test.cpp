// Ray casts against the drawn scene: placement through groups, support rules
// and the partner a dragged object fuses with.
#include <cmath>

#include "tests/core/picking/picking_fixture.h"

namespace mobris::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST_F(PickingTest, HitsFollowGroupRotationScaleAndMeshOffset) {
  // The shelf's box sits 0.3 to the side of its origin; inside a group turned a
  // quarter turn and scaled 2 at (1, 0, 1), the box centre lands at (1, 0, 0.4).
  SceneBuilder b;
  const auto g = b.group("G", {1, 0, 1}, std::nullopt, kPi / 2, 2.0);
  const auto shelf = b.object("shelf", "S", {0, 0, 0}, g);
  load(b);

  const auto hits = picker().cast(down(1, 0.4));
  ASSERT_EQ(hits.size(), 2u);  // top, then bottom
  EXPECT_EQ(hits[0].node, shelf);
  EXPECT_EQ(hits[0].chain, (IdList{shelf, g}));
  EXPECT_TRUE(hits[0].part.empty());
  EXPECT_NEAR(hits[0].point.y, 0.2, 1e-6);  // 0.1 tall, scaled 2
  EXPECT_NEAR(hits[0].distance, 9.8, 1e-6);
  EXPECT_NEAR(hits[0].normal.y, 1, 1e-9);
  EXPECT_NEAR(hits[1].normal.y, -1, 1e-9);
  EXPECT_NEAR(hits[1].point.y, 0, 1e-6);

  // Where the unrotated box would be, and beside the scaled one: nothing.
  EXPECT_TRUE(picker().cast(down(1.6, 1)).empty());
  EXPECT_TRUE(picker().cast(down(1, 0.4 - 0.21)).empty());
  EXPECT_FALSE(picker().cast(down(1, 0.4 - 0.19)).empty());

  // A slanted ray meets the side of the box with its world normal.
  const auto side = picker().cast(PickRay{{3, 0.1, 0.4}, {-1, 0, 0}});
  ASSERT_FALSE(side.empty());
  EXPECT_NEAR(side[0].point.x, 1.2, 1e-6);
  EXPECT_NEAR(side[0].normal.x, 1, 1e-9);
}

TEST_F(PickingTest, CompositePartsAreTaggedAndOnlyThePotCarries) {
  SceneBuilder b;
  const auto combo = b.object("combo", "C", {0, 0, 0});
  b.at(combo)->object = context.registry.generatorFor("combo")->create(std::nullopt);
  const auto plant = b.object("plant", "P", {1, 0, 0});
  const auto table = b.object("table", "T", {-1, 0, 0});
  load(b);
  const ScenePicker p = picker();

  // Straight down on the composite: the plant part is met first, then the pot part.
  const auto hits = p.cast(down(0, 0));
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits[0].node, combo);
  EXPECT_EQ(hits[0].part, "plant");
  EXPECT_NEAR(hits[0].point.y, 0.18 - kPlantSinkDefault + 0.3, 1e-6);  // socket height, sunk, + plant top

  struct Case {
    const char* name;
    double x;
    std::optional<std::string> node;
    double y;
  };
  const Case cases[] = {
      {"composite: the pot part under the plant part", 0, combo, 0.2},
      {"composite: the pot rim beside the plant", 0.09, combo, 0.2},
      {"a plant alone", 1, std::nullopt, 0},
      {"a table top", -1, table, 0.75},
      {"empty floor", 3, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = p.probe(c.x, 0, {});
    ASSERT_EQ(s.has_value(), c.node.has_value());
    if (!s) continue;
    EXPECT_EQ(s->node, *c.node);
    EXPECT_NEAR(s->point.y, c.y, 1e-6);
  }

  // Excluding a node makes it transparent; a pointer ray under the slab's edge
  // hits its side (normal y 0), which carries nothing.
  EXPECT_FALSE(p.probe(-1, 0, {table}).has_value());
  EXPECT_FALSE(p.support(PickRay{{-2, 0.72, 0}, {1, 0, 0}}, {}).has_value());
  (void)plant;
}

TEST_F(PickingTest, ExcludedGroupHidesItsMembersFromSupport) {
  SceneBuilder b;
  const auto g = b.group("G", {0, 0, 0});
  b.object("table", "T", {0, 0, 0}, g);
  load(b);
  EXPECT_TRUE(picker().probe(0, 0, {}).has_value());
  EXPECT_FALSE(picker().probe(0, 0, {g}).has_value());
}

TEST_F(PickingTest, JoinTargetUnderPointerFirstElseNearestWithinJoinDistance) {
  SceneBuilder b;
  const auto plant = b.object("plant", "P", {0.55, 0, 0});
  const auto near = b.object("pot", "A", {0.5, 0, 0});
  const auto far = b.object("pot", "B", {2, 0, 0});
  const auto table = b.object("table", "T", {4, 0, 0});
  load(b);
  const ScenePicker p = picker();

  EXPECT_EQ(p.joinPartners("plant"), (std::set<std::string>{"pot"}));
  EXPECT_EQ(p.joinPartners("pot"), (std::set<std::string>{"plant"}));
  EXPECT_TRUE(p.joinPartners("table").empty());
  // The pot's footprint decides: max(0.06, 0.7 × 0.1).
  EXPECT_NEAR(p.joinDistance(plant, near), 0.07, 1e-12);
  EXPECT_NEAR(p.joinDistance(near, plant), 0.07, 1e-12);

  // Under the pointer wins over nearness; non-partners and the plant itself are skipped.
  EXPECT_EQ(p.joinTarget(plant, {plant, table, far}), far);
  // Nothing partnering under the pointer: the pot 5 cm away is within 7 cm.
  EXPECT_EQ(p.joinTarget(plant, {table}), near);
  // Groups and kinds nothing joins have no partner.
  EXPECT_FALSE(p.joinTarget(table, {near}).has_value());

  store->setPositions({{plant, {0.58, 0, 0}}});  // 8 cm away
  EXPECT_FALSE(picker().joinTarget(plant, {}).has_value());
  // A pot without a measured size counts with radius 0.12 (0.084).
  store->dropExtent(near);
  EXPECT_EQ(picker().joinTarget(plant, {}), near);
}

}  // namespace
}  // namespace mobris::test
