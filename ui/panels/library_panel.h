#pragma once
// The "Biblioteca" tab: the generators of every loaded pack as tiles, and the
// entries into the material and texture catalogue.
#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/registry.h"
#include "core/scene_store.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace mobris {
class PersistentStore;
}

namespace mobris::panels {

// One pack's tiles as the library lists them.
struct LibraryGroup {
  std::string pack;
  std::string title;  // the pack's name
  std::vector<GeneratorPtr> generators;
};

// Generators that may be added, filtered by the query (trimmed,
// case-insensitive part of the label), grouped by pack: essentials first, the
// others in the order of their first generator.
std::vector<LibraryGroup> libraryGroups(const PackRegistry& registry, const std::string& query);

// The collapsed section ids kept in the store (unreadable counts as empty), and their text.
std::set<std::string> parseClosedSections(const std::string& json);
std::string closedSectionsJson(const std::set<std::string>& ids);

class LibraryPanel : public QWidget {
 public:
  // openBrowser(section id, category id or "" for every category).
  LibraryPanel(EditorContext& context, SceneStore& scene, PersistentStore* store,
               std::function<void(const std::string&, const std::string&)> openBrowser, QWidget* parent = nullptr);
  ~LibraryPanel() override;

  QLineEdit* search() const { return search_; }
  void setQuery(const QString& text);
  // Tiles shown, by label.
  std::vector<QToolButton*> tiles() const;
  QStringList tileLabels() const;
  // Titles of the pack sections shown.
  QStringList packTitles() const;
  // Texts of the asset rows of a section ("Todos", then "Cerâmica  3", …).
  QStringList assetRows(const std::string& section) const;
  QPushButton* assetRow(const std::string& section, const std::string& category) const;
  QLabel* noMatch() const { return noMatch_; }
  // Marks the row of the open browser (empty section: none).
  void setOpenBrowser(const std::string& section, const std::string& category);
  void toggleSection(const std::string& id);
  bool sectionOpen(const std::string& id) const { return !closed_.count(id); }
  void rebuild();

 private:
  QWidget* sectionHeader(const std::string& id, const QString& title, int count, QWidget* parent);

  EditorContext& context_;
  SceneStore& scene_;
  PersistentStore* store_;
  std::function<void(const std::string&, const std::string&)> openBrowser_;
  QLineEdit* search_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  QLabel* noMatch_ = nullptr;
  std::vector<QToolButton*> tiles_;
  std::vector<QWidget*> packSections_;
  QStringList packTitles_;
  std::map<std::string, std::vector<std::pair<std::string, QPushButton*>>> assetRows_;
  std::set<std::string> closed_;
  std::string openSection_, openCategory_;
  std::size_t registryToken_ = 0;
};

}  // namespace mobris::panels
