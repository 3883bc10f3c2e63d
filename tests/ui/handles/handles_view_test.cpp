// The handles on a live viewport: pointer events go through the widget as the
// window system would deliver them, and the scene document shows what the
// drags stored. Needs a display (run under xvfb-run -a); skips otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include "core/scene_file.h"
#include "ui/shell/ui_state.h"
#include "ui/viewport/handle_math.h"
#include "ui/viewport/transform_handles.h"
#include "ui/viewport/viewport_editing.h"
#include "ui/viewport/viewport_widget.h"
#include "export/headless.h"
#include "tests/ui/gl_test_support.h"

namespace mobris::viewport {
namespace {

// Multiplies degrees into radians: 120 * kDeg is about 2.0944, the stored rotation the editor test
// expects.
constexpr double kDeg = std::numbers::pi / 180;

// ---- application, events -----------------------------------------------------------

testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);
using testgl::waitFor;

// A pointer event delivered through the application to the widget, at whole
// pixels as a mouse gives them.
void send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // The event carries both the widget-local and the global position, the latter through
  // mapToGlobal, so handlers reading either one see the same pixel; `button` is the button that
  // changed and `buttons` the state after the change.
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons, Qt::NoModifier);
  // sendEvent delivers synchronously, so the widget's handlers have run when this returns and a
  // test can check the scene right after each press, move or release.
  QApplication::sendEvent(&widget, &event);
}

// The camera looks down at the floor around the origin from the front.
const char* const kScene =
    "camera:\n  posicao: [ 0.4, 6.8, 5.4 ]\n  alvo: [ 0.4, 0, 0.2 ]\n"
    "objetos:\n"
    "  - nome: Vaso 1\n    tipo: vaso\n    posicao: [ 0.03, 0, 0 ]\n    seed: alfa\n"
    "  - nome: Vaso 2\n    tipo: vaso\n    posicao: [ -0.8, 0, -0.5 ]\n    seed: beta\n";

// One viewport with a TransformHandles layer on the pot scene; the layer reads its tool through a
// lambda over `tool`, so a test switches between move, rotate, scale and select just by assigning
// that field.
class HandlesView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without an application (no display or no usable OpenGL) every test of the fixture is
    // skipped, with the environment's reason.
    if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
    editor.loadScene(kScene);
    const auto ids = editor.nodesNamed({"Vaso 1", "Vaso 2"});
    // The fixture takes the first id as the one for "Vaso 1" and the second for "Vaso 2"; the size
    // check stops the test before either index is read on a scene that failed to load.
    ASSERT_EQ(ids.size(), 2u);
    pot = ids[0];
    other = ids[1];
    view = std::make_unique<ViewportWidget>(editor.context, editor.scene, editor.viewer, editor.display);
    // The lambda reads `tool` at each call, so later assignments reach the layer without
    // rebuilding it.
    auto layer = std::make_unique<TransformHandles>([this] { return tool; });
    // A raw pointer kept before ownership moves into the view; it stays usable only while `view`
    // lives.
    handles = layer.get();
    view->addInteraction(std::move(layer));
    view->resize(480, 360);
    view->show();
    // Until the stored camera has been applied, projections would use another camera and the
    // computed screen points would miss the handles.
    ASSERT_TRUE(waitFor([&] { return !editor.scene.pendingCamera().has_value(); }))
        << "the stored camera is applied on the first frame";
    // Handles are drawn and picked around the selection, so the pot is selected before any test
    // runs.
    editor.scene.select({pot});
  }

  // The world transform composes the node with its parents, which the group test depends on.
  WorldTransform world(const std::string& id) const { return editor.scene.doc().worldTransform(id); }
  Vec3 centre() const {
    const WorldTransform w = world(pot);
    return {w.x, w.y, w.z};
  }
  QPoint screen(const Vec3& p) const {
    const auto s = view->project(QVector3D(float(p.x), float(p.y), float(p.z)));
    // A point behind the camera records a failure but returns the origin pixel, so the calling
    // test carries on and reports the failure once.
    EXPECT_TRUE(s) << "behind the camera";
    return s ? s->toPoint() : QPoint();
  }
  // Screen points along axis `axis` through the centre at the given distances.
  std::vector<QPoint> alongAxis(int axis, const std::vector<double>& distances) const {
    std::vector<QPoint> path;
    // Distances are in world units from the pot's current centre, which is read at call time,
    // before any drag begins.
    for (double d : distances) path.push_back(screen(centre() + axisVector(axis) * d));
    return path;
  }
  // Screen points on the ring from angle 0 to `degrees`, in steps of at most 10°.
  std::vector<QPoint> alongRing(double degrees) const {
    // Splits the turn into steps of at most 10°: 120° gives 12 steps and 13 points, 405° gives 41
    // steps of about 9.9°, and 0° still gives one step through max.
    const int steps = std::max(1, int(std::ceil(std::abs(degrees) / 10)));
    std::vector<QPoint> path;
    for (int i = 0; i <= steps; ++i) {
      const double a = degrees * kDeg * i / steps;
      // The ring's radius is the handle's world size at the centre, so each point lies on the
      // drawn ring.
      const double r = handleSizeAt(*view, centre());
      // The z term is negated so that a positive angle here comes back as a positive stored
      // rotation, as the 120° case requires.
      path.push_back(screen(centre() + Vec3{std::cos(a) * r, 0, -std::sin(a) * r}));
    }
    return path;
  }
  void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    send(*view, QEvent::MouseButtonPress, at, button, button);
  }
  void moveTo(QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
    // The changed button is NoButton for a move; hover tests pass NoButton as the held buttons
    // too.
    send(*view, QEvent::MouseMove, at, Qt::NoButton, buttons);
  }
  void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    // No buttons are held after a release, so the state sent is NoButton.
    send(*view, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
  }
  // Press on the first point, move through the others, release on the last;
  // `during` runs after each move.
  void drag(const std::vector<QPoint>& path, const std::function<void()>& during = {}) {
    // A failed ASSERT only returns from drag, so the calling test goes on and checks what was
    // stored.
    ASSERT_GE(path.size(), 2u);
    press(path.front());
    for (std::size_t i = 1; i < path.size(); ++i) {
      moveTo(path[i]);
      if (during) during();
    }
    // The release happens where the last move left the pointer, so no extra move precedes it.
    release(path.back());
  }

  HeadlessEditor editor;
  std::string pot, other;
  std::string tool = "move";
  std::unique_ptr<ViewportWidget> view;
  TransformHandles* handles = nullptr;
};

// ---- rotating --------------------------------------------------------------------

TEST_F(HandlesView, RingStoresTheFullTurnInGridStepsOrFreely) {
  struct Case {
    Snap snap;
    double degrees;
    double expected;  // degrees
    double tolerance;
  };
  // With grid snapping 100° lands on 105°, the nearest 15° step; 405° is kept whole rather than
  // wrapped. The free case allows 1° for pixel rounding of the ring points.
  const Case cases[] = {
      {Snap::Grid, 120, 120, 1e-9},  {Snap::Grid, 270, 270, 1e-9}, {Snap::Grid, -45, -45, 1e-9},
      {Snap::Grid, 405, 405, 1e-9},  {Snap::Grid, 100, 105, 1e-9},  {Snap::Free, 100, 100, 1.0},
  };
  tool = "rotate";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << (c.snap == Snap::Grid ? " grid" : " free"));
    editor.scene.setSnap(c.snap);
    // Each case starts from zero rotation, because the drag begins at ring angle 0.
    NodePatch reset;
    reset.rot = 0;
    editor.scene.setNode(pot, reset);
    drag(alongRing(c.degrees));
    EXPECT_NEAR(editor.scene.node(pot)->rot / kDeg, c.expected, c.tolerance);
    // Releasing over bare floor must not clear or change the selection.
    EXPECT_EQ(editor.scene.selection(), IdList{pot});
  }
}

TEST(HandlesInTheEditor, RotatingTo120DegreesIsWrittenToTheSceneFile) {
  if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
  // The editor's own wiring: the tool comes from the interface state.
  HeadlessEditor editor;
  editor.loadScene(kScene);
  const std::string pot = editor.nodesNamed({"Vaso 1"}).at(0);
  UiState ui;
  ViewportWidget view(editor.context, editor.scene, editor.viewer, editor.display);
  // The editor's own wiring installs the interaction layers, with the tool taken from `ui` rather
  // than a test field.
  installViewportEditing(view, ui);
  view.resize(480, 360);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !editor.scene.pendingCamera().has_value(); }));
  editor.scene.select({pot});
  ui.setTool("rotate");

  const WorldTransform w = editor.scene.doc().worldTransform(pot);
  // Same point formula as alongRing, computed on the stored world transform of the pot.
  auto ringPoint = [&](double degrees) {
    const double a = degrees * kDeg;
    const double r = handleSizeAt(view, Vec3{w.x, w.y, w.z});
    const auto s = view.project(QVector3D(float(w.x + std::cos(a) * r), float(w.y), float(w.z - std::sin(a) * r)));
    EXPECT_TRUE(s);
    return s ? s->toPoint() : QPoint();
  };
  send(view, QEvent::MouseButtonPress, ringPoint(0), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(view.handleBusy().busy());
  // While a handle owns the press the camera orbit is switched off, so the drag does not also turn
  // the view.
  EXPECT_FALSE(view.orbit().enabled()) << "the camera stays still while a handle is dragged";
  for (double a = 10; a <= 120; a += 10) {
    send(view, QEvent::MouseMove, ringPoint(a), Qt::NoButton, Qt::LeftButton);
    // Lets the widget paint during the drag, so drawing the dragged handle is exercised too.
    QCoreApplication::processEvents();  // draws the frame with the dragged handle
    EXPECT_TRUE(view.handleBusy().busy());
  }
  // The ring point lies on the empty floor: releasing there keeps the selection.
  send(view, QEvent::MouseButtonRelease, ringPoint(120), Qt::LeftButton, Qt::NoButton);
  QCoreApplication::processEvents();

  // 120 × π/180 ≈ 2.0944 radians.
  EXPECT_NEAR(editor.scene.node(pot)->rot, 2.094, 1e-3);
  EXPECT_EQ(editor.scene.selection(), IdList{pot});
  EXPECT_TRUE(view.orbit().enabled());
  const std::string text = serializeScene(editor.context, editor.scene.doc(), editor.viewer);
  // The serialized scene must show the rotation as the whole number 120, the degree value of the
  // 2.094 radians checked above.
  EXPECT_NE(text.find("rotacao: 120\n"), std::string::npos) << text;
  // Busy is allowed to outlast the release, but must clear within 2000 ms.
  EXPECT_TRUE(waitFor([&] { return !view.handleBusy().busy(); }, 2000)) << "busy only briefly after the release";
}

// ---- moving ----------------------------------------------------------------------

TEST_F(HandlesView, AxisMoveFollowsThePointerAndLandsOnTheGrid) {
  struct Case {
    const char* name;
    Snap snap;
    double by;        // metres along x
    double expected;  // world x
    double tolerance;
  };
  // Grid right: 0.03 + 0.34 = 0.37 snaps to 0.4; grid left: 0.03 − 0.52 = −0.49 snaps to −0.5;
  // free keeps 0.37 up to pixel error.
  const Case cases[] = {
      {"grid, right", Snap::Grid, 0.34, 0.4, 1e-9},
      {"grid, left", Snap::Grid, -0.52, -0.5, 1e-9},
      {"free", Snap::Free, 0.34, 0.37, 0.01},
  };
  tool = "move";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.scene.setSnap(c.snap);
    NodePatch reset;
    reset.pos = Pos3{0.03, 0, 0};
    editor.scene.setNode(pot, reset);
    // The press lands 0.45 out on the x arrow, a middle point lies halfway, and the end lies `by`
    // further out.
    const auto path = alongAxis(0, {0.45, 0.45 + c.by / 2, 0.45 + c.by});
    press(path[0]);
    moveTo(path[1]);
    // After the first move the pot has already moved by about by/2 (0.17 or 0.26), well over 0.05.
    EXPECT_GT(std::abs(world(pot).x - 0.03), 0.05) << "the object follows the pointer before the release";
    moveTo(path[2]);
    release(path[2]);
    const WorldTransform w = world(pot);
    EXPECT_NEAR(w.x, c.expected, c.tolerance);
    EXPECT_NEAR(w.y, 0, 1e-12);
    EXPECT_NEAR(w.z, 0, 1e-12) << "an axis drag moves along that axis only";
  }
}

TEST_F(HandlesView, MovingAMemberOfATurnedScaledGroupSnapsInWorldAndStoresInTheGroup) {
  // Pot and other pot are grouped, then the group is moved, turned a quarter turn and doubled in
  // size, so local and world axes differ.
  const auto group = editor.scene.group(IdList{pot, other});
  ASSERT_TRUE(group);
  NodePatch frame;
  frame.pos = Pos3{0.9, 0, 0.6};
  frame.rot = std::numbers::pi / 2;
  frame.scale = 2;
  editor.scene.setNode(*group, frame);
  editor.scene.select({pot});
  const WorldTransform start = world(pot);

  tool = "move";
  // From 0.4 to 0.7 out along world x: a move of 0.3 metres.
  drag(alongAxis(0, {0.4, 0.5, 0.6, 0.7}));  // 0.3 m along world x
  const WorldTransform w = world(pot);
  EXPECT_NEAR(w.x, snapTo(start.x + 0.3, 0.1), 1e-9);
  // The new x must be a multiple of 0.1 in world space, whatever the group's frame.
  EXPECT_NEAR(std::remainder(w.x, 0.1), 0, 1e-9);
  EXPECT_NEAR(w.z, start.z, 1e-9);
  EXPECT_NEAR(w.y, 0, 1e-9);
  EXPECT_EQ(editor.scene.node(pot)->parent, group) << "still inside its group";
  // The member's own rotation stays 0: an axis move changes only its position inside the group.
  EXPECT_NEAR(editor.scene.node(pot)->rot, 0, 1e-12);
}

TEST_F(HandlesView, HeightNeverGoesBelowTheFloor) {
  struct Case {
    const char* name;
    Snap snap;
    double by;  // metres along y
    double expected;
    double tolerance;
  };
  // "just below, grid": 0.3 − 0.28 = 0.02 rounds down to 0; "a little down": 0.3 − 0.1 = 0.2,
  // within 0.02 for pixels.
  const Case cases[] = {
      {"far below, free", Snap::Free, -1.0, 0, 0},
      {"far below, grid", Snap::Grid, -1.0, 0, 0},
      {"just below, grid", Snap::Grid, -0.28, 0, 0},
      {"a little down, free", Snap::Free, -0.1, 0.2, 0.02},
  };
  tool = "move";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.scene.setSnap(c.snap);
    NodePatch lifted;
    lifted.pos = Pos3{0.03, 0.3, 0};
    editor.scene.setNode(pot, lifted);
    const auto path = alongAxis(1, {0.3, 0.3 + c.by / 3, 0.3 + c.by * 2 / 3, 0.3 + c.by});
    // The floor check runs after every move, not only once the drag has ended.
    drag(path, [&] { EXPECT_GE(world(pot).y, 0) << "not even for a moment"; });
    EXPECT_NEAR(world(pot).y, c.expected, c.tolerance);
    EXPECT_GE(world(pot).y, 0);
    EXPECT_NEAR(world(pot).x, 0.03, 1e-12);
  }
}

TEST_F(HandlesView, FloorSquareMovesAcrossTheFloorOnly) {
  tool = "move";
  editor.scene.setSnap(Snap::Grid);
  const Vec3 c = centre();
  // Inside the square of the floor plane, then 0.3 m along x and −0.2 m along z.
  const Vec3 grab = c + Vec3{0.22, 0, 0.22};
  drag({screen(grab), screen(grab + Vec3{0.15, 0, -0.1}), screen(grab + Vec3{0.3, 0, -0.2})});
  const WorldTransform w = world(pot);
  // From x 0.03, a 0.3 move gives 0.33, which snaps to 0.3; z goes from 0 to −0.2.
  EXPECT_NEAR(w.x, 0.3, 1e-9);
  EXPECT_NEAR(w.z, -0.2, 1e-9);
  EXPECT_NEAR(w.y, 0, 1e-12);
}

// ---- scaling ---------------------------------------------------------------------

TEST_F(HandlesView, AxisScaleIsUniformClampedAndSnapped) {
  struct Case {
    Snap snap;
    double to;  // where the grabbed point (0.4 m out) is dragged
    double expected;
    double tolerance;
  };
  // The point 0.4 out dragged to 0.8 doubles the scale; to 0.1 gives 0.25; to 5.0 gives 12.5, kept
  // at 10; to −0.3 passes the centre and bottoms out at 0.1.
  const Case cases[] = {
      {Snap::Grid, 0.8, 2.0, 1e-9},  {Snap::Grid, 0.1, 0.25, 1e-9}, {Snap::Free, 0.62, 1.55, 0.03},
      {Snap::Grid, 5.0, 10, 1e-9},   {Snap::Free, -0.3, 0.1, 1e-9},
  };
  tool = "scale";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to << (c.snap == Snap::Grid ? " grid" : " free"));
    editor.scene.setSnap(c.snap);
    NodePatch reset;
    reset.scale = 1;
    editor.scene.setNode(pot, reset);
    drag(alongAxis(0, {0.4, (0.4 + c.to) / 2, c.to}));
    const double s = editor.scene.node(pot)->scaleOr1();
    EXPECT_NEAR(s, c.expected, c.tolerance);
    // Every stored scale is rounded to thousandths, snapped or free.
    EXPECT_DOUBLE_EQ(s, std::round(s * 1000) / 1000) << "thousandths";
    EXPECT_NEAR(world(pot).x, 0.03, 1e-12) << "scaling leaves the node in place";
  }
}

// ---- what the handles leave alone --------------------------------------------------------

TEST_F(HandlesView, PressesAwayFromTheHandlesGoToTheLayersBelow) {
  struct Case {
    const char* name;
    std::string tool;
    bool both;  // both pots selected
    bool onAxis;
    Qt::MouseButton button;
    bool taken;
  };
  const Case cases[] = {
      {"on the x axis", "move", false, true, Qt::LeftButton, true},
      {"empty floor", "move", false, false, Qt::LeftButton, false},
      {"select tool", "select", false, true, Qt::LeftButton, false},
      {"two selected", "move", true, true, Qt::LeftButton, false},
      {"right button", "move", false, true, Qt::RightButton, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Busy can outlast the previous case's release, so each case waits for it to clear first.
    ASSERT_TRUE(waitFor([&] { return !view->handleBusy().busy(); }, 2000));
    tool = c.tool;
    editor.scene.select(c.both ? IdList{pot, other} : IdList{pot});
    // The pixel (20, 20) near the corner is taken as a place where no handle is drawn.
    const QPoint at = c.onAxis ? alongAxis(0, {0.5})[0] : QPoint(20, 20);

    // Through the widget.
    press(at, c.button);
    EXPECT_EQ(handles->dragging(), c.taken);
    EXPECT_EQ(view->handleBusy().busy(), c.taken);
    EXPECT_EQ(view->orbit().enabled(), !c.taken);
    release(at, c.button);
    EXPECT_FALSE(handles->dragging());
    EXPECT_TRUE(view->orbit().enabled());

    // The layer's own answer, on one that is not installed.
    TransformHandles loose([&] { return c.tool; });
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), QPointF(view->mapToGlobal(at)), c.button, c.button,
                     Qt::NoModifier);
    EXPECT_EQ(loose.pointerPressed(*view, &down), c.taken);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), QPointF(view->mapToGlobal(at)), c.button,
                   Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(loose.pointerReleased(*view, &up), c.taken);
    // The loose layer's answers must leave the view's orbit on.
    EXPECT_TRUE(view->orbit().enabled());
  }
}

TEST_F(HandlesView, HoverHighlightsThePartUnderThePointer) {
  tool = "move";
  // A move with no button held updates the hovered part.
  moveTo(alongAxis(2, {0.5})[0], Qt::NoButton);
  EXPECT_EQ(handles->hovered(), HandlePart::AxisZ);
  moveTo(QPoint(20, 20), Qt::NoButton);
  EXPECT_EQ(handles->hovered(), HandlePart::None);
  tool = "select";
  moveTo(alongAxis(2, {0.5})[0], Qt::NoButton);
  EXPECT_EQ(handles->hovered(), HandlePart::None) << "no handles with the select tool";
}

// Pictures of the three handle modes for a look by eye, written only when
// MOBRIS_HANDLES_PICTURE names a file prefix.
TEST_F(HandlesView, Pictures) {
  const char* prefix = std::getenv("MOBRIS_HANDLES_PICTURE");
  // An unset or empty variable skips the test.
  if (!prefix || !*prefix) GTEST_SKIP() << "set MOBRIS_HANDLES_PICTURE to write the pictures";
  for (const char* mode : {"move", "rotate", "scale"}) {
    tool = mode;
    view->update();
    // The predicate never holds, so this just waits 300 ms while frames are drawn.
    waitFor([] { return false; }, 300);
    // Each mode is written to "<prefix>-<mode>.png".
    EXPECT_TRUE(view->grabFramebuffer().save(QString("%1-%2.png").arg(prefix, mode)));
  }
}

TEST_F(HandlesView, NodeRemovedDuringADragEndsItCleanly) {
  tool = "move";
  const auto path = alongAxis(0, {0.4, 0.5, 0.6});
  press(path[0]);
  ASSERT_TRUE(handles->dragging());
  // Removing the node mid-drag; the rest of the drag must not resurrect or move it.
  editor.scene.remove(IdList{pot});
  moveTo(path[1]);
  release(path[2]);
  // The drag ends at the release even though its node is gone.
  EXPECT_FALSE(handles->dragging());
  EXPECT_TRUE(view->orbit().enabled());
  EXPECT_TRUE(waitFor([&] { return !view->handleBusy().busy(); }, 2000));
  EXPECT_FALSE(editor.scene.node(pot));
}

}  // namespace
}  // namespace mobris::viewport
