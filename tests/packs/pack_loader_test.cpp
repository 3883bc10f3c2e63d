// Loading packs into the registry, the installed-pack store and start-up.
#include "packs/pack_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/objects.h"
#include "core/scene_file.h"
#include "generators/essentials.h"
#include "packs/pack_file.h"
#include "procedural/mesh/shape_key.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

// Resolves a fixture under MOBRIS_SOURCE_DIR when that variable is set, otherwise relative to the
// working directory, and returns the text that readPackText yields for it.
std::string fixture(const std::string& name) {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  return *readPackText(fs::path(src ? src : ".") / "tests/packs/fixtures" / name);
}

// A pack file around the code, with the given manifest extras.
std::string packText(const std::string& id, const std::string& code, const std::string& manifestExtra = "") {
  // Builds a minimal format-1 pack whose manifest holds only the id. manifestExtra is spliced in
  // verbatim right after the id, so it must start with a comma. For example, packText("a", "x",
  // R"(,"sdk":2)") gives a manifest of {"id":"a","sdk":2}. The code goes in as a JSON string
  // through quoteJson.
  return R"({"mobpack":1,"manifest":{"id":")" + id + "\"" + manifestExtra + R"(},"code":)" + quoteJson(code) + "}";
}

// Code of a pack with one kind (a box) of the given kind and file name.
std::string kindCode(const std::string& id, const std::string& kind, const std::string& yaml, const std::string& body = "") {
  // body runs before the descriptor is assigned, so it can define helpers that the pack never
  // calls. generate rolls size from 0.2 to 0.4 in steps of 0.01 with an rng seeded by the seed
  // string. build makes a single part 'a', a cube of that edge. id, kind and yaml are placed
  // inside single quotes unescaped, so they must not contain a quote.
  return "local sdk = mobris.sdk " + body +
         " __mobpack = {id = '" + id + "', generators = {{kind = '" + kind + "', yaml = '" + yaml +
         "', generate = function(seed) local c = sdk.record() c.size = sdk.makeRng(seed):range(0.2, 0.4, 0.01) return c end,"
         " build = function(c, q) local k = sdk.kit(q) k:add('a', k:box(c.size, c.size, c.size)) return k:finish(c.size, c.size) end}}}";
}

// An empty result means loadPack succeeded. Callers therefore compare against the expected message
// and can never mistake a success for a failure.
std::string loadFailure(EditorContext& context, const std::string& text) {
  try {
    loadPack(context, text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Each test gets its own temporary directory, named by process id and test name, plus a context
// that already holds the built-in pack the conflict tests collide with.
class PackStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mobris-packs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever a previous run left behind if it died before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    registerEssentials(context_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  EditorContext context_;
};

// Uses the tiny fixture to check every generator entry point: generate, build, mats, shapeKey,
// panel and create.
TEST(PackLoader, TheTinyPackRegistersAKindThatRollsBuildsAndNamesItsMaterials) {
  EditorContext context;
  registerEssentials(context);
  const PackManifest m = loadPack(context, fixture("tiny.mobpack"));
  EXPECT_EQ(m.id, "tiny");
  EXPECT_EQ(m.name, "Tiny");
  EXPECT_EQ(m.extra.str("homepage"), "https://example.invalid/tiny");
  const PackEntry& entry = context.registry.packs().at("tiny");
  // Packs loaded from text are recorded with source "arquivo", while the built-in pack is
  // "embutido". A successful load is "ativo".
  EXPECT_EQ(entry.source, "arquivo");
  EXPECT_EQ(entry.status, "ativo");
  ASSERT_EQ(entry.manifest.kinds.size(), 1u);
  EXPECT_EQ(entry.manifest.kinds[0].yaml, "caixinha");

  GeneratorPtr g = context.registry.generatorByYaml("caixinha");
  ASSERT_TRUE(g);
  // The seed is a string, and the same seed must roll an equal Config on every call.
  const Config a = g->generate("12", {});
  EXPECT_EQ(a.keys(), (std::vector<std::string>{"width", "height", "color"}));
  EXPECT_EQ(a, g->generate("12", {}));
  // Serialized forms are compared so that any differing field shows up, not just Config equality.
  EXPECT_NE(Value(a).serialize(), Value(g->generate("13", {})).serialize());
  Locks locks;
  locks.set("color", "#123456");
  // A lock overrides the rolled value of that field while the same seed is used.
  EXPECT_EQ(g->generate("12", locks).str("color"), "#123456");

  const GeneratedMesh mesh = g->build(a, Quality{});
  ASSERT_EQ(mesh.parts.size(), 2u);
  EXPECT_EQ(mesh.parts[0].mat, "corpo");
  // One box has 12 triangles, so more than 12 means the mesh holds more than a single box.
  EXPECT_GT(mesh.tris, 12);
  // The fixture's mesh stands 0.05 above the rolled height.
  EXPECT_NEAR(mesh.bounds.height, 0.05 + a.num("height"), 1e-6);
  const SlotMaterials mats = g->mats(a);
  ASSERT_EQ(mats.size(), 2u);
  EXPECT_EQ(mats[0].first, "corpo");
  EXPECT_EQ(mats[0].second.color, a.str("color"));
  EXPECT_EQ(g->shapeKey(a, Quality{}), g->shapeKey(a, Quality{}));
  EXPECT_FALSE(g->parallelBuild);
  ASSERT_EQ(g->panel.sections.size(), 1u);
  EXPECT_EQ(g->panel.sections[0].fields.size(), 3u);

  ObjectPtr object = g->create("7");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->kind(), "tiny-box");
  EXPECT_EQ(object->config(), g->generate("7", g->defaultLocks));
}

// Every case shares one context, so a rejected pack must leave nothing registered or the next case
// would hit a different error.
TEST(PackLoader, EachFailureHasItsMessage) {
  EditorContext context;
  registerEssentials(context);
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"not json", "nope", "não é um arquivo .mobpack (JSON inválido)"},
      {"version", R"({"mobpack":2})", "formato de pacote desconhecido (2)"},
      {"bad id", packText("My-Pack", "x"), "manifesto sem id válido"},
      {"no code", R"({"mobpack":1,"manifest":{"id":"a"},"code":""})", "pacote sem código"},
      {"newer sdk", packText("a", "x", R"(,"sdk":2)"),
       "o pacote pede uma versão mais nova do Mobris (SDK 2; este app tem 1)"},
      {"built-in id, named", packText("essentials", "error('ran')", R"(,"name":"Essentials")"),
       "Essentials já vem com o app"},
      {"built-in id, unnamed", packText("essentials", "error('ran')"), "essentials já vem com o app"},
      {"no result", packText("a", "local x = 1"), "o código do pacote não devolveu geradores"},
      {"generators not a list", packText("a", "__mobpack = {id = 'a', generators = {x = 1}}"),
       "o código do pacote não devolveu geradores"},
      {"other id", packText("a", "__mobpack = {id = 'b', generators = {}}"),
       "o código é do pacote \"b\", o manifesto diz \"a\""},
      {"kind of another pack", packText("a", kindCode("a", "pot", "outro")), "o tipo \"pot\" já vem do pacote essentials"},
      {"file name of another pack", packText("a", kindCode("a", "outro", "vaso")),
       "o nome \"vaso\" já vem do pacote essentials"},
      {"reserved kind", packText("a", kindCode("a", "group", "x")), "o tipo \"group\" é reservado"},
      {"code error", packText("a", "error('quebrou')"), "a:1: quebrou"},
      {"code error without text", packText("a", "error({})"), "erro sem mensagem"},
      {"too many generators",
       packText("a", "local g = {} for i = 1, 257 do g[i] = {} end __mobpack = {id = 'a', generators = g}"),
       "o pacote tem geradores demais (máximo 256)"},
  };
  // A case that loads by mistake yields "" and fails on the message comparison.
  for (const auto& c : cases) EXPECT_EQ(loadFailure(context, c.text), c.message) << c.name;
  // None of them left anything behind.
  EXPECT_FALSE(context.registry.packs().count("a"));
  // The "essentials" cases would fail with "ran" if their code had executed. Their expected
  // messages show the id check comes first, and the built-in entry stays untouched.
  EXPECT_EQ(context.registry.packs().at("essentials").source, "embutido");
}

TEST(PackLoader, TheDefaultMemberIsTheDescriptor) {
  EditorContext context;
  registerEssentials(context);
  // The descriptor is also accepted under a `default` member of __mobpack.
  loadPack(context, packText("d", "__mobpack = {default = {id = 'd', generators = {}}}"));
  EXPECT_EQ(context.registry.packs().at("d").status, "ativo");
}

TEST(PackLoader, AnObjectKeepsItsPacksStateAfterThePackIsGone) {
  EditorContext context;
  registerEssentials(context);
  loadPack(context, fixture("tiny.mobpack"));
  ObjectPtr object = context.registry.generatorFor("tiny-box")->create("3");
  // Unregistering drops the pack from the registry, but the object keeps its own reference to the
  // script state.
  context.registry.unregisterPack("tiny");
  auto* generated = dynamic_cast<GeneratedObject*>(object.get());
  ASSERT_TRUE(generated);
  // The script state lives as long as the object's roll refers to it.
  EXPECT_EQ(generated->rolled("3", {}), object->config());
}

TEST(PackLoader, StylesAndSceneTemplatesComeWithThePackAndGoWithIt) {
  EditorContext context;
  registerEssentials(context);
  const std::string code =
      "__mobpack = {id = 's', generators = {}, styles = {aconchegante = {label = 'Aconchegante', detail = 1.5}},"
      " scenes = {{id = 'sala', label = 'Sala', description = 'Uma sala', yaml = 'objetos: []'}}}";
  // Styles and scene templates in the descriptor are registered with the pack id as their owner.
  loadPack(context, packText("s", code));
  ASSERT_EQ(context.registry.styles().size(), 1u);
  EXPECT_EQ(context.registry.styles()[0].label, "Aconchegante");
  EXPECT_EQ(context.registry.styles()[0].pack, "s");
  // Loading also makes the style available as a preset in context.style, not just in the registry.
  EXPECT_TRUE(context.style.findPreset("aconchegante"));
  ASSERT_EQ(context.registry.scenes().size(), 1u);
  EXPECT_EQ(context.registry.scenes()[0].yaml, "objetos: []");
  // Unregistering removes the pack's scene templates along with its kinds.
  context.registry.unregisterPack("s");
  EXPECT_TRUE(context.registry.scenes().empty());
}

TEST(PackLoader, HostilePackCallsEndWithAMessageNamingThePack) {
  EditorContext context;
  registerEssentials(context);
  loadPack(context, packText("h", kindCode("h", "hostil", "hostil",
                                           "local n = 0 local function loop() while true do n = n + 1 end end")));
  GeneratorPtr g = context.registry.generatorFor("hostil");
  ASSERT_TRUE(g);
  const Config ok = g->generate("1", {});
  // The NaN case replaces the 12 characters "k:box(c.size" with "k:box(0/0", which makes only the
  // box's first dimension NaN.
  const struct {
    const char* name;
    std::string code;
    std::string message;
  } cases[] = {
      {"endless generate",
       "__mobpack = {id = 'h', generators = {{kind = 'hostil', yaml = 'hostil', generate = function() while true do end end}}}",
       "pacote h: hostil.generate: o código passou do limite de instruções"},
      {"NaN size", kindCode("h", "hostil", "hostil").replace(kindCode("h", "hostil", "hostil").find("k:box(c.size"), 12, "k:box(0/0"),
       "pacote h: hostil.build: box: número inválido"},
      {"1e9 segments",
       "local sdk = mobris.sdk __mobpack = {id = 'h', generators = {{kind = 'hostil', yaml = 'hostil', generate = function() return {} end,"
       " build = function(c, q) local k = sdk.kit(q) k:add('a', k:cylinder(1, 1, 1, 0, 0, 0, 1e9)) return k:finish(1, 1) end}}}",
       "pacote h: hostil.build: cylinder: número de segmentos fora do limite (0 a 1024)"},
      {"endless build in a coroutine",
       "local sdk = mobris.sdk __mobpack = {id = 'h', generators = {{kind = 'hostil', yaml = 'hostil', generate = function() return {} end,"
       " build = function() local co = coroutine.wrap(function() while true do end end) co() end}}}",
       "pacote h: hostil.build: o código passou do limite de instruções"},
      {"too many vertices",
       "local sdk = mobris.sdk __mobpack = {id = 'h', generators = {{kind = 'hostil', yaml = 'hostil', generate = function() return {} end,"
       " build = function(c, q) local k = sdk.kit(q) for i = 1, 1000 do k:add('a', k:sphere(1, 0, 0, 0, 1024)) end return k:finish(1, 1) end}}}",
       "pacote h: hostil.build: a construção passou do limite de 4000000 vértices"},
      {"build result not a mesh",
       "__mobpack = {id = 'h', generators = {{kind = 'hostil', yaml = 'hostil', generate = function() return {} end, build = function() return {mesh = 1} end}}}",
       "pacote h: hostil.build: build: não devolveu o resultado de kit:finish"},
  };
  // Each case gets a fresh context without essentials, so re-registering id "h" and kind "hostil"
  // never collides with the previous case.
  for (const auto& c : cases) {
    EditorContext ctx;
    // Every hostile pack loads cleanly. The failure only surfaces when generate or build runs, and
    // its message is prefixed with the pack id and "kind.method".
    loadPack(ctx, packText("h", c.code));
    GeneratorPtr gen = ctx.registry.generatorFor("hostil");
    ASSERT_TRUE(gen) << c.name;
    std::string message;
    try {
      // The first call that throws supplies the message, and build only runs after generate has
      // succeeded. If neither call throws, the message stays empty and the test fails.
      const Config config = gen->generate("1", {});
      gen->build(config, Quality{});
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.name;
  }
}

// The expectations require "aaa" to be booted before "bbb" even though "bbb" was stored first.
TEST_F(PackStore, TwoStoredPacksClaimingOneKind_TheFirstKeepsItAndTheOtherIsAnErrorEntry) {
  PersistentStore store(dir_ / "store.db");
  ASSERT_TRUE(store.storePack("bbb", packText("bbb", kindCode("bbb", "dup", "dup-b"))));
  ASSERT_TRUE(store.storePack("aaa", packText("aaa", kindCode("aaa", "dup", "dup-a"))));
  std::vector<std::string> lines;
  bootPacks(context_, store, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(context_.registry.packs().at("aaa").status, "ativo");
  const PackEntry& bbb = context_.registry.packs().at("bbb");
  EXPECT_EQ(bbb.status, "erro");
  EXPECT_EQ(bbb.error, "o tipo \"dup\" já vem do pacote aaa");
  // The losing pack never finished loading, so its entry shows version "?" rather than one from
  // its manifest.
  EXPECT_EQ(bbb.manifest.version, "?");
  EXPECT_EQ(context_.registry.generatorFor("dup")->pack, "aaa");
  // The log gets one line per failed pack, prefixed "pacote <id>: ", while the entry's error holds
  // the bare message.
  EXPECT_EQ(lines, (std::vector<std::string>{"pacote bbb: o tipo \"dup\" já vem do pacote aaa"}));
}

TEST_F(PackStore, AStoredRecordWithABuiltInIdNeverReplacesTheBuiltInPack) {
  PersistentStore store(dir_ / "store.db");
  ASSERT_TRUE(store.storePack("essentials", packText("essentials", "__mobpack = {id = 'essentials', generators = {}}")));
  // The generator count is taken before boot; an unchanged count proves the stored record added or
  // replaced no kinds.
  const std::size_t kinds = context_.registry.generators().size();
  std::vector<std::string> lines;
  bootPacks(context_, store, [&](const std::string& l) { lines.push_back(l); });
  const PackEntry& e = context_.registry.packs().at("essentials");
  EXPECT_EQ(e.source, "embutido");
  EXPECT_EQ(e.status, "ativo");
  EXPECT_EQ(context_.registry.generators().size(), kinds);
  EXPECT_EQ(lines, (std::vector<std::string>{"pacote essentials: essentials já vem com o app"}));
}

TEST_F(PackStore, AHostileStoredPackIsAnErrorEntryAndStartUpGoesOn) {
  PersistentStore store(dir_ / "store.db");
  ASSERT_TRUE(store.storePack("loop", packText("loop", "while true do end")));
  ASSERT_TRUE(store.storePack("zz", fixture("tiny.mobpack")));  // id differs from the record: loads as tiny
  std::vector<std::string> lines;
  bootPacks(context_, store, [&](const std::string& l) { lines.push_back(l); });
  // The budget message is stored without the pack prefix. Start-up then continues, so the tiny
  // pack below still registers.
  EXPECT_EQ(context_.registry.packs().at("loop").error, "o código passou do limite de instruções");
  EXPECT_TRUE(context_.registry.generatorFor("tiny-box"));
  // Only the failure is logged. The tiny pack loads quietly under its manifest id, not the record
  // key "zz".
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "pacote loop: o código passou do limite de instruções");
}

TEST_F(PackStore, AFailedReloadKeepsTheEarlierRegistrationAndVanishedKindsBecomeMissingObjects) {
  PersistentStore store(dir_ / "store.db");
  SceneStore scene(context_);
  // Passing the scene lets installPack update existing nodes whenever the pack's kinds appear or
  // vanish.
  installPack(context_, store, fixture("tiny.mobpack"), &scene);
  const std::string id = *scene.add("tiny-box");
  const Config config = scene.node(id)->object->config();

  // A broken new version: the working one stays.
  EXPECT_THROW(installPack(context_, store, packText("tiny", "error('nova versão quebrada')"), &scene), std::exception);
  // The broken reload threw, yet the earlier registration and the scene object survive.
  EXPECT_TRUE(context_.registry.generatorFor("tiny-box"));
  EXPECT_EQ(context_.registry.packs().at("tiny").status, "ativo");
  EXPECT_EQ(scene.node(id)->object->kind(), "tiny-box");
  // One that conflicts with another pack: also kept.
  EXPECT_THROW(installPack(context_, store, packText("tiny", kindCode("tiny", "pot", "x")), &scene), PackError);
  EXPECT_TRUE(context_.registry.generatorFor("tiny-box"));

  // A version without the kind: the object waits as a missing object with its entry.
  installPack(context_, store, packText("tiny", kindCode("tiny", "outra", "outra")), &scene);
  // The kind is gone once a version that lacks it installs successfully.
  EXPECT_FALSE(context_.registry.generatorFor("tiny-box"));
  const ObjectPtr missing = scene.node(id)->object;
  // The node now holds a missing placeholder that keeps the raw entry, including its "tipo" file
  // name.
  ASSERT_TRUE(missing->isMissing());
  EXPECT_EQ(missing->yaml(), "caixinha");
  EXPECT_EQ(missing->raw().str("tipo"), "caixinha");
  // Saving the scene writes the placeholder's original entry back, so the object is not lost from
  // the file.
  EXPECT_NE(serializeScene(context_, scene.doc(), ViewerSettings{}).find("tipo: caixinha"), std::string::npos);

  // The kind back: the same node is a real object again, config unchanged.
  installPack(context_, store, fixture("tiny.mobpack"), &scene);
  ASSERT_FALSE(scene.node(id)->object->isMissing());
  // The revived object keeps the config it had before it went missing.
  EXPECT_EQ(scene.node(id)->object->config(), config);
}

// ensureAssetPack returns true only when it installs the asset into the store.
TEST_F(PackStore, FirstStartInstallsTheAssetPackLaterStartsLeaveTheStoredCopy) {
  const fs::path asset = dir_ / "tiny.mobpack";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read.
  std::ofstream(asset) << fixture("tiny.mobpack");
  {
    // The inner scope closes the store before the same database file is reopened below.
    PersistentStore store(dir_ / "store.db");
    EXPECT_TRUE(ensureAssetPack(context_, store, asset));
    ASSERT_EQ(store.storedPacks().size(), 1u);
  }
  // A newer asset at a later start: the stored copy is loaded and kept.
  std::string newer = fixture("tiny.mobpack");
  // Swaps the 7 characters "\"1.0.0\"" for a string of the same length. This requires the fixture
  // to carry exactly that version text.
  newer.replace(newer.find("\"1.0.0\""), 7, "\"2.0.0\"");
  std::ofstream(asset) << newer;
  EditorContext later;
  PersistentStore store(dir_ / "store.db");
  bootPacks(later, store);
  // A stored copy that loads wins over the asset even when the asset is newer, so the call returns
  // false.
  EXPECT_FALSE(ensureAssetPack(later, store, asset));
  EXPECT_EQ(later.registry.packs().at("tiny").manifest.version, "1.0.0");
  // A missing asset is skipped quietly (a log line only).
  std::vector<std::string> lines;
  // The missing asset yields false and exactly one log line instead of an exception.
  EXPECT_FALSE(ensureAssetPack(later, store, dir_ / "absent.mobpack", nullptr,
                               [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(PackStore, AStoredCopyThatFailsIsReplacedByTheAsset) {
  const fs::path asset = dir_ / "tiny.mobpack";
  std::ofstream(asset) << fixture("tiny.mobpack");
  PersistentStore store(dir_ / "store.db");
  ASSERT_TRUE(store.storePack("tiny", packText("tiny", "error('velha')")));
  // An empty log callback is accepted, and the failure is still recorded on the entry.
  bootPacks(context_, store, {});
  ASSERT_EQ(context_.registry.packs().at("tiny").status, "erro");
  EXPECT_TRUE(ensureAssetPack(context_, store, asset));
  EXPECT_EQ(context_.registry.packs().at("tiny").status, "ativo");
  // The failing stored text has been overwritten by the asset's text.
  EXPECT_EQ(store.storedPacks()[0].text, fixture("tiny.mobpack"));
}

TEST_F(PackStore, ObjectsWaitingAsMissingComeBackWhenThePackIsInstalledWithoutReloadingTheScene) {
  PersistentStore store(dir_ / "store.db");
  SceneStore scene(context_);
  ViewerSettings viewer;
  // The scene names the kind "caixinha" before any pack provides it, so the node starts out as a
  // missing object.
  applyScene(context_, scene, viewer,
             "objetos:\n  - nome: Caixa\n    tipo: caixinha\n    posicao: [1, 0, 0, 0]\n    seed: 5\n", {});
  ASSERT_EQ(scene.roots().size(), 1u);
  const std::string id = scene.roots()[0];
  ASSERT_TRUE(scene.node(id)->object->isMissing());
  // Installing with the scene revives the node in place, keeping its id, seed and name.
  installPack(context_, store, fixture("tiny.mobpack"), &scene);
  const auto& node = scene.node(id);
  ASSERT_FALSE(node->object->isMissing());
  EXPECT_EQ(node->object->kind(), "tiny-box");
  EXPECT_EQ(node->object->seed(), "5");
  EXPECT_EQ(node->name, "Caixa");
}

}  // namespace
}  // namespace mobris
