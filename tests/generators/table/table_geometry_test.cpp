#include "generators/table/table_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "generators/shared/path_band.h"
#include "generators/table/table_generator.h"
#include "generators/table/table_roll.h"
#include "tests/generators/shared/solid_checks.h"

namespace mobris {
namespace {

using furniture::StripSample;

constexpr double kPi = std::numbers::pi;

// A plain rectangular table to vary from.
Config baseConfig() {
  Config c = generateTable("abc", tableDefaultLocks());
  c.set("legs", "quadrada");
  c.set("shape", "ret");
  c.set("width", 1.2);
  c.set("depth", 0.6);
  c.set("height", 0.45);
  c.set("top", 0.03);
  c.set("corner", 0.0);
  c.set("edge", 0.0);
  c.set("inset", 0.05);
  c.set("legThick", 0.04);
  c.set("splay", 0.0);
  c.set("shelf", false);
  c.set("rails", false);
  c.set("apron", 0.0);
  c.set("rim", 0.0);
  return c;
}

Config with(Config c, std::initializer_list<std::pair<std::string, Value>> items) {
  for (const auto& [k, v] : items) c.set(k, v);
  return c;
}

Value pathOf(std::initializer_list<std::array<double, 3>> nodes) {
  Array a;
  for (const auto& n : nodes) a.push_back(Value(Array{n[0], n[1], n[2]}));
  return Value(a);
}

std::vector<const MeshPart*> partsNamed(const GeneratedMesh& m, const std::string& name) {
  std::vector<const MeshPart*> out;
  for (const auto& p : m.parts)
    if (p.name == name) out.push_back(&p);
  return out;
}

Vec3 centreOf(const Geometry& g) {
  const Box3 b = g.boundingBox();
  return (b.min + b.max) * 0.5;
}

bool allFinite(const GeneratedMesh& m) {
  for (const auto& p : m.parts)
    for (const auto* buf : {&p.geometry.position, &p.geometry.normal, &p.geometry.uv})
      for (float f : *buf)
        if (!std::isfinite(f)) return false;
  return std::isfinite(m.bounds.radius) && std::isfinite(m.bounds.height);
}

TEST(PanelStrip, IsAClosedOutwardSolid) {
  // An L-shaped run: three samples, the corner with the mean normal.
  const std::vector<StripSample> samples = {
      {{0, 0}, {0, 1}, 0}, {{1, 0}, {std::sqrt(0.5), std::sqrt(0.5)}, 1}, {{1, -1}, {1, 0}, 2}};
  const Geometry g = furniture::panelStrip(samples, 0.001, 0.018, 0.1, 0.5, 0.4);
  const auto check = furniture::testing::checkSolid(g);
  EXPECT_TRUE(check.closed);
  EXPECT_GT(check.volume, 0);
  EXPECT_EQ(check.triangles, 2 * 4 * 2 + 2 * 2);
  const Box3 b = g.boundingBox();
  EXPECT_NEAR(b.min.y, 0.1, 1e-6);
  EXPECT_NEAR(b.max.y, 0.6, 1e-6);
  EXPECT_NEAR(b.max.z, 0.019, 1e-6);  // the outer face 0.019 out along the first normal
  EXPECT_TRUE(furniture::panelStrip({samples[0]}, 0, 0.01, 0, 1, 0.3).empty());
  EXPECT_TRUE(furniture::panelStrip(samples, 0, 0, 0, 1, 0.3).empty());
}

TEST(TableGeometry, TopAndBounds) {
  const Config c = with(baseConfig(), {{"top", 0.4}, {"height", 0.5}, {"splay", 6.0}});
  const GeneratedMesh m = buildTableGeometry(c, {});
  const auto tops = partsNamed(m, "Tampo");
  ASSERT_EQ(tops.size(), 1u);
  // A top thicker than half the height is clamped to half of it.
  EXPECT_NEAR(tops[0]->geometry.minY(), 0.25, 1e-6);
  EXPECT_NEAR(tops[0]->geometry.maxY(), 0.5, 1e-6);
  EXPECT_EQ(tops[0]->mat, "top");
  int tris = 0;
  for (const auto& p : m.parts) tris += static_cast<int>(p.geometry.triangleCount());
  EXPECT_EQ(m.tris, tris);
  EXPECT_NEAR(m.bounds.radius, std::hypot(1.2, 0.6) / 2 + std::tan(6 * kPi / 180) * 0.25, 1e-9);
  EXPECT_EQ(m.bounds.height, 0.5);
  EXPECT_EQ(m.slot.num("y"), 0.5);
  EXPECT_NEAR(m.slot.num("radius"), 0.3 - 0.05, 1e-12);
}

TEST(TableGeometry, RimAboveThreeMillimetres) {
  const GeneratedMesh none = buildTableGeometry(with(baseConfig(), {{"rim", 0.003}}), {});
  EXPECT_TRUE(partsNamed(none, "Borda").empty());
  EXPECT_EQ(none.bounds.height, 0.45);
  const GeneratedMesh rim = buildTableGeometry(with(baseConfig(), {{"rim", 0.004}}), {});
  ASSERT_EQ(partsNamed(rim, "Borda").size(), 1u);
  EXPECT_NEAR(rim.bounds.height, 0.454, 1e-12);
  EXPECT_NEAR(partsNamed(rim, "Borda")[0]->geometry.maxY(), 0.454, 1e-6);
}

TEST(TableGeometry, LegsOfRoundTopsAndRectangles) {
  struct Case {
    int count;
    double firstDeg;
  };
  for (const Case& k : {Case{4, 45}, Case{3, 90}, Case{5, 90}, Case{6, 90}}) {
    const Config c = with(baseConfig(), {{"shape", "redonda"}, {"width", 0.8}, {"legCount", k.count}});
    const GeneratedMesh m = buildTableGeometry(c, {});
    const auto legs = partsNamed(m, "Perna");
    ASSERT_EQ(legs.size(), static_cast<std::size_t>(k.count));
    for (int i = 0; i < k.count; ++i) {
      const Vec3 p = centreOf(legs[i]->geometry);
      const double want = k.firstDeg + 360.0 * i / k.count;
      double got = std::atan2(p.z, p.x) * 180 / kPi;
      got = std::fmod(got + 720, 360);
      EXPECT_NEAR(got, std::fmod(want, 360), 1e-4) << k.count << " legs, leg " << i;
      EXPECT_NEAR(std::hypot(p.x, p.z), 0.4 - 0.05 - 0.02, 1e-6);
    }
  }
  // A rectangle has its four legs at the corners, set in by inset + x/2.
  const GeneratedMesh rect = buildTableGeometry(baseConfig(), {});
  const auto legs = partsNamed(rect, "Perna");
  ASSERT_EQ(legs.size(), 4u);
  const Vec3 p = centreOf(legs[0]->geometry);
  EXPECT_NEAR(p.x, 0.6 - 0.05 - 0.02, 1e-6);
  EXPECT_NEAR(p.z, 0.3 - 0.05 - 0.02, 1e-6);
}

TEST(TableGeometry, SplayedShelfStillMeetsTheLegs) {
  const double splay = 10;
  const Config c = with(baseConfig(), {{"shelf", true}, {"splay", splay}, {"legs", "redonda"}});
  const GeneratedMesh m = buildTableGeometry(c, {});
  const auto shelves = partsNamed(m, "Prateleira");
  ASSERT_EQ(shelves.size(), 1u);
  const double U = 0.42, y = std::min(0.12, U * 0.3);
  const double widen = std::tan(splay * kPi / 180) * (U - y);
  const Box3 b = shelves[0]->geometry.boundingBox();
  EXPECT_NEAR(b.max.x, 0.6 - 0.05 + widen, 1e-6);
  EXPECT_NEAR(b.min.y, y, 1e-6);
  // The legs lean outward along their corner direction, their feet cut flat on the floor.
  for (const MeshPart* leg : partsNamed(m, "Perna")) {
    const Box3 lb = leg->geometry.boundingBox();
    EXPECT_EQ(lb.min.y, 0);
    EXPECT_GT(std::abs(centreOf(leg->geometry).x), 0.6 - 0.05 - 0.02);
  }
}

TEST(TableGeometry, StraightBasesAndTheirPieces) {
  struct Case {
    std::string base;
    std::string shape;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"quadrada", "ret", {"Tampo", "Perna"}},
      {"grampo", "oval", {"Tampo", "Perna", "Chapa"}},
      {"pedestal", "oval", {"Tampo", "Pé", "Coluna"}},
      {"treno", "ret", {"Tampo", "Perna", "Travessa", "Prateleira"}},
      {"bloco", "redonda", {"Tampo", "Corpo"}},
      {"caixa", "ret", {"Tampo", "Fundo", "Lateral"}},
      {"cruzada", "ret", {"Tampo", "Perna", "Travessa"}},
      {"cascata", "ret", {"Tampo", "Lateral", "Prateleira"}},
      {"ripas", "oval", {"Tampo", "Ripas", "Miolo"}},
      {"c", "ret", {"Tampo", "Chapa", "Coluna"}},
      {"c", "redonda", {"Tampo", "Chapa", "Coluna"}},
      {"armario", "ret", {"Tampo", "Corpo", "Fundo das portas", "Porta", "Puxador", "Pé"}},
  };
  for (const Case& k : cases) {
    for (double detail : {0.3, 1.0, 2.0}) {
      const Config c = with(baseConfig(), {{"legs", k.base}, {"shape", k.shape}, {"shelf", true}, {"doors", 3}});
      const GeneratedMesh m = buildTableGeometry(c, {detail, 0, false});
      std::vector<std::string> names;
      for (const auto& p : m.parts)
        if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
      if (isLeggedBase(k.base)) names.erase(std::remove(names.begin(), names.end(), "Prateleira"), names.end());
      EXPECT_EQ(names, k.pieces) << k.base << " " << k.shape << " detail " << detail;
      EXPECT_TRUE(allFinite(m)) << k.base;
      for (const auto& p : m.parts) {
        EXPECT_GE(p.geometry.minY(), 0) << k.base << " " << p.name;
        EXPECT_LE(p.geometry.maxY(), 0.45 + 1e-6) << k.base << " " << p.name;
      }
    }
  }
  // Three doors with a handle each; the core slot holds the door backs and handles.
  const GeneratedMesh cabinet = buildTableGeometry(with(baseConfig(), {{"legs", "armario"}, {"doors", 3}}), {});
  EXPECT_EQ(partsNamed(cabinet, "Porta").size(), 3u);
  EXPECT_EQ(partsNamed(cabinet, "Puxador").size(), 3u);
  EXPECT_EQ(partsNamed(cabinet, "Puxador")[0]->mat, "core");
  EXPECT_EQ(partsNamed(cabinet, "Fundo das portas")[0]->mat, "core");
  // A plinth of 1.5 cm or less means no feet.
  EXPECT_TRUE(partsNamed(buildTableGeometry(with(baseConfig(), {{"legs", "armario"}, {"plinth", 0.015}}), {}), "Pé").empty());
}

// The plan outline of a slab's flat top face: the convex hull of its
// vertices at its highest level.
std::vector<Vec2> topFaceHull(const Geometry& g) {
  const double top = g.maxY();
  std::vector<Vec2> pts;
  for (std::size_t i = 0; i + 2 < g.position.size(); i += 3)
    if (g.position[i + 1] > top - 1e-6) pts.push_back({g.position[i], g.position[i + 2]});
  std::sort(pts.begin(), pts.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (pts.size() < 3) return pts;
  std::vector<Vec2> hull(2 * pts.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 1] - hull[k - 2], pts[i] - hull[k - 2]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 1] - hull[k - 2], pts[i] - hull[k - 2]) <= 0) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  return hull;
}

// How far p lies inside a convex hull running counter-clockwise (negative outside).
double insideHull(const std::vector<Vec2>& hull, Vec2 p) {
  double least = 1e9;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Vec2 a = hull[i], e = hull[(i + 1) % hull.size()] - a;
    least = std::min(least, cross(e, p - a) / length(e));
  }
  return least;
}

// The least x of a convex hull along the line at z.
double leftAt(const std::vector<Vec2>& hull, double z) {
  double least = 1e9;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Vec2 a = hull[i], b = hull[(i + 1) % hull.size()];
    if ((a.y - z) * (b.y - z) > 0) continue;
    least = std::min(least, a.y == b.y ? std::min(a.x, b.x) : a.x + (z - a.y) / (b.y - a.y) * (b.x - a.x));
  }
  return least;
}

// The C-shaped side table's column stands on its base plate: its foot on the
// plate's flat top face and its whole footprint inside that face, by the
// top's edge where the plate reaches that far and at the plate's edge where
// it does not. Its own rolls in every shape, and with the legs set in by
// nothing at all.
TEST(TableGeometry, TypeCColumnStandsOnItsPlate) {
  Locks locks = tableDefaultLocks();
  locks.set("use", "lateral");
  locks.set("variant", "lat_c");
  int movedIn = 0;
  for (int i = 0; i < 50; ++i) {
    for (const std::string shape : {"ret", "redonda", "oval"}) {
      for (const bool noInset : {false, true}) {
        Config c = generateTable("lat-c-" + std::to_string(i), locks);
        ASSERT_EQ(c.str("legs"), "c");
        c.set("shape", shape);
        if (noInset) c.set("inset", 0.0);
        const std::string name = "seed " + std::to_string(i) + " " + shape + (noInset ? " inset 0" : "");
        const GeneratedMesh m = buildTable(c, {});
        const auto plates = partsNamed(m, "Chapa");
        const auto columns = partsNamed(m, "Coluna");
        ASSERT_EQ(plates.size(), 1u) << name;
        ASSERT_EQ(columns.size(), 1u) << name;
        const std::vector<Vec2> face = topFaceHull(plates[0]->geometry);
        ASSERT_GE(face.size(), 4u) << name;
        const Geometry& column = columns[0]->geometry;
        // Its foot on the face (sunk into the plate by a millimetre at most).
        EXPECT_LE(column.minY(), plates[0]->geometry.maxY() + 1e-6) << name;
        EXPECT_GE(column.minY(), plates[0]->geometry.maxY() - 0.0011) << name;
        double columnLeft = 1e9, leftRoom = 1e9, z0 = 1e9, z1 = -1e9;
        for (std::size_t k = 0; k + 2 < column.position.size(); k += 3) {
          const Vec2 p{column.position[k], column.position[k + 2]};
          columnLeft = std::min(columnLeft, p.x);
          z0 = std::min(z0, p.y), z1 = std::max(z1, p.y);
          leftRoom = std::min(leftRoom, insideHull(face, p - Vec2{0.001, 0}));
          ASSERT_GE(insideHull(face, p), -1e-6) << name << ": the column reaches (" << p.x << ", " << p.y
                                                << ") beyond the plate";
        }
        // By the top's edge, set in by the inset, or as near it as the plate
        // allows: a millimetre further out it would leave the face (a box:
        // its side would pass the face's edge where its corners are).
        const double W = c.num("width"), inset = c.num("inset"), x = c.num("legThick");
        const double drawn = shape == "ret" ? -(W / 2 - inset) : -(W / 2 - inset) - x;
        const bool atDrawn = std::abs(columnLeft - drawn) < 1e-6;
        movedIn += !atDrawn;
        const bool atEdge = shape == "ret" ? columnLeft - std::max(leftAt(face, z0), leftAt(face, z1)) < 0.001 : leftRoom < 0;
        EXPECT_TRUE(atDrawn || atEdge) << name << ": column from " << columnLeft;
      }
    }
  }
  EXPECT_GT(movedIn, 0);
}

TEST(TableGeometry, RailsAndApronOfStraightLegs) {
  const GeneratedMesh m =
      buildTableGeometry(with(baseConfig(), {{"rails", true}, {"apron", 0.06}, {"legs", "redonda"}}), {});
  EXPECT_EQ(partsNamed(m, "Travessa").size(), 4u);
  const auto aprons = partsNamed(m, "Saia");
  ASSERT_EQ(aprons.size(), 4u);
  EXPECT_NEAR(aprons[0]->geometry.maxY(), 0.42, 1e-6);
  EXPECT_NEAR(aprons[0]->geometry.minY(), 0.36, 1e-6);
  // Hairpin legs take neither; an oval top has no straight apron.
  EXPECT_TRUE(partsNamed(buildTableGeometry(with(baseConfig(), {{"rails", true}, {"legs", "grampo"}}), {}), "Travessa").empty());
  EXPECT_TRUE(partsNamed(buildTableGeometry(with(baseConfig(), {{"apron", 0.06}, {"shape", "oval"}}), {}), "Saia").empty());
  // An apron that would not fit between the legs is left out, not built inside out.
  const GeneratedMesh tight =
      buildTableGeometry(with(baseConfig(), {{"apron", 0.06}, {"width", 0.3}, {"depth", 0.3}, {"inset", 0.12}}), {});
  EXPECT_TRUE(partsNamed(tight, "Saia").empty());
  EXPECT_TRUE(allFinite(tight));
}

Config pathConfig(Value path, std::initializer_list<std::pair<std::string, Value>> extra) {
  Config c = with(baseConfig(), {{"follow", true}, {"path", path}, {"depth", 0.6}});
  for (const auto& [k, v] : extra) c.set(k, v);
  return c;
}

TEST(TableGeometry, PathLegsAtEndsAndBends) {
  const Value L = pathOf({{0, 0, -1}, {1.2, 0, 0}, {1.2, 1.2, 1}});
  // Rounded bend: two legs at each free end and two at the arc's middle.
  const GeneratedMesh soft = buildTableGeometry(pathConfig(L, {{"turn", "suave"}, {"curve", 0.4}}), {});
  EXPECT_EQ(partsNamed(soft, "Perna").size(), 6u);
  // Sharp bend: one leg in the inner corner and one at the outer corner.
  const GeneratedMesh sharp = buildTableGeometry(pathConfig(L, {{"turn", "brusca"}}), {});
  EXPECT_EQ(partsNamed(sharp, "Perna").size(), 6u);
  const double d = 0.3 - 0.05 - 0.02;
  int atCorner = 0;
  for (const MeshPart* leg : partsNamed(sharp, "Perna")) {
    const Vec3 p = centreOf(leg->geometry);
    if (std::abs(std::hypot(p.x - 1.2, p.z) - d * std::sqrt(2.0)) < 1e-6) ++atCorner;
  }
  EXPECT_EQ(atCorner, 2);
  // The band reaches furthest at the far corner.
  EXPECT_NEAR(sharp.bounds.radius, std::hypot(1.5, 1.2), 0.01);
  EXPECT_EQ(sharp.slot.num("radius"), 0.3 - 0.05);
}

bool insideOutline(const furniture::Outline& o, Vec2 p) {
  bool in = false;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++)
    if ((o[i].y > p.y) != (o[j].y > p.y) && p.x < (o[j].x - o[i].x) * (p.y - o[i].y) / (o[j].y - o[i].y) + o[i].x)
      in = !in;
  return in;
}

// Whatever a base stands on, every leg, post and foot lies under the top: for
// branches just pulled out of a point (zero-length segments), junctions, a
// nearly closed ring and sharp turns, sharp and rounded.
TEST(TableGeometry, PathLegsStandUnderTheTop) {
  const std::vector<std::pair<std::string, Value>> paths = {
      {"branch just pulled from the end", pathOf({{-0.6, 0, -1}, {0.6, 0, 0}, {0.6, 0, 1}})},
      {"branch just pulled from the root", pathOf({{-0.6, 0, -1}, {0.6, 0, 0}, {-0.6, 0, 0}})},
      {"branch just pulled from a bend", pathOf({{-0.6, 0, -1}, {0.6, 0, 0}, {0.6, 0.9, 1}, {0.6, 0, 1}})},
      {"T", pathOf({{-0.8, 0, -1}, {0, 0, 0}, {0.8, 0, 1}, {0, 0.9, 1}})},
      {"fan of three", pathOf({{0, 0, -1}, {1, 0, 0}, {0.9, 0.5, 0}, {0.5, 0.9, 0}})},
      {"nearly closed ring", pathOf({{0, 0, -1}, {1.2, 0, 0}, {1.2, 1.2, 1}, {0, 1.2, 2}, {0, 0.35, 3}})},
      {"sharp turn", pathOf({{0, 0, -1}, {1.2, 0, 0}, {0.2, 0.45, 1}})},
      {"hairpin", pathOf({{-0.6, 0, -1}, {0.6, 0, 0}, {-0.6, 0.12, 1}})},
  };
  const std::vector<std::string> standing = {"Perna", "Coluna", "Pé", "Chapa"};
  for (const auto& [name, path] : paths) {
    for (const std::string turn : {"brusca", "suave"}) {
      for (const std::string base : {"quadrada", "redonda", "conica", "grampo", "treno", "cruzada", "pedestal", "armario"}) {
        const Config c = pathConfig(path, {{"legs", base}, {"turn", turn}, {"curve", 0.25}, {"plinth", 0.08}});
        const furniture::PathBand band = furniture::footprint(c, 1);
        ASSERT_TRUE(band.polygon) << name;
        const GeneratedMesh m = buildTableGeometry(c, {});
        int pieces = 0;
        for (const auto& part : m.parts) {
          if (std::find(standing.begin(), standing.end(), part.name) == standing.end()) continue;
          ++pieces;
          if (base == "pedestal" && part.name == "Pé") {
            // A pedestal's floor disc is wider than the column it carries:
            // its middle stands under the top.
            const Vec3 mid = centreOf(part.geometry);
            EXPECT_TRUE(insideOutline(*band.polygon, {mid.x, mid.z})) << name << ", " << turn;
            continue;
          }
          const auto& pos = part.geometry.position;
          for (std::size_t i = 0; i + 2 < pos.size(); i += 3) {
            const Vec2 p{pos[i], pos[i + 2]};
            ASSERT_TRUE(insideOutline(*band.polygon, p))
                << name << ", " << turn << ", " << base << ": " << part.name << " at (" << p.x << ", " << p.y
                << ") is off the top";
          }
        }
        EXPECT_GT(pieces, 0) << name << ", " << turn << ", " << base;
      }
    }
  }
}

// How far p lies inside the outline: the distance to its nearest edge,
// negative outside.
double depthIn(const furniture::Outline& o, Vec2 p) {
  double nearest = 1e9;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    const Vec2 a = o[j], e = o[i] - a;
    const double t = std::clamp(dot(p - a, e) / std::max(dot(e, e), 1e-30), 0.0, 1.0);
    nearest = std::min(nearest, length(a + e * t - p));
  }
  return insideOutline(o, p) ? nearest : -nearest;
}

// A fixed stream of numbers in [0, 1) (splitmix64), the same on every platform.
class Stream {
 public:
  explicit Stream(std::uint64_t seed) : s_(seed) {}
  double next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
  }
  double in(double lo, double hi) { return lo + (hi - lo) * next(); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[std::min(items.size() - 1, static_cast<std::size_t>(next() * items.size()))];
  }

 private:
  std::uint64_t s_;
};

// Path tables folded tighter than their band: a run out and back beside
// itself at 1° to 30°, sometimes folded a second time or branching at the
// fold, with arms of 0.15 to 2 m, bands 0.3 to 1 m wide, sharp or rounded
// turns, any free-end shape and a legged base or a cabinet on feet.
std::vector<Config> hairpinTables(int count, std::uint64_t seed) {
  Stream r(seed);
  std::vector<Config> out;
  for (int i = 0; i < count; ++i) {
    const double fold = r.in(1, 30) * kPi / 180, a = r.in(0.3, 2), b = r.in(0.15, 2);
    const double turn0 = r.in(0, 2 * kPi);
    const Vec2 u{std::cos(turn0), std::sin(turn0)};
    const Vec2 p0{0, 0}, p1 = u * a;
    // Back along −u, turned by the fold to one side or the other.
    const double side = r.next() < 0.5 ? 1 : -1;
    const Vec2 back{-(u.x * std::cos(fold) - side * u.y * std::sin(fold)), -(u.y * std::cos(fold) + side * u.x * std::sin(fold))};
    const Vec2 p2 = p1 + back * b;
    Array path{Value(Array{p0.x, p0.y, -1.0}), Value(Array{p1.x, p1.y, 0.0}), Value(Array{p2.x, p2.y, 1.0})};
    const double extra = r.next();
    if (extra < 0.3) {
      // Folded again, back the first way.
      const Vec2 p3 = p2 + u * r.in(0.15, 1.5) + Vec2{-u.y, u.x} * (side * r.in(0, 0.1));
      path.push_back(Value(Array{p3.x, p3.y, 2.0}));
    } else if (extra < 0.5) {
      // A branch out of the fold.
      const Vec2 p3 = p1 + Vec2{-u.y, u.x} * (-side * r.in(0.2, 1));
      path.push_back(Value(Array{p3.x, p3.y, 1.0}));
    }
    const std::string base = r.pick<std::string>({"quadrada", "redonda", "conica", "grampo", "armario"});
    const double width = r.in(0.3, 1);
    out.push_back(pathConfig(Value(path), {{"legs", base},
                                           {"turn", r.next() < 0.5 ? "brusca" : "suave"},
                                           {"curve", r.in(0.02, 0.8)},
                                           {"width", width},  // the band of a round top
                                           {"depth", width},
                                           {"inset", r.next() < 0.25 ? 0.0 : r.in(0, 0.08)},
                                           {"legThick", r.in(0.02, 0.08)},
                                           {"shape", r.pick<std::string>({"ret", "redonda", "oval"})},
                                           {"plinth", 0.1},
                                           {"rails", r.next() < 0.3}}));
  }
  return out;
}

// However tight the fold, every leg stands under the top: its section where
// it meets the top (a post's or a cabinet foot's, a hairpin leg's at its
// plate, whose rods spread along the edge) lies within the band's outline.
// The places a fold leaves outside get no leg; every table keeps some.
TEST(TableGeometry, LegsOfExtremeHairpinsStayUnderTheTop) {
  const double slack = furniture::bandSlack(1);
  int tables = 0;
  for (const Config& c : hairpinTables(400, 20261215)) {
    const furniture::PathBand band = furniture::footprint(c, 1);
    if (!band.polygon) continue;
    ++tables;
    const GeneratedMesh m = buildTableGeometry(c, {});
    const std::string base = c.str("legs");
    const double x = c.num("legThick");
    int legs = 0;
    for (const auto& part : m.parts) {
      const bool post = (part.name == "Perna" && base != "grampo") || part.name == "Pé";
      const bool plate = part.name == "Chapa" && base == "grampo";
      if (!post && !plate) continue;
      ++legs;
      const Vec3 mid = centreOf(part.geometry);  // upright: no splay
      ASSERT_GE(depthIn(*band.polygon, {mid.x, mid.z}), x / 2 - slack)
          << "table " << tables << " (" << base << ", " << c.str("turn") << ", path " << c.get("path").serialize()
          << ", depth " << c.num("depth") << ", inset " << c.num("inset") << ", legThick " << x << "): "
          << part.name << " at (" << mid.x << ", " << mid.z << ") is off the top";
    }
    EXPECT_GE(legs, 2) << "table " << tables << ": " << c.get("path").serialize();
  }
  EXPECT_GT(tables, 350);
}

// Ordinary path tables keep every leg their places give: runs of two to four
// segments of 0.5 to 2 m turning by up to 100° either way, sometimes with a
// branch, bands 0.3 to 0.9 m wide, sharp or rounded turns.
TEST(TableGeometry, OrdinaryPathsKeepAllTheirLegs) {
  Stream r(7);
  for (int i = 0; i < 200; ++i) {
    double heading = r.in(0, 2 * kPi);
    Vec2 at{0, 0};
    Array path{Value(Array{0.0, 0.0, -1.0})};
    const int segments = 2 + static_cast<int>(r.next() * 3);
    for (int k = 0; k < segments; ++k) {
      if (k > 0) heading += r.in(-100, 100) * kPi / 180;
      at = at + Vec2{std::cos(heading), std::sin(heading)} * r.in(0.5, 2);
      path.push_back(Value(Array{at.x, at.y, static_cast<double>(k)}));
    }
    if (r.next() < 0.3) {
      const Vec2 from{path[1].asArray()[0].asNumber(), path[1].asArray()[1].asNumber()};
      const double side = heading + kPi / 2 + r.in(-0.3, 0.3);
      const Vec2 to = from + Vec2{std::cos(side), std::sin(side)} * r.in(0.6, 1.5);
      path.push_back(Value(Array{to.x, to.y, 1.0}));
    }
    const double width = r.in(0.3, 0.9), inset = r.next() < 0.25 ? 0.0 : r.in(0, 0.08), x = r.in(0.02, 0.07);
    const bool soft = r.next() < 0.5;
    const std::string base = r.pick<std::string>({"quadrada", "redonda", "conica", "grampo"});
    const Config c = pathConfig(Value(path), {{"legs", base},
                                              {"turn", soft ? "suave" : "brusca"},
                                              {"curve", r.in(0.05, 0.5)},
                                              {"depth", width},
                                              {"inset", inset},
                                              {"legThick", x}});
    const furniture::PathBand band = furniture::footprint(c, 1);
    ASSERT_TRUE(band.polygon);
    const std::size_t places = furniture::legSpots(band, width / 2 - inset - x / 2, inset + x / 2, soft).size();
    const GeneratedMesh m = buildTableGeometry(c, {});
    EXPECT_EQ(partsNamed(m, base == "grampo" ? "Chapa" : "Perna").size(), places)
        << "table " << i << " (" << base << (soft ? ", suave" : ", brusca") << ", path " << Value(path).serialize()
        << ", depth " << width << ", inset " << inset << ", legThick " << x << ")";
  }
}

TEST(TableGeometry, PathBases) {
  const Value T = pathOf({{-1, 0, -1}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}});
  for (const std::string base : {"pedestal", "treno", "cruzada", "caixa", "cascata", "ripas", "armario", "bloco", "c"}) {
    for (const std::string turn : {"brusca", "suave"}) {
      const GeneratedMesh m =
          buildTableGeometry(pathConfig(T, {{"legs", base}, {"turn", turn}, {"shelf", true}, {"doorSide", "ambos"}}), {});
      EXPECT_TRUE(allFinite(m)) << base << " " << turn;
      EXPECT_GT(m.parts.size(), 1u) << base << " " << turn;
      EXPECT_EQ(m.parts.front().name, "Tampo");
    }
  }
  // `c` has no path form: straight legs instead.
  EXPECT_FALSE(partsNamed(buildTableGeometry(pathConfig(T, {{"legs", "c"}}), {}), "Perna").empty());
}

TEST(TableGeometry, CabinetDoorsOnTheChosenSide) {
  // The default straight path runs along +x; its left side is +z.
  for (const auto& [side, wantPlus, wantMinus] :
       std::vector<std::tuple<std::string, bool, bool>>{{"a", true, false}, {"b", false, true}, {"ambos", true, true}}) {
    const Config c = with(baseConfig(), {{"follow", true}, {"legs", "armario"}, {"doorSide", side}, {"doorW", 0.4}});
    const GeneratedMesh m = buildTableGeometry(c, {});
    bool plus = false, minus = false;
    const auto doors = partsNamed(m, "Porta");
    for (const MeshPart* door : doors) (centreOf(door->geometry).z > 0 ? plus : minus) = true;
    EXPECT_EQ(plus, wantPlus) << side;
    EXPECT_EQ(minus, wantMinus) << side;
    // 1.2 m less the inset and panel at both ends, in doors of about 0.4 m.
    EXPECT_EQ(doors.size(), (wantPlus && wantMinus ? 2u : 1u) * 3u) << side;
    EXPECT_EQ(partsNamed(m, "Puxador").size(), doors.size());
  }
  // A run shorter than 15 cm gets no doors, but the body stays.
  const GeneratedMesh shortRun =
      buildTableGeometry(with(baseConfig(), {{"follow", true}, {"legs", "armario"}, {"width", 0.25}}), {});
  EXPECT_TRUE(partsNamed(shortRun, "Porta").empty());
  EXPECT_EQ(partsNamed(shortRun, "Corpo").size(), 1u);
}

}  // namespace
}  // namespace mobris
