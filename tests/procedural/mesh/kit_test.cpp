#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh_checks.h"
#include "procedural/mesh/color.h"
#include "procedural/mesh/kit.h"
#include "procedural/mesh/primitives.h"

namespace mobris {
namespace {

struct SegsCase {
  double n;
  int min;
  double detail;
  int expected;
};

TEST(KitSegs, ScalesByDetailWithAMinimum) {
  const std::vector<SegsCase> cases{
      {24, 3, 0.3, 7},  {5, 3, 0.3, 3},  {24, 3, 1, 24}, {12, 5, 1.5, 18},
      {2.5, 1, 1, 3},   {14.4, 4, 1, 14}, {3, 6, 1, 6},  {24, 3, NAN, 3},
  };
  for (const SegsCase& c : cases)
    EXPECT_EQ(kit({c.detail, 0, false}).segs(c.n, c.min), c.expected)
        << "segs(" << c.n << ", " << c.min << ") at " << c.detail;
}

TEST(KitSphere, SegmentsFollowDetail) {
  Geometry s = kit().sphere(0.5, 1, 2, 3);
  EXPECT_EQ(s.vertexCount(), 25u * 15u);  // 24 × 14 segments at detail 1
  Box3 b = s.boundingBox();
  EXPECT_NEAR(b.max.y, 2.5, 1e-6);
  EXPECT_NEAR(b.min.x, 0.5, 1e-5);
  EXPECT_EQ(kit({0.1, 0, false}).sphere(1).vertexCount(), 7u * 5u);  // minimum 6 × 4
}

// The corner radius a kit box came out with, read from the vertices that face
// straight +X: they span the flat band of that face, up to h/2 − r from its middle.
double measuredRadius(const Geometry& g, double h, double y) {
  double top = -1;
  for (std::size_t i = 0; i < g.vertexCount(); ++i)
    if (g.normalAt(i).x > 0.99999) top = std::max(top, g.vertex(i).y - (y + h / 2));
  return h / 2 - top;
}

struct BoxCase {
  std::string name;
  double bevel;
  double w, h, d;
  std::optional<double> radius;
  double expectedRadius;  // 0: plain box
};

TEST(KitBox, CornerRadiusRule) {
  const std::vector<BoxCase> cases{
      {"oneMillimetreIsPlain", 0, 0.001, 0.5, 0.5, {}, 0},
      {"twoMillimetresStillRounded", 0, 0.002, 0.5, 0.5, {}, 0.0009},
      {"defaultRadius", 0, 0.5, 0.5, 0.5, {}, 0.0012},
      {"zeroRadiusMeansDefault", 0, 0.5, 0.5, 0.5, 0.0, 0.0012},
      {"givenRadius", 0, 0.5, 0.5, 0.5, 0.02, 0.02},
      {"styleBevelRaisesRadius", 0.004, 0.5, 0.5, 0.5, {}, 0.004},
      {"styleBevelIsOnlyAMinimum", 0.004, 0.5, 0.5, 0.5, 0.01, 0.01},
      {"bevelCappedByThinSide", 0.004, 0.5, 0.005, 0.5, {}, 0.0024},
  };
  for (const BoxCase& c : cases) {
    Kit k({1, c.bevel, false});
    Geometry g = k.box(c.w, c.h, c.d, 0, 0.3, 0, c.radius);
    if (c.expectedRadius == 0) {
      EXPECT_EQ(g.triangleCount(), 12u) << c.name;
    } else {
      EXPECT_EQ(g.triangleCount(), 6u * 25 * 2) << c.name;
      EXPECT_NEAR(measuredRadius(g, c.h, 0.3), c.expectedRadius, 1e-6) << c.name;
    }
  }
}

TEST(KitBox, PlacementAndSegmentsByDetail) {
  Geometry g = kit().box(0.4, 0.2, 0.6, 1, 0.5, -1);
  Box3 b = g.boundingBox();
  EXPECT_NEAR(b.min.x, 0.8, 1e-6);
  EXPECT_NEAR(b.max.x, 1.2, 1e-6);
  EXPECT_NEAR(b.min.y, 0.5, 1e-6);
  EXPECT_NEAR(b.max.y, 0.7, 1e-6);
  EXPECT_NEAR(b.min.z, -1.3, 1e-6);
  EXPECT_NEAR(b.max.z, -0.7, 1e-6);
  EXPECT_EQ(kit({0.5, 0, false}).box(1, 1, 1).triangleCount(), 6u * 9 * 2);
  EXPECT_EQ(kit({1.4, 0, false}).box(1, 1, 1).triangleCount(), 6u * 25 * 2);
  EXPECT_EQ(kit({1.5, 0, false}).box(1, 1, 1).triangleCount(), 6u * 49 * 2);
}

// Offset o of a kit-projected box at the origin, read from a vertex facing up: u = x/t + o.
double uvOffset(const Geometry& g, double tile) {
  for (std::size_t i = 0; i < g.vertexCount(); ++i)
    if (g.normalAt(i).y > 0.99999) {
      double o = g.uvAt(i).x - g.vertex(i).x / tile;
      EXPECT_NEAR(g.uvAt(i).y - g.vertex(i).z / tile, 0.7 * o, 1e-5);
      return o;
    }
  ADD_FAILURE() << "no vertex faces up";
  return -1;
}

TEST(KitAdd, ProjectedAddsStepTheTextureOffset) {
  Kit k;
  const std::vector<double> expected{0, 0.137, 0.274, 0.411, 0.548, 0.685, 0.822, 0.959, 0.096};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Geometry& g = k.add("wood", k.box(0.3, 0.3, 0.3), {.tile = 0.25});
    EXPECT_FALSE(g.indexed());
    EXPECT_NEAR(uvOffset(g, 0.25), expected[i], 1e-5) << "add " << i;
    // Keeping a geometry's own coordinates does not use up an offset.
    if (i == 3) {
      Geometry plane = planeGeometry(1, 1);
      Geometry& kept = k.add("wood", plane, {.uv = false});
      EXPECT_EQ(kept.uvAt(0), toNonIndexed(plane).uvAt(0));
    }
  }
  EXPECT_EQ(k.projectedAdds(), 9);
  // No coordinates of its own: projected with offset 0 (default tile 0.4).
  Geometry bare = kit().box(0.3, 0.3, 0.3);
  bare.uv.clear();
  EXPECT_NEAR(uvOffset(k.add("metal", bare, {.uv = false}), 0.4), 0, 1e-6);
}

TEST(KitAdd, DropsNothingButKeepsColoursAndComputesMissingNormals) {
  Kit k;
  Geometry g;
  g.addVertex({0, 0, 0}, {}, {});
  g.addVertex({1, 0, 0}, {}, {});
  g.addVertex({0, 0, -1}, {}, {});
  g.normal.clear();
  paint(g, "#ff0000");
  Geometry& added = k.add("x", g);
  EXPECT_FLOAT_EQ(added.normalAt(0).y, 1);
  EXPECT_FLOAT_EQ(added.color[0], 1);
  EXPECT_EQ(added.uv.size(), 6u);
}

TEST(KitPrimitives, CylinderLatheAndTubeFollowTheirRules) {
  Kit k({0.5, 0, false});
  Geometry c = k.cylinder(0.1, 0.2, 0.5, 1, 0.25, 2);
  Box3 b = c.boundingBox();
  EXPECT_NEAR(b.min.y, 0.25, 1e-6);
  EXPECT_NEAR(b.max.y, 0.75, 1e-6);
  EXPECT_NEAR((b.min.x + b.max.x) / 2, 1, 0.02);
  EXPECT_EQ(c.triangleCount(), 12u * 2 + 12 * 2);  // segs(24) = 12 at detail 0.5

  // Radii raised to 0.1 mm: no vertex on the axis.
  Geometry l = kit().lathe({{0, 0}, {0.2, 0.1}, {0, 0.3}}, 0, 1, 0);
  for (std::size_t i = 0; i < l.vertexCount(); ++i) {
    Vec3 p = l.vertex(i);
    EXPECT_GT(std::hypot(p.x, p.z), 0.00009);
  }
  EXPECT_NEAR(l.boundingBox().min.y, 1, 1e-6);
  EXPECT_EQ(l.triangleCount(), 2u * 32 * 2);

  Geometry t = kit().tube({{0, 0, 0}, {0, 0.5, 0}, {0.2, 1, 0}}, 0.02);
  EXPECT_EQ(t.triangleCount(), 2u * 24 * 8);  // segs(8 × 3 points, 4) × segs(8, 4)
  EXPECT_EQ(kit({0.1, 0, false}).tube({{0, 0, 0}, {0, 1, 0}}, 0.02).triangleCount(), 2u * 4 * 4);
}

TEST(KitLeg, HangsFromItsTopTiltsAndIsLiftedOntoTheFloor) {
  Kit k;
  // Straight: top at (x, y, z), bottom at y − h.
  Geometry straight = k.leg(0.02, 0.015, 0.4, 0.3, 0.45, -0.2);
  Box3 b = straight.boundingBox();
  EXPECT_NEAR(b.max.y, 0.45, 1e-6);
  EXPECT_NEAR(b.min.y, 0.05, 1e-6);
  EXPECT_NEAR((b.min.x + b.max.x) / 2, 0.3, 1e-3);
  // Tilted by 0.2 about Z: the foot swings towards −x by h·sin(0.2).
  Geometry tilted = k.leg(0.02, 0.02, 0.4, 0, 1, 0, {0.2, 0});
  Box3 tb = tilted.boundingBox();
  EXPECT_NEAR(tb.min.x, -0.4 * std::sin(0.2) - 0.02 * std::cos(0.2), 1e-3);
  // Then tilted by 0.2 about X: the foot swings towards −z.
  Geometry forward = k.leg(0.02, 0.02, 0.4, 0, 1, 0, {0, 0.2});
  EXPECT_NEAR(forward.boundingBox().min.z, -0.4 * std::sin(0.2) - 0.02 * std::cos(0.2), 1e-3);
  // A slightly tilted leg exactly as tall as its top dips the rim of its foot
  // below the floor: it is lifted to stand on it, top raised by the same amount.
  Geometry dipped = k.leg(0.03, 0.03, 0.4, 0, 0.4, 0, {0.1, 0.05});
  Box3 db = dipped.boundingBox();
  EXPECT_NEAR(db.min.y, 0, 1e-6);
  Geometry raw = k.leg(0.03, 0.03, 0.4, 0, 5.4, 0, {0.1, 0.05});
  EXPECT_NEAR(db.max.y - db.min.y, raw.boundingBox().max.y - raw.boundingBox().min.y, 1e-5);
  EXPECT_GT(db.max.y, 0.4 + 1e-4);
}

TEST(KitFloor, LiftsOnlyWhatIsBelow) {
  Geometry g = boxGeometry(1, 1, 1);  // from −0.5 to 0.5
  Kit::floor(g);
  EXPECT_NEAR(g.minY(), 0, 1e-6);
  Kit::floor(g, -3);
  EXPECT_NEAR(g.minY(), 0, 1e-6);
  Kit::floor(g, 0.25);
  EXPECT_NEAR(g.minY(), 0.25, 1e-6);
  Geometry empty;
  EXPECT_TRUE(Kit::floor(empty).empty());
}

TEST(KitFinish, OnePartPerSlotInOrderOfFirstUse) {
  Kit k;
  k.add("wood", k.box(0.8, 0.04, 0.5, 0, 0.7, 0));
  k.add("metal", k.leg(0.01, 0.01, 0.7, 0.35, 0.7, 0.2));
  k.add("wood", k.box(0.1, 0.1, 0.1, 0, -0.2, 0));
  Geometry painted = k.box(0.1, 0.1, 0.1, 0, 0.9, 0);
  paint(painted, "#336699");
  k.add("wood", painted);
  GeneratedMesh m = k.finish(0.8, 0.5);
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.parts[0].name, "wood");
  EXPECT_EQ(m.parts[0].mat, "wood");
  EXPECT_EQ(m.parts[1].name, "metal");
  std::size_t vertices = 0;
  for (const MeshPart& p : m.parts) vertices += p.geometry.vertexCount();
  EXPECT_EQ(m.tris, static_cast<int>(vertices / 3));
  EXPECT_EQ(m.tris, m.countTriangles());
  // Unpainted members of a painted slot are merged as white.
  const Geometry& wood = m.parts[0].geometry;
  ASSERT_EQ(wood.color.size(), wood.position.size());
  EXPECT_FLOAT_EQ(wood.color[0], 1);
  EXPECT_NEAR(wood.color[wood.color.size() - 1], srgbChannelToLinear(0x99 / 255.0), 1e-6);
  EXPECT_NEAR(m.bounds.radius, std::hypot(0.8, 0.5) / 2, 1e-12);
  EXPECT_NEAR(m.bounds.height, 1.0, 1e-6);
  EXPECT_EQ(m.bounds.minY, 0);  // the box below the floor does not count
  EXPECT_DOUBLE_EQ(m.slot.num("radius"), 0.25);
}

TEST(KitFinish, FlatModeGivesFaceNormals) {
  Kit k({1, 0, true});
  k.add("a", k.sphere(0.3, 0, 0.3, 0));
  GeneratedMesh m = k.finish(0.6, 0.6);
  const Geometry& g = m.parts[0].geometry;
  for (std::size_t t = 0; t < g.triangleCount(); t += 7) {
    Vec3 f = normalize(testing::triangleNormal(g, t));
    if (length(f) == 0) continue;
    EXPECT_NEAR(dot(g.normalAt(3 * t), f), 1, 1e-5);
  }
  EXPECT_NEAR(m.bounds.minY, 0, 1e-6);
}

TEST(KitFinish, EmptyKitHasNoParts) {
  GeneratedMesh m = kit().finish(1, 2);
  EXPECT_TRUE(m.parts.empty());
  EXPECT_EQ(m.tris, 0);
  EXPECT_EQ(m.bounds.height, 0);
  EXPECT_EQ(m.bounds.minY, 0);
  EXPECT_DOUBLE_EQ(m.slot.num("radius"), 0.5);
}

}  // namespace
}  // namespace mobris
