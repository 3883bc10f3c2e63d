// The plant kind: rolls of known seeds, the lock rules, the texture defaults,
// the mesh assembly and builds from extreme or hostile configs.
#include "generators/plant/plant_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/effective_config.h"
#include "core/objects.h"
#include "generators/plant/plant_roll.h"
#include "generators/plant/plant_species.h"
#include "tests/support/time_bounds.h"

namespace mobris {
namespace {

using plant::plantSpecies;
using plant::Species;

// Quality with detail 1, bevel 0 and flat false: the baseline for most builds and shape keys in
// this file.
const Quality kDetail1{1, 0, false};

// The numbers of a config within 1e-9, everything else exactly.
void expectConfig(const Config& got, const Config& want, const std::string& what) {
  // Only the keys of want are walked, so got may hold more keys than the case lists; for
  // "abc/planta" only type, fronds and height are checked.
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string& key = want.keyAt(i);
    const Value& w = want.valueAt(i);
    ASSERT_TRUE(got.has(key)) << what << ": no " << key;
    // Numbers pass within 1e-9, so a rolled 0.38 that comes out as 0.38000000000000006 still
    // matches; strings and flags must be equal, and a mismatch prints the value got in serialized
    // form.
    if (w.isNumber())
      EXPECT_NEAR(got.num(key), w.asNumber(), 1e-9) << what << ": " << key;
    else
      EXPECT_EQ(got.get(key), w) << what << ": " << key << " = " << got.get(key).serialize();
  }
}

// Pins the default-lock rolls of three seeds, so any change in the order or range of the draws
// shows up here.
TEST(PlantRoll, KnownSeeds) {
  struct Case {
    std::string seed;
    Config want;
  };
  const std::vector<Case> cases = {
      {"abc",
       {{"type", "flores"},        {"variant", "lavanda"},     {"height", 0.38},          {"flowers", 37},
        {"flowerSize", 0.065},     {"petals", 24},             {"leaves", 8},             {"spread", 0.38},
        {"double", true},          {"color", "#7f9a7a"},       {"flowerColor", "#7a5ac0"}, {"centerColor", "#5a3a1a"},
        {"leafTex", "flores"},     {"barkTex", "lisa"},        {"hasBark", false}}},
      {"a",
       {{"type", "rafis"},      {"height", 1.4},    {"canes", 3},          {"fans", 3},
        {"fingers", 8},         {"leafLen", 0.19},  {"leafW", 0.045},      {"span", 3.1},
        {"color", "#2f6b34"},   {"bark", "#5c4a34"}, {"barkTex", "palm_tree_bark"}, {"hasBark", true}}},
      {"abc/planta", {{"type", "samambaia"}, {"fronds", 46}, {"height", 0.32}}},
  };
  for (const Case& c : cases) {
    // The config is checked for its values first and for its key order after.
    const Config got = generatePlant(c.seed, plantDefaultLocks());
    expectConfig(got, c.want, c.seed);
    // The record starts with type, seed and variant and ends with the texture keys.
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got.keyAt(0), "type");
    EXPECT_EQ(got.keyAt(1), "seed");
    EXPECT_EQ(got.str("seed"), c.seed);
    // Position 2 must hold the variant key even for the rafis roll, whose case lists no variant.
    EXPECT_EQ(got.keyAt(2), "variant");
    // Only the third-last and last positions are pinned; the key between them is not checked.
    EXPECT_EQ(got.keyAt(got.size() - 3), "hasBark");
    EXPECT_EQ(got.keyAt(got.size() - 1), "barkTex");
  }
}

TEST(PlantRoll, LocksChooseSpeciesVariantAndTextures) {
  // A locked variant from another species, or an unknown type or texture, counts as not locked.
  const Config free = generatePlant("abc", plantDefaultLocks());
  Locks odd = plantDefaultLocks();
  odd.set("type", "nada");
  odd.set("leafTex", "nada");
  // The whole configs must be equal, so the unknown lock values change no draw at all, not only
  // the type and texture keys.
  EXPECT_EQ(generatePlant("abc", odd), free);

  Locks tutor = plantDefaultLocks();
  tutor.set("type", "jiboia");
  tutor.set("variant", "tutor");
  const Config j = generatePlant("abc", tutor);
  EXPECT_EQ(j.str("variant"), "tutor");
  // With jiboia and tutor locked, the bark texture and the bark flag follow from that variant.
  EXPECT_EQ(j.str("barkTex"), "bark_brown_02");
  EXPECT_TRUE(j.flag("hasBark"));
  tutor.set("variant", "lavanda");
  // lavanda is a flores variant (see the "abc" case), so with the type still locked to jiboia this
  // variant lock is ignored.
  EXPECT_NE(generatePlant("abc", tutor).str("variant"), "lavanda");

  // These locks are a copy of tutor's, whose variant is now the ignored lavanda, so the roll stays
  // jiboia; the texture locks then replace the rolled bark and leaf textures.
  Locks bark = tutor;
  bark.set("barkTex", "pine_bark");
  bark.set("leafTex", "lisa");
  const Config b = generatePlant("abc", bark);
  EXPECT_EQ(b.str("barkTex"), "pine_bark");
  EXPECT_EQ(b.str("leafTex"), "lisa");

  // A bonsai whose foliage rolls the cherry pink gets the cherry bark.
  Locks bonsai = plantDefaultLocks();
  bonsai.set("type", "bonsai");
  int pink = 0, other = 0;
  // The loop stops as soon as both outcomes have been seen; the two checks below need some seed
  // under 200 to give each.
  for (int i = 0; i < 200 && (pink == 0 || other == 0); ++i) {
    const Config c = generatePlant("bonsai" + std::to_string(i), bonsai);
    if (c.str("color") == "#e8a6b8") {
      ++pink;
      EXPECT_EQ(c.str("barkTex"), "sakura_bark");
    } else {
      ++other;
      EXPECT_EQ(c.str("barkTex"), "pine_bark");
    }
  }
  EXPECT_GT(pink, 0);
  EXPECT_GT(other, 0);
}

TEST(PlantRoll, FitsAndPool) {
  const std::string type = generatePlant("abc", plantDefaultLocks()).str("type");
  // A pool holding the rolled type lets the seed fit.
  EXPECT_TRUE(plantFits("abc", nullptr, Pool{{"plantTypes", {type}}}));
  // Passes trivially when "abc" rolls cactos; otherwise a pool with only cactos must reject the
  // seed.
  EXPECT_FALSE(plantFits("abc", nullptr, Pool{{"plantTypes", {"cactos"}}}) && type != "cactos");
  Locks locked = plantDefaultLocks();
  locked.set("type", "ficus");
  // With the type locked to ficus, the seed fits even a pool that holds only cactos.
  EXPECT_TRUE(plantFits("abc", &locked, Pool{{"plantTypes", {"cactos"}}}));
  const auto pool = plantPool();
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0].key, "plantTypes");
  EXPECT_EQ(pool[0].label, "Plantas");
  // The pool is a single entry with twelve options whose first and last are pinned, so their order
  // is part of the contract.
  ASSERT_EQ(pool[0].options.size(), 12u);
  EXPECT_EQ(pool[0].options.front(), (std::pair<std::string, std::string>{"costela", "Costela-de-adão"}));
  EXPECT_EQ(pool[0].options.back(), (std::pair<std::string, std::string>{"galhos", "Galhos secos"}));
}

class PlantObjectTest : public ::testing::Test {
 protected:
  EditorContext context;
  // context is declared first and so is built before gen, which is made from it; each test gets a
  // fresh pair.
  Generator gen = makePlantGenerator(context);
};

TEST_F(PlantObjectTest, TextureLocksKeepAdjustmentsTypeLockDropsThem) {
  ObjectPtr p = gen.create(std::string("abc"));
  ASSERT_EQ(p->config().str("type"), "flores");
  // Adjustments made by hand; the texture locks below must keep them.
  p->set(Config{{"height", 0.8}, {"color", "#e8a6b8"}});
  p->setLock("leafTex", "lisa");
  EXPECT_EQ(p->config().str("leafTex"), "lisa");
  EXPECT_EQ(p->config().num("height"), 0.8);
  EXPECT_EQ(p->config().str("color"), "#e8a6b8");
  // "auto" releases the lock, so leafTex goes back to the rolled "flores" while the height
  // adjustment stays.
  p->setLock("leafTex", "auto");
  EXPECT_EQ(p->config().str("leafTex"), "flores");
  EXPECT_EQ(p->config().num("height"), 0.8);

  p->setLock("leafTex", "lisa");
  p->setLock("variant", "tulipa");
  // Locking the type re-rolls even when the type equals the rolled one; 0.38 is the height "abc"
  // rolls in KnownSeeds.
  p->setLock("type", "flores");
  EXPECT_EQ(p->locks().str("variant"), "auto") << "changing the type frees the variant";
  EXPECT_EQ(p->config().str("variant"), "lavanda");
  EXPECT_NEAR(p->config().num("height"), 0.38, 1e-12) << "a type lock re-rolls everything";
  EXPECT_EQ(p->config().str("leafTex"), "lisa") << "other locks stay";
}

TEST_F(PlantObjectTest, BonsaiBarkIsDecidedAtRollTime) {
  ObjectPtr p = gen.create(std::string("abc"));
  p->setLock("type", "bonsai");
  const std::string bark = p->config().str("barkTex");
  // The precondition: this bonsai did not roll the pink foliage, so it has the non-pink bark.
  ASSERT_NE(p->config().str("color"), "#e8a6b8");
  p->set(Config{{"color", "#e8a6b8"}});
  // Painting the pink afterwards as an adjustment leaves the bark chosen at roll time.
  EXPECT_EQ(p->config().str("barkTex"), bark);
}

TEST_F(PlantObjectTest, Descriptor) {
  EXPECT_EQ(gen.kind, "plant");
  EXPECT_EQ(gen.label, "Planta");
  EXPECT_EQ(gen.yaml, "planta");
  EXPECT_EQ(gen.order, 20);
  EXPECT_TRUE(gen.noSupport);
  EXPECT_EQ(gen.panel.title, "Planta");
  EXPECT_EQ(gen.panel.seedPhrase, "a mesma planta");
  // The footer joins the species and variant labels; the samambaia roll below shows no second
  // part.
  EXPECT_EQ(plainText(plantFooter(generatePlant("abc", plantDefaultLocks()))), "Flores · Lavanda");
  EXPECT_EQ(plainText(plantFooter(generatePlant("abc/planta", plantDefaultLocks()))), "Samambaia");
  // The shape key ignores the textures and keeps the colours (they are painted into the mesh).
  Config c = generatePlant("abc", plantDefaultLocks());
  const std::string key = plantShapeKey(c, kDetail1);
  c.set("leafTex", "lisa");
  c.set("barkTex", "pine_bark");
  c.set("hasBark", true);
  EXPECT_EQ(plantShapeKey(c, kDetail1), key);
  c.set("color", "#000000");
  EXPECT_NE(plantShapeKey(c, kDetail1), key);
  // Materials: vertex coloured, leaves and petals two-sided, named after the species.
  const SlotMaterials mats = plantSlotMaterials(c);
  // Slot 0 is the leaf, 1 the petal and 2 the bark, as the rafis checks below confirm.
  ASSERT_GE(mats.size(), 3u);
  EXPECT_EQ(mats[0].first, "leaf");
  EXPECT_TRUE(mats[0].second.doubleSided);
  EXPECT_EQ(mats[0].second.name, "Folhas · Flores");
  EXPECT_EQ(mats[0].second.roughness, 0.55);
  EXPECT_EQ(mats[2].first, "bark");
  EXPECT_FALSE(mats[2].second.doubleSided);
  // Textures: the leaf texture of the config, the petal picture unless the leaves are plain, the bark set with its tile.
  EXPECT_EQ(mats[0].second.leafTexture, "lisa" == c.str("leafTex") ? "" : c.str("leafTex"));
  const Config rafis = generatePlant("a", plantDefaultLocks());
  const SlotMaterials r = plantSlotMaterials(rafis);
  EXPECT_EQ(r[0].second.leafTexture, "rafis");
  EXPECT_EQ(r[1].second.leafTexture, "petala");
  // The bark slot takes the config's barkTex as its set, with a tile of 0.12.
  EXPECT_EQ(r[2].second.barkSet, "palm_tree_bark");
  EXPECT_DOUBLE_EQ(r[2].second.barkTile, 0.12);
  Config plain = rafis;
  plain.set("leafTex", "lisa");
  // Plain leaves clear the texture of both the leaf and the petal slot.
  EXPECT_EQ(plantSlotMaterials(plain)[0].second.leafTexture, "");
  EXPECT_EQ(plantSlotMaterials(plain)[1].second.leafTexture, "");
}

// Locks for one species and variant.
Locks speciesLocks(const std::string& type, const std::string& variant) {
  Locks l = plantDefaultLocks();
  l.set("type", type);
  l.set("variant", variant);
  return l;
}

int countedTris(const GeneratedMesh& m) {
  int n = 0;
  // Sums only parts flagged counted, so it matches m.tris while leaving out the soil, which is not
  // counted.
  for (const auto& p : m.parts)
    if (p.counted) n += static_cast<int>(p.geometry.triangleCount());
  return n;
}

const MeshPart* soilOf(const GeneratedMesh& m) {
  // The first part named "terra", or nullptr when the build laid no soil.
  for (const auto& p : m.parts)
    if (p.name == "terra") return &p;
  return nullptr;
}

TEST(PlantBuild, AssemblyMeasuresThePlantAndLaysTheSoilAside) {
  struct Case {
    std::string type, variant;
    double base;  // < 0: not checked
    bool hangs;
  };
  // jiboia and bonsai use -1 because their base comes from the config: the spread for jiboia and
  // 2.4 times the trunk for bonsai.
  const std::vector<Case> cases = {{"jiboia", "pendente", -1, true},
                                   {"costela", "deliciosa", 0.06, false},
                                   {"flores", "lavanda", 0.04, false},
                                   {"bonsai", "ereto", -1, false}};
  for (const Case& c : cases) {
    const Config cfg = generatePlant("k", speciesLocks(c.type, c.variant));
    const GeneratedMesh m = buildPlant(cfg, kDetail1);
    const std::string what = c.type + "/" + c.variant;
    EXPECT_GT(m.tris, 0) << what;
    EXPECT_EQ(m.tris, countedTris(m)) << what;
    // The slot radius is the plant's base measure; the soil disc and the checks below derive from
    // it.
    const double base = m.slot.num("radius");
    if (c.base > 0) EXPECT_NEAR(base, c.base, 1e-12) << what;
    if (c.type == "jiboia") EXPECT_NEAR(base, cfg.num("spread"), 1e-12) << "the vines hang over a rim of that radius";
    if (c.type == "bonsai") EXPECT_NEAR(base, 2.4 * cfg.num("trunk"), 1e-12);
    // Hanging vines must reach more than 0.05 below the floor line.
    if (c.hangs) EXPECT_LT(m.bounds.minY, -0.05) << what;
    EXPECT_LE(m.bounds.minY, 0) << what;
    EXPECT_GE(m.bounds.radius, 0.02) << what;
    EXPECT_GT(m.bounds.height, 0.02) << what;
    // The parts' vertices lie within the reported extent.
    for (const auto& p : m.parts) {
      // The soil is skipped: it is laid aside and takes no part in the reported extent.
      if (!p.counted) continue;
      const Box3 box = p.geometry.boundingBox();
      EXPECT_LE(box.max.y, m.bounds.height + 1e-6) << what << " " << p.name;
      EXPECT_GE(box.min.y, m.bounds.minY - 1e-6) << what << " " << p.name;
      // Only the x extent is compared with the radius.
      EXPECT_LE(std::max(std::fabs(box.min.x), std::fabs(box.max.x)), m.bounds.radius + 1e-6) << what;
      EXPECT_TRUE(p.geometry.hasColor()) << what << " " << p.name;
    }
    const MeshPart* soil = soilOf(m);
    ASSERT_TRUE(soil) << what;
    EXPECT_FALSE(soil->counted);
    EXPECT_EQ(soil->mat, "soil");
    // The soil is a disc of 48 triangles, whatever the species.
    EXPECT_EQ(soil->geometry.triangleCount(), 48u);
    const Box3 disc = soil->geometry.boundingBox();
    // Disc radius is max(0.04, 1.5 × base): costela's 0.06 gives 0.09 and flores' 0.04 gives 0.06,
    // so the 0.04 floor applies only to bases below about 0.027.
    EXPECT_NEAR(disc.max.x, std::max(0.04, 1.5 * base), 1e-6) << what;
  }
}

TEST(PlantBuild, UnknownTypeIsAnEmptyPlant) {
  // A config whose type names no species builds nothing, yet still reports a 0.05 slot radius and
  // a height of 0.02.
  const GeneratedMesh m = buildPlant(Config{{"type", "nada"}, {"seed", "x"}}, kDetail1);
  EXPECT_EQ(m.tris, 0);
  EXPECT_NEAR(m.slot.num("radius"), 0.05, 1e-12);
  EXPECT_EQ(m.bounds.height, 0.02);
}

// Every species and variant with every slider at its maximum, at detail 2.
TEST(PlantBuild, AllMaxAtDetailTwoStaysWithinBudget) {
  for (const Species& sp : plantSpecies()) {
    for (const auto& [variant, label] : sp.variants) {
      // Rolls under seed "max" with the species and variant locked, then sets each slider field of
      // the species panel to its maximum.
      Config cfg = generatePlant("max", speciesLocks(sp.id, variant));
      for (const PanelSection& s : sp.sections)
        for (const SchemaField& f : s.fields)
          if (f.kind == FieldKind::Slider) cfg.set(f.k, f.max);
        // This loop is its own statement after the slider loop and runs once per variant, turning
        // on each of the three flags the config already holds.
        for (const char* flag : {"flower", "double", "teeth"})
          if (cfg.has(flag)) cfg.set(flag, true);
      const GeneratedMesh m = buildPlant(cfg, {2, 0, false});
      // Even at full sliders and detail 2 a variant stays at or below 1.5 million triangles.
      EXPECT_LE(m.tris, 1'500'000) << sp.id << "/" << variant;
      EXPECT_GT(m.tris, 0) << sp.id << "/" << variant;
      for (double v : {m.bounds.radius, m.bounds.height, m.bounds.minY})
        EXPECT_TRUE(std::isfinite(v)) << sp.id << "/" << variant;
      // Records the count of each variant in the test report.
      RecordProperty(sp.id + "_" + variant, m.tris);
    }
  }
}

// Values a hand-edited file may hold: the build uses the nearest value the
// panel allows (a value that is no number the slider's minimum) and the
// stored config is left as it was.
TEST(PlantBuild, HostileValuesBuildLikeTheirClampedValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string type, variant, key;
    Value hostile, clamped;
  };
  // Pairs each hostile value with the value the build must treat it as: leaves 1e9 builds as 20,
  // levels -3 as 0, and "muito" for spread as 0.
  const std::vector<Case> cases = {
      {"costela", "deliciosa", "leaves", 1e9, 20},  {"costela", "deliciosa", "height", nan, 0.2},
      {"costela", "deliciosa", "leafSize", 0, 0.08}, {"jiboia", "pendente", "gap", 0, 0.025},
      {"rafis", "comum", "span", 0, 1},             {"galhos", "pampas", "fluff", 1e9, 220},
      {"galhos", "galhos", "levels", 99, 5},        {"ficus", "benjamina", "levels", 99, 5},
      {"cactos", "palma", "levels", -3, 0},         {"flores", "orquidea", "spread", "muito", 0},
  };
  for (const Case& c : cases) {
    const Config rolled = generatePlant("h", speciesLocks(c.type, c.variant));
    Config hostile = rolled, clamped = rolled;
    hostile.set(c.key, c.hostile);
    clamped.set(c.key, c.clamped);
    // Copied before the build so that any change the build makes to hostile shows below.
    const Config before = hostile;
    const GeneratedMesh a = buildPlant(hostile, kDetail1);
    const GeneratedMesh b = buildPlant(clamped, kDetail1);
    const std::string what = c.type + "/" + c.variant + " " + c.key;
    // Same triangle count and same bounds stand for the same mesh.
    EXPECT_EQ(a.tris, b.tris) << what;
    EXPECT_EQ(a.bounds, b.bounds) << what;
    EXPECT_EQ(Value(hostile).serialize(), Value(before).serialize()) << what;
  }
}

// The fixture of a hand-edited scene: every hostile adjustment at once, on every species.
TEST(PlantBuild, HostileFixtureBuildsQuicklyAndFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Merged onto every species, including keys that species never reads.
  const Config adjustments{{"levels", 99}, {"fluff", 1e9}, {"gap", 0},     {"span", 0},
                           {"leafSize", 0}, {"height", nan}, {"leaves", 1e12}, {"ribs", -5}};
  for (const Species& sp : plantSpecies()) {
    for (const auto& [variant, label] : sp.variants) {
      Config cfg = generatePlant("f", speciesLocks(sp.id, variant));
      cfg.merge(adjustments);
      const auto start = std::chrono::steady_clock::now();
      const GeneratedMesh m = buildPlant(cfg, {2, 0, false});
      // Wall-clock time of the build alone, not of the roll.
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // A five-second bound scaled by the build's time factor.
      EXPECT_LE(s, 5.0 * test::kTimeBoundFactor) << sp.id << "/" << variant;
      for (const auto& p : m.parts)
        for (float v : p.geometry.position) ASSERT_TRUE(std::isfinite(v)) << sp.id << "/" << variant;
      for (double v : {m.bounds.radius, m.bounds.height, m.bounds.minY, m.slot.num("radius")})
        EXPECT_TRUE(std::isfinite(v)) << sp.id << "/" << variant;
    }
  }
  Config unknown = generatePlant("f", plantDefaultLocks());
  unknown.set("type", "nada");
  // Even with the other rolled keys present, an unknown type gives an empty plant.
  EXPECT_EQ(buildPlant(unknown, kDetail1).tris, 0);
}

TEST(PlantBuild, RolledConfigsPassTheirFieldTable) {
  for (const Species& sp : plantSpecies())
    for (const auto& [variant, label] : sp.variants)
      for (int i = 0; i < 20; ++i) {
        const Config c = generatePlant("r" + std::to_string(i), speciesLocks(sp.id, variant));
        // Applying the panel's field table to a rolled config must change nothing: twenty seeds
        // per variant.
        EXPECT_EQ(Value(effectiveConfig(c, plantPanel())).serialize(), Value(c).serialize()) << sp.id << "/" << variant << " " << i;
      }
}

}  // namespace
}  // namespace mobris
