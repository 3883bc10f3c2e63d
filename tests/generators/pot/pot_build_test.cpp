/*
 * Builds pots from rolled and hand-edited configs and checks the meshes they give. Parts come in a
 * fixed order, the body "vaso" first and the soil "terra" second, with any stand parts after; the
 * body must be a closed surface, and the bounds, socket and triangle count must agree with the
 * geometry. Builds must repeat exactly and gain triangles with detail, and out-of-range, missing
 * or non-numeric values must still give a bounded pot while the config stays as written. The
 * helpers weld vertices by position to test closedness, find and count parts by name, and roll
 * configs under optional type and variant locks.
 */
#include "generators/pot/pot_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "core/effective_config.h"
#include "generators/pot/pot_generator.h"
#include "generators/pot/pot_roll.h"

namespace mobris {
namespace {

using pot::PotShape;

// A closed, consistently wound surface uses every directed edge exactly once
// and its reverse exactly once (vertices welded by position).
bool isClosed(const Geometry& g) {
  using Key = std::tuple<long, long, long>;
  // Welds positions to micrometre integers: 0.1000001 and 0.0999999 both become 100000.
  auto key = [](Vec3 p) { return Key{std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6)}; };
  std::map<std::pair<Key, Key>, int> directed;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    Key k[3];
    for (int c = 0; c < 3; ++c) k[c] = key(g.vertex(g.corner(t, c)));
    // Triangles that collapse to a segment or point after welding are skipped, so slivers at poles
    // and cap centres add no edges.
    if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;
    // Each edge is counted in winding order, so a flipped triangle adds the wrong direction.
    for (int c = 0; c < 3; ++c) ++directed[{k[c], k[(c + 1) % 3]}];
  }
  for (const auto& [e, count] : directed) {
    auto back = directed.find({e.second, e.first});
    // An edge with no reverse is a boundary and a count of 2 is a duplicated face; either one
    // makes the surface not closed.
    if (back == directed.end() || count != 1 || back->second != 1) return false;
  }
  return true;
}

// Callers dereference the result directly, so the named part must be present.
const MeshPart* part(const GeneratedMesh& m, const std::string& name) {
  for (const auto& p : m.parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::multiset<std::string> partNames(const GeneratedMesh& m) {
  // A multiset because stands repeat names, such as four "pe".
  std::multiset<std::string> out;
  for (const auto& p : m.parts) out.insert(p.name);
  return out;
}

Config rolled(const std::string& seed, const std::string& type = "", const std::string& variant = "") {
  Locks l = potDefaultLocks();
  // Empty type or variant leave that default lock as it is.
  if (!type.empty()) l.set("type", type);
  if (!variant.empty()) l.set("variant", variant);
  return generatePot(seed, l);
}

TEST(PotBuild, ManySeedsGiveSoundMeshes) {
  const Quality qualities[] = {{1, 0, false}, {0.3, 0.003, true}, {1.4, 0.002, false}};
  int checked = 0;
  for (const auto& t : potTypes()) {
    for (const auto& v : t.variants) {
      for (int i = 0; i < 4; ++i) {
        const std::string seed = v.id + std::to_string(i);
        const Config c = rolled(seed, t.id, v.id);
        // Quality follows the seed index, so indices 0 and 3 share the first quality.
        const Quality& q = qualities[i % 3];
        const GeneratedMesh m = buildPot(c, q);
        SCOPED_TRACE(seed + " " + t.id + "/" + v.id + " stand " + c.str("stand"));
        ASSERT_GE(m.parts.size(), 2u);
        EXPECT_EQ(m.parts[0].name, "vaso");
        EXPECT_EQ(m.parts[0].mat, "pot");
        EXPECT_EQ(m.parts[1].name, "terra");
        EXPECT_EQ(m.parts[1].mat, "soil");
        // Body and soil are lifted by the same amount.
        EXPECT_EQ(m.parts[0].y, m.parts[1].y);
        EXPECT_TRUE(isClosed(m.parts[0].geometry));

        int tris = 0;
        double top = 0, reach = 0;
        for (const auto& p : m.parts) {
          const Geometry& g = p.geometry;
          tris += static_cast<int>(g.triangleCount());
          // Normals have three floats per vertex like positions, and uvs two per vertex.
          ASSERT_EQ(g.normal.size(), g.position.size());
          ASSERT_EQ(g.uv.size() / 2, g.vertexCount());
          for (float f : g.position) ASSERT_TRUE(std::isfinite(f));
          for (float f : g.uv) ASSERT_TRUE(std::isfinite(f));
          for (std::size_t k = 0; k < g.vertexCount(); ++k) {
            ASSERT_NEAR(length(g.normalAt(k)), 1, 1e-4) << p.name << " vertex " << k;
            const Vec3 pos = g.vertex(k);
            // Part geometry is local; adding p.y gives the height in the scene.
            top = std::max(top, pos.y + p.y);
            reach = std::max(reach, std::hypot(pos.x, pos.z));
            // Slanted legs dip their bottom rim slightly into the floor.
            EXPECT_GE(pos.y + p.y, p.name == "perna" ? -0.012 : -1e-6) << p.name;
          }
        }
        EXPECT_EQ(m.tris, tris);
        // The reported bounds enclose the geometry and are not far from it.
        EXPECT_LE(top, m.bounds.height + 1e-5);
        // The reported height may exceed the geometry by at most 0.005, and the radius must lie
        // between 80% and 102% of the farthest vertex.
        EXPECT_GE(top, m.bounds.height - 0.005);
        EXPECT_LE(reach, m.bounds.radius * 1.02 + 1e-5);
        EXPECT_GE(reach, m.bounds.radius * 0.8);
        EXPECT_EQ(m.bounds.minY, 0);
        // The socket sits on the soil, inside the pot.
        const double sy = m.slot.num("y"), sr = m.slot.num("radius");
        // The socket sits above the body's lift and below the top, with a radius inside the pot.
        EXPECT_GT(sy, m.parts[0].y);
        EXPECT_LT(sy, m.bounds.height);
        EXPECT_GT(sr, 0);
        EXPECT_LT(sr, m.bounds.radius);
        if (q.flat) {
          const Geometry& g = m.parts[0].geometry;
          // Flat shading gives each triangle its own three vertices with one normal.
          for (std::size_t k = 0; k + 2 < g.vertexCount(); k += 3) {
            EXPECT_EQ(g.normalAt(k), g.normalAt(k + 1));
            EXPECT_EQ(g.normalAt(k), g.normalAt(k + 2));
          }
        }
        ++checked;
      }
    }
  }
  // Pins the catalogue at 23 variants over all types.
  EXPECT_EQ(checked, 23 * 4);
}

TEST(PotBuild, Deterministic) {
  const Config c = rolled("abc");
  const GeneratedMesh a = buildPot(c, {});
  const GeneratedMesh b = buildPot(c, {});
  ASSERT_EQ(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < a.parts.size(); ++i) {
    EXPECT_EQ(a.parts[i].geometry.position, b.parts[i].geometry.position);
    EXPECT_EQ(a.parts[i].geometry.normal, b.parts[i].geometry.normal);
    EXPECT_EQ(a.parts[i].geometry.uv, b.parts[i].geometry.uv);
  }
  EXPECT_EQ(a.bounds, b.bounds);
  EXPECT_EQ(a.slot, b.slot);
}

TEST(PotBuild, TrianglesRiseWithDetail) {
  for (const auto& [type, variant] : std::vector<std::pair<std::string, std::string>>{
           {"minimal", "cilindro"}, {"classico", "urna"}, {"moderno", "canelado"}, {"minimal", "esfera"}}) {
    Config c = rolled("det", type, variant);
    // Without a stand only body and soil are built, so the count follows their segments alone.
    c.set("stand", "none");
    int prev = 0;
    for (double d : {0.2, 0.6, 1.0, 1.5, 2.0}) {
      const int tris = buildPot(c, {d, 0, false}).tris;
      // Counts must rise strictly over each of the five detail steps.
      EXPECT_GT(tris, prev) << variant << " at " << d;
      prev = tris;
    }
  }
}

TEST(PotBuild, StandsArePresentWhenRolled) {
  struct Case {
    const char* type;
    const char* stand;
    std::multiset<std::string> extra;
  };
  const Case cases[] = {
      {"classico", "none", {}},
      {"classico", "prato", {"prato"}},
      {"minimal", "pes", {"pe", "pe", "pe", "pe"}},
      {"moderno", "suporte", {"perna", "perna", "perna", "perna", "travessa", "travessa", "travessa", "travessa"}},
  };
  for (const auto& k : cases) {
    Config c = rolled("stand", k.type);
    c.set("stand", k.stand);
    // Four legs fix the number of stand parts expected below.
    c.set("legs", 4);
    const GeneratedMesh m = buildPot(c, {});
    std::multiset<std::string> want{"vaso", "terra"};
    want.insert(k.extra.begin(), k.extra.end());
    EXPECT_EQ(partNames(m), want) << k.stand;
    for (const auto& p : m.parts) {
      // Stand parts stay on the floor at y 0 while the body is lifted above them.
      if (p.name == "perna" || p.name == "travessa") {
        EXPECT_EQ(p.mat, "wood");
        EXPECT_EQ(p.y, 0);
      } else if (p.name == "pe" || p.name == "prato") {
        EXPECT_EQ(p.mat, "pot");
        EXPECT_EQ(p.y, 0);
      }
    }
    const double lift = m.parts[0].y;
    const std::string stand = k.stand;
    if (stand == "none") {
      EXPECT_EQ(lift, 0);
    }
    if (stand == "prato") {
      // The pot stands on the saucer's inner floor.
      const double o = std::max(0.004, 0.8 * c.num("wall") * c.num("radius"));
      EXPECT_NEAR(lift, o, 1e-12);
      EXPECT_TRUE(isClosed(part(m, "prato")->geometry));
    }
    if (stand == "pes") {
      // Feet lift by 0.2 × legH × height, clamped to 0.006..0.06: legH 0.1 and height 0.3 give
      // exactly 0.006.
      EXPECT_NEAR(lift, std::clamp(0.2 * c.num("legH") * c.num("height"), 0.006, 0.06), 1e-12);
      // Every foot touches the floor and reaches up to the lift.
      for (const auto& p : m.parts) {
        if (p.name != "pe") continue;
        EXPECT_NEAR(p.geometry.minY(), 0, 1e-6);
        EXPECT_NEAR(p.geometry.maxY(), lift, 1e-6);
      }
    }
    if (stand == "suporte") {
      // A support lifts by legH × height with no clamp.
      EXPECT_NEAR(lift, c.num("legH") * c.num("height"), 1e-12);
      const double top = part(m, "perna")->geometry.maxY();
      EXPECT_GT(top, lift);  // the legs rise along the body
      // The reported radius covers the legs' outer reach.
      EXPECT_GE(m.bounds.radius, part(m, "perna")->geometry.boundingBox().max.x - 1e-9);
    }
  }
  // Rolled stands show up in the build.
  for (int i = 0; i < 60; ++i) {
    const Config c = rolled("r" + std::to_string(i));
    // Sixty seeds at detail 0.5, with whichever stand and leg count each rolls.
    const auto names = partNames(buildPot(c, {0.5, 0, false}));
    const std::string stand = c.str("stand");
    const int legs = static_cast<int>(c.num("legs"));
    if (stand == "prato") {
      EXPECT_EQ(names.count("prato"), 1u);
    }
    if (stand == "pes") {
      EXPECT_EQ(static_cast<int>(names.count("pe")), legs);
    }
    if (stand == "suporte") {
      EXPECT_EQ(static_cast<int>(names.count("perna")), legs);
    }
    if (stand == "none") {
      // With no stand the build holds only body and soil.
      EXPECT_EQ(names.size(), 2u);
    }
  }
}

TEST(PotBuild, FixedAndUnitSegments) {
  // A prism without rounding keeps exactly `sides` segments at every detail;
  // with rounding, 8 per side following the detail in multiples of the sides.
  Config c = rolled("p", "moderno", "prisma");
  c.set("sides", 5);
  c.set("round", 0);
  PotShape body = pot::potBody(c);
  EXPECT_TRUE(body.segFixed);
  // Five sides with no rounding stay at five segments from detail 0.2 to 2.
  for (double d : {0.2, 1.0, 2.0}) EXPECT_EQ(pot::segmentsForDetail(body.segments, body.segUnit, body.segFixed, d), 5);
  c.set("round", 0.4);
  body = pot::potBody(c);
  EXPECT_FALSE(body.segFixed);
  // 40 is eight segments for each of the five sides.
  EXPECT_EQ(body.segments, 40);
  EXPECT_EQ(pot::segmentsForDetail(body.segments, body.segUnit, body.segFixed, 0.5), 20);
  // Detail 0.5 gives 20 and 0.1 gives 10, not 4, so counts stay multiples of the sides and do not
  // drop below two per side here.
  EXPECT_EQ(pot::segmentsForDetail(body.segments, body.segUnit, body.segFixed, 0.1), 10);
  // A plain body: 64 segments, 19 at detail 0.3.
  body = pot::potBody(rolled("p", "minimal", "cone"));
  // 0.3 × 64 = 19.2 comes out as 19.
  EXPECT_EQ(pot::segmentsForDetail(body.segments, body.segUnit, body.segFixed, 0.3), 19);
}

TEST(PotBuild, ClassicFlutesStopBelowTheBelly) {
  Config c = rolled("f", "classico", "taca");
  c.set("flutes", 16);
  c.set("fluteDepth", 0.06);
  const PotShape body = pot::potBody(c);
  ASSERT_TRUE(body.mod);
  const double hf = std::clamp(c.num("footH"), 0.0, 0.6);
  // With footH 0.4, t1 = 0.4 + 0.6 × 0.3325 = 0.5995, the height where fluting must end.
  const double t1 = hf + (1 - hf) * 0.35 * 0.95;
  EXPECT_DOUBLE_EQ(pot::minModulation(body.mod, t1 + 0.05), 1);
  // Midway between just above the foot and t1 the flutes cut in, so the minimum modulation drops
  // below 0.99.
  EXPECT_LT(pot::minModulation(body.mod, (hf + 0.03 + t1) / 2), 0.99);
  EXPECT_DOUBLE_EQ(pot::minModulation(body.mod, hf - 0.02), 1);  // the foot is plain
  // The foot takes 38% to 50% of the height.
  EXPECT_GE(hf, 0.38 - 1e-12);
  EXPECT_LE(hf, 0.5 + 1e-12);
  // The ground radius is radius × footR.
  EXPECT_NEAR(body.groundR, c.num("radius") * c.num("footR"), 1e-12);
}

TEST(PotBuild, ManualEditsAreClampedOrBuilt) {
  Config c = rolled("m", "classico", "urna");
  // Each of these lies outside its panel range; the body must still close.
  c.set("footH", 5);
  c.set("bellyPos", -1);
  c.set("neckPos", 3);
  c.set("rimH", 9);
  const GeneratedMesh m = buildPot(c, {});
  EXPECT_TRUE(isClosed(m.parts[0].geometry));
  Config b = rolled("m", "moderno", "bicone");
  b.set("carina", 4);
  EXPECT_TRUE(isClosed(buildPot(b, {}).parts[0].geometry));
  Config e = rolled("m", "minimal", "esfera");
  e.set("cut", 0);
  e.set("open", 2);
  EXPECT_TRUE(isClosed(buildPot(e, {}).parts[0].geometry));
  // Counts from a hand-edited file are kept within reason.
  Config wild = rolled("m", "classico", "urna");
  wild.set("rings", 1e300);
  wild.set("flutes", -7);
  EXPECT_TRUE(isClosed(buildPot(wild, {}).parts[0].geometry));
  Config prism = rolled("m", "moderno", "prisma");
  prism.set("sides", std::nan(""));
  prism.set("round", 0);
  prism.set("legs", 1e12);
  prism.set("stand", "pes");
  const GeneratedMesh pm = buildPot(prism, {});
  EXPECT_TRUE(isClosed(pm.parts[0].geometry));
  // legs 1e12 is capped at six, so two base parts plus six feet.
  EXPECT_EQ(pm.parts.size(), 2u + 6u);  // legs capped at the panel's "Quantidade" maximum
  // A config missing keys still builds.
  const GeneratedMesh bare = buildPot(Config{{"type", "moderno"}}, {});
  EXPECT_GT(bare.tris, 0);
}

// Every rolled pot is inside the panel's ranges (widened where the rolls go
// past a slider), so its geometry is exactly what it was before the build
// read an effective config.
TEST(PotBuild, RolledConfigsAreTheirOwnEffectiveConfig) {
  int checked = 0;
  for (const auto& t : potTypes())
    for (const auto& v : t.variants)
      for (int i = 0; i < 40; ++i) {
        // Odd indices lock the variant as well; even ones let the type's variant roll.
        const Config c = rolled("e" + std::to_string(i), t.id, i % 2 ? v.id : "");
        const Config eff = effectiveConfig(c, potPanel());
        for (const auto& key : c.keys())
          ASSERT_EQ(eff.get(key).serialize(), c.get(key).serialize()) << key << " of " << Value(c).serialize();
        // Key order and key set must match too, not only the values.
        ASSERT_EQ(eff.keys(), c.keys());
        ++checked;
      }
  EXPECT_EQ(checked, 40 * 23);
}

TEST(PotBuild, HostileValuesGiveABoundedPotAndLeaveTheConfigAsWritten) {
  const struct {
    const char* key;
    Value value;
  } cases[] = {{"height", 1e300},  {"wall", 1e9},     {"radius", -1},      {"height", "abc"},
               {"radius", std::nan("")}, {"soil", -HUGE_VAL}, {"legH", HUGE_VAL},  {"type", "xyz"},
               {"variant", "nada"}, {"stand", "trono"}, {"material", "ouro"}, {"color", "azul"}};
  for (const char* seed : {"abc", "a", "k2"}) {
    for (const auto& c : cases) {
      Config config = rolled(seed);
      config.set(c.key, c.value);
      // Copied before the build to show that the build leaves the config as written.
      const Config before = config;
      const GeneratedMesh m = buildPot(config, {});
      SCOPED_TRACE(std::string(seed) + ": " + c.key + " = " + c.value.serialize());
      EXPECT_EQ(config, before);
      EXPECT_GT(m.tris, 0);
      // Bounds stay finite and positive, with radius under 1.5 and height under 2.
      EXPECT_TRUE(std::isfinite(m.bounds.radius) && m.bounds.radius > 0 && m.bounds.radius < 1.5);
      EXPECT_TRUE(std::isfinite(m.bounds.height) && m.bounds.height > 0 && m.bounds.height < 2);
      for (const auto& p : m.parts)
        for (std::size_t i = 0; i < p.geometry.vertexCount(); ++i) {
          const Vec3 v = p.geometry.vertex(i);
          ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << p.name;
        }
    }
  }
  // A value that is not a number builds as if the key were absent.
  Config text = rolled("abc");
  text.set("height", "abc");
  Config absent = rolled("abc");
  absent.erase("height");
  // Non-numeric "abc" for height must give the same height as erasing the key.
  EXPECT_EQ(buildPot(text, {}).bounds.height, buildPot(absent, {}).bounds.height);
  // An unknown material falls back for the tile and the slot material alike.
  Config gold = rolled("abc");
  gold.set("material", "ouro");
  // The unknown "ouro" gives "terracota" in the slot material.
  EXPECT_EQ(potSlotMaterials(gold).front().second.material, "terracota");
}

TEST(PotBuild, ShapeKeyIgnoresOnlyColours) {
  const Config c = rolled("abc");
  const std::string key = potShapeKey(c, {});
  Config recoloured = c;
  recoloured.set("color", "#000000");
  recoloured.set("standColor", "#ffffff");
  // Changing both colour keys leaves the key as it was.
  EXPECT_EQ(potShapeKey(recoloured, {}), key);
  Config taller = c;
  taller.set("height", c.num("height") + 0.01);
  EXPECT_NE(potShapeKey(taller, {}), key);
  Config other = c;
  other.set("material", "vidro");  // another tile
  EXPECT_NE(potShapeKey(other, {}), key);
  // Detail and flat shading each change the key, so builds at different qualities are kept apart.
  EXPECT_NE(potShapeKey(c, {0.5, 0, false}), key);
  EXPECT_NE(potShapeKey(c, {1, 0, true}), key);
}

TEST(PotBuild, SlotMaterials) {
  const Config c = rolled("abc");
  const SlotMaterials slots = potSlotMaterials(c);
  // Three slots for body, soil and stand wood, with the "abc" roll's material and colours pinned.
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].first, "pot");
  EXPECT_EQ(slots[0].second.material, "esmaltada");
  EXPECT_EQ(slots[0].second.color, "#2b2d31");
  EXPECT_EQ(slots[1].first, "soil");
  EXPECT_EQ(slots[1].second.form, MaterialSpec::Form::Soil);
  EXPECT_EQ(slots[2].first, "wood");
  EXPECT_EQ(slots[2].second.material, "madeira");
  EXPECT_EQ(slots[2].second.color, "#8a5a33");
}

}  // namespace
}  // namespace mobris
