/*
 * Checks the seeded roll that turns a seed string and a set of Locks into a table Config: the
 * exact values seed "abc" yields, pinned uses and glass tops, style frequencies over many seeds,
 * locks that fall outside their options, each style's preset and materials, the effective base,
 * pool fitting and the pool entries. The tests rely on the same seed and locks always giving the
 * same Config, so they can compare whole configs with ==. The locksWith and seedOf helpers build
 * the lock sets and seeds the tests share.
 */
#include "generators/table/table_roll.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "generators/table/table_generator.h"

namespace mobris {
namespace {

// Starts from the default locks and overrides only the listed keys.
Locks locksWith(std::initializer_list<std::pair<std::string, Value>> items) {
  Locks l = tableDefaultLocks();
  for (const auto& [k, v] : items) l.set(k, v);
  return l;
}

// Gives "s0", "s1", …, a distinct seed for each i.
std::string seedOf(int i) { return "s" + std::to_string(i); }

TEST(TableRoll, SeedAbcGivesAnIndustrialCentreTable) {
  const Config c = generateTable("abc", tableDefaultLocks());
  const std::vector<std::string> keys = {
      "variant", "use",    "shape",    "follow", "path",   "width",   "depth",    "turn",     "curve",    "height",
      "top",     "corner", "edge",     "rim",    "legs",   "legCount", "rails",   "legThick", "doors",    "doorW",
      "doorSide", "plinth", "inset",   "splay",  "apron",  "shelf",   "topMat",   "topColor", "baseMat",  "baseColor"};
  // The full key list is compared in order, so adding, removing or reordering a key in the
  // generator fails this test.
  EXPECT_EQ(c.keys(), keys);
  EXPECT_EQ(c.str("variant"), "industrial");
  EXPECT_EQ(c.str("use"), "centro");
  EXPECT_EQ(c.str("shape"), "ret");
  EXPECT_TRUE(c.get("path").isNull());
  EXPECT_EQ(c.num("width"), 0.9);
  EXPECT_EQ(c.num("depth"), 0.7000000000000001);  // 140 × 0.005, not rounded further
  EXPECT_EQ(c.num("height"), 0.425);
  EXPECT_EQ(c.num("top"), 0.055);
  EXPECT_EQ(c.num("edge"), 0.003);
  EXPECT_EQ(c.str("legs"), "quadrada");
  EXPECT_EQ(c.num("legThick"), 0.03);
  EXPECT_EQ(c.num("inset"), 0.035);
  EXPECT_FALSE(c.flag("shelf"));
  EXPECT_EQ(c.str("topMat"), "madeira");
  EXPECT_EQ(c.str("topColor"), "#6b4226");
  EXPECT_EQ(c.str("baseMat"), "metal");
  EXPECT_EQ(c.str("baseColor"), "#c9a24a");
}

// Locking only the use still rolls a style for it: seed "abc" under "jantar" draws jan_cascata,
// with stone top and base of one colour.
TEST(TableRoll, PinnedDiningAndGlassTops) {
  const Config dining = generateTable("abc", locksWith({{"use", "jantar"}}));
  EXPECT_EQ(dining.str("variant"), "jan_cascata");
  EXPECT_EQ(dining.str("use"), "jantar");
  EXPECT_EQ(dining.num("width"), 1.96);
  EXPECT_EQ(dining.str("legs"), "cascata");
  EXPECT_EQ(dining.str("topMat"), "pedra");
  EXPECT_EQ(dining.str("topColor"), "#6e5140");
  EXPECT_EQ(dining.str("baseMat"), "pedra");
  EXPECT_EQ(dining.str("baseColor"), "#6e5140");

  // Seed "t12" with no locks is one that draws a glass top over a metal base.
  const Config glass = generateTable("t12", tableDefaultLocks());
  EXPECT_EQ(glass.str("variant"), "cascata");
  EXPECT_EQ(glass.str("topMat"), "vidro");
  EXPECT_EQ(glass.str("topColor"), "#cfe8d8");
  EXPECT_EQ(glass.str("baseMat"), "metal");
  EXPECT_EQ(glass.str("baseColor"), "#e2c27a");
}

// Draw frequencies over many seeds: with no locks every table is a centre
// table and `retangular` comes 3 times in 23; a dining lock draws its seven
// styles alike.
TEST(TableRoll, StyleWeights) {
  // 6900 is 300 × 23, so retangular expects 900 draws; the 0.015 tolerance allows about 103 either
  // way, and 1/7 for each dining style is about 986 ± 138.
  constexpr int kSeeds = 6900;
  std::map<std::string, int> centre, dining;
  for (int i = 0; i < kSeeds; ++i) {
    const std::string seed = seedOf(i);
    const std::string style = rollTableStyle(seed, tableDefaultLocks());
    // With no use lock, every drawn style must belong to centro.
    ASSERT_EQ(tableStyleUse(style), "centro") << seed;
    ++centre[style];
    ++dining[rollTableStyle(seed, locksWith({{"use", "jantar"}}))];
  }
  // All eleven centre styles must turn up at least once across the seeds.
  ASSERT_EQ(centre.size(), 11u);
  EXPECT_NEAR(centre["retangular"] / double(kSeeds), 3.0 / 23, 0.015);
  EXPECT_NEAR(centre["ripada"] / double(kSeeds), 2.0 / 23, 0.015);
  ASSERT_EQ(dining.size(), 7u);
  for (const auto& [style, n] : dining) {
    EXPECT_EQ(tableStyleUse(style), "jantar");
    EXPECT_NEAR(n / double(kSeeds), 1.0 / 7, 0.02) << style;
  }
}

TEST(TableRoll, LocksOutsideTheirOptionsAreIgnored) {
  const Config plain = generateTable("abc", tableDefaultLocks());
  // An unknown use acts as centro; a style of another use, or no style, is re-rolled.
  EXPECT_EQ(generateTable("abc", locksWith({{"use", "cozinha"}})), plain);
  EXPECT_EQ(generateTable("abc", locksWith({{"variant", "jan_oval"}})), plain);
  EXPECT_EQ(generateTable("abc", locksWith({{"variant", "xyz"}})), plain);
  // A top material outside its list and a base material outside its list are both dropped.
  EXPECT_EQ(generateTable("abc", locksWith({{"topMat", "veludo"}, {"baseMat", "vidro"}})), plain);
  // Locking the style the seed drew changes nothing: the preset stream is named after the style alone.
  for (int i = 0; i < 50; ++i) {
    const std::string seed = seedOf(i);
    for (const std::string use : {"centro", "lateral", "jantar", "aparador"}) {
      const Config rolled = generateTable(seed, locksWith({{"use", use}}));
      EXPECT_EQ(generateTable(seed, locksWith({{"use", use}, {"variant", rolled.str("variant")}})), rolled) << seed;
    }
  }
}

TEST(TableRoll, EveryStyleUsesItsPresetAndMaterials) {
  std::set<std::string> seen;
  // Locks each use together with each of its styles and rolls 40 seeds for every pair.
  for (const auto& [use, label] : tableUses()) {
    for (const auto& [style, styleLabel] : tableStyles(use)) {
      seen.insert(style);
      for (int i = 0; i < 40; ++i) {
        const Config c = generateTable(seedOf(i), locksWith({{"variant", style}, {"use", use}}));
        ASSERT_EQ(c.str("variant"), style);
        EXPECT_EQ(c.str("use"), use) << style;
        EXPECT_NE(std::find(tableTopMaterials().begin(), tableTopMaterials().end(), c.str("topMat")),
                  tableTopMaterials().end());
        EXPECT_NE(std::find(tableBaseMaterials().begin(), tableBaseMaterials().end(), c.str("baseMat")),
                  tableBaseMaterials().end())
            << style << " " << c.str("baseMat");
        // What the rolls produce is what a build uses: nothing is out of range.
        EXPECT_EQ(Value(tableEffectiveConfig(c)).serialize(), Value(c).serialize()) << style << " " << seedOf(i);
      }
    }
  }
  // 29 is 11 + 6 + 7 + 5, so no style name is shared between two uses.
  EXPECT_EQ(seen.size(), 29u);
  EXPECT_EQ(tableStyles("centro").size(), 11u);
  EXPECT_EQ(tableStyles("lateral").size(), 6u);
  EXPECT_EQ(tableStyles("jantar").size(), 7u);
  EXPECT_EQ(tableStyles("aparador").size(), 5u);
}

TEST(TableRoll, GlassTopWithSameBaseGetsAnotherMaterial) {
  std::set<std::string> bases;
  for (int i = 0; i < 200; ++i) {
    // The top is locked to glass while the base material still varies by seed.
    const Config m = rollTableMaterial(seedOf(i), "retangular", locksWith({{"topMat", "vidro"}}));
    ASSERT_EQ(m.str("topMat"), "vidro");
    bases.insert(m.str("baseMat"));
    // Painted bases are left out of the colour check.
    if (m.str("baseMat") != "pintado") {
      EXPECT_NE(m.str("baseColor"), m.str("topColor"));
    }
  }
  // Over 200 seeds each of the four base materials must appear.
  EXPECT_EQ(bases, (std::set<std::string>{"madeira", "nogueira", "pintado", "metal"}));
  // A base of the top's own material takes the top's colour.
  const Config same = rollTableMaterial("abc", "rustica", tableDefaultLocks());
  EXPECT_EQ(same.str("baseMat"), same.str("topMat"));
  EXPECT_EQ(same.str("baseColor"), same.str("topColor"));
  // Painted bases draw from their own short list.
  for (int i = 0; i < 100; ++i) {
    const Config m = rollTableMaterial(seedOf(i), "bandeja", locksWith({{"topMat", "madeira"}, {"baseMat", "pintado"}}));
    EXPECT_TRUE(std::set<std::string>({"#1d1e20", "#2f4a5c", "#f0eee9"}).count(m.str("baseColor"))) << seedOf(i);
  }
  // An unknown style rolls the materials of the style the seed gives.
  EXPECT_EQ(rollTableMaterial("abc", "xyz", tableDefaultLocks()),
            rollTableMaterial("abc", "industrial", tableDefaultLocks()));
}

TEST(TableRoll, EffectiveBase) {
  struct Case {
    Config config;
    std::string base;
  };
  // Round and oval tops turn treno and armario into quadrada, while pedestal, cascata and a
  // path-following caixa stay; c stays only on the round top here, and an unknown base becomes
  // quadrada.
  const std::vector<Case> cases = {
      {Config{{"shape", "redonda"}, {"legs", "treno"}}, "quadrada"},
      {Config{{"shape", "oval"}, {"legs", "armario"}}, "quadrada"},
      {Config{{"shape", "oval"}, {"legs", "pedestal"}}, "pedestal"},
      {Config{{"shape", "ret"}, {"legs", "cascata"}}, "cascata"},
      {Config{{"shape", "redonda"}, {"follow", true}, {"legs", "caixa"}}, "caixa"},
      {Config{{"shape", "ret"}, {"follow", true}, {"legs", "c"}}, "quadrada"},
      {Config{{"shape", "caminho"}, {"legs", "c"}}, "quadrada"},
      {Config{{"shape", "redonda"}, {"legs", "c"}}, "c"},
      {Config{{"shape", "ret"}, {"legs", "xyz"}}, "quadrada"},
  };
  for (const Case& c : cases) EXPECT_EQ(tableEffectiveBase(c.config), c.base) << c.config.str("legs");
}

TEST(TableRoll, FitsFollowsTheStylePoolOfTheRolledUse) {
  const std::string drawn = rollTableStyle("abc", tableDefaultLocks());  // industrial
  const Pool other{{"tableStyles", {"bloco"}}};
  // With no locks the table fits only when the pool's tableStyles include the style the seed
  // draws, here industrial.
  EXPECT_FALSE(tableFits("abc", nullptr, other));
  EXPECT_TRUE(tableFits("abc", nullptr, Pool{{"tableStyles", {"bloco", drawn}}}));
  // Styles of other uses do not narrow the centre tables.
  EXPECT_TRUE(tableFits("abc", nullptr, Pool{{"tableStyles", {"jan_oval", "apa_console"}}}));
  // An empty pool narrows nothing, so anything fits.
  EXPECT_TRUE(tableFits("abc", nullptr, Pool{}));
  // A locked style fits; a style lock from another use counts as no lock.
  const Locks ripada = locksWith({{"variant", "ripada"}});
  // Locking ripada makes the style fixed, and the test expects a locked style to fit even though
  // the pool names only bloco.
  EXPECT_TRUE(tableFits("abc", &ripada, other));
  const Locks foreign = locksWith({{"variant", "jan_oval"}});
  // jan_oval belongs to jantar, so without a use lock it is ignored and the seed's industrial draw
  // is checked against bloco.
  EXPECT_FALSE(tableFits("abc", &foreign, other));
  const Locks dining = locksWith({{"use", "jantar"}});
  // Under a dining lock the pool names no dining style, so it does not narrow the draw.
  EXPECT_TRUE(tableFits("abc", &dining, other));
  // A pool naming only jan_oval does narrow dining, and seed "abc" draws jan_cascata, which it
  // excludes.
  EXPECT_FALSE(tableFits("abc", &dining, Pool{{"tableStyles", {"jan_oval"}}}));
}

TEST(TableRoll, PoolHasOneEntryPerUse) {
  const std::vector<PoolEntry> pool = tablePool();
  // The entries follow the use order centro, lateral, jantar, aparador.
  ASSERT_EQ(pool.size(), 4u);
  const std::vector<std::string> labels = {"Mesas · Centro", "Mesas · Lateral / canto", "Mesas · Jantar",
                                           "Mesas · Aparador"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pool[i].key, "tableStyles");
    EXPECT_EQ(pool[i].label, labels[i]);
  }
  // The dining entry's first option pairs the style key with its display label.
  EXPECT_EQ(pool[2].options.front(), (std::pair<std::string, std::string>{"jan_classica", "Clássica"}));
  // Five options, the same count tableStyles gives for aparador.
  EXPECT_EQ(pool[3].options.size(), 5u);
}

}  // namespace
}  // namespace mobris
