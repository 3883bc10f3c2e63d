/*
 * Checks how scenes are written to and read back from the YAML scene file. Each test either builds
 * a scene through SceneStore and compares the text from serializeScene, or loads text with
 * applyScene and inspects the nodes, settings and diagnostics. The fixture keeps one
 * EditorContext, store and viewer for the whole test, so each load replaces what the previous one
 * left, and diagnostics build up in diag through the log sink. Many tests load their own output
 * again and require the same bytes, which shows that the written form settles after one save.
 * Entry, placement, style and visual values of the wrong type or range fall back to defaults
 * instead of failing the load.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/scene_file.h"
#include "tests/core/scenefile/test_kinds.h"

namespace mobris {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Rotations are stored in radians and written in degrees, so the tests convert with this constant.
constexpr double kPi = std::numbers::pi;

// The settings block written for a fresh scene whose only object comes from the essentials pack:
// grid snapping at 0.1, joining and stacking on, the default viewer flags, and the realista style
// preset. Tests append the objetos block to it to get a whole file.
const char* const kPlainHead =
    "versao: 1\n"
    "pacotes:\n"
    "  essentials: 1.0.0\n"
    "posicionamento:\n"
    "  modo: grade\n"
    "  grade: 0.1\n"
    "  juntar: true\n"
    "  apoiar: true\n"
    "visual:\n"
    "  showSoil: true\n"
    "  showGrid: false\n"
    "  autoRotate: false\n"
    "  wireframe: false\n"
    "  envIntensity: 0.6\n"
    "estilo:\n"
    "  preset: realista\n";

// Each test gets a new context with the test kinds registered, an empty store bound to that
// context, and default viewer settings.
class SceneFileTest : public ::testing::Test {
 protected:
  SceneFileTest() { testing::registerTestKinds(ctx, true, true); }

  std::string write() { return serializeScene(ctx, scene.doc(), viewer); }
  // Any SceneFileError thrown here reaches the test. Diagnostics about skipped or unknown entries
  // go to diag instead.
  void load(const std::string& text) { applyScene(ctx, scene, viewer, text, log); }
  // Loads a document made of the given object entries.
  void loadObjects(const std::string& entries) { load("objetos:\n" + entries); }
  // Uses at(), so asking for a root index beyond the scene throws instead of reading past the end.
  const SceneNode& root(std::size_t i) { return *scene.node(scene.roots().at(i)); }
  // Adds a pot at the given position and sets its seed, so that its rolled configuration, and
  // therefore its written entry, is fixed by that seed.
  std::string addPot(const std::string& seed, Pos3 at = {0, 0, 0}) {
    std::string id = *scene.add("pot", at, false);
    scene.node(id)->object->setSeed(seed, false);
    return id;
  }
  // The lines of the written document after the `objetos:` key.
  std::string writtenObjects() {
    // Every written document holds an objetos key, either as a list or as []. The substring
    // therefore starts at that key and leaves out the header and settings, which would otherwise
    // be matched as well.
    std::string text = write();
    return text.substr(text.find("objetos:"));
  }

  EditorContext ctx;
  SceneStore scene{ctx};
  ViewerSettings viewer;
  std::vector<std::string> diag;
  DiagnosticSink log = [this](const std::string& line) { diag.push_back(line); };
};

// A pot with no locks, no adjustments, no rotation and scale 1 writes only four keys. The name
// Vaso 1 comes from the store's name counter, and tipo is the kind's file name, not the kind id
// pot.
TEST_F(SceneFileTest, PlainObjectWritesOnlyNameKindPositionAndSeed) {
  addPot("abc");
  EXPECT_EQ(write(), std::string(kSceneHeader) + kPlainHead +
                         "objetos:\n"
                         "  - nome: Vaso 1\n"
                         "    tipo: vaso\n"
                         "    posicao: [ 0, 0, 0 ]\n"
                         "    seed: abc\n");
  // The header is a YAML comment that ends in a blank line, so it is kept apart from the first
  // key.
  EXPECT_EQ(std::string(kSceneHeader).substr(0, 2), "# ");
  EXPECT_EQ(std::string(kSceneHeader).substr(std::string(kSceneHeader).size() - 2), "\n\n");
}

// With no objects there are no packs to list, so both keys are written as empty flow collections.
TEST_F(SceneFileTest, EmptySceneWritesAnEmptyListAndNoPacks) {
  EXPECT_THAT(write(), HasSubstr("pacotes: {}\n"));
  EXPECT_THAT(write(), HasSubstr("objetos: []\n"));
}

// Whole turns are taken off while the sign is kept, and the result is rounded to hundredths. A
// zero angle leaves the key out. For example, 400 becomes 40, -400 becomes -40, 12.3456 becomes
// 12.35, and -720.001 rounds to -720 and then to 0, so no key is written.
TEST_F(SceneFileTest, RotationIsWrittenInDegreesKeepingTheSign) {
  struct Case {
    double degrees;
    const char* written;  // nullptr: no rotacao key
  };
  // 360 and -720.001 both settle at zero and drop the key, just as 0 does.
  const Case cases[] = {{-30, "-30"}, {400, "40"}, {-400, "-40"}, {90, "90"}, {360, nullptr},
                        {0, nullptr}, {12.3456, "12.35"}, {-720.001, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    // Each case starts from an empty scene, so the pot is always the only object and addPot always
    // names it the same way.
    scene.replace(SceneContent{});
    std::string id = addPot("abc");
    NodePatch patch;
    patch.rot = c.degrees * kPi / 180;
    scene.setNode(id, patch);
    // Only the objects part is searched, so keys in the settings block cannot cause a match.
    std::string text = writtenObjects();
    if (c.written)
      EXPECT_THAT(text, HasSubstr(std::string("    rotacao: ") + c.written + "\n"));
    else
      EXPECT_THAT(text, ::testing::Not(HasSubstr("rotacao")));
  }
}

// An angle read from a file is written once in its final form: rounded to
// hundredths before whole turns are taken off, so what reads back writes the
// same text again.
TEST_F(SceneFileTest, RotationSettlesOnTheFirstSave) {
  struct Case {
    const char* read;
    const char* written;  // nullptr: no rotacao key
  };
  // Each case shows rounding first and turns after. 359.999 rounds to 360.00, which is a whole
  // turn, so nothing is written. 720.004 rounds to 720 and also vanishes. 1080.5 loses three turns
  // and becomes 0.5. 179.999 rounds up to 180.
  const Case cases[] = {
      {"359.999", nullptr},   {"-359.999", nullptr}, {"359.994", "359.99"}, {"359.99", "359.99"},
      {"720.004", nullptr},   {"400.01", "40.01"},   {"-400.01", "-40.01"}, {"0.004", nullptr},
      {"0.006", "0.01"},      {"179.999", "180"},    {"-180", "-180"},      {"1080.5", "0.5"},
      {"12.345678", "12.35"}, {"33.3", "33.3"},      {"-0.01", "-0.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    loadObjects(std::string("  - tipo: vaso\n    seed: abc\n    rotacao: ") + c.read + "\n");
    const std::string first = write();
    if (c.written)
      EXPECT_THAT(first, HasSubstr(std::string("    rotacao: ") + c.written + "\n"));
    else
      EXPECT_THAT(first, ::testing::Not(HasSubstr("rotacao:")));
    // Loading the first output and writing again must give the same text twice in a row, which
    // shows the rounded angle is a fixed point.
    load(first);
    const std::string second = write();
    EXPECT_EQ(second, first);
    load(second);
    EXPECT_EQ(write(), second);
  }
}

// Positions are rounded to four decimals, so 0.123456 is written as 0.1235. A scale other than 1
// gets an escala key between posicao and seed.
TEST_F(SceneFileTest, PositionAndScaleAreRounded) {
  std::string id = addPot("abc", {0.123456, 0, -1.2});
  NodePatch patch;
  patch.scale = 2.5;
  scene.setNode(id, patch);
  EXPECT_THAT(write(), HasSubstr("posicao: [ 0.1235, 0, -1.2 ]\n    escala: 2.5\n    seed: abc\n"));
}

// Each row gives one bad or good value and the node state it should produce. A position is taken
// only as exactly three finite numbers, and the quoted "1" rejects the whole vector. Rotation and
// scale accept numeric text. A scale of zero, below zero, equal to 1, not a number or infinite
// leaves scale empty.
TEST_F(SceneFileTest, EntryValuesDegradeToDefaults) {
  struct Case {
    const char* keys;
    Pos3 pos;
    double rotDegrees;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {"posicao: [ \"1\", 0, 0 ]", {0, 0, 0}, 0, std::nullopt},
      {"posicao: [ 1, 2 ]", {0, 0, 0}, 0, std::nullopt},
      {"posicao: [ 1, 2, 3, 4 ]", {0, 0, 0}, 0, std::nullopt},
      {"posicao: [ .inf, 0, 0 ]", {0, 0, 0}, 0, std::nullopt},
      {"posicao: [ 1, 2, 3 ]", {1, 2, 3}, 0, std::nullopt},
      {"rotacao: \"90\"", {0, 0, 0}, 90, std::nullopt},
      {"rotacao: -30", {0, 0, 0}, -30, std::nullopt},
      {"rotacao: abc", {0, 0, 0}, 0, std::nullopt},
      {"rotacao: .nan", {0, 0, 0}, 0, std::nullopt},
      {"escala: 50", {0, 0, 0}, 0, 50.0},
      {"escala: \"2\"", {0, 0, 0}, 0, 2.0},
      {"escala: 0", {0, 0, 0}, 0, std::nullopt},
      {"escala: -2", {0, 0, 0}, 0, std::nullopt},
      {"escala: 1", {0, 0, 0}, 0, std::nullopt},
      {"escala: [ 2 ]", {0, 0, 0}, 0, std::nullopt},
      {"escala: 1e400", {0, 0, 0}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The pot entry always has a kind and a seed, so only the key under test varies.
    loadObjects(std::string("  - tipo: vaso\n    seed: abc\n    ") + c.keys + "\n");
    ASSERT_EQ(scene.roots().size(), 1u);
    const SceneNode& n = root(0);
    EXPECT_EQ(n.pos, c.pos);
    EXPECT_NEAR(n.rot, c.rotDegrees * kPi / 180, 1e-12);
    EXPECT_EQ(n.scale, c.scale);
  }
}

TEST_F(SceneFileTest, PlacementSettingsAreReadPerKey) {
  struct Case {
    const char* yaml;
    Snap snap;
    double grid;
    bool join, stack;
  };
  // Each key falls back to its own default on a bad value. An unknown mode gives grid snapping, a
  // grid of 0 or -1 or text gives 0.1, and the text "false" or the number 0 for a flag gives true.
  // A key that is absent also takes the default.
  const Case cases[] = {
      {"modo: livre\n  grade: 0.05", Snap::Free, 0.05, true, true},
      {"modo: grade\n  grade: \"0.25\"", Snap::Grid, 0.25, true, true},
      {"modo: outro\n  grade: 0", Snap::Grid, 0.1, true, true},
      {"grade: -1\n  juntar: false\n  apoiar: false", Snap::Grid, 0.1, false, false},
      {"grade: abc\n  juntar: \"false\"\n  apoiar: 0", Snap::Grid, 0.1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    // These values differ from every expected result, so a key the loader failed to reset would
    // show up as a mismatch.
    scene.setSnap(Snap::Free);
    scene.setGrid(0.5);
    load(std::string("posicionamento:\n  ") + c.yaml + "\nobjetos: []\n");
    EXPECT_EQ(scene.snap(), c.snap);
    EXPECT_DOUBLE_EQ(scene.grid(), c.grid);
    EXPECT_EQ(scene.join(), c.join);
    EXPECT_EQ(scene.stack(), c.stack);
  }
  // A valid free mode with a custom grid is written back exactly as read.
  load("posicionamento:\n  modo: livre\n  grade: 0.05\nobjetos: []\n");
  EXPECT_THAT(write(), HasSubstr("  modo: livre\n  grade: 0.05\n"));
}

// A file with no objetos key, or a top-level list, loads as an empty scene. An objetos key that is
// not a list, text that is not a map, and empty or blank input are refused with SceneFileError,
// and the current scene stays as it was.
TEST_F(SceneFileTest, TheObjectListIsRequiredOnlyWhenPresent) {
  addPot("abc");
  load("versao: 1\n");  // objetos absent: empty scene
  EXPECT_TRUE(scene.roots().empty());
  load("- 1\n- 2\n");  // a top-level list: empty scene
  EXPECT_TRUE(scene.roots().empty());

  // A pot is added again so that a failed load can be seen to leave it in place.
  addPot("abc");
  for (const char* bad : {"objetos:\n  a: 1\n", "objetos: 3\n", "apenas texto\n", "", "   \n"}) {
    SCOPED_TRACE(bad);
    try {
      load(bad);
      ADD_FAILURE() << "loaded";
    } catch (const SceneFileError& e) {
      EXPECT_STREQ(e.what(), "o arquivo não tem a lista \"objetos\"");
    }
    EXPECT_EQ(scene.roots().size(), 1u);  // untouched
  }
  // A parse error carries the parser's own message.
  try {
    // An unclosed flow list is a YAML syntax error. The message passes through with its line
    // position.
    load("objetos: [\n");
    ADD_FAILURE() << "loaded";
  } catch (const SceneFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("linha"));
  }
  try {
    // A repeated top-level key is reported by name instead of one copy silently winning.
    load("objetos: []\nobjetos: []\n");
    ADD_FAILURE() << "loaded";
  } catch (const SceneFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("chave repetida \"objetos\""));
  }
}

// A map entry without tipo and a bare number are both skipped with one diagnostic each. The map is
// shown as JSON in its message, and the valid pot after them still loads.
TEST_F(SceneFileTest, EntriesWithoutKindAreSkippedWithADiagnostic) {
  loadObjects(
      "  - nome: Sem tipo\n"
      "  - 42\n"
      "  - tipo: vaso\n"
      "    seed: abc\n");
  ASSERT_EQ(scene.roots().size(), 1u);
  ASSERT_EQ(diag.size(), 2u);
  EXPECT_EQ(diag[0], "cena.yaml: item sem tipo, ignorado: {\"nome\":\"Sem tipo\"}");
  EXPECT_THAT(diag[1], HasSubstr("cena.yaml: item sem tipo, ignorado:"));
}

// An unregistered kind becomes a missing object that keeps its whole entry, including nested
// lists, numbers too long for a double and unknown keys. It is written back in the same order, and
// each such entry gives one diagnostic.
TEST_F(SceneFileTest, UnknownKindsAreKeptVerbatimAndInOrder) {
  const std::string objects =
      "objetos:\n"
      "  - nome: Rack\n"
      "    tipo: rack-tv\n"
      "    posicao: [ 1, 0, 2 ]\n"
      "    rotacao: 90\n"
      "    seed: k3j9x2\n"
      "    travas:\n"
      "      variant: nicho\n"
      "    outra: [ 1, \"2\", true ]\n"
      "    grande: 12345678901234567890\n"
      "    ajustes:\n"
      "      width: 1.8\n"
      "      semente: -98765432109876543210\n"
      "      path:\n"
      "        - [ 0, 0, -1 ]\n"
      "  - tipo: rack-tv\n"
      "    posicao: [ 0, 0, 0 ]\n"
      "    seed: 12\n";
  load(std::string(kPlainHead) + objects);
  ASSERT_EQ(scene.roots().size(), 2u);
  EXPECT_TRUE(root(0).object->isMissing());
  EXPECT_EQ(root(0).object->yaml(), "rack-tv");
  EXPECT_EQ(root(0).name, "Rack");
  // The second entry has no nome, so the node name falls back to the kind text.
  EXPECT_EQ(root(1).name, "rack-tv");  // no name: the kind text
  EXPECT_EQ(root(1).object->seed(), "12");
  EXPECT_THAT(diag, ElementsAre("cena.yaml: tipo de um pacote que não está instalado: \"rack-tv\"",
                                "cena.yaml: tipo de um pacote que não está instalado: \"rack-tv\""));
  // Missing objects do not count as packs; everything else comes back
  // unchanged, and the entry without a name gets its fallback name.
  std::string expected = std::string(kSceneHeader) + kPlainHead + objects;
  // 29 is the length of the essentials pack lines. Missing objects belong to no installed pack, so
  // the written pacotes is an empty map.
  expected.replace(expected.find("pacotes:\n  essentials: 1.0.0\n"), 29, "pacotes: {}\n");
  // 18 is the length of the unnamed entry's first line. On writing, the fallback name is placed as
  // nome before tipo.
  expected.replace(expected.find("  - tipo: rack-tv\n"), 18, "  - nome: rack-tv\n    tipo: rack-tv\n");
  const std::string written = write();
  EXPECT_EQ(written, expected);
  // The file holding missing objects must reproduce itself exactly when loaded and written again.
  load(written);
  EXPECT_EQ(write(), written);
}

// The named preset gives the starting values and each key then overrides one. Out-of-range numbers
// are clamped, so detail 5 under suave becomes 2. Once values no longer match a preset, it is
// reported as personalizado, and only the keys that differ from the default are written.
TEST_F(SceneFileTest, StyleStartsFromTheNamedPresetAndIsValidatedPerKey) {
  load("estilo: {preset: suave, detail: 5}\nobjetos: []\n");
  EXPECT_DOUBLE_EQ(ctx.style.detail(), 2);
  EXPECT_DOUBLE_EQ(ctx.style.bevel(), 0.002);
  EXPECT_FALSE(ctx.style.flat());
  EXPECT_EQ(ctx.style.surface(), "texturas");
  EXPECT_EQ(ctx.style.preset(), "personalizado");
  EXPECT_THAT(write(), HasSubstr("estilo:\n  preset: personalizado\n  detail: 2\n  bevel: 0.002\nobjetos"));

  struct Case {
    const char* estilo;
    double detail, bevel;
    bool flat;
    const char* surface;
    const char* preset;
  };
  // The rows show the clamping at both ends. detail read as 0 from empty text gives 0.1, and bevel
  // 1 gives 0.02 while -1 gives 0. Unknown flat and surface values are ignored. An unknown preset
  // name starts from the default, and values that match a preset take that preset's name, as suave
  // and estilizado show. A non-map estilo is ignored.
  const Case cases[] = {
      {"{preset: lowpoly}", 0.3, 0.003, true, "cores", "lowpoly"},
      {"{preset: desconhecido, detail: 1.4, bevel: 0.002}", 1.4, 0.002, false, "texturas", "suave"},
      {"{detail: \"0.6\", bevel: 0.004, surface: cores}", 0.6, 0.004, false, "cores", "estilizado"},
      {"{detail: \"\", bevel: 1, flat: sim, surface: neon}", 0.1, 0.02, false, "texturas", "personalizado"},
      {"{detail: [1], bevel: -1}", 1, 0, false, "texturas", "realista"},
      {"lista", 1, 0, false, "texturas", "realista"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.estilo);
    load(std::string("estilo: ") + c.estilo + "\nobjetos: []\n");
    EXPECT_DOUBLE_EQ(ctx.style.detail(), c.detail);
    EXPECT_DOUBLE_EQ(ctx.style.bevel(), c.bevel);
    EXPECT_EQ(ctx.style.flat(), c.flat);
    EXPECT_EQ(ctx.style.surface(), c.surface);
    EXPECT_EQ(ctx.style.preset(), c.preset);
  }
}

// The argila preset adds a clay colour line. Of the two pools, only the non-empty one is written,
// so the empty rugStyles list leaves no key behind.
TEST_F(SceneFileTest, StyleClayAndPoolsAreWrittenOnlyWhenTheyMatter) {
  ctx.style.apply("argila");
  ctx.style.setPool("potTypes", {"cactos", "minimal"});
  ctx.style.setPool("rugStyles", {});
  std::string text = write();
  EXPECT_THAT(text, HasSubstr("estilo:\n  preset: argila\n  clay: \"#d8d2c8\"\n  pool:\n"
                              "    potTypes: [ cactos, minimal ]\nobjetos"));
  load(text);
  EXPECT_EQ(ctx.style.preset(), "argila");
  ASSERT_NE(poolList(ctx.style.pool(), "potTypes"), nullptr);
  EXPECT_THAT(*poolList(ctx.style.pool(), "potTypes"), ElementsAre("cactos", "minimal"));
  EXPECT_EQ(write(), text);
}

// The file's visual map is merged into the current settings. Keys the file lacks keep their
// values, and a wrong-typed value is kept for writing while the getter returns its default.
// Unknown keys are written after the known ones, in file order.
TEST_F(SceneFileTest, VisualIsMergedAsItIsAndUnknownKeysAreWrittenBack) {
  viewer.set(Record{{"wireframe", true}});
  load("visual:\n  showGrid: true\n  futuro: [ 1, 2 ]\n  envIntensity: forte\nobjetos: []\n");
  EXPECT_TRUE(viewer.showGrid());
  EXPECT_TRUE(viewer.wireframe());        // not in the file: kept
  EXPECT_DOUBLE_EQ(viewer.envIntensity(), 0.6);  // wrong type: the getter falls back
  EXPECT_THAT(write(), HasSubstr("visual:\n  showSoil: true\n  showGrid: true\n  autoRotate: false\n"
                                 "  wireframe: true\n  envIntensity: forte\n  futuro: [ 1, 2 ]\n"));
  // A visual value that is not a map changes nothing, so showGrid stays true from the previous
  // load.
  load("visual: 3\nobjetos: []\n");  // not a map: ignored
  EXPECT_TRUE(viewer.showGrid());
}

// Quick frames while moving are on unless turned off; the key reaches the
// file only once set, so scenes that never touched it are written as before.
TEST_F(SceneFileTest, QuickFramesAreOnByDefaultAndWrittenOnlyOnceSet) {
  // A file without quickFrames leaves it on and writes no key, so older files still write the same
  // text.
  load("visual:\n  showGrid: true\nobjetos: []\n");
  EXPECT_TRUE(viewer.quickFrames());
  EXPECT_THAT(write(), Not(HasSubstr("quickFrames")));
  viewer.set(Record{{"quickFrames", false}});
  EXPECT_FALSE(viewer.quickFrames());
  const std::string text = write();
  EXPECT_THAT(text, HasSubstr("  quickFrames: false\n"));
  // The viewer is switched back on before loading, so the false that follows can only come from
  // the file.
  viewer.set(Record{{"quickFrames", true}});
  load(text);
  EXPECT_FALSE(viewer.quickFrames());
  // A value that is not a boolean reads as the default, on.
  load("visual:\n  quickFrames: talvez\nobjetos: []\n");  // wrong type: on
  EXPECT_TRUE(viewer.quickFrames());
}

// A lock is written under travas. Under ajustes only the config values that differ from what the
// seed and locks roll are written. Here radius is set to its rolled value and stays out of the
// file, while the changed height and the new key extra are written.
TEST_F(SceneFileTest, LocksAndAdjustmentsRoundTrip) {
  std::string id = addPot("abc");
  ObjectPtr pot = scene.node(id)->object;
  pot->setLock("type", "cactos");
  const double rolledHeight = pot->config().num("height");
  pot->set(Config{{"height", rolledHeight + 0.1}, {"extra", "x"}, {"radius", pot->config().num("radius")}});
  std::string text = write();
  EXPECT_THAT(text, HasSubstr("    seed: abc\n    travas:\n      type: cactos\n    ajustes:\n      height: "));
  EXPECT_THAT(text, HasSubstr("      extra: x\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("radius")));  // equal to the roll: not an adjustment

  // Reading applies the seed, then the locks, then the adjustments, which rebuilds the same config
  // and gives the same text again.
  load(text);
  ObjectPtr back = root(0).object;
  EXPECT_EQ(back->seed(), "abc");
  EXPECT_EQ(back->locks(), pot->locks());
  EXPECT_EQ(back->config(), pot->config());
  EXPECT_EQ(write(), text);
}

// A seed is a text: a number too long for a double is taken digit for digit.
TEST_F(SceneFileTest, LongNumericSeedsKeepEveryDigit) {
  // Numbers too long for a double keep all their digits. Seeds and lock values become text, and an
  // adjustment stays a number.
  loadObjects(
      "  - tipo: vaso\n    seed: 12345678901234567890\n"
      "  - tipo: vaso\n    seed: 12345678901234567891\n"
      "    travas:\n      type: 98765432109876543210\n"
      "    ajustes:\n      height: 18446744073709551617\n");
  EXPECT_EQ(root(0).object->seed(), "12345678901234567890");
  EXPECT_EQ(root(1).object->seed(), "12345678901234567891");
  EXPECT_EQ(root(1).object->locks().get("type").asText(), "98765432109876543210");
  // The first pot has no locks in the file, so it rolls with the kind's default locks from the
  // long seed text.
  EXPECT_EQ(root(0).object->config(),
            testing::potRoll("12345678901234567890", ctx.registry.generatorFor("pot")->defaultLocks));
  const std::string text = write();
  // The seed is written quoted, because unquoted it would read back as a number. The long
  // adjustment stays unquoted with every digit.
  EXPECT_THAT(text, HasSubstr("    seed: \"12345678901234567890\"\n"));
  EXPECT_THAT(text, HasSubstr("      height: 18446744073709551617\n"));
  load(text);
  EXPECT_EQ(root(1).object->seed(), "12345678901234567891");
  EXPECT_EQ(write(), text);
}

// A numeric seed 123 becomes the text "123" and is written quoted. A pot with no seed gets a new
// one six characters long. A quoted seed has its outer blanks trimmed, leaving "ab c".
TEST_F(SceneFileTest, SeedsFromNumbersAndAbsentSeeds) {
  loadObjects("  - tipo: vaso\n    seed: 123\n  - tipo: vaso\n  - tipo: vaso\n    seed: \"  ab c  \"\n");
  EXPECT_EQ(root(0).object->seed(), "123");
  EXPECT_EQ(root(1).object->seed().size(), 6u);
  EXPECT_EQ(root(2).object->seed(), "ab c");
  EXPECT_THAT(write(), HasSubstr("seed: \"123\"\n"));
  EXPECT_EQ(root(0).object->config(), testing::potRoll("123", ctx.registry.generatorFor("pot")->defaultLocks));
}

// Each kind's counter becomes the highest number that ends a name with that kind's label,
// including names inside groups and on missing objects. Names are trimmed first, so "  Vaso 9  "
// counts as 9. Vaso 30b is not counted. Planta 12 on a pot does not count for plants, so the plant
// counter comes only from Planta 3.
TEST_F(SceneFileTest, NameCountersAreRebuiltFromNames) {
  loadObjects(
      "  - {tipo: vaso, nome: Vaso 2}\n"
      "  - {tipo: vaso, nome: \"  Vaso 9  \"}\n"
      "  - {tipo: vaso, nome: Vaso 30b}\n"
      "  - {tipo: vaso, nome: Planta 12}\n"
      "  - {tipo: vaso}\n"
      "  - {tipo: grupo, nome: Grupo 4, itens: [ {tipo: planta, nome: Planta 3} ]}\n"
      "  - {tipo: coisa, nome: Faltando 5}\n");
  EXPECT_EQ(root(1).name, "Vaso 9");
  EXPECT_EQ(root(4).name, "Vaso");
  EXPECT_EQ(scene.counts(), (std::map<std::string, int>{{"group", 4}, {"missing", 5}, {"plant", 3}, {"pot", 9}}));
  // With the pot counter at 9, the next pot name is Vaso 10.
  EXPECT_EQ(scene.nameFor("pot"), "Vaso 10");
}

// A camera is kept only when posicao and alvo are both present and are three numbers each. It also
// becomes the pending camera, and it is written with three decimals, so 1.23456 becomes 1.235.
TEST_F(SceneFileTest, CameraNeedsTwoValidVectors) {
  load("camera:\n  posicao: [ 1.23456, 2, 3 ]\n  alvo: [ 0, 0.5, 0 ]\nobjetos: []\n");
  ASSERT_TRUE(scene.camera());
  EXPECT_EQ(scene.camera()->pos, (Pos3{1.23456, 2, 3}));
  EXPECT_EQ(scene.pendingCamera(), scene.camera());
  EXPECT_THAT(write(), HasSubstr("camera:\n  posicao: [ 1.235, 2, 3 ]\n  alvo: [ 0, 0.5, 0 ]\nobjetos"));
  // Each bad case has a missing alvo, a numeric text in a vector, or a short vector. The camera is
  // cleared and no camera key is written.
  for (const char* bad : {"posicao: [ 1, 2, 3 ]", "posicao: [ 1, 2, \"3\" ]\n  alvo: [ 0, 0, 0 ]",
                          "posicao: [ 1, 2 ]\n  alvo: [ 0, 0, 0 ]"}) {
    SCOPED_TRACE(bad);
    load(std::string("camera:\n  ") + bad + "\nobjetos: []\n");
    EXPECT_FALSE(scene.camera());
    EXPECT_THAT(write(), ::testing::Not(HasSubstr("camera")));
  }
}

// The stamp kind writes its mark config key as marca and reads it back. A combo's pot part takes
// its seed from the combo's seed plus /vaso, so it rebuilds from the parent seed.
TEST_F(SceneFileTest, KindsWithTheirOwnSaveAndLoad) {
  std::string stamp = *scene.add("stamp", Pos3{0, 0, 0}, false);
  scene.node(stamp)->object->set(Config{{"mark", "z"}});
  std::string combo = *scene.add("combo", Pos3{1, 0, 0}, false);
  std::string text = write();
  EXPECT_THAT(text, HasSubstr("    marca: z\n"));
  load(text);
  EXPECT_EQ(root(0).object->config().str("mark"), "z");
  ASSERT_TRUE(root(1).object->parts());
  EXPECT_EQ(root(1).object->parts()->at("pot")->seed(), root(1).object->seed() + "/vaso");
  EXPECT_EQ(write(), text);
}

// A full file with every section, nested groups, a quoted name and seed, a combo and an unknown
// kind carrying a flow map.
TEST_F(SceneFileTest, ComplexSceneRoundTripsByteForByte) {
  const std::string text = std::string(kSceneHeader) +
                           "versao: 1\n"
                           "pacotes:\n"
                           "  essentials: 1.0.0\n"
                           "posicionamento:\n"
                           "  modo: livre\n"
                           "  grade: 0.25\n"
                           "  juntar: false\n"
                           "  apoiar: true\n"
                           "visual:\n"
                           "  showSoil: false\n"
                           "  showGrid: true\n"
                           "  autoRotate: false\n"
                           "  wireframe: false\n"
                           "  envIntensity: 0.85\n"
                           "estilo:\n"
                           "  preset: personalizado\n"
                           "  detail: 0.75\n"
                           "  surface: cores\n"
                           "  pool:\n"
                           "    potTypes: [ cactos ]\n"
                           "camera:\n"
                           "  posicao: [ 2.5, 1.6, 3 ]\n"
                           "  alvo: [ 0, 0.4, 0 ]\n"
                           "objetos:\n"
                           "  - nome: Sala\n"
                           "    tipo: grupo\n"
                           "    posicao: [ 1, 0, -0.5 ]\n"
                           "    rotacao: -45\n"
                           "    escala: 1.5\n"
                           "    itens:\n"
                           "      - nome: Canto\n"
                           "        tipo: grupo\n"
                           "        posicao: [ 0, 0, 0 ]\n"
                           "        itens: []\n"
                           "      - nome: \"#1 do canto\"\n"
                           "        tipo: vaso\n"
                           "        posicao: [ 0.3, 0, 0 ]\n"
                           "        seed: \"007\"\n"
                           "        travas:\n"
                           "          variant: cone\n"
                           "        ajustes:\n"
                           "          color: \"#ffffff\"\n"
                           "  - nome: Conjunto 1\n"
                           "    tipo: conjunto\n"
                           "    posicao: [ 0, 0, 0 ]\n"
                           "    seed: xyz\n"
                           "  - nome: Desconhecido\n"
                           "    tipo: lareira\n"
                           "    posicao: [ -1, 0, 0 ]\n"
                           "    escala: 0.5\n"
                           "    seed: q\n"
                           "    chama: { cor: laranja, altura: 0.3 }\n";
  load(text);
  const std::string once = write();
  // Flow maps come back in block style; everything else is as written.
  std::string expected = text;
  // 41 is the length of the flow-map line. The unknown entry's map is written back in block style,
  // indented under its key.
  expected.replace(expected.find("    chama: { cor: laranja, altura: 0.3 }\n"), 41,
                   "    chama:\n      cor: laranja\n      altura: 0.3\n");
  EXPECT_EQ(once, expected);
  // A separate context loads the written text, so the round trip relies only on the file and not
  // on state left in the first context.
  EditorContext other;
  testing::registerTestKinds(other, true, true);
  SceneStore otherScene(other);
  ViewerSettings otherViewer;
  applyScene(other, otherScene, otherViewer, once, log);
  EXPECT_EQ(serializeScene(other, otherScene.doc(), otherViewer), once);
}

// The sala pack, whose lamp was added first, is listed before essentials. The essentials pack
// appears once, even though its pot and plant are inside a group.
TEST_F(SceneFileTest, PacksListEveryPackOfAnObjectInTheScene) {
  PackDescriptor extra;
  extra.manifest.id = "sala";
  extra.manifest.version = "2.1.0";
  Generator lamp = testing::plantGenerator(ctx);
  lamp.kind = "lamp2";
  lamp.yaml = "abajur";
  lamp.create = defineObject(ctx, "lamp2", testing::plantRoll, lamp.defaultLocks);
  extra.generators.push_back(lamp);
  ctx.registry.registerPack(extra);
  scene.add("lamp2", Pos3{0, 0, 0}, false);
  addPot("abc");
  std::string id = *scene.add("plant", Pos3{0, 0, 0}, false);
  scene.group(IdList{id, scene.roots().back()});
  EXPECT_THAT(write(), HasSubstr("pacotes:\n  sala: 2.1.0\n  essentials: 1.0.0\n"));
}

// A missing object is replaced by a real one once its kind's pack is registered. The node keeps
// its id, name, parent, position and rotation, and the new object is built from the stored seed
// and adjustments.
TEST_F(SceneFileTest, ReviveMissingKeepsIdNameParentAndTransform) {
  loadObjects(
      "  - nome: Grupo 1\n"
      "    tipo: grupo\n"
      "    posicao: [ 0, 0, 0 ]\n"
      "    itens:\n"
      "      - nome: Meu abajur\n"
      "        tipo: abajur\n"
      "        posicao: [ 1, 0, 2 ]\n"
      "        rotacao: 30\n"
      "        seed: abc\n"
      "        ajustes:\n"
      "          leaves: 99\n");
  const std::string groupId = scene.roots().at(0);
  const std::string id = scene.node(groupId)->children.at(0);
  ASSERT_TRUE(scene.node(id)->object->isMissing());
  // No registered generator reads abajur yet, so nothing is revived.
  EXPECT_EQ(reviveMissing(ctx, scene, log), 0);

  PackDescriptor extra;
  extra.manifest.id = "sala";
  Generator lamp = testing::plantGenerator(ctx);
  lamp.kind = "lamp2";
  lamp.yaml = "abajur";
  lamp.create = defineObject(ctx, "lamp2", testing::plantRoll, lamp.defaultLocks);
  extra.generators.push_back(lamp);
  ctx.registry.registerPack(extra);

  // The group is selected to show that reviving leaves the selection as it was.
  scene.select({groupId});
  int notified = 0;
  auto token = scene.subscribe([&](const SceneChange& c) { notified += c.has(kSceneNodes); });
  // Exactly one node change is notified for the revive.
  EXPECT_EQ(reviveMissing(ctx, scene, log), 1);
  scene.unsubscribe(token);
  EXPECT_EQ(notified, 1);
  NodePtr n = scene.node(id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->object->kind(), "lamp2");
  EXPECT_EQ(n->object->seed(), "abc");
  EXPECT_DOUBLE_EQ(n->object->config().num("leaves"), 99);
  EXPECT_EQ(n->name, "Meu abajur");
  EXPECT_EQ(n->parent, groupId);
  EXPECT_EQ(n->pos, (Pos3{1, 0, 2}));
  EXPECT_NEAR(n->rot, kPi / 6, 1e-12);
  EXPECT_THAT(scene.selection(), ElementsAre(groupId));
  // The object is no longer missing, so a second call finds nothing to revive.
  EXPECT_EQ(reviveMissing(ctx, scene, log), 0);  // nothing left to revive
}

// Numbers and numeric text are accepted, with blanks trimmed and hex allowed. Empty text and null
// read as 0. A comma decimal, words, booleans, infinite values, text that overflows a double, and
// lists give no number.
TEST(ReadsAsNumber, AcceptsNumbersAndNumerals) {
  struct Case {
    Value v;
    std::optional<double> expected;
  };
  const Case cases[] = {{Value(2.5), 2.5},    {Value("0.05"), 0.05}, {Value(" 3 "), 3.0},
                        {Value(""), 0.0},     {Value(), 0.0},        {Value("-1e2"), -100.0},
                        {Value("0x10"), 16.0}, {Value("1,5"), std::nullopt}, {Value("abc"), std::nullopt},
                        {Value(true), std::nullopt}, {Value(HUGE_VAL), std::nullopt},
                        {Value("1e400"), std::nullopt}, {Value(Array{1}), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.serialize());
    EXPECT_EQ(readsAsNumber(c.v), c.expected);
  }
}

}  // namespace
}  // namespace mobris
