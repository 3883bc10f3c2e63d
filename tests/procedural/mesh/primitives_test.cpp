/*
 * Tests the primitive shape builders and the polygon filler against known counts, formulas and
 * placements. A parameterised suite builds each closed solid and checks its triangle count, its
 * signed volume against a closed-form value, unit normals that agree with the winding, one uv pair
 * per vertex, and in-range indices. Single tests then pin exact vertex positions, seams, uv
 * layouts and segment minimums for each builder, plus curve interpolation and tube framing. A
 * second parameterised suite, with seeded random outlines, checks that triangulatePolygon covers
 * an outline's exact area with counter-clockwise triangles whatever the input orientation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <numbers>
#include <string>

#include "mesh_checks.h"
#include "procedural/mesh/curve.h"
#include "procedural/mesh/primitives.h"

namespace mobris {
namespace {

using testing::degenerateTriangles;
using testing::signedVolume;
using testing::windingMismatches;
using testing::worstNormalLength;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;

// Compares component by component with an absolute tolerance, so it suits coordinates near unit
// size.
void expectNear(Vec3 a, Vec3 b, double tol = 1e-5) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Area of a regular n-gon inscribed in radius r, as n triangles of area r²·sin(2π/n)/2; for n = 4,
// r = 1 this gives 2. Faceted caps make this, rather than πr², the exact cross-section of the
// cylinder, cone and lathe cases.
double polygonArea(int n, double r) { return n / 2.0 * r * r * std::sin(kTwoPi / n); }

// Closed solids: triangle count, outward winding (positive enclosed volume
// near the expected one), unit normals that agree with the winding.
struct SolidCase {
  std::string name;
  std::function<Geometry()> make;
  std::size_t tris;
  double volume;
  // The allowed error is volume × tolerance, so 1e-9 on the box's volume of 6 allows 6e-9.
  double tolerance;  // relative
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }

class ClosedSolids : public ::testing::TestWithParam<SolidCase> {};

TEST_P(ClosedSolids, CountsWindingAndNormals) {
  const SolidCase& c = GetParam();
  Geometry g = c.make();
  EXPECT_EQ(g.triangleCount(), c.tris);
  // A positive volume near the expected one shows the triangles face outward; inward winding would
  // give the negated value.
  EXPECT_NEAR(signedVolume(g), c.volume, c.volume * c.tolerance);
  EXPECT_LT(worstNormalLength(g), 1e-5);
  EXPECT_EQ(windingMismatches(g), 0);
  EXPECT_EQ(g.uv.size(), 2 * g.vertexCount());
  // ASSERT stops at the first bad index so later code never reads out of range.
  for (std::uint32_t i : g.indices) ASSERT_LT(i, g.vertexCount());
}

// Rounded box volume: inner box a·b·c, a slab of thickness r on each face, a quarter cylinder
// along each of the twelve edges (πr² per direction in total) and eight corner octants forming one
// sphere. For (1, 0.6, 0.8, 0.1): 0.192 + 0.208 + 0.0565 + 0.0042 ≈ 0.461.
double roundedVolume(double w, double h, double d, double r) {
  double a = w - 2 * r, b = h - 2 * r, c = d - 2 * r;
  return a * b * c + 2 * r * (a * b + b * c + c * a) + kPi * r * r * (a + b + c) +
         4.0 / 3 * kPi * r * r * r;
}

// A circle of n points at height 0.5, used as a closed tube path; with radius 1 and tube radius
// 0.1 its volume approaches the torus value 2π²·1·0.1².
std::vector<Vec3> ringPoints(int n, double r) {
  std::vector<Vec3> pts;
  for (int k = 0; k < n; ++k) pts.push_back({r * std::cos(kTwoPi * k / n), 0.5, r * std::sin(kTwoPi * k / n)});
  return pts;
}

// Counts follow the builders' layouts: the box has 2·(2·3 + 3·4 + 2·4)·2 = 104 triangles; the
// cylinder has 32·3·2 side triangles plus 32 per cap; the cone drops its top cap, leaving 16 + 16;
// the sphere has ws·(2·hs − 2). The capped rounded box expects the volume of a sphere of radius
// 0.1, so a radius of 5 on a 0.2 cube must shrink to half the side.
INSTANTIATE_TEST_SUITE_P(
    Primitives, ClosedSolids,
    ::testing::Values(
        SolidCase{"box", [] { return boxGeometry(1, 2, 3, 2, 3, 4); }, 104, 6, 1e-9},
        SolidCase{"roundedBox", [] { return roundedBoxGeometry(1, 0.6, 0.8, 3, 0.1); }, 6 * 49 * 2,
                  roundedVolume(1, 0.6, 0.8, 0.1), 0.01},
        SolidCase{"roundedBoxRadiusCapped", [] { return roundedBoxGeometry(0.2, 0.2, 0.2, 6, 5); },
                  6 * 169 * 2, 4.0 / 3 * kPi * 0.001, 0.03},
        SolidCase{"cylinder", [] { return cylinderGeometry(0.5, 0.5, 2, 32, 3); }, 32 * 3 * 2 + 64,
                  polygonArea(32, 0.5) * 2, 1e-6},
        SolidCase{"cone", [] { return cylinderGeometry(0, 1, 1, 16); }, 32, polygonArea(16, 1) / 3,
                  1e-6},
        SolidCase{"sphere", [] { return sphereGeometry(1, 32, 16); }, 32 * 30, 4.0 / 3 * kPi, 0.03},
        SolidCase{"capsule", [] { return capsuleGeometry(0.5, 1, 6, 32, 2); }, 32 * 2 * 14,
                  kPi * 0.25 + 4.0 / 3 * kPi * 0.125, 0.03},
        SolidCase{"torus", [] { return torusGeometry(1, 0.25, 16, 64); }, 2 * 16 * 64,
                  2 * kPi * kPi * 0.0625, 0.03},
        SolidCase{"lathe", [] { return latheGeometry({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 48); },
                  2 * 48 * 3, polygonArea(48, 1), 1e-6},
        SolidCase{"closedTube", [] { return tubeGeometry(ringPoints(8, 1), 96, 0.1, 12, true); },
                  2 * 96 * 12, 2 * kPi * kPi * 0.01, 0.05}),
    [](const auto& info) { return info.param.name; });

TEST(Box, FacesAreCentredGridsWithFullUvRange) {
  Geometry g = boxGeometry(2, 4, 6, 1, 2, 3);
  Box3 b = g.boundingBox();
  expectNear(b.min, {-1, -2, -3});
  expectNear(b.max, {1, 2, 3});
  // Every face's uv spans exactly 0..1: look at the +Y face (normal (0,1,0)).
  double umin = 9, umax = -9, vmin = 9, vmax = -9;
  int verts = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    // Selects the +Y face by its normal, since every face's vertices share one axis-aligned
    // normal.
    if (g.normalAt(i).y < 0.5) continue;
    ++verts;
    Vec2 t = g.uvAt(i);
    umin = std::min(umin, t.x), umax = std::max(umax, t.x);
    vmin = std::min(vmin, t.y), vmax = std::max(vmax, t.y);
  }
  // The +Y face spans width and depth, whose segment counts are 1 and 3, giving 2 × 4 vertices.
  EXPECT_EQ(verts, (1 + 1) * (3 + 1));
  EXPECT_DOUBLE_EQ(umin, 0);
  EXPECT_DOUBLE_EQ(umax, 1);
  EXPECT_DOUBLE_EQ(vmin, 0);
  EXPECT_DOUBLE_EQ(vmax, 1);
}

TEST(RoundedBox, MiddleBandStaysFlatAndCornersBend) {
  const double W = 1, H = 0.6, D = 0.8, r = 0.1;
  Geometry g = roundedBoxGeometry(W, H, D, 2, r);
  EXPECT_FALSE(g.indexed());
  Box3 b = g.boundingBox();
  expectNear(b.min, {-W / 2, -H / 2, -D / 2});
  expectNear(b.max, {W / 2, H / 2, D / 2});
  // Vertices facing straight +X lie on the flat part of that face.
  int flat = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    Vec3 n = g.normalAt(i), p = g.vertex(i);
    if (n.x > 0.99999) {
      ++flat;
      EXPECT_NEAR(p.x, W / 2, 1e-6);
      EXPECT_LE(std::abs(p.y), H / 2 - r + 1e-6);
      EXPECT_LE(std::abs(p.z), D / 2 - r + 1e-6);
    }
    // Every vertex sits on the rounded shell: r away from the inner box along its normal.
    Vec3 inner{std::clamp(p.x, -W / 2 + r, W / 2 - r), std::clamp(p.y, -H / 2 + r, H / 2 - r),
               std::clamp(p.z, -D / 2 + r, D / 2 - r)};
    ASSERT_NEAR(length(p - inner), r, 1e-6);
  }
  EXPECT_GT(flat, 0);
}

// Zero segments yield a plain 12-triangle box with volume 2·3·4 = 24; the radius of 0.5 rounds
// nothing.
TEST(RoundedBox, SingleSegmentCountIsPlainBoxOfTheGivenSize) {
  Geometry g = roundedBoxGeometry(2, 3, 4, 0, 0.5);
  EXPECT_EQ(g.triangleCount(), 12u);
  EXPECT_NEAR(signedVolume(g), 24, 1e-9);
}

TEST(Cylinder, RingPlacementSeamAndUv) {
  const int n = 4;
  Geometry g = cylinderGeometry(1, 1, 2, n, 1, false, kPi / 2);
  // First ring vertex at θ0 = π/2: (r·sin θ, top, r·cos θ).
  expectNear(g.vertex(0), {1, 1, 0});
  expectNear(g.vertex(1), {0, 1, -1});  // θ = π
  // Seam repeated: the last ring vertex coincides with the first.
  expectNear(g.vertex(n), g.vertex(0));
  EXPECT_FLOAT_EQ(g.uvAt(0).x, 0);
  EXPECT_FLOAT_EQ(g.uvAt(n).x, 1);
  EXPECT_FLOAT_EQ(g.uvAt(0).y, 1);          // top
  EXPECT_FLOAT_EQ(g.uvAt(n + 1).y, 0);      // bottom ring
  EXPECT_NEAR(g.vertex(n + 1).y, -1, 1e-6);
}

TEST(Cylinder, CapsUseCircleUvAndOnlyExistForNonZeroRadius) {
  const int n = 8;
  Geometry g = cylinderGeometry(1, 1, 2, n, 1);
  // Top cap: centre, then n + 1 rim vertices.
  const std::size_t side = (n + 1) * 2;
  EXPECT_FLOAT_EQ(g.uvAt(side).x, 0.5f);
  for (int x = 0; x <= n; ++x) {
    double th = kTwoPi * x / n;
    Vec2 t = g.uvAt(side + 1 + x);
    EXPECT_NEAR(t.x, std::cos(th) * 0.5 + 0.5, 1e-6);
    EXPECT_NEAR(t.y, std::sin(th) * 0.5 + 0.5, 1e-6);
  }
  // The bottom cap starts after the top cap's n + 2 vertices; its v runs opposite to the top's,
  // mirrored in sin θ.
  const std::size_t bottom = side + n + 2;
  for (int x = 0; x <= n; ++x) {
    double th = kTwoPi * x / n;
    EXPECT_NEAR(g.uvAt(bottom + 1 + x).y, -std::sin(th) * 0.5 + 0.5, 1e-6);
    EXPECT_FLOAT_EQ(g.normalAt(bottom + 1 + x).y, -1);
  }
  // The open-ended flag removes both caps, leaving two triangles per segment.
  EXPECT_EQ(cylinderGeometry(1, 1, 2, n, 1, true).triangleCount(), 2u * n);
  EXPECT_EQ(cylinderGeometry(0, 1, 2, n).triangleCount(), 2u * n);  // cone: side + bottom cap
  EXPECT_EQ(degenerateTriangles(cylinderGeometry(0, 1, 2, n)), 0);
  // One segment is raised to three: 6 side triangles plus 3 per cap.
  EXPECT_EQ(cylinderGeometry(1, 1, 1, 1).triangleCount(), 3u * 4);  // at least 3 segments
}

TEST(Cylinder, PartialSweepSpansTheGivenAngle) {
  // A sweep from 0 to π covers the half where sin θ ≥ 0, so no vertex may reach negative x.
  Geometry g = cylinderGeometry(1, 1, 1, 6, 1, true, 0, kPi);
  expectNear(g.vertex(0), {0, 0.5, 1});
  expectNear(g.vertex(6), {0, 0.5, -1});
  for (std::size_t i = 0; i < g.vertexCount(); ++i) EXPECT_GE(g.vertex(i).x, -1e-6);
}

TEST(Lathe, PlacementUvAndProfileNormals) {
  // A profile with a right-angled corner: out along the floor, then up.
  std::vector<Vec2> profile{{0.5, 0}, {1, 0}, {1, 2}};
  const int n = 8;
  Geometry g = latheGeometry(profile, n, kPi / 2);
  // Ring 0 at φ = π/2 lies along +X.
  expectNear(g.vertex(0), {0.5, 0, 0});
  expectNear(g.vertex(2), {1, 2, 0});
  // Seam repeated.
  expectNear(g.vertex(n * 3), g.vertex(0));
  // v is the profile index over the last index: 1/2; u is the ring over n.
  EXPECT_FLOAT_EQ(g.uvAt(1).y, 0.5f);
  EXPECT_FLOAT_EQ(g.uvAt(3).x, 1.0f / n);
  // End normals from one segment; the corner sums the unnormalised segment
  // normals (0, −0.5) and (2, 0), so the longer wall weighs more.
  expectNear(g.normalAt(0), {0, -1, 0});
  expectNear(g.normalAt(1), normalize(Vec3{2, -0.5, 0}));
  expectNear(g.normalAt(2), {1, 0, 0});
  EXPECT_EQ(g.triangleCount(), 2u * n * 2);
  EXPECT_EQ(windingMismatches(g), 0);
}

TEST(Sphere, FormulaPoleOffsetsAndSegmentCounts) {
  const int ws = 8, hs = 4;
  Geometry g = sphereGeometry(2, ws, hs);
  EXPECT_EQ(g.vertexCount(), std::size_t((ws + 1) * (hs + 1)));
  // Each pole row contributes one triangle per quad, hence 2·hs − 2 triangle rows.
  EXPECT_EQ(g.triangleCount(), std::size_t(ws * (2 * hs - 2)));
  // Row 1 (t = π/4), azimuth 0: (−r·sin t, r·cos t, 0).
  expectNear(g.vertex(ws + 1), {-2 * std::sin(kPi / 4), 2 * std::cos(kPi / 4), 0});
  // Azimuth a = π/2 on the equator: (0, 0, r).
  expectNear(g.vertex(2 * (ws + 1) + 2), {0, 0, 2});
  // Pole vertices shift u by half a segment, forward at the top row and backward at the bottom.
  EXPECT_NEAR(g.uvAt(0).x, 0.5 / ws, 1e-7);
  EXPECT_NEAR(g.uvAt(hs * (ws + 1)).x, -0.5 / ws, 1e-7);
  EXPECT_NEAR(g.uvAt(ws + 1 + 3).x, 3.0 / ws, 1e-7);
  // Row 1 of 4 has v = 1 − 1/4.
  EXPECT_FLOAT_EQ(g.uvAt(ws + 1).y, 0.75f);
  EXPECT_EQ(sphereGeometry(1, 1, 1).triangleCount(), 3u * 2);  // raised to 3 × 2
}

TEST(Torus, FollowsTheRingFormulaInTheXyPlane) {
  const double R = 1, t = 0.25;
  Geometry g = torusGeometry(R, t, 4, 8);
  // Vertex (i = 1, j = 1): u = 2π/8, v = 2π/4.
  double u = kTwoPi / 8, v = kTwoPi / 4;
  // Rows hold tubular + 1 = 9 vertices, so index 9 + 1 is row 1, column 1; z = t·sin v keeps the
  // ring in the xy plane.
  expectNear(g.vertex(9 + 1), {(R + t * std::cos(v)) * std::cos(u), (R + t * std::cos(v)) * std::sin(u),
                               t * std::sin(v)});
}

TEST(Circle, FanFacingZFromPlusX) {
  Geometry g = circleGeometry(2, 6);
  EXPECT_EQ(g.triangleCount(), 6u);
  // Vertex 0 is the fan centre; vertex 1 is the first rim vertex, on +X.
  expectNear(g.vertex(1), {2, 0, 0});
  EXPECT_FLOAT_EQ(g.uvAt(1).x, 1);
  EXPECT_FLOAT_EQ(g.uvAt(1).y, 0.5);
  for (std::size_t t = 0; t < g.triangleCount(); ++t)
    EXPECT_GT(testing::triangleNormal(g, t).z, 0);
  // Two segments are raised to three.
  EXPECT_EQ(circleGeometry(1, 2).triangleCount(), 3u);
}

TEST(Plane, CentredFacingZWithFullUv) {
  Geometry g = planeGeometry(2, 1, 2, 2);
  Box3 b = g.boundingBox();
  expectNear(b.min, {-1, -0.5, 0});
  expectNear(b.max, {1, 0.5, 0});
  EXPECT_EQ(g.triangleCount(), 8u);
  for (std::size_t t = 0; t < g.triangleCount(); ++t)
    EXPECT_GT(testing::triangleNormal(g, t).z, 0);
  // Top-left vertex: uv (0, 1).
  expectNear(g.vertex(0), {-1, 0.5, 0});
  EXPECT_FLOAT_EQ(g.uvAt(0).y, 1);
}

TEST(Capsule, SpansLengthPlusCapsAlongY) {
  Geometry g = capsuleGeometry(0.2, 1, 4, 12, 3);
  Box3 b = g.boundingBox();
  // Half the straight length plus the radius: 0.5 + 0.2.
  EXPECT_NEAR(b.min.y, -0.7, 1e-6);
  EXPECT_NEAR(b.max.y, 0.7, 1e-6);
  EXPECT_NEAR(b.max.x, 0.2, 1e-6);
  // Zero straight length is a sphere without a doubled equator.
  Geometry s = capsuleGeometry(0.5, 0, 4, 12);
  // Twelve radial segments, one collapsed triangle each at both poles, give 24.
  EXPECT_EQ(degenerateTriangles(s), 2 * 12);  // only the pole fans collapse
}

TEST(Curve, PassesThroughItsPointsAndWrapsWhenClosed) {
  std::vector<Vec3> pts{{0, 0, 0}, {1, 0.5, 0}, {2, 0, 1}, {3, 1, 1}};
  CatmullRomCurve open(pts);
  // An open curve reaches point k at k/3; a closed one spends a quarter per point and wraps at 1.
  for (int k = 0; k < 4; ++k) expectNear(open.point(k / 3.0), pts[k], 1e-9);
  CatmullRomCurve closed(pts, true);
  for (int k = 0; k < 4; ++k) expectNear(closed.point(k / 4.0), pts[k], 1e-9);
  expectNear(closed.point(1), pts[0], 1e-9);
  // Repeated points do not produce NaN.
  CatmullRomCurve repeated({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
  Vec3 p = repeated.point(0.25);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(Tube, RingsAtEqualArcLengthWithFirstNormalFromLeastAlignedAxis) {
  // Unevenly spaced points on the X axis: rings still fall at equal lengths.
  const int T = 4, R = 4;
  const double rho = 0.1;
  Geometry g = tubeGeometry({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, T, rho, R);
  for (int i = 0; i <= T; ++i) {
    Vec3 centre{};
    // Averages the first R vertices of a ring, skipping the repeated seam vertex, to find its
    // centre.
    for (int k = 0; k < R; ++k) centre += g.vertex(i * (R + 1) + k) / R;
    // The path is 3 long, so ring i is expected at x = 3i/T despite the uneven point spacing.
    EXPECT_NEAR(centre.x, 3.0 * i / T, 2e-3) << "ring " << i;
    EXPECT_NEAR(centre.y, 0, 1e-6);
    for (int k = 0; k <= R; ++k) EXPECT_NEAR(distance(g.vertex(i * (R + 1) + k), centre), rho, 1e-5);
  }
  // Tangent +X; Y and Z tie, Y wins: normal = t × (t × Y) = −Y, so the
  // first vertex (direction −normal) sits above the curve.
  expectNear(g.vertex(0), {0, rho, 0});
  expectNear(g.normalAt(0), {0, 1, 0});
  EXPECT_FLOAT_EQ(g.uvAt(R + 1).x, 1.0f / T);
  EXPECT_FLOAT_EQ(g.uvAt(1).y, 1.0f / R);
}

TEST(Tube, ClosedTubeLastRingRepeatsFirstAndFramesStayTwistFree) {
  const int T = 40, R = 6;
  Geometry g = tubeGeometry({{1, 0, 0}, {0, 0.3, 1}, {-1, 0, 0}, {0, -0.3, -1}}, T, 0.05, R, true);
  // Ring T repeats ring 0 in both position and normal.
  for (int k = 0; k <= R; ++k) {
    expectNear(g.vertex(T * (R + 1) + k), g.vertex(k));
    expectNear(g.normalAt(T * (R + 1) + k), g.normalAt(k));
  }
  // Neighbouring rings turn only a little: vertex k of ring i stays close to
  // vertex k of ring i + 1 (no sudden spin of the frame).
  for (int i = 0; i < T; ++i)
    for (int k = 0; k < R; ++k)
      EXPECT_GT(dot(g.normalAt(i * (R + 1) + k), g.normalAt((i + 1) * (R + 1) + k)), 0.8);
  EXPECT_EQ(windingMismatches(g), 0);
  // A single point makes no path, so the tube is empty.
  EXPECT_TRUE(tubeGeometry({{0, 0, 0}}, 8, 1, 8).empty());
}

// Polygon fill: triangles cover the outline's area exactly, all counter-clockwise.
struct PolygonCase {
  std::string name;
  std::vector<Vec2> outline;
  std::size_t tris;
  double area;
};

void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.name; }

class PolygonFill : public ::testing::TestWithParam<PolygonCase> {};

TEST_P(PolygonFill, CoversTheAreaCounterClockwise) {
  const PolygonCase& c = GetParam();
  // Indices refer to outline points; the signed 2D cross product of each triangle must be
  // non-negative.
  std::vector<std::uint32_t> idx = triangulatePolygon(c.outline);
  ASSERT_EQ(idx.size(), 3 * c.tris);
  double sum = 0;
  for (std::size_t t = 0; t < idx.size(); t += 3) {
    for (int k = 0; k < 3; ++k) ASSERT_LT(idx[t + k], c.outline.size());
    double a = cross(c.outline[idx[t + 1]] - c.outline[idx[t]], c.outline[idx[t + 2]] - c.outline[idx[t]]);
    EXPECT_GE(a, 0);
    sum += a / 2;
  }
  EXPECT_NEAR(sum, c.area, 1e-9);
}

// Alternates radius 1 and 0.4 at angle πk/points, so 7 points give a 14-vertex outline and 12
// triangles.
std::vector<Vec2> star(int points) {
  std::vector<Vec2> s;
  for (int k = 0; k < 2 * points; ++k) {
    double r = k % 2 ? 0.4 : 1, a = kPi * k / points;
    s.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return s;
}

// Absolute shoelace area, so clockwise and counter-clockwise outlines compare alike.
double shoelace(const std::vector<Vec2>& p) {
  double a = 0;
  for (std::size_t k = 0; k < p.size(); ++k) a += cross(p[k], p[(k + 1) % p.size()]);
  return std::abs(a) / 2;
}

// Runs the base from x = 0 to 2·teeth − 1, then back over teeth of height 3 and gaps at height 1;
// six teeth give 24 points and 22 triangles.
std::vector<Vec2> comb(int teeth) {
  std::vector<Vec2> p{{0, 0}, {double(2 * teeth - 1), 0}};
  for (int k = teeth - 1; k >= 0; --k) {
    p.push_back({2.0 * k + 1, 3});
    p.push_back({2.0 * k, 3});
    if (k) {
      p.push_back({2.0 * k, 1});
      p.push_back({2.0 * k - 1, 1});
    }
  }
  return p;
}

// A repeated closing point, a point collinear with its neighbours and a NaN point still produce
// the square; only the NaN and the duplicate are left out of the triangle count.
INSTANTIATE_TEST_SUITE_P(
    Outlines, PolygonFill,
    ::testing::Values(
        PolygonCase{"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2, 1},
        PolygonCase{"clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 2, 1},
        PolygonCase{"lShape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 4, 3},
        PolygonCase{"star", star(7), 12, shoelace(star(7))},
        PolygonCase{"comb", comb(6), comb(6).size() - 2, shoelace(comb(6))},
        PolygonCase{"closingPointRepeated", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 2, 1},
        PolygonCase{"collinearPoints", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, 3, 1},
        PolygonCase{"allOnALine", {{0, 0}, {1, 0}, {2, 0}}, 0, 0},
        PolygonCase{"twoPoints", {{0, 0}, {1, 0}}, 0, 0},
        PolygonCase{"notANumber", {{0, 0}, {1, 0}, {NAN, 1}, {1, 1}, {0, 1}}, 2, 1}),
    [](const auto& info) { return info.param.name; });

TEST(PolygonFill, RandomStarShapedOutlinesAreCoveredExactly) {
  // Points at increasing angles with random radii always make a simple outline.
  std::uint32_t state = 12345;
  // A linear congruential step; the top 24 bits over 2^24 give a value in [0, 1).
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1 << 24);
  };
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 3 + static_cast<int>(next() * 60);
    std::vector<Vec2> outline;
    for (int k = 0; k < n; ++k) {
      // Each angle lies in [2πk/n, 2π(k + 0.8)/n), so angles strictly increase and the outline
      // never crosses itself; radii lie in [0.05, 1.05).
      double a = kTwoPi * (k + 0.8 * next()) / n, r = 0.05 + next();
      outline.push_back({r * std::cos(a), r * std::sin(a)});
    }
    // Odd trials reverse the outline, making it clockwise.
    if (trial % 2) std::reverse(outline.begin(), outline.end());
    std::vector<std::uint32_t> idx = triangulatePolygon(outline);
    ASSERT_EQ(idx.size(), 3u * (n - 2)) << "trial " << trial;
    double sum = 0;
    for (std::size_t t = 0; t < idx.size(); t += 3) {
      double a = cross(outline[idx[t + 1]] - outline[idx[t]], outline[idx[t + 2]] - outline[idx[t]]);
      ASSERT_GE(a, 0) << "trial " << trial;
      sum += a / 2;
    }
    EXPECT_NEAR(sum, shoelace(outline), 1e-9) << "trial " << trial;
  }
}

TEST(PolygonFill, GeometryFacesPlusZWithPositionUv) {
  // The square is given clockwise, yet the triangles must face +Z.
  Geometry g = polygonGeometry({{0, 0}, {0, 2}, {2, 2}, {2, 0}});
  EXPECT_EQ(g.triangleCount(), 2u);
  for (std::size_t t = 0; t < g.triangleCount(); ++t)
    EXPECT_GT(testing::triangleNormal(g, t).z, 0);
  // uv copies the 2D position, so vertex 2 at (2, 2) has u = 2.
  EXPECT_FLOAT_EQ(g.uvAt(2).x, 2);
  EXPECT_FLOAT_EQ(g.normalAt(0).z, 1);
}

}  // namespace
}  // namespace mobris
