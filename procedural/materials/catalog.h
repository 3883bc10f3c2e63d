#pragma once
// The catalog of materials and textures the user can browse: two sections,
// each a list of categories with items, their labels, tags and facts. Data and
// filtering only; the browser dialog draws it.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mobris {

struct CatalogItem {
  std::string id;
  std::string label;
  std::string category;  // the category's label
  // Materials: the first palette colour and the texture set id (empty for none).
  std::string color;
  std::string tex;
  // Textures: the colour image path, the map names, source and licence.
  std::string preview;
  std::vector<std::string> maps;
  std::string source;
  std::string licence;
  std::vector<std::string> tags;
  // Facts shown in the browser footer, (title, text) in order.
  std::vector<std::pair<std::string, std::string>> facts;
};

struct CatalogCategory {
  std::string id;
  std::string label;
  std::vector<CatalogItem> items;
};

struct CatalogSection {
  std::string id;     // "materiais" or "texturas"
  std::string label;  // "Materiais" or "Texturas"
  std::vector<CatalogCategory> categories;

  std::size_t count() const;
  const CatalogCategory* category(std::string_view id) const;
  const CatalogItem* item(std::string_view id) const;
};

const CatalogSection& materialCatalog();
const CatalogSection& textureCatalog();
// Both sections, materials first.
std::vector<const CatalogSection*> catalogSections();
const CatalogSection* catalogSection(std::string_view id);

// Label of a texture id: a leading "leaves/" becomes "folha ", a trailing
// underscore-and-digits is dropped, the other underscores become spaces and the
// first letter is capitalised ("oak_veneer_01" -> "Oak veneer").
std::string textureLabel(std::string_view id);

// Lower case for UTF-8 text (ASCII and the accented Latin letters).
std::string lowerText(std::string_view text);

// True when the search text (case-insensitive) is empty or is contained in the
// item's label or in one of its tags.
bool catalogMatches(const CatalogItem& item, std::string_view search);

// The items of one category (empty id or "todas": every category) matching the search.
std::vector<const CatalogItem*> filterCatalog(const CatalogSection& section,
                                              std::string_view categoryId,
                                              std::string_view search);

// Texts of the browser.
inline constexpr std::string_view kCatalogAllTab = "Todas";
inline constexpr std::string_view kCatalogSearchHint = "Buscar por nome ou tag";
inline constexpr std::string_view kCatalogClose = "Fechar";
inline constexpr std::string_view kCatalogEmpty = "Nada encontrado.";
inline constexpr std::string_view kCatalogSeparator = " · ";
// "Navegador de " followed by the section label in lower case.
std::string catalogBrowserTitle(const CatalogSection& section);

}  // namespace mobris
