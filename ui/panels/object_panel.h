#pragma once
// The generator panel of one object: a panel description turned into
// controls bound to an ObjectState (built-in kinds and packs share it), the
// seed and transform sections and the missing-object panel.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/panel_schema.h"
#include "core/path_edit.h"
#include "core/registry.h"
#include "core/scene_store.h"
#include "ui/panels/controls.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace mobris::panels {

class MaterialPreviews;

// Transform arithmetic of the "Transformação" section.
// The yaw in degrees brought into [0, 360).
double rotationDegrees(double yaw);
// The chosen scale as stored: in grid placement rounded to 0.05 below 1 and to
// 0.25 from 1 up; then kept within 0.1 to 10 and rounded to thousandths.
double storedScale(double chosen, bool grid);
// "63%" for 0.63.
std::string scaleText(double scale);

// The scene-wide services a panel reads and writes.
struct PanelServices {
  EditorContext& context;
  SceneStore& scene;
  MaterialPreviews* previews = nullptr;  // null: plain colours only
  PathEditState* pathEdit = nullptr;     // null: no "Caminho" section
};

// The "Transformação" section of a node.
class TransformSection : public Section {
 public:
  TransformSection(PanelServices services, std::string nodeId, QWidget* parent = nullptr);
  ~TransformSection() override;
  void refresh();

  QLineEdit* field(int axis) const { return axes_[axis]; }
  Slider* rotation() const { return rotation_; }
  Slider* scale() const { return scale_; }
  QLabel* hint() const { return hint_; }

 private:
  void applyAxis(int axis, const QString& text);
  PanelServices services_;
  std::string id_;
  QLineEdit* axes_[3] = {nullptr, nullptr, nullptr};
  Slider* rotation_ = nullptr;
  Slider* scale_ = nullptr;
  QLabel* hint_ = nullptr;
  SceneStore::Token token_ = 0;
};

// The seed text box with "Seed anterior" and "Desfazer os ajustes manuais".
class SeedField : public QWidget {
 public:
  SeedField(ObjectPtr object, QWidget* parent = nullptr);
  void refresh();
  QLineEdit* edit() const { return edit_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* resetButton() const { return reset_; }

 private:
  ObjectPtr object_;
  QLineEdit* edit_;
  QPushButton* back_;
  QPushButton* reset_;
};

// The properties panel of an object node (the part being edited for a
// composite): header with "Aleatório", transform or seed section, the kind's
// sections and the footer. Re-reads its controls whenever the object changes.
class ObjectPanel : public QWidget {
 public:
  ObjectPanel(PanelServices services, std::string nodeId, QWidget* parent = nullptr);
  ~ObjectPanel() override;

  // Re-reads every control from the bound object.
  void refresh();
  const ObjectPtr& bound() const { return bound_; }
  QString footerText() const;
  QString titleText() const;
  QPushButton* randomButton() const { return random_; }
  std::vector<Section*> sections() const;
  // The slider with this label, or null.
  Slider* slider(const QString& label) const;
  // A composite's part choice and split button (null when not shown).
  Segmented* partChoice() const { return partChoice_; }
  QPushButton* splitButton() const { return splitButton_; }

 private:
  void build(const PanelDescription& desc);
  QWidget* choiceControl(const ChoiceField& field);
  // A lockable choice as a picker with thumbnails, inside the choice's box.
  QWidget* pickerChoice(const ChoiceField& field, const std::string& label, QWidget* box);
  QWidget* materialControl(const MaterialField& field);
  QWidget* fieldControl(const SchemaField& field);
  QWidget* rowControl(const PanelRow& row);
  // Paragraphs re-read on every refresh (hidden when there are none).
  QWidget* linesControl(std::function<std::vector<RichText>()> lines);
  // A composite's "O que editar" choice between the whole and its parts.
  QWidget* compositeBar();
  // The button that splits the composite node (only while it alone is selected).
  QWidget* splitControl(const std::pair<std::string, std::string>& action);
  // The "Caminho" section at a section's path place (none without a
  // PathEditState, or for a part of a composite).
  QWidget* pathControl(const PathPlace& place);

  PanelServices services_;
  std::string id_;
  ObjectPtr owner_;  // the node's own object
  ObjectPtr bound_;  // what the panel edits
  QVBoxLayout* body_ = nullptr;
  QPushButton* random_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* footer_ = nullptr;
  Segmented* partChoice_ = nullptr;
  QPushButton* splitButton_ = nullptr;
  ConfigText titleFn_;
  std::function<RichText(const Config&)> footerFn_;
  std::vector<std::function<void()>> refreshers_;
  std::size_t objectToken_ = 0;
  std::size_t ownerToken_ = 0;
  std::size_t previewToken_ = 0;
};

// The panel of an object whose pack is not installed.
class MissingPanel : public QWidget {
 public:
  MissingPanel(PanelServices services, std::string nodeId, QWidget* parent = nullptr);
  QString bodyText() const;
  QString footerText() const;

 private:
  QLabel* body_;
  QLabel* footer_;
};

}  // namespace mobris::panels
