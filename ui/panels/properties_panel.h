#pragma once
// The right panel: the scene's own properties when nothing is selected, a
// summary of a multi-selection, a group's transform and members, or the
// object's generator panel, each (but the first) under a breadcrumb.
#include <QWidget>
#include <string>

#include "core/viewer_settings.h"
#include "ui/panels/object_panel.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mobris::panels {

// The pool list of `key` after clicking the chip `option` of an entry with
// the options `entryOptions`: adds or removes it, keeping values of other entries.
std::vector<std::string> toggledPool(const std::vector<std::string>& list, const std::string& option);
// The list without any of the entry's options ("todos").
std::vector<std::string> clearedPool(const std::vector<std::string>& list,
                                     const std::vector<std::pair<std::string, std::string>>& entryOptions);
// "Chanfro das quinas" value text: "vivas" at 0, else "{mm} mm".
std::string bevelText(double millimetres);

class PropertiesPanel : public QWidget {
 public:
  PropertiesPanel(PanelServices services, ViewerSettings& viewer, QWidget* parent = nullptr);
  ~PropertiesPanel() override;

  // Which panel is shown: "cena", "multi", "grupo", "objeto", "faltando".
  const std::string& mode() const { return mode_; }
  // The header line of the shown panel ("3 objetos" for the scene).
  QString headerText() const;
  // The panel currently shown below the breadcrumb.
  QWidget* current() const { return current_; }
  ObjectPanel* objectPanel() const;
  Slider* slider(const QString& label) const;
  // Rebuilds for the current selection.
  void rebuild();

 private:
  QWidget* breadcrumb();
  QWidget* sceneProperties();
  QWidget* multiPanel();
  QWidget* groupPanel(const std::string& id);
  QWidget* memberList(const IdList& ids, QWidget* parent);
  QWidget* actionButtons(QWidget* parent);
  void refreshScene();

  PanelServices services_;
  ViewerSettings& viewer_;
  QVBoxLayout* layout_;
  QScrollArea* scroll_;
  QWidget* crumb_ = nullptr;
  QWidget* current_ = nullptr;
  QLabel* header_ = nullptr;
  std::string mode_;
  std::string shownFor_;
  std::vector<std::function<void()>> sceneRefreshers_;
  std::size_t sceneToken_ = 0;
  std::size_t styleToken_ = 0;
  std::size_t viewerToken_ = 0;
  std::size_t registryToken_ = 0;
  std::size_t objectToken_ = 0;
  ObjectPtr watched_;
};

}  // namespace mobris::panels
