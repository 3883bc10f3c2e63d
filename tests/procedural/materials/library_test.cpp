/*
 * Tests the material library table and how a MaterialSpec resolves into a PbrMaterial under the
 * surface modes "texturas", "cores" and "argila". FakeSets plays the texture-set average provider.
 * It records every set id asked for and can pretend a set has not loaded, so tests can check which
 * sets resolution consults and the fallback to the plain form. Further tests cover the pot, soil,
 * wood and clay builders, slot lists, parsing specs from data values, and specKey, which must
 * change with every input that alters the material.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "procedural/materials/library.h"
#include "procedural/materials/texture_sets.h"

namespace mobris {
namespace {

// Default tolerance for the channel-by-channel colour comparisons below.
constexpr double kEps = 1e-9;

void expectColor(const LinearRgb& c, const LinearRgb& want, double eps = kEps) {
  EXPECT_NEAR(c.r, want.r, eps);
  EXPECT_NEAR(c.g, want.g, eps);
  EXPECT_NEAR(c.b, want.b, eps);
}

// Dereferences the parse result unchecked, so callers pass only well-formed "#rrggbb" strings.
LinearRgb lin(std::string_view hex) { return *parseHexColor(hex); }

// A provider that knows every set with the same average and counts its calls.
struct FakeSets {
  // Default average per channel; the terracota test divides the chosen colour by exactly these
  // values.
  LinearRgb avg{0.5, 0.3, 0.2};
  // The provider lambda appends here through a const this, hence mutable; tests inspect it to
  // prove a set was asked for exactly once, or never.
  mutable std::vector<std::string> asked;
  bool loaded = true;
  // The lambda captures this, so the FakeSets object must outlive every SurfaceSettings holding
  // the provider; each test keeps it in scope for that reason.
  AverageColorProvider provider() const {
    return [this](std::string_view set) -> std::optional<LinearRgb> {
      asked.emplace_back(set);
      // Returning nullopt simulates a set whose picture has not arrived, which must make
      // resolution fall back to the plain form.
      if (!loaded) return std::nullopt;
      return avg;
    };
  }
};

// A null sets pointer leaves average empty, meaning no provider at all; the clay colour defaults
// to the same value the fallback check at the end of the argila test expects.
SurfaceSettings mode(std::string_view surface, const FakeSets* sets = nullptr,
                     std::string clay = "#d8d2c8") {
  SurfaceSettings s;
  s.surface = std::string(surface);
  s.clay = std::move(clay);
  if (sets) s.average = sets->provider();
  return s;
}

TEST(MaterialLibrary, TableIsConsistent) {
  // Forty rows: the twenty pot rows plus the twenty furniture rows checked in the next test.
  ASSERT_EQ(MATERIALS.size(), 40u);
  EXPECT_EQ(MATERIALS.front().id, "terracota");
  EXPECT_EQ(MATERIALS.back().id, "plastico");
  std::set<std::string_view> ids;
  for (const auto& d : MATERIALS) {
    SCOPED_TRACE(std::string(d.id));
    EXPECT_TRUE(ids.insert(d.id).second) << "duplicate id";
    // Exactly one of a texture set or a special kind, and the set exists.
    EXPECT_NE(d.tex.empty(), d.kind.empty());
    if (!d.tex.empty()) {
      EXPECT_NE(std::find(kTextureSetIds.begin(), kTextureSetIds.end(), d.tex), kTextureSetIds.end());
    }
    EXPECT_GT(d.tile, 0);
    ASSERT_FALSE(d.palette.empty());
    for (auto c : d.palette) EXPECT_TRUE(isHexColor(c)) << c;
    if (!d.solid.empty()) {
      EXPECT_TRUE(isHexColor(d.solid));
    }
    // findMaterial must return the address of the table row itself, not a copy.
    EXPECT_EQ(findMaterial(d.id), &d);
  }
  EXPECT_EQ(findMaterial("nada"), nullptr);
}

TEST(MaterialLibrary, PotMaterialsAreTheTwentyNonFurnitureRowsInOrder) {
  std::vector<std::string_view> want = {"terracota", "concreto", "madeira", "vidro",    "esmaltada",
                                        "fosca",     "corten",   "cimento", "fibra",    "pedra",
                                        "arenito",   "nogueira", "bambu",   "metal",    "pintado",
                                        "teca",      "cerejeira", "carvalho", "compensado", "reboco"};
  EXPECT_EQ(potMaterialIds(), want);
  auto furniture = furnitureMaterialIds();
  ASSERT_EQ(furniture.size(), 20u);
  EXPECT_EQ(furniture.front(), "linho");
  EXPECT_EQ(furniture.back(), "plastico");
  // WOOD must be the madeira row object itself, compared by address.
  EXPECT_EQ(&WOOD, findMaterial("madeira"));
  EXPECT_EQ(SOIL.tex, "farm_soil");
  EXPECT_DOUBLE_EQ(SOIL.tile, 0.22);
  EXPECT_EQ(SOIL.color, "#5a4030");
}

// Recolouring divides the chosen linear colour by the set's average per channel, so texture times
// colour averages back to the chosen colour; green, for example, becomes lin(c).g / 0.3. colorText
// keeps the chosen hex, and the arm map supplies roughness from its G channel.
TEST(MaterialLibrary, TerracotaIsRecolouredToItsChosenColour) {
  FakeSets sets;  // average (0.5, 0.3, 0.2)
  PbrMaterial m = resolveMaterial(MaterialSpec::library("terracota", "#c4673f"),
                                  mode("texturas", &sets));
  LinearRgb c = lin("#c4673f");
  expectColor(m.color, {c.r / 0.5, c.g / 0.3, c.b / 0.2});
  EXPECT_EQ(m.colorText, "#c4673f");
  EXPECT_EQ(m.name, "Terracota #c4673f");
  EXPECT_EQ(m.colorMap.path, "textures/clay_floor_001/diff.jpg");
  EXPECT_EQ(m.colorMap.space, ColorSpace::Srgb);
  EXPECT_EQ(m.normalMap.path, "textures/clay_floor_001/nor.jpg");
  EXPECT_EQ(m.normalMap.space, ColorSpace::Linear);
  EXPECT_DOUBLE_EQ(m.normalScale, 0.7);
  EXPECT_EQ(m.roughnessMap.path, "textures/clay_floor_001/arm.jpg");
  EXPECT_EQ(m.roughnessMap.channel, TextureChannel::G);
  EXPECT_FALSE(m.metalnessMap.present());
  EXPECT_DOUBLE_EQ(m.metalness, 0);
  EXPECT_EQ(m.colorMap.anisotropy, 8);
  EXPECT_TRUE(m.colorMap.wrap);
  // The provider is consulted once, for this row's set only.
  EXPECT_EQ(sets.asked, std::vector<std::string>{"clay_floor_001"});
}

// A channel average below 0.02 is treated as 0.02, and each result is capped at 8. In the first
// case, white over 0.001 would give 50 and is capped to 8, and blue over 0.5 gives 2. A black
// colour over a zero average gives 0, with no division by zero.
TEST(MaterialLibrary, RecolourClampsDarkAveragesAndCapsAtEight) {
  struct Case {
    LinearRgb avg;
    std::string color;
    LinearRgb want;
  };
  const LinearRgb mid = lin("#808080");
  const Case cases[] = {
      // Near-black averages count as 0.02; the result is capped at 8.
      {{0.001, 0.01, 0.5}, "#ffffff", {8, 8, 2}},
      {{0.0, 0.0, 0.0}, "#000000", {0, 0, 0}},
      {{0.1, 0.02, 0.03}, "#808080", {mid.r / 0.1, std::min(mid.g / 0.02, 8.0), mid.b / 0.03}},
  };
  for (const auto& c : cases) {
    FakeSets sets;
    sets.avg = c.avg;
    // linho is used because it is a textured row that gets recoloured.
    PbrMaterial m = resolveMaterial(MaterialSpec::library("linho", c.color), mode("texturas", &sets));
    SCOPED_TRACE(c.color);
    expectColor(m.color, c.want, 1e-9);
  }
}

TEST(MaterialLibrary, CortenInEachSurfaceMode) {
  FakeSets sets;
  const auto spec = MaterialSpec::library("corten", "#f2e6dc");

  // In "cores" the row's solid colour replaces the chosen tint, while the name still carries the
  // chosen colour.
  PbrMaterial cores = resolveMaterial(spec, mode("cores", &sets));
  EXPECT_EQ(cores.colorText, "#8c4a2c");
  expectColor(cores.color, lin("#8c4a2c"));
  EXPECT_FALSE(cores.textured());
  EXPECT_DOUBLE_EQ(cores.metalness, 0);
  EXPECT_DOUBLE_EQ(cores.roughness, 1);
  EXPECT_EQ(cores.name, "Aço corten #f2e6dc");
  EXPECT_TRUE(sets.asked.empty()) << "no texture is consulted in cores mode";

  // The same palette tint in "cores" always shows the solid colour.
  for (auto tint : findMaterial("corten")->palette)
    EXPECT_EQ(resolveMaterial(MaterialSpec::library("corten", std::string(tint)), mode("cores")).colorText,
              "#8c4a2c");

  // Corten's chosen colour multiplies the rust texture unchanged, and metalness comes from the arm
  // map's B channel at full strength.
  PbrMaterial tex = resolveMaterial(spec, mode("texturas", &sets));
  expectColor(tex.color, lin("#f2e6dc"));  // multiplies the texture, not recoloured
  EXPECT_EQ(tex.colorMap.path, "textures/rust_coarse_01/diff.jpg");
  EXPECT_EQ(tex.metalnessMap.path, "textures/rust_coarse_01/arm.jpg");
  EXPECT_EQ(tex.metalnessMap.channel, TextureChannel::B);
  EXPECT_DOUBLE_EQ(tex.metalness, 1);

  // Until the set has loaded, "texturas" shows the plain form.
  sets.loaded = false;
  // An unloaded set, or no provider at all, must give a material equal to the "cores" result.
  EXPECT_EQ(resolveMaterial(spec, mode("texturas", &sets)), cores);
  EXPECT_EQ(resolveMaterial(spec, mode("texturas")), cores);

  // Clay mode takes its colour from the settings' clay value and ignores the spec's colour.
  PbrMaterial clay = resolveMaterial(spec, mode("argila", &sets, "#aabbcc"));
  EXPECT_EQ(clay.name, "Argila");
  EXPECT_EQ(clay.colorText, "#aabbcc");
}

// fosca keeps its chosen colour untextured and borrows only relief and roughness from the clay
// set, with a normal scale of 0.6 against terracota's 0.7.
TEST(MaterialLibrary, FoscaUsesOnlyTheNormalAndRoughnessMaps) {
  FakeSets sets;
  PbrMaterial m = resolveMaterial(MaterialSpec::library("fosca", "#93a58e"), mode("texturas", &sets));
  EXPECT_FALSE(m.colorMap.present());
  expectColor(m.color, lin("#93a58e"));  // the plain chosen colour
  EXPECT_EQ(m.normalMap.path, "textures/clay_floor_001/nor.jpg");
  EXPECT_DOUBLE_EQ(m.normalScale, 0.6);
  EXPECT_EQ(m.roughnessMap.path, "textures/clay_floor_001/arm.jpg");
  EXPECT_DOUBLE_EQ(m.roughness, 0.9);
}

// Rows with a special kind never consult a set, so both modes must resolve to equal materials.
TEST(MaterialLibrary, SpecialKindsLookTheSameWithAndWithoutTextures) {
  FakeSets sets;
  for (const auto& d : MATERIALS) {
    if (!d.special()) continue;
    for (auto c : d.palette) {
      auto spec = MaterialSpec::library(std::string(d.id), std::string(c));
      SCOPED_TRACE(std::string(d.id) + " " + std::string(c));
      EXPECT_EQ(resolveMaterial(spec, mode("texturas", &sets)), resolveMaterial(spec, mode("cores")));
    }
  }
  EXPECT_TRUE(sets.asked.empty());
}

// makePotMaterial with no set info gives the untextured form with each kind's fixed finish values.
TEST(MaterialLibrary, SpecialKindValues) {
  struct Case {
    std::string id;
    double roughness, metalness, clearcoat, clearcoatRoughness, transmission;
  };
  const Case cases[] = {
      {"vidro", 0.04, 0, 0, 0, 1},        {"metal", 0.22, 1, 0, 0, 0},
      {"pintado", 0.55, 0, 0.35, 0.45, 0}, {"papel", 0.95, 0, 0, 0, 0},
      {"plastico", 0.38, 0, 0.25, 0.4, 0}, {"esmaltada", 0.24, 0, 1, 0.06, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PbrMaterial m = makePotMaterial(c.id, "#2f5d8a", nullptr);
    EXPECT_DOUBLE_EQ(m.roughness, c.roughness);
    EXPECT_DOUBLE_EQ(m.metalness, c.metalness);
    EXPECT_DOUBLE_EQ(m.clearcoat, c.clearcoat);
    EXPECT_DOUBLE_EQ(m.clearcoatRoughness, c.clearcoatRoughness);
    EXPECT_DOUBLE_EQ(m.transmission, c.transmission);
    EXPECT_FALSE(m.textured());
    EXPECT_EQ(m.name, std::string(findMaterial(c.id)->label) + " #2f5d8a");
    // Glass is skipped because its base colour is forced to white; its tint moves to
    // attenuationColor, checked below.
    if (c.id != "vidro") {
      expectColor(m.color, lin("#2f5d8a"));
    }
  }
  PbrMaterial glass = makePotMaterial("vidro", "#cfe8d8", nullptr);
  EXPECT_EQ(glass.colorText, "#ffffff");
  expectColor(glass.color, {1, 1, 1});
  expectColor(glass.attenuationColor, lin("#cfe8d8"));
  EXPECT_DOUBLE_EQ(glass.attenuationDistance, 0.02);
  EXPECT_DOUBLE_EQ(glass.thickness, 0.012);
  EXPECT_DOUBLE_EQ(glass.ior, 1.5);
  EXPECT_EQ(glass.name, "Vidro #cfe8d8");
}

// Each textured row in "cores" uses its solid colour when one is set, otherwise the chosen colour,
// and its table roughness.
TEST(MaterialLibrary, CoresModeIsThePlainRowForEveryTexturedMaterial) {
  FakeSets sets;
  for (const auto& d : MATERIALS) {
    if (d.special()) continue;
    SCOPED_TRACE(std::string(d.id));
    const std::string c(d.firstColor());
    PbrMaterial m = resolveMaterial(MaterialSpec::library(std::string(d.id), c), mode("cores", &sets));
    EXPECT_FALSE(m.textured());
    EXPECT_DOUBLE_EQ(m.roughness, d.roughness);
    EXPECT_DOUBLE_EQ(m.metalness, 0);
    EXPECT_EQ(m.colorText, d.solid.empty() ? c : std::string(d.solid));
    EXPECT_EQ(m.name, std::string(d.label) + " " + c);
  }
  EXPECT_TRUE(sets.asked.empty());
}

// Clay mode turns every slot except lamps into clay of the settings' colour with roughness 0.85,
// dropping glow, textures and vertex colours but keeping double-sidedness. Canvas routines never
// run.
TEST(MaterialLibrary, ArgilaTurnsEverySlotButLampsIntoClay) {
  bool painted = false;
  SlotMaterials slots = {
      {"body", MaterialSpec::library("veludo", "#2f4f4a")},
      {"shade", MaterialSpec::library("linho", "#d9d2c5").twoSided().glowing("#ffc98f", 0.6)},
      {"bulb", MaterialSpec::lamp("#ffe2bd", 3.5)},
      {"dots", MaterialSpec::vertex()},
      {"pic", MaterialSpec::canvas([&](Image&) { painted = true; })},
      {"soil", MaterialSpec::soil()},
  };
  FakeSets sets;
  ResolvedSlots r = resolveSlots(slots, mode("argila", &sets, "#b0a090"));
  // One resolved entry per slot; each entry pairs the slot name with a material pointer.
  ASSERT_EQ(r.size(), slots.size());
  for (const auto& [slot, m] : r) {
    SCOPED_TRACE(slot);
    if (slot == "bulb") {
      EXPECT_EQ(m->name, "Lâmpada");
      EXPECT_TRUE(m->glows());
      EXPECT_DOUBLE_EQ(m->emissiveIntensity, 3.5);
      continue;
    }
    EXPECT_EQ(m->name, "Argila");
    EXPECT_EQ(m->colorText, "#b0a090");
    EXPECT_DOUBLE_EQ(m->roughness, 0.85);
    EXPECT_DOUBLE_EQ(m->metalness, 0);
    EXPECT_FALSE(m->glows());
    EXPECT_FALSE(m->textured());
    EXPECT_FALSE(m->vertexColors);
    EXPECT_EQ(m->doubleSided, slot == "shade");
  }
  EXPECT_FALSE(painted);
  EXPECT_TRUE(sets.asked.empty());
  // A clay colour that is not a colour falls back to the default clay.
  EXPECT_EQ(resolveMaterial(slots[0].second, mode("argila", nullptr, "barro")).colorText, "#d8d2c8");
}

// Opacity below 1 makes the material transparent and turns depth writing off; exactly 1 stays
// opaque. A glow without an intensity gets 0.4, and its emissive map reuses the colour map so the
// glow follows the texture.
TEST(MaterialLibrary, ListOptions) {
  FakeSets sets;
  auto spec = MaterialSpec::library("linho", "#d9d2c5");
  PbrMaterial plain = resolveMaterial(spec, mode("texturas", &sets));
  EXPECT_FALSE(plain.doubleSided);
  EXPECT_FALSE(plain.transparent);
  EXPECT_TRUE(plain.depthWrite);
  EXPECT_FALSE(plain.glows());

  PbrMaterial seeThrough = resolveMaterial(MaterialSpec(spec).withOpacity(0.4), mode("texturas", &sets));
  EXPECT_TRUE(seeThrough.transparent);
  EXPECT_DOUBLE_EQ(seeThrough.opacity, 0.4);
  EXPECT_FALSE(seeThrough.depthWrite);
  PbrMaterial opaque = resolveMaterial(MaterialSpec(spec).withOpacity(1), mode("texturas", &sets));
  EXPECT_FALSE(opaque.transparent);
  EXPECT_TRUE(opaque.depthWrite);

  MaterialSpec glowing = spec;
  glowing.glow = "#ffc98f";  // default intensity
  PbrMaterial g = resolveMaterial(glowing.twoSided(), mode("texturas", &sets));
  EXPECT_TRUE(g.doubleSided);
  expectColor(g.emissive, lin("#ffc98f"));
  EXPECT_DOUBLE_EQ(g.emissiveIntensity, 0.4);
  EXPECT_EQ(g.emissiveMap, g.colorMap);
  EXPECT_TRUE(g.emissiveMap.present());
  // Without textures the glow has no emissive texture.
  EXPECT_FALSE(resolveMaterial(glowing, mode("cores")).emissiveMap.present());
}

// Lamps default to intensity 2 and resolve the same in every mode. Vertex slots default to
// roughness 0.85, and canvas slots default to 512 by 512 pixels.
TEST(MaterialLibrary, LampVertexAndCanvasForms) {
  PbrMaterial lamp = resolveMaterial(MaterialSpec::lamp("#ffb06a"), mode("texturas"));
  EXPECT_EQ(lamp.name, "Lâmpada");
  expectColor(lamp.color, lin("#ffb06a"));
  expectColor(lamp.emissive, lin("#ffb06a"));
  EXPECT_DOUBLE_EQ(lamp.emissiveIntensity, 2);
  EXPECT_DOUBLE_EQ(lamp.roughness, 0.3);
  EXPECT_EQ(resolveMaterial(MaterialSpec::lamp("#ffb06a"), mode("cores")), lamp);

  PbrMaterial v = resolveMaterial(MaterialSpec::vertex(), mode("cores"));
  EXPECT_TRUE(v.vertexColors);
  EXPECT_DOUBLE_EQ(v.roughness, 0.85);
  EXPECT_DOUBLE_EQ(resolveMaterial(MaterialSpec::vertex(0.5), mode("texturas")).roughness, 0.5);
  // A two-sided vertex-coloured slot (leaves) stays two-sided in every mode, clay included.
  for (const char* surface : {"texturas", "cores", "argila"})
    EXPECT_TRUE(resolveMaterial(MaterialSpec::vertex().twoSided(), mode(surface)).doubleSided) << surface;
  EXPECT_FALSE(v.doubleSided);

  int w = 0, h = 0;
  auto paint = [&](Image& img) {
    w = img.width;
    h = img.height;
    img.at(0, 0)[0] = 200;
  };
  PbrMaterial c = resolveMaterial(MaterialSpec::canvas(paint).named("Quadro"), mode("texturas"));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  ASSERT_NE(c.canvas, nullptr);
  EXPECT_EQ(c.canvas->at(0, 0)[0], 200);
  // The colour map shares the painted canvas image instead of a file path, and its anisotropy of 4
  // differs from the 8 used for library maps.
  EXPECT_EQ(c.colorMap.image, c.canvas);
  EXPECT_TRUE(c.colorMap.path.empty());
  EXPECT_EQ(c.colorMap.space, ColorSpace::Srgb);
  EXPECT_EQ(c.colorMap.anisotropy, 4);
  EXPECT_DOUBLE_EQ(c.roughness, 0.9);
  EXPECT_EQ(c.name, "Quadro");

  resolveMaterial(MaterialSpec::canvas(paint, 300, 100), mode("texturas"));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 100);

  // A routine that fails leaves the plain material; absurd sizes are bounded.
  PbrMaterial failed = resolveMaterial(
      MaterialSpec::canvas([](Image&) { throw std::runtime_error("x"); }), mode("texturas"));
  EXPECT_EQ(failed.canvas, nullptr);
  EXPECT_FALSE(failed.colorMap.present());
  resolveMaterial(MaterialSpec::canvas(paint, -5, 1 << 30), mode("texturas"));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 4096);
}

TEST(MaterialLibrary, SoilWoodAndClayBuilders) {
  PbrMaterial soil = makeSoilMaterial(nullptr);
  EXPECT_EQ(soil.name, "Terra");
  EXPECT_EQ(soil.colorText, "#5a4030");
  EXPECT_FALSE(soil.textured());
  EXPECT_DOUBLE_EQ(soil.roughness, 1);

  FakeSets sets;
  PbrMaterial texturedSoil = resolveMaterial(MaterialSpec::soil(), mode("texturas", &sets));
  EXPECT_EQ(texturedSoil.name, "Terra");
  expectColor(texturedSoil.color, {1, 1, 1});
  EXPECT_EQ(texturedSoil.colorMap.path, "textures/farm_soil/diff.jpg");
  EXPECT_EQ(texturedSoil.normalMap.path, "textures/farm_soil/nor.jpg");
  EXPECT_EQ(texturedSoil.roughnessMap.path, "textures/farm_soil/arm.jpg");
  EXPECT_EQ(sets.asked, std::vector<std::string>{"farm_soil"});
  EXPECT_EQ(resolveMaterial(MaterialSpec::soil(), mode("cores", &sets)), soil);

  // An average of 0.25 per channel makes recolouring multiply the chosen colour by 4.
  TextureSetInfo oak{"oak_veneer_01", {0.25, 0.25, 0.25}};
  PbrMaterial wood = makeWoodMaterial("#8a5a33", &oak);
  EXPECT_EQ(wood.name, "Madeira #8a5a33");
  EXPECT_EQ(wood.colorMap.path, "textures/oak_veneer_01/diff.jpg");
  EXPECT_DOUBLE_EQ(wood.roughness, 0.9);
  expectColor(wood.color, {lin("#8a5a33").r * 4, lin("#8a5a33").g * 4, lin("#8a5a33").b * 4});

  PbrMaterial clay = makeClayMaterial("#c0b0a0");
  EXPECT_EQ(clay.name, "Argila");
  EXPECT_FALSE(clay.doubleSided);
  EXPECT_TRUE(makeClayMaterial("#c0b0a0", true).doubleSided);
}

TEST(MaterialLibrary, BadInputNeverBreaksResolution) {
  // An unknown material id gives a plain surface in the chosen colour.
  PbrMaterial unknown = resolveMaterial(MaterialSpec::library("marmore", "#123456"), mode("texturas"));
  EXPECT_EQ(unknown.colorText, "#123456");
  EXPECT_FALSE(unknown.textured());
  // A colour that is not a colour stands for the row's first palette colour.
  PbrMaterial m = resolveMaterial(MaterialSpec::library("veludo", "azul"), mode("cores"));
  EXPECT_EQ(m.colorText, "#2f4f4a");
  EXPECT_EQ(m.name, "Veludo #2f4f4a");
}

// An unknown slot name gets the first slot's material, and an empty list gives null.
TEST(MaterialLibrary, SlotLookupFallsBackToTheFirstMaterial) {
  SlotMaterials slots = {{"top", MaterialSpec::library("teca", "#a8743f")},
                         {"base", MaterialSpec::library("pintado", "#1d1e20")}};
  ResolvedSlots r = resolveSlots(slots, mode("cores"));
  EXPECT_EQ(materialForSlot(r, "base")->name, "Metal pintado #1d1e20");
  EXPECT_EQ(materialForSlot(r, "perna")->name, "Teca #a8743f");
  EXPECT_EQ(materialForSlot({}, "top"), nullptr);
}

TEST(MaterialLibrary, TextureSetToRequest) {
  struct Case {
    MaterialSpec spec;
    std::string surface;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {MaterialSpec::library("terracota", "#c4673f"), "texturas", "clay_floor_001"},
      {MaterialSpec::library("fosca", "#ece8e0"), "texturas", "clay_floor_001"},
      {MaterialSpec::library("terracota", "#c4673f"), "cores", std::nullopt},
      {MaterialSpec::library("terracota", "#c4673f"), "argila", std::nullopt},
      {MaterialSpec::library("vidro", "#ffffff"), "texturas", std::nullopt},
      {MaterialSpec::soil(), "texturas", "farm_soil"},
      {MaterialSpec::lamp("#ffffff"), "texturas", std::nullopt},
  };
  // Streaming specKey identifies which case failed.
  for (const auto& c : cases) EXPECT_EQ(textureSetFor(c.spec, c.surface), c.want) << specKey(c.spec);
}

// A list holds id, colour and an options record. A record with only glow becomes a lamp with
// intensity 2, and vertex:true becomes a vertex slot.
TEST(MaterialLibrary, SpecsFromData) {
  Value list = Array{"linho", "#d9d2c5", Record{{"side", "double"}, {"opacity", 0.5}, {"glow", "#ffc98f"}, {"glowIntensity", 0.75}}};
  auto s = materialSpecFromValue(list);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->form, MaterialSpec::Form::Library);
  EXPECT_EQ(s->material, "linho");
  EXPECT_EQ(s->color, "#d9d2c5");
  EXPECT_TRUE(s->doubleSided);
  EXPECT_EQ(s->opacity, 0.5);
  EXPECT_EQ(s->glow, "#ffc98f");
  EXPECT_DOUBLE_EQ(s->glowIntensity, 0.75);

  auto lamp = materialSpecFromValue(Record{{"glow", "#ffe2bd"}});
  ASSERT_TRUE(lamp);
  EXPECT_EQ(lamp->form, MaterialSpec::Form::Lamp);
  EXPECT_DOUBLE_EQ(lamp->intensity, 2);
  auto vtx = materialSpecFromValue(Record{{"vertex", true}, {"roughness", 0.6}});
  ASSERT_TRUE(vtx);
  EXPECT_EQ(vtx->form, MaterialSpec::Form::Vertex);
  EXPECT_EQ(vtx->roughness, 0.6);

  for (const Value& bad : {Value(), Value(3), Value(Array{}), Value(Array{1, 2}), Value(Record{{"vertex", false}})})
    EXPECT_FALSE(materialSpecFromValue(bad)) << bad.serialize();

  // Entries that fail to parse are dropped, and their names are reported in record order.
  std::vector<std::string> skipped;
  SlotMaterials slots = slotMaterialsFromRecord(
      Record{{"a", Array{"teca", "#a8743f"}}, {"b", 5}, {"c", Record{{"glow", 3}}}}, &skipped);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].first, "a");
  EXPECT_EQ(skipped, (std::vector<std::string>{"b", "c"}));
}

// Fourteen distinct specs must give fourteen distinct keys, including a default versus an explicit
// glow or lamp intensity, while equal specs give equal keys.
TEST(MaterialLibrary, SpecKeyChangesWithEveryInput) {
  auto base = MaterialSpec::library("linho", "#d9d2c5");
  std::set<std::string> keys = {
      specKey(base),
      specKey(MaterialSpec::library("linho", "#b9ad98")),
      specKey(MaterialSpec::library("veludo", "#d9d2c5")),
      specKey(MaterialSpec(base).twoSided()),
      specKey(MaterialSpec(base).withOpacity(0.5)),
      specKey(MaterialSpec(base).glowing("#ffffff")),
      specKey(MaterialSpec(base).glowing("#ffffff", 0.5)),
      specKey(MaterialSpec::lamp("#ffffff")),
      specKey(MaterialSpec::lamp("#ffffff", 3)),
      specKey(MaterialSpec::vertex()),
      specKey(MaterialSpec::vertex(0.5)),
      specKey(MaterialSpec::vertex().twoSided()),
      specKey(MaterialSpec::vertex().named("Folhas")),
      specKey(MaterialSpec::soil()),
  };
  EXPECT_EQ(keys.size(), 14u);
  EXPECT_EQ(specKey(base), specKey(MaterialSpec::library("linho", "#d9d2c5")));
}

}  // namespace
}  // namespace mobris
