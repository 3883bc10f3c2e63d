/*
 * Tests for the table generator: its descriptor and place in the built-in pack, how locks treat
 * hand edits, panel titles, footers, hints and field labels, material slots and the shape key, and
 * builds from damaged configs. Each test gets a fresh EditorContext and a Generator made from it,
 * then calls the generator's function members (generate, build, shapeKey, mats, panel, editPath)
 * next to free functions such as generateTable, tableBaseMessages and tableEffectiveConfig. The
 * helpers fieldOf, messages and finiteMesh read panel fields, base messages and mesh output.
 */
#include "generators/table/table_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "core/objects.h"
#include "generators/essentials.h"
#include "generators/table/table_roll.h"
#include "procedural/mesh/color.h"

namespace mobris {
namespace {

// context is declared before gen on purpose: members are initialised in declaration order, so
// makeTableGenerator receives an already constructed context.
class TableGeneratorTest : public ::testing::Test {
 protected:
  EditorContext context;
  Generator gen = makeTableGenerator(context);
};

// Searches section by section, field by field, and returns the first field whose key matches, or
// nullptr when none does.
const SchemaField* fieldOf(const PanelDescription& panel, const std::string& key) {
  for (const auto& s : panel.sections)
    for (const auto& f : s.fields)
      if (f.k == key) return &f;
  return nullptr;
}

// Joins the plain text of every base message with no separator, so a config with no messages
// yields "" (the fitting "ret"/"treno" case below).
std::string messages(const Config& c) {
  std::string out;
  for (const auto& m : tableBaseMessages(c)) out += plainText(m);
  return out;
}

// Checks only vertex positions of each part plus the bounds radius and height; normals and uvs are
// not read. A mesh with zero triangles also fails.
bool finiteMesh(const GeneratedMesh& m) {
  for (const auto& p : m.parts)
    for (float f : p.geometry.position)
      if (!std::isfinite(f)) return false;
  return std::isfinite(m.bounds.radius) && std::isfinite(m.bounds.height) && m.tris > 0;
}

TEST_F(TableGeneratorTest, Descriptor) {
  EXPECT_EQ(gen.kind, "table");
  EXPECT_EQ(gen.label, "Mesa");
  EXPECT_EQ(gen.yaml, "mesa");
  EXPECT_EQ(gen.order, 40);
  EXPECT_EQ(gen.icon, "table");
  EXPECT_EQ(gen.defaultLocks, (Locks{{"use", "auto"}, {"variant", "auto"}, {"topMat", "auto"}, {"baseMat", "auto"}}));
  EXPECT_EQ(gen.materials, (std::vector<std::string>{"topMat", "baseMat"}));
  EXPECT_EQ(gen.pool.size(), 4u);
  ASSERT_TRUE(gen.editPath);
  // A config freshly rolled from "abc" with default locks does not take the path edit mode;
  // setting follow, or the "caminho" shape, does.
  EXPECT_FALSE(gen.editPath(gen.generate("abc", gen.defaultLocks)));
  EXPECT_TRUE(gen.editPath(Config{{"follow", true}}));
  EXPECT_TRUE(gen.editPath(Config{{"shape", "caminho"}}));
  ASSERT_TRUE(gen.build && gen.shapeKey && gen.mats && gen.fits);
  EXPECT_GT(gen.build(gen.generate("abc", gen.defaultLocks), {}).tris, 0);

  // The built-in pack lists it right after the pot, the plant and the pot with a plant.
  PackDescriptor pack = essentialsPack(context);
  // ASSERT_GE guards the four indexed reads below from going out of range.
  ASSERT_GE(pack.generators.size(), 4u);
  EXPECT_EQ(pack.generators[0].kind, "pot");
  EXPECT_EQ(pack.generators[1].kind, "plant");
  EXPECT_EQ(pack.generators[2].kind, "combo");
  EXPECT_EQ(pack.generators[3].kind, "table");
}

TEST_F(TableGeneratorTest, LocksKeepOrDropHandEdits) {
  ObjectPtr table = gen.create(std::string("abc"));
  ASSERT_EQ(table->config(), generateTable("abc", tableDefaultLocks()));
  // The edit to height is made before any lock changes, so each later expectation shows whether
  // that lock kept or rolled over the edit.
  table->set(Config{{"height", 0.6}});
  table->setLock("topMat", "pedra");
  EXPECT_EQ(table->config().num("height"), 0.6);  // a material lock keeps the edit
  EXPECT_EQ(table->config().str("topMat"), "pedra");
  EXPECT_EQ(table->config().str("variant"), "industrial");

  table->setLock("variant", "bloco");
  // A style lock rolls the config again, so the hand-set height of 0.6 is lost, while topMat stays
  // "pedra" because its own lock still holds it.
  EXPECT_NE(table->config().num("height"), 0.6);  // a style lock re-rolls
  EXPECT_EQ(table->config().str("variant"), "bloco");
  EXPECT_EQ(table->config().str("topMat"), "pedra");

  table->setLock("use", "jantar");
  // Locking use resets the variant lock to auto, since a variant chosen for another use may not
  // apply.
  EXPECT_EQ(table->locks().str("variant"), "auto");
  EXPECT_EQ(table->config().str("use"), "jantar");
}

TEST_F(TableGeneratorTest, PanelTitleFooterAndHints) {
  const Config abc = generateTable("abc", tableDefaultLocks());
  const PanelDescription& panel = gen.panel;
  EXPECT_EQ(panel.titleFor(abc), "Mesa de centro");
  EXPECT_EQ(panel.titleFor(Config{{"use", "lateral"}}), "Mesa lateral / canto");
  EXPECT_EQ(panel.titleFor(Config{{"use", "jantar"}}), "Mesa jantar");
  EXPECT_EQ(panel.seedPhrase, "a mesma mesa");
  ASSERT_TRUE(panel.footer);
  // The footer is a list of segments joined by " · " in plain text; the first segment, the table
  // name, is bold.
  EXPECT_EQ(plainText(panel.footer(abc)), "Mesa industrial · Pernas retas · Madeira");
  EXPECT_TRUE(panel.footer(abc).front().bold);
  Config dining = generateTable("abc", Locks{{"use", "jantar"}});
  EXPECT_EQ(plainText(panel.footer(dining)), "Mesa cascata · Cascata · Pedra");
  dining.set("variant", "jan_classica");
  EXPECT_EQ(panel.footer(dining).front().text, "Mesa clássica");
  // An unknown variant id is shown raw after "Mesa" rather than dropped.
  dining.set("variant", "xyz");
  EXPECT_EQ(panel.footer(dining).front().text, "Mesa xyz");

  // A base that does not fit the top is explained with its own label, or the raw id.
  EXPECT_EQ(messages(Config{{"shape", "redonda"}, {"legs", "treno"}}),
            "Trenó de metal não serve nesta forma de tampo: a mesa usa pernas retas.");
  EXPECT_EQ(messages(Config{{"shape", "ret"}, {"legs", "xyz"}}),
            "xyz não serve nesta forma de tampo: a mesa usa pernas retas.");
  EXPECT_EQ(messages(Config{{"shape", "ret"}, {"legs", "treno"}}), "");

  // Labels and visibility that depend on the config.
  const SchemaField* thick = fieldOf(panel, "legThick");
  ASSERT_TRUE(thick);
  EXPECT_EQ(thick->labelFor(Config{{"legs", "pedestal"}}), "Raio da coluna");
  EXPECT_EQ(thick->labelFor(Config{{"legs", "conica"}}), "Espessura das pernas");
  EXPECT_FALSE(thick->visible(Config{{"legs", "cascata"}}));
  const SchemaField* width = fieldOf(panel, "width");
  EXPECT_EQ(width->labelFor(Config{{"shape", "redonda"}}), "Diâmetro");
  // With follow set, the width field on a round top is relabelled to the strip width instead of
  // the diameter.
  EXPECT_EQ(width->labelFor(Config{{"shape", "redonda"}, {"follow", true}}), "Largura da faixa");
  EXPECT_FALSE(width->visible(Config{{"shape", "ret"}, {"follow", true}}));
  EXPECT_FALSE(fieldOf(panel, "depth")->visible(Config{{"shape", "redonda"}}));
  EXPECT_TRUE(fieldOf(panel, "doorW")->visible(Config{{"legs", "armario"}, {"shape", "caminho"}}));
  EXPECT_FALSE(fieldOf(panel, "doors")->visible(Config{{"legs", "armario"}, {"follow", true}}));
  EXPECT_EQ(fieldOf(panel, "splay")->unitSuffix(), "°");
}

TEST_F(TableGeneratorTest, MaterialsAndShapeKey) {
  Config c = generateTable("abc", tableDefaultLocks());
  const SlotMaterials mats = gen.mats(c);
  ASSERT_EQ(mats.size(), 3u);
  EXPECT_EQ(mats[0].first, "top");
  EXPECT_EQ(mats[0].second.material, "madeira");
  EXPECT_EQ(mats[0].second.color, "#6b4226");
  EXPECT_EQ(mats[1].second.color, "#c9a24a");
  EXPECT_EQ(mats[2].first, "core");
  EXPECT_EQ(mats[2].second.material, "metal");
  // The third slot, "core", is metal tinted with the base colour shaded by 0.3.
  EXPECT_EQ(mats[2].second.color, shade("#c9a24a", 0.3));

  const Quality q{};
  const std::string key = gen.shapeKey(c, q);
  Config recoloured = c;
  recoloured.set("topColor", "#000000");
  recoloured.set("baseColor", "#ffffff");
  // Colours are left out of the shape key, so recolouring needs no rebuild; a height change does.
  EXPECT_EQ(gen.shapeKey(recoloured, q), key);
  Config moved = c;
  moved.set("height", 0.5);
  EXPECT_NE(gen.shapeKey(moved, q), key);
  // Another material rebuilds only when its texture tile differs.
  Config sameTile = c, otherTile = c;
  sameTile.set("topMat", "nogueira");  // tile as madeira
  otherTile.set("topMat", "pedra");
  // Written as an equality of two booleans so it holds whatever tiles the catalogue gives: same
  // tile gives same key, different tile gives a different key.
  EXPECT_EQ(findMaterial("nogueira")->tile == findMaterial("madeira")->tile, gen.shapeKey(sameTile, q) == key);
  EXPECT_EQ(findMaterial("pedra")->tile == findMaterial("madeira")->tile, gen.shapeKey(otherTile, q) == key);
  // Quality is part of the key, so a different quality never reuses a cached mesh.
  EXPECT_NE(gen.shapeKey(c, Quality{2, 0, false}), key);
}

// Hand-edited scene files: every value the build cannot use is made safe
// without touching the stored config, and the build stays small and finite.
Value pathOf(std::initializer_list<std::array<double, 3>> nodes) {
  // Each node becomes a three-number array, x, z and parent index, with -1 marking the root.
  Array a;
  for (const auto& n : nodes) a.push_back(Value(Array{n[0], n[1], n[2]}));
  return Value(a);
}

// A drawn path the build cannot use is kept as stored, the table stands on
// the straight default, and the footer says so (only while it follows a path).
TEST_F(TableGeneratorTest, FooterTellsOfAnUnusedPath) {
  const std::string limits =
      "Caminho fora dos limites (2 a 1000 pontos, ±50 m, até 200 m, em árvore): a mesa usa o caminho reto padrão.";
  const std::string unreadable =
      "Caminho ilegível (cada ponto é [x, z, pai] em números): a mesa usa o caminho reto padrão.";
  struct Case {
    const char* name;
    Value path;
    std::string notice;
  };
  // Worked cases: "too far" puts x at 50.2, past ±50 m; "too long" has three legs of about 90 m
  // each, near 270 m in total against the 200 m cap; "a cycle" makes nodes 1 and 2 each other's
  // parent; "two roots" has two parents of -1.
  const std::vector<Case> cases = {
      {"too far", pathOf({{0, 0, -1}, {50.2, 0, 0}}), limits},
      {"too long", pathOf({{-45, 0, -1}, {45, 0, 0}, {-45, 1, 1}, {45, 2, 2}}), limits},
      {"a cycle", pathOf({{0, 0, -1}, {1, 0, 2}, {1, 1, 1}}), limits},
      {"two roots", pathOf({{0, 0, -1}, {1, 0, -1}}), limits},
      {"text for a number", Value(Array{Value(Array{0.0, 0.0, -1}), Value(Array{Value("1"), Value(0.0), Value(0)})}),
       unreadable},
      {"not a list", Value("reto"), unreadable},
      {"usable", pathOf({{0, 0, -1}, {1, 0, 0}, {1, 1, 1}}), ""},
      {"none", Value(), ""},
  };
  Config straight = generateTable("abc", tableDefaultLocks());
  straight.set("follow", true);
  // Triangle count of the straight default path, the yardstick for every unusable path below.
  const int tris = gen.build(straight, {}).tris;
  const std::string summary = plainText(gen.panel.footer(straight));
  EXPECT_EQ(summary, "Mesa industrial · Pernas retas · Madeira");
  for (const Case& k : cases) {
    Config c = straight;
    c.set("path", k.path);
    // A notice is appended after " · " only for unusable paths; a usable path or no path leaves
    // the summary unchanged.
    EXPECT_EQ(plainText(gen.panel.footer(c)), summary + (k.notice.empty() ? "" : " · " + k.notice)) << k.name;
    if (!k.notice.empty()) {
      // An unusable path must build exactly the straight default, so its triangle count matches.
      EXPECT_EQ(gen.build(c, {}).tris, tris) << k.name;
    }
    // With follow off the stored path is ignored, so no notice shows even for a broken one.
    c.set("follow", false);
    EXPECT_EQ(plainText(gen.panel.footer(c)), summary) << k.name;
  }
}

TEST_F(TableGeneratorTest, HostileConfigsBuild) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<std::string, Value>> cases = {
      {"width", -1.0},
      {"legThick", 0.0},
      {"legCount", 1e9},
      {"doors", 1e9},
      {"splay", 90.0},
      {"legs", "xyz"},
      {"variant", "xyz"},
      {"height", nan},
      {"top", 1e300},
      {"path", "não é lista"},
      {"path", Value(Array{Value(Array{0.0, 0.0, -1}), Value(Array{nan, 0.0, 0})})},
      {"path", Value(Array{Value(Array{0.0, 0.0, -1}), Value(Array{1e300, 0.0, 0})})},
      {"path", Value(Array{Value(Array{0.0, 0.0, 1.5}), Value(Array{1.0, 0.0, 99})})},
      {"path", Value(Array{Value(Array{0.0, 0.0, 0}), Value(Array{1.0, 0.0, -1}), Value(Array{1.0, 1.0, -1})})},
      {"path", Value(Array{Value(Array{0.0, 0.0, 1}), Value(Array{1.0, 0.0, 0})})},
      {"path", Value(Array{Value(Array{0.0, 0.0, -1}), Value(Array{0.0, 0.0, 0}), Value(Array{0.0, 0.0, 1})})},
  };
  // Six bases times two follow settings times sixteen cases gives 192 builds, each from a fresh
  // roll so one case cannot leak into the next.
  for (const std::string base : {"quadrada", "grampo", "armario", "ripas", "pedestal", "treno"}) {
    for (const bool follow : {false, true}) {
      for (const auto& [key, value] : cases) {
        Config c = generateTable("abc", tableDefaultLocks());
        c.set("legs", base);
        c.set("follow", follow);
        c.set(key, value);
        // The copy lets the test confirm that building leaves the stored config exactly as it was.
        const Config stored = c;
        const GeneratedMesh m = gen.build(c, {});
        EXPECT_EQ(c, stored);
        EXPECT_TRUE(finiteMesh(m)) << base << " " << key << "=" << value.serialize().substr(0, 60);
        // A bound on output size: inputs such as 1e9 legs must be clamped rather than built.
        EXPECT_LT(m.tris, 200000) << base << " " << key;
        EXPECT_FALSE(gen.mats(c).empty());
      }
    }
  }
  // 100 000 points: far past any usable path, so the default one, quickly.
  for (const bool follow : {false, true}) {
    Config c = generateTable("abc", tableDefaultLocks());
    c.set("legs", "armario");
    c.set("follow", follow);
    Array many;
    // Points lie on a 100 by 1000 grid spaced 0.01 m, each parented to the one before, so it is a
    // single chain of 100 000 nodes, far beyond the 1000-point limit.
    for (int i = 0; i < 100000; ++i) many.push_back(Value(Array{0.01 * (i % 100), 0.01 * (i / 100), i - 1}));
    c.set("path", Value(std::move(many)));
    const GeneratedMesh m = gen.build(c, {});
    EXPECT_TRUE(finiteMesh(m));
    EXPECT_EQ(c.get("path").asArray().size(), 100000u);
    // The shape key serialises the rejected path as null, so a huge path does not enter the cache
    // key.
    EXPECT_NE(gen.shapeKey(c, {}).find("\"path\":null"), std::string::npos);
  }
  // Unknown bases build straight legs; counts and the splay are bounded.
  Config c = generateTable("abc", tableDefaultLocks());
  c.set("legs", "xyz");
  const GeneratedMesh unknown = gen.build(c, {});
  int legs = 0;
  // Legs are counted by part name; the unknown base "xyz" must give four straight legs.
  for (const auto& p : unknown.parts) legs += p.name == "Perna";
  EXPECT_EQ(legs, 4);
  // The effective config clamps: 1e9 legs and doors fall to 64, a 90° splay to 60, zero thickness
  // to 0.008, negative width to 0.2, and the "caminho" shape becomes "ret" with follow set.
  const Config eff = tableEffectiveConfig(Config{{"legCount", 1e9}, {"doors", 1e9}, {"splay", 90.0}, {"legThick", 0.0},
                                                 {"width", -1.0}, {"shape", "caminho"}});
  EXPECT_EQ(eff.num("legCount"), 64);
  EXPECT_EQ(eff.num("doors"), 64);
  EXPECT_EQ(eff.num("splay"), 60);
  EXPECT_EQ(eff.num("legThick"), 0.008);
  EXPECT_EQ(eff.num("width"), 0.2);
  EXPECT_EQ(eff.str("shape"), "ret");
  EXPECT_TRUE(eff.flag("follow"));
}

}  // namespace
}  // namespace mobris
