#include "generators/pot/pot_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "generators/pot/pot_revolve.h"

namespace mobris::pot {
namespace {

constexpr double kPi = std::numbers::pi;

void expectProfile(const Profile& got, const Profile& want, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].r, want[i].r, tol) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << "point " << i;
  }
}

// Undirected edges of a triangle soup keyed by quantised positions; a closed,
// consistently wound surface uses every directed edge once and its reverse once.
struct EdgeCheck {
  bool closed = true;
  bool oriented = true;
  double volume = 0;
};

EdgeCheck checkClosed(const Geometry& g) {
  using Key = std::tuple<long, long, long>;
  auto key = [](Vec3 p) {
    return Key{std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6)};
  };
  std::map<std::pair<Key, Key>, int> directed;
  EdgeCheck out;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    Vec3 p[3];
    Key k[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = g.vertex(g.corner(t, c));
      k[c] = key(p[c]);
    }
    if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;  // degenerate
    out.volume += dot(p[0], cross(p[1], p[2])) / 6;
    for (int c = 0; c < 3; ++c) ++directed[{k[c], k[(c + 1) % 3]}];
  }
  for (const auto& [e, count] : directed) {
    auto back = directed.find({e.second, e.first});
    if (back == directed.end()) {
      out.closed = false;
    } else if (count != 1 || back->second != 1) {
      out.oriented = false;
    }
  }
  return out;
}

TEST(PotProfile, MonotoneSplinePassesThroughPointsWithoutOvershoot) {
  const MonotoneSpline s({{0, 0.6}, {0.4, 1.0}, {0.75, 0.7}, {1, 0.9}});
  EXPECT_DOUBLE_EQ(s(0), 0.6);
  EXPECT_DOUBLE_EQ(s(0.4), 1.0);
  EXPECT_DOUBLE_EQ(s(0.75), 0.7);
  EXPECT_DOUBLE_EQ(s(1), 0.9);
  EXPECT_DOUBLE_EQ(s(-1), 0.6);  // clamped
  EXPECT_DOUBLE_EQ(s(2), 0.9);
  // The belly is a local maximum: flat tangent, no overshoot above it.
  for (double x = 0; x <= 1; x += 0.01) {
    EXPECT_LE(s(x), 1.0 + 1e-12) << x;
    EXPECT_GE(s(x), 0.6 - 1e-12) << x;
  }
  // Monotone data stays monotone.
  const MonotoneSpline up({{0, 0}, {0.1, 0.05}, {0.5, 0.9}, {1, 1}});
  double prev = -1;
  for (double x = 0; x <= 1.0001; x += 0.005) {
    EXPECT_GE(up(x), prev - 1e-12);
    prev = up(x);
  }
}

TEST(PotProfile, RadiusAtWalksFromTheTop) {
  const Profile p{{0, 0}, {0.1, 0}, {0.1, 0.2}, {0.15, 0.3}};
  EXPECT_DOUBLE_EQ(radiusAt(p, 0.25), 0.125);
  EXPECT_DOUBLE_EQ(radiusAt(p, 0.1), 0.1);
  EXPECT_DOUBLE_EQ(radiusAt(p, 0.5), 0.15);  // outside: the last point
}

TEST(PotProfile, CylinderInnerProfileKeepsTheWallThick) {
  const double R = 0.1, H = 0.2, w = 0.01;
  expectProfile(innerProfile({{0, 0}, {R, 0}, {R, H}}, w, w, false), {{0, w}, {R - w, w}, {R - w, H}});
  // A radial wall insets horizontally and gets a flat floor.
  expectProfile(innerProfile({{0, 0}, {R, 0}, {R, H}}, w, w, true), {{0, w}, {R - w, w}, {R - w, H}});
  // A floor higher than the offset bottom cuts across the wall.
  expectProfile(innerProfile({{0, 0}, {R, 0}, {R, H}}, w, 0.05, false), {{0, 0.05}, {R - w, 0.05}, {R - w, H}});
}

TEST(PotProfile, InsideNeverFoldsBelowTheFloor) {
  // The first wall point sits lower than the wall thickness: its offset would
  // fall under the mitred corner and fold the inside back on itself.
  const double w = 0.01;
  const Profile outline{{0, 0}, {0.1, 0}, {0.1005, 0.005}, {0.11, 0.1}};
  const Profile in = innerProfile(outline, w, w, false);
  ASSERT_GE(in.size(), 3u);
  EXPECT_EQ(in[0], (P2{0, w}));
  EXPECT_DOUBLE_EQ(in[1].y, w);
  for (std::size_t i = 2; i < in.size(); ++i) EXPECT_GT(in[i].y, in[i - 1].y) << i;
  // The floor corner lies on the offset wall.
  const double dr = 0.0095, dy = 0.095;
  const double off = ((in[1].r - 0.1005) * dy - (in[1].y - 0.005) * dr) / std::hypot(dr, dy);
  EXPECT_NEAR(std::fabs(off), w, 1e-9);
}

TEST(PotProfile, FlaredWallSlidesTheTopBackToTheMouth) {
  const Profile outline{{0, 0}, {0.08, 0}, {0.12, 0.2}};
  const Profile in = innerProfile(outline, 0.01, 0.01, false);
  ASSERT_GE(in.size(), 2u);
  EXPECT_DOUBLE_EQ(in.back().y, 0.2);
  // Still on the line parallel to the wall, one wall thickness inside.
  const double dr = 0.04, dy = 0.2, len = std::hypot(dr, dy);
  const double dist = ((in.back().r - 0.08) * dy - (in.back().y - 0) * dr) / len;
  EXPECT_NEAR(std::fabs(dist), 0.01, 1e-12);
}

TEST(PotProfile, HorizontalTopSegmentKeepsTheMiteredPoint) {
  const Profile outline{{0, 0}, {0.1, 0}, {0.1, 0.2}, {0.13, 0.2}};
  const Profile in = innerProfile(outline, 0.01, 0.01, false);
  EXPECT_NEAR(in.back().y, 0.21, 1e-12);  // moved up by the wall, not slid back
  EXPECT_NEAR(in.back().r, 0.13, 1e-12);
}

TEST(PotProfile, RimsCloseTheMouth) {
  const Profile body{{0, 0}, {0.1, 0}, {0.1, 0.2}};
  const ClosedProfile flat = closeProfile(body, {}, 0.01, std::nullopt, Rim::Flat, false);
  EXPECT_EQ(flat.points.size(), body.size() + flat.inner.size());
  EXPECT_EQ(flat.points.front(), (P2{0, 0}));
  EXPECT_NEAR(flat.points.back().r, 0, 1e-15);

  const ClosedProfile round = closeProfile(body, {}, 0.01, std::nullopt, Rim::Round, false);
  ASSERT_EQ(round.points.size(), body.size() + 5 + round.inner.size());
  // The bead's diameter is the wall's thickness at the top: its crest is half a wall above the mouth.
  const P2 crest = round.points[body.size() + 2];
  EXPECT_NEAR(crest.r, 0.095, 1e-12);
  EXPECT_NEAR(crest.y, 0.205, 1e-12);
  for (int k = 0; k < 5; ++k) {
    const P2& p = round.points[body.size() + k];
    EXPECT_NEAR(std::hypot(p.r - 0.095, p.y - 0.2), 0.005, 1e-12);
  }
  // The inside comes from the body, not from the outer outline.
  const Profile outer{{0, 0}, {0.1, 0}, {0.1, 0.18}, {0.12, 0.18}, {0.12, 0.2}};
  const ClosedProfile banded = closeProfile(body, outer, 0.01, std::nullopt, Rim::Flat, false);
  EXPECT_EQ(banded.inner, flat.inner);
  EXPECT_EQ(Profile(banded.points.begin(), banded.points.begin() + 5), outer);
}

TEST(PotProfile, SimplificationKeepsOnlyWhatShows) {
  Profile line{{0, 0}};
  for (int i = 0; i <= 10; ++i) line.push_back({0.1, 0.02 * i});
  // Collinear wall points collapse; the axis point and the corner stay.
  expectProfile(simplifyProfile(line, 0.0003, 0.26, 1e9), {{0, 0}, {0.1, 0}, {0.1, 0.2}});
  // A chord limit keeps points no farther apart than the limit.
  const Profile limited = simplifyProfile(line, 0.0003, 0.26, 0.05);
  for (std::size_t i = 2; i < limited.size(); ++i) EXPECT_LE(limited[i].y - limited[i - 1].y, 0.05 + 1e-12);
  EXPECT_GT(limited.size(), 3u);
  // Near-duplicates are dropped.
  EXPECT_EQ(simplifyProfile({{0, 0}, {0.1, 0}, {0.1, 1e-8}, {0.1, 0.2}}, 0.0003, 0.26, 1e9).size(), 3u);
  // A gentle arc survives where it bends more than the tolerance.
  Profile arc{{0, 0}};
  for (int i = 0; i <= 40; ++i) {
    const double t = kPi / 2 * i / 40;
    arc.push_back({0.1 + 0.05 * std::sin(t), 0.1 - 0.1 * std::cos(t)});
  }
  const Profile coarse = simplifyProfile(arc, 0.0003 / 0.09, std::min(1.2, 0.26 / 0.3), 1e9);
  const Profile fine = simplifyProfile(arc, 0.0003, 0.26, 1e9);
  EXPECT_LT(coarse.size(), fine.size());
  EXPECT_LT(fine.size(), arc.size());
}

TEST(PotProfile, BevelRoundsHardCorners) {
  // A 90° corner, bevel 4 mm, n = 3: four points, cut back 4 mm on both sides.
  const Profile p = bevelProfile({{0, 0}, {0.1, 0}, {0.1, 0.2}}, 0.004, 3);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_NEAR(p[1].r, 0.096, 1e-12);
  EXPECT_NEAR(p[1].y, 0, 1e-12);
  EXPECT_NEAR(p[4].r, 0.1, 1e-12);
  EXPECT_NEAR(p[4].y, 0.004, 1e-12);
  EXPECT_NEAR(p[2].r, 0.096 + 2 * (1.0 / 3) * (2.0 / 3) * 0.004 + (1.0 / 9) * 0.004, 1e-12);
  // A short neighbour limits the cut to 40% of it.
  const Profile s = bevelProfile({{0, 0}, {0.1, 0}, {0.1, 0.005}, {0.2, 0.005}}, 0.004, 3);
  EXPECT_NEAR(s[4].y, 0.002, 1e-12);
  // Gentle corners and axis points stay.
  const Profile gentle{{0, 0}, {0.1, 0}, {0.2, 0.02}};
  EXPECT_EQ(bevelProfile(gentle, 0.004, 3), gentle);
  EXPECT_EQ(bevelProfile(gentle, 0, 3), gentle);
}

TEST(PotProfile, Modulations) {
  // Square with unit circumradius: corners at multiples of the period, edges at cos(π/4).
  const Modulation square = polygonModulation(4, 0);
  EXPECT_NEAR(square(0, 0.5), 1, 1e-12);
  EXPECT_NEAR(square(kPi / 2, 0.5), 1, 1e-12);
  EXPECT_NEAR(square(kPi / 4, 0.5), std::cos(kPi / 4), 1e-12);
  const Modulation circle = polygonModulation(4, 1);
  EXPECT_NEAR(circle(0.3, 0), (1 + std::cos(kPi / 4)) / 2, 1e-12);
  EXPECT_NEAR(circle(1.1, 0), (1 + std::cos(kPi / 4)) / 2, 1e-12);

  const Modulation planter = superellipseModulation(6, 2);
  EXPECT_NEAR(planter(0, 0), std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(planter(kPi / 2, 0), 1 / std::sqrt(2.0), 1e-12);
  // The squarish corners reach beyond the long axis; the short axis is the narrowest.
  EXPECT_GT(maxModulation(planter, 0), std::sqrt(2.0));
  EXPECT_NEAR(minModulation(planter, 0), 1 / std::sqrt(2.0), 1e-9);

  // Flutes: the groove of each shape, and the fade outside [t0, t1].
  struct Case {
    const char* shape;
    double at;  // l = N·θ
    double u;
  } cases[] = {{"onda", 0, 0},   {"onda", kPi, 1},          {"gomo", 0, 0},  {"gomo", kPi, 1},
               {"canal", 0, 0},  {"canal", kPi, 1},         {"prega", 0, 1}, {"prega", kPi, 0},
               {"xyz", kPi, 1},  {"gomo", kPi / 2, 1 - std::cos(kPi / 4)}};
  for (const auto& c : cases) {
    const Modulation f = fluteModulation(c.shape, 12, 0.1);
    EXPECT_NEAR(f(c.at / 12, 0.5), 1 - 0.1 * c.u, 1e-9) << c.shape << " " << c.at;
  }
  const Modulation band = fluteModulation("onda", 12, 0.1, 0.2, 0.6);
  EXPECT_DOUBLE_EQ(band(kPi / 12, 0.1), 1);
  EXPECT_DOUBLE_EQ(band(kPi / 12, 0.7), 1);
  EXPECT_NEAR(band(kPi / 12, 0.4), 0.9, 1e-12);
  EXPECT_NEAR(band(kPi / 12, 0.2), 1 - 0.1 * 0.5, 1e-12);  // half faded at the start
  EXPECT_NEAR(minModulation(band, 0.4), 0.9, 1e-12);
  EXPECT_NEAR(maxModulation(band, 0.4), 1, 1e-12);
  EXPECT_DOUBLE_EQ(maxModulation({}, 0.4), 1);
}

TEST(PotProfile, SegmentCounts) {
  struct Case {
    int segments, unit;
    bool fixed;
    double detail;
    int want;
  } cases[] = {
      {64, 1, false, 1, 64},   {64, 1, false, 0.3, 19}, {64, 1, false, 0.1, 8},  {64, 1, false, 2, 128},
      {6, 6, true, 0.3, 6},    {6, 6, true, 2, 6},      {48, 6, false, 0.5, 24}, {48, 6, false, 0.1, 12},
      {96, 24, false, 1.4, 144}, {80, 1, false, 0.6, 48},
  };
  for (const auto& c : cases)
    EXPECT_EQ(segmentsForDetail(c.segments, c.unit, c.fixed, c.detail), c.want)
        << c.segments << "/" << c.unit << " at " << c.detail;
  EXPECT_EQ(fluteSegments(12), 96);
  EXPECT_EQ(fluteSegments(24), 96);
  EXPECT_EQ(fluteSegments(48), 192);
  EXPECT_EQ(fluteSegments(5), 40);
}

TEST(PotRevolve, ClosedCylinderIsWatertightAndOutward) {
  const double R = 0.1, H = 0.2, w = 0.01;
  const ClosedProfile cp = closeProfile({{0, 0}, {R, 0}, {R, H}}, {}, w, std::nullopt, Rim::Flat, false);
  for (double detail : {0.3, 1.0, 2.0}) {
    RevolveOptions o;
    o.segments = segmentsForDetail(64, 1, false, detail);
    o.H = H;
    o.detail = detail;
    const Geometry g = revolveProfile(cp.points, o);
    const EdgeCheck e = checkClosed(g);
    EXPECT_TRUE(e.closed) << detail;
    EXPECT_TRUE(e.oriented) << detail;
    const double n = o.segments;
    const double polygon = 0.5 * n * std::sin(2 * kPi / n);  // area of the unit n-gon
    EXPECT_NEAR(e.volume, polygon * (R * R * H - (R - w) * (R - w) * (H - w)), 1e-6) << detail;
    for (std::size_t i = 0; i < g.vertexCount(); ++i) EXPECT_NEAR(length(g.normalAt(i)), 1, 1e-5);
  }
}

TEST(PotRevolve, TwistedAndModulatedWallsKeepRingsClose) {
  // A straight, densely sampled wall collapses to its ends unless it twists
  // (rings at most H / 14 apart) or is modulated (H / 10).
  Profile body{{0, 0}, {0.08, 0}};
  for (int i = 1; i <= 100; ++i) body.push_back({0.08, 0.002 * i});
  // Rings above the floor, and the largest gap between consecutive ones.
  auto wallRings = [&](const RevolveOptions& o, double& gap) {
    int n = 0;
    gap = 0;
    const Profile p = tessellatedProfile(body, o);
    for (std::size_t i = 1; i < p.size(); ++i) {
      if (p[i].y <= 0) continue;
      ++n;
      gap = std::max(gap, p[i].y - p[i - 1].y);
    }
    return n;
  };
  double gap = 0;
  RevolveOptions plain;
  plain.H = 0.2;
  EXPECT_EQ(wallRings(plain, gap), 1);
  RevolveOptions twisted = plain;
  twisted.twist = [](double t) { return t; };
  EXPECT_GE(wallRings(twisted, gap), 14);
  EXPECT_LE(gap, 0.2 / 14 + 1e-12);
  RevolveOptions modulated = plain;
  modulated.mod = polygonModulation(6, 0);
  EXPECT_GE(wallRings(modulated, gap), 10);
  EXPECT_LE(gap, 0.2 / 10 + 1e-12);
  EXPECT_GT(gap, 0.2 / 14);
}

TEST(PotRevolve, ModulatedTwistedBodiesStayClosed) {
  const Profile body{{0, 0}, {0.08, 0}, {0.1, 0.1}, {0.09, 0.2}};
  const ClosedProfile cp = closeProfile(body, {}, 0.008, std::nullopt, Rim::Round, false);
  RevolveOptions o;
  o.segments = 40;
  o.mod = polygonModulation(5, 0.3);
  o.twist = [](double t) { return 0.2 + 1.1 * t; };
  o.H = 0.2;
  o.bevel = 0.003;
  const Geometry g = revolveProfile(cp.points, o);
  const EdgeCheck e = checkClosed(g);
  EXPECT_TRUE(e.closed);
  EXPECT_TRUE(e.oriented);
  EXPECT_GT(e.volume, 0);
}

TEST(PotRevolve, TextureRepeatsFollowTheTile) {
  // Circumference 0.5 m, tile 0.3 m: two repeats around.
  const double R = 0.5 / (2 * kPi);
  const ClosedProfile cp = closeProfile({{0, 0}, {R, 0}, {R, 0.1}}, {}, 0.005, std::nullopt, Rim::Flat, false);
  RevolveOptions o;
  o.segments = 32;
  o.H = 0.1;
  o.tile = 0.3;
  const Geometry g = revolveProfile(cp.points, o);
  double maxU = 0, maxV = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    maxU = std::max(maxU, g.uvAt(i).x);
    maxV = std::max(maxV, g.uvAt(i).y);
  }
  EXPECT_NEAR(maxU, 2, 1e-6);
  // v runs along the profile in units of one repeat (0.25 m).
  double perimeter = 0;
  for (std::size_t i = 1; i < cp.points.size(); ++i)
    perimeter += std::hypot(cp.points[i].r - cp.points[i - 1].r, cp.points[i].y - cp.points[i - 1].y);
  EXPECT_NEAR(maxV, perimeter / 0.25, 1e-5);
}

TEST(PotRevolve, TiesSplitQuadsAlongTheFirstDiagonal) {
  // Two rings of equal radius: both diagonals tie, so the wall uses A_k to B_{k+1}.
  RevolveOptions o;
  o.segments = 8;
  o.H = 1;
  o.crease = 0;
  const Geometry g = revolveProfile({{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.1}}, o);
  const auto ring = [&](double y) { return ringOf({0.1, y}, o); };
  const auto low = ring(0), high = ring(0.1);
  bool found = false, other = false;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    const Vec3 a = g.vertex(3 * t), b = g.vertex(3 * t + 1), c = g.vertex(3 * t + 2);
    if (distance(a, low[0]) < 1e-7 && distance(b, high[0]) < 1e-7 && distance(c, high[1]) < 1e-7) found = true;
    int hits = 0;
    for (const Vec3& p : {a, b, c}) hits += distance(p, high[0]) < 1e-7 || distance(p, low[1]) < 1e-7;
    other = other || hits == 2;
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(other);
}

TEST(PotRevolve, SoilFillsTheInnerWallAndDomes) {
  const double R = 0.1, H = 0.2, w = 0.01;
  const ClosedProfile cp = closeProfile({{0, 0}, {R, 0}, {R, H}}, {}, w, std::nullopt, Rim::Flat, false);
  RevolveOptions o;
  o.segments = 24;
  o.H = H;
  const double ys = 0.15;
  const Geometry soil = soilSurface(cp.inner, ys, o, 0.22);
  ASSERT_EQ(soil.vertexCount(), 4u * 48 + 1);
  EXPECT_EQ(soil.triangleCount(), 3u * 2 * 48 + 48);
  double outer = 0, top = -1;
  for (std::size_t i = 0; i < soil.vertexCount(); ++i) {
    const Vec3 p = soil.vertex(i);
    outer = std::max(outer, std::hypot(p.x, p.z));
    top = std::max(top, p.y);
    EXPECT_GT(soil.normalAt(i).y, 0.5);
  }
  EXPECT_NEAR(outer, (R - w) * 1.004, 1e-6);  // slightly into the wall
  EXPECT_NEAR(top, ys + 0.07 * (R - w), 1e-6);
  EXPECT_NEAR(soil.vertex(0).y, ys, 1e-6);
  EXPECT_NEAR(soil.uvAt(0).x, soil.vertex(0).x / 0.22, 1e-6);
}

TEST(PotRevolve, StraightPieceJoinsItsEnds) {
  const Vec3 a{0.1, 0, 0.05}, b{0.05, 0.3, 0.02};
  const Geometry g = straightPiece(a, b, 0.01, 0.02, 10);
  const double len = distance(a, b);
  const Vec3 axis = normalize(b - a);
  int atA = 0, atB = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    const Vec3 p = g.vertex(i);
    const double s = dot(p - a, axis);
    const double radial = length(p - a - axis * s);
    EXPECT_GE(s, -1e-6);
    EXPECT_LE(s, len + 1e-6);
    if (std::fabs(s) < 1e-6 && std::fabs(radial - 0.01) < 1e-6) ++atA;
    if (std::fabs(s - len) < 1e-6 && std::fabs(radial - 0.02) < 1e-6) ++atB;
  }
  EXPECT_GE(atA, 10);
  EXPECT_GE(atB, 10);
}

}  // namespace
}  // namespace mobris::pot
