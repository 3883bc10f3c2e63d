#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <numbers>

#include "mesh_checks.h"
#include "procedural/mesh/geometry.h"
#include "procedural/mesh/primitives.h"
#include "tests/support/digest.h"

namespace mobris {
namespace {

using testing::worstNormalLength;

void expectNear(Vec3 a, Vec3 b, double tol = 1e-5) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Non-indexed geometry from explicit triangles (normals left for the test to fill).
Geometry soup(const std::vector<Vec3>& corners) {
  Geometry g;
  for (Vec3 p : corners) g.addVertex(p, {}, {});
  return g;
}

TEST(Merge, KeepsOrderAndOffsetsIndices) {
  Geometry a = boxGeometry(1, 1, 1), b = planeGeometry(1, 1);
  b.translate(5, 0, 0);
  bool ok = false;
  Geometry m = merge({a, b}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(m.vertexCount(), a.vertexCount() + b.vertexCount());
  EXPECT_EQ(m.triangleCount(), a.triangleCount() + b.triangleCount());
  for (std::size_t i = 0; i < b.indices.size(); ++i)
    EXPECT_EQ(m.indices[a.indices.size() + i], b.indices[i] + a.vertexCount());
  expectNear(m.vertex(a.vertexCount()), b.vertex(0));
}

TEST(Merge, RefusesMixedMembers) {
  Geometry indexed = boxGeometry(1, 1, 1);
  Geometry flat = toNonIndexed(indexed);
  Geometry painted = boxGeometry(1, 1, 1);
  painted.color.assign(3 * painted.vertexCount(), 0.5f);
  bool ok = true;
  EXPECT_TRUE(merge({indexed, flat}, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(merge({indexed, painted}, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(merge(std::vector<Geometry>{}, &ok).empty());
  EXPECT_TRUE(ok);
}

TEST(ToNonIndexed, CopiesEveryAttributePerCorner) {
  Geometry g = boxGeometry(1, 2, 3);
  g.color.assign(3 * g.vertexCount(), 0.25f);
  Geometry n = toNonIndexed(g);
  EXPECT_FALSE(n.indexed());
  ASSERT_EQ(n.vertexCount(), 3 * g.triangleCount());
  EXPECT_EQ(n.color.size(), n.position.size());
  for (std::size_t c = 0; c < n.vertexCount(); ++c) {
    std::uint32_t src = g.indices[c];
    expectNear(n.vertex(c), g.vertex(src), 0);
    EXPECT_EQ(n.uvAt(c), g.uvAt(src));
  }
}

TEST(WeldIdentical, SharesOnlyBitIdenticalVerticesAndUnindexesBack) {
  // A creased sphere (smooth, with a uv seam and poles) and a box (sharp
  // edges: corners at one place with different normals stay apart).
  for (const Geometry& source : {creasedNormals(sphereGeometry(0.5, 24, 16), 0.6),
                                 creasedNormals(boxGeometry(1, 1, 1), 0.6)}) {
    const Geometry welded = weldIdentical(source);
    ASSERT_TRUE(welded.indexed());
    EXPECT_LT(10 * welded.vertexCount(), 7 * source.vertexCount());
    const Geometry back = toNonIndexed(welded);
    EXPECT_EQ(back.position, source.position);
    EXPECT_EQ(back.normal, source.normal);
    EXPECT_EQ(back.uv, source.uv);
  }
  // +0 and −0 are different bits: two such vertices are not shared.
  Geometry g = soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  const Geometry welded = weldIdentical(g);
  EXPECT_EQ(welded.vertexCount(), 4u);
  EXPECT_EQ(welded.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 1}));
  // Trailing vertices that make no triangle are left out; indexed input is kept.
  g.addVertex({5, 5, 5}, {}, {});
  EXPECT_EQ(weldIdentical(g).indices.size(), 6u);
  EXPECT_EQ(weldIdentical(welded).indices, welded.indices);
}

TEST(ClusteredIndices, CoarseStandInKeepsTheShapeAndBothSidesOfAThinWall) {
  const Geometry sphere = weldIdentical(creasedNormals(sphereGeometry(0.5, 64, 48), 0.6));
  const std::vector<std::uint32_t> coarse = clusteredIndices(sphere, 0.5 / 8);
  ASSERT_EQ(coarse.size() % 3, 0u);
  EXPECT_GT(coarse.size(), 3 * 100u);
  EXPECT_LT(coarse.size(), sphere.indices.size() / 2);
  for (std::uint32_t i : coarse) {
    ASSERT_LT(i, sphere.vertexCount());
    EXPECT_NEAR(length(sphere.vertex(i)), 0.5, 1e-5);  // corners are the mesh's own vertices
  }
  for (std::size_t t = 0; t < coarse.size(); t += 3) {
    EXPECT_NE(coarse[t], coarse[t + 1]);
    EXPECT_NE(coarse[t + 1], coarse[t + 2]);
    EXPECT_NE(coarse[t], coarse[t + 2]);
  }
  // Two faces of a wall 2 mm thick, in cubes of 5 cm: each side keeps its
  // own vertices (normals facing away from each other).
  Geometry wall = weldIdentical(creasedNormals(boxGeometry(1, 1, 0.002, 20, 20, 1), 0.6));
  const std::vector<std::uint32_t> kept = clusteredIndices(wall, 0.05);
  bool front = false, back = false;
  for (std::uint32_t i : kept) {
    const Vec3 n = wall.normalAt(i);
    front |= n.z > 0.9 && wall.vertex(i).z > 0;
    back |= n.z < -0.9 && wall.vertex(i).z < 0;
    if (std::abs(n.z) > 0.9) EXPECT_GT(n.z * wall.vertex(i).z, 0) << "a corner moved to the other side";
  }
  EXPECT_TRUE(front);
  EXPECT_TRUE(back);
  // Not indexed, or no size: the geometry's own indices.
  EXPECT_TRUE(clusteredIndices(toNonIndexed(wall), 0.05).empty());
  EXPECT_EQ(clusteredIndices(wall, 0), wall.indices);
  EXPECT_EQ(clusteredIndices(wall, std::nan("")), wall.indices);
}

TEST(SmoothNormals, AreaWeightedOnSharedVertices) {
  // Two triangles sharing the edge (0,0,0)-(0,1,0): a large one in the z = 0
  // plane and a small one in the x = 0 plane.
  Geometry g;
  for (Vec3 p : std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {-4, 0, 0}, {0, 0, 1}}) g.addVertex(p, {}, {});
  g.addTriangle(0, 1, 2);  // normal +Z, twice-area 4
  g.addTriangle(0, 3, 1);  // normal −X... twice-area 1
  computeVertexNormals(g);
  Vec3 expected = normalize(cross(g.vertex(1) - g.vertex(0), g.vertex(2) - g.vertex(0)) +
                            cross(g.vertex(3) - g.vertex(0), g.vertex(1) - g.vertex(0)));
  expectNear(g.normalAt(0), expected);
  expectNear(g.normalAt(2), {0, 0, 1});
  EXPECT_GT(g.normalAt(0).z, 0.9);  // the larger face dominates
}

TEST(Facet, EveryCornerCarriesItsFaceNormal) {
  Geometry s = facet(sphereGeometry(1, 8, 6));
  EXPECT_FALSE(s.indexed());
  for (std::size_t t = 0; t < s.triangleCount(); ++t) {
    Vec3 f = normalize(testing::triangleNormal(s, t));
    for (int c = 0; c < 3; ++c) expectNear(s.normalAt(3 * t + c), f);
  }
}

TEST(CreasedNormals, KeepBoxEdgesSharpAndSmoothRevolutions) {
  Geometry box = creasedNormals(boxGeometry(0.5, 0.5, 0.5), 0.6);
  for (std::size_t i = 0; i < box.vertexCount(); ++i) {
    Vec3 n = box.normalAt(i);
    EXPECT_NEAR(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 1, 1e-6) << "vertex " << i;
  }
  // A 64-segment cylinder wall: every corner at one location gets the same
  // normal (seam included), within half a segment's turn of the radial direction.
  Geometry wall = creasedNormals(latheGeometry({{0.3, 0}, {0.3, 0.4}}, 64), 0.6);
  EXPECT_LT(worstNormalLength(wall), 1e-5);
  const double halfTurn = std::cos(std::numbers::pi / 64);
  for (std::size_t i = 0; i < wall.vertexCount(); ++i) {
    Vec3 p = wall.vertex(i);
    EXPECT_GT(dot(wall.normalAt(i), normalize(Vec3{p.x, 0, p.z})), halfTurn);
    for (std::size_t j = i + 1; j < wall.vertexCount(); ++j)
      if (distance(wall.vertex(j), p) < 1e-6) expectNear(wall.normalAt(j), wall.normalAt(i), 1e-6);
  }
}

TEST(CreasedNormals, ZeroAngleGivesFaceNormals) {
  Geometry s = sphereGeometry(0.5, 24, 12);
  Geometry c = creasedNormals(s, 0);
  Geometry f = facet(s);
  ASSERT_EQ(c.vertexCount(), f.vertexCount());
  for (std::size_t i = 0; i < c.vertexCount(); ++i) expectNear(c.normalAt(i), f.normalAt(i), 1e-6);
}

TEST(CreasedNormals, CornersShareTheirOneCentimetreCell) {
  // Two slightly tilted triangles whose corners are 3 mm apart in one cell.
  auto pair = [](Vec3 shift) {
    return soup({{0.011, 0.0, 0.011}, {0.2, 0.0, 0.011}, {0.011, 0.01, -0.2},
                 Vec3{0.014, 0.0, 0.011} + shift, Vec3{0.014, 0.01, 0.2} + shift,
                 Vec3{0.2, 0.02, 0.011} + shift});
  };
  Geometry same = creasedNormals(pair({}), 0.6);
  expectNear(same.normalAt(0), same.normalAt(3), 1e-6);
  Vec3 f0 = normalize(testing::triangleNormal(same, 0)), f1 = normalize(testing::triangleNormal(same, 1));
  ASSERT_GT(dot(f0, f1), std::cos(0.6));
  expectNear(same.normalAt(0), normalize(f0 + f1), 1e-6);
  // Moved 1 cm further along x the second triangle's corner falls in the next cell.
  Geometry apart = creasedNormals(pair({0.01, 0, 0}), 0.6);
  expectNear(apart.normalAt(0), f0, 1e-6);
  // Cells next to zero span −1 cm to +1 cm: −5 mm and +5 mm share a cell.
  Geometry zero = creasedNormals(soup({{-0.005, 0, 0.5}, {-0.3, 0, 0.5}, {-0.005, 0.3, 0.5},
                                       {0.005, 0, 0.5}, {0.005, 0.3, 0.49}, {0.3, 0, 0.5}}),
                                 0.6);
  expectNear(zero.normalAt(0), zero.normalAt(3), 1e-6);
}

TEST(CreasedNormals, GiveTheStoredNormalsWhateverTheInputIndexing) {
  // Pots and every shape go through this pass: the same input must keep giving
  // the same bits, and an indexed mesh the same result as its unindexed copy.
  const Geometry sphere = sphereGeometry(0.5, 64, 48);
  const Geometry lathe = latheGeometry({{0.1, 0}, {0.2, 0.1}, {0.2, 0.3}, {0.15, 0.31}, {0.14, 0.05}}, 48);
  const struct {
    const Geometry* g;
    double angle;
    std::uint64_t digest;
  } cases[] = {{&sphere, 0.6, 0x6c7bef187d562993ull},
                {&lathe, 0.6, 0x71d65eb3f8db71caull},
                {&lathe, 0, 0xab1eeb52c24f66c2ull}};
  for (const auto& c : cases) {
    const Geometry fromIndexed = creasedNormals(*c.g, c.angle);
    EXPECT_EQ(testing::digestOf(fromIndexed), c.digest) << std::hex << "0x" << testing::digestOf(fromIndexed);
    EXPECT_EQ(testing::digestOf(creasedNormals(toNonIndexed(*c.g), c.angle)), testing::digestOf(fromIndexed));
  }
}

TEST(CreasedNormals, HandingOverASoupGivesWhatCopyingItGives) {
  // A soup handed over keeps its buffers; whatever normals it carried before
  // (stale, missing, of another length) must not show through, and trailing
  // vertices that make no whole triangle still get zero normals.
  Geometry base = toNonIndexed(cylinderGeometry(0.1, 0.08, 0.2, 24, 2));
  base.color.assign(base.position.size(), 0.5f);
  Geometry trailing = base;
  for (int i = 0; i < 2; ++i) trailing.addVertex({0.01 * i, 0.3, 0}, {1, 1, 1}, {0, 0});
  trailing.color.resize(trailing.position.size(), 0.25f);
  const struct {
    const char* name;
    Geometry g;
    std::size_t normals;  // floats of normal the handed-over mesh carries
    float stale;
  } cases[] = {
      {"stale normals", base, base.position.size(), 7.f},
      {"no normals", base, 0, 0.f},
      {"normals of another length", base, 30, 3.f},
      {"trailing vertices with stale normals", trailing, trailing.position.size(), -2.f},
  };
  for (const auto& c : cases)
    for (double angle : {0.0, 0.6}) {
      const Geometry copied = creasedNormals(c.g, angle);
      Geometry handed = c.g;
      handed.normal.assign(c.normals, c.stale);
      const Geometry taken = creasedNormals(std::move(handed), angle);
      EXPECT_EQ(taken.normal, copied.normal) << c.name << " at angle " << angle;
      EXPECT_EQ(taken.position, c.g.position) << c.name;
      EXPECT_EQ(taken.uv, c.g.uv) << c.name;
      EXPECT_EQ(taken.color, c.g.color) << c.name;
      EXPECT_TRUE(taken.indices.empty()) << c.name;
    }
}

// The grouping rule written out plainly: every corner sums, in corner order,
// the unit face normals of the corners in its 1 cm cell that are within the
// angle of its own face (its own always counts).
Geometry plainCreasedNormals(const Geometry& source, double angle) {
  Geometry g = toNonIndexed(source);
  g.normal.assign(3 * g.vertexCount(), 0.f);
  const std::size_t corners = g.vertexCount() / 3 * 3;
  auto cell = [](float v) -> long long {
    const double s = static_cast<double>(v) * ((1 + 1e-10) * 1e2);
    return std::abs(s) < 9e15 ? static_cast<long long>(s) : 0;
  };
  std::map<std::tuple<long long, long long, long long>, std::vector<std::size_t>> cells;
  for (std::size_t i = 0; i < corners; ++i)
    cells[{cell(g.position[3 * i]), cell(g.position[3 * i + 1]), cell(g.position[3 * i + 2])}].push_back(i);
  auto face = [&](std::size_t corner) {
    const std::size_t t = corner / 3 * 3;
    const Vec3 a = g.vertex(t), b = g.vertex(t + 1), c = g.vertex(t + 2);
    return normalize(cross(c - b, a - b));
  };
  for (const auto& [key, members] : cells)
    for (std::size_t m : members) {
      Vec3 sum{};
      for (std::size_t o : members)
        if (o == m || dot(face(m), face(o)) > std::cos(angle)) sum += face(o);
      g.setNormal(m, normalize(sum));
    }
  return g;
}

TEST(CreasedNormals, AgreeBitForBitWithThePlainRule) {
  // Shapes whose cells hold many corners: cap centres where two flat fans
  // meet back to back, a cone's tip, crowded poles, a fine thin disc.
  const struct {
    const char* name;
    Geometry g;
  } shapes[] = {
      {"thin disc", cylinderGeometry(0.2, 0.2, 0.004, 96, 1)},
      {"turned disc", latheGeometry({{0, 0}, {0.1, 0}, {0.1, 0.004}, {0, 0.004}}, 128)},
      {"cone", cylinderGeometry(0, 0.1, 0.2, 80, 3)},
      {"sphere", sphereGeometry(0.05, 48, 32)},
      {"rim", latheGeometry({{0, 0}, {0.1, 0}, {0.1, 0.1}, {0.104, 0.103}, {0.1, 0.106}, {0.096, 0.1}, {0.096, 0.004},
                             {0, 0.004}},
                            64)},
  };
  // Each shape also as a triangle soup, whose corners are placed in their
  // cells point by point rather than through shared vertices.
  for (const auto& shape : shapes)
    for (const bool soup : {false, true}) {
      const Geometry g = soup ? toNonIndexed(shape.g) : shape.g;
      for (double angle : {0.0, 0.3, 0.6, 1.2, 3.2}) {
        const Geometry fast = creasedNormals(g, angle), plain = plainCreasedNormals(g, angle);
        ASSERT_EQ(fast.normal.size(), plain.normal.size()) << shape.name;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < fast.normal.size(); ++i)
          differing += std::bit_cast<std::uint32_t>(fast.normal[i]) != std::bit_cast<std::uint32_t>(plain.normal[i]);
        EXPECT_EQ(differing, 0u) << shape.name << (soup ? " as a soup" : "") << " at angle " << angle;
      }
    }
}

TEST(CreasedNormals, LargeMeshesAgreeBitForBitWithThePlainRule) {
  // Large meshes, whose working tables outgrow the processor's caches: a
  // smooth sphere with crowded poles and a drum with creased rims.
  const struct {
    const char* name;
    Geometry g;
  } shapes[] = {
      {"sphere soup", toNonIndexed(sphereGeometry(0.5, 224, 224))},
      {"indexed sphere", sphereGeometry(0.5, 224, 224)},
      {"fine drum soup", toNonIndexed(cylinderGeometry(0.3, 0.25, 0.4, 300, 160))},
  };
  for (const auto& shape : shapes) {
    const Geometry fast = creasedNormals(shape.g, 0.6), plain = plainCreasedNormals(shape.g, 0.6);
    ASSERT_EQ(fast.normal.size(), plain.normal.size()) << shape.name;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < fast.normal.size(); ++i)
      differing += std::bit_cast<std::uint32_t>(fast.normal[i]) != std::bit_cast<std::uint32_t>(plain.normal[i]);
    EXPECT_EQ(differing, 0u) << shape.name;
  }
}

TEST(CreasedNormals, BunchesOfFacesAboutTheAngleApartAgreeWithThePlainRule) {
  // Small triangles packed into one 1 cm cell, their normals in a few tight
  // bunches whose directions lie close to the crease angle apart, on both
  // sides of it: the decisions a cell makes bunch by bunch must be those of
  // every pair of faces.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto uniform = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  auto unit = [](double polar, double around) {
    return Vec3{std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around)};
  };
  for (const double angle : {0.3, 0.6, 1.2, 2.5}) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<Vec3> corners;
      const int bunches = 2 + trial % 4;
      for (int b = 0; b < bunches; ++b) {
        // Bunch centres a step near the angle apart along one arc.
        const double polar = b * angle * (0.85 + 0.3 * uniform());
        for (int f = 0; f < 6; ++f) {
          const Vec3 n = unit(polar + angle * 0.08 * (uniform() - 0.5), angle * 0.08 * (uniform() - 0.5));
          const Vec3 side = normalize(std::abs(n.y) < 0.9 ? cross(n, Vec3{0, 1, 0}) : cross(n, Vec3{1, 0, 0}));
          const Vec3 up = cross(side, n);
          const Vec3 centre{0.003 + 0.003 * uniform(), 0.003 + 0.003 * uniform(), 0.003 + 0.003 * uniform()};
          for (int v = 0; v < 3; ++v) {
            const double turn = v * 2 * std::numbers::pi / 3;
            corners.push_back(centre + 0.002 * (std::cos(turn) * side + std::sin(turn) * up));
          }
        }
      }
      const Geometry g = soup(corners);
      const Geometry fast = creasedNormals(g, angle), plain = plainCreasedNormals(g, angle);
      ASSERT_EQ(fast.normal.size(), plain.normal.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < fast.normal.size(); ++i)
        differing += std::bit_cast<std::uint32_t>(fast.normal[i]) != std::bit_cast<std::uint32_t>(plain.normal[i]);
      EXPECT_EQ(differing, 0u) << "angle " << angle << ", trial " << trial;
    }
  }
}

TEST(CreasedNormals, SharpFoldStaysSplitAndDegenerateFacesStayZero) {
  // A 90° fold: the shared edge keeps both face normals.
  Geometry fold = creasedNormals(soup({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 0.6);
  expectNear(fold.normalAt(0), {0, 1, 0});
  expectNear(fold.normalAt(3), {0, 0, 1});
  Geometry flat = creasedNormals(soup({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 0.6);
  expectNear(flat.normalAt(0), {0, 0, 0}, 0);
  EXPECT_EQ(creasedNormals(Geometry{}, 0.6).vertexCount(), 0u);
}

struct UvCase {
  Vec3 normal;
  Vec2 expected;  // for position (1, 2, 3), tile 0.5, offset 0.1
};

TEST(BoxProjectUv, PicksThePlaneFacingTheNormalWithTies) {
  const std::vector<UvCase> cases{
      {{0, 1, 0}, {1 / 0.5 + 0.1, 3 / 0.5 + 0.07}},       // (x, z)
      {{0, -0.8, 0.6}, {2.1, 6.07}},                      // y dominant
      {{1, 0, 0}, {6.1, 4.07}},                           // (z, y)
      {{0, 0, -1}, {2.1, 4.07}},                          // (x, y)
      {{0.7, 0.7, 0}, {2.1, 6.07}},                       // y wins a tie with x
      {{0, 0.6, -0.6}, {2.1, 6.07}},                      // y wins a tie with z
      {{-0.6, 0, 0.6}, {6.1, 4.07}},                      // x wins a tie with z
  };
  for (const UvCase& c : cases) {
    Geometry g;
    g.addVertex({1, 2, 3}, c.normal, {});
    boxProjectUv(g, 0.5, 0.1);
    EXPECT_NEAR(g.uvAt(0).x, c.expected.x, 1e-5) << c.normal.x << "," << c.normal.y << "," << c.normal.z;
    EXPECT_NEAR(g.uvAt(0).y, c.expected.y, 1e-5) << c.normal.x << "," << c.normal.y << "," << c.normal.z;
  }
}

TEST(Transforms, MoveTurnAndStretchKeepNormalsUnitAndOutward) {
  Geometry g = sphereGeometry(1, 16, 8);
  g.scale(2, 0.5, 1).rotateY(0.7).translate(1, 2, 3);
  EXPECT_LT(worstNormalLength(g), 1e-5);
  EXPECT_EQ(testing::windingMismatches(g), 0);
  Box3 b = g.boundingBox();
  EXPECT_NEAR(b.min.y, 1.5, 1e-5);
  EXPECT_NEAR(b.max.y, 2.5, 1e-5);
  // A right-handed quarter turn about Z takes +X to +Y.
  Geometry p = planeGeometry(1, 1);
  p.translate(1, 0, 0).rotateZ(std::numbers::pi / 2);
  EXPECT_NEAR(p.boundingBox().min.y, 0.5, 1e-6);
  expectNear(p.normalAt(0), {0, 0, 1});
  // Turning +Y onto an arbitrary direction.
  Vec3 dir = normalize(Vec3{1, 2, -2});
  expectNear(Mat4::fromUnitVectors({0, 1, 0}, dir).transformDirection({0, 1, 0}), dir, 1e-9);
  expectNear(Mat4::fromUnitVectors({0, 1, 0}, {0, -1, 0}).transformDirection({0, 1, 0}), {0, -1, 0}, 1e-9);
}

}  // namespace
}  // namespace mobris
