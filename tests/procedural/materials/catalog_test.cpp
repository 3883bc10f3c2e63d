/*
 * Tests the browsable catalogue built from the material library and the texture-set lists. It
 * checks each section's fixed id, label and ordered categories, and that every library row or
 * texture set appears exactly once. It also checks the tags, colour and facts each item carries,
 * and the case-insensitive filter that combines a category with a search string. Sections come
 * from materialCatalog(), textureCatalog() and catalogSection(). The last test shows
 * catalogSection hands back the very object textureCatalog returns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "procedural/materials/catalog.h"
#include "procedural/materials/library.h"
#include "procedural/materials/texture_sets.h"

namespace mobris {
namespace {

using ::testing::ElementsAre;
using StringList = std::vector<std::string>;

// Flattening each category to "id:label" lets one ElementsAre check both fields and their order
// together.
StringList categoryIds(const CatalogSection& s) {
  StringList out;
  for (const auto& c : s.categories) out.push_back(c.id + ":" + c.label);
  return out;
}

TEST(Catalog, MaterialSectionListsEveryLibraryMaterialOnce) {
  const CatalogSection& s = materialCatalog();
  EXPECT_EQ(s.id, "materiais");
  EXPECT_EQ(s.label, "Materiais");
  EXPECT_THAT(categoryIds(s),
              ElementsAre("ceramica:Cerâmica", "pedra:Pedra e concreto", "madeira:Madeira",
                          "metal:Metal", "tecido:Tecido", "couro:Couro", "outros:Vidro e outros"));
  // count() must equal the library's row count; with the per-id tally below, this rules out both
  // dropped and duplicated rows.
  EXPECT_EQ(s.count(), MATERIALS.size());
  // An id that never appears reads as 0 through operator[] and fails the per-row check below.
  std::map<std::string, int> seen;
  for (const auto& c : s.categories)
    for (const auto& it : c.items) {
      ++seen[it.id];
      // An item's category field holds its category's display label, not the category id.
      EXPECT_EQ(it.category, c.label);
    }
  // Streaming d.id makes a failure name the library row that was missing or repeated.
  for (const auto& d : MATERIALS) EXPECT_EQ(seen[std::string(d.id)], 1) << d.id;
  StringList ceramics;
  // category() is dereferenced unchecked, so a missing "ceramica" category crashes the test
  // instead of failing it; the expected order matches the rows' order in MATERIALS.
  for (const auto& it : s.category("ceramica")->items) ceramics.push_back(it.id);
  EXPECT_THAT(ceramics, ElementsAre("terracota", "esmaltada", "fosca"));
}

TEST(Catalog, MaterialItemsCarryTheirTagsAndFacts) {
  struct Case {
    std::string id;
    StringList tags;
    std::string color;
    std::string texture;
  };
  // The third tag is "vasos" for pot rows and "móveis" for furniture rows, and the first is the
  // lower-cased category label. Rows without a texture set (esmaltada, pintado, papel, vidro)
  // report "cor sólida" as their texture fact.
  const Case cases[] = {
      {"terracota", {"cerâmica", "textura", "vasos"}, "#c4673f", "clay_floor_001"},
      {"fosca", {"cerâmica", "cor", "vasos"}, "#ece8e0", "clay_floor_001"},
      {"esmaltada", {"cerâmica", "glaze", "vasos"}, "#f1ede4", "cor sólida"},
      {"corten", {"metal", "metal", "vasos"}, "#ffffff", "rust_coarse_01"},
      {"pintado", {"metal", "paint", "vasos"}, "#1d1e20", "cor sólida"},
      {"boucle", {"tecido", "cor", "móveis"}, "#ece6da", "wool_boucle"},
      {"couro", {"couro", "textura", "móveis"}, "#6b3a22", "leather_white"},
      {"papel", {"vidro e outros", "paper", "móveis"}, "#f4efe4", "cor sólida"},
      {"vidro", {"vidro e outros", "glass", "vasos"}, "#ffffff", "cor sólida"},
  };
  for (const auto& c : cases) {
    // The trace labels every failure inside this loop with the case's id.
    SCOPED_TRACE(c.id);
    const CatalogItem* it = materialCatalog().item(c.id);
    // ASSERT returns from the whole test, so one missing id also skips the remaining cases.
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->tags, c.tags);
    EXPECT_EQ(it->color, c.color);
    EXPECT_EQ(it->label, std::string(findMaterial(c.id)->label));
    // Exactly two facts, in the order Textura then Uso, and the Uso text is the same for every
    // material.
    ASSERT_EQ(it->facts.size(), 2u);
    EXPECT_EQ(it->facts[0], std::make_pair(std::string("Textura"), c.texture));
    EXPECT_EQ(it->facts[1], std::make_pair(std::string("Uso"), std::string("escolha no painel do objeto")));
  }
}

TEST(Catalog, TextureSectionListsEverySetAndLeaf) {
  const CatalogSection& s = textureCatalog();
  EXPECT_EQ(s.id, "texturas");
  EXPECT_THAT(categoryIds(s),
              ElementsAre("madeira:Madeira", "casca:Casca de árvore", "tecido:Tecido", "couro:Couro",
                          "pedra:Pedra, reboco e cerâmica", "metal:Metal", "natureza:Solo e folhas"));
  // Leaf textures are not texture sets, so they are counted separately and their item ids carry a
  // "leaves/" prefix.
  EXPECT_EQ(s.count(), kTextureSetIds.size() + kLeafTextureNames.size());
  for (auto id : kTextureSetIds) EXPECT_NE(s.item(id), nullptr) << id;
  for (auto leaf : kLeafTextureNames) EXPECT_NE(s.item("leaves/" + std::string(leaf)), nullptr) << leaf;
}

// These cases show the pattern: underscores become spaces, the first letter is capitalised, and a
// trailing numeric token is dropped. Leaf ids become "Folha " plus the leaf name.
TEST(Catalog, TextureLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"oak_veneer_01", "Oak veneer"},
      {"leaves/ficus", "Folha ficus"},
      {"clay_floor_001", "Clay floor"},
      {"hessian_230", "Hessian"},
      {"quatrefoil_jacquard_fabric", "Quatrefoil jacquard fabric"},
      {"caban", "Caban"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(textureLabel(id), label);
}

// Leaf previews live at textures/leaves/<name>_diff.jpg, while sets use textures/<id>/diff.jpg.
// Map names and source are joined with " · ". A leaf lists only colour and normal maps, while the
// oak set adds the AO/roughness/metal map.
TEST(Catalog, TextureItemsCarryPreviewMapsSourceAndTags) {
  const CatalogItem* leaf = textureCatalog().item("leaves/ficus");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->preview, "textures/leaves/ficus_diff.jpg");
  EXPECT_THAT(leaf->maps, ElementsAre("cor", "normal"));
  EXPECT_EQ(leaf->source, "ambientCG");
  EXPECT_THAT(leaf->tags, ElementsAre("solo e folhas", "ficus"));
  EXPECT_THAT(leaf->facts, ElementsAre(std::make_pair(std::string("Mapas"), std::string("cor · normal")),
                                       std::make_pair(std::string("Origem"), std::string("ambientCG · CC0"))));

  const CatalogItem* oak = textureCatalog().item("oak_veneer_01");
  ASSERT_NE(oak, nullptr);
  EXPECT_EQ(oak->preview, "textures/oak_veneer_01/diff.jpg");
  EXPECT_THAT(oak->tags, ElementsAre("madeira", "oak", "veneer"));
  EXPECT_EQ(oak->facts[0].second, "cor · normal · AO/rugosidade/metal");
  EXPECT_EQ(oak->facts[1].second, "Poly Haven · CC0");
  // item() is dereferenced unchecked here; the set's tags are its category label followed by the
  // id's words, with the number dropped.
  EXPECT_THAT(textureCatalog().item("clay_floor_001")->tags,
              ElementsAre("pedra, reboco e cerâmica", "clay", "floor"));
}

TEST(Catalog, SearchMatchesLabelsAndTagsIgnoringCase) {
  auto ids = [](const std::vector<const CatalogItem*>& items) {
    StringList out;
    for (const auto* it : items) out.push_back(it->id);
    return out;
  };
  // An empty category selects all categories, as "todas" does below; matches come back in
  // catalogue order.
  EXPECT_THAT(ids(filterCatalog(textureCatalog(), "", "VENEER")),
              ElementsAre("oak_veneer_01", "white_oak_veneer", "teak_veneer", "cherry_veneer",
                          "bamboo_veneer"));
  // Accented capitals match lower-case tags.
  EXPECT_THAT(ids(filterCatalog(materialCatalog(), "todas", "CERÂMICA")),
              ElementsAre("terracota", "esmaltada", "fosca"));
  // An empty search string with a category returns that whole category.
  EXPECT_THAT(ids(filterCatalog(materialCatalog(), "couro", "")),
              ElementsAre("couro", "couro_marrom", "couro_sintetico"));
  // Category and search combine; "móveis" is a tag of furniture rows only.
  EXPECT_THAT(ids(filterCatalog(materialCatalog(), "outros", "móveis")), ElementsAre("papel", "plastico"));
  EXPECT_TRUE(filterCatalog(materialCatalog(), "", "zzz").empty());
  // An unknown category yields nothing rather than falling back to all categories.
  EXPECT_TRUE(filterCatalog(materialCatalog(), "nenhuma", "").empty());
  EXPECT_EQ(catalogBrowserTitle(materialCatalog()), "Navegador de materiais");
  // Equal pointers show that catalogSection returns the same section object that textureCatalog
  // does.
  EXPECT_EQ(catalogSection("texturas"), &textureCatalog());
  EXPECT_EQ(catalogSection("x"), nullptr);
}

}  // namespace
}  // namespace mobris
