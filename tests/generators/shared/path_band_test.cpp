#include "generators/shared/path_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace mobris::furniture {
namespace {

constexpr double kPi = std::numbers::pi;
const double kRoot2 = std::numbers::sqrt2;

Value node(double x, double z, int parent) { return Array{Value(x), Value(z), Value(parent)}; }

// A band config: `depth` wide, along the given nodes (none: the straight default).
Config bandConfig(std::vector<Value> nodes, double depth, std::string turn = "brusca",
                  std::string shape = "ret", double corner = 0, double curve = 0.25) {
  Config c{{"width", 1.2}, {"depth", depth}, {"turn", turn}, {"curve", curve},
           {"shape", shape}, {"corner", corner}};
  if (!nodes.empty()) c.set("path", Array(nodes.begin(), nodes.end()));
  return c;
}

struct Extents {
  double x0 = 1e9, x1 = -1e9, z0 = 1e9, z1 = -1e9;
};
Extents extents(const Outline& o) {
  Extents e;
  for (Vec2 p : o) {
    e.x0 = std::min(e.x0, p.x), e.x1 = std::max(e.x1, p.x);
    e.z0 = std::min(e.z0, p.y), e.z1 = std::max(e.z1, p.y);
  }
  return e;
}

bool inside(const Outline& o, Vec2 p) {
  bool in = false;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    if ((o[i].y > p.y) != (o[j].y > p.y) &&
        p.x < (o[j].x - o[i].x) * (p.y - o[i].y) / (o[j].y - o[i].y) + o[i].x)
      in = !in;
  }
  return in;
}

bool allFinite(const PathBand& b) {
  if (b.polygon)
    for (Vec2 p : *b.polygon)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  for (const auto& line : b.center)
    for (Vec2 p : line)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  for (const BandArc& a : b.arcs)
    if (!std::isfinite(a.c.x) || !std::isfinite(a.r) || !std::isfinite(a.out.x)) return false;
  return true;
}

bool hasSpot(const std::vector<LegSpot>& spots, Vec2 p, Vec2 dir, double tol = 1e-4) {
  for (const LegSpot& s : spots)
    if (length(s.p - p) < tol && length(s.dir - dir) < tol) return true;
  return false;
}

const std::vector<Value> kL = {node(0, 0, -1), node(1, 0, 0), node(1, 1, 1)};

TEST(Footprint, DefaultPathIsTheTableRectangle) {
  PathBand band = footprint(bandConfig({}, 0.6), 1);
  ASSERT_TRUE(band.polygon);
  ASSERT_EQ(band.polygon->size(), 4u);
  Extents e = extents(*band.polygon);
  EXPECT_NEAR(e.x0, -0.6, 1e-5);
  EXPECT_NEAR(e.x1, 0.6, 1e-5);
  EXPECT_NEAR(e.z0, -0.3, 1e-5);
  EXPECT_NEAR(e.z1, 0.3, 1e-5);
  EXPECT_GT(signedArea(*band.polygon), 0);
  EXPECT_DOUBLE_EQ(band.hw, 0.3);
  EXPECT_FALSE(band.soft);
  EXPECT_EQ(band.curve, 0);
  ASSERT_EQ(band.center.size(), 1u);
  EXPECT_EQ(band.adj, (std::vector<std::vector<int>>{{1}, {0}}));

  // Rounded by `corner`: same extents, corners cut by (4 − π)·r².
  PathBand rounded = footprint(bandConfig({}, 0.6, "brusca", "ret", 0.05), 1);
  ASSERT_TRUE(rounded.polygon);
  Extents r = extents(*rounded.polygon);
  EXPECT_NEAR(r.x1 - r.x0, 1.2, 1e-4);
  EXPECT_NEAR(r.z1 - r.z0, 0.6, 1e-4);
  // The arcs are chords within the 0.6 mm arc tolerance of the true circle.
  const double exact = 1.2 * 0.6 - (4 - kPi) * 0.05 * 0.05;
  EXPECT_LE(signedArea(*rounded.polygon), exact + 1e-9);
  EXPECT_GE(signedArea(*rounded.polygon), exact - 4 * (kPi / 2 * 0.05) * 0.0006);
  EXPECT_GT(rounded.polygon->size(), 12u);
}

TEST(Footprint, FreeEndShapes) {
  const std::vector<Value> straight = {node(-0.5, 0, -1), node(0.5, 0, 0)};
  struct Case {
    const char* shape;
    double reach;  // how far the band reaches past the end node along the path
  };
  for (const Case& c : {Case{"ret", 0}, Case{"redonda", 0.2}, Case{"oval", 1.7 * 0.2}}) {
    SCOPED_TRACE(c.shape);
    PathBand band = footprint(bandConfig(straight, 0.4, "brusca", c.shape, 0.1), 1);
    ASSERT_TRUE(band.polygon);
    Extents e = extents(*band.polygon);
    EXPECT_NEAR(e.x1, 0.5 + c.reach, 1e-3);
    EXPECT_NEAR(e.x0, -0.5 - c.reach, 1e-3);
    EXPECT_NEAR(e.z1, 0.2, 1e-3);
  }
}

TEST(Footprint, SharpAndSoftL) {
  PathBand sharp = footprint(bandConfig(kL, 0.4), 1);
  ASSERT_TRUE(sharp.polygon);
  // Mitred: the band covers exactly 2 m of path 0.4 wide, with a square outer corner.
  EXPECT_NEAR(signedArea(*sharp.polygon), 0.8, 1e-6);
  bool outerCorner = false;
  for (Vec2 p : *sharp.polygon) outerCorner |= length(p - Vec2{1.2, -0.2}) < 1e-5;
  EXPECT_TRUE(outerCorner);
  EXPECT_TRUE(sharp.arcs.empty());

  PathBand soft = footprint(bandConfig(kL, 0.4, "suave", "ret", 0, 0.3), 1);
  ASSERT_TRUE(soft.polygon);
  EXPECT_TRUE(soft.soft);
  EXPECT_DOUBLE_EQ(soft.curve, 0.3);
  ASSERT_EQ(soft.arcs.size(), 1u);
  const BandArc& arc = soft.arcs[0];
  EXPECT_EQ(arc.v, 1);
  EXPECT_NEAR(arc.r, 0.3, 1e-12);
  EXPECT_NEAR(arc.c.x, 0.7, 1e-12);
  EXPECT_NEAR(arc.c.y, 0.3, 1e-12);
  EXPECT_NEAR(arc.out.x, 1 / kRoot2, 1e-12);
  EXPECT_NEAR(arc.out.y, -1 / kRoot2, 1e-12);
  EXPECT_NEAR(arc.half, kPi / 4, 1e-12);
  // The centre line follows the arc: every filleted point is 0.3 from its centre.
  ASSERT_EQ(soft.center.size(), 1u);
  const auto& line = soft.center[0];
  ASSERT_GT(line.size(), 5u);
  for (std::size_t i = 1; i + 1 < line.size(); ++i) EXPECT_NEAR(length(line[i] - arc.c), 0.3, 1e-9);
  // The outer corner is rounded away; the inner one filled in by the round trip.
  EXPECT_LT(signedArea(*soft.polygon), 0.8);
  EXPECT_FALSE(inside(*soft.polygon, {1.19, -0.19}));
  EXPECT_TRUE(allFinite(soft));
}

TEST(Footprint, JunctionPatchesCloseTheNotch) {
  // Arms at 0°, 90° and 135°: butt ends leave a notch on the wide side.
  const std::vector<Value> y = {node(0, 0, -1), node(1, 0, 0), node(0, 1, 0),
                                node(-1 / kRoot2, 1 / kRoot2, 0)};
  const double hw = 0.2;
  const double a = 250 * kPi / 180;
  for (const char* turn : {"brusca", "suave"}) {
    SCOPED_TRACE(turn);
    PathBand band = footprint(bandConfig(y, 2 * hw, turn), 1);
    ASSERT_TRUE(band.polygon);
    EXPECT_TRUE(inside(*band.polygon, Vec2{std::cos(a), std::sin(a)} * (0.5 * hw)));
    EXPECT_EQ(band.center.size(), 3u);
  }
}

TEST(Footprint, CourtyardKeepsTheOuterOutline) {
  // A path that closes on itself around a courtyard.
  const std::vector<Value> ring = {node(0, 0, -1), node(2, 0, 0), node(2, 2, 1), node(0, 2, 2),
                                   node(0, 0.2, 3)};
  PathBand band = footprint(bandConfig(ring, 0.6), 1);
  ASSERT_TRUE(band.polygon);
  Extents e = extents(*band.polygon);
  EXPECT_NEAR(e.x0, -0.3, 1e-4);
  EXPECT_NEAR(e.x1, 2.3, 1e-4);
  // The whole outer square but the corner the first segment's square end leaves
  // open (0.3 × 0.5); the courtyard (1.4 × 1.4) is not cut out of it.
  EXPECT_NEAR(signedArea(*band.polygon), 2.6 * 2.6 - 0.3 * 0.5, 1e-3);
}

TEST(Footprint, DegeneratePathsGiveFiniteBands) {
  struct Case {
    const char* name;
    std::vector<Value> nodes;
    double area;  // expected polygon area, brusca and suave (0: only finite)
    double softArea;
  };
  const double hw = 0.2;
  const std::vector<Case> cases = {
      {"two points on each other", {node(0.3, 0.3, -1), node(0.3, 0.3, 0)}, 4 * hw * hw, kPi * hw * hw},
      {"folded back on itself", {node(0, 0, -1), node(1, 0, 0), node(0.5, 0, 1)}, 0, 0},
      {"a zero-length edge in the middle", {node(0, 0, -1), node(1, 0, 0), node(1, 0, 1), node(1, 1, 2)}, 0, 0},
  };
  for (const Case& c : cases) {
    for (const char* turn : {"brusca", "suave"}) {
      SCOPED_TRACE(std::string(c.name) + " " + turn);
      PathBand band = footprint(bandConfig(c.nodes, 2 * hw, turn), 1);
      ASSERT_TRUE(band.polygon);
      EXPECT_TRUE(allFinite(band));
      double want = std::string(turn) == "suave" ? c.softArea : c.area;
      if (want > 0) {
        EXPECT_NEAR(signedArea(*band.polygon), want, 0.01 * want);
      }
      for (const LegSpot& s : legSpots(band, 0.15, 0.05, band.soft))
        EXPECT_TRUE(std::isfinite(s.p.x) && std::isfinite(s.p.y) && std::isfinite(s.dir.x));
      for (const Station& s : stations(band, 0.05, false))
        EXPECT_TRUE(std::isfinite(s.p.x) && std::isfinite(s.t.y));
      for (Vec2 p : pedestalSpots(band)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
  }
}

TEST(Footprint, HostileNumbersNeverReachTheOffsets) {
  const double nan = std::nan("");
  Config c = bandConfig(kL, nan, "suave", "oval", nan, nan);
  PathBand none = footprint(c, nan);
  EXPECT_FALSE(none.polygon) << "no width, no band";
  EXPECT_TRUE(allFinite(none));
  c.set("depth", 1e300);
  c.set("curve", 1e300);
  c.set("corner", -5);
  PathBand huge = footprint(c, 1e300);
  ASSERT_TRUE(huge.polygon);
  EXPECT_TRUE(allFinite(huge));
  Config bad = bandConfig({node(nan, 0, -1), node(1, 0, 0)}, 0.5);
  PathBand fallback = footprint(bad, 1);
  ASSERT_TRUE(fallback.polygon);
  EXPECT_NEAR(extents(*fallback.polygon).x1, 0.6, 1e-5) << "the default path of width 1.2";
}

TEST(LegSpots, EndsCornersBendsAndSpans) {
  const double d = 0.15, along = 0.05;
  // Sharp L: ends, then one leg inside and one outside the corner at d·√2.
  PathBand sharp = footprint(bandConfig(kL, 0.4), 1);
  std::vector<LegSpot> legs = legSpots(sharp, d, along, false);
  ASSERT_EQ(legs.size(), 6u);
  const Vec2 endDir = Vec2{-0.5, 1} * (1 / std::sqrt(1.25));
  EXPECT_TRUE(hasSpot(legs, {along, d}, endDir));
  EXPECT_TRUE(hasSpot(legs, {along, -d}, {endDir.x, -endDir.y}));
  const Vec2 in = Vec2{-1, 1} * (1 / kRoot2);
  EXPECT_TRUE(hasSpot(legs, Vec2{1, 0} + in * (d * kRoot2), in));
  EXPECT_TRUE(hasSpot(legs, Vec2{1, 0} - in * (d * kRoot2), in * -1.0));

  // Soft L: the bend's legs sit on both sides of the arc's middle.
  PathBand soft = footprint(bandConfig(kL, 0.4, "suave", "ret", 0, 0.3), 1);
  legs = legSpots(soft, d, along, true);
  ASSERT_EQ(legs.size(), 6u);
  const BandArc& arc = soft.arcs[0];
  const Vec2 mid = arc.c + arc.out * arc.r;
  EXPECT_TRUE(hasSpot(legs, mid + arc.out * d, arc.out));
  EXPECT_TRUE(hasSpot(legs, mid - arc.out * d, arc.out * -1.0));

  // A nearly straight soft bend (10° off) gets none; ends only.
  const double a = 10 * kPi / 180;
  PathBand gentle = footprint(bandConfig({node(0, 0, -1), node(1, 0, 0), node(1 + std::cos(a), std::sin(a), 1)},
                                         0.4, "suave", "ret", 0, 0.3), 1);
  ASSERT_EQ(gentle.arcs.size(), 1u);
  EXPECT_EQ(legSpots(gentle, d, along, true).size(), 4u);

  // Straight through: nothing at the middle node; every 1.3 m along the edges.
  PathBand straight = footprint(bandConfig({node(0, 0, -1), node(1, 0, 0), node(4, 0, 1)}, 0.4), 1);
  legs = legSpots(straight, d, along, false);
  // 4 at the ends, none at node 1, 2 × 2 along the 3 m edge, none along the 1 m edge.
  ASSERT_EQ(legs.size(), 8u);
  EXPECT_TRUE(hasSpot(legs, {2, d}, {0, 1}));
  EXPECT_TRUE(hasSpot(legs, {3, -d}, {0, -1}));

  // Legs closer than 4 cm collapse into one.
  PathBand tiny = footprint(bandConfig({node(0, 0, -1), node(0.03, 0, 0)}, 0.4), 1);
  EXPECT_EQ(legSpots(tiny, d, 0.0, false).size(), 2u);
}

// Shift-pressing a point adds a branch point on the same spot before it is
// dragged: until it moves, legs, feet and cross-members stay where they were.
TEST(PathPlaces, BranchOnTheSameSpotChangesNothing) {
  const std::vector<Value> straight = {node(-0.6, 0, -1), node(0.6, 0, 0)};
  const std::vector<std::pair<std::string, std::vector<Value>>> cases = {
      {"straight", straight},
      {"L", kL},
  };
  for (const auto& [name, base] : cases) {
    const int last = static_cast<int>(base.size()) - 1;
    for (int from : {0, last, 1}) {
      std::vector<Value> branched = base;
      const Array& at = base[from].asArray();
      branched.push_back(node(at[0].asNumber(), at[1].asNumber(), from));
      for (const char* turn : {"brusca", "suave"}) {
        SCOPED_TRACE(name + " from point " + std::to_string(from) + " " + turn);
        const PathBand before = footprint(bandConfig(base, 0.6, turn), 1);
        const PathBand after = footprint(bandConfig(branched, 0.6, turn), 1);
        ASSERT_TRUE(after.polygon);
        EXPECT_NEAR(std::abs(signedArea(*after.polygon)), std::abs(signedArea(*before.polygon)), 1e-6);
        const auto legsBefore = legSpots(before, 0.23, 0.07, std::string(turn) == "suave");
        const auto legsAfter = legSpots(after, 0.23, 0.07, std::string(turn) == "suave");
        ASSERT_EQ(legsAfter.size(), legsBefore.size());
        for (const LegSpot& leg : legsBefore) EXPECT_TRUE(hasSpot(legsAfter, leg.p, leg.dir));
        EXPECT_EQ(pedestalSpots(after), pedestalSpots(before));
        const auto st = stations(after, 0.07, false), st0 = stations(before, 0.07, false);
        ASSERT_EQ(st.size(), st0.size());
        for (std::size_t i = 0; i < st.size(); ++i) EXPECT_EQ(st[i].p, st0[i].p);
      }
    }
  }
}

// Outside a turn too sharp for a full mitre, and behind a junction whose arms
// leave one side open, the band reaches only about hw from the node: the leg
// there stays inside it.
TEST(LegSpots, OutsideSharpTurnsAndOpenJunctions) {
  const double d = 0.23, hw = 0.3;
  const std::vector<std::pair<std::string, std::vector<Value>>> cases = {
      {"sharp turn", {node(0, 0, -1), node(1.2, 0, 0), node(0.2, 0.45, 1)}},
      {"hairpin", {node(-0.6, 0, -1), node(0.6, 0, 0), node(-0.6, 0.12, 1)}},
      {"fan", {node(0, 0, -1), node(1, 0, 0), node(0.9, 0.5, 0), node(0.5, 0.9, 0)}},
  };
  for (const auto& [name, nodes] : cases) {
    for (const char* turn : {"brusca", "suave"}) {
      SCOPED_TRACE(name + " " + turn);
      const PathBand band = footprint(bandConfig(nodes, 2 * hw, turn), 1);
      ASSERT_TRUE(band.polygon);
      const auto legs = legSpots(band, d, 0.07, std::string(turn) == "suave");
      EXPECT_GE(legs.size(), 4u);
      for (const LegSpot& leg : legs) EXPECT_TRUE(inside(*band.polygon, leg.p)) << leg.p.x << ", " << leg.p.y;
    }
  }
}

TEST(PedestalSpots, EndsBendsAndSpans) {
  PathBand straight = footprint(bandConfig({node(0, 0, -1), node(1, 0, 0), node(4, 0, 1)}, 0.6), 1);
  std::vector<Vec2> spots = pedestalSpots(straight);
  // Near both ends, nothing at the straight-through node, one along the 3 m edge.
  ASSERT_EQ(spots.size(), 3u);
  EXPECT_NEAR(spots[0].x, 0.3, 1e-12);
  EXPECT_NEAR(spots[1].x, 3.7, 1e-12);
  EXPECT_NEAR(spots[2].x, 2.5, 1e-12);

  PathBand sharp = footprint(bandConfig(kL, 0.4), 1);
  spots = pedestalSpots(sharp);
  ASSERT_EQ(spots.size(), 3u);
  EXPECT_EQ(spots[1], (Vec2{1, 0}));
  PathBand soft = footprint(bandConfig(kL, 0.4, "suave", "ret", 0, 0.3), 1);
  spots = pedestalSpots(soft);
  ASSERT_EQ(spots.size(), 3u);
  const BandArc& arc = soft.arcs[0];
  EXPECT_NEAR(length(spots[1] - (arc.c + arc.out * arc.r)), 0, 1e-12);
}

TEST(Stations, EndsCornersAndSpans) {
  PathBand straight = footprint(bandConfig({node(0, 0, -1), node(4, 0, 0)}, 0.6), 1);
  std::vector<Station> all = stations(straight, 0.05, false);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NEAR(all[0].p.x, 0.05, 1e-12);
  EXPECT_TRUE(all[0].end);
  EXPECT_EQ(all[0].t, (Vec2{1, 0}));
  EXPECT_EQ(all[0].n, (Vec2{0, 1}));
  EXPECT_NEAR(all[1].p.x, 3.95, 1e-12);
  EXPECT_EQ(all[1].t, (Vec2{-1, 0}));
  EXPECT_NEAR(all[2].p.x, 4.0 / 3, 1e-12);
  EXPECT_FALSE(all[2].end);
  EXPECT_NEAR(all[3].p.x, 8.0 / 3, 1e-12);
  EXPECT_EQ(stations(straight, 0.05, true).size(), 2u);

  // At an L corner: `along` from the node when sharp, past the arc when soft.
  PathBand sharp = footprint(bandConfig(kL, 0.4), 1);
  all = stations(sharp, 0.05, false);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NEAR(length(all[1].p - Vec2{0.95, 0}), 0, 1e-12);
  EXPECT_FALSE(all[1].end);
  PathBand soft = footprint(bandConfig(kL, 0.4, "suave", "ret", 0, 0.3), 1);
  all = stations(soft, 0.05, false);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NEAR(length(all[1].p - Vec2{0.65, 0}), 0, 1e-12);
  EXPECT_EQ(stations(soft, 0.05, true).size(), 2u);

  // Straight through: nothing at the middle node; a junction pushes out by hw.
  PathBand through = footprint(bandConfig({node(0, 0, -1), node(1, 0, 0), node(2, 0, 1)}, 0.4), 1);
  EXPECT_EQ(stations(through, 0.05, false).size(), 2u);
  PathBand t = footprint(bandConfig({node(0, 0, -1), node(-1, 0, 0), node(1, 0, 0), node(0, 1, 0)}, 0.4), 1);
  all = stations(t, 0.05, false);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_NEAR(length(all[0].p - Vec2{-0.25, 0}), 0, 1e-12);
}

TEST(Shrink, InwardOrUnchanged) {
  Outline rect = shapeOutline("ret", 1.2, 0.6, 0, 0, 1);
  Outline in = shrink(rect, 0.05, 1);
  Extents e = extents(in);
  EXPECT_NEAR(e.x1, 0.55, 1e-5);
  EXPECT_NEAR(e.z0, -0.25, 1e-5);
  EXPECT_GT(signedArea(in), 0);
  EXPECT_EQ(shrink(rect, 0, 1), rect);
  EXPECT_EQ(shrink(rect, -0.1, 1), rect);
  EXPECT_EQ(shrink(rect, 0.4, 1), rect) << "nothing would be left";
  EXPECT_EQ(shrink(rect, std::nan(""), 1), rect);
  // A clockwise outline shrinks just the same and comes back positive.
  Outline cw(rect.rbegin(), rect.rend());
  EXPECT_GT(signedArea(shrink(cw, 0.05, 1)), 0);
}

TEST(DepthInside, DistanceFromTheNearestEdgeSignedBySide) {
  // An L: the unit square's three quarters, the quarter at +x +z cut away.
  const Outline L = {{-1, -1}, {1, -1}, {1, 0}, {0, 0}, {0, 1}, {-1, 1}};
  EXPECT_NEAR(depthInside(L, {-0.5, -0.5}), 0.5, 1e-12);
  EXPECT_NEAR(depthInside(L, {0.9, -0.5}), 0.1, 1e-12);
  EXPECT_NEAR(depthInside(L, {-0.1, 0.5}), 0.1, 1e-12);  // beside the inner corner's edge
  EXPECT_NEAR(depthInside(L, {0.5, 0.5}), -0.5, 1e-12);   // in the cut-away quarter
  EXPECT_NEAR(depthInside(L, {1.3, 0.4}), -0.5, 1e-12);   // off the corner at (1, 0)
  EXPECT_NEAR(depthInside(L, {0, -3}), -2, 1e-12);
  EXPECT_LT(depthInside({{0, 0}, {1, 0}}, {0.5, 0}), 0);  // no area, nothing inside
}

TEST(AroundOutline, SortsByPerimeterPosition) {
  Outline sq = shapeOutline("ret", 2, 2, 0, 0, 1);  // starts at (1, 1), runs to (−1, 1)
  std::vector<Vec2> points = {{1.2, 0.5}, {0, 1.1}, {0.9, -0.95}, {-1.3, 0}, {0, -0.8}};
  EXPECT_EQ(aroundOutline(sq, points), (std::vector<int>{1, 3, 4, 2, 0}));
  EXPECT_TRUE(aroundOutline(sq, {}).empty());
}

}  // namespace
}  // namespace mobris::furniture
