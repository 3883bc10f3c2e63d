/*
 * Tests for seeded objects: how a seed and a set of locks roll a config, how seed history, locks,
 * adjustments and resets change it, and how the pack registry lists and finds generators. Each
 * fixture test registers one "pot" generator whose factory comes from defineObject with rollPot
 * and potOptions. Its fits hook counts calls and records the locks it was given, so tests can see
 * what pickSeed and randomize ask of it. ChangeLog subscribes to one object and keeps each
 * notification's field mask, so each test can check which fields a single call reported. The free
 * tests cover the roll helpers, the variant generator builder and registry conflicts, reserved
 * kinds and unregistering.
 */
#include "core/objects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mobris {
namespace {

// A small pot-like kind that rolls the way every built-in kind does: a
// lockable type from the fork "tipo", a variant inside it, shape from a fork
// named after both, and a separate material roll.
const std::vector<std::pair<std::string, double>> kTypes = {{"cuia", 3}, {"bacia", 2}};
// rollPot reads this map with at(type), so each type in kTypes needs an entry here or that lookup
// throws std::out_of_range.
const std::map<std::string, std::vector<std::string>> kVariants = {{"cuia", {"lisa", "canelada"}},
                                                                   {"bacia", {"baixa", "alta"}}};
const std::vector<std::string> kMaterials = {"barro", "concreto", "vidro"};

// Depends only on the seed and the material lock, so the same call serves both inside the full
// roll and as the object's material-only re-roll in potOptions, and both give the same material
// keys for the same seed.
Config rollMaterials(const std::string& seed, const Locks& locks) {
  Rng r = makeRng(seed);
  // Per the RollHelpers test below, this draw comes from a fork named after the seed plus
  // "material", not from r's current position.
  const std::string material = pickedChoice(locks, "material", kMaterials, r, "material");
  // The tone stream is named after the chosen material, so locking another material also changes
  // the tone.
  Rng colour = r.fork("cor/" + material);
  Config m;
  m.set("material", material);
  m.set("tone", colour.range(0, 1));
  return m;
}

// Type is weighted 3 to 2 and drawn from its own fork, the variant is honoured only if it belongs
// to that type, and shape values come from a fork whose name carries both, before materials are
// merged in.
Config rollPot(const std::string& seed, const Locks& locks) {
  Rng r = makeRng(seed);
  // The LockingTheDrawnVariant test expects an unknown type lock to roll exactly as "auto" does.
  const std::string type = weightedChoice(locks, "type", kTypes, r, "tipo");
  const auto& variants = kVariants.at(type);
  // A lock is used only when it names one of this type's variants; "auto" or an unknown value
  // gives nullopt (see LockedChoiceOnlyForKnownOptions).
  const auto lockedVariant = lockedChoice(locks, "variant", variants);
  // The fork name changes with the lock: for type "cuia", "auto" gives "forma/cuia/auto" and a
  // "lisa" lock gives "forma/cuia/lisa", so pinning even the drawn variant moves height and
  // radius.
  Rng shape = r.fork("forma/" + type + "/" + lockedVariant.value_or("auto"));
  // When the variant is not locked it is the first draw from the shape stream, before height and
  // radius.
  const std::string variant = lockedVariant ? *lockedVariant : shape.pick(variants);
  Config c;
  c.set("type", type);
  c.set("variant", variant);
  c.set("height", shape.range(0.2, 0.6, 0.005));
  c.set("radius", shape.range(0.1, 0.3, 0.005));
  // Shape keys come from the shape stream and material keys from rollMaterials with the same seed
  // and locks.
  return mergeRoll(c, rollMaterials(seed, locks));
}

// Every lockable key starts at "auto"; tests compare locks() and rolls against this set.
Locks potLocks() { return Locks{{"type", "auto"}, {"variant", "auto"}, {"material", "auto"}}; }

// Only "material" counts as a material key, so locking it re-rolls through roll and keeps shape
// and adjustments; locking "type" also puts the "variant" lock back to "auto".
ObjectOptions potOptions() {
  ObjectOptions o;
  o.materials = {"material"};
  o.roll = [](const std::string& seed, const Config&, const Locks& locks) { return rollMaterials(seed, locks); };
  o.resets["type"] = {"variant"};
  return o;
}

// Records every change notification from the object, one mask per call, from construction on;
// tests build it after setup calls so only the call under test is recorded.
struct ChangeLog {
  explicit ChangeLog(ObjectState& o) {
    o.subscribe([this](const ObjectChange& c) { masks.push_back(c.fields); });
  }
  std::vector<unsigned> masks;
};

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registers a single pack, "essentials", holding the pot kind; each test gets a fresh context.
    Generator pot;
    pot.kind = "pot";
    pot.label = "Vaso";
    pot.yaml = "vaso";
    pot.order = 10;
    pot.icon = "pot";
    pot.generate = rollPot;
    pot.defaultLocks = potLocks();
    pot.create = defineObject(ctx, "pot", rollPot, potLocks(), potOptions());
    // The fits hook stores whether it was given locks (nullopt when the caller passed none) and
    // judges the roll with those locks or the defaults.
    pot.fits = [this](const std::string& seed, const Locks* locks, const Pool& pool) {
      ++fitsCalls;
      lastFitsLocks = locks ? std::optional<Locks>(*locks) : std::nullopt;
      const Locks used = locks ? *locks : potLocks();
      const Config c = rollPot(seed, used);
      // A locked key skips its pool check, so a locked type or material fits whatever the pool
      // lists.
      return (isLocked(used, "type") || poolAllows(pool, "potTypes", c.str("type"))) &&
             (isLocked(used, "material") || poolAllows(pool, "materials", c.str("material")));
    };
    PackDescriptor pack;
    pack.manifest.id = "essentials";
    pack.generators.push_back(pot);
    ctx.registry.registerPack(pack);
  }

  // create returns the base pointer type; the cast exposes GeneratedObject, and a null result
  // fails the test instead of crashing later.
  std::shared_ptr<GeneratedObject> makePot(const std::string& seed) {
    auto obj = std::dynamic_pointer_cast<GeneratedObject>(ctx.registry.generatorFor("pot")->create(seed));
    EXPECT_NE(obj, nullptr);
    return obj;
  }

  // A seed whose roll is of the given type (searched deterministically).
  static std::string seedOfType(const std::string& type) {
    // No upper bound: it returns the first of "s0", "s1", ... whose default roll has this type,
    // which both test types reach since each has positive weight.
    for (int i = 0;; ++i) {
      std::string s = "s" + std::to_string(i);
      if (rollPot(s, potLocks()).str("type") == type) return s;
    }
  }

  EditorContext ctx;
  // Reset by tests that count how many seeds pickSeed tried.
  int fitsCalls = 0;
  // nullopt after a call means fits was given no locks.
  std::optional<Locks> lastFitsLocks;
};

// A fresh object has no history and no stats until something reports them.
TEST_F(ObjectsTest, CreateRollsFromSeedWithDefaultLocks) {
  auto pot = makePot("abc");
  EXPECT_EQ(pot->kind(), "pot");
  EXPECT_EQ(pot->seed(), "abc");
  EXPECT_EQ(pot->locks(), potLocks());
  EXPECT_EQ(pot->config(), rollPot("abc", potLocks()));
  EXPECT_TRUE(pot->history().empty());
  EXPECT_FALSE(pot->stats().has_value());

  // Without a seed the factory picks one (six characters of 0-9a-z).
  ObjectPtr fresh = ctx.registry.generatorFor("pot")->create(std::nullopt);
  // The generated seed's length is the only property checked; its config still matches rollPot for
  // that seed.
  ASSERT_EQ(fresh->seed().size(), 6u);
  EXPECT_EQ(fresh->config(), rollPot(fresh->seed(), potLocks()));
}

// Whitespace is trimmed; a blank seed, or one equal to the current seed after trimming, changes
// nothing and sends no notification.
TEST_F(ObjectsTest, SetSeedTrimsAndIgnoresBlankOrUnchanged) {
  struct Case {
    const char* text;
    const char* seed;  // expected seed afterwards
    std::size_t history;
  };
  const std::vector<Case> cases = {
      {"  abc \t", "abc", 1}, {"   ", "start", 0}, {"", "start", 0}, {"start", "start", 0}, {" start ", "start", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    auto pot = makePot("start");
    // An adjustment made first shows whether setSeed re-rolled: a real change drops height 9.0, a
    // no-op keeps it.
    pot->set(Config{{"height", 9.0}});
    ChangeLog log(*pot);
    pot->setSeed(c.text);
    EXPECT_EQ(pot->seed(), c.seed);
    EXPECT_EQ(pot->history().size(), c.history);
    if (c.history) {
      EXPECT_EQ(pot->history().back(), "start");
      EXPECT_EQ(pot->config(), rollPot(c.seed, potLocks()));  // adjustment dropped
      ASSERT_EQ(log.masks.size(), 1u);
      // One notification carries all three bits together instead of three separate notifications.
      EXPECT_EQ(log.masks[0], kFieldSeed | kFieldConfig | kFieldHistory);
    } else {
      EXPECT_EQ(pot->config().num("height"), 9.0);
      EXPECT_TRUE(log.masks.empty());
    }
  }
}

// With false as the second argument the seed changes and notifies, but no history entry is added,
// so each keystroke does not push a seed.
TEST_F(ObjectsTest, TypingSeedDoesNotGrowHistory) {
  auto pot = makePot("a");
  ChangeLog log(*pot);
  for (const char* typed : {"ab", "abc", "abcd"}) pot->setSeed(typed, false);
  EXPECT_EQ(pot->seed(), "abcd");
  EXPECT_TRUE(pot->history().empty());
  ASSERT_EQ(log.masks.size(), 3u);
  for (unsigned m : log.masks) EXPECT_EQ(m & kFieldHistory, 0u);
}

// Each randomize pushes the old seed and caps the history at kHistoryLimit, dropping the oldest.
TEST_F(ObjectsTest, FiftyOneRandomizeKeepLastFiftySeeds) {
  auto pot = makePot("first");
  ChangeLog log(*pot);
  std::vector<std::string> seeds = {"first"};
  for (int i = 0; i < 51; ++i) {
    pot->randomize();
    seeds.push_back(pot->seed());
  }
  ASSERT_EQ(pot->history().size(), kHistoryLimit);
  // History holds the 50 seeds before the current one, oldest first; "first" is dropped.
  const std::vector<std::string> expected(seeds.end() - 51, seeds.end() - 1);
  EXPECT_EQ(pot->history(), expected);
  EXPECT_EQ(pot->config(), rollPot(pot->seed(), potLocks()));
  ASSERT_EQ(log.masks.size(), 51u);  // one notification per call
  for (unsigned m : log.masks) EXPECT_TRUE((m & kFieldSeed) && (m & kFieldHistory));
}

// Only "bacia" is allowed by the pool, and material is locked, so every randomized seed must keep
// both; the fits hook must see the object's own locks, not the defaults.
TEST_F(ObjectsTest, RandomizePassesCurrentLocksToTheFitsTest) {
  ctx.style.setPool("potTypes", {"bacia"});
  auto pot = makePot("x");
  pot->setLock("material", "vidro");
  for (int i = 0; i < 20; ++i) {
    pot->randomize();
    EXPECT_EQ(pot->config().str("type"), "bacia");
    EXPECT_EQ(pot->config().str("material"), "vidro");
  }
  ASSERT_TRUE(lastFitsLocks.has_value());
  EXPECT_EQ(lastFitsLocks->str("material"), "vidro");
}

// back restores the previous seed with a clean roll, so the manual height and the unknown "extra"
// key are both gone.
TEST_F(ObjectsTest, BackAfterManualAdjustmentReturnsToRolledPreviousSeed) {
  auto pot = makePot("one");
  pot->setSeed("two");
  pot->set(Config{{"height", 1.25}, {"extra", "x"}});
  EXPECT_EQ(pot->config().num("height"), 1.25);
  ChangeLog log(*pot);
  pot->back();
  EXPECT_EQ(pot->seed(), "one");
  EXPECT_TRUE(pot->history().empty());
  EXPECT_EQ(pot->config(), rollPot("one", potLocks()));
  EXPECT_EQ(log.masks, std::vector<unsigned>{kFieldSeed | kFieldConfig | kFieldHistory});
  // With an empty history back sends no notification.
  pot->back();  // empty history: nothing
  EXPECT_EQ(pot->seed(), "one");
  EXPECT_EQ(log.masks.size(), 1u);
}

// The seed is chosen to roll "cuia" so that the "canelada" variant lock is valid before the type
// changes.
TEST_F(ObjectsTest, TypeLockReleasesVariantAndDropsAdjustments) {
  auto pot = makePot(seedOfType("cuia"));
  pot->setLock("variant", "canelada");
  pot->set(Config{{"height", 0.99}});
  ChangeLog log(*pot);
  // Locking the type resets the variant lock and re-rolls everything, so height 0.99 is lost, all
  // in one notification without a history bit.
  pot->setLock("type", "bacia");
  EXPECT_EQ(pot->locks().str("type"), "bacia");
  EXPECT_EQ(pot->locks().str("variant"), "auto");
  EXPECT_EQ(pot->config(), rollPot(pot->seed(), pot->locks()));
  EXPECT_EQ(pot->config().str("type"), "bacia");
  EXPECT_NE(pot->config().num("height"), 0.99);
  EXPECT_EQ(log.masks, std::vector<unsigned>{kFieldLocks | kFieldConfig});
}

TEST_F(ObjectsTest, MaterialLockKeepsShapeAndAdjustments) {
  auto pot = makePot("abc");
  pot->set(Config{{"height", 0.99}});
  const Config before = pot->config();
  // A material different from the rolled one, so the lock really changes something.
  const std::string other = before.str("material") == "vidro" ? "barro" : "vidro";
  ChangeLog log(*pot);
  pot->setLock("material", other);
  EXPECT_EQ(pot->config().str("material"), other);
  EXPECT_EQ(pot->config().num("height"), 0.99);
  EXPECT_EQ(pot->config().num("radius"), before.num("radius"));
  // The tone is re-rolled with the new material and comes from the material roll alone.
  EXPECT_EQ(pot->config().num("tone"), rollMaterials("abc", pot->locks()).num("tone"));
  EXPECT_EQ(pot->locks().str("variant"), "auto");
  EXPECT_EQ(log.masks, std::vector<unsigned>{kFieldLocks | kFieldConfig});
  // Releasing it re-rolls the seed's own material, still keeping the height.
  pot->setLock("material", "auto");
  EXPECT_EQ(pot->config().str("material"), before.str("material"));
  EXPECT_EQ(pot->config().num("height"), 0.99);
  // reset drops adjustments: the config equals a full roll under the current locks.
  pot->reset();
  EXPECT_EQ(pot->config(), rollPot("abc", pot->locks()));
}

TEST_F(ObjectsTest, LockingTheDrawnVariantDrawsInsideIt) {
  // The shape stream is named after the locked variant, so pinning the variant
  // the seed drew still changes the shape; an unknown value counts as auto.
  const std::string seed = "abc";
  const Config rolled = rollPot(seed, potLocks());
  Locks pinned = potLocks();
  pinned.set("variant", rolled.str("variant"));
  EXPECT_EQ(rollPot(seed, pinned).str("variant"), rolled.str("variant"));
  EXPECT_NE(rollPot(seed, pinned).num("height"), rolled.num("height"));
  Locks unknown = potLocks();
  unknown.set("variant", "nao-existe");
  unknown.set("type", "tambem-nao");
  // Unknown values for both type and variant behave like "auto", leaving the whole roll unchanged.
  EXPECT_EQ(rollPot(seed, unknown), rolled);
}

TEST_F(ObjectsTest, GeneratorObjectResetsVariantOnTypeAndRerollsEverything) {
  // Built without ObjectOptions, yet the test expects it to reset the variant when the type is
  // locked.
  auto obj = generatorObject(ctx, "pot", rollPot, "abc", potLocks());
  obj->setLock("variant", "lisa");
  obj->set(Config{{"height", 0.99}});
  // With no material keys declared, a material lock re-rolls everything and the 0.99 height is
  // lost.
  obj->setLock("material", "vidro");  // no material options: full re-roll
  EXPECT_EQ(obj->config(), rollPot("abc", obj->locks()));
  EXPECT_EQ(obj->locks().str("variant"), "lisa");
  obj->setLock("type", "bacia");
  EXPECT_EQ(obj->locks().str("variant"), "auto");
  EXPECT_EQ(obj->locks().str("material"), "vidro");
}

// A kind with its own lock rule (like the plant's textures): changing
// "material" replaces only that key by its rolled value; the rest re-rolls.
class TextureLockObject : public GeneratedObject {
 public:
  using GeneratedObject::GeneratedObject;
  // For "material" only the new lock is applied and that single key is replaced; any other key
  // goes to the base rule.
  void setLock(const std::string& key, const std::string& value) override {
    if (key != "material") return GeneratedObject::setLock(key, value);
    Locks locks = lockedWith(key, value);
    Config config = config_;
    // Takes the key's value from a full roll under the new locks, so other rolled keys such as
    // "tone" keep their adjusted values (5.0 in the test).
    config.set(key, rolled(seed_, locks).get(key));
    // Seed and history stay as they are; the test sees one notification with only the lock and
    // config bits.
    update(std::nullopt, std::move(locks), std::move(config), std::nullopt);
  }
};

TEST_F(ObjectsTest, DerivedKindOverridesSetLock) {
  ObjectOptions options;
  options.resets["type"] = {"variant"};
  // Built directly, not through the registry, with only the type-to-variant reset.
  auto obj = std::make_shared<TextureLockObject>(&ctx, "pot", rollPot, "abc", potLocks(), options);
  obj->set(Config{{"height", 0.99}, {"tone", 5.0}});
  const std::string other = obj->config().str("material") == "vidro" ? "barro" : "vidro";
  ChangeLog log(*obj);
  obj->setLock("material", other);
  EXPECT_EQ(obj->config().str("material"), other);
  EXPECT_EQ(obj->config().num("tone"), 5.0);
  EXPECT_EQ(obj->config().num("height"), 0.99);
  EXPECT_EQ(log.masks, std::vector<unsigned>{kFieldLocks | kFieldConfig});
  obj->setLock("type", "bacia");  // the base rule still applies to other keys
  EXPECT_EQ(obj->config(), rollPot("abc", obj->locks()));
  // The copy made without a registered generator is a plain generated object
  // with the same state.
  ObjectPtr copy = obj->duplicate();
  EXPECT_EQ(copy->config(), obj->config());
  EXPECT_EQ(copy->locks(), obj->locks());
}

TEST_F(ObjectsTest, PickSeedGivesUpAfterFiveHundredTests) {
  // A pool no roll can satisfy, to make pickSeed run out of tries.
  ctx.style.setPool("potTypes", {"nenhum"});
  fitsCalls = 0;
  const std::string seed = pickSeed(ctx, "pot");
  EXPECT_EQ(seed.size(), 6u);
  // pickSeed calls fits exactly kPickSeedTries times before returning a seed anyway.
  EXPECT_EQ(fitsCalls, kPickSeedTries);
  EXPECT_FALSE(lastFitsLocks.has_value());  // new objects use the default locks
  // Creation never blocks either.
  ObjectPtr obj = ctx.registry.generatorFor("pot")->create(std::nullopt);
  EXPECT_FALSE(obj->seed().empty());
}

// With both pools narrowed, pickSeed returns only seeds whose default roll matches them, and fits
// agrees.
TEST_F(ObjectsTest, PickSeedAndFitsFollowThePool) {
  ctx.style.setPool("potTypes", {"bacia"});
  ctx.style.setPool("materials", {"concreto"});
  for (int i = 0; i < 10; ++i) {
    const std::string seed = pickSeed(ctx, "pot");
    const Config c = rollPot(seed, potLocks());
    EXPECT_EQ(c.str("type"), "bacia");
    EXPECT_EQ(c.str("material"), "concreto");
    EXPECT_TRUE(fits(ctx, "pot", seed));
  }
  EXPECT_FALSE(fits(ctx, "pot", seedOfType("cuia")));
  Locks typed = potLocks();
  typed.set("type", "cuia");
  typed.set("material", "barro");
  // The same "cuia" seed fits once type and material are locked, since locked keys skip the pool.
  EXPECT_TRUE(fits(ctx, "pot", seedOfType("cuia"), &typed));
  // A kind with no registered generator always fits.
  EXPECT_TRUE(fits(ctx, "unknown-kind", "x"));
}

// A clone starts with the same seed, locks and config but no history or stats, and changing it
// leaves the original alone.
TEST_F(ObjectsTest, CloneCopiesSeedLocksAndConfigButNotHistory) {
  auto pot = makePot("one");
  pot->setSeed("two");
  pot->setLock("material", "concreto");
  pot->set(Config{{"height", 0.42}});
  pot->setStats(Stats{100, 3, {0.2, 0.4, 0}, {}});
  ObjectPtr copy = cloneObject(ctx, *pot);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy.get(), pot.get());
  EXPECT_EQ(copy->seed(), "two");
  EXPECT_EQ(copy->locks(), pot->locks());
  EXPECT_EQ(copy->config(), pot->config());
  EXPECT_TRUE(copy->history().empty());
  EXPECT_FALSE(copy->stats().has_value());
  copy->set(Config{{"height", 0.1}});  // independent
  EXPECT_EQ(pot->config().num("height"), 0.42);

  // A kind with its own clone uses it.
  Generator special;
  special.kind = "special";
  special.label = "Especial";
  int clones = 0;
  // A kind's own clone hook is called once per cloneObject instead of the default copy.
  special.clone = [&](const ObjectState& o) -> ObjectPtr {
    ++clones;
    return generatorObject(ctx, "special", rollPot, o.seed(), potLocks());
  };
  PackDescriptor other;
  other.manifest.id = "other";
  other.generators.push_back(special);
  ctx.registry.registerPack(other);
  auto s = generatorObject(ctx, "special", rollPot, "q", potLocks());
  EXPECT_EQ(cloneObject(ctx, *s)->seed(), "q");
  EXPECT_EQ(clones, 1);

  // An object whose kind is no longer registered still clones itself.
  auto orphan = generatorObject(ctx, "gone", rollPot, "z", potLocks());
  orphan->set(Config{{"height", 7.0}});
  ObjectPtr orphanCopy = cloneObject(ctx, *orphan);
  ASSERT_NE(orphanCopy, nullptr);
  EXPECT_EQ(orphanCopy->kind(), "gone");
  EXPECT_EQ(orphanCopy->config().num("height"), 7.0);
}

// An entry of a kind that cannot be built is kept verbatim: the yaml name comes from "tipo" and a
// numeric seed 12345 reads back as "12345".
TEST_F(ObjectsTest, MissingObjectKeepsEntryAndIgnoresSeedOperations) {
  Record entry{{"nome", "Rack 2"}, {"tipo", "rack-tv"}, {"seed", 12345}, {"posicao", Array{1, 0, 2}},
               {"travas", Record{{"variant", "baixo"}}}, {"coisa", "x"}};
  auto missing = missingObject(entry);
  EXPECT_TRUE(missing->isMissing());
  EXPECT_EQ(missing->kind(), "missing");
  EXPECT_EQ(missing->yaml(), "rack-tv");
  EXPECT_EQ(missing->raw(), entry);
  EXPECT_EQ(missing->seed(), "12345");
  EXPECT_TRUE(missing->config().empty());

  // Seed, lock and config operations all do nothing and send no notification.
  ChangeLog log(*missing);
  missing->setSeed("outra");
  missing->randomize();
  missing->back();
  missing->setLock("variant", "alto");
  missing->set(Config{{"a", 1}});
  missing->reset();
  EXPECT_EQ(missing->seed(), "12345");
  EXPECT_TRUE(missing->config().empty());
  EXPECT_TRUE(missing->locks().empty());
  EXPECT_TRUE(log.masks.empty());

  // Stats are the one thing a missing object takes; an equal report a second time is not
  // announced.
  missing->setStats(missingStats());
  EXPECT_EQ(log.masks, std::vector<unsigned>{kFieldStats});
  missing->setStats(missingStats());  // same report: nothing new
  EXPECT_EQ(log.masks.size(), 1u);

  // Without a "seed" field the seed is empty.
  EXPECT_EQ(missingObject(Record{{"tipo", "x"}})->seed(), "");
}

// A missing object's clone is another missing object with the same entry but no stats, so stats
// set on it stay its own.
TEST_F(ObjectsTest, CloneOfMissingObjectIsNewMissingObjectWithOwnStats) {
  Record entry{{"tipo", "parede"}, {"seed", "k2"}, {"ajustes", Record{{"w", 2.5}}}};
  auto missing = missingObject(entry);
  missing->setStats(missingStats());
  ObjectPtr copy = cloneObject(ctx, *missing);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy.get(), missing.get());
  EXPECT_TRUE(copy->isMissing());
  EXPECT_EQ(copy->yaml(), "parede");
  EXPECT_EQ(copy->raw(), entry);
  EXPECT_EQ(copy->seed(), "k2");
  EXPECT_FALSE(copy->stats().has_value());
  ChangeLog log(*copy);
  Stats own = missingStats();
  own.tris = 24;
  copy->setStats(own);
  EXPECT_EQ(copy->stats()->tris, 24);
  EXPECT_EQ(missing->stats()->tris, 12);
  EXPECT_EQ(log.masks.size(), 1u);
}

// The placeholder report that failed builds fall back to; display tests compare its triangle
// count.
TEST(MissingStats, BoxReport) {
  const Stats s = missingStats();
  EXPECT_EQ(s.tris, 12);
  EXPECT_EQ(s.ms, 0);
  EXPECT_EQ(s.bounds, (Bounds{0.284, 0.4, 0}));
  EXPECT_EQ(s.slot.num("radius"), 0.2);
}

// A lock counts as a choice only when it names a listed option, but isLocked is true for any value
// other than "auto", empty or absent, so "nenhum" is locked yet not chosen.
TEST(RollHelpers, LockedChoiceOnlyForKnownOptions) {
  const Locks locks{{"type", "bacia"}, {"variant", "auto"}, {"use", "nenhum"}, {"empty", ""}};
  const std::vector<std::string> types = {"cuia", "bacia"};
  EXPECT_EQ(lockedChoice(locks, "type", types), std::optional<std::string>("bacia"));
  EXPECT_EQ(lockedChoice(locks, "variant", types), std::nullopt);
  EXPECT_EQ(lockedChoice(locks, "use", types), std::nullopt);
  EXPECT_EQ(lockedChoice(locks, "absent", types), std::nullopt);
  EXPECT_EQ(lockedChoice(locks, "type", OptionList{{"bacia", "Bacia"}}), std::optional<std::string>("bacia"));
  EXPECT_TRUE(isLocked(locks, "type"));
  EXPECT_TRUE(isLocked(locks, "use"));
  EXPECT_FALSE(isLocked(locks, "variant"));
  EXPECT_FALSE(isLocked(locks, "empty"));
  EXPECT_FALSE(isLocked(locks, "absent"));
  EXPECT_EQ(lockValue(locks, "absent"), "auto");
}

// Named draws depend only on the seed and the fork name: "abc" with "estilo" matches a fresh
// makeRng("abc/estilo").
TEST(RollHelpers, DrawsComeFromTheNamedFork) {
  const std::vector<std::pair<std::string, double>> weights = {{"x", 4}, {"y", 3}, {"z", 3}};
  const std::vector<std::string> items = {"p", "q", "r"};
  Rng parent = makeRng("abc");
  // Advancing the parent shows its position has no effect on the forked draws.
  parent.next();  // what the parent drew before does not matter
  Rng expectW = makeRng("abc/estilo");
  Rng expectP = makeRng("abc/material");
  EXPECT_EQ(weightedChoice(Locks{}, "variant", weights, parent, "estilo"), expectW.weighted(weights));
  EXPECT_EQ(pickedChoice(Locks{}, "material", items, parent, "material"), expectP.pick(items));
  EXPECT_EQ(weightedChoice(Locks{{"variant", "y"}}, "variant", weights, parent, "estilo"), "y");
  // An empty option list yields an empty string instead of failing.
  EXPECT_EQ(pickedChoice(Locks{}, "material", {}, parent, "material"), "");
}

TEST(RollHelpers, WithAutoPutsAutoFirst) {
  const OptionList options = {{"lisa", "Lisa"}, {"canelada", "Canelada"}};
  const OptionList expected = {{"auto", "Auto"}, {"lisa", "Lisa"}, {"canelada", "Canelada"}};
  EXPECT_EQ(withAuto(options), expected);
  EXPECT_EQ(withAuto({}), (OptionList{{"auto", "Auto"}}));
}

// A variant kind (sofa-like) built with the variant generator builder.
Config rollSofa(const std::string& seed, const Locks& locks) {
  // Styles weighted 2:1:1; the variant lock is honoured through weightedChoice.
  static const std::vector<std::pair<std::string, double>> styles = {{"reto", 2}, {"curvo", 1}, {"modular", 1}};
  Rng r = makeRng(seed);
  const std::string variant = weightedChoice(locks, "variant", styles, r, "estilo");
  Rng shape = r.fork("forma/" + variant);
  Config c;
  c.set("variant", variant);
  c.set("width", shape.range(1.6, 2.4, 0.01));
  // A second stream from the same seed, so the fabric draw does not depend on which variant was
  // rolled.
  Rng m = makeRng(seed);
  c.set("fabricMat", pickedChoice(locks, "fabricMat", {"linho", "veludo"}, m, "tecido"));
  return c;
}

// The material roll writes "rolledFor" so tests can see which variant the builder passed in.
VariantDescription sofaDescription() {
  VariantDescription d;
  d.kind = "sofa";
  d.label = "Sofá";
  d.yaml = "sofa";
  d.order = 70;
  d.generate = rollSofa;
  d.materials = {"fabricMat"};
  d.roll = [](const std::string& seed, const std::string& variant, const Locks& locks) {
    Config m;
    Rng r = makeRng(seed);
    m.set("fabricMat", pickedChoice(locks, "fabricMat", {"linho", "veludo"}, r, "tecido"));
    m.set("rolledFor", variant);
    return m;
  };
  d.variants = {{"reto", "Reto"}, {"curvo", "Curvo"}, {"modular", "Modular"}};
  d.poolLabel = "Sofás";
  return d;
}

TEST(VariantGeneratorTest, BuildsDescriptorWithPoolFitsAndMaterialRoll) {
  EditorContext ctx;
  // The builder derives the default locks from the variant key plus each material key, and one
  // pool entry, "sofaStyles", with one option per variant.
  Generator g = variantGenerator(ctx, sofaDescription());
  EXPECT_EQ(g.kind, "sofa");
  EXPECT_EQ(g.yaml, "sofa");
  EXPECT_EQ(g.order, 70);
  EXPECT_EQ(g.defaultLocks, (Locks{{"variant", "auto"}, {"fabricMat", "auto"}}));
  ASSERT_EQ(g.pool.size(), 1u);
  EXPECT_EQ(g.pool[0].key, "sofaStyles");
  EXPECT_EQ(g.pool[0].label, "Sofás");
  EXPECT_EQ(g.pool[0].options.size(), 3u);
  EXPECT_EQ(g.extra.get("variants").asRecord().str("curvo"), "Curvo");

  PackDescriptor pack;
  pack.manifest.id = "essentials";
  pack.generators.push_back(g);
  ctx.registry.registerPack(pack);

  // With only "curvo" allowed, creating without a seed must land on a curvo sofa.
  ctx.style.setPool("sofaStyles", {"curvo"});
  ObjectPtr sofa = ctx.registry.generatorFor("sofa")->create(std::nullopt);
  EXPECT_EQ(sofa->config().str("variant"), "curvo");
  EXPECT_EQ(sofa->locks(), g.defaultLocks);

  // Material lock: only the material roll, which was given the config's variant.
  sofa->set(Config{{"width", 3.0}});
  sofa->setLock("fabricMat", "veludo");
  EXPECT_EQ(sofa->config().str("fabricMat"), "veludo");
  EXPECT_EQ(sofa->config().str("rolledFor"), "curvo");
  EXPECT_EQ(sofa->config().num("width"), 3.0);
  // Variant lock: full re-roll, no resets.
  sofa->setLock("variant", "reto");
  EXPECT_EQ(sofa->config(), rollSofa(sofa->seed(), sofa->locks()));
  EXPECT_EQ(sofa->locks().str("fabricMat"), "veludo");
}

// variantFits accepts a seed when there is no list, the list is empty, the list includes the
// rolled variant, or the variant is locked; an "auto" lock counts as unlocked.
TEST(VariantGeneratorTest, VariantFitsTable) {
  const FitsFn fitsFn = variantFits(rollSofa, Locks{{"variant", "auto"}}, "sofaStyles");
  std::string seed;
  // Finds the first "v0", "v1", ... whose default roll is "curvo", so the table can test lists
  // with and without it.
  for (int i = 0; seed.empty(); ++i)
    if (rollSofa("v" + std::to_string(i), Locks{}).str("variant") == "curvo") seed = "v" + std::to_string(i);
  const Locks locked{{"variant", "reto"}};
  const Locks autoLocks{{"variant", "auto"}};
  struct Case {
    const char* name;
    const Locks* locks;
    Pool pool;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no pool", nullptr, {}, true},
      {"empty list", nullptr, {{"sofaStyles", {}}}, true},
      {"other key only", nullptr, {{"puffStyles", {"reto"}}}, true},
      {"list with the rolled variant", nullptr, {{"sofaStyles", {"reto", "curvo"}}}, true},
      {"list without it", nullptr, {{"sofaStyles", {"reto"}}}, false},
      {"auto lock, list without it", &autoLocks, {{"sofaStyles", {"reto"}}}, false},
      {"variant locked", &locked, {{"sofaStyles", {"modular"}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitsFn(seed, c.locks, c.pool), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Registry

Generator gen(const std::string& kind, double order = 100, std::string yaml = {}) {
  Generator g;
  g.kind = kind;
  g.label = "L-" + kind;
  g.order = order;
  g.yaml = std::move(yaml);
  return g;
}

PackDescriptor packOf(const std::string& id, std::vector<Generator> generators) {
  PackDescriptor p;
  p.manifest.id = id;
  p.generators = std::move(generators);
  return p;
}

// Checks registration defaults: a blank yaml becomes the kind, the pack id is recorded, the pack
// entry gets name, source and status defaults, and one notification is sent per registerPack.
TEST(RegistryTest, DefaultsAndLookups) {
  PackRegistry reg;
  int notes = 0;
  reg.subscribe([&](const RegistryChange&) { ++notes; });
  Generator pot = gen("pot", 10, "vaso");
  pot.icon = "pot";
  pot.extra.set("variants", Record{{"a", "A"}});
  Generator plain;
  plain.kind = "thing";
  plain.label = "";
  PackDescriptor pack = packOf("essentials", {pot, plain});
  pack.manifest.version = "1.0.0";
  reg.registerPack(pack);
  EXPECT_EQ(notes, 1);

  auto thing = reg.generatorFor("thing");
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->yaml, "thing");
  EXPECT_EQ(thing->order, 100);
  EXPECT_EQ(thing->pack, "essentials");
  EXPECT_EQ(reg.generatorFor("pot")->extra.get("variants").asRecord().str("a"), "A");
  EXPECT_EQ(reg.generatorFor("nope"), nullptr);
  EXPECT_EQ(reg.generatorByYaml("vaso")->kind, "pot");
  // Lookup by yaml uses the yaml name only, never the kind.
  EXPECT_EQ(reg.generatorByYaml("pot"), nullptr);

  const PackEntry& entry = reg.packs().at("essentials");
  EXPECT_EQ(entry.manifest.name, "essentials");
  EXPECT_EQ(entry.manifest.version, "1.0.0");
  EXPECT_EQ(entry.source, "embutido");
  EXPECT_EQ(entry.status, "ativo");
  ASSERT_EQ(entry.manifest.kinds.size(), 2u);
  EXPECT_EQ(entry.manifest.kinds[0].yaml, "vaso");

  struct Case {
    const char* kind;
    const char* label;
    const char* icon;
  };
  // "group" and "missing" have fixed labels and icons; a blank label or an unknown kind falls back
  // to the kind text, and any kind without an icon uses "missing".
  for (const Case& c : std::vector<Case>{{"group", "Grupo", "group"},
                                         {"missing", "Faltando", "missing"},
                                         {"pot", "L-pot", "pot"},
                                         {"thing", "thing", "missing"},
                                         {"rack-tv", "rack-tv", "missing"}}) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(reg.kindLabel(c.kind), c.label);
    EXPECT_EQ(reg.iconFor(c.kind), c.icon);
  }
}

// Sorted by order ascending, ties kept in registration order across packs: k2 and k5 at 20, then
// k1, k3, k4 at 50, then k6 at the default 100.
TEST(RegistryTest, EqualOrdersKeepRegistrationOrder) {
  PackRegistry reg;
  reg.registerPack(packOf("a", {gen("k1", 50), gen("k2", 20), gen("k3", 50, "dup")}));
  reg.registerPack(packOf("b", {gen("k4", 50, "dup"), gen("k5", 20), gen("k6")}));
  std::vector<std::string> kinds;
  for (const auto& g : reg.sortedGenerators()) kinds.push_back(g->kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"k2", "k5", "k1", "k3", "k4", "k6"}));
  // The first in sorted order wins a shared yaml name.
  EXPECT_EQ(reg.generatorByYaml("dup")->kind, "k3");
}

// A kind already owned by another pack makes registerPack throw a PackError naming both, and the
// whole pack is left out: no kinds, styles, scenes or notification.
TEST(RegistryTest, ConflictNamesKindAndOwnerAndRegistersNothing) {
  EditorContext ctx;
  ctx.registry.registerPack(packOf("essentials", {gen("pot", 10, "vaso"), gen("plant", 20)}));
  int notes = 0;
  ctx.registry.subscribe([&](const RegistryChange&) { ++notes; });

  PackDescriptor other = packOf("other", {gen("shelf"), gen("pot", 5, "vaso-novo")});
  StylePreset style;
  style.id = "outro";
  style.label = "Outro";
  other.styles.push_back(style);
  other.scenes.push_back({"sala", "Sala", "", "objetos: []", ""});
  try {
    ctx.registry.registerPack(other);
    FAIL() << "expected a conflict";
  } catch (const PackError& e) {
    EXPECT_STREQ(e.what(), "o tipo \"pot\" já vem do pacote essentials");
  }
  EXPECT_EQ(notes, 0);
  EXPECT_EQ(ctx.registry.packs().count("other"), 0u);
  EXPECT_EQ(ctx.registry.generatorFor("shelf"), nullptr);
  EXPECT_EQ(ctx.registry.generatorFor("pot")->pack, "essentials");
  EXPECT_EQ(ctx.registry.generatorFor("pot")->yaml, "vaso");
  EXPECT_EQ(ctx.registry.sortedGenerators().size(), 2u);
  EXPECT_TRUE(ctx.registry.styles().empty());
  EXPECT_TRUE(ctx.registry.scenes().empty());
  EXPECT_EQ(ctx.style.findPreset("outro"), nullptr);

  // The caller then records the pack as failed: an entry, but no kinds.
  RegisterOptions failed;
  failed.source = "arquivo";
  failed.status = "erro";
  failed.error = "o tipo \"pot\" já vem do pacote essentials";
  ctx.registry.registerPack(other, failed);
  EXPECT_EQ(ctx.registry.packs().at("other").status, "erro");
  EXPECT_EQ(ctx.registry.generatorFor("shelf"), nullptr);
  EXPECT_TRUE(ctx.registry.styles().empty());
  EXPECT_EQ(ctx.registry.generatorFor("pot")->pack, "essentials");
}

// A reserved kind refuses the whole pack, even the valid kind listed before it.
TEST(RegistryTest, ReservedKindsRefuseThePack) {
  for (const char* kind : {"group", "missing"}) {
    SCOPED_TRACE(kind);
    PackRegistry reg;
    try {
      reg.registerPack(packOf("p", {gen("fine"), gen(kind)}));
      FAIL() << "expected a refusal";
    } catch (const PackError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("o tipo \"") + kind + "\" é reservado");
    }
    EXPECT_TRUE(reg.packs().empty());
    EXPECT_EQ(reg.generatorFor("fine"), nullptr);
  }
}

// Pack styles and scenes are tagged with their pack; registering again replaces scenes and updates
// redefined styles, and unregistering removes everything in one notification.
TEST(RegistryTest, StylesScenesReregistrationAndUnregister) {
  EditorContext ctx;
  PackDescriptor pack = packOf("modern-cozy", {gen("sofa-modular", 200)});
  pack.manifest.name = "Modern Cozy Living Room";
  StylePreset a;
  a.id = "aconchegante";
  a.label = "Aconchegante";
  a.detail = 1.2;
  a.pool = Pool{{"sofaStyles", {"modular"}}};
  StylePreset b = a;
  b.id = "nordico";
  pack.styles = {a, b};
  pack.scenes.push_back({"sala", "Sala", "d", "objetos: []", ""});
  ctx.registry.registerPack(pack);

  ASSERT_EQ(ctx.registry.styles().size(), 2u);
  EXPECT_EQ(ctx.registry.styles()[0].pack, "modern-cozy");
  ASSERT_EQ(ctx.registry.scenes().size(), 1u);
  EXPECT_EQ(ctx.registry.scenes()[0].pack, "modern-cozy");
  // The style store sees the pack styles after the built-in ones.
  const auto presets = ctx.style.presets();
  // Five built-in presets come first (the count after unregistering), so the first pack style sits
  // at index 5.
  ASSERT_EQ(presets.size(), 7u);
  EXPECT_EQ(presets[5].id, "aconchegante");
  ctx.style.apply("aconchegante");
  EXPECT_EQ(ctx.style.preset(), "aconchegante");

  // Registering again replaces the templates, keeps styles it does not redefine.
  PackDescriptor again = pack;
  again.styles = {b};
  again.styles[0].detail = 1.3;
  again.scenes = {{"quarto", "Quarto", "", "objetos: []", ""}};
  ctx.registry.registerPack(again);
  ASSERT_EQ(ctx.registry.styles().size(), 2u);
  EXPECT_EQ(ctx.registry.styles()[1].detail, 1.3);
  ASSERT_EQ(ctx.registry.scenes().size(), 1u);
  EXPECT_EQ(ctx.registry.scenes()[0].id, "quarto");
  EXPECT_EQ(ctx.registry.packOrder(), std::vector<std::string>{"modern-cozy"});

  int notes = 0;
  ctx.registry.subscribe([&](const RegistryChange&) { ++notes; });
  ctx.registry.unregisterPack("modern-cozy");
  EXPECT_EQ(notes, 1);
  EXPECT_TRUE(ctx.registry.packs().empty());
  EXPECT_TRUE(ctx.registry.packOrder().empty());
  EXPECT_EQ(ctx.registry.generatorFor("sofa-modular"), nullptr);
  EXPECT_TRUE(ctx.registry.styles().empty());
  EXPECT_TRUE(ctx.registry.scenes().empty());
  EXPECT_EQ(ctx.style.presets().size(), 5u);
  // The applied preset's values stay but no longer match any preset, so the store reports
  // "personalizado".
  EXPECT_EQ(ctx.style.preset(), "personalizado");  // its values no longer match a preset
  // Unregistering an unknown pack sends no notification.
  ctx.registry.unregisterPack("modern-cozy");        // unknown: nothing
  EXPECT_EQ(notes, 1);
}

}  // namespace
}  // namespace mobris
