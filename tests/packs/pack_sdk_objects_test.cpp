// The pack API's rolling and object members, shared state, panel pieces and
// libs.state: Lua run against the API with an editor context, and the
// objects_shelf fixture pack loaded into a fresh editor.
#include "packs/pack_sdk_objects.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/objects.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "packs/pack_code.h"
#include "packs/pack_loader.h"
#include "packs/pack_runtime.h"
#include "packs/pack_sdk.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

// Each call opens its own runtime, so nothing a chunk defines carries over to the next check. The
// API is pushed bound to the given context, which may be null, before the chunk runs inside
// protect. A PackRunError becomes its message and success gives an empty string, so callers
// compare with "" or search the result for an expected message. Other exceptions are not caught
// here.
std::string runIn(EditorContext* context, const std::string& code) {
  auto rt = PackRuntime::open("sdk-objects");
  try {
    rt->protect([&](lua_State* L) {
      pushPackApi(L, context);
      // The chunk runs after pushPackApi, so the mobris table it reads is already in place.
      rt->runChunk(L, code);
    });
  } catch (const PackRunError& e) {
    return e.what();
  }
  return "";
}

// The fixture path is resolved under MOBRIS_SOURCE_DIR, or under the working directory when that
// variable is unset. The text read is used directly, so the fixture file has to be reachable from
// one of the two.
std::string shelfPack() {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  return *readPackText(fs::path(src ? src : ".") / "tests/packs/fixtures/objects_shelf.mobpack");
}

// A pack file around the code.
std::string packText(const std::string& id, const std::string& code) {
  // The result is a minimal pack with format 1 and a manifest holding only the id. The Lua code is
  // quoted with quoteJson, so its quotes and newlines survive. The id is spliced in unquoted, so
  // the ids passed here must need no escaping.
  return R"({"mobpack":1,"manifest":{"id":")" + id + R"("},"code":)" + quoteJson(code) + "}";
}

// Each test gets a fresh EditorContext with the shelf fixture loaded and its objects-shelf
// generator looked up. The assertion in SetUp ends the test early if the kind did not register.
class ShelfPack : public ::testing::Test {
 protected:
  void SetUp() override {
    loadPack(context, shelfPack());
    shelf = context.registry.generatorFor("objects-shelf");
    ASSERT_TRUE(shelf);
  }
  EditorContext context;
  GeneratorPtr shelf;
};

TEST_F(ShelfPack, NewSeedsFollowThePoolsThroughTheKindsOwnFitsTest) {
  // The fixture declares exactly one pool, shelfStyles, with three styles, plus a fits test of its
  // own.
  ASSERT_EQ(shelf->pool.size(), 1u);
  EXPECT_EQ(shelf->pool[0].key, "shelfStyles");
  EXPECT_EQ(shelf->pool[0].options.size(), 3u);
  ASSERT_TRUE(shelf->fits);
  // Narrowing the pool to one style means every new object should come out with that variant,
  // whatever seed is drawn.
  context.style.setPool("shelfStyles", {"alta"});
  for (int i = 0; i < 20; ++i) {
    ObjectPtr o = shelf->create(std::nullopt);
    // The seed is printed on failure so the draw that broke the rule can be replayed.
    EXPECT_EQ(o->config().str("variant"), "alta") << o->seed();
  }
  // The same test seen from pack code: pickSeed and fits agree, a locked variant always fits.
  EXPECT_EQ(runIn(&context, R"(
    local sdk = mobris.sdk
    local misses = 0
    for i = 1, 30 do
      local s = sdk.pickSeed('objects-shelf')
      assert(sdk.fits('objects-shelf', s), s)
      assert(#s == 6 and not s:find('[^0-9a-z]'))
      assert(sdk.fits('objects-shelf', sdk.randomSeed(), {variant = 'baixa', woodMat = 'auto'}))
      if not sdk.fits('objects-shelf', sdk.randomSeed()) then misses = misses + 1 end
    end
    assert(misses > 0, 'random seeds that draw another style do not fit')
    assert(sdk.fits('unknown-kind', 'abc'))
  )"),
            "");
}

TEST_F(ShelfPack, TheRegisteredFactoryRerollsOnlyTheWoodAndReleasesWhatAStyleResets) {
  ObjectPtr o = shelf->create(std::string("abc"));
  // A copy of the first roll serves as the baseline for what each lock keeps or changes.
  const Config rolled = o->config();
  o->set(Record{{"width", 1.05}});
  // The wood chosen is always different from the rolled one, so the lock really changes it. If the
  // roll gave nogueira the lock uses carvalho, and otherwise nogueira.
  const std::string other = rolled.str("woodMat") == "nogueira" ? "carvalho" : "nogueira";
  // A lock on a material key rerolls only that key. The manual width of 1.05 and the shelf count
  // therefore stay as they were.
  o->setLock("woodMat", other);
  EXPECT_EQ(o->config().str("woodMat"), other);
  EXPECT_EQ(o->config().num("width"), 1.05) << "a material lock keeps manual adjustments";
  EXPECT_EQ(o->config().num("shelves"), rolled.num("shelves"));
  // Locking the style resets woodMat to auto and rolls the whole config again from seed abc. The
  // manual width is lost and the seed's own width comes back.
  o->setLock("variant", "larga");
  EXPECT_EQ(o->locks().str("woodMat"), "auto") << "a style change releases the wood";
  EXPECT_EQ(o->config().str("variant"), "larga");
  EXPECT_EQ(o->config().num("width"), rolled.num("width")) << "other locks roll the whole config again";
  // woodMat is the only key the kind treats as a material.
  EXPECT_EQ(shelf->materials, std::vector<std::string>{"woodMat"});

  // A clone made by pack code is independent of the editor's object.
  EXPECT_EQ(runIn(&context, R"(
    local sdk = mobris.sdk
    local snap = {kind = 'objects-shelf', seed = 'abc', locks = {variant = 'alta', woodMat = 'auto'}, config = {width = 0.7}}
    local c = sdk.cloneObject(snap)
    assert(c.seed == 'abc' and c.locks.variant == 'alta' and c.config.width == 0.7)
    c:setSeed('xyz')
    assert(snap.seed == 'abc' and c.history[1] == 'abc')
  )"),
            "");
}

TEST_F(ShelfPack, APanelThatIsAFunctionOfTheObjectBecomesTheNativePanel) {
  // The panel was produced once, at load, from the pack's panel function.
  const PanelDescription& p = shelf->panel;
  EXPECT_EQ(p.title, "Prateleira");
  EXPECT_EQ(p.seedPhrase, "a mesma prateleira");
  ASSERT_EQ(p.sections.size(), 4u);  // the transform section is the editor's own
  const PanelSection& style = p.sections[0];
  ASSERT_EQ(style.rows.size(), 1u);
  const auto* choice = std::get_if<ChoiceField>(&style.rows[0]);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->lock, "variant");
  // There are three options and the first is baixa, so the Auto entry is not stored among them.
  ASSERT_EQ(choice->options.size(), 3u) << "Auto comes with the control";
  EXPECT_EQ(choice->options[0].first, "baixa");
  EXPECT_EQ(p.sections[1].title, "Medidas");
  // The second field of the Medidas section is flagged as a count.
  EXPECT_EQ(p.sections[1].fields[1].count, true);
  const PanelSection& mats = p.sections[2];
  // The materials section declares three pieces, and the thumbnail is dropped from it.
  ASSERT_EQ(mats.rows.size(), 2u) << "the thumbnail has no native control and is left out";
  const auto* wood = std::get_if<MaterialField>(&mats.rows[0]);
  ASSERT_TRUE(wood);
  EXPECT_EQ(wood->colorKey, "woodColor");
  EXPECT_EQ(wood->materials.size(), 3u);
  EXPECT_EQ(wood->autoHint, "o estilo da prateleira escolhe");
  EXPECT_TRUE(std::holds_alternative<SchemaField>(mats.rows[1]));
  // The fourth section carries an optional path description, checked for presence before it is
  // read.
  ASSERT_TRUE(p.sections[3].path);
  EXPECT_EQ(p.sections[3].path->what, "a prateleira");
  EXPECT_EQ(p.sections[3].path->where, "no chão");
  // The drawing given as the icon is kept with the kind.
  EXPECT_EQ(shelf->extra.get("icon").asRecord().str("type"), "Icon");
  EXPECT_EQ(shelf->extra.get("icon").asRecord().num("size"), 20);
}

TEST(PackSdkObjects, PanelOfAnObjectIsItsKindsPanelWithTheObjectBound) {
  EditorContext context;
  // With no context and no pack loaded, sdk.Panel gives nil for an unknown kind and for a call
  // with no object.
  EXPECT_EQ(runIn(nullptr, R"(
    local sdk = mobris.sdk
    assert(sdk.Panel({kind = 'nothing', config = {}}) == nil)
    assert(sdk.Panel() == nil, 'no object bound')
  )"),
            "");
  // The chunk asks for the panel of p-box before __mobpack is set, and gets nil then. A kind is
  // known only after its pack is read.
  PackCode code = runPackCode(R"(
    local sdk = mobris.sdk
    local calls = 0
    local function panel(object)
      calls = calls + 1
      assert(sdk.useObject() == object)
      local s = sdk.Section {title = 'Medidas', sdk.Slider {k = 'w'}}
      if object.config.tall then s[2] = sdk.Toggle {k = 'doors'} end
      return {s}
    end
    local g = {kind = 'p-box', generate = function(seed) local c = sdk.record() c.tall = false c.w = 0.5 return c end, panel = panel}
    local tall = sdk.Panel({kind = 'p-box', seed = 'a', config = {tall = true}})
    assert(tall == nil, 'the kind is not read yet')
    __mobpack = {id = 'p', generators = {g}}
  )", Record{{"id", "p"}}, context);
  ASSERT_EQ(code.descriptor.generators.size(), 1u);
  const PanelDescription& p = code.descriptor.generators[0].panel;
  ASSERT_EQ(p.sections.size(), 1u);
  // The descriptor's panel comes from calling panel on an object the kind generated itself. That
  // object has tall = false, so the section holds only the slider.
  EXPECT_EQ(p.sections[0].fields.size(), 1u) << "read against an object of the kind, which is not tall";
  // This runs inside the pack's own runtime, where sdk.Panel can find the panel function kept for
  // p-box.
  code.runtime->protect([&](lua_State* L) {
    // The loaded chunk stays on the stack below the API table pushed next, so the chunk becomes
    // the function that is called.
    luaL_loadstring(L, R"(
      local sdk = ...
      local t = sdk.Panel({kind = 'p-box', seed = 'a', config = {tall = true}})
      assert(#t[1] == 2 and t[1][2].type == 'Toggle')
      assert(sdk.useObject() == nil, 'the binding ends with the call')
      local f = sdk.Panel({kind = 'p-box', seed = 'a', config = {tall = false}})
      assert(#f[1] == 1)
    )");
    // sdk.Panel in the pack's own state, where its kinds' panels are kept.
    pushPackApi(L, &context);
    // Stack after this line: chunk, mobris, sdk. Removing mobris leaves chunk, sdk, so lua_call
    // passes sdk as the chunk's single argument, read through "...".
    lua_getfield(L, -1, "sdk");
    lua_remove(L, -2);
    lua_call(L, 1, 0);
  });
}

// Seed and transform pieces map onto the object panel's own seed field and
// transform section; a thumbnail has no native control. None of them becomes
// a section of its own or a second copy, wherever it is given.
TEST(PackSdkObjects, SeedTransformAndThumbPiecesAddNoSectionsOfTheirOwn) {
  EditorContext context;
  // Seed, transform and thumbnail pieces appear both at the top level and inside a section, and a
  // SeedSection follows as well.
  PackCode code = runPackCode(R"(
    local sdk = mobris.sdk
    local function panel(object)
      return {
        sdk.SeedField { what = 'o mesmo banco' },
        sdk.TransformFor('n1'),
        sdk.Thumb { color = '#c08040' },
        sdk.Section { title = 'Medidas', sdk.SeedField {}, sdk.TransformFor('n1'), sdk.Slider { k = 'w' },
                      sdk.Thumb { color = '#c08040' } },
        sdk.SeedSection { what = 'outra coisa' },
      }
    end
    local g = {kind = 'p-bench', generate = function(seed) local c = sdk.record() c.w = 0.5 return c end, panel = panel}
    __mobpack = {id = 'p', generators = {g}}
  )", Record{{"id", "p"}}, context);
  ASSERT_EQ(code.descriptor.generators.size(), 1u);
  const PanelDescription& p = code.descriptor.generators[0].panel;
  // The SeedSection's phrase comes later, so the seed phrase is the one given first.
  EXPECT_EQ(p.seedPhrase, "o mesmo banco") << "the first seed piece names what the seed makes";
  ASSERT_EQ(p.sections.size(), 1u);
  EXPECT_EQ(p.sections[0].title, "Medidas");
  // The Medidas section keeps only the slider, because the seed, transform and thumbnail pieces
  // inside it are taken out.
  ASSERT_EQ(p.sections[0].fields.size(), 1u);
  EXPECT_EQ(p.sections[0].fields[0].k, "w");
}

TEST(PackSdkObjects, ObjectsMadeByPackCodeRollAndCopy) {
  EditorContext context;
  // The same chunk runs once with a context and once with null, so objects made by pack code do
  // not depend on an editor. The chunk checks several behaviours. setSeed trims the text and
  // stores numbers as text. back restores the previous seed. Passing false leaves the history
  // untouched. Extra members replace setLock while reset stays the object's own.
  for (EditorContext* c : {&context, static_cast<EditorContext*>(nullptr)}) {
    EXPECT_EQ(runIn(c, R"(
      local sdk = mobris.sdk
      local function generate(seed, locks)
        local r = sdk.makeRng(seed)
        local t = locks.type ~= 'auto' and locks.type or r:pick({'a', 'b'})
        local c = sdk.record()
        c.type = t
        c.variant = locks.variant ~= 'auto' and locks.variant or r:pick({'x', 'y'})
        c.size = r:range(1, 2, 0.01)
        return c
      end
      local o = sdk.generatorObject('thing', generate, 'abc', sdk.record({{'type', 'auto'}, {'variant', 'auto'}}))
      assert(o.kind == 'thing' and o.seed == 'abc')
      assert(o.config.size == generate('abc', o.locks).size)
      local keys = {} for k in pairs(o:snapshot()) do keys[#keys + 1] = k end
      assert(table.concat(keys, ',') == 'kind,seed,locks,config,history', table.concat(keys, ','))
      o:setLock('variant', 'y')
      o:setLock('type', 'b')
      assert(o.locks.variant == 'auto', 'a new type releases the variant')
      o:set({size = 9})
      assert(o.config.size == 9)
      o:reset()
      assert(o.config.size ~= 9)
      o:setSeed(12)
      o:setSeed('  def  ')
      assert(o.seed == 'def' and o.history[1] == 'abc' and o.history[2] == '12')
      o:back()
      assert(o.seed == '12' and #o.history == 1)
      o:setSeed('quiet', false)
      assert(#o.history == 1)
      local fresh = sdk.generatorObject('thing', generate, nil, {type = 'auto', variant = 'auto'})
      assert(#fresh.seed == 6, 'no seed: a drawn one')

      -- A factory called by the pack honours its options too.
      local make = sdk.defineObject('thing', generate, {type = 'auto', variant = 'auto', mat = 'auto'}, {
        materials = {'mat'}, resets = {type = {'variant'}},
        roll = function(seed, config, locks) return {mat = locks.mat} end})
      local f = make('abc')
      f:set({size = 5})
      f:setLock('mat', 'ouro')
      assert(f.config.mat == 'ouro' and f.config.size == 5)
      f:setLock('variant', 'x') f:setLock('type', 'a')
      assert(f.locks.variant == 'auto' and f.config.size ~= 5)

      local copy = sdk.cloneObject(f)
      copy:setSeed('zzz')
      assert(f.seed == 'abc' and copy.seed == 'zzz')
      sdk.copyGenerator(f, copy)
      assert(copy.seed == 'abc' and copy.config.size == f.config.size)
      sdk.copyGenerator({kind = 'thing', seed = 'q', locks = {type = 'b', variant = 'auto', mat = 'auto'}, config = {size = 3}}, copy)
      assert(copy.seed == 'q' and copy.config.size == 3 and copy.locks.type == 'b')

      -- Extra members, given the object's setter and getter, come before its own operations.
      local own = sdk.generatorObject('thing', generate, 'abc', {type = 'auto', variant = 'auto'}, function(set, get)
        return {
          setLock = function(self, key, value)
            local now = get()
            now.locks[key] = value
            set({locks = now.locks, config = {size = 1, type = 'pinned'}})
          end,
          label = 'custom',
        }
      end)
      own:setLock('type', 'b')
      assert(own.label == 'custom' and own.config.size == 1 and own.config.type == 'pinned')
      assert(own.locks.type == 'b' and own.locks.variant == 'auto' and own.seed == 'abc')
      own:reset()
      assert(own.config.type == 'b', 'the operations not replaced are the object\'s own')
    )"),
              "");
  }
}

TEST(PackSdkObjects, ObjectCallsFailWithAMessage) {
  // Each case pairs a chunk with a substring that its error message must contain.
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"mobris.sdk.pickSeed(1)", "pickSeed: argumento 1 não é um texto"},
      {"mobris.sdk.pickSeed('pot', 'x')", "pickSeed: argumento 2 não é uma tabela"},
      {"mobris.sdk.fits('pot', {})", "fits: a seed deve ser um texto ou um número"},
      {"mobris.sdk.variantFits(function() end, {}, 3)", "variantFits: argumento 3 não é um texto"},
      {"mobris.sdk.variantFits(function() return 1 end, {}, 'k')('s', nil, {k = {'a'}})",
       "generate: não devolveu uma tabela de chaves"},
      {"mobris.sdk.generatorObject('k', function() return {} end, 's', {}, {})",
       "generatorObject: os membros extras vêm de uma função (set, get)"},
      {"mobris.sdk.generatorObject('k', function() return {} end, 's', {}, function() return 1 end)",
       "a função dos membros extras deve devolver uma tabela"},
      {"mobris.sdk.generatorObject('k', function() return {} end, 's', {}, function(set) set({seed = 1}) return {} end)",
       "set: a seed deve ser um texto"},
      {"mobris.sdk.defineObject('k', function() end, {}, {materials = 'x'})", "materials deve ser uma lista de textos"},
      {"mobris.sdk.defineObject('k', function() end, {}, {roll = 1})", "roll deve ser uma função"},
      {"mobris.sdk.defineObject('k', function() end, {}, {resets = {a = {1}}})", "resets deve ser uma lista de textos"},
      {"mobris.sdk.defineObject('k', function() return 5 end, {})('s')", "generate: não devolveu uma tabela de chaves"},
      {"mobris.sdk.copyGenerator({kind = 'k'}, {kind = 'k'})", "copyGenerator: argumento 2 não é um objeto"},
      {"mobris.sdk.cloneObject({kind = 'nada', seed = 's'})", "cloneObject: tipo desconhecido: nada"},
      {"mobris.sdk.cloneObject({seed = 's'})", "cloneObject: objeto sem kind"},
      {"mobris.sdk.ObjectContext(5, function() end)", "ObjectContext: argumento 1 não é um objeto"},
      {"mobris.sdk.generatorObject('k', function() return {} end, 's'):setLock('a')", "setLock: argumento 3 não é um texto"},
  };
  // One context serves every case, because runIn opens a fresh runtime each time.
  EditorContext context;
  for (const auto& c : cases) {
    const std::string message = runIn(&context, c.code);
    // A chunk that runs without error returns "", which cannot contain the expected message, so
    // the case fails. The code and the actual message are printed with the failure.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.code << ": " << message;
  }
}

TEST(PackSdkObjects, AGeneratorsCreateMustBeAFactoryOfItsOwnKind) {
  const struct {
    const char* create;
    const char* message;
  } cases[] = {
      {"{}", "gerador \"k\": create deve vir de sdk.defineObject"},
      {"function() end", "gerador \"k\": create deve vir de sdk.defineObject"},
      {"sdk.defineObject('outro', gen, {})", "gerador \"k\": create é do tipo \"outro\""},
  };
  // A fresh context per case means a rejected pack cannot leave a kind behind for a later case.
  for (const auto& c : cases) {
    EditorContext context;
    // The create expression of each case is spliced into the generator entry of kind k.
    const std::string code = std::string("local sdk = mobris.sdk local gen = function() return {} end "
                                         "__mobpack = {id = 'c', generators = {{kind = 'k', generate = gen, create = ") +
                             c.create + "}}}";
    std::string message;
    // A rejected pack surfaces as an exception from loadPack. If none is thrown the message stays
    // empty and the expectation below fails.
    try {
      loadPack(context, packText("c", code));
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.create << ": " << message;
    // The whole load is refused, so kind k is never registered.
    EXPECT_FALSE(context.registry.generatorFor("k"));
  }
  // Without its own generate, the kind rolls with the factory's.
  EditorContext context;
  // This entry has create but no generate.
  loadPack(context, packText("c", "local sdk = mobris.sdk __mobpack = {id = 'c', generators = {{kind = 'k', "
                                  "create = sdk.defineObject('k', function(seed) return {s = seed} end, {})}}}"));
  // generate comes from the factory, so seed abc comes back as s = "abc", and create with seed xyz
  // does the same through the object.
  EXPECT_EQ(context.registry.generatorFor("k")->generate("abc", {}).str("s"), "abc");
  EXPECT_EQ(context.registry.generatorFor("k")->create(std::string("xyz"))->config().str("s"), "xyz");
}

TEST(PackSdkObjects, PickSeedNeverFailsWhateverTheFitsTestDoes) {
  EditorContext context;
  // The three kinds cover a fits test that always refuses, one that raises an error, and one that
  // accepts only seeds starting with "a" while the shelfStyles pool is present.
  loadPack(context, packText("picky", R"(
    local gen = function(seed) return {s = seed} end
    __mobpack = {id = 'picky', generators = {
      {kind = 'never', generate = gen, fits = function() return false end},
      {kind = 'broken', generate = gen, fits = function() error('quebrado') end},
      {kind = 'only-a', generate = gen, fits = function(seed, locks, pool)
        assert(locks == nil or locks.x == 'y')
        return seed:sub(1, 1) == 'a' and pool.shelfStyles ~= nil end}}}
  )"));
  // only-a needs shelfStyles in the pool it receives, so the pool is set before it is asked.
  context.style.setPool("shelfStyles", {"alta"});
  // Even when fits never accepts, or fails, pickSeed still gives back a six-character seed instead
  // of failing.
  EXPECT_EQ(pickSeed(context, "never").size(), 6u);
  EXPECT_EQ(pickSeed(context, "broken").size(), 6u);
  // Five draws are checked, and each must start with "a", which shows the accepting seed is the
  // one returned.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pickSeed(context, "only-a")[0], 'a');
  EXPECT_EQ(runIn(&context, R"(
    local sdk = mobris.sdk
    assert(#sdk.pickSeed('never') == 6)
    assert(sdk.pickSeed('only-a', {x = 'y'}):sub(1, 1) == 'a')
  )"),
            "");
}

TEST(PackSdkObjects, SharedStateIsASnapshotOfTheEditorAtCallTime) {
  EditorContext context;
  // The pool is given as b, a, and the Lua check reads it back in that same order.
  context.style.setPool("chairStyles", {"b", "a"});
  StylePatch quality;
  quality.detail = 0.5;
  quality.bevel = 0.01;
  quality.flat = true;
  // The patch sets detail, bevel and flat, which useGeometryStyle must then report.
  context.style.set(quality);
  const std::string code = R"(
    local sdk = mobris.sdk
    assert(sdk.useObject() == nil and sdk.useStore() == nil)
    local st = sdk.useStyle()
    local keys = {} for k in pairs(st) do keys[#keys + 1] = k end
    assert(table.concat(keys, ',') == 'preset,detail,bevel,flat,surface,clay,pool', table.concat(keys, ','))
    assert(st.pool.chairStyles[1] == 'b' and st.pool.chairStyles[2] == 'a')
    local g = sdk.useGeometryStyle()
    assert(g.detail == 0.5 and g.bevel == 0.01 and g.flat == true)
    local obj = {kind = 'k', seed = 's', config = {}}
    local a, b = sdk.ObjectContext(obj, function(x, y)
      assert(sdk.useObject() == obj and sdk.useStore() == obj)
      local other = {kind = 'o', config = {}}
      assert(sdk.useStore(other) == other)
      sdk.ObjectContext(other, function() assert(sdk.useObject() == other) end)
      assert(sdk.useObject() == obj, 'an inner binding ends with its call')
      return x + y, 'ok'
    end, 1, 2)
    assert(a == 3 and b == 'ok')
    local ok = pcall(sdk.ObjectContext, obj, function() error('x') end)
    assert(not ok and sdk.useObject() == nil, 'a failed call unbinds too')
  )";
  // The scene and viewer exist but are not linked yet, so pack code must not see them.
  SceneStore scene(context);
  ViewerSettings viewer;
  // The shared chunk is run with asserts appended that need world and scene to be nil while
  // nothing is linked.
  EXPECT_EQ(runIn(&context, code + "assert(sdk.useWorld() == nil and sdk.useScene() == nil)"), "");
  {
    // While the link lives, useWorld and useScene read the scene and viewer given to it.
    PackSceneLink link(context, &scene, &viewer);
    EXPECT_EQ(runIn(&context, R"(
      local sdk = mobris.sdk
      local w = sdk.useWorld()
      assert(w.objects == 0 and #w.nodes == 0 and w.snap == 'grade' and math.type(w.objects) == 'integer')
      assert(sdk.useScene().showSoil == true and sdk.useScene().envIntensity == 0.6)
    )"),
              "");
    // The change made after the link shows up on the next call, because the state is read at call
    // time.
    viewer.set(Record{{"wireframe", true}});
    EXPECT_EQ(runIn(&context, "assert(mobris.sdk.useScene().wireframe == true)"), "");
  }
  // Once the link is destroyed at the end of the block, useWorld goes back to nil.
  EXPECT_EQ(runIn(&context, "assert(mobris.sdk.useWorld() == nil)"), "") << "the link ends with its owner";
  // Without a context there is no style at all, and the geometry style falls back to a detail of
  // 1.
  EXPECT_EQ(runIn(nullptr, "assert(mobris.sdk.useStyle() == nil and mobris.sdk.useGeometryStyle().detail == 1)"), "");
}

TEST_F(ShelfPack, TheWorldListsTheScenesNodesInDisplayOrder) {
  SceneStore scene(context);
  // The first shelf is placed at (1, 0, 2). The second uses the default position, and the Lua
  // check expects it to be the one selected.
  const auto a = scene.add("objects-shelf", Pos3{1, 0, 2});
  const auto b = scene.add("objects-shelf");
  ASSERT_TRUE(a && b);
  // The link has no viewer, so useWorld works while useScene gives nil.
  PackSceneLink link(context, &scene, nullptr);
  EXPECT_EQ(runIn(&context, R"(
    local w = mobris.sdk.useWorld()
    assert(w.objects == 2 and #w.nodes == 2)
    local n = w.nodes[1]
    local keys = {} for k in pairs(n) do keys[#keys + 1] = k end
    assert(table.concat(keys, ',') == 'id,name,kind,pos,rot,scale,seed', table.concat(keys, ','))
    assert(n.kind == 'objects-shelf' and n.pos[1] == 1 and n.pos[3] == 2 and n.name == 'Prateleira 1')
    assert(#w.selection == 1 and w.selection[1] == w.nodes[2].id)
    assert(mobris.sdk.useScene() == nil)
  )"),
            "");
}

TEST(PackSdkObjects, PanelPiecesAreCheckedData) {
  // Pieces are built without a context. Each must carry its type, and an Icon without a size gets
  // the integer 20.
  EXPECT_EQ(runIn(nullptr, R"(
    local sdk = mobris.sdk
    local t = sdk.TransformFor('n7')
    assert(t.type == 'TransformSection' and t.title == 'Transformação' and t.node == 'n7')
    for _, name in ipairs({'Picker', 'TableMaterialPicker', 'SchemaSection', 'Thumb', 'PathEditor', 'PathSection'}) do
      assert(sdk[name]({}).type == name, name)
    end
    local i = sdk.Icon {'M2 2 L22 22 Z', {type = 'path', d = 'm1,1 h4 v4 c1 1 2 2 3 3 q1 1 2 2 a5 5 0 0 1 4 4 z'},
                        {type = 'circle', cx = 12, cy = 12, r = 3}, {type = 'rect', x = 1, y = 1, width = 4, height = 4}}
    assert(i.type == 'Icon' and i.size == 20 and math.type(i.size) == 'integer')
    assert(sdk.Icon {size = 16}.size == 16)
  )"),
            "");
  // Each malformed piece must fail with a message containing the given text, covering path syntax,
  // shapes, numbers, size and element count.
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"mobris.sdk.Icon {'L2 2'}", "Icon: o caminho deve começar com M"},
      {"mobris.sdk.Icon {'M2 2 X3 3'}", "Icon: comando de caminho desconhecido: X"},
      {"mobris.sdk.Icon {'M2 2 L3'}", "Icon: números errados depois de L"},
      {"mobris.sdk.Icon {'M2 2 A1 1 0 2 0 3 3'}", "Icon: as marcas de um arco devem ser 0 ou 1"},
      {"mobris.sdk.Icon {'M2 2 Z 3'}", "Icon: números errados depois de Z"},
      {"mobris.sdk.Icon {{type = 'circle', cx = 1, cy = 1, r = 0}}", "Icon: r deve ser maior que zero"},
      {"mobris.sdk.Icon {{type = 'rect', x = 0, y = 0, width = 0/0, height = 1}}", "Icon: número inválido"},
      {"mobris.sdk.Icon {{type = 'star'}}", "Icon: forma desconhecida"},
      {"mobris.sdk.Icon {size = 1e6}", "Icon: tamanho fora do limite"},
      {"mobris.sdk.Icon {'M' .. string.rep(' 1 1', 5000)}", "Icon: caminho com elementos demais"},
      {"mobris.sdk.TransformFor(3)", "TransformFor: argumento 1 não é um texto"},
  };
  for (const auto& c : cases) {
    // The check is a substring match, as in the object cases.
    const std::string message = runIn(nullptr, c.code);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.code << ": " << message;
  }
}

TEST(PackSdkObjects, StateContainersCallTheirSubscribersInOrderUnderTheBudget) {
  // set(2) twice notifies only once, so a value equal to the current one is skipped. A function
  // given to set is applied to the current value, so 2 becomes 20. Stopping subscriber a a second
  // time does nothing, leaving b7 as the last entry. Assigning to mobris.libs.state must raise an
  // error.
  EXPECT_EQ(runIn(nullptr, R"(
    local state = mobris.libs.state
    local s = state.new(1)
    local seen = {}
    local stopA = s:subscribe(function(v) seen[#seen + 1] = 'a' .. v end)
    s:subscribe(function(v) seen[#seen + 1] = 'b' .. v end)
    s:set(2)
    s:set(2)
    s:set(function(v) return v * 10 end)
    stopA()
    stopA()
    s:set(7)
    assert(s:get() == 7)
    assert(table.concat(seen, ',') == 'a2,b2,a20,b20,b7', table.concat(seen, ','))
    local ok = pcall(function() mobris.libs.state = nil end)
    assert(not ok)
  )"),
            "");
  // A subscriber that never returns is cut off by the run budget, and its message carries
  // kPackOutOfBudget.
  EXPECT_NE(runIn(nullptr, "local s = mobris.libs.state.new(0) s:subscribe(function() while true do end end) s:set(1)")
                .find(kPackOutOfBudget),
            std::string::npos);
  // subscribe rejects anything that is not a function.
  EXPECT_NE(runIn(nullptr, "mobris.libs.state.new(0):subscribe(3)").find("subscribe: uma função é esperada"),
            std::string::npos);
}

}  // namespace
}  // namespace mobris
