// The pot with a plant: parts derived from the composite's seed, the seed
// operations on the whole, the plant's placement in the pot, cloning, the
// scene-file keys (with hostile entries and unreadable parts), and the
// composite built, joined and split in a live scene.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/effective_config.h"
#include "core/objects.h"
#include "core/scene_file.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "generators/combo/combo_generator.h"
#include "generators/combo/combo_object.h"
#include "generators/essentials.h"
#include "tests/support/time_bounds.h"

namespace mobris {
namespace {

// Registers the essentials pack and fetches the combo generator. The ASSERT in SetUp stops the
// test when that kind is missing.
struct ComboTest : ::testing::Test {
  EditorContext context;
  GeneratorPtr gen;

  void SetUp() override {
    registerEssentials(context);
    gen = context.registry.generatorFor("combo");
    ASSERT_TRUE(gen);
  }

  // Creates through the generator and downcasts. The result is null when the object is not a
  // ComboObject, and EXPECT reports that without stopping, since this helper returns a value.
  std::shared_ptr<ComboObject> make(const std::string& seed) {
    auto combo = std::dynamic_pointer_cast<ComboObject>(gen->create(seed));
    EXPECT_TRUE(combo);
    return combo;
  }

  // Builds a stand-alone part of the given kind. The generator lookup is not checked, so the kind
  // must be registered.
  ObjectPtr part(const std::string& kind, const std::string& seed) {
    return context.registry.generatorFor(kind)->create(seed);
  }

  Record keysOf(const ObjectState& o) { return objectKeys(context, o); }

  // The object read from one scene-file entry of the composite.
  ObjectPtr load(const Record& entry) { return loadObject(context, gen, entry); }
};

// Stats that carry only bounds and a slot record, which is what plantPlacement and comboFacts read
// in these tests.
Stats withSlot(Record slot, Bounds bounds = {0.2, 0.3, 0}) {
  Stats s;
  s.bounds = bounds;
  s.slot = std::move(slot);
  return s;
}

TEST_F(ComboTest, DescriptorSitsBetweenPlantAndTable) {
  EXPECT_EQ(gen->label, "Conjunto");
  EXPECT_EQ(gen->yaml, "conjunto");
  EXPECT_EQ(gen->order, 30);
  ASSERT_TRUE(gen->joins);
  EXPECT_EQ(*gen->joins, std::make_pair(std::string("pot"), std::string("plant")));
  const std::vector<std::pair<std::string, std::string>> parts = {{"pot", "Vaso"}, {"plant", "Planta"}};
  EXPECT_EQ(gen->parts, parts);
  std::vector<std::string> order;
  for (const auto& g : context.registry.sortedGenerators()) order.push_back(g->kind);
  ASSERT_GE(order.size(), 4u);
  // The first four generators in sorted order must be pot, plant, combo, table, which places the
  // composite (order 30) between plant and table.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"pot", "plant", "combo", "table"}));
}

TEST_F(ComboTest, SeedAbcGivesTheKnownPotAndPlant) {
  auto combo = make("abc");
  EXPECT_EQ(combo->seed(), "abc");
  EXPECT_TRUE(combo->followsSeed());
  EXPECT_EQ(combo->selected(), "combo");
  // The composite's own config holds only the fitting settings. Pot and plant settings live in the
  // parts, whose seeds are the composite's seed plus "/vaso" and "/planta".
  EXPECT_EQ(combo->config(), comboFittingDefaults());

  const ObjectPtr& pot = combo->pot();
  EXPECT_EQ(pot->seed(), "abc/vaso");
  const Config& p = pot->config();
  EXPECT_EQ(p.str("type"), "moderno");
  EXPECT_EQ(p.str("variant"), "cubo");
  EXPECT_DOUBLE_EQ(p.num("radius"), 0.15);
  EXPECT_DOUBLE_EQ(p.num("height"), 0.28);
  EXPECT_DOUBLE_EQ(p.num("squareness"), 7);
  EXPECT_EQ(p.str("stand"), "suporte");
  EXPECT_DOUBLE_EQ(p.num("legs"), 4);
  EXPECT_EQ(p.str("material"), "esmaltada");
  EXPECT_EQ(p.str("color"), "#e3b7a8");

  const ObjectPtr& plant = combo->plant();
  EXPECT_EQ(plant->seed(), "abc/planta");
  EXPECT_EQ(plant->config().str("type"), "samambaia");
  EXPECT_DOUBLE_EQ(plant->config().num("fronds"), 46);
  EXPECT_DOUBLE_EQ(plant->config().num("height"), 0.32);

  // Blank seeds are drawn, never kept empty.
  for (const char* blank : {"", "   "}) {
    ObjectPtr o = gen->create(std::string(blank));
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->seed().empty());
    // A drawn seed is also used to derive the part seeds.
    EXPECT_EQ(o->parts()->at("pot")->seed(), o->seed() + "/vaso");
  }
}

TEST_F(ComboTest, ReseedingKeepsPartLocksAndDropsTheirAdjustments) {
  auto combo = make("abc");
  ObjectPtr plant = combo->plant();
  plant->setLock("type", "cactos");
  plant->set(Config{{"height", 0.9}});
  // The part's own setSeed pushes one entry onto the part's history.
  plant->setSeed("feito-a-mao");  // the user's own seed on the part, remembered by the part
  ASSERT_EQ(plant->history().size(), 1u);

  // The seed is trimmed before use. The old seed "abc" goes onto the composite's history only.
  combo->setSeed("  xyz  ");
  EXPECT_EQ(combo->seed(), "xyz");
  EXPECT_EQ(combo->history(), std::vector<std::string>{"abc"});
  EXPECT_EQ(combo->pot()->seed(), "xyz/vaso");
  EXPECT_EQ(plant->seed(), "xyz/planta");  // overwritten even after a hand-made seed
  EXPECT_EQ(plant->config().str("type"), "cactos");
  // The plant's config equals a fresh generate from the new part seed with its locks. So the lock
  // "cactos" survives, while the height adjustment of 0.9 is dropped.
  EXPECT_EQ(plant->config(), context.registry.generatorFor("plant")->generate("xyz/planta", plant->locks()));
  EXPECT_EQ(plant->history().size(), 1u);  // the parts' histories are left alone
  EXPECT_TRUE(combo->pot()->history().empty());

  // Blank or unchanged seeds do nothing.
  for (const char* same : {"", "  ", "xyz", " xyz "}) {
    combo->setSeed(same);
    EXPECT_EQ(combo->seed(), "xyz") << same;
    EXPECT_EQ(combo->history().size(), 1u) << same;
  }

  // back restores the previous seed and re-derives both part seeds from it. A second back on an
  // empty history keeps "abc".
  combo->back();
  EXPECT_EQ(combo->seed(), "abc");
  EXPECT_TRUE(combo->history().empty());
  EXPECT_EQ(combo->pot()->seed(), "abc/vaso");
  EXPECT_EQ(plant->seed(), "abc/planta");
  combo->back();  // nothing left
  EXPECT_EQ(combo->seed(), "abc");

  // 51 draws on top of the one entry overflow the limit. The history then holds kHistoryLimit
  // entries, and the oldest, "abc", is no longer at the front.
  for (int i = 0; i < 51; ++i) combo->randomize();
  EXPECT_EQ(combo->history().size(), kHistoryLimit);
  EXPECT_NE(combo->history().front(), "abc");
  EXPECT_EQ(combo->pot()->seed(), combo->seed() + "/vaso");
}

TEST_F(ComboTest, SetMergesFittingOnlyAndResetFollowsTheSeedOnlyWhenItShould) {
  auto combo = make("abc");
  // set keeps only fitting keys. "scale" is merged, while the pot or plant key "height" is
  // dropped.
  combo->set(Config{{"scale", 1.5}, {"height", 3.0}});
  EXPECT_DOUBLE_EQ(combo->config().num("scale"), 1.5);
  EXPECT_FALSE(combo->config().has("height"));

  combo->pot()->setSeed("outro");
  combo->plant()->set(Config{{"height", 0.9}});
  // On a composite that follows its seed, reset restores the fitting defaults, re-derives the
  // pot's seed ("outro" back to "abc/vaso"), and undoes the plant's height of 0.9 back to 0.32.
  combo->reset();
  EXPECT_EQ(combo->config(), comboFittingDefaults());
  EXPECT_EQ(combo->pot()->seed(), "abc/vaso");
  EXPECT_DOUBLE_EQ(combo->plant()->config().num("height"), 0.32);

  // Joined from two objects: reset leaves the parts' seeds until the composite's seed changes once.
  ObjectPtr pot = part("pot", "p1");
  ObjectPtr plant = part("plant", "q1");
  plant->set(Config{{"height", 0.9}});
  // A composite joined from two existing objects holds those very objects and does not follow its
  // seed at first.
  auto joined = std::dynamic_pointer_cast<ComboObject>(gen->fromParts({{"pot", pot}, {"plant", plant}}));
  ASSERT_TRUE(joined);
  EXPECT_FALSE(joined->followsSeed());
  EXPECT_EQ(joined->pot(), pot);  // the very states of the joined objects
  joined->reset();
  EXPECT_EQ(pot->seed(), "p1");
  EXPECT_EQ(plant->seed(), "q1");
  EXPECT_NE(plant->config().num("height"), 0.9);  // the part's own adjustments are undone
  // The first seed change makes it follow its seed, so the part seeds become derived ones.
  joined->setSeed("novo");
  EXPECT_TRUE(joined->followsSeed());
  EXPECT_EQ(pot->seed(), "novo/vaso");

  // select: the whole or a part, nothing else.
  joined->select("plant");
  EXPECT_EQ(joined->selected(), "plant");
  // An unknown name leaves the selection as it was. Only "combo" and the part kinds are accepted.
  joined->select("mesa");
  EXPECT_EQ(joined->selected(), "plant");
  joined->select("combo");
  EXPECT_EQ(joined->selected(), "combo");

  // Without both parts there is no composite.
  EXPECT_EQ(gen->fromParts({{"pot", pot}}), nullptr);
  EXPECT_EQ(gen->fromParts({{"pot", pot}, {"plant", nullptr}}), nullptr);
  EXPECT_THROW(ComboObject(&context, "x", pot, nullptr, false), std::invalid_argument);
}

TEST_F(ComboTest, CloneCopiesPartsFittingAndWhetherItFollowsItsSeed) {
  ObjectPtr pot = part("pot", "p1");
  ObjectPtr plant = part("plant", "q1");
  plant->setLock("leafTex", "ficus");
  ObjectPtr joined = gen->fromParts({{"pot", pot}, {"plant", plant}});
  joined->set(Config{{"scale", 2.0}});

  ObjectPtr copy = cloneObject(context, *joined);
  auto* c = dynamic_cast<ComboObject*>(copy.get());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->seed(), joined->seed());
  EXPECT_FALSE(c->followsSeed());
  EXPECT_EQ(c->config(), joined->config());
  // The clone holds new part objects, not the source's pointers, but with equal seeds, locks and
  // configs.
  EXPECT_NE(c->pot(), pot);
  EXPECT_EQ(c->pot()->seed(), "p1");
  EXPECT_EQ(c->plant()->locks(), plant->locks());
  EXPECT_EQ(c->plant()->config(), plant->config());
  // "Desfazer" on the copy keeps the parts it copied, as on the source.
  c->reset();
  EXPECT_EQ(c->pot()->seed(), "p1");
  EXPECT_EQ(c->plant()->seed(), "q1");
  // The copy is independent.
  c->plant()->set(Config{{"height", 1.1}});
  EXPECT_NE(plant->config().num("height"), 1.1);

  auto seeded = cloneObject(context, *make("abc"));
  EXPECT_TRUE(dynamic_cast<ComboObject&>(*seeded).followsSeed());
}

TEST_F(ComboTest, PlantScaleAndPlacement) {
  const Stats pot = withSlot(Record{{"radius", 0.08}, {"y", 0.25}});
  const Stats plant = withSlot(Record{{"radius", 0.1}});
  struct Case {
    const char* what;
    Config fitting;
    double scale;
    double y;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"fit on", comboFittingDefaults(), 0.68, 0.245},
      {"fit off", Config{{"fit", false}, {"scale", 1.5}, {"sink", 0.01}}, 1.5, 0.24},
      {"fit and scale", Config{{"fit", true}, {"scale", 2.0}, {"sink", 0.0}}, 1.36, 0.25},
      // Through the field table: a negative scale is kept at the slider's
      // minimum, a sink that is not finite and a fit that is not a boolean fall back.
      {"hostile", effectiveConfig(Config{{"fit", "sim"}, {"scale", -2.0}, {"sink", inf}}, comboPanel()), 0.3 * 0.68,
       0.245},
  };
  for (const Case& c : cases) {
    const PlantPlacement place = plantPlacement(c.fitting, pot, plant);
    EXPECT_NEAR(place.scale, c.scale, 1e-12) << c.what;
    EXPECT_NEAR(place.y, c.y, 1e-12) << c.what;
  }
  // A plant that fits is not enlarged; a base of 0 or unknown never divides.
  EXPECT_DOUBLE_EQ(plantPlacement(comboFittingDefaults(), pot, withSlot(Record{{"radius", 0.05}})).scale, 1);
  // A base radius of zero, below zero, or NaN is treated as unknown, and the scale is 1 with no
  // division.
  for (double base : {0.0, -1.0, std::nan("")})
    EXPECT_DOUBLE_EQ(plantPlacement(comboFittingDefaults(), pot, withSlot(Record{{"radius", base}})).scale, 1)
        << base;
  // With an empty plant slot and a raw negative scale, the result is still 1.
  EXPECT_DOUBLE_EQ(plantPlacement(Config{{"scale", -2.0}}, pot, withSlot(Record{})).scale, 1);
}

TEST_F(ComboTest, FactsTellWhetherThePlantFits) {
  auto combo = make("abc");
  // Facts stay empty until both the pot and the plant have stats.
  EXPECT_TRUE(comboFacts(*combo).empty());  // until both parts have reported
  combo->pot()->setStats(withSlot(Record{{"radius", 0.08}, {"y", 0.25}}));
  EXPECT_TRUE(comboFacts(*combo).empty());
  combo->plant()->setStats(withSlot(Record{{"radius", 0.1}}));
  auto lines = [&] {
    std::vector<std::string> out;
    for (const RichText& t : comboFacts(*combo)) out.push_back(plainText(t));
    return out;
  };
  EXPECT_EQ(lines(), (std::vector<std::string>{"Slot do vaso: raio livre 8.0 cm · terra a 25.0 cm do chão",
                                               "Slot da planta: base com raio 10.0 cm",
                                               "Encaixe: planta reduzida para caber · escala 0.68×"}));
  combo->set(Config{{"fit", false}});
  // With fit off, the scale shows as 1.00 and the fact reports the base as larger than the pot's
  // opening.
  EXPECT_EQ(lines().back(), "Encaixe: a base é maior que a boca do vaso · escala 1.00×");
  combo->plant()->setStats(withSlot(Record{{"radius", 0.068}}));
  // A base of 0.068 is under the pot's free radius of 0.08, so the plant fits at scale 1.00.
  EXPECT_EQ(lines().back(), "Encaixe: a planta cabe no vaso · escala 1.00×");
}

TEST_F(ComboTest, SaveWritesOnlyWhatTheSeedDoesNotGive) {
  auto combo = make("abc");
  // A fresh composite writes only its seed, because everything else is derived from it.
  EXPECT_EQ(Value(keysOf(*combo)).serialize(), R"({"seed":"abc"})");

  combo->set(Config{{"scale", 1.5}, {"fit", true}});
  combo->plant()->setLock("leafTex", "ficus");
  EXPECT_EQ(Value(keysOf(*combo)).serialize(),
            R"({"seed":"abc","encaixe":{"scale":1.5},"planta":{"seed":"abc/planta","travas":{"leafTex":"ficus"}}})");

  // Parts with seeds of their own are written with them.
  ObjectPtr joined = gen->fromParts({{"pot", part("pot", "p1")}, {"plant", part("plant", "q1")}});
  const Record keys = keysOf(*joined);
  EXPECT_EQ(keys.get("vaso").asRecord().str("seed"), "p1");
  EXPECT_EQ(keys.get("planta").asRecord().str("seed"), "q1");

  // Written keys read back into the same composite.
  ObjectPtr back = load(keysOf(*combo));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seed(), "abc");
  EXPECT_EQ(back->config(), combo->config());
  EXPECT_EQ(back->parts()->at("plant")->locks(), combo->plant()->locks());
  EXPECT_EQ(back->parts()->at("pot")->config(), combo->pot()->config());
  EXPECT_FALSE(dynamic_cast<ComboObject&>(*back).followsSeed());
}

TEST_F(ComboTest, HostileEntriesLoadWithSoundParts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Record entry;
    double scale;
    double sink;
  };
  const Case cases[] = {
      {"no seed", Record{}, 1, 0.005},
      {"empty seed", Record{{"seed", ""}}, 1, 0.005},
      {"blank seed", Record{{"seed", "   "}}, 1, 0.005},
      {"everything wrong",
       Record{{"seed", ""},
              {"vaso", 7.0},
              {"planta", Record{{"travas", Record{{"type", "nada"}}}}},
              {"encaixe", Record{{"scale", -2.0}, {"sink", inf}}}},
       0.3, 0.005},
      {"wrong types", Record{{"seed", 12.0}, {"encaixe", Record{{"fit", "sim"}, {"scale", "2"}, {"sink", 1.0}}}}, 1,
       0.05},
      {"encaixe not a map", Record{{"seed", "k"}, {"encaixe", 3.0}, {"planta", "x"}}, 1, 0.005},
  };
  for (const Case& c : cases) {
    ObjectPtr o = load(c.entry);
    ASSERT_TRUE(o) << c.what;
    EXPECT_FALSE(o->seed().empty()) << c.what;
    // A drawn or converted seed never contains spaces or tabs, and the part seeds are derived from
    // it.
    EXPECT_EQ(o->seed().find_first_of(" \t"), std::string::npos) << c.what;
    const auto* parts = o->parts();
    ASSERT_TRUE(parts) << c.what;
    ASSERT_TRUE(parts->at("pot")) << c.what;
    ASSERT_TRUE(parts->at("plant")) << c.what;
    EXPECT_EQ(parts->at("pot")->seed(), o->seed() + "/vaso") << c.what;
    EXPECT_EQ(parts->at("plant")->seed(), o->seed() + "/planta") << c.what;
    EXPECT_TRUE(o->config().flag("fit", false)) << c.what;
    EXPECT_DOUBLE_EQ(o->config().num("scale"), c.scale) << c.what;
    EXPECT_DOUBLE_EQ(o->config().num("sink"), c.sink) << c.what;
  }
  // A number seed reads as its text; an unknown species lock is kept for the file.
  EXPECT_EQ(load(cases[4].entry)->seed(), "12");
  ObjectPtr wrong = load(cases[3].entry);
  EXPECT_EQ(wrong->parts()->at("plant")->locks().str("type"), "nada");
  EXPECT_EQ(keysOf(*wrong).get("planta").asRecord().get("travas").asRecord().str("type"), "nada");
}

TEST(ComboWithoutPlant, UnreadablePartKeepsTheEntryAsMissing) {
  EditorContext context;
  PackDescriptor pack = essentialsPack(context);
  // Removes the plant generator from the essentials pack before registering it, so the combo kind
  // exists but its plant part cannot be built.
  std::erase_if(pack.generators, [](const Generator& g) { return g.kind == "plant"; });
  context.registry.registerPack(pack);
  GeneratorPtr gen = context.registry.generatorFor("combo");
  ASSERT_TRUE(gen);
  const Record entry{{"seed", "abc"}, {"planta", Record{{"seed", "q"}}}};
  // Neither loading an entry nor creating from a seed can give a composite without its plant, so
  // both return nullptr.
  EXPECT_EQ(loadObject(context, gen, entry), nullptr);
  EXPECT_EQ(gen->create(std::string("abc")), nullptr);

  std::vector<std::string> log;
  const SceneData data = parseScene(
      context, "versao: 1\nobjetos:\n  - nome: C\n    tipo: conjunto\n    seed: abc\n    planta:\n      seed: q\n",
      [&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(data.content.roots.size(), 1u);
  const auto& object = data.content.nodes.at(data.content.roots[0])->object;
  ASSERT_TRUE(object);
  // The scene parser still keeps the entry, as a missing object whose raw record holds the
  // original "planta" data for writing back.
  EXPECT_TRUE(object->isMissing());
  EXPECT_EQ(object->raw().get("planta").asRecord().str("seed"), "q");
}

TEST_F(ComboTest, FitsAndRandomizeFollowBothPartPools) {
  context.style.setPool("potTypes", {"minimal"});
  context.style.setPool("plantTypes", {"cactos"});
  // Seed "abc" gives a modern pot and a fern, which are outside both pools, so fits is false for
  // it.
  EXPECT_FALSE(gen->fits("abc", nullptr, context.style.pool()));  // a modern pot and a fern
  auto combo = make("abc");
  combo->randomize();
  EXPECT_EQ(combo->pot()->config().str("type"), "minimal");
  EXPECT_EQ(combo->plant()->config().str("type"), "cactos");
  // Both randomize and creation without a seed draw parts only from the restricted pools.
  ObjectPtr fresh = gen->create(std::nullopt);
  EXPECT_EQ(fresh->parts()->at("pot")->config().str("type"), "minimal");
  EXPECT_EQ(fresh->parts()->at("plant")->config().str("type"), "cactos");
}

// The composite in a live scene: built through the display, joined and split.
struct ComboSceneTest : ComboTest {
  std::unique_ptr<SceneStore> store;
  ViewerSettings viewer;
  std::unique_ptr<DisplayModel> display;

  // Any line the display logs turns into a test failure.
  void SetUp() override {
    ComboTest::SetUp();
    store = std::make_unique<SceneStore>(context);
    display = std::make_unique<DisplayModel>(context, *store, viewer);
    display->setLog([](const std::string& line) { ADD_FAILURE() << line; });
  }

  // Returns the top-level child group of the shown object that belongs to the given part kind. It
  // returns null when the object is not shown or has no such group.
  const DisplayGroup* group(const std::string& id, const std::string& partKind) {
    const DisplayObject* shown = display->object(id);
    if (!shown) return nullptr;
    for (const DisplayGroup& g : shown->root.children)
      if (g.partKind == partKind) return &g;
    return nullptr;
  }
};

TEST_F(ComboSceneTest, BuildCombinesThePartsStatistics) {
  const std::string id = *store->add("combo", Pos3{0, 0, 0}, false);
  store->node(id)->object->setSeed("abc");
  display->sync();
  ObjectPtr combo = store->node(id)->object;
  const Stats& pot = *combo->parts()->at("pot")->stats();
  const Stats& plant = *combo->parts()->at("plant")->stats();
  ASSERT_TRUE(combo->stats());
  const Stats& all = *combo->stats();
  // Combined stats are the sum of the parts' triangles. The bounds use the plant scaled by the fit
  // scale and raised to place.y: radius and height take the larger of pot and plant, and minY is
  // at most 0.
  EXPECT_EQ(all.tris, pot.tris + plant.tris);
  const PlantPlacement place = plantPlacement(comboFittingDefaults(), pot, plant);
  EXPECT_DOUBLE_EQ(all.bounds.radius, std::max(pot.bounds.radius, plant.bounds.radius * place.scale));
  EXPECT_DOUBLE_EQ(all.bounds.height, std::max(pot.bounds.height, place.y + plant.bounds.height * place.scale));
  EXPECT_DOUBLE_EQ(all.bounds.minY, std::min(0.0, place.y + plant.bounds.minY * place.scale));
  // The composite's slot radius comes from the pot's bounds radius.
  EXPECT_DOUBLE_EQ(all.slot.num("radius"), pot.bounds.radius);
  EXPECT_EQ(store->extents().at(id).tris, all.tris);  // the scene reports its extent
  const DisplayGroup* plantGroup = group(id, "plant");
  ASSERT_TRUE(plantGroup);
  EXPECT_DOUBLE_EQ(plantGroup->pos[1], place.y);
  // The plant's own soil disc is not shown inside the pot.
  for (const DisplayMesh& m : plantGroup->meshes)
    if (m.name == "terra") EXPECT_FALSE(m.visible);

  // The fitting settings move the plant without rebuilding anything.
  combo->set(Config{{"fit", false}, {"scale", 2.0}});
  // With fit off, the given scale 2.0 is applied directly to the plant group.
  EXPECT_TRUE(display->sync());
  EXPECT_DOUBLE_EQ(group(id, "plant")->scale, 2.0);
}

TEST_F(ComboSceneTest, HostileCompositeBuildsQuicklyAndFinite) {
  // Two composites are parsed: one with no keys at all, and one with an empty seed, a number for
  // "vaso", an unknown species lock, and a negative scale with an infinite sink.
  const std::string text =
      "versao: 1\nobjetos:\n"
      "  - tipo: conjunto\n"
      "  - tipo: conjunto\n    seed: \"\"\n    vaso: 7\n    planta: {travas: {type: nada}}\n"
      "    encaixe: {scale: -2, sink: .inf}\n";
  SceneData data = parseScene(context, text);
  ASSERT_TRUE(store->replace(std::move(data.content)));
  const auto start = std::chrono::steady_clock::now();
  display->sync();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The build must finish within 5 seconds scaled by the time-bound factor. All bounds must be
  // finite, and the plant's scale must be finite and positive.
  EXPECT_LT(seconds, 5.0 * test::kTimeBoundFactor);
  for (const std::string& id : store->roots()) {
    ObjectPtr o = store->node(id)->object;
    ASSERT_FALSE(o->isMissing());
    ASSERT_TRUE(o->stats());
    for (double v : {o->stats()->bounds.radius, o->stats()->bounds.height, o->stats()->bounds.minY})
      EXPECT_TRUE(std::isfinite(v));
    const DisplayGroup* plant = group(id, "plant");
    ASSERT_TRUE(plant);
    EXPECT_TRUE(std::isfinite(plant->pos[1]) && std::isfinite(plant->scale) && plant->scale > 0);
  }
}

TEST_F(ComboSceneTest, SplitThenJoinGivesANewSeedAndKeepsThePartSeeds) {
  const std::string id = *store->add("combo", Pos3{0, 0, 0}, false);
  ObjectPtr combo = store->node(id)->object;
  combo->setSeed("abc");
  display->sync();
  ObjectPtr pot = combo->parts()->at("pot");
  ObjectPtr plant = combo->parts()->at("plant");
  // split returns the new node id for each part kind. The nodes hold the composite's own part
  // objects, and the plant ends up selected.
  auto made = store->split(id);
  ASSERT_TRUE(made);
  EXPECT_EQ(store->node(made->at("pot"))->object, pot);
  EXPECT_EQ(store->node(made->at("plant"))->object, plant);
  EXPECT_EQ(store->selection(), IdList{made->at("plant")});

  // Joining makes a composite with a fresh seed. The parts keep their derived seeds from "abc", so
  // the new composite does not follow its seed.
  auto joined = store->combine(made->at("plant"), made->at("pot"));
  ASSERT_TRUE(joined);
  ObjectPtr again = store->node(*joined)->object;
  EXPECT_EQ(again->kind(), "combo");
  EXPECT_NE(again->seed(), "abc");
  EXPECT_EQ(again->parts()->at("pot"), pot);
  EXPECT_EQ(pot->seed(), "abc/vaso");
  EXPECT_EQ(plant->seed(), "abc/planta");
  EXPECT_FALSE(dynamic_cast<ComboObject&>(*again).followsSeed());
}

}  // namespace
}  // namespace mobris
