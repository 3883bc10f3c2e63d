// Library tiles dragged into the 3D view with real pointer input: the X
// server's own pointer, moved and pressed with xdotool, on a window holding
// the library and a viewport. The program runs its own Xvfb so that nothing
// else on a shared display can take the pointer's events; it skips when Xvfb,
// xdotool or OpenGL 3.3 is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>

#include "core/pointer_drag.h"
#include "core/scene_pick.h"
#include "ui/panels/library_panel.h"
#include "ui/viewport/scene_editing.h"
#include "ui/viewport/viewport_widget.h"
#include "export/headless.h"
#include "tests/ui/gl_test_support.h"
#include "tests/ui/x_input_support.h"

namespace mobris::viewport {
namespace {

using testgl::waitFor;

using xinput::clickWithPointer;
using xinput::dragWithPointer;
using xinput::settle;

// The display first, so that it is torn down after the application.
xinput::PrivateDisplay& gDisplay = xinput::privateDisplay();
testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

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
  // The pixels around it must snap to the same spot, so that the pointer
  // landing a pixel or two away cannot change the cell.
  const auto snappedAt = [&](QPointF at) -> std::optional<std::pair<double, double>> {
    const auto hits = picker().cast(rayOf(*view, at));
    if (hits.empty() || hits.front().node != pot || hits.front().normal.y < kSupportMinNormalY) return std::nullopt;
    const auto support = picker().supportAmong(hits, {});
    if (!support) return std::nullopt;
    return std::pair{roundTo(support->point.x, 0.1), roundTo(support->point.z, 0.1)};
  };
  std::optional<QPointF> target;
  std::optional<Support> under;
  double x = 0, z = 0;
  for (int dy = 0; dy < 120 && !target; ++dy) {
    const QPointF at = *top + QPointF(0, dy);
    const auto spot = snappedAt(at);
    if (!spot) continue;
    bool steady = true;
    for (const QPointF step : {QPointF(-3, 0), QPointF(3, 0), QPointF(0, -3), QPointF(0, 3)})
      steady = steady && snappedAt(at + step) == spot;
    if (!steady) continue;
    std::tie(x, z) = *spot;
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
