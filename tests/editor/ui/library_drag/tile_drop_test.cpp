// Library tiles dragged into the 3D view with real pointer input: the X
// server's own pointer, moved and pressed with xdotool, on a window holding
// the library and a viewport. The program runs its own Xvfb so that nothing
// else on a shared display can take the pointer's events; it skips when Xvfb,
// xdotool or OpenGL 3.3 is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <QWidget>

#include "editor/core/pointer_drag.h"
#include "editor/core/scene_pick.h"
#include "editor/ui/panels/library_panel.h"
#include "editor/ui/viewport/scene_editing.h"
#include "editor/ui/viewport/viewport_widget.h"
#include "export/headless.h"
#include "tests/editor/ui/gl_test_support.h"

namespace mobris::viewport {
namespace {

using testgl::waitFor;

// An X server of this program's own, started before the application is made
// and stopped after it is gone (environments are torn down in reverse order,
// so this one is registered first).
class PrivateDisplay : public ::testing::Environment {
 public:
  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }

  void SetUp() override {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
      reason_ = "Xvfb and xdotool are needed for real pointer input";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      reason_ = "no pipe for Xvfb";
      return;
    }
    server_ = fork();
    if (server_ == 0) {
      // -displayfd writes the display number the server chose once it is ready.
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (server_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (server_ <= 0 || number.empty()) {
      reason_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ok_ = true;
  }

  void TearDown() override {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }

 private:
  pid_t server_ = -1;
  bool ok_ = false;
  std::string reason_;
};

PrivateDisplay& gDisplay =
    *static_cast<PrivateDisplay*>(::testing::AddGlobalTestEnvironment(new PrivateDisplay));
testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

// Lets the application run for a while.
void settle(int ms) {
  waitFor([] { return false; }, ms);
}

// Runs xdotool with the given commands while the application keeps running.
bool xdotool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  if (!p.waitForStarted(3000)) return false;
  // Generous: on a busy machine every step waits for the window to keep up.
  const bool done = waitFor([&] { return p.state() == QProcess::NotRunning; }, 120000);
  return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList moveTo(QPoint at) { return {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}; }

// Press on `from`, travel to `to` in small steps (as a hand does) and let go.
bool dragWithPointer(QPoint from, QPoint to) {
  QStringList args = moveTo(from);
  args << "sleep" << "0.2" << "mousedown" << "1" << "sleep" << "0.2";
  const int steps = 12;
  for (int i = 1; i <= steps; ++i) {
    const QPoint p = from + (to - from) * i / steps;
    args << moveTo(p) << "sleep" << "0.05";
  }
  args << moveTo(to) << "sleep" << "0.3" << "mouseup" << "1";
  return xdotool(args);
}

bool clickWithPointer(QPoint at) {
  QStringList args = moveTo(at);
  args << "sleep" << "0.2" << "click" << "1";
  return xdotool(args);
}

PickRay rayOf(const ViewportWidget& view, QPointF at) {
  const auto [o, d] = view.rayAt(at);
  return PickRay{{o.x(), o.y(), o.z()}, {d.x(), d.y(), d.z()}};
}

double roundTo(double v, double step) { return std::floor(v / step + 0.5) * step; }

// The library beside a viewport over one built pot at the origin, in a window
// at the top-left corner of the private screen.
struct TileDrop : ::testing::Test {
  std::unique_ptr<HeadlessEditor> editor;
  std::unique_ptr<QWidget> window;
  panels::LibraryPanel* library = nullptr;
  ViewportWidget* view = nullptr;
  std::string pot;

  void SetUp() override {
    if (!gDisplay.ok()) GTEST_SKIP() << gDisplay.reason();
    if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
    editor = std::make_unique<HeadlessEditor>();
    pot = *editor->scene.add("pot", Pos3{0, 0, 0}, false);
    editor->scene.setSnap(Snap::Grid);
    editor->scene.setGrid(0.1);
    editor->scene.setStack(true);
    editor->scene.fit();

    window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    library = new panels::LibraryPanel(editor->context, editor->scene, nullptr, nullptr, window.get());
    library->setFixedWidth(300);
    view = new ViewportWidget(editor->context, editor->scene, editor->viewer, editor->display, window.get());
    view->addInteraction(std::make_unique<SceneEditing>());
    layout->addWidget(library);
    layout->addWidget(view, 1);
    window->setGeometry(0, 0, 1000, 640);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && editor->scene.camera().has_value(); }, 15000))
        << "framed and settled";
    if (!view->errorText().empty()) GTEST_SKIP() << view->errorText();
    ASSERT_TRUE(waitFor([&] { return editor->scene.extents().count(pot) > 0; }, 15000));
  }
  void TearDown() override {
    window.reset();
    editor.reset();
  }

  QPoint tileCentre(const QString& label) const {
    for (QToolButton* t : library->tiles())
      if (t->text() == label) return t->mapToGlobal(t->rect().center());
    ADD_FAILURE() << "no tile " << label.toStdString();
    return {};
  }
  ScenePicker picker() const { return ScenePicker(editor->context.registry, editor->scene.doc(), editor->display); }
  // Nodes that are not the pot, after the pointer work is done.
  IdList added() const {
    IdList out;
    for (const auto& id : editor->scene.roots())
      if (id != pot) out.push_back(id);
    return out;
  }
};

TEST_F(TileDrop, DroppedOnTheFloorLandsUnderThePointerSnappedToTheGrid) {
  // Bare floor in the lower left of the view, 2 cm off the middle of a grid
  // cell so that the pixel the pointer lands on cannot change the cell.
  const PickRay probe = rayOf(*view, QPointF(view->width() * 0.2, view->height() * 0.85));
  ASSERT_LT(probe.direction.y, 0);
  const double t0 = -probe.origin.y / probe.direction.y;
  const double cellX = roundTo(probe.origin.x + probe.direction.x * t0, 0.1);
  const double cellZ = roundTo(probe.origin.z + probe.direction.z * t0, 0.1);
  const auto screen = view->project(QVector3D(float(cellX + 0.02), 0, float(cellZ - 0.02)));
  ASSERT_TRUE(screen && view->rect().contains(screen->toPoint()));
  const PickRay ray = rayOf(*view, *screen);
  ASSERT_TRUE(picker().cast(ray).empty()) << "the point must be bare floor";
  const double t = -ray.origin.y / ray.direction.y;
  const double floorX = ray.origin.x + ray.direction.x * t, floorZ = ray.origin.z + ray.direction.z * t;

  ASSERT_TRUE(dragWithPointer(tileCentre("Vaso"), view->mapToGlobal(screen->toPoint())));
  ASSERT_TRUE(waitFor([&] { return added().size() == 1; }, 10000)) << "one object added by the drop";
  const std::string id = added().front();
  EXPECT_EQ(editor->scene.selection(), IdList{id});
  const WorldTransform w = editor->scene.doc().worldTransform(id);
  EXPECT_NEAR(w.x, roundTo(floorX, 0.1), 1e-9);
  EXPECT_NEAR(w.z, roundTo(floorZ, 0.1), 1e-9);
  EXPECT_NEAR(w.y, 0, 1e-9);
  EXPECT_NEAR(w.x, cellX, 1e-9);
  EXPECT_NEAR(w.z, cellZ, 1e-9);

  // A click on a tile still adds at the free spot, once.
  ASSERT_TRUE(clickWithPointer(tileCentre("Mesa")));
  ASSERT_TRUE(waitFor([&] { return added().size() == 2; }, 10000));
  settle(300);
  EXPECT_EQ(added().size(), 2u);
  EXPECT_EQ(editor->scene.node(added().back())->nodeKind(), "table");
}

TEST_F(TileDrop, DroppedOnAPotStandsOnIt) {
  // A point of the pot's upward-facing top: down the pot's axis on screen
  // until the ray meets a face that can carry something.
  const double height = editor->scene.extents().at(pot).height;
  const auto top = view->project(QVector3D(0, static_cast<float>(height), 0));
  ASSERT_TRUE(top);
  // The drop snaps to the grid in the pot's frame (the pot stands unturned at
  // the origin), so the point must be one whose snapped spot is still on the
  // pot: a point on the rim can snap off it, depending on the pot's radius.
  std::optional<QPointF> target;
  std::optional<Support> under;
  double x = 0, z = 0;
  for (int dy = 0; dy < 120 && !target; ++dy) {
    const QPointF at = *top + QPointF(0, dy);
    const auto hits = picker().cast(rayOf(*view, at));
    if (hits.empty() || hits.front().node != pot || hits.front().normal.y < kSupportMinNormalY) continue;
    const auto support = picker().supportAmong(hits, {});
    if (!support) continue;
    x = roundTo(support->point.x, 0.1);
    z = roundTo(support->point.z, 0.1);
    under = picker().probe(x, z, {});
    if (under && under->node == pot) target = at;
  }
  ASSERT_TRUE(target && under) << "no upward face of the pot on screen whose snapped spot is on the pot";

  ASSERT_TRUE(dragWithPointer(tileCentre("Vaso"), view->mapToGlobal(target->toPoint())));
  ASSERT_TRUE(waitFor([&] { return added().size() == 1; }, 10000));
  const WorldTransform w = editor->scene.doc().worldTransform(added().front());
  EXPECT_NEAR(w.x, x, 1e-9);
  EXPECT_NEAR(w.z, z, 1e-9);
  EXPECT_NEAR(w.y, under->point.y, 1e-6);
  EXPECT_GT(w.y, height / 2) << "on top of the pot, not on the floor";
}

}  // namespace
}  // namespace mobris::viewport
