// Leaf, petal and bark textures on vertex-coloured slots: the drawn pictures,
// their flat corner and gain, and how a slot resolves in each surface mode.
#include "procedural/materials/leaf_textures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "procedural/materials/library.h"

namespace mobris {
namespace {

SurfaceSettings mode(const char* surface, AverageColorProvider average = {}) {
  SurfaceSettings s;
  s.surface = surface;
  s.average = std::move(average);
  return s;
}

TEST(LeafTextures, DrawnPicturesHaveAFlatCornerAtTheAverageAndAGainToOne) {
  for (const char* id : {"rafis", "espada", "cactos", "suculentas", "galhos", "petala"}) {
    const auto t = drawnLeafTexture(id);
    ASSERT_TRUE(t) << id;
    ASSERT_EQ(t->color->width, 512);
    ASSERT_EQ(t->normal->height, 512);
    // The neutral coordinate (4/512, 4/512) samples column 4 of row 507 (the top row is at v = 1).
    const std::uint8_t* c = t->color->at(4, 507);
    const std::uint8_t* n = t->normal->at(4, 507);
    EXPECT_EQ(c[0], c[1]);
    EXPECT_NEAR(n[0], 128, 1) << id;
    EXPECT_NEAR(n[1], 128, 1) << id;
    EXPECT_GE(n[2], 254) << id;
    for (int y = 504; y < 512; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(t->color->at(x, y)[0], c[0]) << id;
    // The corner holds the mean brightness; the gain brings it to 1 (at most 1.4).
    const double mean = std::pow(c[0] / 255.0, 2.2);
    EXPECT_NEAR(t->gain, std::min(1.4, 1 / mean), 0.02) << id;
    // Away from the corner the picture has relief.
    bool relief = false;
    for (int x = 16; x < 512 && !relief; x += 7) relief = t->normal->at(x, 200)[0] != 128;
    EXPECT_TRUE(relief) << id;
  }
  for (const char* id : {"lisa", "ficus", "bonsai", "nada", ""}) EXPECT_FALSE(drawnLeafTexture(id)) << id;
}

TEST(LeafTextures, DrawnOncePerIdFromAnyThread) {
  std::vector<std::shared_ptr<const DrawnLeafTexture>> got(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = drawnLeafTexture("suculentas"); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, drawnLeafTexture("suculentas"));
}

TEST(LeafTextures, VertexSlotsResolveTheirTexturesOnlyInTextureMode) {
  const MaterialSpec leaf = MaterialSpec::vertex(0.4).twoSided().withLeafTexture("rafis");
  const PbrMaterial textured = resolveMaterial(leaf, mode("texturas"));
  EXPECT_TRUE(textured.vertexColors);
  EXPECT_TRUE(textured.doubleSided);
  ASSERT_TRUE(textured.colorMap.image);
  ASSERT_TRUE(textured.normalMap.image);
  EXPECT_DOUBLE_EQ(textured.color.r, drawnLeafTexture("rafis")->gain);
  EXPECT_DOUBLE_EQ(textured.roughness, 0.4);
  const PbrMaterial plain = resolveMaterial(leaf, mode("cores"));
  EXPECT_FALSE(plain.colorMap.present());
  EXPECT_FALSE(plain.normalMap.present());

  // Photographic leaves wait for their picture's average (read from their colour image).
  EXPECT_EQ(averagePicturePath("leaves/ficus"), "textures/leaves/ficus_diff.jpg");
  EXPECT_EQ(averagePicturePath("pine_bark"), "textures/pine_bark/diff.jpg");
  const MaterialSpec photo = MaterialSpec::vertex().withLeafTexture("ficus");
  EXPECT_FALSE(resolveMaterial(photo, mode("texturas")).colorMap.present());
  const PbrMaterial loaded = resolveMaterial(photo, mode("texturas", [](std::string_view id) -> std::optional<LinearRgb> {
    if (id == "leaves/ficus") return LinearRgb{0.1, 0.25, 0.05};
    return std::nullopt;
  }));
  EXPECT_EQ(loaded.colorMap.path, "textures/leaves/ficus_diff.jpg");
  EXPECT_NEAR(loaded.color.g, 4, 1e-12);

  // Bark: the set is requested in texture mode and applied once loaded, as a grey gain.
  const MaterialSpec bark = MaterialSpec::vertex(0.9).withBark("pine_bark", 0.14);
  EXPECT_EQ(textureSetFor(bark, "texturas"), std::optional<std::string>("pine_bark"));
  EXPECT_EQ(textureSetFor(bark, "cores"), std::nullopt);
  EXPECT_FALSE(resolveMaterial(bark, mode("texturas")).colorMap.present());
  const PbrMaterial b = resolveMaterial(bark, mode("texturas", [](std::string_view id) -> std::optional<LinearRgb> {
    if (id == "pine_bark") return LinearRgb{0.5, 0.25, 0.2};
    return std::nullopt;
  }));
  EXPECT_EQ(b.colorMap.path, "textures/pine_bark/diff.jpg");
  EXPECT_EQ(b.roughnessMap.channel, TextureChannel::G);
  EXPECT_NEAR(b.colorMap.repeatU, 0.1 / 0.14, 1e-12);
  EXPECT_DOUBLE_EQ(b.roughness, 1);
  EXPECT_NEAR(b.color.r, (2 + 4 + 5) / 3.0, 1e-12);
  EXPECT_EQ(b.color.r, b.color.b);
  // A texture changes the slot's key, so the material is rebuilt.
  EXPECT_NE(specKey(bark), specKey(MaterialSpec::vertex(0.9)));
  EXPECT_NE(specKey(leaf), specKey(MaterialSpec::vertex(0.4).twoSided().withLeafTexture("espada")));
}

}  // namespace
}  // namespace mobris
