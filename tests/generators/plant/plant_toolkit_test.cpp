// The plant primitives: what stays fixed across detail levels, what draws
// from the stream, and degenerate inputs that must not produce broken geometry.
#include "generators/plant/plant_toolkit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mobris::plant {
namespace {

long long trianglesOf(const PlantMesh& m) { return m.triangles(); }

bool allFinite(const PlantMesh& m) {
  for (const auto& [slot, g] : m.build()) {
    for (float v : g.position)
      if (!std::isfinite(v)) return false;
    for (std::size_t i = 0; i < g.vertexCount(); ++i)
      if (std::fabs(length(g.normalAt(i)) - 1) > 1e-3) return false;
  }
  return true;
}

TEST(PlantToolkit, GrowDrawsFromTheStreamOnlyWithAWobble) {
  Rng a = makeRng("s"), b = makeRng("s");
  const auto still = grow({}, {0, 1, 0}, 1, 8, 0.5, 0, &a);
  EXPECT_EQ(a.state(), b.state()) << "no wobble: the stream is untouched";
  ASSERT_EQ(still.size(), 9u);
  // A positive droop bends the polyline down, a negative one up.
  EXPECT_LT(grow({}, {1, 1, 0}, 1, 8, 0.5).back().y, grow({}, {1, 1, 0}, 1, 8).back().y);
  EXPECT_GT(grow({}, {1, 0, 0}, 1, 8, -1).back().y, 0.0);
  grow({}, {0, 1, 0}, 1, 8, 0, 0.3, &a);
  for (int i = 0; i < 24; ++i) b.next();  // three draws per step
  EXPECT_EQ(a.state(), b.state());
}

TEST(PlantToolkit, SampleAtRunsByPointIndex) {
  const std::vector<Vec3> pts{{0, 0, 0}, {0, 1, 0}, {0, 1, 3}};
  const Sample mid = sampleAt(pts, 0.5);
  EXPECT_NEAR(mid.point.y, 1, 1e-12);  // half the points, not half the length
  EXPECT_NEAR(mid.tangent.z, 1, 1e-12);
  EXPECT_NEAR(sampleAt(pts, 2).point.z, 3, 1e-12);  // clamped
}

// Rows and columns follow detail (minima 2 and 1) unless a hole test is given;
// ribbed tubes keep their side count.
TEST(PlantToolkit, ResolutionThatFollowsDetailAndResolutionThatDoesNot) {
  struct Case {
    const char* what;
    std::function<void(PlantMesh&)> draw;
    bool fixed;
  };
  const std::vector<Case> cases = {
      {"leaf with holes",
       [](PlantMesh& m) {
         LeafOptions o;
         o.nu = 12;
         o.nv = 4;
         o.hole = [](double u, double, int) { return u > 0.4 && u < 0.5; };
         leaf(m, frame({}, {0, 0, 1}), o);
       },
       true},
      {"ribbed tube",
       [](PlantMesh& m) {
         TubeOptions o;
         o.sides = 24;
         o.ribs = 6;
         o.ribDepth = 0.2;
         tube(m, {{0, 0, 0}, {0, 1, 0}}, 0.1, o);
       },
       true},
      {"plain leaf",
       [](PlantMesh& m) {
         LeafOptions o;
         o.nu = 12;
         o.nv = 4;
         leaf(m, frame({}, {0, 0, 1}), o);
       },
       false},
      {"plain tube",
       [](PlantMesh& m) {
         TubeOptions o;
         o.sides = 24;
         tube(m, {{0, 0, 0}, {0, 1, 0}}, 0.1, o);
       },
       false},
  };
  for (const Case& c : cases) {
    PlantMesh low(0.3), high(2);
    c.draw(low);
    c.draw(high);
    if (c.fixed)
      EXPECT_EQ(trianglesOf(low), trianglesOf(high)) << c.what;
    else
      EXPECT_LT(trianglesOf(low), trianglesOf(high)) << c.what;
  }
  // Minimum grid of a plain leaf at the lowest detail: 2 rows × 1 column, both sides.
  PlantMesh tiny(0.1);
  LeafOptions o;
  leaf(tiny, frame({}, {0, 0, 1}), o);
  EXPECT_EQ(trianglesOf(tiny), 2 * 2 * 1 * 2);
}

TEST(PlantToolkit, CapsOnlyWhereTheTubeHasARadius) {
  TubeOptions o;
  o.sides = 6;
  PlantMesh open, tapered, full;
  o.capStart = o.capEnd = false;
  tube(open, {{0, 0, 0}, {0, 1, 0}}, 0.1, o);
  o.capStart = o.capEnd = true;
  tube(tapered, {{0, 0, 0}, {0, 1, 0}}, [](double t) { return 0.1 * (1 - t); }, o);
  tube(full, {{0, 0, 0}, {0, 1, 0}}, 0.1, o);
  EXPECT_EQ(trianglesOf(open), 12);
  EXPECT_EQ(trianglesOf(tapered), 12 + 6) << "the pointed end gets no cap";
  EXPECT_EQ(trianglesOf(full), 12 + 12);
}

TEST(PlantToolkit, BranchOfLevelZeroIsOneCappedTaperedTube) {
  PlantMesh m;
  Rng r = makeRng("b");
  int tips = 0;
  double tipRadius = 0;
  BranchOptions o;
  o.sides = 5;
  branch(m, r, {}, {0, 1, 0}, 1, 0.02, 0, o, {}, [&](Vec3 p, Vec3, double d) {
    ++tips;
    tipRadius = d;
    EXPECT_NEAR(p.y, 1, 1e-9);
  });
  EXPECT_EQ(tips, 1);
  EXPECT_NEAR(tipRadius, 0.35 * 0.02, 1e-12);
  EXPECT_EQ(trianglesOf(m), 6 * 5 * 2 + 5);  // six steps of five sides, end cap only

  // Deeper levels fork with the draws of the stream: same stream, same tree.
  PlantMesh a, b;
  Rng ra = makeRng("t"), rb = makeRng("t");
  int tipsA = 0;
  branch(a, ra, {}, {0, 1, 0}, 1, 0.02, 3, o, {}, [&](Vec3, Vec3, double) { ++tipsA; });
  branch(b, rb, {}, {0, 1, 0}, 1, 0.02, 3, o);
  EXPECT_EQ(trianglesOf(a), trianglesOf(b));
  EXPECT_GE(tipsA, 1);
  EXPECT_LE(tipsA, 27);
}

TEST(PlantToolkit, DegenerateInputsGiveNothingOrSoundGeometry) {
  PlantMesh m;
  LeafOptions zero;
  zero.L = 0;  // the bend would divide by the length
  zero.bend = 0.5;
  leaf(m, frame({}, {0, 0, 1}), zero);
  EXPECT_EQ(trianglesOf(m), 0);

  // Sheets whose tip or base collapse to a point, a zero-length thorn, a flat
  // blob and a tube along a point: every normal of the result is unit length.
  LeafOptions pointed;
  pointed.shape = petalShape();
  pointed.bend = -0.7;
  pointed.twist = 1;
  leaf(m, frame({}, {0, 1, 0}), pointed);
  thorn(m, {}, {0, 0, 0}, 0.01, 0.001, {1, 1, 1});
  blob(m, {}, {0.1, 0, 0.1}, {});
  tube(m, {{0, 0, 0}, {0, 0, 0}}, 0.01, {});
  EXPECT_GT(trianglesOf(m), 0);
  EXPECT_TRUE(allFinite(m));
  PlantMesh flat(1, true);
  leaf(flat, frame({}, {0, 1, 0}), pointed);
  EXPECT_TRUE(allFinite(flat));
}

TEST(PlantToolkit, VectorConventions) {
  const Frame f = frame({}, {0, 1, 0});  // along the up vector: the fallback axis
  EXPECT_NEAR(length(f.x), 1, 1e-12);
  EXPECT_NEAR(dot(f.x, f.z), 0, 1e-12);
  EXPECT_NEAR(dot(cross(f.z, f.x), f.y), 1, 1e-12);
  const Vec3 p = polar(0.3, 0.4);
  EXPECT_NEAR(p.y, std::cos(0.4), 1e-12);
  EXPECT_NEAR(length(p), 1, 1e-12);
  const Vec3 r = rotate({1, 0, 0}, {0, 1, 0}, std::acos(-1.0) / 2);
  EXPECT_NEAR(r.z, -1, 1e-12);
  // Noise is a pure function in 0..1 that interpolates its lattice.
  for (double x : {0.0, 0.37, 5.5, -3.2, 1e7}) {
    const double n = noise3(x, 0.5 * x, 2, 11);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 1);
    EXPECT_EQ(n, noise3(x, 0.5 * x, 2, 11));
  }
  EXPECT_NE(noise3(0.5, 0.5, 0, 1), noise3(0.5, 0.5, 0, 2));
}

}  // namespace
}  // namespace mobris::plant
