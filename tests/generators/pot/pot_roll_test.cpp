/*
 * Tests for the pot generator, which turns a seed string and a set of locks into a Config whose
 * keys come in a fixed order. Exact outputs are pinned for the seeds "abc" and "a". Other tests
 * check that the roll is deterministic and stays within the type, variant, stand and material
 * tables, and that all 23 type/variant pairs and four stands can be reached. Further tests show
 * how locks are honoured or ignored, and that shape and material come from separate named streams
 * forked from makeRng(seed). The last two tests check that potFits filters by the pools and that
 * potPool lists them.
 */
#include "generators/pot/pot_roll.h"

#include <gtest/gtest.h>

#include <set>

#include "procedural/materials/library.h"

namespace mobris {
namespace {

// Expected value of one config key: a number (compared to 1e-9) or a text.
struct Expect {
  const char* key;
  Value value;
};

// Asserts that each key is present before reading it, so a missing key ends this check instead of
// reading an absent value. Numeric values are compared within 1e-9 because rolled sizes are built
// from float steps such as 0.005. Text values must be exactly equal.
void expectConfig(const Config& c, const std::vector<Expect>& expected, const std::string& what) {
  for (const auto& e : expected) {
    SCOPED_TRACE(what + " key " + e.key);
    ASSERT_TRUE(c.has(e.key));
    if (e.value.isNumber())
      EXPECT_NEAR(c.num(e.key), e.value.asNumber(), 1e-9);
    else
      EXPECT_EQ(c.get(e.key), e.value);
  }
}

TEST(PotRoll, SeedAbcGivesTheListedTulip) {
  const Config c = generatePot("abc", potDefaultLocks());
  const std::vector<std::string> keys = {"type",   "variant", "radius", "height", "base",     "fillet",
                                         "curve",  "open",    "cut",    "egg",    "flare",    "rim",
                                         "wall",   "soil",    "stand",  "legs",   "legH",     "material",
                                         "color",  "standColor"};
  // Compares whole vectors, so the order of the keys matters as well as which keys are present.
  EXPECT_EQ(c.keys(), keys);
  expectConfig(c,
               {{"type", "minimal"}, {"variant", "tulipa"}, {"radius", 0.085}, {"height", 0.175},
                {"base", 0.79},      {"fillet", 0.62},      {"curve", 2},      {"open", 0.65},
                {"cut", 0.45},       {"egg", 1.5},          {"flare", 3},      {"rim", "flat"},
                {"wall", 0.05},      {"soil", 0.91},        {"stand", "pes"},  {"legs", 3},
                {"legH", 0.46},      {"material", "esmaltada"}, {"color", "#2b2d31"},
                {"standColor", "#8a5a33"}},
               "abc");
}

TEST(PotRoll, SeedAGivesTheListedAmphora) {
  const Config c = generatePot("a", potDefaultLocks());
  expectConfig(c,
               {{"type", "classico"}, {"variant", "anfora"}, {"radius", 0.12}, {"height", 0.335},
                {"rim", "roll"}, {"rings", 2}, {"footH", 0.07}, {"stand", "none"}, {"material", "vidro"},
                {"color", "#8a968d"}},
               "a");
  // Classic keys come in their fixed order after the type.
  const std::vector<std::string> keys = {"type",     "variant", "radius",     "height", "base",  "bellyPos",
                                         "belly",    "neckPos", "neck",       "top",    "footH", "footR",
                                         "rim",      "rimH",    "rimOut",     "rings",  "flutes",
                                         "fluteDepth", "wall",  "soil",       "stand",  "legs",  "legH",
                                         "material", "color",   "standColor"};
  EXPECT_EQ(c.keys(), keys);
}

TEST(PotRoll, DeterministicAndOnlyKnownOptions) {
  // Each of the 300 seeds is generated twice and the two Configs must be equal, which shows that
  // generation depends only on the seed and the locks.
  for (int i = 0; i < 300; ++i) {
    const std::string seed = "s" + std::to_string(i);
    const Config c = generatePot(seed, potDefaultLocks());
    EXPECT_EQ(c, generatePot(seed, potDefaultLocks())) << seed;
    const std::string type = c.str("type");
    const PotType* t = findPotType(type);
    ASSERT_NE(t, nullptr) << seed;
    EXPECT_NE(findPotVariant(type, c.str("variant")), nullptr) << seed;
    const std::string stand = c.str("stand");
    // The rolled stand must be one that the chosen type lists in its stands.
    EXPECT_NE(std::find(t->stands.begin(), t->stands.end(), stand), t->stands.end()) << seed << " " << stand;
    const MaterialDef* m = findMaterial(c.str("material"));
    ASSERT_NE(m, nullptr) << seed;
    // Materials flagged as furniture must never be rolled for a pot.
    EXPECT_FALSE(m->furniture);
    // Height is a multiple of 5 mm.
    const double h = c.num("height") / 0.005;
    // For example, 0.175 / 0.005 = 35 is a whole number, so 0.175 passes; the 1e-6 slack absorbs
    // floating-point error from the division.
    EXPECT_NEAR(h, std::round(h), 1e-6) << seed;
    EXPECT_GT(c.num("radius"), 0);
  }
}

TEST(PotRoll, EveryTypeAndVariantIsReachable) {
  std::set<std::string> seen;
  std::set<std::string> stands;
  // Stops at 3000 seeds, or earlier once all 23 type/variant pairs have been seen; 23 is the total
  // the table is checked to hold below.
  for (int i = 0; i < 3000 && seen.size() < 23; ++i) {
    const Config c = generatePot("r" + std::to_string(i), potDefaultLocks());
    seen.insert(c.str("type") + "/" + c.str("variant"));
    stands.insert(c.str("stand"));
  }
  std::set<std::string> all;
  for (const auto& t : potTypes())
    for (const auto& v : t.variants) all.insert(t.id + "/" + v.id);
  EXPECT_EQ(all.size(), 23u);
  EXPECT_EQ(seen, all);
  // Across all the seeds, exactly these four stands appear, with no others.
  EXPECT_EQ(stands, (std::set<std::string>{"none", "prato", "pes", "suporte"}));
}

TEST(PotRoll, LockingThePickedVariantDrawsFromItsOwnStream) {
  const Config free = generatePot("abc", potDefaultLocks());
  Locks locks = potDefaultLocks();
  locks.set("variant", "tulipa");
  const Config fixed = generatePot("abc", locks);
  EXPECT_EQ(fixed.str("type"), "minimal");
  EXPECT_EQ(fixed.str("variant"), "tulipa");
  EXPECT_EQ(fixed.str("material"), free.str("material"));
  EXPECT_EQ(fixed.str("color"), free.str("color"));
  // The seed already picks tulipa, yet locking it still changes at least one of these five shape
  // keys, because the locked variant's shape comes from its own stream. Material and colour stay
  // the same, since they are drawn from separate streams.
  bool shapeChanged = false;
  for (const char* k : {"radius", "height", "base", "fillet", "flare"})
    shapeChanged = shapeChanged || fixed.get(k) != free.get(k);
  EXPECT_TRUE(shapeChanged);

  // The stream is forma/minimal/tulipa.
  Rng e = makeRng("abc").fork("forma/minimal/tulipa");
  Config shape = rollPotShape("minimal", e, "tulipa");
  for (const auto& k : shape.keys()) EXPECT_EQ(fixed.get(k), shape.get(k)) << k;
}

TEST(PotRoll, LockRules) {
  // A variant of another type is ignored; the seed chooses within the type.
  Locks foreign = potDefaultLocks();
  foreign.set("variant", "urna");
  EXPECT_EQ(generatePot("abc", foreign), generatePot("abc", potDefaultLocks()));

  // A type lock picks the type; the variant then belongs to it.
  for (const auto& t : potTypes()) {
    Locks l = potDefaultLocks();
    l.set("type", t.id);
    // Twenty seeds per type, each of which must keep the locked type and produce a variant
    // belonging to it.
    for (int i = 0; i < 20; ++i) {
      const Config c = generatePot("t" + std::to_string(i), l);
      EXPECT_EQ(c.str("type"), t.id);
      EXPECT_NE(findPotVariant(t.id, c.str("variant")), nullptr);
    }
  }

  // Unknown locked values count as auto.
  Locks junk = potDefaultLocks();
  junk.set("type", "xicara");
  junk.set("material", "ouro");
  EXPECT_EQ(generatePot("abc", junk), generatePot("abc", potDefaultLocks()));

  // A material lock changes only the material keys.
  Locks mat = potDefaultLocks();
  mat.set("material", "corten");
  const Config a = generatePot("abc", potDefaultLocks());
  const Config b = generatePot("abc", mat);
  EXPECT_EQ(b.str("material"), "corten");
  for (const auto& k : a.keys()) {
    // Only the three material keys may differ; every shape and stand key must match the unlocked
    // roll.
    if (k != "material" && k != "color" && k != "standColor") {
      EXPECT_EQ(a.get(k), b.get(k)) << k;
    }
  }
  const MaterialDef* corten = findMaterial("corten");
  bool inPalette = false;
  // The locked material's colour must still be drawn from that material's own palette.
  for (auto p : corten->palette) inPalette = inPalette || p == b.str("color");
  EXPECT_TRUE(inPalette);
}

TEST(PotRoll, MaterialRollIsIndependentOfTheShape) {
  const Config m = rollPotMaterial("abc", "minimal", potDefaultLocks());
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"material", "color", "standColor"}));
  EXPECT_EQ(m.str("material"), "esmaltada");
  EXPECT_EQ(m.str("color"), "#2b2d31");
  EXPECT_EQ(m.str("standColor"), "#8a5a33");
  // The weights depend on the type, the colour streams do not.
  const Config classic = rollPotMaterial("abc", "classico", potDefaultLocks());
  EXPECT_EQ(classic.str("standColor"), "#8a5a33");
}

TEST(PotRoll, SpecialVariantRules) {
  int tronco = 0, tigela = 0, ovo = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string seed = "v" + std::to_string(i);
    for (const char* v : {"tronco", "tigela", "ovo", "esfera", "taca", "cubo"}) {
      Locks l = potDefaultLocks();
      // Each variant is locked together with the type it belongs to: taca with classico, cubo with
      // moderno, the rest with minimal. A variant locked under a type it does not belong to would
      // be ignored.
      l.set("type", v == std::string("taca") ? "classico" : v == std::string("cubo") ? "moderno" : "minimal");
      l.set("variant", v);
      const Config c = generatePot(seed, l);
      const std::string var = v;
      if (var == "tronco") {
        // The stored radius is the drawn one divided by the base; the height uses the drawn one.
        Rng e = makeRng(seed).fork("forma/minimal/tronco");
        // Replays the first draw of the tronco stream: a radius from 0.06 to 0.2 in 0.005 steps.
        const double r = e.range(0.06, 0.2, 0.005);
        // The expected radius is r / base rounded to the nearest 0.005. For example, r = 0.1 with
        // base 1.25 gives 0.08, which is 16 steps, so 0.08. Because the stored radius must be
        // below r, base is greater than 1.
        EXPECT_NEAR(c.num("radius"), std::floor(r / c.num("base") / 0.005 + 0.5) * 0.005, 1e-12);
        EXPECT_LT(c.num("radius"), r);
        // The height must be at least 1.4 times the drawn radius; the 0.0026 slack covers about
        // half of a 5 mm rounding step.
        EXPECT_GE(c.num("height"), r * 1.4 - 0.0026);
        EXPECT_NE(c.str("stand"), "suporte");
        ++tronco;
      } else if (var == "tigela") {
        EXPECT_NE(c.str("stand"), "prato");
        ++tigela;
      } else if (var == "ovo" || var == "esfera") {
        EXPECT_NE(c.str("stand"), "prato");
        ++ovo;
      } else if (var == "taca") {
        // Under taca, footH must lie within 0.38 to 0.5, allowing 1e-9 either side.
        EXPECT_GE(c.num("footH"), 0.38 - 1e-9);
        EXPECT_LE(c.num("footH"), 0.5 + 1e-9);
      } else if (var == "cubo") {
        EXPECT_EQ(c.num("legs"), 4);
      }
    }
  }
  EXPECT_GT(tronco + tigela + ovo, 0);
}

TEST(PotRoll, FitsFollowsThePools) {
  const Pool none;
  // An empty pool accepts any seed.
  EXPECT_TRUE(potFits("abc", nullptr, none));
  const Pool onlyClassic = {{"potTypes", {"classico"}}};
  // With no locks, the seed's own roll decides; "abc" rolls minimal, so a classico-only pool
  // rejects it.
  EXPECT_FALSE(potFits("abc", nullptr, onlyClassic));  // abc is minimal
  EXPECT_TRUE(potFits("a", nullptr, onlyClassic));
  Locks typeLocked = potDefaultLocks();
  typeLocked.set("type", "minimal");
  // A locked type passes the pool check even when the pool leaves that type out; the same holds
  // for a locked material below.
  EXPECT_TRUE(potFits("abc", &typeLocked, onlyClassic));  // a locked type passes

  const Pool onlyTerracota = {{"materials", {"terracota"}}};
  EXPECT_FALSE(potFits("abc", nullptr, onlyTerracota));
  Locks matLocked = potDefaultLocks();
  matLocked.set("material", "vidro");
  EXPECT_TRUE(potFits("abc", &matLocked, onlyTerracota));
}

TEST(PotRoll, PoolEntries) {
  const auto pool = potPool();
  // There are two entries, types first and then materials, and each holds pairs of id and display
  // label.
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0].key, "potTypes");
  EXPECT_EQ(pool[0].label, "Vasos");
  EXPECT_EQ(pool[0].options,
            (std::vector<std::pair<std::string, std::string>>{
                {"classico", "Clássico"}, {"moderno", "Moderno"}, {"minimal", "Minimalista"}}));
  EXPECT_EQ(pool[1].key, "materials");
  EXPECT_EQ(pool[1].label, "Materiais");
  // There are twenty materials, beginning with terracota and ending with reboco.
  ASSERT_EQ(pool[1].options.size(), 20u);
  EXPECT_EQ(pool[1].options.front(), (std::pair<std::string, std::string>{"terracota", "Terracota"}));
  EXPECT_EQ(pool[1].options.back(), (std::pair<std::string, std::string>{"reboco", "Reboco de argila"}));
}

}  // namespace
}  // namespace mobris
