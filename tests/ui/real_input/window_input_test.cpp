// The editor's whole window (panels, floating bars and the 3D view) driven
// with real pointer and keyboard input through an X server of this program's
// own: the gestures whose events the toolkit routes in ways sendEvent does
// not (focus moving out of a text box on a press, a double-click whose first
// click changes the rows, a press with no motion before it). Skips when Xvfb,
// xdotool or OpenGL 3.3 is missing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "core/display.h"
#include "core/objects.h"
#include "core/pointer_drag.h"
#include "core/scene_pick.h"
#include "ui/panels/asset_browser.h"
#include "ui/panels/controls.h"
#include "ui/panels/install_panels.h"
#include "ui/panels/material_previews.h"
#include "ui/panels/scene_tree.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/main_window.h"
#include "ui/shell/seed_field.h"
#include "ui/shell/theme.h"
#include "ui/viewport/viewport_editing.h"
#include "ui/viewport/viewport_widget.h"
#include "tests/ui/gl_test_support.h"
#include "tests/ui/x_input_support.h"

namespace mobris {
namespace {

using testgl::waitFor;

// The display first, so that it is torn down after the application.
xinput::PrivateDisplay& gDisplay = xinput::privateDisplay();
testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

// A started editor in its window at the top-left corner of the private screen,
// holding two built pots side by side, the scene tab shown.
struct WindowInput : ::testing::Test {
  std::unique_ptr<DisplayModel> display;  // outlives the viewport the window owns
  std::unique_ptr<EditorShell> shell;
  viewport::ViewportWidget* view = nullptr;
  panels::SceneTreePanel* tree = nullptr;
  panels::AssetBrowser* browser = nullptr;
  std::string left, right;

  void SetUp() override {
    if (!gDisplay.ok()) GTEST_SKIP() << gDisplay.reason();
    if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
    // The look and language the program starts with: fonts, sizes and the
    // toolkit's own texts.
    static const bool themed = [] {
      theme::apply(*qApp);
      return true;
    }();
    (void)themed;
    ShellOptions options;
    options.persistent = false;
    options.interactive = false;
    options.services.saveFile = [](QWidget*, const SaveFileRequest&) {};
    options.services.openUrl = [](const std::string&) {};
    shell = std::make_unique<EditorShell>(options);
    shell->start();
    display = std::make_unique<DisplayModel>(shell->context(), shell->scene(), shell->viewer());
    view = new viewport::ViewportWidget(shell->context(), shell->scene(), shell->viewer(), *display);
    window().setViewportWidget(view);
    viewport::installViewportEditing(*view, shell->ui());
    const panels::InstalledPanels installed = panels::installPanels(*shell);
    tree = installed.tree;
    browser = installed.browser;

    SceneStore& s = shell->scene();
    s.remove(s.roots());
    left = *s.add("pot", Pos3{-0.35, 0, 0}, false);
    right = *s.add("pot", Pos3{0.35, 0, 0}, false);
    s.select({});
    shell->ui().setLeftTab("cena");
    window().setGeometry(0, 0, 1440, 900);
    window().show();
    window().activateWindow();
    s.fit();
    ASSERT_TRUE(waitFor([&] { return window().isVisible() && s.extents().count(left) && s.extents().count(right); },
                        20000));
    if (!view->errorText().empty()) GTEST_SKIP() << view->errorText();
    ASSERT_TRUE(waitFor([&] { return s.camera().has_value() && !view->quickFrames(); }, 15000)) << "framed";
    window().settle();
    xinput::settle(300);
  }
  void TearDown() override {
    shell.reset();
    display.reset();
  }

  MainWindow& window() const { return *shell->window(); }
  SceneStore& scene() const { return shell->scene(); }

  QPoint global(QWidget* w, QPoint local) const { return w->mapToGlobal(local); }
  QPoint centreOf(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }

  QLabel* nameLabel(const std::string& id) const {
    panels::TreeRow* row = tree->rowFor(id);
    if (!row) return nullptr;
    for (QLabel* l : row->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == row->name()) return l;
    return nullptr;
  }

  // A point of the tree's list below its last row, inside what is shown.
  QPoint blankTreePoint() const {
    auto* list = tree->findChild<QWidget*>("treeList");
    auto* area = tree->findChild<QScrollArea*>();
    int bottom = 0;
    for (panels::TreeRow* r : tree->rows()) bottom = std::max(bottom, r->mapTo(list, QPoint(0, r->height())).y());
    const QRect shown = area->viewport()->rect();
    const QPoint top = area->viewport()->mapToGlobal(QPoint(shown.center().x(), 0));
    const int end = shown.height();
    EXPECT_GT(end - bottom, 20) << "the tree has room below its rows";
    return top + QPoint(0, (bottom + end) / 2);
  }

  bool xdotoolMoveAway() const { return xinput::xdotool(xinput::moveTo(blankTreePoint())); }

  ScenePicker picker() const { return ScenePicker(shell->context().registry, scene().doc(), *display); }
  PickRay rayOf(QPointF at) const {
    const auto [o, d] = view->rayAt(at);
    return PickRay{{o.x(), o.y(), o.z()}, {d.x(), d.y(), d.z()}};
  }

  // A point of bare floor in the view that nothing floats over.
  QPoint floorPoint() const {
    for (double fy : {0.75, 0.65, 0.85, 0.55})
      for (double fx : {0.2, 0.8, 0.3, 0.7}) {
        const QPoint at(int(view->width() * fx), int(view->height() * fy));
        const PickRay ray = rayOf(at);
        if (ray.direction.y >= 0 || !picker().cast(ray).empty()) continue;
        if (QApplication::widgetAt(view->mapToGlobal(at)) != view) continue;
        return view->mapToGlobal(at);
      }
    ADD_FAILURE() << "no bare floor in view";
    return {};
  }

  // A point on the pot that it shows in front of everything else.
  QPoint potPoint(const std::string& id) const {
    const double height = scene().extents().at(id).height;
    const WorldTransform w = scene().doc().worldTransform(id);
    for (double f : {0.5, 0.35, 0.65, 0.8, 0.2}) {
      const auto at = view->project(QVector3D(float(w.x), float(w.y + height * f), float(w.z)));
      if (!at) continue;
      const auto hits = picker().cast(rayOf(*at));
      if (hits.empty() || hits.front().node != id) continue;
      if (QApplication::widgetAt(view->mapToGlobal(at->toPoint())) != view) continue;
      return view->mapToGlobal(at->toPoint());
    }
    ADD_FAILURE() << "the pot " << id << " is not in clear view";
    return {};
  }

  // A shown push button of the window with this text.
  QPushButton* shownButton(const QString& text) const {
    for (QPushButton* b : window().findChildren<QPushButton*>())
      if (b->isVisible() && b->text() == text) return b;
    return nullptr;
  }

  // A shown picker whose caption is `label`.
  panels::Picker* shownPicker(const QString& label) const {
    for (QWidget* w : window().findChildren<QWidget*>())
      if (auto* p = dynamic_cast<panels::Picker*>(w); p && p->isVisible())
        for (QLabel* l : p->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
          if (l->text() == label) return p;
    return nullptr;
  }

  void scrollTo(QWidget* w) const {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
    window().settle();
    xinput::settle(200);
  }

  // Every object's seed, settings and locks.
  std::string objectsState() const {
    std::string out;
    for (const auto& [id, node] : scene().nodes())
      if (node->object)
        out += id + " " + node->object->seed() + " " + Value(node->object->config()).serialize() + " " +
               Value(node->object->locks()).serialize() + "\n";
    return out;
  }

  // Selects the pot by its tree row, then types a seed in the placement bar's box.
  void typeInSeedBox(const std::string& pot, const QString& seed) {
    ASSERT_TRUE(xinput::clickWithPointer(centreOf(tree->rowFor(pot))));
    ASSERT_TRUE(waitFor([&] { return scene().selection() == IdList{pot}; }, 5000));
    QLineEdit* field = window().seedField();
    ASSERT_TRUE(waitFor([&] { return field->isVisible(); }, 5000)) << "the seed box is shown";
    window().settle();
    ASSERT_TRUE(xinput::clickWithPointer(centreOf(field)));
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }, 5000));
    ASSERT_TRUE(xinput::pressKeys("ctrl+a"));
    ASSERT_TRUE(xinput::typeKeys(seed));
    ASSERT_TRUE(waitFor([&] { return field->text() == seed; }, 5000));
  }
};

TEST_F(WindowInput, BlankAreasClearTheSelectionWhileTheSeedBoxHasTheKeyboard) {
  struct Case {
    const char* where;
    const char* seed;
  };
  // The same seed again, and a new one (which the box takes when it loses the keyboard).
  for (const Case& c : {Case{"tree", "e2e001"}, Case{"floor", "e2e001"}, Case{"tree", "abc123"},
                        Case{"floor", "xyz789"}}) {
    SCOPED_TRACE(std::string(c.where) + " after typing " + c.seed);
    typeInSeedBox(left, c.seed);
    if (HasFatalFailure()) return;
    const QPoint blank = std::string(c.where) == "tree" ? blankTreePoint() : floorPoint();
    ASSERT_TRUE(xinput::clickWithPointer(blank));
    EXPECT_TRUE(waitFor([&] { return scene().selection().empty(); }, 5000))
        << "the selection is still " << (scene().selection().empty() ? "" : scene().selection().front());
    EXPECT_FALSE(window().seedField()->hasFocus());
    EXPECT_EQ(scene().node(left)->object->seed(), c.seed) << "the typed seed is kept";
    xinput::settle(200);
    EXPECT_TRUE(scene().selection().empty()) << "nothing selects again afterwards";
  }
}

// The part rows of a pot with plant mark the part being edited, however it
// was chosen: in the tree, in the properties, or on the object itself (as a
// second click in the view does).
TEST_F(WindowInput, PartRowsMarkThePartBeingEdited) {
  const std::string combo = *scene().add("combo", Pos3{0, 0, 0.5}, false);
  ASSERT_TRUE(waitFor([&] { return scene().extents().count(combo) && tree->rowFor(combo, "plant"); }, 30000));
  ObjectPtr object = scene().node(combo)->object;
  auto marksMatch = [&] {
    for (const char* part : {"pot", "plant"}) {
      panels::TreeRow* row = tree->rowFor(combo, part);
      if (!row || row->isSelected() != (object->selected() == part)) return false;
    }
    return true;
  };
  auto click = [&](QPoint at) {
    ASSERT_TRUE(xinput::clickWithPointer(at));
    xinput::settle(300);
  };
  // The tree first: a part row picks its part.
  click(centreOf(tree->rowFor(combo, "plant")));
  ASSERT_TRUE(waitFor([&] { return object->selected() == "plant"; }, 5000));
  EXPECT_TRUE(marksMatch());
  // The properties' "O que editar".
  for (const char* label : {"Vaso", "Conjunto", "Planta"}) {
    SCOPED_TRACE(label);
    QPushButton* b = nullptr;
    ASSERT_TRUE(waitFor([&] { return (b = shownButton(label)) != nullptr; }, 5000));
    click(centreOf(b));
    EXPECT_TRUE(waitFor(marksMatch, 3000)) << "the tree still marks the old part (now " << object->selected() << ")";
  }
  // The view's second click on a part chooses it on the object the same way
  // (the pointer's drill-down calls select on it); the rows follow.
  object->select("pot");
  ASSERT_EQ(object->selected(), "pot");
  EXPECT_TRUE(waitFor(marksMatch, 3000)) << "the tree still marks the old part after a choice outside the tree";
}

// A row dragged in the tree and dropped does not keep the hover background
// once the pointer has left it: what the screen shows, not a fresh painting.
TEST_F(WindowInput, ADraggedRowLosesItsHoverBackground) {
  const QColor hover = theme::kRaised;
  auto shownHover = [&](panels::TreeRow* row) {
    const QPoint at = row->mapToGlobal(QPoint(3, row->height() / 2));
    const QImage shot = window().screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    const QColor c = shot.pixelColor(0, 0);
    return std::abs(c.red() - hover.red()) + std::abs(c.green() - hover.green()) + std::abs(c.blue() - hover.blue()) <= 6;
  };
  struct Case {
    const char* label;
    std::function<QPoint()> end;
  };
  const Case cases[] = {
      {"dropped after the other row",
       [&] {
         panels::TreeRow* onto = tree->rowFor(right);
         return onto->mapToGlobal(QPoint(onto->width() / 2, onto->height() - 3));
       }},
      {"dropped back on itself", [&] { return centreOf(tree->rowFor(left)) + QPoint(30, 0); }},
      {"let go over the view", [&] { return floorPoint(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    panels::TreeRow* from = tree->rowFor(left);
    ASSERT_TRUE(from);
    ASSERT_TRUE(xinput::dragWithPointer(centreOf(from), c.end()));
    xinput::settle(300);
    ASSERT_TRUE(xdotoolMoveAway());
    xinput::settle(600);
    for (panels::TreeRow* row : tree->rows()) EXPECT_FALSE(shownHover(row)) << row->name().toStdString();
  }
}

// The texture pickers' lists open inside the screen with every label whole,
// even from a window at the screen's right edge.
TEST_F(WindowInput, PickerListsStayOnTheScreenWithWholeLabels) {
  const QRect screen = window().screen()->availableGeometry();
  window().setGeometry(screen.right() + 1 - 1440, 0, 1440, 900);
  window().settle();
  const std::string plant = *scene().add("plant", Pos3{0, 0, 0.6}, false);
  scene().node(plant)->object->setLock("type", "bonsai");
  scene().select({plant});
  for (const char* label : {"Folhas", "Tronco"}) {
    SCOPED_TRACE(label);
    panels::Picker* picker = nullptr;
    ASSERT_TRUE(waitFor([&] { return (picker = shownPicker(label)) != nullptr; }, 5000));
    scrollTo(picker);
    ASSERT_TRUE(xinput::clickWithPointer(centreOf(picker->findChild<QPushButton*>())));
    ASSERT_TRUE(waitFor([&] { return picker->popupOpen(); }, 5000));
    xinput::settle(300);
    const QRect shown = picker->popup()->frameGeometry();
    EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                        << shown.height();
    for (QPushButton* b : picker->popup()->findChildren<QPushButton*>())
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " is cut";
    ASSERT_TRUE(xinput::pressKeys("Escape"));
    ASSERT_TRUE(waitFor([&] { return !picker->popupOpen(); }, 5000));
  }
}

// The left panel closed by dragging its divider comes back at the width it
// had, and its caption reads whole at the narrowest width.
TEST_F(WindowInput, ADividerDraggedShutGivesTheWidthBackOnReopening) {
  QSplitter* splitter = window().splitter();
  const int before = window().panelWidth(Side::Left);
  QWidget* handle = splitter->handle(1);
  const QPoint grip = centreOf(handle);
  ASSERT_TRUE(xinput::dragWithPointer(grip, QPoint(window().mapToGlobal(QPoint(0, 0)).x() + 2, grip.y())));
  ASSERT_TRUE(waitFor([&] { return !shell->ui().leftOpen(); }, 5000)) << "the drag closes the panel";
  QPushButton* show = shownButton("Mostrar biblioteca e cena");
  ASSERT_TRUE(waitFor([&] { return (show = shownButton("Mostrar biblioteca e cena")) != nullptr; }, 5000));
  ASSERT_TRUE(xinput::clickWithPointer(centreOf(show)));
  ASSERT_TRUE(waitFor([&] { return shell->ui().leftOpen(); }, 5000));
  window().settle();
  EXPECT_EQ(window().panelWidth(Side::Left), before);
  // Now the narrowest the divider allows.
  const QPoint grip2 = centreOf(splitter->handle(1));
  ASSERT_TRUE(xinput::dragWithPointer(grip2, grip2 - QPoint(before - 244 + 4, 0)));
  window().settle();
  xinput::settle(300);
  ASSERT_TRUE(shell->ui().leftOpen());
  EXPECT_EQ(window().panelWidth(Side::Left), 244);
  QLabel* caption = nullptr;
  for (QLabel* l : tree->findChildren<QLabel*>())
    if (l->text() == "OBJETOS EM CENA") caption = l;
  ASSERT_TRUE(caption);
  EXPECT_GE(caption->width(), caption->sizeHint().width()) << "the caption is cut";
}

// The open dialog's folder list, buttons and labels are all in Portuguese,
// dates written the Brazilian way.
TEST_F(WindowInput, TheOpenDialogSpeaksPortuguese) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QDir(folder.path()).mkdir("cenas"));
  {
    QFile f(QDir(folder.path()).filePath("sala.yaml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("versao: 1\n");
  }
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());
  QStringList texts;
  std::map<QString, QStringList> cells;  // row name -> its columns
  bool done = false;
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    auto* list = dialog->findChild<QTreeView*>("treeView");
    if (!list || !list->model()) return;
    QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    if (model->rowCount(root) < 2) return;
    for (int r = 0; r < model->rowCount(root); ++r) {
      QStringList row;
      for (int c = 0; c < model->columnCount(root); ++c) row << model->index(r, c, root).data().toString();
      cells[row.value(0)] = row;
    }
    if (cells["cenas"].value(3).isEmpty()) return;  // the dates are still on their way
    for (int c = 0; c < model->columnCount(root); ++c) texts << model->headerData(c, Qt::Horizontal).toString();
    for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) texts << b->text() << b->toolTip();
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
      for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    texts << dialog->windowTitle();
    poll.stop();
    done = true;
    dialog->reject();
  });
  poll.start();
  ASSERT_TRUE(xinput::xdotool(xinput::moveTo(floorPoint())));
  ASSERT_TRUE(xinput::pressKeys("ctrl+o"));
  EXPECT_TRUE(waitFor([&] { return done; }, 30000)) << "the dialog did not show the folder";
  poll.stop();
  QDir::setCurrent(previous);
  ASSERT_TRUE(done);
  const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
  EXPECT_EQ(cells["cenas"].value(2), "Pasta");
  EXPECT_EQ(cells["cenas"].value(3),
            brazil.toString(QFileInfo(QDir(folder.path()).filePath("cenas")).lastModified(), QLocale::ShortFormat));
  EXPECT_EQ(cells["sala.yaml"].value(1), brazil.formattedDataSize(10));
  for (const char* english : {"Folder", "File", "Name", "Size", "Type", "Date Modified", "Open", "Cancel",
                              "Look in:", "File name:", "Files of type:", "Back", "Forward", "Parent Directory",
                              "Create New Folder", "List View", "Detail View", "Computer", "yaml File"})
    EXPECT_FALSE(texts.contains(english)) << english << " in " << texts.join(" | ").toStdString();
}

// A long seed shows its start and an ellipsis, with the whole seed as the tip.
TEST_F(WindowInput, ALongSeedShowsItsStart) {
  scene().node(left)->object->setSeed("q3hjml/planta");
  ASSERT_TRUE(xinput::clickWithPointer(centreOf(tree->rowFor(left))));
  ASSERT_TRUE(waitFor([&] { return scene().selection() == IdList{left}; }, 5000));
  auto* field = dynamic_cast<SeedField*>(window().seedField());
  ASSERT_TRUE(field);
  ASSERT_TRUE(waitFor([&] { return field->isVisible() && field->text() == "q3hjml/planta"; }, 5000));
  window().settle();
  const QString shown = field->shownText();
  EXPECT_TRUE(shown == "q3hjml/planta" || (shown.startsWith("q3hj") && shown.endsWith(QChar(0x2026))))
      << shown.toStdString();
  if (shown != field->text()) EXPECT_EQ(field->toolTip(), "q3hjml/planta");
  // While typing, the box is a plain text box again.
  ASSERT_TRUE(xinput::clickWithPointer(centreOf(field)));
  ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }, 5000));
  EXPECT_EQ(field->shownText(), field->text());
  ASSERT_TRUE(xinput::pressKeys("Escape"));
}

// Steps that take away the control holding the keyboard (or that the
// toolkit would hand it on from), each followed by a shortcut key with the
// pointer over the view: the key reaches the scene, and it never lands in a
// text box, where it would overwrite a seed or a search.
TEST_F(WindowInput, AKeyAfterAControlGoesAwayStillReachesTheScene) {
  const std::string combo = *scene().add("combo", Pos3{0, 0, 0.7}, false);
  const std::string plant = *scene().add("plant", Pos3{0.7, 0, 0.7}, false);
  ASSERT_TRUE(waitFor([&] { return scene().extents().count(combo) && scene().extents().count(plant); }, 30000));
  auto clickButton = [&](const QString& text) {
    QPushButton* b = nullptr;
    ASSERT_TRUE(waitFor([&] { return (b = shownButton(text)) != nullptr; }, 5000)) << "no button " << text.toStdString();
    scrollTo(b);
    ASSERT_TRUE(xinput::clickWithPointer(centreOf(b)));
  };
  auto selectByRow = [&](const std::string& id) {
    ASSERT_TRUE(tree->rowFor(id));
    ASSERT_TRUE(xinput::clickWithPointer(centreOf(tree->rowFor(id))));
    ASSERT_TRUE(waitFor([&] { return scene().selection() == IdList{id}; }, 5000));
    window().settle();
  };
  struct Case {
    const char* label;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"\"O que editar\" set to the plant",
       [&] {
         selectByRow(combo);
         clickButton("Planta");
         ASSERT_TRUE(waitFor([&] { return scene().node(combo)->object->selected() != "combo"; }, 5000));
       }},
      {"a picture chosen in the leaf picker",
       [&] {
         selectByRow(plant);
         panels::Picker* leaves = nullptr;
         ASSERT_TRUE(waitFor([&] { return (leaves = shownPicker("Folhas")) != nullptr; }, 5000));
         scrollTo(leaves);
         ASSERT_TRUE(xinput::clickWithPointer(centreOf(leaves->findChild<QPushButton*>())));
         ASSERT_TRUE(waitFor([&] { return leaves->popupOpen(); }, 5000));
         QPushButton* choice = nullptr;
         for (auto* b : leaves->popup()->findChildren<QPushButton*>())
           if (b->text() == "Ficus") choice = b;
         ASSERT_TRUE(choice);
         ASSERT_TRUE(xinput::clickWithPointer(centreOf(choice)));
         ASSERT_TRUE(waitFor([&] { return !leaves->popupOpen(); }, 5000));
       }},
      {"the pot with plant split by its button",
       [&] {
         selectByRow(combo);
         clickButton("Conjunto");  // back to the whole, where the split button is
         clickButton("Separar vaso e planta");
         ASSERT_TRUE(waitFor([&] { return !scene().doc().has(combo); }, 5000));
       }},
      {"the asset browser closed with Escape",
       [&] {
         ASSERT_TRUE(browser);
         shell->ui().setLeftTab("biblioteca");  // its search box is next in line
         browser->open("texturas", "");
         ASSERT_TRUE(waitFor([&] { return browser->isVisible(); }, 5000));
         ASSERT_TRUE(xinput::clickWithPointer(centreOf(browser)));
         xinput::settle(200);
         ASSERT_TRUE(xinput::pressKeys("Escape"));
         ASSERT_TRUE(waitFor([&] { return !browser->isVisible(); }, 5000));
       }},
      {"the selected object removed from the tree",
       [&] {
         shell->ui().setLeftTab("cena");
         window().settle();
         selectByRow(left);
         panels::SceneTreePanel* panel = tree;
         ASSERT_TRUE(xinput::clickWithPointer(centreOf(panel->action("Remover"))));
         ASSERT_TRUE(waitFor([&] { return !scene().doc().has(left); }, 5000));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    shell->ui().setTool("select");
    c.act();
    if (HasFatalFailure()) return;
    xinput::settle(300);
    // The pointer rests over the view (the key goes where the keyboard is).
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(view->mapToGlobal(QPoint(view->width() / 2, view->height() * 3 / 4)))));
    xinput::settle(200);
    const std::string before = objectsState();
    ASSERT_TRUE(xinput::pressKeys("w"));
    EXPECT_TRUE(waitFor([&] { return shell->ui().tool() == "move"; }, 5000)) << "the key did not reach the scene";
    xinput::settle(500);
    EXPECT_EQ(objectsState(), before);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_FALSE(qobject_cast<QLineEdit*>(focus)) << "the keyboard is in " << focus->objectName().toStdString();
  }
}

TEST_F(WindowInput, DoubleClickOnANameOpensTheRenameBox) {
  struct Case {
    const char* label;
    bool selectedFirst;
    const char* name;
  };
  for (const Case& c : {Case{"unselected row", false, "Vaso da janela"},
                        Case{"selected row", true, "Vaso do canto"}}) {
    SCOPED_TRACE(c.label);
    scene().select(c.selectedFirst ? IdList{right} : IdList{left});
    xinput::settle(200);
    QLabel* label = nameLabel(right);
    ASSERT_TRUE(label);
    ASSERT_TRUE(xinput::clickWithPointer(centreOf(label), 2));
    ASSERT_TRUE(waitFor([&] { return tree->rowFor(right) && tree->rowFor(right)->renameEditor(); }, 5000))
        << "no rename box";
    EXPECT_EQ(scene().selection(), IdList{right});
    QLineEdit* editor = tree->rowFor(right)->renameEditor();
    ASSERT_TRUE(waitFor([&] { return editor->hasFocus(); }, 5000)) << "the rename box has the keyboard";
    ASSERT_TRUE(xinput::pressKeys("ctrl+a"));
    ASSERT_TRUE(xinput::typeKeys(c.name));
    ASSERT_TRUE(xinput::pressKeys("Return"));
    ASSERT_TRUE(waitFor([&] { return scene().node(right)->name == c.name; }, 5000));
    xinput::settle(200);
    EXPECT_FALSE(window().seedField()->hasFocus()) << "the keyboard stays out of the seed box";
    ASSERT_TRUE(tree->rowFor(right));
    EXPECT_EQ(tree->rowFor(right)->name().toStdString(), c.name);
  }
}

TEST_F(WindowInput, APressWithNoMotionBeforeItSelectsThePot) {
  struct Case {
    const char* label;
    const char* tool;
    bool otherSelected;
  };
  for (const Case& c : {Case{"nothing selected", "select", false}, Case{"the other pot selected", "select", true},
                        Case{"move tool, the other pot selected", "move", true}}) {
    SCOPED_TRACE(c.label);
    shell->ui().setTool(c.tool);
    scene().select(c.otherSelected ? IdList{left} : IdList{});
    // The pointer rests over the tree, far from the view.
    ASSERT_TRUE(xdotoolMoveAway());
    xinput::settle(300);
    const QPoint at = potPoint(right);
    if (HasFailure()) return;
    ASSERT_TRUE(xinput::jumpAndClick(at));
    EXPECT_TRUE(waitFor([&] { return scene().selection() == IdList{right}; }, 5000));
    const WorldTransform w = scene().doc().worldTransform(right);
    EXPECT_NEAR(w.x, 0.35, 1e-9) << "a click does not move the pot";
    EXPECT_NEAR(w.z, 0, 1e-9);
  }
  shell->ui().setTool("select");
}

// The plant's leaf texture is chosen from pictures: the picker opens on a
// click and a click on a picture pins that texture.
TEST_F(WindowInput, LeafTexturePickerOpensAndPinsTheClickedPicture) {
  const std::string plant = *scene().add("plant", Pos3{0, 0, 0.6}, false);
  scene().node(plant)->object->setLock("type", "costela");
  scene().select({plant});
  panels::Picker* leaves = nullptr;
  ASSERT_TRUE(waitFor([&] { return (leaves = shownPicker("Folhas")) != nullptr; }, 5000))
      << "the plant panel shows the leaf picker";
  scrollTo(leaves);
  QPushButton* button = leaves->findChild<QPushButton*>();
  ASSERT_TRUE(button);
  ASSERT_TRUE(xinput::clickWithPointer(centreOf(button)));
  ASSERT_TRUE(waitFor([&] { return leaves->popupOpen(); }, 5000)) << "the picker opens";
  QPushButton* ficus = nullptr;
  for (auto* b : leaves->popup()->findChildren<QPushButton*>())
    if (b->text() == "Ficus") ficus = b;
  ASSERT_TRUE(ficus);
  // Let the pictures arrive, and keep one for a look when asked to.
  EXPECT_TRUE(waitFor([&] { return panels::MaterialPreviews::shared().pending() == 0; }, 60000));
  xinput::settle(500);
  if (const QString dir = qEnvironmentVariable("MOBRIS_SHOTS"); !dir.isEmpty())
  {
    window().grab().save(QDir(dir).filePath("leaf-picker.png"));
    leaves->popup()->grab().save(QDir(dir).filePath("leaf-picker-list.png"));
  }
  ASSERT_TRUE(xinput::clickWithPointer(centreOf(ficus)));
  EXPECT_TRUE(waitFor([&] { return lockValue(scene().node(plant)->object->locks(), "leafTex") == "ficus"; }, 5000));
  EXPECT_TRUE(waitFor([&] { return !leaves->popupOpen(); }, 5000)) << "a choice closes the picker";
  EXPECT_EQ(scene().node(plant)->object->config().str("type"), "costela");
  EXPECT_EQ(leaves->subtitle().toStdString(), "Fixado");
}

}  // namespace
}  // namespace mobris
