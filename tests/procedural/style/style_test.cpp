/*
 * Exercises StyleStore, which holds the current style values (detail, bevel, flat, surface, clay
 * colour and a pool of named lists) and a preset name derived from them. apply copies a preset's
 * values in and names it, set merges a partial patch, setPool replaces one pool list, and load
 * rebuilds from defaults. After set, load or a change of extra presets the name is recomputed as
 * the first preset, built-ins before extras, whose detail, bevel, flat and surface equal the
 * current ones exactly, or "personalizado" when none does. Subscribers receive a before and after
 * snapshot for each call that changes something.
 */
#include "procedural/style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mobris {
namespace {

struct Recorder {
  // The callback keeps this Recorder's address, so a Recorder must stay where it was built for as
  // long as the store can notify it.
  explicit Recorder(StyleStore& store) {
    store.subscribe([this](const StyleChange& c) { changes.push_back(c); });
  }
  std::vector<StyleChange> changes;
};

// Builds a partial update field by field.
struct Patch {
  // Only the fields a chain sets get values; the rest stay unset, and set leaves those store
  // values alone.
  StylePatch p;
  Patch& detail(double v) { p.detail = v; return *this; }
  Patch& bevel(double v) { p.bevel = v; return *this; }
  Patch& flat(bool v) { p.flat = v; return *this; }
  Patch& surface(std::string v) { p.surface = std::move(v); return *this; }
  Patch& clay(std::string v) { p.clay = std::move(v); return *this; }
  // Lets a temporary Patch be passed straight to set; the temporary lives to the end of the full
  // expression.
  operator const StylePatch&() const { return p; }
};

StylePreset packPreset(std::string id, double detail, double bevel, bool flat, std::string surface) {
  StylePreset p;
  p.id = std::move(id);
  p.label = "Do pacote";
  p.detail = detail;
  p.bevel = bevel;
  p.flat = flat;
  p.surface = std::move(surface);
  // A non-empty pack marks the preset as coming from a pack; clay and pool are left unset.
  p.pack = "modern-cozy";
  return p;
}

TEST(StylePresets, BuiltinTableInOrder) {
  struct Row {
    const char* id;
    const char* label;
    double detail, bevel;
    bool flat;
    const char* surface;
  };
  const std::vector<Row> rows = {
      {"realista", "Realista", 1, 0, false, "texturas"},
      {"suave", "Suave", 1.4, 0.002, false, "texturas"},
      {"estilizado", "Estilizado", 0.6, 0.004, false, "cores"},
      {"lowpoly", "Low poly", 0.3, 0.003, true, "cores"},
      {"argila", "Argila", 1, 0.002, false, "argila"},
  };
  const auto& presets = builtinPresets();
  ASSERT_EQ(presets.size(), rows.size());
  StyleStore store;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(presets[i].id, rows[i].id);
    EXPECT_EQ(presets[i].label, rows[i].label);
    EXPECT_TRUE(presets[i].pack.empty());
    // Applying a preset gives exactly its four values and its id back.
    store.apply(rows[i].id);
    EXPECT_EQ(store.detail(), rows[i].detail);
    EXPECT_EQ(store.bevel(), rows[i].bevel);
    EXPECT_EQ(store.flat(), rows[i].flat);
    EXPECT_EQ(store.surface(), rows[i].surface);
    EXPECT_EQ(store.preset(), rows[i].id);
    // matchPreset derives the name from the values alone, and for each built-in it agrees with the
    // applied id.
    EXPECT_EQ(store.matchPreset(), rows[i].id);
  }
  EXPECT_EQ(surfaceLabel("texturas"), "Texturas");
  EXPECT_EQ(surfaceLabel("cores"), "Cores chapadas");
  EXPECT_EQ(surfaceLabel("argila"), "Argila");
}

TEST(StyleStoreTest, DefaultsAreRealista) {
  StyleStore store;
  EXPECT_EQ(store.preset(), "realista");
  EXPECT_EQ(store.quality(), (Quality{1, 0, false}));
  EXPECT_EQ(store.surface(), "texturas");
  EXPECT_EQ(store.clay(), "#d8d2c8");
  EXPECT_TRUE(store.pool().empty());
}

TEST(StyleStoreTest, DetailAwayFromSuaveAndBackRecomputesPreset) {
  StyleStore store;
  Recorder rec(store);
  store.apply("suave");
  EXPECT_EQ(store.preset(), "suave");
  store.set(Patch().detail(1.45));
  EXPECT_EQ(store.preset(), "personalizado");
  store.set(Patch().detail(1.4));
  EXPECT_EQ(store.preset(), "suave");
  // Three notifications: the apply and both sets; index 1 is the move to 1.45, which no preset
  // has.
  ASSERT_EQ(rec.changes.size(), 3u);
  EXPECT_EQ(rec.changes[1].before.preset, "suave");
  EXPECT_EQ(rec.changes[1].after.preset, "personalizado");
  EXPECT_EQ(rec.changes[1].after.detail, 1.45);
}

TEST(StyleStoreTest, RecomputationTakesFirstMatchingPresetAndIgnoresClay) {
  StyleStore store;
  store.set(Patch().detail(0.3).bevel(0.003).flat(true).surface("cores").clay("#ff0000"));
  // The clay colour matches no preset, yet lowpoly is still found: clay takes no part in matching.
  EXPECT_EQ(store.preset(), "lowpoly");
  // A value only near the preset's does not match.
  store.set(Patch().bevel(0.0030000001));
  EXPECT_EQ(store.preset(), "personalizado");
}

TEST(StyleStoreTest, RealistaAfterPackStyleWithPoolKeepsPool) {
  StyleStore store;
  StylePreset cozy = packPreset("aconchegante", 1.2, 0.001, false, "texturas");
  cozy.clay = "#aabbcc";
  cozy.pool = Pool{{"sofaStyles", {"modular", "chesterfield"}}, {"rugStyles", {"berbere"}}};
  store.setExtraPresets({cozy});

  store.apply("aconchegante");
  EXPECT_EQ(store.preset(), "aconchegante");
  EXPECT_EQ(store.clay(), "#aabbcc");
  ASSERT_EQ(store.pool().size(), 2u);

  store.apply("realista");
  EXPECT_EQ(store.preset(), "realista");
  EXPECT_EQ(store.detail(), 1);
  // realista sets neither clay nor pool, so applying it leaves the pack's clay and pool in place.
  EXPECT_EQ(store.clay(), "#aabbcc");  // realista has no clay of its own
  EXPECT_EQ(store.pool(), cozy.pool.value());
}

TEST(StyleStoreTest, PackPresetJoinsListAndMatchesAfterBuiltins) {
  StyleStore store;
  // Same four values as "argila": the built-in one comes first in the list.
  StylePreset twin = packPreset("gemeo", 1, 0.002, false, "argila");
  StylePreset own = packPreset("proprio", 0.8, 0.001, true, "texturas");
  store.setExtraPresets({twin, own});
  const auto all = store.presets();
  // Extra presets follow the five built-ins, hence indices 5 and 6.
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[5].id, "gemeo");
  EXPECT_EQ(all[6].id, "proprio");
  EXPECT_EQ(all[6].pack, "modern-cozy");

  store.apply("gemeo");
  EXPECT_EQ(store.preset(), "gemeo");  // apply names the chosen preset
  // Matching scans built-ins first, so the twin's values give argila while the applied name stays
  // gemeo.
  EXPECT_EQ(store.matchPreset(), "argila");

  store.set(Patch().detail(0.8).bevel(0.001).flat(true).surface("texturas"));
  EXPECT_EQ(store.preset(), "proprio");
  // The pack goes away: nothing matches any more.
  store.setExtraPresets({});
  // Removing the extras recomputes the name at once.
  EXPECT_EQ(store.preset(), "personalizado");
}

TEST(StyleStoreTest, PresetMissingFieldsTakesDefaults) {
  StyleStore store;
  store.apply("lowpoly");
  StylePreset partial;
  partial.id = "so-cores";
  partial.label = "Só cores";
  partial.surface = "cores";
  partial.pack = "p";
  store.setExtraPresets({partial});
  store.apply("so-cores");
  // Quality fields the preset leaves unset take the defaults 1, 0 and false, not lowpoly's 0.3,
  // 0.003 and true.
  EXPECT_EQ(store.quality(), (Quality{1, 0, false}));
  EXPECT_EQ(store.surface(), "cores");
  EXPECT_EQ(store.preset(), "so-cores");
}

TEST(StyleStoreTest, UnknownPresetAndNoOpChangesNotifyNothing) {
  StyleStore store;
  Recorder rec(store);
  store.apply("nao-existe");
  store.apply("realista");  // already the current state
  store.set(Patch().detail(1));
  store.setPool("potTypes", {});
  // setPool with an empty list adds the key: a real change.
  EXPECT_EQ(store.preset(), "realista");
  // The one change is the first setPool; the unknown id, the repeated apply and the unchanged
  // detail send nothing.
  EXPECT_EQ(rec.changes.size(), 1u);
  store.setPool("potTypes", {});
  EXPECT_EQ(rec.changes.size(), 1u);
}

TEST(StyleStoreTest, SetPoolReplacesOneKeyWithoutRecomputingPreset) {
  StyleStore store;
  StylePreset twin = packPreset("gemeo", 1, 0, false, "texturas");  // same values as realista
  store.setExtraPresets({twin});
  store.apply("gemeo");
  // Attached after apply, so only the three setPool calls are counted.
  Recorder rec(store);
  store.setPool("potTypes", {"vaso"});
  store.setPool("plantTypes", {"cacto"});
  store.setPool("potTypes", {"cuia", "bacia"});
  // realista would match these values first, so keeping gemeo shows setPool does not recompute the
  // name.
  EXPECT_EQ(store.preset(), "gemeo");
  const Pool expected = {{"potTypes", {"cuia", "bacia"}}, {"plantTypes", {"cacto"}}};
  EXPECT_EQ(store.pool(), expected);
  EXPECT_EQ(rec.changes.size(), 3u);
}

TEST(StyleStoreTest, LoadStartsFromDefaultsAndRecomputes) {
  StyleStore store;
  store.apply("argila");
  store.set(Patch().clay("#123456"));
  store.setPool("rugStyles", {"listrado"});
  Recorder rec(store);

  StylePatch saved;
  saved.detail = 0.6;
  saved.bevel = 0.004;
  saved.surface = "cores";
  saved.pool = Pool{{"sofaStyles", {"modular"}}};
  // load starts from defaults, not from the argila state built above, and sends one notification
  // for the whole change.
  store.load(saved);
  EXPECT_EQ(store.preset(), "estilizado");
  EXPECT_EQ(store.clay(), "#d8d2c8");  // back to the default
  EXPECT_EQ(store.flat(), false);
  const Pool expected = {{"sofaStyles", {"modular"}}};
  EXPECT_EQ(store.pool(), expected);  // the old rug list is gone
  ASSERT_EQ(rec.changes.size(), 1u);

  store.load({});
  // An empty patch gives back exactly the default values.
  EXPECT_EQ(store.values(), StyleValues{});
}

TEST(StylePool, ListLookup) {
  const Pool pool = {{"a", {"x"}}, {"b", {}}};
  ASSERT_NE(poolList(pool, "a"), nullptr);
  EXPECT_EQ(poolList(pool, "a")->front(), "x");
  // An empty list is still found; only a missing key gives nullptr.
  EXPECT_TRUE(poolList(pool, "b")->empty());
  EXPECT_EQ(poolList(pool, "c"), nullptr);
}

}  // namespace
}  // namespace mobris
