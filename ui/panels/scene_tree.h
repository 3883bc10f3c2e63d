#pragma once
// The "Cena" tab: the node tree with renaming, selection, and drag and drop
// to reorder, group, fuse a plant into a pot and take a part out of a composite.
#include <QColor>
#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/registry.h"
#include "core/scene_store.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mobris::panels {

enum class DropPlace { None, Before, After, Inside, Combine };

// What is being dragged: a node, or (part not empty) a part of the composite `id`.
struct DragSource {
  std::string id;
  std::string part;
};

// True when some generator joins the two kinds.
bool kindsJoin(const PackRegistry& registry, const std::string& a, const std::string& b);

// Where a drop lands on the row of `rowId` with the pointer at fraction f from its top.
DropPlace dropPlaceFor(const SceneDoc& doc, const PackRegistry& registry, const DragSource& drag,
                       const std::string& rowId, double f);

// Carries a drop out (a part is split from its composite first); no row means
// the end of the roots. True when the scene changed.
bool performDrop(SceneStore& scene, const PackRegistry& registry, const DragSource& drag,
                 const std::optional<std::string>& rowId, DropPlace place);

class TreeRow;

class SceneTreePanel : public QWidget {
 public:
  SceneTreePanel(EditorContext& context, SceneStore& scene, QWidget* parent = nullptr);
  ~SceneTreePanel() override;

  // Rows currently shown (node rows and part rows), top to bottom.
  std::vector<TreeRow*> rows() const;
  TreeRow* rowFor(const std::string& id, const std::string& part = {}) const;
  QLabel* emptyText() const { return empty_; }
  QLabel* bottomHint() const { return hint_; }
  QToolButton* action(const QString& name) const;
  void rebuild();

  // Drag entry points (the rows use them; tests may too).
  void beginDrag(const DragSource& drag);
  // Hover feedback over a row at fraction f (null row: empty area).
  void hover(TreeRow* row, double f);
  // Drop over a row at fraction f, or on the empty area when row is null.
  void drop(TreeRow* row, double f);
  void cancelDrag();
  const std::optional<DragSource>& dragging() const { return drag_; }
  // Click on the empty area.
  void clickEmpty();
  // Row under a point of this panel.
  TreeRow* rowAt(const QPoint& panelPos, double* f = nullptr) const;

  void setExpanded(const std::string& key, bool expanded);
  // Re-reads which rows are selected without making the rows anew, so a row
  // clicked once is still the same widget for the second click of a double-click.
  void refreshSelection();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TreeRow;
  // What one row shows apart from the selection; equal layouts need no new rows.
  struct RowLook {
    std::string id, part, name, badge, kind;
    int depth = 0;
    bool expandable = false, expanded = false;
    bool operator==(const RowLook&) const = default;
  };
  std::vector<RowLook> layout() const;
  void addLooks(std::vector<RowLook>& out, const std::string& id, int depth) const;
  void sceneChanged(const SceneChange& change);
  void refreshActions();

  EditorContext& context_;
  SceneStore& scene_;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* hint_ = nullptr;
  std::map<QString, QToolButton*> actions_;
  std::vector<TreeRow*> rows_;
  std::vector<RowLook> shownLayout_;
  std::set<std::string> collapsed_;
  std::optional<DragSource> drag_;
  TreeRow* hovered_ = nullptr;
  std::size_t token_ = 0;
  // Composites whose part rows are shown: their chosen part (picked in the
  // properties or by a second click in the view) moves the part rows' mark.
  std::vector<std::pair<ObjectPtr, std::size_t>> composites_;
  void watchComposites();
  void unwatchComposites();
};

// One row of the tree.
class TreeRow : public QWidget {
 public:
  TreeRow(SceneTreePanel* panel, std::string id, std::string part, int depth);

  const std::string& id() const { return id_; }
  const std::string& part() const { return part_; }
  bool isPart() const { return !part_.empty(); }
  QString name() const;
  QString badge() const;
  QToolButton* expandButton() const { return expand_; }
  QLineEdit* renameEditor() const { return editor_; }
  DropPlace dropShown() const { return shown_; }

  // Shows the row as selected or not (the accent icon, the strong name).
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

  void startRename();
  void finishRename(bool commit);
  void showDrop(DropPlace place);
  // A click as the user would make it.
  void click(Qt::KeyboardModifiers modifiers = Qt::NoModifier);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applySelectedLook();

  SceneTreePanel* panel_;
  std::string id_;
  std::string part_;
  int depth_;
  bool selected_ = false;
  QToolButton* expand_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* badge_ = nullptr;
  QLineEdit* editor_ = nullptr;
  QString baseBadge_;
  QString iconName_;
  Value iconDrawing_;  // a pack's own drawing of the kind, when it has one
  QColor restIcon_;
  DropPlace shown_ = DropPlace::None;
  QPoint pressAt_;
  bool pressed_ = false;
  bool dragStarted_ = false;
};

}  // namespace mobris::panels
