// The paint, material, canvas and path members of the pack API, run from Lua.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/registry.h"
#include "generators/shared/path_band.h"
#include "packs/pack_code.h"
#include "packs/pack_file.h"
#include "packs/pack_mats.h"
#include "packs/pack_runtime.h"
#include "packs/pack_sdk.h"
#include "packs/pack_sdk_materials.h"

namespace mobris {
namespace {

// Runs `code` with the API; `read` sees the value the code left in
// `__mobpack`. Answers the error message, or "" when all went well.
std::string run(const std::shared_ptr<PackRuntime>& rt, EditorContext* context, const std::string& code,
                const std::function<void(lua_State*, int)>& read = {}) {
  // Any failure inside the protected call, whether in the chunk or in `read`, is caught below as a
  // PackRunError, and its message becomes the answer.
  try {
    rt->protect([&](lua_State* L) {
      // A null context gives the API with no editor hooks. The last run in the constructors test
      // shows that `averageColor` and `loadTextureSet(...).avg` then give nil.
      pushPackApi(L, context);
      rt->runChunk(L, code);
      // `__mobpack` is fetched with `lua_rawget` on the globals table, so no metamethod runs. The
      // reader gets `lua_gettop(L)` as an absolute index, so whatever it pushes itself does not
      // shift the value it was handed.
      if (read) {
        lua_pushglobaltable(L);
        lua_pushstring(L, "__mobpack");
        lua_rawget(L, -2);
        read(L, lua_gettop(L));
      }
    });
  } catch (const PackRunError& e) {
    // The message is returned whole; callers match it with `find`, so a fragment of it is enough.
    return e.what();
  }
  // The empty string is the success value every test compares against.
  return "";
}

// Each call opens a fresh "sdk" runtime, so nothing the code leaves behind reaches the next
// snippet.
std::string run(const std::string& code, EditorContext* context = nullptr) {
  return run(PackRuntime::open("sdk"), context, code);
}

// Each snippet runs in its own runtime and only has to contain `message`, so a case can name just
// part of a longer message, as "tem side que não é" does.
void expectFailures(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [code, message] : cases) {
    const std::string got = run(code);
    EXPECT_NE(got.find(message), std::string::npos) << code << "\n  got: " << got;
  }
}

// ---- paint ---------------------------------------------------------------------

TEST(PackSdkPaint, PaintColoursEveryVertexInLinearRgb) {
  // The runtime is kept in a variable because the reader lambda below needs `readFinishedMesh` to
  // run while the Lua state is still open.
  auto rt = PackRuntime::open("sdk");
  GeneratedMesh mesh;
  ASSERT_EQ(run(rt, nullptr, R"(
    local sdk = mobris.sdk
    local k = sdk.kit()
    local a = k:box(1, 1, 1)
    assert(sdk.paint(a, '#ff0000') == a, 'paint hands the geometry back')
    k:add('a', a)
    k:add('b', k:sphere(0.5):paint('#808080'))
    __mobpack = k:finish(1, 1)
  )",
                [&](lua_State* L, int i) { mesh = readFinishedMesh(L, i); }),
            "");
  // There are two parts, in the order of the `k:add` calls, so part 0 is the red box and part 1
  // the grey sphere.
  ASSERT_EQ(mesh.parts.size(), 2u);
  const Geometry& red = mesh.parts[0].geometry;
  ASSERT_TRUE(red.hasColor());
  // Colour is stored as three floats per vertex, so a box with V vertices has exactly 3V entries.
  ASSERT_EQ(red.color.size(), 3 * red.vertexCount());
  for (std::size_t v = 0; v < red.vertexCount(); ++v) {
    // '#ff0000' must land as red 1 and green 0 on every vertex; the blue channel is not checked.
    EXPECT_FLOAT_EQ(red.color[3 * v], 1);
    EXPECT_FLOAT_EQ(red.color[3 * v + 1], 0);
  }
  const Geometry& grey = mesh.parts[1].geometry;
  ASSERT_TRUE(grey.hasColor());
  // Worked value: 0x80 is 128/255 ≈ 0.50196 in sRGB. The standard transfer ((0.50196 + 0.055) /
  // 1.055)^2.4 gives ≈ 0.21586, which shows that paint converts hex to linear RGB rather than
  // storing the raw value.
  EXPECT_NEAR(grey.color[0], 0.2158605, 1e-5);  // #80 in linear
  // Paint refuses a named colour, a nil colour and a table that is not Geometry. Each message
  // comes from a separate run.
  expectFailures({{"mobris.sdk.paint(mobris.sdk.kit():box(1, 1, 1), 'red')", "paint: cor inválida"},
                  {"mobris.sdk.kit():box(1, 1, 1):paint(nil)", "paint: argumento 2 não é um texto"},
                  {"mobris.sdk.paint({}, '#ffffff')", "mobris.Geometry expected"}});
}

// ---- materials as data --------------------------------------------------------------

TEST(PackSdkMaterials, LibraryConstantsAreReadOnlyDataInLibraryOrder) {
  // `pairs` over MATERIALS must visit the forty rows in library order (terracota first, plastico
  // last). The check reads `ids` in visit order, so a plain unordered table would fail it.
  EXPECT_EQ(run(R"(
    local sdk = mobris.sdk
    local M = sdk.MATERIALS
    local ids = {}
    for id, row in pairs(M) do ids[#ids + 1] = id assert(row.id == id) end
    assert(#ids == 40, 'forty materials, got ' .. #ids)
    assert(ids[1] == 'terracota' and ids[2] == 'concreto' and ids[40] == 'plastico', table.concat(ids, ','))
    local t = M.terracota
    assert(t.label == 'Terracota' and t.tex == 'clay_floor_001' and t.tile == 0.3)
    assert(t.useMap and t.recolor and not t.furniture and t.normalScale == 0.7)
    assert(math.type(t.roughness) == 'integer', 'whole numbers reach Lua as integers')
    assert(#t.palette == 5 and t.palette[1] == '#c4673f')
    local seen = 0 for i, c in ipairs(t.palette) do seen = i end assert(seen == 5)
    assert(M.vidro.kind == 'glass' and M.vidro.tex == nil)
    assert(M.corten.metal and M.corten.solid == '#8c4a2c')
    assert(M.linho.furniture)
    assert(sdk.WOOD == M.madeira and sdk.WOOD.label == 'Madeira')
    assert(sdk.SOIL.tex == 'farm_soil' and sdk.SOIL.tile == 0.22 and sdk.SOIL.color == '#5a4030')
  )"),
            "");
  // Writes are refused at every depth: the top table, a row, a palette entry and SOIL.
  // `setmetatable` fails on the protected metatable. The last case needs `rawset` to succeed on a
  // fresh `makePotMaterial` result without changing the next one; its closing `error('ok')` makes
  // "ok" the expected message, so reaching that line is the pass.
  expectFailures({{"mobris.sdk.MATERIALS.novo = {}", "a tabela do SDK não pode ser alterada"},
                  {"mobris.sdk.MATERIALS.terracota.tile = 1", "a tabela do SDK não pode ser alterada"},
                  {"mobris.sdk.MATERIALS.terracota.palette[1] = '#000000'", "a tabela do SDK não pode ser alterada"},
                  {"mobris.sdk.SOIL.tile = 1", "a tabela do SDK não pode ser alterada"},
                  {"setmetatable(mobris.sdk.WOOD, nil)", "protected metatable"},
                  {"rawset(mobris.sdk.makePotMaterial('terracota'), 1, 'x') "
                   "assert(mobris.sdk.makePotMaterial('terracota')[1] == 'terracota') error('ok')",
                   "ok"}});
}

// The editor hooks are installed on the context before the run, so this is the only place where
// texture averages exist.
TEST(PackSdkMaterials, ConstructorsMakeTheSlotDeclarationsTheEditorReads) {
  EditorContext context;
  // The first hook answers average colours for exactly two set ids and nullopt for any other. That
  // is why 'farm_soil' has no `avg` and `averageColor('dark_wood')` is nil.
  setPackEditorHooks(&context, {[](std::string_view set) -> std::optional<LinearRgb> {
                                  if (set == "oak_veneer_01") return LinearRgb{0.5, 0.25, 0.125};
                                  if (set == "leaves/ficus") return LinearRgb{0.1, 0.2, 0.3};
                                  return std::nullopt;
                                },
                                {}});
  auto rt = PackRuntime::open("sdk");
  SlotMaterials slots;
  // The run gets `&context`, so the hooks installed above are what `loadTextureSet` and
  // `averageColor` consult.
  EXPECT_EQ(run(rt, &context, R"(
    local sdk = mobris.sdk
    local set = sdk.loadTextureSet('oak_veneer_01')
    assert(set.id == 'oak_veneer_01' and set.diff == 'textures/oak_veneer_01/diff.jpg')
    assert(set.nor == 'textures/oak_veneer_01/nor.jpg' and set.arm == 'textures/oak_veneer_01/arm.jpg')
    assert(set.avg.r == 0.5 and set.avg.g == 0.25 and set.avg.b == 0.125)
    assert(sdk.loadTextureSet('farm_soil').avg == nil, 'not loaded yet')
    assert(sdk.averageColor(set).g == 0.25 and sdk.averageColor('oak_veneer_01').b == 0.125)
    assert(sdk.averageColor('leaves/ficus').r == 0.1 and sdk.averageColor('dark_wood') == nil)
    local pot = sdk.makePotMaterial('terracota', '#b85a35', set)
    assert(pot[1] == 'terracota' and pot[2] == '#b85a35' and #pot == 2)
    assert(sdk.makePotMaterial('vidro')[2] == '#ffffff', 'no colour: the first palette colour')
    local p = sdk.materialPreview('terracota', '#c4673f')
    assert(p.key == 'terracota/#c4673f' and p.size == 112)
    assert(sdk.materialPreview('nenhum') == nil)
    local stage = sdk.getStage()
    assert(stage.size == 112 and stage.background == '#8b8b8b' and stage.camera.fov == 30)
    assert(stage.camera.position[3] == 4.1 and #stage.room.panels == 6)
    __mobpack = sdk.record({
      {'vaso', pot},
      {'base', sdk.makeWoodMaterial('#6b4226')},
      {'terra', sdk.makeSoilMaterial(sdk.loadTextureSet('farm_soil'))},
      {'argila', sdk.makeClayMaterial('#d0c0b0', true)},
      {'vidro', sdk.makePotMaterial('vidro', '#cfe8d8')},
    })
  )",
                [&](lua_State* L, int i) { slots = readSlotMaterials(L, i, rt, "k", Config{}); }),
            "");
  // The hooks are cleared once the run is over, so later uses of this context see none.
  setPackEditorHooks(&context, {});
  // Five slots come back, in the order of the `sdk.record` rows.
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[0].first, "vaso");
  // The pot was made with a texture set but still keys like a plain library spec: the Lua value
  // has only two entries (`#pot == 2`).
  EXPECT_EQ(specKey(slots[0].second), specKey(MaterialSpec::library("terracota", "#b85a35")));
  EXPECT_EQ(specKey(slots[1].second), specKey(MaterialSpec::library("madeira", "#6b4226")));
  // The soil slot is checked by its form only; its texture set does not appear in the comparison.
  EXPECT_EQ(slots[2].second.form, MaterialSpec::Form::Soil);
  EXPECT_EQ(specKey(slots[3].second), specKey(MaterialSpec::clay("#d0c0b0", true)));
  // With default surface settings the clay spec resolves to the "Argila" material. It is
  // double-sided because of the `true` given to `makeClayMaterial`, and keeps its own colour.
  const PbrMaterial clay = resolveMaterial(slots[3].second, SurfaceSettings{});
  EXPECT_EQ(clay.name, "Argila");
  EXPECT_TRUE(clay.doubleSided);
  EXPECT_DOUBLE_EQ(clay.roughness, 0.85);
  EXPECT_EQ(clay.colorText, "#d0c0b0");
  // A pot in 'vidro' resolves with full transmission whatever colour it was given.
  EXPECT_DOUBLE_EQ(resolveMaterial(slots[4].second, SurfaceSettings{}).transmission, 1);

  // Each constructor refuses an unknown material, a bad colour, an unknown or id-less texture set,
  // a set id that climbs out of the textures folder, and arguments of the wrong type.
  expectFailures({{"mobris.sdk.makePotMaterial('ouro')", "makePotMaterial: material desconhecido \"ouro\""},
                  {"mobris.sdk.makePotMaterial('terracota', 'red')", "makePotMaterial: cor inválida"},
                  {"mobris.sdk.makePotMaterial('terracota', '#ffffff', 'xyz')",
                   "makePotMaterial: conjunto de texturas desconhecido \"xyz\""},
                  {"mobris.sdk.makeWoodMaterial('#ffffff', {})", "makeWoodMaterial: conjunto de texturas sem id"},
                  {"mobris.sdk.loadTextureSet('../../etc')", "loadTextureSet: conjunto de texturas desconhecido"},
                  {"mobris.sdk.makeClayMaterial('#ffffff', 'sim')", "makeClayMaterial: argumento 2 não é um booleano"},
                  {"mobris.sdk.averageColor(5)", "averageColor: argumento 1 não é um texto"}});
  // Without an editor around, nothing is loaded.
  EXPECT_EQ(run("assert(mobris.sdk.averageColor('oak_veneer_01') == nil "
                "and mobris.sdk.loadTextureSet('oak_veneer_01').avg == nil)"),
            "");
}

// ---- mats ------------------------------------------------------------------------

SlotMaterials readMats(const std::shared_ptr<PackRuntime>& rt, const std::string& code, std::string* error,
                       const Config& config = {}) {
  // If the run fails before the reader runs, `out` stays empty and the message is in `*error`.
  SlotMaterials out;
  *error = run(rt, nullptr, code, [&](lua_State* L, int i) { out = readSlotMaterials(L, i, rt, "k", config); });
  // The slots are returned even when `*error` is set, so callers check the error first.
  return out;
}

// One slot per declaration form (library with options, lamp, vertex with leaf, vertex with bark,
// soil, clay, bare library). Each is compared against the spec built natively.
TEST(PackMats, EveryFormTheEditorDeclaresIsRead) {
  auto rt = PackRuntime::open("sdk");
  std::string error;
  const SlotMaterials slots = readMats(rt, R"(
    __mobpack = mobris.sdk.record({
      {'z', {'terracota', '#c4673f', {side = 'double', opacity = 0.5, glow = '#ffeeaa', glowIntensity = 1}}},
      {'a', {glow = '#ffd9a0', intensity = 3}},
      {'m', {vertex = true, roughness = 0.5, side = 'double', leaf = 'petala', name = 'Pétalas'}},
      {'b', {vertex = true, bark = 'pine_bark', barkTile = 0.5}},
      {'s', {soil = true}},
      {'c', {clay = '#d0c0b0'}},
      {'p', {'linho'}},
    })
  )",
                                       &error);
  // Every form must be accepted before any slot is compared.
  ASSERT_EQ(error, "");
  // The option table {side = 'double', opacity = 0.5, glow…} must give the same key as chaining
  // `twoSided`, `withOpacity` and `glowing` on the library spec.
  const MaterialSpec glowing =
      MaterialSpec::library("terracota", "#c4673f").twoSided().withOpacity(0.5).glowing("#ffeeaa", 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"z", specKey(glowing)},
      {"a", specKey(MaterialSpec::lamp("#ffd9a0", 3))},
      {"m", specKey(MaterialSpec::vertex(0.5).twoSided().withLeafTexture("petala").named("Pétalas"))},
      {"b", specKey(MaterialSpec::vertex().withBark("pine_bark", 0.5))},
      {"s", specKey(MaterialSpec::soil())},
      {"c", specKey(MaterialSpec::clay("#d0c0b0"))},
      {"p", specKey(MaterialSpec::library("linho", ""))},
  };
  // The slots must come back in the order of the `record` rows (z, a, m, b, s, c, p), not sorted
  // by name.
  ASSERT_EQ(slots.size(), expected.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].first, expected[i].first) << "slots keep the record's order";
    EXPECT_EQ(specKey(slots[i].second), expected[i].second) << slots[i].first;
  }
  // The same declarations as data, and clay under the clay style keeps its two sides.
  EXPECT_EQ(specKey(*materialSpecFromValue(Value(Record{{"clay", "#d0c0b0"}, {"side", "double"}}))),
            specKey(MaterialSpec::clay("#d0c0b0", true)));
  // `materialSpecFromValue` reads the same declarations from a native Record; `{soil = true}`
  // gives the Soil form.
  EXPECT_EQ(materialSpecFromValue(Value(Record{{"soil", true}}))->form, MaterialSpec::Form::Soil);
  // Under the clay surface style, the style's clay colour (#aabbcc) replaces the spec's own
  // colour, while the two-sided flag from the spec stays.
  SurfaceSettings clayStyle;
  clayStyle.surface = "argila";
  clayStyle.clay = "#aabbcc";
  const PbrMaterial styled = resolveMaterial(MaterialSpec::clay("#d0c0b0", true), clayStyle);
  EXPECT_EQ(styled.colorText, "#aabbcc");
  EXPECT_TRUE(styled.doubleSided);

  // A colour the panel never checked (a hand-edited scene) falls back as the editor's materials do.
  const SlotMaterials loose = readMats(rt, "__mobpack = {a = {'terracota', 'vermelho'}, b = {glow = 'x'}}", &error);
  // Hand-edited values still read without error; the fallbacks only show once the material is
  // resolved.
  ASSERT_EQ(error, "");
  ASSERT_EQ(loose.size(), 2u);
  // 'vermelho' is not a hex colour, so terracota falls back to its first palette colour, #c4673f.
  EXPECT_EQ(resolveMaterial(loose[0].second, SurfaceSettings{}).colorText, "#c4673f");
  // A glow of 'x' falls back to a white emissive colour.
  EXPECT_EQ(resolveMaterial(loose[1].second, SurfaceSettings{}).emissiveText, "#ffffff");

  // A plain table has no order of its own: its slots come sorted by name.
  const SlotMaterials plain = readMats(rt, "__mobpack = {z = {'fosca'}, a = {'vidro'}, m = {'metal'}}", &error);
  // A plain table's slots come sorted by name: keys z, a, m read back as a, m, z, which
  // concatenate to "amz".
  ASSERT_EQ(error, "");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].first + plain[1].first + plain[2].first, "amz");
  // No mats at all: no declarations.
  EXPECT_TRUE(readMats(rt, "__mobpack = nil", &error).empty());
  // A nil `__mobpack` gives an empty slot list and no error.
  EXPECT_EQ(error, "");
}

// Every refusal names the slot, so each expected message quotes "x" or its option.
TEST(PackMats, BadDeclarationsAreRefusedWithTheSlotNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"__mobpack = 5", "mats: não devolveu uma tabela de materiais"},
      {"__mobpack = {x = 5}", "mats: o material \"x\" não é uma tabela"},
      {"__mobpack = {[1] = {'vidro'}}", "mats: chave de material que não é um texto"},
      {"__mobpack = {x = {'terracota', 5}}", "o material \"x\" tem cor que não é um texto"},
      {"__mobpack = {x = {'terracota', '#ffffff', {opacity = 2}}}", "tem opacity fora do limite (0 a 1)"},
      {"__mobpack = {x = {'terracota', '#ffffff', {side = 'ambos'}}}", "tem side que não é"},
      {"__mobpack = {x = {'terracota', '#ffffff', 7}}", "tem opções que não são uma tabela"},
      {"__mobpack = {x = {glow = true}}", "tem glow que não é um texto"},
      {"__mobpack = {x = {vertex = true, roughness = 0/0}}", "tem roughness que não é um número"},
      {"__mobpack = {x = {vertex = true, bark = 'madeira'}}", "usa um conjunto de texturas desconhecido"},
      {"__mobpack = {x = {canvas = 'quadro'}}", "tem canvas que não é uma função"},
      {"__mobpack = {x = {canvas = function() end, size = 5000}}", "tem size fora do limite (1 a 4096"},
      {"__mobpack = {x = {canvas = function() end, size = {64, 0.5}}}", "tem size fora do limite"},
      {"__mobpack = {x = {cor = '#ffffff'}}", "não é uma forma conhecida"},
  };
  // Each case gets a fresh runtime, so an earlier failure leaves no state behind.
  for (const auto& [code, message] : cases) {
    std::string error;
    readMats(PackRuntime::open("sdk"), code, &error);
    EXPECT_NE(error.find(message), std::string::npos) << code << "\n  got: " << error;
  }
  // 300 slots is past the 256-slot limit, so the read fails as a whole.
  std::string many = "__mobpack = {} for i = 1, 300 do __mobpack['s' .. i] = {'vidro'} end";
  std::string error;
  readMats(PackRuntime::open("sdk"), many, &error);
  EXPECT_NE(error.find("materiais demais (máximo 256)"), std::string::npos) << error;
}

// ---- canvas -------------------------------------------------------------------------

const char* const kStripes = R"(
  local function stripes(p, w, h)
    p:clear('#0000ff')
    p:fill('#ff0000'):rect(0, 0, w / 2, h)
    p:fill(nil):stroke('#00ff00', 2):line(0, h - 1, w, h - 1)
    p:radial(56, 22, 6, '#ffffff', '#000000')
    p:stroke('#ffff00', 1):bezier(0, 20.5, 10, 20.5, 20, 20.5, 30, 20.5)
  end
  __mobpack = {quadro = {canvas = stripes, size = {64, 32}, roughness = 0.4, key = KEY, name = 'Quadro'}}
)";

// Replaces the first "KEY" with Lua source text. "'a'" makes a string key; "nil" leaves `key`
// unset, so the config keys the picture instead.
std::string stripes(const std::string& key) {
  std::string code = kStripes;
  code.replace(code.find("KEY"), 3, key);
  return code;
}

// Reading the mats only declares the canvas. Painting happens once, in `resolveMaterial`, and
// later materials with the same key reuse that picture.
TEST(PackCanvas, TheLuaDrawingBecomesTheColourTextureOnce) {
  auto rt = PackRuntime::open("sdk");
  std::string error;
  const SlotMaterials slots = readMats(rt, stripes("'a'"), &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(slots.size(), 1u);
  const MaterialSpec& spec = slots[0].second;
  // `size = {64, 32}` gives width 64 and height 32; a single number, as in other tests, gives a
  // square.
  ASSERT_EQ(spec.form, MaterialSpec::Form::Canvas);
  EXPECT_EQ(spec.width, 64);
  EXPECT_EQ(spec.height, 32);
  // The key joins the pack id passed to `readSlotMaterials` ("k") with the Lua key 'a'.
  EXPECT_NE(spec.canvasKey.find("k:a"), std::string::npos);
  // Reading the declaration must not have run the Lua drawing yet.
  EXPECT_EQ(paintedCanvasCount(rt), 0u) << "nothing is painted until the material is made";

  // Resolving is what runs `stripes` and stores the picture on the material.
  const PbrMaterial m = resolveMaterial(spec, SurfaceSettings{});
  EXPECT_EQ(m.name, "Quadro");
  EXPECT_DOUBLE_EQ(m.roughness, 0.4);
  ASSERT_NE(m.canvas, nullptr);
  // The painted picture is both the material's canvas and its sRGB colour map.
  EXPECT_EQ(m.colorMap.image, m.canvas);
  EXPECT_EQ(m.colorMap.space, ColorSpace::Srgb);
  const Image& img = *m.canvas;
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 32);
  // Returns the four RGBA bytes of one pixel.
  auto px = [&](int x, int y) {
    const std::uint8_t* p = img.at(x, y);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // (5, 5) lies inside the red rect that covers x 0 to 32, the left half.
  EXPECT_EQ(px(5, 5), (std::vector<int>{255, 0, 0, 255}));
  // (50, 5) is in the right half, where only the blue clear shows.
  EXPECT_EQ(px(50, 5), (std::vector<int>{0, 0, 255, 255}));
  // The green stroke of width 2 runs along y = h - 1 = 31. `fill(nil)` leaves the line as a stroke
  // only.
  EXPECT_EQ(px(40, 31), (std::vector<int>{0, 255, 0, 255}));
  // The radial disc is centred at (56, 22) with radius 6; (56, 27) is 5 px below the centre, near
  // its rim.
  const std::vector<int> centre = px(56, 22), rim = px(56, 27);
  EXPECT_GT(centre[0], 200) << "the radial disc is light at its centre";
  EXPECT_LT(rim[0], 60) << "and dark at its rim";
  // The bezier's four points all sit at y = 20.5, so it is a flat line from x 0 to 30. (15, 20) is
  // also inside the red rect, so green 255 proves the yellow stroke went on top.
  EXPECT_EQ(px(15, 20)[1], 255) << "the curve is stroked in yellow";
  EXPECT_EQ(px(15, 20)[0], 255);
  // Resolving has painted exactly one picture.
  EXPECT_EQ(paintedCanvasCount(rt), 1u);

  // The same key again (another mats call, another object): the kept picture.
  const SlotMaterials again = readMats(rt, stripes("'a'"), &error);
  // A second mats read with the same key gives a new spec whose material reuses the kept picture.
  const PbrMaterial m2 = resolveMaterial(again[0].second, SurfaceSettings{});
  ASSERT_NE(m2.canvas, nullptr);
  EXPECT_EQ(m2.canvas->pixels, img.pixels);
  // The count is still 1, so nothing was painted again.
  EXPECT_EQ(paintedCanvasCount(rt), 1u);
  // Another key paints again, the same pixels for the same drawing.
  const SlotMaterials other = readMats(rt, stripes("'b'"), &error);
  // A different key gives a different spec key.
  EXPECT_NE(specKey(other[0].second), specKey(spec));
  const PbrMaterial m3 = resolveMaterial(other[0].second, SurfaceSettings{});
  // The other key paints a second picture; the drawing is deterministic, so its pixels match the
  // first.
  EXPECT_EQ(paintedCanvasCount(rt), 2u);
  ASSERT_NE(m3.canvas, nullptr);
  EXPECT_EQ(m3.canvas->pixels, img.pixels);
  // No key: the whole config keys the picture.
  const SlotMaterials byConfig = readMats(rt, stripes("nil"), &error, Config{{"cor", "#123456"}});
  // With no key, the canvas key carries config values such as "#123456", so a change of config
  // gives a new picture.
  EXPECT_NE(byConfig[0].second.canvasKey.find("#123456"), std::string::npos);
}

// A drawing that fails must not fail the mats read. It must leave the material without a canvas
// and report exactly one diagnostic line.
TEST(PackCanvas, AFailingDrawingLeavesThePlainMaterialAndSaysWhy) {
  // Pictures are small but for the one that paints too many pixels.
  const std::pair<const char*, const char*> cases[] = {
      {"function(p) while true do end end", kPackOutOfBudget},
      {"function(p) for i = 1, 100001 do p:rect(0, 0, 1, 1) end end", "formas demais num desenho"},
      {"function(p) for i = 1, 20 do p:clear('#ffffff') end end", "passou do limite de pixels pintados"},
      {"function(p) p:rect(0, 0, 1/0, 1) end", "rect: número inválido"},
      {"function(p) p:circle(0, 0, -1) end", "circle: raio deve ser maior que zero"},
      {"function(p) p:fill('azul') end", "fill: cor inválida"},
      {"function(p) p:path({{0, 0}}) end", "path: o traçado precisa de pelo menos 2 pontos"},
      {"function(p) p:radial(0, 0, 0, '#ffffff', '#000000') end", "radial: raio deve ser maior que zero"},
      {"function(p) p:bezier(0, 0, 1, 1, 2, 2) end", "bezier: argumento 8 não é um número"},
      {"function(p) p:rect(0, 0, 1e9, 1) end", "coordenada fora do limite"},
      {"function(p) error('pincel quebrado') end", "pincel quebrado"},
  };
  // Each case opens a fresh runtime with its own `PackLimits`, so an endless loop or an overrun
  // budget in one case cannot reach the next.
  for (const auto& [fn, message] : cases) {
    auto rt = PackRuntime::open("sdk", PackLimits{64u << 20, 2'000'000});
    std::vector<std::string> lines;
    // Drawing failures reach the test through `diagnostics`, not through the returned error.
    rt->diagnostics = [&](const std::string& line) { lines.push_back(line); };
    std::string error;
    const SlotMaterials slots =
        readMats(rt, std::string("__mobpack = {q = {size = ") + (std::string(fn).find("clear") != std::string::npos ? "4096" : "64") +
                         ", canvas = " + fn + "}}", &error);
    // The declaration itself is valid; the drawing runs only at resolve time.
    ASSERT_EQ(error, "") << fn;
    const PbrMaterial m = resolveMaterial(slots[0].second, SurfaceSettings{});
    // A failed drawing leaves the plain material, with no canvas.
    EXPECT_EQ(m.canvas, nullptr) << fn;
    ASSERT_EQ(lines.size(), 1u) << fn;
    EXPECT_NE(lines[0].find(message), std::string::npos) << fn << "\n  got: " << lines[0];
    // A failed picture is not counted as painted.
    EXPECT_EQ(paintedCanvasCount(rt), 0u);
  }
}

// A Painter handed to one drawing must refuse calls once that drawing has ended, even when another
// drawing calls it.
TEST(PackCanvas, APainterKeptPastItsPictureRefusesToDraw) {
  auto rt = PackRuntime::open("sdk");
  std::vector<std::string> lines;
  rt->diagnostics = [&](const std::string& line) { lines.push_back(line); };
  std::string error;
  // The plain table sorts a before b, so a's drawing runs first and stores its painter. b then
  // draws through that stale painter instead of its own.
  const SlotMaterials slots = readMats(rt, R"(
    local kept
    __mobpack = {
      a = {size = 8, key = 'a', canvas = function(p) kept = p p:clear('#ffffff') end},
      b = {size = 8, key = 'b', canvas = function(p) kept:rect(0, 0, 4, 4) end},
    }
  )",
                                       &error);
  ASSERT_EQ(error, "");
  // Slot a painted normally; slot b's only call went to the dead painter, so b gets no canvas.
  EXPECT_NE(resolveMaterial(slots[0].second, SurfaceSettings{}).canvas, nullptr);
  EXPECT_EQ(resolveMaterial(slots[1].second, SurfaceSettings{}).canvas, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  // The single diagnostic is the refusal of the painter whose drawing has finished.
  EXPECT_NE(lines[0].find("pintor: o desenho já terminou"), std::string::npos) << lines[0];
}

// ---- path members -----------------------------------------------------------------

TEST(PackSdkPaths, PathEditingTakesAndGivesPlainPointTrees) {
  // A point is {x, y, parent}, with parent -1 for the root. `movePoint` rounds to millimetres
  // (1.23456 becomes 1.235) on a copy. `branchFrom(l, 1, …)` appends {2, 0, 1}. `splitEdge(l, 2,
  // …)` inserts a point whose parent is point 2's old parent (1) and re-parents point 2 to it (3).
  // `removePoint(t, 0)` promotes the first child to root, and a two-point path stays unchanged.
  EXPECT_EQ(run(R"(
    local sdk = mobris.sdk
    local function same(a, b)
      if #a ~= #b then return false end
      for i = 1, #a do
        for j = 1, 3 do if a[i][j] ~= b[i][j] then return false end end
      end
      return true
    end
    local d = sdk.defaultPath({width = 1.2})
    assert(same(d, {{-0.6, 0, -1}, {0.6, 0, 0}}))
    assert(math.type(d[1][3]) == 'integer' and math.type(d[2][3]) == 'integer')
    local l = {{0, 0, -1}, {1, 0, 0}, {1, 1, 1}}
    assert(same(sdk.currentPath({width = 2, path = l}), l))
    assert(same(sdk.currentPath({width = 2, path = {{0, 0, -1}}}), sdk.defaultPath({width = 2})),
           'a path of one point is not usable')
    local moved = sdk.movePoint(l, 1, 1.23456, -0.5)
    assert(same(moved, {{0, 0, -1}, {1.235, -0.5, 0}, {1, 1, 1}}), 'rounded to millimetres')
    assert(same(l, {{0, 0, -1}, {1, 0, 0}, {1, 1, 1}}), 'the given path is left alone')
    assert(same(sdk.branchFrom(l, 1, 2, 0), {{0, 0, -1}, {1, 0, 0}, {1, 1, 1}, {2, 0, 1}}))
    assert(same(sdk.splitEdge(l, 2, 1.5, 0.5), {{0, 0, -1}, {1, 0, 0}, {1, 1, 3}, {1.5, 0.5, 1}}))
    local t = {{0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}
    assert(same(sdk.removePoint(t, 0), {{1, 0, -1}, {-1, 0, 0}}), 'the first child becomes the root')
    assert(same(sdk.removePoint(d, 0), d), 'two points stay two points')
    assert(next(sdk.usePathEdit()) == nil, 'nothing marked without an editor')
  )"),
            "");
  // The loop adds 4100 points to the root, 4101 in all, one more than would be past the 4096
  // limit.
  std::string big = "local p = {{0, 0, -1}} for i = 1, 4100 do p[#p + 1] = {0, 0, 0} end mobris.sdk.movePoint(p, 0, 0, 0)";
  // The cases cover an index past the end, a non-integer index, a parent outside the list, a NaN
  // coordinate, a point that is not a list, a path that is not a table, a nil config and the
  // oversized path.
  expectFailures({
      {"mobris.sdk.movePoint({{0, 0, -1}, {1, 0, 0}}, 2, 0, 0)", "movePoint: índice 2 fora do caminho"},
      {"mobris.sdk.movePoint({{0, 0, -1}, {1, 0, 0}}, 0.5, 0, 0)", "movePoint: o índice não é um número inteiro"},
      {"mobris.sdk.branchFrom({{0, 0, -1}, {1, 0, 7}}, 0, 0, 0)", "branchFrom: o ponto 1 tem um pai fora da lista"},
      {"mobris.sdk.splitEdge({{0, 0, -1}, {1, 0, 0}}, 1, 0/0, 0)", "splitEdge: número inválido"},
      {"mobris.sdk.removePoint({{0, 0, -1}, 5}, 0)", "removePoint: ponto que não é uma lista"},
      {"mobris.sdk.removePoint('caminho', 0)", "removePoint: caminho esperado"},
      {"mobris.sdk.currentPath(nil)", "currentPath: config esperada"},
      {big, "movePoint: pontos demais (máximo 4096)"},
  });
}

// `usePathEdit` calls the hook on each use, so it returns the mark as it is at that moment, not as
// it was when the runtime opened.
TEST(PackSdkPaths, UsePathEditReadsTheEditorsMarkAsItIsNow) {
  EditorContext context;
  PathMark mark;
  // The mark hook captures `mark` by reference, so the assignments below change what the next run
  // sees.
  setPackEditorHooks(&context, {{}, [&] { return mark; }});
  auto rt = PackRuntime::open("sdk");
  // The object 'n7' with index 2 must reach Lua as `object` and `index`.
  mark = {std::string("n7"), 2};
  EXPECT_EQ(run(rt, &context, "local m = mobris.sdk.usePathEdit() assert(m.object == 'n7' and m.index == 2)"), "");
  // An empty mark gives nil for both fields, while the table itself is still returned.
  mark = {};
  EXPECT_EQ(run(rt, &context, "local m = mobris.sdk.usePathEdit() assert(m.object == nil and m.index == nil)"), "");
  // Hooks are cleared so the context does not keep a lambda bound to this test's `mark`.
  setPackEditorHooks(&context, {});
}

// The L and T paths the table uses, sharp and rounded.
const char* const kBandConfigs[] = {
    "{width = 1.2, depth = 0.6, corner = 0.02}",
    "{depth = 0.6, turn = 'brusca', path = {{0, 0, -1}, {1.5, 0, 0}, {1.5, 1.2, 1}}}",
    "{depth = 0.6, turn = 'suave', curve = 0.3, path = {{0, 0, -1}, {1.5, 0, 0}, {1.5, 1.2, 1}}}",
    "{depth = 0.5, turn = 'suave', curve = 0.2, shape = 'oval', "
    "path = {{0, 0, -1}, {2, 0, 0}, {-1.5, 0, 0}, {0, 1.4, 0}}}",
};

// Reads {{x, z}, ...} from a Lua list.
std::vector<Vec2> luaPoints(lua_State* L, int t) {
  // Reads entries until the first one that is not a table, so a hole or the end of the list stops
  // it.
  std::vector<Vec2> out;
  // Each `lua_rawgeti` pushes the entry, and the condition checks its type.
  for (lua_Integer i = 1; lua_rawgeti(L, t, i) == LUA_TTABLE; ++i) {
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    out.push_back({lua_tonumber(L, -2), lua_tonumber(L, -1)});
    // Pops the entry and its two numbers.
    lua_pop(L, 3);
  }
  // Pops the non-table value that ended the loop; the list itself stays on the stack.
  lua_pop(L, 1);
  return out;
}

// Every band helper called from Lua must return exactly what the native builder gives for the same
// config.
TEST(PackSdkPaths, TheBandGoesToLuaAndBackAsTheNativeBuildersSeeIt) {
  // Each config gets a fresh runtime.
  for (const char* config : kBandConfigs) {
    auto rt = PackRuntime::open("sdk");
    Config native;
    std::vector<Vec2> polygon, legs, pedestals, stations, shrunk;
    std::vector<int> around;
    const std::string code = std::string("local sdk = mobris.sdk local c = ") + config + R"(
      local band = sdk.footprint(c, 1)
      local legs, ped, st = {}, {}, {}
      for _, s in ipairs(sdk.legSpots(band, band.hw - 0.05, 0.06, band.soft)) do legs[#legs + 1] = s.p end
      for _, s in ipairs(sdk.stations(band, 0.1, false)) do st[#st + 1] = s.p end
      local ends = sdk.stations(band, 0.1, 'ends')
      for _, s in ipairs(ends) do assert(s['end']) end
      local small = sdk.shrink(band.polygon, 0.05)
      __mobpack = {c = c, polygon = band.polygon, legs = legs, ped = sdk.pedestalSpots(band), st = st,
                   small = small, around = sdk.aroundOutline(band.polygon, legs)}
    )";
    ASSERT_EQ(run(rt, nullptr, code,
                  [&](lua_State* L, int t) {
                    // Fields are pushed and not popped, so each reader gets its list through the
                    // absolute `lua_gettop` index.
                    lua_getfield(L, t, "c");
                    // The config is read back from Lua, so the native `footprint` builds from
                    // exactly the values Lua used.
                    native = PackRuntime::read(L, -1, "c").asRecord();
                    lua_getfield(L, t, "polygon");
                    polygon = luaPoints(L, lua_gettop(L));
                    lua_getfield(L, t, "legs");
                    legs = luaPoints(L, lua_gettop(L));
                    lua_getfield(L, t, "ped");
                    pedestals = luaPoints(L, lua_gettop(L));
                    lua_getfield(L, t, "st");
                    stations = luaPoints(L, lua_gettop(L));
                    lua_getfield(L, t, "small");
                    shrunk = luaPoints(L, lua_gettop(L));
                    lua_getfield(L, t, "around");
                    // Reads positions until the first non-number. Each number is popped, so -1
                    // keeps pointing at the `around` list.
                    for (lua_Integer i = 1; lua_rawgeti(L, -1, i) == LUA_TNUMBER; ++i) {
                      around.push_back(static_cast<int>(lua_tointeger(L, -1)));
                      lua_pop(L, 1);
                    }
                  }),
              "")
        << config;
    // Detail 1 matches the `sdk.footprint(c, 1)` call in the Lua code.
    const furniture::PathBand band = furniture::footprint(native, 1);
    ASSERT_TRUE(band.polygon) << config;
    // `EXPECT_DOUBLE_EQ` allows only a few ULPs, so Lua must hand back the native values rather
    // than recompute them.
    auto same = [&](const std::vector<Vec2>& got, const std::vector<Vec2>& want, const char* what) {
      ASSERT_EQ(got.size(), want.size()) << config << ": " << what;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << config << ": " << what << " " << i;
        EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << config << ": " << what << " " << i;
      }
    };
    same(polygon, *band.polygon, "polygon");
    std::vector<Vec2> nativeLegs, nativeStations;
    for (const auto& s : furniture::legSpots(band, band.hw - 0.05, 0.06, band.soft)) nativeLegs.push_back(s.p);
    for (const auto& s : furniture::stations(band, 0.1, false)) nativeStations.push_back(s.p);
    // At least four legs are required, so a pair of empty lists cannot pass.
    EXPECT_GE(nativeLegs.size(), 4u);
    same(legs, nativeLegs, "legs");
    same(pedestals, furniture::pedestalSpots(band), "pedestals");
    same(stations, nativeStations, "stations");
    // The native `shrink` takes a third argument of 1; the Lua call gives only the polygon and the
    // distance.
    same(shrunk, furniture::shrink(*band.polygon, 0.05, 1), "shrink");
    std::vector<int> nativeAround = furniture::aroundOutline(*band.polygon, nativeLegs);
    // Native indices start at 0 and Lua list positions at 1, so each native index is raised by
    // one.
    for (int& i : nativeAround) ++i;  // Lua list positions
    EXPECT_EQ(around, nativeAround) << config;
  }
}

TEST(PackSdkPaths, BadBandsAndPolygonsAreRefused) {
  // A valid straight band that each case then breaks or misuses.
  const std::string band = "local b = mobris.sdk.footprint({width = 1, depth = 0.5}) ";
  expectFailures({
      {"mobris.sdk.footprint({}, 100)", "footprint: detail fora do limite"},
      {"mobris.sdk.footprint(3)", "footprint: config esperada"},
      {"mobris.sdk.legSpots({}, 0.1, 0.1)", "legSpots: caminho esperado"},
      {"mobris.sdk.legSpots(5, 0.1, 0.1)", "legSpots: faixa esperada"},
      {band + "mobris.sdk.legSpots(b, 0.1, 0.1, false, 0.001)", "legSpots: espaçamento pequeno demais"},
      {band + "b.path = {{0, 0, -1}, {500, 0, 0}} mobris.sdk.pedestalSpots(b)",
       "pedestalSpots: o caminho da faixa passa dos limites"},
      {band + "b.hw = 0/0 mobris.sdk.stations(b, 0.1)", "stations: número inválido"},
      {band + "b.arcs = {{v = 0, c = {0, 0}, r = 1, out = 'x', half = 1}} mobris.sdk.legSpots(b, 0.1, 0.1)",
       "legSpots: o campo out deve ser um ponto"},
      {band + "mobris.sdk.legSpots(b, 'a', 0.1)", "legSpots: argumento 2 não é um número"},
      {"mobris.sdk.shrink({{0, 0}, {1, 0}, {1, 1}}, 1e9)", "shrink: distância fora do limite"},
      {"mobris.sdk.shrink({{0, 0}, {1e7, 0}, {1, 1}}, 0.1)", "shrink: coordenada fora do limite"},
      {"mobris.sdk.aroundOutline({{0, 0}, {1, 0}, {1, 1}}, {{0, 0/0}})", "aroundOutline: número inválido"},
  });
}

// ---- a pack using all of it ------------------------------------------------------

std::string fixture(const std::string& name) {
  // The path is relative to MOBRIS_SOURCE_DIR when it is set, otherwise to the working directory.
  // A file that does not open yields "", which the ASSERT below catches.
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(src ? src : ".") / "tests/packs/fixtures" / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture pack is parsed, its code run, and the one generator's build and mats checked against
// its path and painted top.
TEST(PackMatsFixture, ThePaintedTableBuildsAlongItsPathAndPaintsItsTop) {
  const std::string text = fixture("mats_table.mobpack");
  ASSERT_FALSE(text.empty());
  // Only the code and manifest of the parsed file are used.
  const PackFile file = parsePackFile(text);
  EditorContext context;
  PackCode code = runPackCode(file.code, file.manifest, context);
  ASSERT_EQ(code.descriptor.generators.size(), 1u);
  const Generator& g = code.descriptor.generators[0];
  // The generator must supply both a builder and mats.
  ASSERT_TRUE(g.build && g.mats);
  // The config is generated from the seed "abc" with no fixed values; it must carry a path array.
  Config config = g.generate("abc", {});
  ASSERT_TRUE(config.get("path").isArray());

  const GeneratedMesh mesh = g.build(config, Quality{});
  // Parts are named by slot: "tampo" first, then "pernas".
  ASSERT_EQ(mesh.parts.size(), 2u);
  EXPECT_EQ(mesh.parts[0].mat, "tampo");
  EXPECT_EQ(mesh.parts[1].mat, "pernas");
  EXPECT_TRUE(mesh.parts[1].geometry.hasColor()) << "legs are painted";
  // The top runs up to the branch's square end at z = 0.8.
  EXPECT_NEAR(mesh.bounds.height, 0.74, 1e-6);
  float maxZ = -1;
  const auto& pos = mesh.parts[0].geometry.position;
  // Positions are x, y, z triples, so starting at index 2 and stepping by 3 visits every z.
  for (std::size_t i = 2; i < pos.size(); i += 3) maxZ = std::max(maxZ, pos[i]);
  EXPECT_NEAR(maxZ, 0.8, 1e-6);

  // The first slot is the canvas top and the second the vertex-coloured legs, matching the parts.
  const SlotMaterials slots = g.mats(config);
  ASSERT_EQ(slots.size(), 2u);
  ASSERT_EQ(slots[0].second.form, MaterialSpec::Form::Canvas);
  EXPECT_EQ(slots[1].second.form, MaterialSpec::Form::Vertex);
  const PbrMaterial top = resolveMaterial(slots[0].second, SurfaceSettings{});
  ASSERT_NE(top.canvas, nullptr);
  EXPECT_EQ(top.name, "Tampo pintado");
  // The top's canvas is 256 pixels wide, so (12, 128) is near the left edge, halfway down.
  EXPECT_EQ(top.canvas->width, 256);
  // A stripe in the chosen colour at the left edge, inside the border.
  const std::string color = config.str("color");
  const std::uint8_t* p = top.canvas->at(12, 128);
  // The generated colour must survive the linear round trip unchanged, so the byte comparison
  // below is exact.
  EXPECT_EQ(linearToHex(hexToLinear(color)), color);
  char hex[8];
  // Formats the pixel's RGB bytes as lower-case "#rrggbb" to compare with the config colour.
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", p[0], p[1], p[2]);
  EXPECT_EQ(std::string(hex), color);

  // Re-reading the slots of an unchanged colour paints nothing new.
  resolveMaterial(g.mats(config).front().second, SurfaceSettings{});
  // The fresh mats call carries an unchanged colour, so it reuses the painted top: the count stays
  // 1.
  EXPECT_EQ(paintedCanvasCount(code.runtime), 1u);
  // Under clay every slot is clay, and nothing is painted.
  SurfaceSettings clay;
  clay.surface = "argila";
  config.set("color", "#2f4a5c");
  config.set("stripes", 5);
  EXPECT_EQ(resolveMaterial(g.mats(config).front().second, clay).name, "Argila");
  EXPECT_EQ(paintedCanvasCount(code.runtime), 1u);
}

}  // namespace
}  // namespace mobris
