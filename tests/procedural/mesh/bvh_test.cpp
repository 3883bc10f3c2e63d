#include "procedural/mesh/bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "procedural/mesh/primitives.h"

namespace mobris {
namespace {

// Every hit by testing every triangle (Möller–Trumbore, both faces), nearest first.
std::vector<TriangleHit> bruteForce(const Geometry& g, Vec3 o, Vec3 d) {
  std::vector<TriangleHit> hits;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    auto at = [&](int c) {
      const Vec3 v = g.vertex(g.corner(t, c));
      return Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    const Vec3 a = at(0), e1 = at(1) - a, e2 = at(2) - a;
    if (!(length(cross(e1, e2)) > 0)) continue;
    const Vec3 p = cross(d, e2);
    const double det = dot(e1, p);
    if (det == 0) continue;
    const Vec3 s = o - a;
    const double u = dot(s, p) / det;
    if (u < 0 || u > 1) continue;
    const Vec3 q = cross(s, e1);
    const double v = dot(d, q) / det;
    if (v < 0 || u + v > 1) continue;
    const double dist = dot(e2, q) / det;
    if (!(dist > 0)) continue;
    hits.push_back({dist, o + d * dist, normalize(cross(e1, e2)), t});
  }
  std::sort(hits.begin(), hits.end(), [](const TriangleHit& x, const TriangleHit& y) {
    return x.distance != y.distance ? x.distance < y.distance : x.triangle < y.triangle;
  });
  return hits;
}

Geometry triangleSoup(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Geometry g;
  for (int i = 0; i < count; ++i) {
    const Vec3 c{u(rng), u(rng), u(rng)};
    for (int k = 0; k < 3; ++k) g.addVertex(c + Vec3{u(rng), u(rng), u(rng)} * 0.2, {0, 1, 0}, {0, 0});
  }
  // A degenerate triangle (all corners on a line) across the middle: never hit.
  for (double s : {-1.0, 0.0, 1.0}) g.addVertex({s, 0, 0}, {0, 1, 0}, {0, 0});
  return g;
}

struct MeshCase {
  std::string name;
  Geometry geometry;
};

std::vector<MeshCase> meshCases() {
  Geometry shifted = torusGeometry(0.4, 0.12, 24, 48);
  shifted.rotateX(0.7).translate(0.1, 0.3, -0.2);
  return {
      {"sphere", sphereGeometry(0.5, 32, 16)},
      {"torus", shifted},
      {"box", boxGeometry(1.2, 0.4, 0.8, 5, 3, 4)},
      {"soup", triangleSoup(600, 7)},
  };
}

TEST(BvhTest, AgreesWithBruteForceOnRandomRays) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const MeshCase& mesh : meshCases()) {
    SCOPED_TRACE(mesh.name);
    const Bvh bvh(mesh.geometry);
    int hitRays = 0;
    for (int r = 0; r < 400; ++r) {
      const Vec3 origin = Vec3{u(rng), u(rng), u(rng)} * 3;
      const Vec3 aim = Vec3{u(rng), u(rng), u(rng)} * 0.6;
      // Mix unit and non-unit directions, and rays starting inside the mesh.
      const Vec3 from = r % 5 == 0 ? aim * 0.1 : origin;
      const Vec3 dir = r % 3 == 0 ? (aim - from) * 2.5 : normalize(aim - from);
      const auto expected = bruteForce(mesh.geometry, from, dir);
      const auto all = bvh.all(from, dir);
      ASSERT_EQ(all.size(), expected.size()) << "ray " << r;
      for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].triangle, expected[i].triangle) << "ray " << r << " hit " << i;
        EXPECT_DOUBLE_EQ(all[i].distance, expected[i].distance);
        EXPECT_NEAR(length(all[i].point - expected[i].point), 0, 1e-9);
        EXPECT_NEAR(dot(all[i].normal, expected[i].normal), 1, 1e-12);
      }
      const auto nearest = bvh.nearest(from, dir);
      ASSERT_EQ(nearest.has_value(), !expected.empty()) << "ray " << r;
      if (nearest) {
        ++hitRays;
        EXPECT_EQ(nearest->triangle, expected.front().triangle);
        EXPECT_DOUBLE_EQ(nearest->distance, expected.front().distance);
        // A limit below the nearest hit finds nothing.
        EXPECT_FALSE(bvh.nearest(from, dir, expected.front().distance * 0.999).has_value());
      }
    }
    EXPECT_GT(hitRays, 40);  // the rays really exercise the mesh
  }
}

TEST(BvhTest, AxisAlignedRaysAndFaceNormals) {
  // A unit box centred at the origin; vertical and horizontal rays have zero
  // direction components, the hardest case of the box test.
  const Bvh bvh(boxGeometry(1, 1, 1));
  struct Case {
    Vec3 origin, dir;
    double distance;
    Vec3 normal;
  };
  const Case cases[] = {
      {{0.1, 100, 0.2}, {0, -1, 0}, 99.5, {0, 1, 0}},
      {{0.1, -5, 0.2}, {0, 1, 0}, 4.5, {0, -1, 0}},
      {{-3, 0.2, 0.1}, {1, 0, 0}, 2.5, {-1, 0, 0}},
      {{0.3, 0.45, 4}, {0, 0, -2}, 1.75, {0, 0, 1}},  // non-unit direction: distance in its units
  };
  for (const Case& c : cases) {
    const auto hit = bvh.nearest(c.origin, c.dir);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, c.distance, 1e-9);
    EXPECT_NEAR(dot(hit->normal, c.normal), 1, 1e-9);
    EXPECT_EQ(bvh.all(c.origin, c.dir).size(), 2u);  // in and out
  }
  EXPECT_FALSE(bvh.nearest({0.6, 100, 0}, {0, -1, 0}));  // beside it
  EXPECT_FALSE(bvh.nearest({0, 100, 0}, {0, 1, 0}));     // pointing away
  EXPECT_FALSE(bvh.nearest({0, 100, 0}, {0, 0, 0}));     // no direction
  EXPECT_TRUE(Bvh(Geometry{}).all({0, 1, 0}, {0, -1, 0}).empty());
}

TEST(BvhTest, CacheFollowsGeometryIdentity) {
  auto a = std::make_shared<const Geometry>(sphereGeometry(0.3, 8, 6));
  const auto first = bvhFor(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(bvhFor(a).get(), first.get());  // reused, not rebuilt

  // A geometry held through its owner (as display meshes hold a build's part).
  struct Owner {
    Geometry part = boxGeometry(1, 1, 1);
  };
  auto owner = std::make_shared<Owner>();
  std::shared_ptr<const Geometry> alias(owner, &owner->part);
  const auto boxBvh = bvhFor(alias);
  EXPECT_EQ(boxBvh->triangleCount(), 12u);
  const std::size_t live = bvhCacheSize();

  // Releasing the owner lets the entry go; a new geometry gets its own hierarchy.
  alias.reset();
  owner.reset();
  EXPECT_EQ(bvhCacheSize(), live - 1);
  auto b = std::make_shared<const Geometry>(boxGeometry(2, 2, 2));
  EXPECT_NEAR(bvhFor(b)->nearest({0, 10, 0}, {0, -1, 0})->distance, 9, 1e-9);
  EXPECT_EQ(bvhFor(nullptr), nullptr);
}

}  // namespace
}  // namespace mobris
