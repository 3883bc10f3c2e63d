// Pointer events on a real viewport with the picking and dragging layer:
// a click selects, a drag moves the object under the pointer, and a release
// outside the widget or elsewhere in the application ends the drag. Needs a
// display (run under xvfb-run -a); skips without one.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "core/scene_pick.h"
#include "ui/viewport/scene_editing.h"
#include "ui/viewport/viewport_widget.h"
#include "export/headless.h"
#include "tests/ui/gl_test_support.h"

namespace mobris::viewport {
namespace {

using testgl::waitFor;

testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

void send(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, target.mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}
void press(QWidget& w, QPointF at, Qt::MouseButton b = Qt::LeftButton) {
  send(w, QEvent::MouseButtonPress, at, b, b);
}
void moveTo(QWidget& w, QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
  send(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
void release(QWidget& w, QPointF at, Qt::MouseButton b = Qt::LeftButton) {
  send(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}

PickRay rayOf(const ViewportWidget& view, QPointF at) {
  const auto [o, d] = view.rayAt(at);
  return PickRay{{o.x(), o.y(), o.z()}, {d.x(), d.y(), d.z()}};
}

// A shown viewport over one pot at the origin, framed and built, with the
// picking layer on it.
struct EditingView : ::testing::Test {
  std::unique_ptr<HeadlessEditor> editor;
  std::unique_ptr<ViewportWidget> view;
  SceneEditing* editing = nullptr;
  std::string pot;

  void SetUp() override {
    if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
    editor = std::make_unique<HeadlessEditor>();
    pot = *editor->scene.add("pot", Pos3{0, 0, 0}, false);
    editor->scene.setSnap(Snap::Free);
    editor->scene.setStack(false);
    editor->scene.fit();
    view = std::make_unique<ViewportWidget>(editor->context, editor->scene, editor->viewer, editor->display);
    auto layer = std::make_unique<SceneEditing>();
    editing = layer.get();
    view->addInteraction(std::move(layer));
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(waitFor([&] { return editor->scene.camera().has_value(); })) << "framed and settled";
    if (!view->errorText().empty()) GTEST_SKIP() << view->errorText();
  }
  void TearDown() override {
    view.reset();
    editor.reset();
  }

  // The pot's middle on screen and the point of the pot the ray through it meets.
  std::pair<QPointF, Vec3> potOnScreen() {
    const double height = editor->scene.extents().at(pot).height;
    const auto at = view->project(QVector3D(0, static_cast<float>(height / 2), 0));
    EXPECT_TRUE(at);
    const QPointF screen = at ? *at : QPointF();
    const auto hits = ScenePicker(editor->context.registry, editor->scene.doc(), editor->display)
                          .cast(rayOf(*view, screen));
    EXPECT_FALSE(hits.empty());
    return {screen, hits.empty() ? Vec3{} : hits.front().point};
  }
  // Where the pointer ray at `screen` meets the horizontal plane at height y.
  Vec3 onPlane(QPointF screen, double y) const {
    const PickRay r = rayOf(*view, screen);
    const double t = (y - r.origin.y) / r.direction.y;
    return r.origin + r.direction * t;
  }
};

TEST_F(EditingView, ClickSelectsAndClickOnEmptySpaceClears) {
  const auto [at, hit] = potOnScreen();
  press(*view, at);
  EXPECT_TRUE(editing->dragging());
  EXPECT_FALSE(view->orbit().enabled()) << "the camera waits during a press on an object";
  release(*view, at);
  EXPECT_FALSE(editing->dragging());
  EXPECT_TRUE(view->orbit().enabled());
  EXPECT_EQ(editor->scene.selection(), IdList{pot});

  // Other buttons are the camera's.
  editor->scene.select({});
  press(*view, at, Qt::RightButton);
  release(*view, at, Qt::RightButton);
  EXPECT_TRUE(editor->scene.selection().empty());

  // A corner holds nothing: a click there empties the selection, a drag does not.
  editor->scene.select({pot});
  press(*view, QPointF(5, 5));
  moveTo(*view, QPointF(40, 5));
  release(*view, QPointF(40, 5));
  EXPECT_EQ(editor->scene.selection(), IdList{pot});
  press(*view, QPointF(5, 5));
  release(*view, QPointF(6, 5));
  EXPECT_TRUE(editor->scene.selection().empty());
  (void)hit;
}

TEST_F(EditingView, DragMovesThePotByThePointerTravelOnItsGrabPlane) {
  const auto [at, hit] = potOnScreen();
  const QPointF to = at + QPointF(40, 12);
  moveTo(*view, at, Qt::NoButton);
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor) << "hovering an object";
  const QVector3D eye = view->camera().position;

  press(*view, at);
  moveTo(*view, at + QPointF(2, 0));  // under the threshold: nothing yet
  EXPECT_NEAR(editor->scene.doc().worldTransform(pot).x, 0, 1e-12);
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
  moveTo(*view, to);
  EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
  const Vec3 expected = onPlane(to, hit.y) - hit;
  const WorldTransform w = editor->scene.doc().worldTransform(pot);
  EXPECT_NEAR(w.x, expected.x, 1e-4);
  EXPECT_NEAR(w.z, expected.z, 1e-4);
  EXPECT_NEAR(w.y, 0, 1e-12);
  EXPECT_GT(std::abs(expected.x), 0.02) << "the pointer travel moved it visibly";
  release(*view, to);
  EXPECT_EQ(editor->scene.selection(), IdList{pot});
  EXPECT_TRUE(view->orbit().enabled());
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
  EXPECT_EQ(view->camera().position, eye) << "the camera stayed put while the pot moved";

  moveTo(*view, QPointF(5, 5), Qt::NoButton);
  EXPECT_NE(view->cursor().shape(), Qt::OpenHandCursor) << "nothing under the pointer";
}

TEST_F(EditingView, ReleaseOutsideOrElsewhereEndsTheDrag) {
  const auto [at, hit] = potOnScreen();
  (void)hit;
  // Released outside the widget's area.
  press(*view, at);
  moveTo(*view, at + QPointF(30, 0));
  release(*view, QPointF(-20, -20));
  EXPECT_FALSE(editing->dragging());
  EXPECT_TRUE(view->orbit().enabled());
  const double x = editor->scene.doc().worldTransform(pot).x;
  moveTo(*view, at + QPointF(60, 0), Qt::NoButton);
  EXPECT_EQ(editor->scene.doc().worldTransform(pot).x, x) << "moves after the release do nothing";

  // Released over another window: handled one turn of the event loop later.
  QWidget other;
  other.resize(50, 50);
  other.show();
  press(*view, at + QPointF(30, 0));
  ASSERT_TRUE(editing->dragging());
  release(other, QPointF(10, 10));
  EXPECT_TRUE(editing->dragging()) << "not at once";
  EXPECT_TRUE(waitFor([&] { return !editing->dragging(); }));
  EXPECT_TRUE(view->orbit().enabled());
}

}  // namespace
}  // namespace mobris::viewport
