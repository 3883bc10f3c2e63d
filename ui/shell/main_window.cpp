/*
 * Builds and runs the editor's main window: a header with the menus, a tool rail, a splitter that
 * holds the two side panels around the viewport area with its floating bars, and a status bar.
 * After building every widget, the constructor subscribes to the scene, viewer, style, ui and
 * save-status stores. Each store change calls a refresh method that copies store state into the
 * checked, enabled and visible states of menus, bars and labels, while clicks go the other way
 * through store setters. Every key press in the window passes through the application-wide
 * eventFilter, which applies the keyboard map and runs the command through runKeyAction. Whether a
 * panel is open lives in the ui store; applyPanels and onSplitterMoved keep the splitter sizes and
 * that state in agreement and remember the last usable widths.
 */
#include "ui/shell/main_window.h"

#include "ui/shell/file_dialogs.h"
#include "ui/shell/focus_guard.h"
#include "ui/shell/seed_field.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>

#include "core/scene_file.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/layout_widgets.h"
#include "ui/shell/shortcuts_dialog.h"
#include "ui/shell/status_text.h"
#include "ui/shell/theme.h"
#include "ui/viewport/path_editing.h"

namespace mobris {
namespace {

// Panel widths in pixels. The default is used when a panel opens with no remembered width, and the
// limits become the panels' minimum and maximum widths.
constexpr int kLeftDefault = 292, kLeftMin = 244, kLeftMax = 440;
constexpr int kRightDefault = 320, kRightMin = 280, kRightMax = 460;
// The grid sizes offered both in the Cena menu and by the placement bar's grid button.
constexpr double kGridSizes[] = {0.05, 0.1, 0.25, 0.5};
// Shown as a disabled heading at the foot of the help menu.
const char* const kVersionLine = "Mobris 1.0.0 · texturas e HDRI CC0 (Poly Haven, ambientCG)";

// Builds a tooltip with the key hint in a dimmer span. For example, tip("Mover", "G") gives the
// label, two spaces and a grey G. With no keys, the label is returned unchanged.
QString tip(const QString& label, const QString& keys = {}) {
  if (keys.isEmpty()) return label;
  return label + QStringLiteral("  <span style='color:#9B9EAA'>") + keys + "</span>";
}

QToolButton* toolButton(QWidget* parent, const QString& iconName, const QString& label, const QString& keys = {},
                        bool checkable = false) {
  auto* b = new QToolButton(parent);
  b->setIcon(theme::icon(iconName));
  b->setIconSize({18, 18});
  b->setToolTip(tip(label, keys));
  b->setAccessibleName(label);
  b->setCheckable(checkable);
  // NoFocus keeps the button from taking the keyboard when clicked, so shortcut keys keep reaching
  // the scene.
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoRaise(true);
  return b;
}

// Returns the bar and hands its horizontal layout back through the reference, so the caller can
// fill it.
QWidget* barFrame(QWidget* parent, QHBoxLayout*& layout) {
  auto* bar = new QFrame(parent);
  bar->setObjectName("FloatBar");
  layout = new QHBoxLayout(bar);
  layout->setContentsMargins(6, 5, 6, 5);
  layout->setSpacing(3);
  return bar;
}

QLabel* plainLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

// The text of a label as the user reads it.
QString plainText(const QLabel* label) {
  // A hidden or null label reads as empty. Otherwise the rich text is stripped to what is shown;
  // for example, "<b>3</b> objetos" reads "3 objetos".
  if (!label || label->isHidden()) return {};
  return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// A menu that draws one of its items in the warning colour (destructive commands).
class WarnMenu : public QMenu {
 public:
  using QMenu::QMenu;
  void setWarnAction(QAction* action) { warn_ = action; }

 protected:
  // The base menu paints everything first. This then paints over the warn item's rectangle: a
  // background fill, a rounded highlight when it is the active enabled item, and its label and
  // shortcut in warning colours.
  void paintEvent(QPaintEvent* event) override {
    QMenu::paintEvent(event);
    if (!warn_ || !warn_->isVisible()) return;
    const QRect r = actionGeometry(warn_);
    // Nothing is painted when the item has no geometry or lies outside the damaged region.
    if (!r.isValid() || !event->rect().intersects(r)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool active = activeAction() == warn_ && warn_->isEnabled();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x23, 0x2A));
    p.drawRect(r);
    if (active) {
      p.setBrush(QColor(0x3A, 0x2A, 0x28));
      p.drawRoundedRect(r, 5, 5);
    }
    // addItem stores the label and the shortcut separated by a tab. The label is drawn on the
    // left, and the shortcut, if any, on the right.
    const QStringList parts = warn_->text().split('\t');
    const QColor colour = warn_->isEnabled() ? theme::kWarning : QColor(0x5C, 0x5F, 0x6A);
    p.setPen(colour);
    p.setFont(font());
    p.drawText(r.adjusted(26, 0, -28, 0), Qt::AlignVCenter | Qt::AlignLeft, parts.value(0));
    if (parts.size() > 1) {
      p.setPen(warn_->isEnabled() ? QColor(0xC9, 0x7A, 0x62) : QColor(0x5C, 0x5F, 0x6A));
      p.drawText(r.adjusted(26, 0, -14, 0), Qt::AlignVCenter | Qt::AlignRight, parts.value(1));
    }
  }

 private:
  QAction* warn_ = nullptr;
};

bool sameGrid(double a, double b) { return std::fabs(a - b) < 1e-9; }

}  // namespace

MainWindow::MainWindow(EditorShell& shell)
    : shell_(shell),
      scene_(shell.scene()),
      viewer_(shell.viewer()),
      style_(shell.context().style),
      ui_(shell.ui()),
      keeper_(shell.keeper()) {
  setWindowTitle("Mobris");
  setWindowIcon(theme::appIcon());
  resize(1440, 900);
  setMinimumSize(1100, 680);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, theme::kBase);
  setPalette(pal);

  // Set as the menu widget, the header sits above the central widget across the full window width.
  setMenuWidget(buildHeader());

  auto* root = new QWidget(this);
  root->setObjectName("ShellRoot");
  auto* rootLayout = new QVBoxLayout(root);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);

  auto* work = new QWidget(root);
  auto* workLayout = new QHBoxLayout(work);
  workLayout->setContentsMargins(8, 8, 8, 8);
  workLayout->setSpacing(8);
  workLayout->addWidget(buildRail());

  // Left panel: the two tabs.
  auto* leftHeader = new QWidget;
  auto* lh = new QHBoxLayout(leftHeader);
  lh->setContentsMargins(8, 8, 6, 8);
  lh->setSpacing(2);
  libraryTab_ = new QToolButton(leftHeader);
  libraryTab_->setObjectName("TabButton");
  libraryTab_->setText("Biblioteca");
  libraryTab_->setCheckable(true);
  libraryTab_->setFocusPolicy(Qt::NoFocus);
  sceneTab_ = new QToolButton(leftHeader);
  sceneTab_->setObjectName("TabButton");
  sceneTab_->setCheckable(true);
  sceneTab_->setFocusPolicy(Qt::NoFocus);
  // An exclusive group, so only one tab is checked; refreshUi decides which one from the ui store.
  auto* tabs = new QButtonGroup(leftHeader);
  tabs->setExclusive(true);
  tabs->addButton(libraryTab_);
  tabs->addButton(sceneTab_);
  // The click only writes the ui store. The stack page switches when the store notifies and
  // refreshUi runs.
  connect(libraryTab_, &QToolButton::clicked, this, [this] { ui_.setLeftTab("biblioteca"); });
  connect(sceneTab_, &QToolButton::clicked, this, [this] { ui_.setLeftTab("cena"); });
  lh->addWidget(libraryTab_);
  lh->addWidget(sceneTab_);
  lh->addStretch(1);
  // The hide button only clears the open flag. The splitter is resized by applyPanels when the ui
  // store reports the change.
  auto* hideLeft = toolButton(leftHeader, "panel-left", "Esconder painel", "Ctrl [");
  connect(hideLeft, &QToolButton::clicked, this, [this] { ui_.setPanel(Side::Left, false); });
  lh->addWidget(hideLeft);
  left_ = new SidePanel(leftHeader);
  // Two placeholder pages: index 0 for the library and index 1 for the scene tree.
  // setLibraryWidget and setSceneTreeWidget replace them in place.
  leftStack_ = new QStackedWidget;
  leftStack_->addWidget(new QWidget);
  leftStack_->addWidget(new QWidget);
  left_->setContent(leftStack_);
  left_->setMinimumWidth(kLeftMin);
  left_->setMaximumWidth(kLeftMax);

  // Right panel: the properties.
  auto* rightHeader = new QWidget;
  auto* rh = new QHBoxLayout(rightHeader);
  rh->setContentsMargins(14, 8, 6, 8);
  auto* rightTitle = new QLabel("Propriedades", rightHeader);
  rightTitle->setObjectName("PanelTitle");
  rh->addWidget(rightTitle);
  rh->addStretch(1);
  auto* hideRight = toolButton(rightHeader, "panel-right", "Esconder painel", "Ctrl ]");
  connect(hideRight, &QToolButton::clicked, this, [this] { ui_.setPanel(Side::Right, false); });
  rh->addWidget(hideRight);
  right_ = new SidePanel(rightHeader);
  right_->setMinimumWidth(kRightMin);
  right_->setMaximumWidth(kRightMax);

  // The viewport with its floating pieces.
  viewportArea_ = new ViewportArea;
  // A placeholder frame holds the viewport slot until setViewportWidget supplies the real widget.
  auto* placeholder = new QFrame;
  placeholder->setObjectName("Viewport");
  viewportArea_->setViewport(placeholder);
  viewportArea_->setViewBar(buildViewBar(), [this](int level) {
    // A narrow view keeps the grid and wireframe switches in the "more" menu only.
    gridToggle_->setVisible(level == 0);
    wireToggle_->setVisible(level == 0);
  });
  // The placement bar narrows in steps through compactPlacementBar when it does not fit beside the
  // axis indicator.
  viewportArea_->setPlacementBar(buildPlacementBar(), [this](int level) { compactPlacementBar(level); });
  // The two corner buttons reopen the panels. refreshUi shows each one only while its panel is
  // closed.
  auto* showLeft = new QPushButton(theme::icon("panel-left"), "Mostrar biblioteca e cena");
  showLeft->setObjectName("FloatButton");
  showLeft->setToolTip(tip("Mostrar biblioteca e cena", "Ctrl ["));
  showLeft->setFocusPolicy(Qt::NoFocus);
  connect(showLeft, &QPushButton::clicked, this, [this] { ui_.setPanel(Side::Left, true); });
  auto* showRight = new QPushButton(theme::icon("panel-right"), "Mostrar propriedades");
  showRight->setObjectName("FloatButton");
  showRight->setToolTip(tip("Mostrar propriedades", "Ctrl ]"));
  showRight->setFocusPolicy(Qt::NoFocus);
  connect(showRight, &QPushButton::clicked, this, [this] { ui_.setPanel(Side::Right, true); });
  viewportArea_->setCornerButtons(showLeft, showRight);

  splitter_ = new QSplitter(Qt::Horizontal, work);
  splitter_->setHandleWidth(8);
  // The side panels can be dragged down to zero width; the viewport at index 1 cannot.
  splitter_->setChildrenCollapsible(true);
  splitter_->addWidget(left_);
  splitter_->addWidget(viewportArea_);
  splitter_->addWidget(right_);
  splitter_->setCollapsible(0, true);
  splitter_->setCollapsible(1, false);
  splitter_->setCollapsible(2, true);
  // Only the viewport takes extra width when the window grows.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 0);
  // After a divider drag, onSplitterMoved writes the new widths and open states back.
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { onSplitterMoved(); });
  workLayout->addWidget(splitter_, 1);

  rootLayout->addWidget(work, 1);
  rootLayout->addWidget(buildStatusBar());
  setCentralWidget(root);

  // A change to the selection or to the nodes may change which single object the seed controls
  // follow. That is settled before refreshScene reads it.
  sceneToken_ = scene_.subscribe([this](const SceneChange& c) {
    if (c.has(kSceneSelection) || c.has(kSceneNodes)) watchSelectedObject();
    refreshScene();
  });
  viewerToken_ = viewer_.subscribe([this](const ViewerChange&) { refreshViewer(); });
  styleToken_ = style_.subscribe([this](const StyleChange&) { refreshStyle(); });
  uiToken_ = ui_.subscribe([this](const UiChange& c) {
    refreshUi();
    // Splitter sizes change only when an open flag actually flipped, not on every ui change such
    // as a tool switch.
    if (c.before.leftOpen != c.after.leftOpen || c.before.rightOpen != c.after.rightOpen) applyPanels();
    // The dialog opens on the false-to-true edge and closes on the true-to-false edge. A repeated
    // notification with the same value does nothing.
    if (!c.before.shortcuts && c.after.shortcuts) showShortcuts();
    if (c.before.shortcuts && !c.after.shortcuts && shortcutsDialog_) shortcutsDialog_->close();
  });
  saveToken_ = keeper_.status().subscribe([this](const SaveStatusChange&) { refreshStatus(); });

  // Remembered widths start at the defaults. applyPanels uses them when a panel opens from zero
  // width.
  leftWidth_ = kLeftDefault;
  rightWidth_ = kRightDefault;
  // The initial refreshes fill every control from the current stores before anything is shown.
  watchSelectedObject();
  refreshScene();
  refreshViewer();
  refreshStyle();
  refreshUi();
  applyPanels();
  // Installed on the application rather than the window, so key presses reach the filter before
  // the focused child widget sees them.
  qApp->installEventFilter(this);
  // The guard's home widget is looked up on each call, so it follows a viewport that
  // setViewportWidget replaces later.
  focusGuard_ = new FocusGuard(this, [this] { return viewportWidget(); });
}

MainWindow::~MainWindow() {
  delete focusGuard_;
  qApp->removeEventFilter(this);
  if (sceneToken_) scene_.unsubscribe(*sceneToken_);
  if (viewerToken_) viewer_.unsubscribe(*viewerToken_);
  if (styleToken_) style_.unsubscribe(*styleToken_);
  if (uiToken_) ui_.unsubscribe(*uiToken_);
  if (saveToken_) keeper_.status().unsubscribe(*saveToken_);
  // Each subscription taken in the constructor or in watchSelectedObject is released here, but
  // only when its token is set.
  if (watched_ && objectToken_) watched_->unsubscribe(*objectToken_);
}

// ---------------------------------------------------------------------------
// Building

QWidget* MainWindow::buildHeader() {
  auto* header = new HeaderBar(this);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(14, 0, 14, 0);
  layout->setSpacing(10);
  layout->addWidget(new LogoMark(header));
  auto* name = new QLabel("Mobris", header);
  name->setObjectName("HeaderName");
  layout->addWidget(name);
  layout->addSpacing(10);
  auto* bar = new QMenuBar(header);
  // Keeps the menus inside the header rather than in a system-wide menu bar.
  bar->setNativeMenuBar(false);
  auto* file = bar->addMenu("Arquivo");
  // Editar is a WarnMenu so that its Remover item can be drawn in the warning colour.
  auto* edit = new WarnMenu("Editar", bar);
  bar->addMenu(edit);
  auto* view = bar->addMenu("Exibir");
  auto* sceneMenu = bar->addMenu("Cena");
  auto* help = bar->addMenu("Ajuda");
  buildMenus(file, edit, view, sceneMenu, help);
  layout->addWidget(bar, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return header;
}

QAction* MainWindow::addItem(QMenu* menu, const QString& label, const QString& keys) {
  // The shortcut is only shown: the keyboard map handles keys, with its focus rules.
  QAction* a = menu->addAction(keys.isEmpty() ? label : label + '\t' + keys);
  // The bare label is kept as data and used as the key in actions_, so lookups never include the
  // shortcut text. A later item with the same label takes over the map entry.
  a->setData(label);
  actions_[label] = a;
  return a;
}

// Headings are disabled widget actions: a styled label that cannot be highlighted or triggered.
void MainWindow::addHeading(QMenu* menu, const QString& text) {
  auto* action = new QWidgetAction(menu);
  auto* label = new QLabel(text);
  label->setStyleSheet("color: #9B9EAA; font-size: 11px; font-weight: 600; padding: 6px 12px 3px 12px;");
  action->setDefaultWidget(label);
  action->setEnabled(false);
  menu->addAction(action);
}

void MainWindow::buildMenus(QMenu* file, QMenu* edit, QMenu* view, QMenu* sceneMenu, QMenu* help) {
  // Arquivo
  connect(addItem(file, "Nova cena", "Ctrl N"), &QAction::triggered, this, [this] { runKeyAction(KeyAction::NewScene); });
  connect(addItem(file, "Abrir…", "Ctrl O"), &QAction::triggered, this, [this] { openFile(); });
  templatesMenu_ = new QMenu("Modelos de cena", file);
  templatesAction_ = file->addMenu(templatesMenu_);
  // The templates submenu is rebuilt every time it opens, so it lists the registry's current
  // scenes.
  connect(templatesMenu_, &QMenu::aboutToShow, this, [this] { openTemplates(templatesMenu_); });
  file->addSeparator();
  connect(addItem(file, "Salvar", "Ctrl S"), &QAction::triggered, this, [this] { keeper_.saveNow(); });
  connect(addItem(file, "Salvar cópia em .yaml…", "Ctrl ⇧ S"), &QAction::triggered, this,
          [this] { keeper_.saveCopy(); });
  file->addSeparator();
  exportMenu_ = file->addMenu("Exportar para o Blender");
  actions_["Exportar para o Blender"] = exportMenu_->menuAction();
  connect(addItem(exportMenu_, "Seleção (.blend)"), &QAction::triggered, this, [this] {
    // The export service may be unset. Then the item does nothing, and refreshScene also disables
    // the submenu.
    if (shell_.services().exportBlend) shell_.services().exportBlend(true);
  });
  connect(addItem(exportMenu_, "Cena inteira (.blend)"), &QAction::triggered, this, [this] {
    if (shell_.services().exportBlend) shell_.services().exportBlend(false);
  });

  // Editar
  connect(addItem(edit, "Duplicar", "Ctrl D"), &QAction::triggered, this, [this] { scene_.duplicate(); });
  QAction* remove = addItem(edit, "Remover", "Del");
  // The cast is needed because buildMenus takes plain QMenu pointers, and only the Editar menu
  // built by buildHeader is a WarnMenu.
  if (auto* warn = dynamic_cast<WarnMenu*>(edit)) warn->setWarnAction(remove);
  connect(remove, &QAction::triggered, this, [this] { scene_.remove(); });
  edit->addSeparator();
  connect(addItem(edit, "Agrupar", "Ctrl G"), &QAction::triggered, this, [this] { scene_.group(); });
  connect(addItem(edit, "Desagrupar", "Ctrl ⇧ G"), &QAction::triggered, this,
          [this] { runKeyAction(KeyAction::Ungroup); });
  edit->addSeparator();
  connect(addItem(edit, "Selecionar tudo", "Ctrl A"), &QAction::triggered, this,
          [this] { scene_.select(scene_.roots()); });
  connect(addItem(edit, "Limpar seleção", "Esc"), &QAction::triggered, this, [this] { scene_.select({}); });

  // Exibir
  QAction* leftCheck = addItem(view, "Painel da cena e biblioteca", "Ctrl [");
  leftCheck->setCheckable(true);
  // triggered carries the new checked state, so the item opens or closes the panel to match.
  connect(leftCheck, &QAction::triggered, this, [this](bool on) { ui_.setPanel(Side::Left, on); });
  QAction* rightCheck = addItem(view, "Painel de propriedades", "Ctrl ]");
  rightCheck->setCheckable(true);
  connect(rightCheck, &QAction::triggered, this, [this](bool on) { ui_.setPanel(Side::Right, on); });
  view->addSeparator();
  addHeading(view, "Viewport");
  const std::pair<const char*, const char*> checks[] = {{"Grade sempre visível", "showGrid"},
                                                         {"Terra nos vasos", "showSoil"},
                                                         {"Wireframe", "wireframe"},
                                                         {"Girar automaticamente", "autoRotate"},
                                                         {"Quadros rápidos ao mover", "quickFrames"}};
  for (const auto& [label, key] : checks) {
    QAction* a = addItem(view, label);
    a->setCheckable(true);
    // The key is copied into a std::string owned by the lambda. Each item writes one boolean to
    // the viewer store.
    const std::string k = key;
    connect(a, &QAction::triggered, this, [this, k](bool on) { viewer_.set(Record{{k, Value(on)}}); });
  }
  view->addSeparator();
  connect(addItem(view, "Enquadrar a cena", "F"), &QAction::triggered, this, [this] { scene_.fit(); });

  // Cena
  addHeading(sceneMenu, "Posicionamento");
  // The action group makes the two snap items exclusive. refreshScene checks the one that matches
  // the document.
  auto* snapGroup = new QActionGroup(sceneMenu);
  QAction* snapGridItem = addItem(sceneMenu, "Encaixar na grade");
  QAction* snapFreeItem = addItem(sceneMenu, "Livre");
  for (QAction* a : {snapGridItem, snapFreeItem}) {
    a->setCheckable(true);
    snapGroup->addAction(a);
  }
  connect(snapGridItem, &QAction::triggered, this, [this] { scene_.setSnap(Snap::Grid); });
  connect(snapFreeItem, &QAction::triggered, this, [this] { scene_.setSnap(Snap::Free); });
  gridMenu_ = sceneMenu->addMenu("Tamanho da grade");
  actions_["Tamanho da grade"] = gridMenu_->menuAction();
  auto* gridGroup = new QActionGroup(gridMenu_);
  for (double g : kGridSizes) {
    QAction* a = addItem(gridMenu_, QString::fromStdString(gridSizeText(g)));
    a->setCheckable(true);
    // The size is kept on the action so that refreshScene can read it back and tick the item
    // matching the document's grid.
    a->setProperty("grid", g);
    gridGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, g] { scene_.setGrid(g); });
  }
  sceneMenu->addSeparator();
  QAction* stackItem = addItem(sceneMenu, "Apoiar sobre outros objetos");
  stackItem->setCheckable(true);
  connect(stackItem, &QAction::triggered, this, [this](bool on) { scene_.setStack(on); });
  QAction* joinItem = addItem(sceneMenu, "Juntar planta e vaso ao soltar");
  joinItem->setCheckable(true);
  connect(joinItem, &QAction::triggered, this, [this](bool on) { scene_.setJoin(on); });

  // Ajuda
  connect(addItem(help, "Atalhos de teclado", "?"), &QAction::triggered, this, [this] { ui_.setShortcuts(true); });
  connect(addItem(help, "Site do Mobris"), &QAction::triggered, this, [this] { shell_.services().openUrl(kSiteUrl); });
  help->addSeparator();
  addHeading(help, kVersionLine);

  // Each top menu refreshes the scene-driven states just before it opens. This way the export
  // items reflect an export that started or ended without any scene change.
  for (QMenu* m : {file, edit, view, sceneMenu, help})
    connect(m, &QMenu::aboutToShow, this, [this] { refreshScene(); });
}

QWidget* MainWindow::buildRail() {
  auto* rail = new QFrame(this);
  rail->setObjectName("Rail");
  rail->setFixedWidth(48);
  auto* layout = new QVBoxLayout(rail);
  layout->setContentsMargins(6, 8, 6, 8);
  layout->setSpacing(4);
  tools_ = new QButtonGroup(rail);
  tools_->setExclusive(true);
  const std::tuple<const char*, const char*, const char*, const char*> tools[] = {
      {"select", "select", "Selecionar e arrastar", "V"},
      {"move", "move", "Mover", "G"},
      {"rotate", "rotate", "Girar", "R"},
      {"scale", "scale", "Escalar", "S"}};
  // Each tool button carries its id in the tool property. refreshUi compares that id with the ui
  // store to check the current tool.
  for (const auto& [id, iconName, label, key] : tools) {
    auto* b = toolButton(rail, iconName, label, key, true);
    b->setFixedSize(36, 36);
    b->setProperty("tool", id);
    tools_->addButton(b);
    const std::string tool = id;
    connect(b, &QToolButton::clicked, this, [this, tool] { ui_.setTool(tool); });
    layout->addWidget(b, 0, Qt::AlignHCenter);
  }
  auto* line = new QFrame(rail);
  line->setFixedSize(24, 1);
  line->setStyleSheet("background: #33353F;");
  layout->addSpacing(4);
  layout->addWidget(line, 0, Qt::AlignHCenter);
  layout->addSpacing(4);
  auto* fit = toolButton(rail, "fit", "Enquadrar a cena", "F");
  fit->setFixedSize(36, 36);
  connect(fit, &QToolButton::clicked, this, [this] { scene_.fit(); });
  layout->addWidget(fit, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  auto* keys = toolButton(rail, "keyboard", "Atalhos de teclado", "?");
  keys->setFixedSize(36, 36);
  // Like the Ajuda item, this only sets the shortcuts flag; the dialog opens from the ui
  // subscription.
  connect(keys, &QToolButton::clicked, this, [this] { ui_.setShortcuts(true); });
  layout->addWidget(keys, 0, Qt::AlignHCenter);
  return rail;
}

QWidget* MainWindow::buildViewBar() {
  QHBoxLayout* layout = nullptr;
  QWidget* bar = barFrame(this, layout);

  auto* fit = toolButton(bar, "fit", "Enquadrar a cena", "F");
  connect(fit, &QToolButton::clicked, this, [this] { scene_.fit(); });
  layout->addWidget(fit);

  auto* vista = toolButton(bar, "camera", "Ângulo da câmera");
  vista->setAccessibleName("Vista");
  vista->setPopupMode(QToolButton::InstantPopup);
  auto* vistaMenu = new QMenu(vista);
  addHeading(vistaMenu, "Ângulo da câmera");
  const std::pair<const char*, const char*> presets[] = {
      {"Perspectiva", "perspectiva"}, {"Topo", "topo"}, {"Frente", "frente"}, {"Lado", "lado"}};
  // Camera presets leave as the cameraPresetRequested signal carrying their id, for example
  // "topo". This window does not move the camera itself.
  for (const auto& [label, id] : presets) {
    const QString preset = id;
    connect(vistaMenu->addAction(label), &QAction::triggered, this,
            [this, preset] { emit cameraPresetRequested(preset); });
  }
  vistaMenu->addSeparator();
  autoRotateItem_ = vistaMenu->addAction("Girar automaticamente");
  autoRotateItem_->setCheckable(true);
  connect(autoRotateItem_, &QAction::triggered, this,
          [this](bool on) { viewer_.set(Record{{"autoRotate", Value(on)}}); });
  vista->setMenu(vistaMenu);
  layout->addWidget(vista);

  layout->addWidget(barSeparator(bar));
  // The grid and wireframe toggles repeat items of the more menu. That lets compact level 1 hide
  // them here without losing access to the settings.
  gridToggle_ = toolButton(bar, "grid", "Grade sempre visível", {}, true);
  connect(gridToggle_, &QToolButton::clicked, this, [this](bool on) { viewer_.set(Record{{"showGrid", Value(on)}}); });
  layout->addWidget(gridToggle_);
  wireToggle_ = toolButton(bar, "wireframe", "Wireframe", {}, true);
  connect(wireToggle_, &QToolButton::clicked, this,
          [this](bool on) { viewer_.set(Record{{"wireframe", Value(on)}}); });
  layout->addWidget(wireToggle_);

  auto* more = toolButton(bar, "more", "Mais opções de exibição");
  more->setPopupMode(QToolButton::InstantPopup);
  auto* moreMenu = new QMenu(more);
  addHeading(moreMenu, "Exibição");
  moreSoil_ = moreMenu->addAction("Terra nos vasos");
  moreGrid_ = moreMenu->addAction("Grade no modo livre");
  moreWire_ = moreMenu->addAction("Wireframe");
  const std::pair<QAction*, const char*> moreItems[] = {
      {moreSoil_, "showSoil"}, {moreGrid_, "showGrid"}, {moreWire_, "wireframe"}};
  for (const auto& [a, key] : moreItems) {
    a->setCheckable(true);
    const std::string k = key;
    connect(a, &QAction::triggered, this, [this, k](bool on) { viewer_.set(Record{{k, Value(on)}}); });
  }
  more->setMenu(moreMenu);
  layout->addWidget(more);

  layout->addWidget(barSeparator(bar));
  auto* seg = new QFrame(bar);
  seg->setObjectName("Segmented");
  seg->setToolTip("Acabamento do render");
  auto* segLayout = new QHBoxLayout(seg);
  segLayout->setContentsMargins(2, 2, 2, 2);
  segLayout->setSpacing(2);
  auto* surfaces = new QButtonGroup(seg);
  const std::pair<const char*, const char*> modes[] = {{"texturas", "Texturas"}, {"cores", "Cores"}, {"argila", "Argila"}};
  // Each surface button writes only the surface field of a StylePatch. refreshStyle ticks the
  // button whose id matches the store.
  for (const auto& [id, label] : modes) {
    auto* b = new QToolButton(seg);
    b->setObjectName("Segment");
    b->setText(label);
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(QString("Acabamento do render: ") + label);
    surfaces->addButton(b);
    const std::string mode = id;
    connect(b, &QToolButton::clicked, this, [this, mode] {
      StylePatch p;
      p.surface = mode;
      style_.set(p);
    });
    surfaceButtons_[mode] = b;
    segLayout->addWidget(b);
  }
  layout->addWidget(seg);
  // The clay swatch shows only while the surface is argila, and refreshStyle paints it in the
  // current clay colour.
  claySwatch_ = new QToolButton(bar);
  claySwatch_->setToolTip("Cor da argila");
  claySwatch_->setAccessibleName("Cor da argila");
  claySwatch_->setFixedSize(24, 24);
  claySwatch_->setFocusPolicy(Qt::NoFocus);
  connect(claySwatch_, &QToolButton::clicked, this, [this] { pickClayColour(); });
  layout->addWidget(claySwatch_);
  return bar;
}

QWidget* MainWindow::buildPlacementBar() {
  // One row, or two in a narrow viewport (the seed controls under the placement ones).
  auto* bar = new QFrame(this);
  bar->setObjectName("FloatBar");
  // The outer vertical layout holds one or two rows. compactPlacementBar moves the seed area
  // between the first row and a row of its own.
  placementRows_ = new QVBoxLayout(bar);
  placementRows_->setContentsMargins(6, 5, 6, 5);
  placementRows_->setSpacing(4);
  placementRow_ = new QHBoxLayout;
  placementRow_->setSpacing(3);
  placementRows_->addLayout(placementRow_);
  QHBoxLayout* layout = placementRow_;

  auto* seg = new QFrame(bar);
  seg->setObjectName("Segmented");
  seg->setToolTip("Posicionamento");
  auto* segLayout = new QHBoxLayout(seg);
  segLayout->setContentsMargins(2, 2, 2, 2);
  segLayout->setSpacing(2);
  auto* snaps = new QButtonGroup(seg);
  snapGrid_ = new QToolButton(seg);
  snapGrid_->setText("Grade");
  snapFree_ = new QToolButton(seg);
  snapFree_->setText("Livre");
  for (QToolButton* b : {snapGrid_, snapFree_}) {
    b->setObjectName("Segment");
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    snaps->addButton(b);
    segLayout->addWidget(b);
  }
  snapGrid_->setToolTip("Posicionamento: encaixar na grade");
  snapFree_->setToolTip("Posicionamento: livre");
  connect(snapGrid_, &QToolButton::clicked, this, [this] { scene_.setSnap(Snap::Grid); });
  connect(snapFree_, &QToolButton::clicked, this, [this] { scene_.setSnap(Snap::Free); });
  layout->addWidget(seg);

  gridSize_ = new QToolButton(bar);
  gridSize_->setObjectName("TextTool");
  gridSize_->setToolTip("Tamanho da grade");
  gridSize_->setPopupMode(QToolButton::InstantPopup);
  gridSize_->setFocusPolicy(Qt::NoFocus);
  auto* gridMenu = new QMenu(gridSize_);
  addHeading(gridMenu, "Tamanho da grade");
  auto* gridGroup = new QActionGroup(gridMenu);
  for (double g : kGridSizes) {
    QAction* a = gridMenu->addAction(QString::fromStdString(gridSizeText(g)));
    a->setCheckable(true);
    gridGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, g] { scene_.setGrid(g); });
    gridBarItems_.emplace_back(g, a);
  }
  gridSize_->setMenu(gridMenu);
  layout->addWidget(gridSize_);

  layout->addWidget(barSeparator(bar));
  stackToggle_ = toolButton(bar, "stack", "Arrastando, o objeto sobe em cima do que estiver embaixo dele", {}, true);
  stackToggle_->setText("Apoiar");
  stackToggle_->setObjectName("TextTool");
  stackToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(stackToggle_, &QToolButton::clicked, this, [this](bool on) { scene_.setStack(on); });
  layout->addWidget(stackToggle_);
  joinToggle_ = toolButton(bar, "join",
                           "Soltar uma planta num vaso (ou um vaso sob uma planta) junta os dois num conjunto", {}, true);
  joinToggle_->setText("Juntar");
  joinToggle_->setObjectName("TextTool");
  joinToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(joinToggle_, &QToolButton::clicked, this, [this](bool on) { scene_.setJoin(on); });
  layout->addWidget(joinToggle_);

  // The seed controls share one widget, so they move between rows together and hide together when
  // no single object is watched.
  seedArea_ = new QWidget(bar);
  auto* seedLayout = new QHBoxLayout(seedArea_);
  seedLayout->setContentsMargins(0, 0, 0, 0);
  seedLayout->setSpacing(6);
  seedSeparator_ = barSeparator(seedArea_);
  seedLayout->addWidget(seedSeparator_);
  seedLayout->addSpacing(2);
  seedCaption_ = new QLabel("SEED", seedArea_);
  seedCaption_->setObjectName("SeedCaption");
  seedLayout->addWidget(seedCaption_);
  seedEdit_ = new SeedField(seedArea_);
  seedEdit_->setObjectName("SeedField");
  seedEdit_->setAccessibleName("Seed");
  seedEdit_->setFixedWidth(96);
  seedEdit_->setPlaceholderText("seed");
  // textEdited fires only for the user's typing, not for setText in refreshSeed, so showing the
  // object's seed never writes it back. Blank text is not sent.
  connect(seedEdit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (watched_ && !text.trimmed().isEmpty()) watched_->setSeed(text.toStdString(), false);
  });
  seedLayout->addWidget(seedEdit_);
  seedBack_ = toolButton(seedArea_, "back", "Seed anterior");
  connect(seedBack_, &QToolButton::clicked, this, [this] {
    // The seed buttons act only while an object is watched; otherwise their clicks do nothing.
    if (watched_) watched_->back();
  });
  seedLayout->addWidget(seedBack_);
  auto* undo = toolButton(seedArea_, "undo", "Desfazer os ajustes manuais");
  connect(undo, &QToolButton::clicked, this, [this] {
    if (watched_) watched_->reset();
  });
  seedLayout->addWidget(undo);
  // NoFocus here too, so clicking Aleatório leaves the keyboard where it was.
  randomButton_ = new QPushButton(theme::icon("dice", QColor(0x0E, 0x10, 0x20), 16), "Aleatório", seedArea_);
  randomButton_->setObjectName("Primary");
  randomButton_->setToolTip("Sortear outra seed (respeita o estilo e as travas)");
  randomButton_->setFocusPolicy(Qt::NoFocus);
  connect(randomButton_, &QPushButton::clicked, this, [this] {
    if (watched_) watched_->randomize();
  });
  seedLayout->addWidget(randomButton_);
  layout->addWidget(seedArea_);
  return bar;
}

void MainWindow::compactPlacementBar(int level) {
  // Step by step, every word kept as long as possible: the seed controls whole
  // on a second row, then a narrower seed box, then the toggles without their
  // words (their tooltips stay).
  const bool twoRows = level >= 1;
  // The levels are: 0, one full row; 1, seed controls on their own row; 2, also a seed box
  // narrowed from 96 to 72 px; 3, also toggles that show only their icons. For example, level 2
  // gives two rows, a 72 px box and toggles with text.
  const auto style = level >= 3 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
  stackToggle_->setToolButtonStyle(style);
  joinToggle_->setToolButtonStyle(style);
  const bool narrow = level >= 2;
  seedCaption_->setVisible(true);
  seedEdit_->setFixedWidth(narrow ? 72 : 96);
  // The seed area moves only when its current row differs from the one wanted, so calling twice
  // with the same level leaves the layouts alone.
  const bool inFirstRow = placementRow_->indexOf(seedArea_) >= 0;
  if (twoRows == inFirstRow) {
    if (twoRows) {
      placementRow_->removeWidget(seedArea_);
      placementRows_->addWidget(seedArea_, 0, Qt::AlignHCenter);
    } else {
      placementRows_->removeWidget(seedArea_);
      placementRow_->addWidget(seedArea_);
    }
  }
  // The separator before the seed controls is hidden when they sit on the second row.
  seedSeparator_->setVisible(!twoRows);
  // Sizes are read right after this: settle the inner layouts now.
  seedArea_->layout()->activate();
  seedArea_->updateGeometry();
  placementRows_->invalidate();
}

QWidget* MainWindow::buildStatusBar() {
  auto* bar = new QFrame(this);
  bar->setObjectName("StatusBar");
  bar->setFixedHeight(28);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(14, 0, 10, 0);
  layout->setSpacing(18);
  objects_ = plainLabel(bar, "StatusObjects");
  selected_ = plainLabel(bar, "StatusSelection");
  tris_ = plainLabel(bar, "StatusTris");
  placement_ = plainLabel(bar, "StatusPlacement");
  for (QLabel* l : {objects_, selected_, tris_, placement_}) layout->addWidget(l);
  layout->addStretch(1);
  activity_ = plainLabel(bar, "StatusActivity");
  // Hidden until setActivityText gives it some text.
  activity_->setVisible(false);
  layout->addWidget(activity_);
  notice_ = new QToolButton(bar);
  notice_->setObjectName("StatusNotice");
  notice_->setIcon(theme::icon("warning", theme::kWarning, 14));
  notice_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  notice_->setToolTip("Fechar o aviso");
  notice_->setFocusPolicy(Qt::NoFocus);
  // Clicking the notice dismisses it in the save status store. refreshStatus then shows the saved
  // label again.
  connect(notice_, &QToolButton::clicked, this, [this] { keeper_.status().dismissNotice(); });
  layout->addWidget(notice_);
  saved_ = plainLabel(bar, "StatusSaved");
  saved_->setToolTip("A cena salva sozinha");
  layout->addWidget(saved_);
  return bar;
}

// ---------------------------------------------------------------------------
// Hooks

void MainWindow::setViewportWidget(QWidget* viewport) { viewportArea_->setViewport(viewport); }
QWidget* MainWindow::viewportWidget() const { return viewportArea_->viewport(); }

void MainWindow::setLibraryWidget(QWidget* widget) {
  // The new page is inserted at the same index before the old one is removed, so indices 0 and 1
  // keep their meaning throughout. refreshUi then reselects the page that matches the current tab.
  QWidget* old = leftStack_->widget(0);
  leftStack_->insertWidget(0, widget);
  leftStack_->removeWidget(old);
  old->deleteLater();
  refreshUi();
}

void MainWindow::setSceneTreeWidget(QWidget* widget) {
  QWidget* old = leftStack_->widget(1);
  leftStack_->insertWidget(1, widget);
  leftStack_->removeWidget(old);
  old->deleteLater();
  refreshUi();
}

void MainWindow::setPropertiesWidget(QWidget* widget) { right_->setContent(widget); }

// ---------------------------------------------------------------------------
// Commands

bool MainWindow::runKeyAction(KeyAction action) {
  // Returns whether the command ran, and false lets eventFilter pass the key on. Only Remove with
  // an empty selection and Ungroup without exactly one selected group refuse; for example, Delete
  // with nothing selected goes on to the widget.
  const IdList& sel = scene_.selection();
  switch (action) {
    case KeyAction::Save: keeper_.saveNow(); return true;
    case KeyAction::SaveCopy: keeper_.saveCopy(); return true;
    case KeyAction::Open: openFile(); return true;
    case KeyAction::NewScene: keeper_.newScene(); return true;
    case KeyAction::ToggleLeft: ui_.togglePanel(Side::Left); return true;
    case KeyAction::ToggleRight: ui_.togglePanel(Side::Right); return true;
    case KeyAction::ToolSelect: ui_.setTool("select"); return true;
    case KeyAction::ToolMove: ui_.setTool("move"); return true;
    case KeyAction::ToolRotate: ui_.setTool("rotate"); return true;
    case KeyAction::ToolScale: ui_.setTool("scale"); return true;
    case KeyAction::Shortcuts: ui_.setShortcuts(true); return true;
    case KeyAction::Remove:
      if (sel.empty()) return false;
      scene_.remove();
      return true;
    case KeyAction::Duplicate: scene_.duplicate(); return true;
    case KeyAction::Group: scene_.group(); return true;
    case KeyAction::Ungroup:
      if (sel.size() != 1 || scene_.doc().nodeKind(sel.front()) != "group") return false;
      scene_.ungroup(sel.front());
      return true;
    case KeyAction::SelectAll: scene_.select(scene_.roots()); return true;
    case KeyAction::ClearSelection: scene_.select({}); return true;
    case KeyAction::Fit: scene_.fit(); return true;
    // Steps are ×1.25 and ×0.8, so one step down undoes one step up.
    case KeyAction::ScaleDown: scene_.rescale(1 / 1.25); return true;
    case KeyAction::ScaleUp: scene_.rescale(1.25); return true;
  }
  return false;
}

void MainWindow::openFile() {
  const QString path = askOpenFileName(this, "Abrir cena", QString(), "Cenas do Mobris (*.yaml *.yml)");
  // An empty path opens nothing.
  if (path.isEmpty()) return;
  keeper_.openSceneFile(path.toStdString());
}

void MainWindow::openTemplates(QMenu* menu) {
  menu->clear();
  for (const SceneTemplate& t : shell_.context().registry.scenes()) {
    // Each template is copied into its lambda, so the action does not refer back into the
    // registry's list.
    const SceneTemplate copy = t;
    connect(menu->addAction(QString::fromStdString(t.label)), &QAction::triggered, this,
            [this, copy] { keeper_.openTemplate(copy); });
  }
}

void MainWindow::showShortcuts() {
  // The dialog is created on first use and deleted on close. Its finished signal writes false back
  // to the ui store, so closing the dialog directly and clearing the store flag end in the same
  // state.
  if (!shortcutsDialog_) {
    shortcutsDialog_ = new ShortcutsDialog(this);
    shortcutsDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(shortcutsDialog_, &QDialog::finished, this, [this] { ui_.setShortcuts(false); });
  }
  // open() shows the dialog window-modal and returns at once, so the editor's event loop keeps
  // running.
  shortcutsDialog_->open();
}

void MainWindow::pickClayColour() {
  const QColor current(QString::fromStdString(style_.clay()));
  const QColor chosen = QColorDialog::getColor(current, this, "Cor da argila");
  // An invalid colour is what the dialog gives on cancel, and the style stays as it was.
  if (!chosen.isValid()) return;
  StylePatch p;
  // The colour is stored as lower-case #rrggbb; for example, pure red becomes "#ff0000".
  p.clay = chosen.name(QColor::HexRgb).toLower().toStdString();
  style_.set(p);
}

// ---------------------------------------------------------------------------
// Keyboard

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees every object's events. Handles 1 and 2 are the dividers on either side of the
  // viewport, and a press on one only records the widths here while the event carries on.
  if (event->type() == QEvent::MouseButtonPress && splitter_ &&
      (watched == splitter_->handle(1) || watched == splitter_->handle(2))) {
    // A divider drag that ends with the panel closed keeps the width the
    // panel had before it, not the narrowest one it passed on the way.
    const QList<int> sizes = splitter_->sizes();
    widthsBeforeDrag_ = {sizes.value(0), sizes.value(2)};
  }
  // Every event other than a key press goes to the base filter unchanged.
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys aimed at other top-level windows, such as the shortcuts dialog or the colour picker, are
  // left alone.
  if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  // While a menu or a modal dialog is open, it keeps its keys.
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
    return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == seedEdit_ && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
    // Escape leaves the seed box: the typed text gives way to the object's seed
    // and the keyboard goes back to the scene.
    seedEdit_->clearFocus();
    if (QWidget* view = viewportWidget()) view->setFocus(Qt::OtherFocusReason);
    // Now that the box has no focus, refreshSeed writes the object's seed over any text that was
    // typed but not applied.
    refreshSeed();
    return true;
  }
  // The focus widget is preferred over the receiver; the receiver stands in only when nothing has
  // focus.
  QWidget* focus = QApplication::focusWidget();
  // The marked point of a floor path takes Escape and Delete before the
  // keyboard map (which would clear the selection or remove the object).
  if (!focusOwnsKeys(focus ? focus : widget, KeyListener::Application) &&
      viewport::pathEditKey(scene_, shell_.context().registry, shell_.pathEdit(), key->key(), key->modifiers())) {
    event->accept();
    return true;
  }
  // Qt's text for the press is passed in, so the question mark matches whatever keys type it.
  const auto action = keyAction(key->key(), key->modifiers(), key->text().toStdString());
  if (!action) return QMainWindow::eventFilter(watched, event);
  // A focused text box, list or menu keeps the press; for example, Delete in the seed box edits
  // text instead of removing the object. A focused slider keeps scene keys such as Delete but lets
  // Ctrl S save.
  if (focusOwnsKeys(focus ? focus : widget, listenerOf(*action))) return QMainWindow::eventFilter(watched, event);
  // A command that refuses leaves the press unhandled, so it reaches its widget as usual.
  if (runKeyAction(*action)) {
    event->accept();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Window

void MainWindow::closeEvent(QCloseEvent* event) {
  // The keeper is told before the base class handles the close.
  keeper_.windowClosing();
  QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  applyPanels();
}

// Processes pending events, applies the panels and places the viewport's pieces, then processes
// the events those changes posted. Sizes read after this call are settled.
void MainWindow::settle() {
  QApplication::processEvents();
  applyPanels();
  viewportArea_->relayout();
  QApplication::processEvents();
}

int MainWindow::panelWidth(Side side) const {
  const QList<int> sizes = splitter_->sizes();
  return side == Side::Left ? sizes.value(0) : sizes.value(2);
}

void MainWindow::applyPanels() {
  // Guards against re-entry while setSizes runs. onSplitterMoved checks the same flag to ignore
  // moves caused here.
  if (applyingPanels_) return;
  applyingPanels_ = true;
  QList<int> sizes = splitter_->sizes();
  // The total is at least 360 + 292 + 320 = 972 px, so the panels still get usable sizes before
  // the splitter has a real width.
  const int total = std::max(sizes.value(0) + sizes.value(1) + sizes.value(2), 360 + kLeftDefault + kRightDefault);
  // An open panel keeps its current width, or takes the remembered one when it is at zero; a
  // closed panel gets 0. For example, opening the left panel with sizes {0, 900, 320} gives a
  // total of 1220, l = 292, and a viewport of max(360, 1220 − 292 − 320) = 608.
  const int l = ui_.leftOpen() ? (sizes.value(0) > 0 ? sizes.value(0) : leftWidth_) : 0;
  const int r = ui_.rightOpen() ? (sizes.value(2) > 0 ? sizes.value(2) : rightWidth_) : 0;
  splitter_->setSizes({l, std::max(360, total - l - r), r});
  applyingPanels_ = false;
  // The viewport's width has changed, so its floating pieces are placed again.
  viewportArea_->relayout();
}

void MainWindow::onSplitterMoved() {
  if (applyingPanels_) return;
  const QList<int> sizes = splitter_->sizes();
  // A panel still open records its width. A panel dragged shut keeps the width it had when the
  // drag began, if that was at least its minimum. For example, the left panel at 300 dragged to 0
  // keeps 300, since 300 ≥ 244.
  if (sizes.value(0) > 0) leftWidth_ = sizes.value(0);
  else if (widthsBeforeDrag_.first >= kLeftMin) leftWidth_ = widthsBeforeDrag_.first;
  if (sizes.value(2) > 0) rightWidth_ = sizes.value(2);
  else if (widthsBeforeDrag_.second >= kRightMin) rightWidth_ = widthsBeforeDrag_.second;
  // The open flags follow the sizes, so dragging a panel shut closes it in the ui store and shows
  // its corner button.
  ui_.setPanel(Side::Left, sizes.value(0) > 0);
  ui_.setPanel(Side::Right, sizes.value(2) > 0);
}

// ---------------------------------------------------------------------------
// Keeping the controls in step

void MainWindow::refreshScene() {
  const SceneDoc& d = scene_.doc();
  const IdList& sel = d.selection;
  const bool grid = d.snap == Snap::Grid;

  // Menu items are looked up by the bare labels that addItem stored, and each label used here
  // names an item built in buildMenus.
  actions_["Duplicar"]->setEnabled(!sel.empty());
  actions_["Remover"]->setEnabled(!sel.empty());
  actions_["Agrupar"]->setEnabled(d.canGroup(sel));
  actions_["Desagrupar"]->setEnabled(sel.size() == 1 && d.nodeKind(sel.front()) == "group");
  actions_["Limpar seleção"]->setEnabled(!sel.empty());
  actions_["Encaixar na grade"]->setChecked(grid);
  actions_["Livre"]->setChecked(!grid);
  actions_["Tamanho da grade"]->setEnabled(grid);
  for (QAction* a : gridMenu_->actions())
    if (a->property("grid").isValid()) a->setChecked(sameGrid(a->property("grid").toDouble(), d.grid));
  actions_["Apoiar sobre outros objetos"]->setChecked(d.stack);
  actions_["Juntar planta e vaso ao soltar"]->setChecked(d.join);

  // When exportRunning is unset, no export counts as running.
  const bool running = shell_.services().exportRunning && shell_.services().exportRunning();
  const bool canExport = bool(shell_.services().exportBlend) && !running;
  // The export submenu is enabled whenever the service exists. Its two items also wait for a
  // running export to finish, and need a selection or at least one root node respectively.
  actions_["Exportar para o Blender"]->setEnabled(bool(shell_.services().exportBlend));
  actions_["Seleção (.blend)"]->setEnabled(canExport && !sel.empty());
  actions_["Cena inteira (.blend)"]->setEnabled(canExport && !d.roots.empty());
  // The templates submenu is hidden while the registry has no scenes.
  templatesAction_->setVisible(!shell_.context().registry.scenes().empty());

  snapGrid_->setChecked(grid);
  snapFree_->setChecked(!grid);
  gridSize_->setText(QString::fromStdString(gridSizeText(d.grid)));
  gridSize_->setEnabled(grid);
  for (auto& [g, a] : gridBarItems_) a->setChecked(sameGrid(g, d.grid));
  stackToggle_->setChecked(d.stack);
  joinToggle_->setChecked(d.join);

  // The scene tab shows the node count; for example, five nodes give "Cena  5".
  sceneTab_->setText(QString("Cena  %1").arg(d.nodes.size()));
  refreshSeed();
  refreshStatus();
}

void MainWindow::refreshViewer() {
  // A viewer setting can appear in up to three places: the Exibir menu, a view bar toggle and the
  // more menu. All of them are set from the store here, so a click in any one updates the others.
  actions_["Grade sempre visível"]->setChecked(viewer_.showGrid());
  actions_["Terra nos vasos"]->setChecked(viewer_.showSoil());
  actions_["Wireframe"]->setChecked(viewer_.wireframe());
  actions_["Girar automaticamente"]->setChecked(viewer_.autoRotate());
  actions_["Quadros rápidos ao mover"]->setChecked(viewer_.quickFrames());
  autoRotateItem_->setChecked(viewer_.autoRotate());
  gridToggle_->setChecked(viewer_.showGrid());
  wireToggle_->setChecked(viewer_.wireframe());
  moreSoil_->setChecked(viewer_.showSoil());
  moreGrid_->setChecked(viewer_.showGrid());
  moreWire_->setChecked(viewer_.wireframe());
}

void MainWindow::refreshStyle() {
  // Ticks the button whose id equals the current surface. With any other surface value, none is
  // ticked.
  for (auto& [mode, b] : surfaceButtons_) b->setChecked(style_.surface() == mode);
  const bool clay = style_.surface() == "argila";
  claySwatch_->setVisible(clay);
  const QColor c(QString::fromStdString(style_.clay()));
  // When the clay colour does not parse, the swatch falls back to #d8d2c8.
  claySwatch_->setStyleSheet(QString("QToolButton { background: %1; border: 2px solid #33353F; border-radius: 12px; }"
                                     "QToolButton:hover { border-color: #7C9CFF; }")
                                 .arg(c.isValid() ? c.name() : "#d8d2c8"));
  // Showing or hiding the swatch changes the view bar's width, so the floating bars are placed
  // again.
  viewportArea_->relayout();
}

void MainWindow::refreshUi() {
  for (QAbstractButton* b : tools_->buttons())
    b->setChecked(b->property("tool").toString().toStdString() == ui_.tool());
  const bool library = ui_.leftTab() == "biblioteca";
  libraryTab_->setChecked(library);
  sceneTab_->setChecked(!library);
  leftStack_->setCurrentIndex(library ? 0 : 1);
  actions_["Painel da cena e biblioteca"]->setChecked(ui_.leftOpen());
  actions_["Painel de propriedades"]->setChecked(ui_.rightOpen());
  // The corner buttons are found among the area's direct children by their text. Each one shows
  // only while its panel is closed.
  for (QPushButton* b : viewportArea_->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (b->text() == "Mostrar biblioteca e cena") b->setVisible(!ui_.leftOpen());
    if (b->text() == "Mostrar propriedades") b->setVisible(!ui_.rightOpen());
  }
}

void MainWindow::setActivityText(const QString& text) {
  if (!activity_) return;
  activity_->setText(text);
  // Empty text hides the activity label.
  activity_->setVisible(!text.isEmpty());
  refreshUi();
}

void MainWindow::refreshStatus() {
  const SceneBox box = scene_.doc().sceneBox();
  const int count = box.count;
  // For example, a count of 1 gives "1 objeto" and 3 gives "3 objetos", with the number in bold.
  objects_->setText(QString("<b style='color:#E8E9ED'>%1</b> %2").arg(count).arg(count == 1 ? "objeto" : "objetos"));
  const int n = static_cast<int>(scene_.selection().size());
  selected_->setText(QString::fromStdString(selectedCountText(n)));
  // The selection label is hidden while nothing is selected.
  selected_->setVisible(n > 0);
  tris_->setText(QString::fromStdString(trianglesText(box.tris)));
  placement_->setText(QString::fromStdString(placementText(scene_.snap() == Snap::Grid, scene_.grid())));

  const SaveStatus& s = keeper_.saveStatus();
  // A notice takes the saved label's place. The saved label shows only when there is no notice and
  // the status is "saved".
  if (!s.notice.empty()) {
    notice_->setText(QString::fromStdString(s.notice) + "   ✕");
    notice_->setVisible(true);
    saved_->setVisible(false);
  } else {
    notice_->setVisible(false);
    saved_->setText("<span style='color:#7ED39A'>✓</span> Salvo neste computador");
    saved_->setVisible(s.status == "saved");
  }
  // Lay the bar out now: a label that grew must not be painted under its neighbour
  // until the next layout pass.
  if (QLayout* l = objects_->parentWidget()->layout()) l->activate();
}

void MainWindow::watchSelectedObject() {
  ObjectPtr next;
  const IdList& sel = scene_.selection();
  // Only a single selected node that is not a group, with an object that is not missing, is
  // followed. Any other selection leaves nothing watched and hides the seed controls.
  if (sel.size() == 1) {
    if (NodePtr node = scene_.node(sel.front()); node && !node->isGroup() && node->object && !node->object->isMissing())
      next = node->object;
  }
  // When the object is the same as before, the existing subscription stays.
  if (next == watched_) return;
  // The old subscription is dropped before switching, so at most one object notifies this window.
  if (watched_ && objectToken_) watched_->unsubscribe(*objectToken_);
  objectToken_.reset();
  watched_ = next;
  if (watched_) objectToken_ = watched_->subscribe([this](const ObjectChange&) { refreshSeed(); });
  refreshSeed();
}

void MainWindow::refreshSeed() {
  const bool shown = watched_ != nullptr;
  // Visibility changes only when it differs from the wanted state. The placement bar's width then
  // changes, so the floating pieces are placed again.
  if (seedArea_->isHidden() == shown) {
    seedArea_->setVisible(shown);
    viewportArea_->relayout();
  }
  if (!watched_) return;
  const QString seed = QString::fromStdString(watched_->seed());
  // The box is overwritten unless the user is typing in it and the text differs from the seed only
  // by surrounding spaces. For example, typing "abc " while the seed is "abc" keeps the user's
  // text.
  if (seedEdit_->text() != seed && !(seedEdit_->hasFocus() && seedEdit_->text().trimmed() == seed.trimmed()))
    seedEdit_->setText(seed);
  // The back button works only while the object has a seed history.
  seedBack_->setEnabled(!watched_->history().empty());
}

// ---------------------------------------------------------------------------
// Queries

QAction* MainWindow::menuAction(const QString& label) const {
  // find is used so that an unknown label gives null and adds no entry.
  auto it = actions_.find(label);
  return it == actions_.end() ? nullptr : it->second;
}

// The status readers return what the user sees: plain text, and empty text for a hidden label.
QString MainWindow::statusObjects() const { return plainText(objects_); }
QString MainWindow::statusSelection() const { return plainText(selected_); }
QString MainWindow::statusTriangles() const { return plainText(tris_); }
QString MainWindow::statusPlacement() const { return plainText(placement_); }
QString MainWindow::statusSave() const {
  // While the notice shows, its text is returned, including the trailing close mark.
  if (!notice_->isHidden()) return notice_->text();
  return plainText(saved_);
}
bool MainWindow::seedAreaShown() const { return !seedArea_->isHidden(); }
QString MainWindow::sceneTabText() const { return sceneTab_->text(); }

}  // namespace mobris
