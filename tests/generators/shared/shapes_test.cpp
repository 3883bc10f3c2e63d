#include "generators/shared/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/generators/shared/solid_checks.h"

namespace mobris::furniture {
namespace {

using testing::checkSolid;
using testing::faceNormal;

constexpr double kPi = std::numbers::pi;

TEST(ShapeOutline, PointCountsAndSizes) {
  struct Case {
    const char* shape;
    double w, d, r, inset, detail;
    std::size_t points;
    double hx, hz;  // extents of the outline
  };
  const std::vector<Case> cases = {
      {"ret", 1.2, 0.6, 0, 0, 1, 4, 0.6, 0.3},
      {"ret", 1.2, 0.6, 0.05, 0, 1, 36, 0.6, 0.3},
      {"ret", 1.2, 0.6, 0.05, 0, 0.3, 12, 0.6, 0.3},
      {"ret", 1.2, 0.6, 0.05, 0.1, 1, 36, 0.5, 0.2},  // corner used up by the inset: points coincide
      {"redonda", 0.8, 0.3, 0, 0.1, 1, 64, 0.3, 0.3},  // round ignores d
      {"oval", 1.0, 0.5, 0, 0, 1, 64, 0.5, 0.25},
      {"oval", 1.0, 0.5, 0, 0, 0.1, 12, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " r=" + std::to_string(c.r) + " detail=" + std::to_string(c.detail));
    Outline o = shapeOutline(c.shape, c.w, c.d, c.r, c.inset, c.detail);
    ASSERT_EQ(o.size(), c.points);
    double mx = 0, mz = 0;
    for (Vec2 p : o) mx = std::max(mx, std::abs(p.x)), mz = std::max(mz, std::abs(p.y));
    EXPECT_NEAR(mx, c.hx, 1e-12);
    EXPECT_NEAR(mz, c.hz, 1e-12);
    EXPECT_GT(signedArea(o), 0);
  }
  // The rectangle's corners in the stated order.
  Outline rect = shapeOutline("ret", 2, 1, 0, 0, 1);
  EXPECT_EQ(rect, (Outline{{1, 0.5}, {-1, 0.5}, {-1, -0.5}, {1, -0.5}}));
  // Rounded corners: the first corner runs from (hx, hz − r) to (hx − r, hz).
  Outline rounded = shapeOutline("ret", 2, 1, 0.1, 0, 1);
  EXPECT_NEAR(rounded[0].x, 1, 1e-12);
  EXPECT_NEAR(rounded[0].y, 0.4, 1e-12);
  EXPECT_NEAR(rounded[8].x, 0.9, 1e-12);
  EXPECT_NEAR(rounded[8].y, 0.5, 1e-12);
  // An inset of half the size or more would turn the outline inside out: nothing.
  EXPECT_TRUE(shapeOutline("ret", 0.4, 0.4, 0, 0.2, 1).empty());
  EXPECT_TRUE(shapeOutline("redonda", 0.4, 9, 0, 0.25, 1).empty());
  EXPECT_TRUE(shapeOutline("ret", std::nan(""), 0.4, 0, 0, 1).empty());
  EXPECT_EQ(shapeOutline("ret", 1, 1, 0.1, 0, std::nan("")).size(), 36u);
}

TEST(MiterShrink, MovesAlongTheBisectorWithACappedMiter) {
  // A square shrinks into a square.
  Outline sq = shapeOutline("ret", 1, 1, 0, 0, 1);
  Outline in = miterShrink(sq, 0.1);
  for (Vec2 p : in) {
    EXPECT_NEAR(std::abs(p.x), 0.4, 1e-12);
    EXPECT_NEAR(std::abs(p.y), 0.4, 1e-12);
  }
  // A 10° spike moves by distance/0.35, not by the miter length 1/sin(5°).
  const double t = std::tan(5 * kPi / 180);
  Outline spike{{0, -t}, {1, 0}, {0, t}};
  ASSERT_GT(signedArea(spike), 0);
  Outline moved = miterShrink(spike, 0.01);
  EXPECT_NEAR(moved[1].x, 1 - 0.01 / 0.35, 1e-12);
  EXPECT_NEAR(moved[1].y, 0, 1e-12);
  // A straight-through vertex moves by the distance.
  Outline straight{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.5, -0.5}};
  EXPECT_NEAR(length(miterShrink(straight, 0.05)[4] - straight[4]), 0.05, 1e-12);
  // Nothing to do, and degenerate input without NaN.
  EXPECT_EQ(miterShrink(sq, 0), sq);
  EXPECT_EQ(miterShrink(sq, -1), sq);
  Outline doubled{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {0.5, 1}};
  for (Vec2 p : miterShrink(doubled, 0.1)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(RoundedSlab, ClosedOutwardSolidsWithFinalNormals) {
  struct Case {
    const char* name;
    SlabSpec spec;
    double area;  // plan area for the volume check (0: skip)
  };
  SlabSpec base;
  base.w = 1.2;
  base.d = 0.6;
  base.y0 = 0.4;
  base.h = 0.04;
  auto with = [&](auto change) {
    SlabSpec s = base;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"plain box", base, 1.2 * 0.6},
      {"rounded edges", with([](SlabSpec& s) { s.e = 0.01; }), 0},
      {"rounded corners and edges", with([](SlabSpec& s) { s.e = 0.01, s.r = 0.1; }), 0},
      {"edge far too big is clamped", with([](SlabSpec& s) { s.e = 5; }), 0},
      {"round", with([](SlabSpec& s) { s.shape = "redonda", s.e = 0.008; }), 0},
      {"flat", with([](SlabSpec& s) { s.e = 0.01, s.flat = true; }), 0},
      {"polygon", with([](SlabSpec& s) {
         s.polygon = Outline{{1, 0}, {1, 1}, {0, 1}, {-1, 0.2}, {0, 0}};
         s.e = 0.01;
       }), 0},
      {"clockwise polygon", with([](SlabSpec& s) {
         s.polygon = Outline{{0, 0}, {-1, 0.2}, {0, 1}, {1, 1}, {1, 0}};
         s.e = 0.01;
       }), 0},
      {"low detail", with([](SlabSpec& s) { s.e = 0.01, s.detail = 0.3; }), 0},
      // The rounded rings step in past the corner radius: their corner points coincide.
      {"corner radius below the edge rounding", with([](SlabSpec& s) { s.e = 0.012, s.r = 0.005; }), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g = roundedSlab(c.spec);
    ASSERT_FALSE(g.empty());
    auto check = checkSolid(g);
    EXPECT_TRUE(check.finite);
    EXPECT_TRUE(check.closed);
    EXPECT_GT(check.volume, 0);
    if (c.area > 0) {
      EXPECT_NEAR(check.volume, c.area * c.spec.h, 1e-6);
    }
    // Bevels never leave the slab's height: the two quarter rounds cannot cross.
    EXPECT_NEAR(g.minY(), c.spec.y0, 1e-6);
    EXPECT_NEAR(g.maxY(), c.spec.y0 + c.spec.h, 1e-6);
    // Caps face straight down and up; the side faces out along its normals.
    int bad = 0;
    for (std::size_t t = 0; t < g.triangleCount(); ++t) {
      Vec3 f = faceNormal(g, t);
      Vec3 n = g.normalAt(g.corner(t, 0)) + g.normalAt(g.corner(t, 1)) + g.normalAt(g.corner(t, 2));
      if (length(f) > 1e-12 && dot(f, n) <= 0) ++bad;
    }
    EXPECT_EQ(bad, 0);
    int notUnit = 0;
    for (std::size_t v = 0; v < g.vertexCount(); ++v) notUnit += std::abs(length(g.normalAt(v)) - 1) > 1e-3;
    EXPECT_EQ(notUnit, 0);
  }
  // With e clamped to h/2 − 0.0001 the rings step in by that much at most.
  Geometry clamped = roundedSlab(with([](SlabSpec& s) { s.e = 5; }));
  Box3 box = clamped.boundingBox();
  EXPECT_NEAR(box.max.x, 0.6, 1e-6);
  // A slab too thin for any rounding still builds, square-edged.
  Geometry thin = roundedSlab(with([](SlabSpec& s) { s.h = 0.0001, s.e = 0.01; }));
  EXPECT_TRUE(checkSolid(thin).closed);
  EXPECT_EQ(thin.triangleCount(), 8u + 2 + 2);
  // Nothing left to build.
  EXPECT_TRUE(roundedSlab(with([](SlabSpec& s) { s.h = 0; })).empty());
  EXPECT_TRUE(roundedSlab(with([](SlabSpec& s) { s.w = -1; })).empty());
  EXPECT_TRUE(roundedSlab(with([](SlabSpec& s) { s.h = std::nan(""); })).empty());
  EXPECT_TRUE(roundedSlab(with([](SlabSpec& s) { s.polygon = Outline{{0, 0}, {1, 0}}; })).empty());
}

TEST(RoundedSlab, TexturesRunInMetresOverTheTile) {
  SlabSpec s;
  s.w = 0.6, s.d = 0.6, s.h = 0.3, s.tile = 0.3;
  Geometry g = roundedSlab(s);
  double maxU = 0, maxV = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    if (std::abs(g.normalAt(i).y) > 0.5) continue;  // caps
    maxU = std::max(maxU, g.uvAt(i).x);
    maxV = std::max(maxV, g.uvAt(i).y);
  }
  EXPECT_NEAR(maxU, 2.4 / 0.3, 1e-4);  // the perimeter
  EXPECT_NEAR(maxV, 0.3 / 0.3, 1e-4);  // the height
}

TEST(Strut, FrustumAndSquarePost) {
  // Round: radius at each end, along a slanted axis.
  Geometry g = strut({0, 0, 0}, {0.3, 1, 0}, 0.02, 0.05, false, 16, 0.3);
  auto c = checkSolid(g);
  EXPECT_TRUE(c.closed);
  EXPECT_GT(c.volume, 0);
  const Vec3 axis = normalize(Vec3{0.3, 1, 0});
  double nearA = 0, nearB = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    Vec3 p = g.vertex(i);
    double along = dot(p, axis);
    double radial = length(p - axis * along);
    if (along < 0.5) nearA = std::max(nearA, radial);
    else nearB = std::max(nearB, radial);
  }
  EXPECT_NEAR(nearA, 0.02, 1e-6);
  EXPECT_NEAR(nearB, 0.05, 1e-6);
  // Square: an upright post of half width 0.03 with faces on the axes.
  Geometry sq = strut({1, 0, 2}, {1, 0.7, 2}, 0.03, 0.03, true, 99, 0.3);
  Box3 box = sq.boundingBox();
  EXPECT_NEAR(box.min.x, 0.97, 1e-6);
  EXPECT_NEAR(box.max.x, 1.03, 1e-6);
  EXPECT_NEAR(box.min.z, 1.97, 1e-6);
  EXPECT_NEAR(box.max.z, 2.03, 1e-6);
  EXPECT_NEAR(box.max.y, 0.7, 1e-6);
  double maxU = 0, maxV = 0;
  for (std::size_t i = 0; i < sq.vertexCount(); ++i)
    maxU = std::max(maxU, sq.uvAt(i).x), maxV = std::max(maxV, sq.uvAt(i).y);
  EXPECT_NEAR(maxU, 8 * 0.03 / 0.3, 1e-5);
  EXPECT_NEAR(maxV, 0.7 / 0.3, 1e-5);
  // Downward and zero-length struts.
  EXPECT_TRUE(checkSolid(strut({0, 1, 0}, {0, 0, 0}, 0.02, 0.02)).finite);
  EXPECT_TRUE(strut({0, 1, 0}, {0, 1, 0}, 0.02, 0.02).empty());
  EXPECT_TRUE(strut({0, 0, 0}, {0, 1, 0}, 0, 0).empty());
}

TEST(BoxAndBeam, SizesDirectionsAndTextures) {
  Geometry box = tiledBox({1, 2, 3}, {0.6, 0.1, 0.3}, 0.3);
  Box3 b = box.boundingBox();
  EXPECT_NEAR(b.min.x, 0.7, 1e-6);
  EXPECT_NEAR(b.max.y, 2.05, 1e-6);
  double maxU = 0, maxV = 0;
  for (std::size_t i = 0; i < box.vertexCount(); ++i)
    maxU = std::max(maxU, box.uvAt(i).x), maxV = std::max(maxV, box.uvAt(i).y);
  EXPECT_NEAR(maxU, 0.6 / 0.3, 1e-6);
  EXPECT_NEAR(maxV, 0.1 / 0.3, 1e-6);
  EXPECT_TRUE(tiledBox({}, {0, 1, 1}).empty());

  // A beam along z: its height stays vertical, its width runs along x.
  Geometry beamZ = beam({0, 0.5, -1}, {0, 0.5, 1}, 0.04, 0.1);
  Box3 bz = beamZ.boundingBox();
  EXPECT_NEAR(bz.max.z - bz.min.z, 2, 1e-6);
  EXPECT_NEAR(bz.max.y - bz.min.y, 0.1, 1e-6);
  EXPECT_NEAR(bz.max.x - bz.min.x, 0.04, 1e-6);
  EXPECT_GT(checkSolid(beamZ).volume, 0);
  // Upright with the default up: the up direction falls back to x.
  Geometry upright = beam({0, 0, 0}, {0, 1, 0}, 0.04, 0.1);
  Box3 bu = upright.boundingBox();
  EXPECT_TRUE(checkSolid(upright).finite);
  EXPECT_NEAR(bu.max.x - bu.min.x, 0.1, 1e-6);
  EXPECT_NEAR(bu.max.z - bu.min.z, 0.04, 1e-6);
  // A given up direction (the path's tangent) sets where the height goes.
  Geometry leg = beam({0, 0, 0}, {0, 1, 0}, 0.04, 0.1, 0.3, {0, 0, 1});
  Box3 bl = leg.boundingBox();
  EXPECT_NEAR(bl.max.z - bl.min.z, 0.1, 1e-6);
  // Along x with up along x too: still a box.
  EXPECT_TRUE(checkSolid(beam({0, 0, 0}, {1, 0, 0}, 0.04, 0.1, 0.3, {1, 0, 0})).finite);
  EXPECT_TRUE(beam({0, 0, 0}, {0, 0, 0}, 0.04, 0.1).empty());
}

TEST(SlatRing, SlatCountsAndPlacement) {
  auto slats = [](const Geometry& g) { return g.vertexCount() / 24; };
  // A small outline still gets 6 slats.
  Outline small = shapeOutline("ret", 0.1, 0.1, 0, 0, 1);
  EXPECT_EQ(slats(slatRing(small, 0.05, 0.03, 0.02, 0, 0.4)), 6u);
  // One per sw + gap of perimeter: 4 m / 0.05 m.
  Outline big = shapeOutline("ret", 1, 1, 0, 0, 1);
  Geometry ring = slatRing(big, 0.03, 0.02, 0.02, 0.1, 0.4);
  EXPECT_EQ(slats(ring), 80u);
  // Outer faces on the outline, slats inside it, standing from y0.
  Box3 b = ring.boundingBox();
  EXPECT_NEAR(b.max.x, 0.5, 1e-6);
  EXPECT_NEAR(b.min.z, -0.5, 1e-6);
  EXPECT_NEAR(b.min.y, 0.1, 1e-6);
  EXPECT_NEAR(b.max.y, 0.5, 1e-6);
  // Degenerate slat sizes stay bounded instead of running away.
  EXPECT_EQ(slats(slatRing(big, 0.03, -0.03, 0.02, 0, 0.4)), 6u);
  EXPECT_EQ(slats(slatRing(big, 1e-9, 0, 0.02, 0, 0.4)), 4096u);
  EXPECT_TRUE(slatRing(big, 0, 0.02, 0.02, 0, 0.4).empty());
  // Repeated points are skipped.
  Outline doubled{{0.5, 0.5}, {0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}, {0.5, -0.5}};
  EXPECT_EQ(slats(slatRing(doubled, 0.03, 0.02, 0.02, 0, 0.4)), 80u);
}

TEST(RimBand, WallsLipAndTextureRuns) {
  Outline outer = shapeOutline("ret", 1, 0.6, 0.05, 0, 1);
  Outline inner = shapeOutline("ret", 1, 0.6, 0.05, 0.01, 1);
  Geometry g = rimBand(outer, inner, 0.5, 0.03, 0.3);
  ASSERT_EQ(g.triangleCount(), 3 * 2 * outer.size());
  // Outer wall faces away from the middle, lip up, inner wall towards the middle.
  const std::size_t perStrip = 2 * outer.size();
  int wrong = 0;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    Vec3 f = faceNormal(g, t);
    if (length(f) < 1e-12) continue;
    Vec3 c = (g.vertex(g.corner(t, 0)) + g.vertex(g.corner(t, 1)) + g.vertex(g.corner(t, 2))) / 3;
    Vec3 outward{c.x, 0, c.z};
    std::size_t strip = t / perStrip;
    bool ok = strip == 0 ? dot(f, outward) > 0 : strip == 1 ? f.y > 0 : dot(f, outward) < 0;
    if (!ok) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  double maxV = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) maxV = std::max(maxV, g.uvAt(i).y);
  EXPECT_NEAR(maxV, (0.03 + 0.01 + 0.03) / 0.3, 1e-5);
  EXPECT_TRUE(rimBand(outer, shapeOutline("ret", 1, 0.6, 0, 0.01, 1), 0.5, 0.03).empty());
}

TEST(Fillets, CornersBecomeBezierRuns) {
  Outline sq = shapeOutline("ret", 1, 1, 0, 0, 1);
  Outline r = roundCorners(sq, 0.1, 6);
  ASSERT_EQ(r.size(), 28u);
  // Corner (0.5, 0.5) between (0.5, −0.5) before and (−0.5, 0.5) after.
  EXPECT_NEAR(r[0].x, 0.5, 1e-12);
  EXPECT_NEAR(r[0].y, 0.4, 1e-12);
  EXPECT_NEAR(r[6].x, 0.4, 1e-12);
  EXPECT_NEAR(r[6].y, 0.5, 1e-12);
  EXPECT_GT(signedArea(r), 0);
  // A big radius is held to 0.49 of the sides.
  Outline big = roundCorners(sq, 10, 6);
  EXPECT_NEAR(big[0].y, 0.5 - 0.49, 1e-12);
  EXPECT_EQ(roundCorners(sq, 0), sq);

  std::vector<Vec3> line{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 0}};
  std::vector<Vec3> f = filletPolyline(line, 0.2, 4);
  // Two right angles rounded (5 points each); the straight point and the ends stay.
  ASSERT_EQ(f.size(), 1u + 5 + 1 + 5 + 1);
  EXPECT_EQ(f.front(), line.front());
  EXPECT_EQ(f.back(), line.back());
  EXPECT_EQ(f[6], line[2]);
  EXPECT_NEAR(f[1].x, 0.8, 1e-12);
  // Short neighbouring segments hold the fillet: 0.95 next to an end, 0.48 between corners.
  std::vector<Vec3> tight{{0, 0, 0}, {0.1, 0, 0}, {0.1, 1, 0}, {0.2, 1, 0}};
  std::vector<Vec3> t = filletPolyline(tight, 1, 2);
  ASSERT_EQ(t.size(), 8u);
  EXPECT_NEAR(t[1].x, 0.1 - 0.95 * 0.1, 1e-12);
  EXPECT_NEAR(t[4].y, 1 - 0.95 * 0.1, 1e-12);
  std::vector<Vec3> between{{0, 0, 0}, {1, 0, 0}, {1, 0.1, 0}, {2, 0.1, 0}};
  EXPECT_NEAR(filletPolyline(between, 1, 2)[1].x, 1 - 0.48 * 0.1, 1e-12);
  // Repeated points stay as they are.
  std::vector<Vec3> rep{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (Vec3 p : filletPolyline(rep, 0.2)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(PolylineTube, ClosedOutwardAlongAnyPath) {
  const std::vector<std::vector<Vec3>> paths = {
      {{0, 0, 0}, {1, 0, 0}},
      {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}},
      {{0, 1, 1}, {0, 1, 0}, {0, 0, 0}},
      {{1, 0, 0}, {0.9, 0, 0}, {0.5, 0.5, 0.2}, {0, 0.5, 0.5}, {-0.3, 0.1, 0.8}},
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},  // a repeated point
  };
  for (std::size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(k);
    Geometry g = polylineTube(paths[k], 0.02, 10, 0.3, true);
    auto c = checkSolid(g);
    EXPECT_TRUE(c.finite);
    EXPECT_TRUE(c.closed);
    EXPECT_GT(c.volume, 0);
  }
  Geometry open = polylineTube(paths[0], 0.02, 10, 0.3, false);
  EXPECT_EQ(open.triangleCount(), 20u);
  EXPECT_TRUE(polylineTube({{0, 0, 0}}, 0.02).empty());
}

TEST(CurvedSheet, ThickClosedSheet) {
  for (double curl : {0.0, 0.08, -0.05}) {
    SCOPED_TRACE(curl);
    std::vector<SheetSection> sections;
    for (int i = 0; i < 5; ++i) {
      double a = i * 0.2;
      sections.push_back({{std::sin(a), 0.4 + 0.1 * i, std::cos(a)}, {0, 0, 1}, {1, 0, 0}, 0.6, curl});
    }
    Geometry g = curvedSheet(sections, 0.02, 8, 0.3);
    auto c = checkSolid(g);
    EXPECT_TRUE(c.finite);
    EXPECT_TRUE(c.closed);
    EXPECT_GT(c.volume, 0);
  }
  EXPECT_TRUE(curvedSheet({}, 0.02).empty());
}

TEST(FinishPieces, CreasesAllButFinalPiecesAndSkipsEmptyOnes) {
  SlabSpec s;
  s.w = 0.5, s.d = 0.5, s.h = 0.05, s.e = 0.01;
  std::vector<Piece> pieces;
  pieces.push_back({"Tampo", "top", roundedSlab(s), true});
  pieces.push_back({"Perna", "base", strut({0, 0, 0}, {0, 0.4, 0}, 0.02, 0.02, false, 32), false});
  pieces.push_back({"Saia", "base", tiledBox({}, {0, 0.1, 0.1}), false});
  const Geometry slab = pieces[0].geometry;
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat);
    std::vector<MeshPart> parts = finishPieces(pieces, flat);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "Tampo");
    EXPECT_EQ(parts[0].mat, "top");
    EXPECT_EQ(parts[0].geometry.normal, slab.normal);  // kept
    EXPECT_EQ(parts[1].name, "Perna");
    EXPECT_EQ(parts[1].mat, "base");
    // A 32-sided leg: smooth around at 0.6 rad, faceted when flat.
    const Geometry& leg = parts[1].geometry;
    int smooth = 0;
    for (std::size_t t = 0; t < leg.triangleCount(); ++t) {
      Vec3 f = normalize(faceNormal(leg, t));
      if (std::abs(f.y) > 0.5) continue;
      if (dot(f, leg.normalAt(leg.corner(t, 0))) < 1 - 1e-6) ++smooth;
    }
    if (flat) {
      EXPECT_EQ(smooth, 0);
    } else {
      EXPECT_GT(smooth, 0);
    }
  }
}

}  // namespace
}  // namespace mobris::furniture
