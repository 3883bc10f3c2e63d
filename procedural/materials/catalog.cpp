/*
 * Builds the two browsable catalog sections, materials and textures, from fixed category tables
 * and returns each from a function-local static, so it is built once on first use and shared for
 * the rest of the program. Material items are looked up by id in the material library; library
 * materials that no category names are added to the last category. Texture items are built from
 * their id alone: label, tags, preview path and map list. Filtering lower-cases the search text,
 * label and tags, then keeps items whose label or any tag contains the search text. Returned
 * pointers point into the static sections and stay valid while the program runs.
 */
#include "procedural/materials/catalog.h"

#include <algorithm>
#include <array>

#include "procedural/materials/library.h"
#include "procedural/materials/texture_sets.h"

namespace mobris {

namespace {

// One category of a table: the id and label become the CatalogCategory's, and the items are ids in
// display order. The views point at string literals.
struct CategoryDef {
  std::string_view id;
  std::string_view label;
  std::vector<std::string_view> items;
};

// Category order here is the tab order. An id that findMaterial does not know is skipped when the
// section is built.
const std::vector<CategoryDef>& materialCategoryDefs() {
  static const std::vector<CategoryDef> defs = {
      {"ceramica", "Cerâmica", {"terracota", "esmaltada", "fosca"}},
      {"pedra", "Pedra e concreto", {"concreto", "cimento", "fibra", "pedra", "arenito", "reboco"}},
      {"madeira", "Madeira",
       {"madeira", "nogueira", "bambu", "teca", "cerejeira", "carvalho", "compensado"}},
      {"metal", "Metal", {"corten", "metal", "pintado"}},
      {"tecido", "Tecido",
       {"linho", "veludo", "boucle", "jeans", "cotele", "juta", "espinha", "suede", "teddy",
        "la_batida", "trico", "jacquard", "floral", "waffle", "mescla"}},
      {"couro", "Couro", {"couro", "couro_marrom", "couro_sintetico"}},
      {"outros", "Vidro e outros", {"vidro", "papel", "plastico"}},
  };
  return defs;
}

const std::vector<CategoryDef>& textureCategoryDefs() {
  static const std::vector<CategoryDef> defs = {
      {"madeira", "Madeira",
       {"oak_veneer_01", "white_oak_veneer", "dark_wood", "teak_veneer", "cherry_veneer",
        "bamboo_veneer", "plywood"}},
      {"casca", "Casca de árvore",
       {"bark_brown_02", "bark_willow", "pine_bark", "palm_tree_bark", "sakura_bark"}},
      {"tecido", "Tecido",
       {"rough_linen", "velour_velvet", "wool_boucle", "denim_fabric", "ribbed_corduroy",
        "hessian_230", "poly_wool_herringbone", "scuba_suede", "curly_teddy_natural", "caban",
        "knitted_fleece", "quatrefoil_jacquard_fabric", "floral_jacquard", "waffle_pique_cotton",
        "jersey_melange"}},
      {"couro", "Couro", {"leather_white", "brown_leather", "fabric_leather_02"}},
      {"pedra", "Pedra, reboco e cerâmica",
       {"clay_floor_001", "clay_plaster", "white_plaster_02", "white_stucco", "brushed_concrete",
        "tiger_rock", "sandstone_cracks"}},
      {"metal", "Metal", {"rust_coarse_01"}},
      {"natureza", "Solo e folhas",
       {"farm_soil", "leaves/costela", "leaves/ficus", "leaves/jiboia", "leaves/zamioculca",
        "leaves/samambaia", "leaves/flores", "leaves/bonsai"}},
  };
  return defs;
}

// Leaf texture ids carry this prefix. The rest of the id names the leaf and is used for its
// preview path, label and tags.
constexpr std::string_view kLeafPrefix = "leaves/";

// For an id shorter than the prefix, substr returns the whole id, so the comparison is false
// rather than throwing.
bool isLeaf(std::string_view id) { return id.substr(0, kLeafPrefix.size()) == kLeafPrefix; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Upper case of the first letter (ASCII and accented Latin letters).
std::string capitalise(std::string text) {
  if (text.empty()) return text;
  unsigned char c0 = static_cast<unsigned char>(text[0]);
  if (c0 >= 'a' && c0 <= 'z') {
    text[0] = static_cast<char>(c0 - 'a' + 'A');
  } else if (c0 == 0xC3 && text.size() > 1) {
    unsigned char c1 = static_cast<unsigned char>(text[1]);
    // Only the second byte of a two-byte sequence that starts with 0xC3 is changed, and one value
    // in the range is left as it is. Any other multi-byte first letter is returned unchanged.
    if (c1 >= 0xA0 && c1 <= 0xBE && c1 != 0xB7) text[1] = static_cast<char>(c1 - 0x20);
  }
  return text;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> splitUnderscores(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Using <= keeps the final piece, so "a_" gives {"a", ""} and "" gives {""}. Callers must drop
  // the empty pieces themselves.
  while (start <= s.size()) {
    std::size_t end = s.find('_', start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

CatalogItem materialItem(const MaterialDef& d, const std::string& categoryLabel, bool listed) {
  CatalogItem it;
  it.id = std::string(d.id);
  it.label = std::string(d.label);
  it.category = categoryLabel;
  it.color = std::string(d.firstColor());
  it.tex = std::string(d.tex);
  // Listed items get three tags: the category label in lower case, then the kind, "metal",
  // "textura" or "cor" (checked in that order), then "móveis" or "vasos". Fallback items get only
  // "outros".
  if (listed) {
    it.tags.push_back(lowerText(categoryLabel));
    if (!d.kind.empty()) it.tags.emplace_back(d.kind);
    else if (d.metal) it.tags.emplace_back("metal");
    else if (d.useMap) it.tags.emplace_back("textura");
    else it.tags.emplace_back("cor");
    it.tags.emplace_back(d.furniture ? "móveis" : "vasos");
  } else {
    it.tags.emplace_back("outros");
  }
  it.facts.emplace_back("Textura", d.tex.empty() ? std::string("cor sólida") : std::string(d.tex));
  it.facts.emplace_back("Uso", "escolha no painel do objeto");
  return it;
}

CatalogItem textureItem(std::string_view id, const std::string& categoryLabel) {
  CatalogItem it;
  it.id = std::string(id);
  it.label = textureLabel(id);
  it.category = categoryLabel;
  const bool leaf = isLeaf(id);
  // For "leaves/ficus", bare is "ficus", which gives the preview path and the tag. Other ids are
  // used whole.
  const std::string_view bare = leaf ? id.substr(kLeafPrefix.size()) : id;
  if (leaf) {
    it.preview = leafColorPath(bare);
    it.maps = {"cor", "normal"};
    it.source = "ambientCG";
  } else {
    it.preview = textureSetPath(id, kTextureSetColorFile);
    it.maps = {"cor", "normal", "AO/rugosidade/metal"};
    it.source = "Poly Haven";
  }
  it.licence = "CC0";
  it.tags.push_back(lowerText(categoryLabel));
  // "oak_veneer_01" splits into {"oak", "veneer", "01"}, and "01" is dropped as all digits, giving
  // the tags "oak" and "veneer" after the category tag.
  for (auto& word : splitUnderscores(bare))
    if (!word.empty() && !allDigits(word)) it.tags.push_back(word);
  it.facts.emplace_back("Mapas", join(it.maps, kCatalogSeparator));
  it.facts.emplace_back("Origem", it.source + std::string(kCatalogSeparator) + it.licence);
  return it;
}

CatalogSection buildMaterialCatalog() {
  CatalogSection s;
  s.id = "materiais";
  s.label = "Materiais";
  // Records every id placed in a category, so the fallback pass below adds only the library
  // materials left out. An id named in two categories appears twice.
  std::vector<std::string_view> listed;
  for (const auto& def : materialCategoryDefs()) {
    CatalogCategory cat;
    cat.id = std::string(def.id);
    cat.label = std::string(def.label);
    for (auto id : def.items) {
      const MaterialDef* d = findMaterial(id);
      if (!d) continue;
      cat.items.push_back(materialItem(*d, cat.label, true));
      listed.push_back(id);
    }
    s.categories.push_back(std::move(cat));
  }
  // Library materials no category lists go to the last category.
  for (const auto& d : MATERIALS) {
    if (std::find(listed.begin(), listed.end(), d.id) != listed.end()) continue;
    auto& last = s.categories.back();
    last.items.push_back(materialItem(d, last.label, false));
  }
  return s;
}

CatalogSection buildTextureCatalog() {
  CatalogSection s;
  s.id = "texturas";
  s.label = "Texturas";
  for (const auto& def : textureCategoryDefs()) {
    CatalogCategory cat;
    cat.id = std::string(def.id);
    cat.label = std::string(def.label);
    for (auto id : def.items) cat.items.push_back(textureItem(id, cat.label));
    s.categories.push_back(std::move(cat));
  }
  return s;
}

}  // namespace

std::size_t CatalogSection::count() const {
  std::size_t n = 0;
  for (const auto& c : categories) n += c.items.size();
  return n;
}

const CatalogCategory* CatalogSection::category(std::string_view id) const {
  for (const auto& c : categories)
    if (c.id == id) return &c;
  return nullptr;
}

const CatalogItem* CatalogSection::item(std::string_view id) const {
  for (const auto& c : categories)
    for (const auto& it : c.items)
      if (it.id == id) return &it;
  return nullptr;
}

const CatalogSection& materialCatalog() {
  static const CatalogSection s = buildMaterialCatalog();
  return s;
}

const CatalogSection& textureCatalog() {
  static const CatalogSection s = buildTextureCatalog();
  return s;
}

std::vector<const CatalogSection*> catalogSections() {
  return {&materialCatalog(), &textureCatalog()};
}

const CatalogSection* catalogSection(std::string_view id) {
  for (const auto* s : catalogSections())
    if (s->id == id) return s;
  return nullptr;
}

std::string textureLabel(std::string_view id) {
  std::string s;
  if (isLeaf(id)) s = "folha " + std::string(id.substr(kLeafPrefix.size()));
  else s = std::string(id);
  // Drop a trailing underscore followed by digits.
  std::size_t u = s.rfind('_');
  // "hessian_230" becomes "hessian" and then "Hessian". A trailing "_" followed by nothing stays,
  // because allDigits is false for an empty suffix.
  if (u != std::string::npos && allDigits(std::string_view(s).substr(u + 1))) s.erase(u);
  std::replace(s.begin(), s.end(), '_', ' ');
  return capitalise(std::move(s));
}

std::string lowerText(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

bool catalogMatches(const CatalogItem& item, std::string_view search) {
  // Lower-cases the query once, and the label and each tag on every call, so the match is
  // case-insensitive on both sides.
  const std::string q = lowerText(search);
  if (q.empty()) return true;
  if (lowerText(item.label).find(q) != std::string::npos) return true;
  for (const auto& tag : item.tags)
    if (lowerText(tag).find(q) != std::string::npos) return true;
  return false;
}

std::vector<const CatalogItem*> filterCatalog(const CatalogSection& section,
                                              std::string_view categoryId,
                                              std::string_view search) {
  std::vector<const CatalogItem*> out;
  // An id that matches no category yields an empty list, not every item.
  const bool all = categoryId.empty() || categoryId == "todas";
  for (const auto& c : section.categories) {
    if (!all && c.id != categoryId) continue;
    for (const auto& it : c.items)
      if (catalogMatches(it, search)) out.push_back(&it);
  }
  return out;
}

std::string catalogBrowserTitle(const CatalogSection& section) {
  return "Navegador de " + lowerText(section.label);
}

}  // namespace mobris
