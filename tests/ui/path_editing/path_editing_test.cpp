// The floor path of a table edited with real pointer and keyboard input: the
// editor's own window (viewport, panels and keyboard handling wired as the
// program wires them) on an X server of this program's own, driven with
// xdotool. Skips when Xvfb, xdotool or OpenGL 3.3 is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "core/display.h"
#include "core/path_edit.h"
#include "ui/panels/install_panels.h"
#include "ui/panels/path_section.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/main_window.h"
#include "ui/viewport/path_editing.h"
#include "ui/viewport/viewport_editing.h"
#include "ui/viewport/viewport_widget.h"
#include "tests/ui/gl_test_support.h"
#include "tests/ui/x_input_support.h"

namespace mobris::viewport {
namespace {

using testgl::waitFor;

xinput::PrivateDisplay& gDisplay = xinput::privateDisplay();
testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

using xinput::settle;
using xinput::xdotool;

// Without --sync: it waits for a motion event, which never comes when the
// pointer is already there.
QStringList moveTo(QPoint at) { return {"mousemove", QString::number(at.x()), QString::number(at.y())}; }

// Press on `from` with the keys held, travel to `to` in small steps and let go.
bool dragWithPointer(QPoint from, QPoint to, const QString& held = {}) {
  QStringList args = moveTo(from);
  args << "sleep" << "0.2";
  if (!held.isEmpty()) args << "keydown" << held << "sleep" << "0.1";
  args << "mousedown" << "1" << "sleep" << "0.2";
  const int steps = 10;
  for (int i = 1; i <= steps; ++i) args << moveTo(from + (to - from) * i / steps) << "sleep" << "0.05";
  args << moveTo(to) << "sleep" << "0.3" << "mouseup" << "1";
  if (!held.isEmpty()) args << "sleep" << "0.1" << "keyup" << held;
  return xdotool(args);
}

bool clickWithPointer(QPoint at) {
  QStringList args = moveTo(at);
  args << "sleep" << "0.2" << "click" << "1";
  return xdotool(args);
}

bool pressKey(const QString& key) { return xdotool({"key", key}); }

double snapped(double v, double step) { return std::floor(v / step + 0.5) * step; }

// The editor as the program builds it, with one table following a path,
// seen from above and selected.
class PathEditingTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!gDisplay.ok()) GTEST_SKIP() << gDisplay.reason();
    if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
    ShellOptions options;
    options.persistent = false;
    options.interactive = false;
    options.services.saveFile = [](QWidget*, const SaveFileRequest&) {};
    options.services.openUrl = [](const std::string&) {};
    shell_ = std::make_unique<EditorShell>(options);
    shell_->start();
    display_ = std::make_unique<DisplayModel>(shell_->context(), shell_->scene(), shell_->viewer());
    view_ = new ViewportWidget(shell_->context(), shell_->scene(), shell_->viewer(), *display_);
    window().setViewportWidget(view_);
    installViewportEditing(*view_, shell_->ui(), &shell_->pathEdit());
    panels::installPanels(*shell_);

    SceneStore& s = scene();
    s.select(s.roots());
    s.remove();
    table_ = s.add("table", Pos3{0, 0, 0}, false).value_or("");
    ASSERT_FALSE(table_.empty());
    object()->setSeed("abc");
    object()->set(Config{{"follow", true}});
    s.setSnap(Snap::Grid);
    s.setGrid(0.1);
    s.select({table_});

    window().setGeometry(0, 0, 1600, 1000);
    window().show();
    window().activateWindow();
    ASSERT_TRUE(waitFor([&] { return window().isVisible() && s.extents().count(table_) > 0; }, 20000));
    if (!view_->errorText().empty()) GTEST_SKIP() << view_->errorText();
    view_->showTop();
    s.fit();
    ASSERT_TRUE(waitFor([&] { return s.camera().has_value(); }, 10000)) << "framed";
    // Straight down from close above, so the path spans a good part of the view.
    render::Camera camera = view_->camera();
    camera.target = QVector3D(0, 0.4f, 0);
    camera.position = QVector3D(0, 2.6f, 0.001f);
    view_->orbit().setCamera(camera);
    view_->update();
    settle(600);
    ASSERT_TRUE(target()) << "the table's path is shown";
  }

  void TearDown() override {
    // Panels replaced by the last selection change wait for deletion; they
    // still observe the shell's stores, so they go before the shell does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell_.reset();
    display_.reset();
  }

  MainWindow& window() { return *shell_->window(); }
  SceneStore& scene() { return shell_->scene(); }
  PathEditState& marks() { return shell_->pathEdit(); }
  ObjectPtr object() { return scene().node(table_)->object; }
  FloorPath path() { return currentPath(object()->config()); }
  std::optional<PathTarget> target() { return pathTargetOf(scene(), shell_->context().registry); }

  // Screen point (global) of a point of the table's plan on the drawn path.
  QPoint screenOf(double x, double z) {
    const auto t = target();
    if (!t) {
      ADD_FAILURE() << "no path shown";
      return {};
    }
    const auto at = view_->project(t->model.map(QVector3D(float(x), float(t->height), float(z))));
    if (!at || !view_->rect().contains(at->toPoint())) {
      ADD_FAILURE() << "(" << x << ", " << z << ") is off the view";
      return {};
    }
    return view_->mapToGlobal(at->toPoint());
  }
  QPoint screenOfPoint(int i) { return screenOf(path()[i].x, path()[i].z); }
  // Where the plane of the path is under a global screen point, unsnapped.
  Vec2 planeAt(QPoint global) {
    const auto at = PathEditing::planePoint(*view_, *target(), QPointF(view_->mapFromGlobal(global)));
    if (!at) {
      ADD_FAILURE() << "the pointer misses the path's plane";
      return {};
    }
    return *at;
  }
  panels::PathSection* section() {
    for (auto* w : window().findChildren<QWidget*>())
      if (auto* s = dynamic_cast<panels::PathSection*>(w); s && s->isVisible()) return s;
    return nullptr;
  }

  std::unique_ptr<DisplayModel> display_;
  std::unique_ptr<EditorShell> shell_;
  ViewportWidget* view_ = nullptr;
  std::string table_;
};

// Dragging a point moves it (and only it) to where it is let go, snapped in the
// table's frame to min(grid, 5 cm) in grid placement unless Alt is held, and
// to the same step in free placement only while Alt is held.
TEST_F(PathEditingTest, DraggedPointFollowsThePointerWithTheSnapOfThePlacement) {
  struct Case {
    const char* name;
    Snap snap;
    double grid;
    bool alt;
    double step;  // 0: free (millimetres)
  };
  const Case cases[] = {
      {"grade de 10 cm", Snap::Grid, 0.1, false, 0.05},
      {"grade de 5 cm", Snap::Grid, 0.05, false, 0.05},
      {"grade de 2 cm", Snap::Grid, 0.02, false, 0.02},
      {"grade com Alt", Snap::Grid, 0.1, true, 0},
      {"livre", Snap::Free, 0.1, false, 0},
      {"livre com Alt", Snap::Free, 0.1, true, 0.05},
  };
  double offset = 0.013;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().setSnap(c.snap);
    scene().setGrid(c.grid);
    const FloorPath before = path();
    ASSERT_EQ(before.size(), 2u);
    const render::Camera camera = view_->camera();

    // Hovering the end point shows the move cursor.
    ASSERT_TRUE(xdotool(moveTo(screenOfPoint(1))));
    ASSERT_TRUE(waitFor([&] { return view_->cursor().shape() == Qt::SizeAllCursor; }, 3000));

    // Off any grid step, so the snapped and the free results differ.
    offset += 0.011;
    const QPoint to = screenOf(before[1].x - 0.2 + offset, 0.27 + offset);
    ASSERT_TRUE(dragWithPointer(screenOfPoint(1), to, c.alt ? "alt" : ""));
    ASSERT_TRUE(waitFor([&] { return path()[1] != before[1]; }, 5000));
    settle(200);

    const Vec2 drop = planeAt(to);
    const FloorPath after = path();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]) << "the other point stays";
    EXPECT_EQ(after[1].parent, 0);
    const double x = c.step > 0 ? snapped(drop.x, c.step) : drop.x;
    const double z = c.step > 0 ? snapped(drop.y, c.step) : drop.y;
    EXPECT_NEAR(after[1].x, x, 0.0011);
    EXPECT_NEAR(after[1].z, z, 0.0011);
    EXPECT_NEAR(after[1].x, roundMillimetres(after[1].x), 1e-9) << "kept to millimetres";
    if (c.step > 0) {
      EXPECT_NEAR(after[1].x / c.step, std::round(after[1].x / c.step), 1e-6);
      EXPECT_NEAR(after[1].z / c.step, std::round(after[1].z / c.step), 1e-6);
    }
    EXPECT_EQ(marks().mark(), (PathMark{table_, 1})) << "the dragged point is marked";
    EXPECT_EQ(scene().selection(), IdList{table_});
    EXPECT_TRUE(view_->orbit().enabled()) << "the camera is back after the release";
    EXPECT_EQ(view_->camera().position, camera.position) << "the press did not reach the camera";
    EXPECT_EQ(scene().node(table_)->pos, (Pos3{0, 0, 0})) << "the table itself did not move";

    backToStraight(scene(), marks(), table_);
    scene().select({table_});
  }
}

// Shift + press on a point drags a new branch out of it; a press on a segment
// bends it at a new point there. Either way the original points stay and the
// new point is the marked one.
TEST_F(PathEditingTest, ShiftPressBranchesAndSegmentPressBends) {
  const FloorPath start = path();
  ASSERT_EQ(start.size(), 2u);

  // Branch out of the end point.
  QPoint to = screenOf(start[1].x, 0.4);
  ASSERT_TRUE(dragWithPointer(screenOfPoint(1), to, "shift"));
  ASSERT_TRUE(waitFor([&] { return path().size() == 3 && path()[2].z > 0.2; }, 5000));
  settle(200);
  FloorPath p = path();
  EXPECT_EQ(p[0], start[0]);
  EXPECT_EQ(p[1], start[1]) << "the pressed point stays";
  EXPECT_EQ(p[2].parent, 1);
  Vec2 drop = planeAt(to);
  EXPECT_NEAR(p[2].x, snapped(drop.x, 0.05), 1e-9);
  EXPECT_NEAR(p[2].z, snapped(drop.y, 0.05), 1e-9);
  EXPECT_EQ(marks().mark(), (PathMark{table_, 2}));
  EXPECT_EQ(scene().selection(), IdList{table_}) << "Shift did not toggle the selection";

  // Bend the first segment (root to point 1) a third of the way along.
  const double mx = start[0].x + (start[1].x - start[0].x) / 3;
  to = screenOf(mx, -0.35);
  ASSERT_TRUE(dragWithPointer(screenOf(mx, 0), to));
  ASSERT_TRUE(waitFor([&] { return path().size() == 4; }, 5000));
  settle(200);
  p = path();
  EXPECT_EQ(p[3].parent, 0) << "the new point takes the old parent";
  EXPECT_EQ(p[1].parent, 3) << "the child end hangs from the new point";
  EXPECT_EQ(p[2].parent, 1);
  EXPECT_EQ(p[1].x, start[1].x);
  drop = planeAt(to);
  EXPECT_NEAR(p[3].x, snapped(drop.x, 0.05), 1e-9);
  EXPECT_NEAR(p[3].z, snapped(drop.y, 0.05), 1e-9);
  EXPECT_EQ(marks().mark(), (PathMark{table_, 3}));

  // The panel follows: four points, the marked one's position, both buttons on.
  panels::PathSection* s = section();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->closingLine()->text().toStdString(), panels::pathClosingLine(p, 3));
  EXPECT_TRUE(s->branchButton()->isEnabled());
  EXPECT_TRUE(s->deleteButton()->isEnabled());

  // The scene file keeps the drawn path as an adjustment.
  const Value* stored = object()->config().find("path");
  ASSERT_TRUE(stored);
  const auto saved = readPath(*stored);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, p);
}

// Keys go to the marked point before the keyboard map: Delete never removes
// the table, and takes a point only from a path of more than two; Escape
// first clears the mark, and only a second Escape empties the selection.
TEST_F(PathEditingTest, KeysActOnTheMarkedPointBeforeTheKeyboardMap) {
  const FloorPath start = path();

  // Delete on a two-point path: nothing removed, the mark cleared.
  ASSERT_TRUE(clickWithPointer(screenOfPoint(0)));
  ASSERT_TRUE(waitFor([&] { return marks().mark() == PathMark{table_, 0}; }, 5000));
  EXPECT_EQ(path(), start) << "a click moves nothing";
  ASSERT_TRUE(pressKey("Delete"));
  ASSERT_TRUE(waitFor([&] { return !marks().marked(); }, 5000));
  settle(200);
  EXPECT_TRUE(scene().node(table_)) << "the table is kept";
  EXPECT_EQ(scene().selection(), IdList{table_});
  EXPECT_EQ(path(), start);

  // "Novo ramo" in the panel: a branch 0.6 m to the side, marked.
  ASSERT_TRUE(clickWithPointer(screenOfPoint(1)));
  ASSERT_TRUE(waitFor([&] { return marks().mark() == PathMark{table_, 1}; }, 5000))
      << "marked point " << marks().index().value_or(-1);
  panels::PathSection* s = section();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->deleteButton()->isEnabled()) << "two points: nothing to delete";
  ASSERT_TRUE(clickWithPointer(s->branchButton()->mapToGlobal(s->branchButton()->rect().center())));
  ASSERT_TRUE(waitFor([&] { return path().size() == 3; }, 5000));
  FloorPath p = path();
  EXPECT_EQ(p[2].parent, 1);
  EXPECT_NEAR(p[2].x, start[1].x, 1e-9);
  EXPECT_NEAR(p[2].z, start[1].z + 0.6, 1e-9) << "0.6 m across the direction from the root";
  EXPECT_EQ(marks().mark(), (PathMark{table_, 2}));

  // Delete with three points takes the marked point away.
  ASSERT_TRUE(pressKey("Delete"));
  ASSERT_TRUE(waitFor([&] { return path().size() == 2; }, 5000));
  EXPECT_EQ(path(), start);
  EXPECT_FALSE(marks().marked());
  EXPECT_TRUE(scene().node(table_));

  // Escape twice.
  ASSERT_TRUE(clickWithPointer(screenOfPoint(1)));
  ASSERT_TRUE(waitFor([&] { return marks().marked(); }, 5000));
  ASSERT_TRUE(pressKey("Escape"));
  ASSERT_TRUE(waitFor([&] { return !marks().marked(); }, 5000));
  settle(200);
  EXPECT_EQ(scene().selection(), IdList{table_}) << "the first Escape keeps the selection";
  ASSERT_TRUE(pressKey("Escape"));
  ASSERT_TRUE(waitFor([&] { return scene().selection().empty(); }, 5000));
  EXPECT_TRUE(scene().node(table_));
}

// A mark never outlives its path: a new seed, "Voltar ao reto" or another
// selection clear it.
TEST_F(PathEditingTest, StaleMarksAreCleared) {
  struct Case {
    const char* name;
    std::function<void(PathEditingTest&)> act;
  };
  const Case cases[] = {
      {"nova seed", [](PathEditingTest& t) { t.object()->setSeed("outra"); }},
      {"voltar ao reto",
       [](PathEditingTest& t) {
         panels::PathSection* s = t.section();
         ASSERT_TRUE(s);
         s->straightButton()->click();
       }},
      {"desfazer ajustes", [](PathEditingTest& t) { t.object()->reset(); }},
      {"seleção vazia", [](PathEditingTest& t) { t.scene().select({}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().select({table_});
    object()->set(Config{{"follow", true}});
    writePath(*object(), branchFrom(path(), 1, 0.3, 0.4));
    marks().set(table_, 1);  // a point the straight path has too
    ASSERT_TRUE(marks().marked());
    c.act(*this);
    EXPECT_FALSE(marks().marked());
  }
}

}  // namespace
}  // namespace mobris::viewport
