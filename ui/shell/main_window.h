#pragma once
// The editor's window: header with the menus, tool rail, the two side panels
// around the viewport with its floating bars, and the status bar. It owns the
// keyboard map and keeps every control in step with the scene, the viewer
// settings, the style and the interface state.
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <optional>
#include <vector>

#include "core/autosave.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "ui/shell/keymap.h"
#include "ui/shell/ui_state.h"
#include "procedural/style.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace mobris {

class EditorShell;
class ViewportArea;
class SidePanel;
class ShortcutsDialog;

class FocusGuard;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(EditorShell& shell);
  ~MainWindow() override;

  // Puts the 3D viewport in place of the placeholder (the window takes ownership).
  void setViewportWidget(QWidget* viewport);
  // Long work in progress (the Blender export), shown in the status bar; empty hides it.
  void setActivityText(const QString& text);
  QWidget* viewportWidget() const;
  // Contents of the left panel's tabs and of the right panel (the window takes ownership).
  void setLibraryWidget(QWidget* widget);
  void setSceneTreeWidget(QWidget* widget);
  void setPropertiesWidget(QWidget* widget);

  // Carries out a keyboard command as the key press would; false when its condition failed.
  bool runKeyAction(KeyAction action);

  // The menu item with this label (without its shortcut), or null.
  QAction* menuAction(const QString& label) const;
  // Plain texts of the status bar items, left to right (empty for hidden items).
  QString statusObjects() const;
  QString statusSelection() const;
  QString statusTriangles() const;
  QString statusPlacement() const;
  QString statusSave() const;
  // The seed area of the placement bar is shown.
  bool seedAreaShown() const;
  // The label of the "Cena" tab ("Cena  4").
  QString sceneTabText() const;
  QLineEdit* seedField() const { return seedEdit_; }
  QSplitter* splitter() const { return splitter_; }
  // Current width of a side panel (0 when collapsed).
  int panelWidth(Side side) const;
  // Every visible widget has been laid out with its final size.
  void settle();

 signals:
  // A camera preset of the "Vista" menu: "perspectiva", "topo", "frente", "lado".
  void cameraPresetRequested(const QString& preset);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildHeader();
  void buildMenus(QMenu* file, QMenu* edit, QMenu* view, QMenu* scene, QMenu* help);
  QWidget* buildRail();
  QWidget* buildViewBar();
  QWidget* buildPlacementBar();
  void compactPlacementBar(int level);
  QWidget* buildStatusBar();
  QAction* addItem(QMenu* menu, const QString& label, const QString& keys = {});
  void addHeading(QMenu* menu, const QString& text);

  void openFile();
  void showShortcuts();
  void openTemplates(QMenu* menu);
  void pickClayColour();
  void applyPanels();
  void onSplitterMoved();

  void refreshScene();
  void refreshViewer();
  void refreshStyle();
  void refreshUi();
  void refreshStatus();
  void refreshSeed();
  void watchSelectedObject();

  EditorShell& shell_;
  SceneStore& scene_;
  ViewerSettings& viewer_;
  StyleStore& style_;
  UiState& ui_;
  SceneKeeper& keeper_;

  std::map<QString, QAction*> actions_;
  QMenu* templatesMenu_ = nullptr;
  QAction* templatesAction_ = nullptr;
  QMenu* exportMenu_ = nullptr;
  QMenu* gridMenu_ = nullptr;

  QButtonGroup* tools_ = nullptr;
  QSplitter* splitter_ = nullptr;
  SidePanel* left_ = nullptr;
  SidePanel* right_ = nullptr;
  ViewportArea* viewportArea_ = nullptr;
  QToolButton* libraryTab_ = nullptr;
  QToolButton* sceneTab_ = nullptr;
  QStackedWidget* leftStack_ = nullptr;
  int leftWidth_ = 292;
  int rightWidth_ = 320;
  bool applyingPanels_ = false;

  // view bar
  QToolButton* gridToggle_ = nullptr;
  QToolButton* wireToggle_ = nullptr;
  QAction* autoRotateItem_ = nullptr;
  QAction* moreSoil_ = nullptr;
  QAction* moreGrid_ = nullptr;
  QAction* moreWire_ = nullptr;
  std::map<std::string, QToolButton*> surfaceButtons_;
  QToolButton* claySwatch_ = nullptr;

  // placement bar
  QToolButton* snapGrid_ = nullptr;
  QToolButton* snapFree_ = nullptr;
  QToolButton* gridSize_ = nullptr;
  std::vector<std::pair<double, QAction*>> gridBarItems_;
  QToolButton* stackToggle_ = nullptr;
  QToolButton* joinToggle_ = nullptr;
  QWidget* seedArea_ = nullptr;
  FocusGuard* focusGuard_ = nullptr;
  std::pair<int, int> widthsBeforeDrag_{0, 0};  // left and right panels when a divider was pressed
  QLineEdit* seedEdit_ = nullptr;
  QLabel* seedCaption_ = nullptr;
  QWidget* seedSeparator_ = nullptr;
  QVBoxLayout* placementRows_ = nullptr;
  QHBoxLayout* placementRow_ = nullptr;
  QToolButton* seedBack_ = nullptr;
  QPushButton* randomButton_ = nullptr;

  // status bar
  QLabel* objects_ = nullptr;
  QLabel* selected_ = nullptr;
  QLabel* tris_ = nullptr;
  QLabel* placement_ = nullptr;
  QToolButton* notice_ = nullptr;
  QLabel* saved_ = nullptr;
  QLabel* activity_ = nullptr;

  QPointer<ShortcutsDialog> shortcutsDialog_;

  std::optional<Observable<SceneChange>::Token> sceneToken_;
  std::optional<Observable<ViewerChange>::Token> viewerToken_;
  std::optional<Observable<StyleChange>::Token> styleToken_;
  std::optional<Observable<UiChange>::Token> uiToken_;
  std::optional<Observable<SaveStatusChange>::Token> saveToken_;
  ObjectPtr watched_;
  std::optional<Observable<ObjectChange>::Token> objectToken_;
};

}  // namespace mobris
