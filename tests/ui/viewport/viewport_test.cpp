// The viewport's camera arithmetic, its camera persistence, the scene
// drawing shared by the view and `--render`, and the widget itself. The
// picture tests need an OpenGL 3.3 context (run under xvfb-run -a) and skip
// with a message otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include "ui/render/offscreen.h"
#include "ui/render/renderer.h"
#include "ui/viewport/camera_math.h"
#include "ui/viewport/camera_persistence.h"
#include "ui/viewport/render_command.h"
#include "ui/viewport/scene_frame.h"
#include "ui/viewport/viewport_handle.h"
#include "ui/viewport/viewport_widget.h"
#include "export/headless.h"
#include "procedural/materials/leaf_textures.h"
#include "tests/ui/gl_test_support.h"

namespace mobris::viewport {
namespace {

// Used for degree-to-radian conversions and turn arithmetic below.
constexpr double kPi = 3.14159265358979323846;

using testgl::waitFor;

// One GL environment, with widgets, shared by every test; tests check application() or renderer()
// and skip with its reason when either is missing.
testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

// Compares axis by axis so a failure names the axis that is off.
void expectNear(const QVector3D& a, const QVector3D& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x(), b.x(), tolerance);
  EXPECT_NEAR(a.y(), b.y(), tolerance);
  EXPECT_NEAR(a.z(), b.z(), tolerance);
}

// ---- framing ----------------------------------------------------------------

TEST(Framing, DistanceFollowsTheBoxAndNarrowViews) {
  // The expected distance is hypot(vertical extent, span) × 0.5 / tan 15° × 1.25; for the empty
  // box hypot(0.3, 0.6) ≈ 0.671, giving ≈ 0.335 / 0.268 × 1.25 ≈ 1.565.
  const double tan15 = std::tan(15 * kPi / 180);
  struct Case {
    double height, minY, span, aspect;
    double expected;
  };
  const double empty = std::hypot(0.3, 0.6) * 0.5 / tan15 * 1.25;
  // At aspect 1 and above the box alone counts; below 1 the distance is divided by the aspect (0.5
  // doubles it), and 0 is treated as 1. In the last row the vertical extent is height minus minY:
  // 2.0 − (−0.5) = 2.5.
  const Case cases[] = {
      {0.3, 0, 0.6, 1.6, empty},                 // wide views use the box alone
      {0.3, 0, 0.6, 1.0, empty},
      {0.3, 0, 0.6, 0.5, empty * 2},             // narrow views step back
      {0.3, 0, 0.6, 0.0, empty},                 // a broken aspect counts as 1
      {2.0, -0.5, 1.0, 1.5, std::hypot(2.5, 1.0) * 0.5 / tan15 * 1.25},  // below the floor counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.minY << " " << c.span << " " << c.aspect);
    EXPECT_NEAR(framingDistance(c.height, c.minY, c.span, c.aspect), c.expected, 1e-9);
  }
}

TEST(Framing, EmptySceneLooksAtItsCentreAlongTheCurrentDirection) {
  const SceneBox empty;  // span 0.6, height 0.3
  const render::Camera start = initialCamera();
  const render::Camera framed = framedCamera(empty, 1.6, start);
  // The framed camera looks at half the empty box's height (0.15), keeps the start direction at
  // distance d, and sets near and far planes to d/100 and d×100.
  const double d = framingDistance(0.3, 0, 0.6, 1.6);
  expectNear(framed.target, QVector3D(0, 0.15f, 0));
  EXPECT_NEAR((framed.position - framed.target).length(), d, 1e-5);
  expectNear((framed.position - framed.target).normalized(), (start.position - start.target).normalized());
  EXPECT_NEAR(framed.nearPlane, d / 100, 1e-6);
  EXPECT_NEAR(framed.farPlane, d * 100, 1e-3);
}

TEST(Framing, OffCentreBoxAndDegenerateCamera) {
  SceneBox box;
  box.cx = 2;
  box.cz = -1;
  box.height = 1.2;
  box.minY = 0.2;
  box.span = 3;
  render::Camera collapsed = initialCamera();
  collapsed.position = collapsed.target;  // no direction to keep
  // Target y is (height + minY) / 2 = (1.2 + 0.2) / 2 = 0.7 above the box centre; with position
  // equal to target there is no direction, so the start camera's direction is used.
  const render::Camera framed = framedCamera(box, 2, collapsed);
  expectNear(framed.target, QVector3D(2, 0.7f, -1));
  const render::Camera start = initialCamera();
  expectNear((framed.position - framed.target).normalized(), (start.position - start.target).normalized());
}

// ---- presets and the orbit control ---------------------------------------------

TEST(Presets, KeepTheDistanceAndFaceTheirDirection) {
  // The camera sits 3 units along +z from an off-origin target; each preset must keep that target
  // and distance and point along its own direction, and labels must follow the cameraPresets
  // order.
  render::Camera camera = initialCamera();
  camera.target = QVector3D(1, 0.5f, -2);
  camera.position = camera.target + QVector3D(0, 0, 3);
  const char* ids[] = {"persp", "top", "front", "side"};
  const char* labels[] = {"Perspectiva", "Topo", "Frente", "Lado"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_STREQ(cameraPresets()[i].label, labels[i]);
    const auto direction = presetDirection(ids[i]);
    ASSERT_TRUE(direction);
    const render::Camera moved = cameraFacing(camera, *direction);
    expectNear(moved.target, camera.target);
    EXPECT_NEAR((moved.position - moved.target).length(), 3, 1e-4);
    expectNear((moved.position - moved.target).normalized(), direction->normalized());
  }
  // An unknown preset id gives no direction.
  EXPECT_FALSE(presetDirection("diagonal"));
}

TEST(OrbitControl, DampingSpreadsAnOrbitOverFramesAndEndsAtTheFullTurn) {
  OrbitControl orbit;
  const float startTheta = std::atan2(orbit.camera().position.x(), orbit.camera().position.z());
  const float distance = (orbit.camera().position - orbit.camera().target).length();
  // A drag of a tenth of the view height turns by 2π/10 in total.
  orbit.orbitBy(-80, 0, 800);
  ASSERT_TRUE(orbit.update());
  const QVector3D offset1 = orbit.camera().position - orbit.camera().target;
  // The first update applies a fixed share of the pending turn: 0.05 × 2π/10 ≈ 0.0314 rad.
  EXPECT_NEAR(std::atan2(offset1.x(), offset1.z()) - startTheta, 0.05 * 2 * kPi / 10, 1e-4);
  int frames = 1;
  // Capped at 2000 frames so a control that never settles fails instead of hanging.
  while (orbit.animating() && frames < 2000) {
    orbit.update();
    ++frames;
  }
  EXPECT_FALSE(orbit.animating());
  const QVector3D offset = orbit.camera().position - orbit.camera().target;
  EXPECT_NEAR(std::atan2(offset.x(), offset.z()) - startTheta, 2 * kPi / 10, 1e-3);
  EXPECT_NEAR(offset.length(), distance, 1e-4);  // orbiting keeps the distance
  EXPECT_FALSE(orbit.update());                  // settled: nothing moves
}

// Every way the camera can reach straight above (or below) its target: the
// view stays finite and orthonormal, the target sits in the middle of the
// picture, and the floor around it is drawn, spread out, not collapsed.
TEST(OrbitControl, ViewsAtAndNearThePoleShowTheFloor) {
  const QVector3D target(0.3f, 0.72f, -0.2f);
  // A view passes when its matrix is finite with determinant 1, the target maps to the picture's
  // centre, and floor points at the target and a tenth of the distance along x and z land inside
  // the clip box at least 0.05 apart.
  auto checkView = [&](const render::Camera& camera, const std::string& label) {
    SCOPED_TRACE(label);
    const QMatrix4x4 view = camera.view();
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(view.constData()[i])) << i;
    EXPECT_NEAR(view.determinant(), 1.0, 1e-4);
    const QMatrix4x4 clip = camera.projection(1.5f) * view;
    const QVector3D centre = clip.map(camera.target);
    EXPECT_NEAR(centre.x(), 0, 1e-3);
    EXPECT_NEAR(centre.y(), 0, 1e-3);
    // Floor points a little around the target land inside the picture and
    // apart from each other.
    const float reach = 0.1f * (camera.position - camera.target).length();
    const QVector3D floorCentre(camera.target.x(), 0, camera.target.z());
    std::vector<QVector3D> seen;
    for (const QVector3D step : {QVector3D(0, 0, 0), QVector3D(reach, 0, 0), QVector3D(0, 0, reach)}) {
      const QVector3D p = clip.map(floorCentre + step);
      EXPECT_TRUE(std::abs(p.x()) < 1 && std::abs(p.y()) < 1 && std::abs(p.z()) < 1) << p.x() << " " << p.y();
      seen.push_back(p);
    }
    EXPECT_GT(std::hypot(seen[1].x() - seen[0].x(), seen[1].y() - seen[0].y()), 0.05f);
    EXPECT_GT(std::hypot(seen[2].x() - seen[0].x(), seen[2].y() - seen[0].y()), 0.05f);
  };
  const struct {
    const char* label;
    QVector3D direction;
  } directions[] = {
      {"exactly above", QVector3D(0, 1, 0)},
      {"a hair off the pole", QVector3D(0, 1, 1e-7f)},
      {"the Topo preset", *presetDirection("top")},
      {"above, leaning to +x", QVector3D(1e-6f, 1, 0)},
      {"exactly below", QVector3D(0, -1, 0)},
      {"the usual perspective", *presetDirection("persp")},
  };
  for (const auto& d : directions) {
    render::Camera camera = initialCamera();
    camera.target = target;
    camera.position = target + d.direction.normalized() * 7.2f;
    checkView(camera, std::string(d.label) + ", as stored");
    if (d.direction.y() < 0) continue;  // below the floor: only the bare view matters
    OrbitControl restored;  // as a scene file brings it back, then a few frames
    restored.setCamera(camera);
    for (int i = 0; i < 5; ++i) restored.update();
    checkView(restored.camera(), std::string(d.label) + ", restored");
    // Framing an empty box from a pole direction must also give a usable view.
    checkView(framedCamera(SceneBox{}, 1.5, camera), std::string(d.label) + ", framed");
    OrbitControl turned;  // the preset menu turns the camera there smoothly
    turned.turnTo(d.direction);
    // The smooth turn is run for at most 200 frames.
    for (int i = 0; i < 200 && turned.turning(); ++i) turned.update();
    checkView(turned.camera(), std::string(d.label) + ", turned to");
  }
  // A long drag upward runs into the pole and stays there, viewable.
  OrbitControl dragged;
  // The third argument is the view height, as in the damping test above: 5000 pixels over 800 is
  // about 39 rad upward, far past the pole, so the offset must end almost straight up.
  dragged.orbitBy(0, 5000, 800);
  for (int i = 0; i < 600 && dragged.animating(); ++i) dragged.update();
  const QVector3D offset = dragged.camera().position - dragged.camera().target;
  EXPECT_GT(offset.y() / offset.length(), 0.9999f);
  checkView(dragged.camera(), "dragged to the top");
  // ...and a drag from there still orbits (left-right turns the picture).
  const QVector3D before = dragged.camera().view().row(0).toVector3D();
  dragged.orbitBy(200, 0, 800);
  for (int i = 0; i < 600 && dragged.animating(); ++i) dragged.update();
  EXPECT_LT(QVector3D::dotProduct(before, dragged.camera().view().row(0).toVector3D()), 0.9f);
  checkView(dragged.camera(), "turned at the top");
}

// Broken numbers in a stored camera still give a finite, invertible picture.
TEST(OrbitControl, BrokenCameraNumbersStillGiveAFinitePicture) {
  // NaN and infinity go into the field of view and far plane, and aspect 0 goes into the
  // projection.
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* label;
    float fov, nearPlane, farPlane, aspect;
  } cases[] = {
      {"zero near", 30, 0, 100, 1.5f},          {"far before near", 30, 1, 0.5f, 1.5f},
      {"not-a-number field", nan, 0.1f, 100, 1.5f}, {"infinite far", 30, 0.1f, inf, 1.5f},
      {"zero aspect", 30, 0.1f, 100, 0},        {"field of 180°", 180, 0.1f, 100, 1.5f},
  };
  for (const auto& c : cases) {
    render::Camera camera = initialCamera();
    camera.fovY = c.fov;
    camera.nearPlane = c.nearPlane;
    camera.farPlane = c.farPlane;
    // For each case the projection-view product and its inverse must be finite and invertible.
    const QMatrix4x4 m = camera.projection(c.aspect) * camera.view();
    bool invertible = false;
    const QMatrix4x4 back = m.inverted(&invertible);
    EXPECT_TRUE(invertible) << c.label;
    for (int i = 0; i < 16; ++i) {
      EXPECT_TRUE(std::isfinite(m.constData()[i])) << c.label;
      EXPECT_TRUE(std::isfinite(back.constData()[i])) << c.label;
    }
  }
}

TEST(OrbitControl, SlowFramesGlideAsFarInTheSameTimeAndComeToRest) {
  // theta is the offset's angle about the vertical axis.
  auto theta = [](const OrbitControl& orbit) {
    const QVector3D o = orbit.camera().position - orbit.camera().target;
    return std::atan2(o.x(), o.z());
  };
  OrbitControl fast, slow;
  fast.orbitBy(-200, 0, 800);
  slow.orbitBy(-200, 0, 800);
  // Fifteen frames at 1/60 s add up to 0.25 s; one frame of 0.25 s must reach the same angle
  // within 1e-4, so damping follows elapsed time and not frame count.
  for (int i = 0; i < 15; ++i) fast.update(1.0f / 60);
  slow.update(0.25f);  // one frame as long as fifteen
  EXPECT_NEAR(theta(slow), theta(fast), 1e-4);
  // At four frames a second the view is at rest within three seconds, at the full turn.
  for (int i = 0; i < 11 && slow.animating(); ++i) slow.update(0.25f);
  EXPECT_FALSE(slow.animating());
  while (fast.animating()) fast.update(1.0f / 60);
  EXPECT_NEAR(theta(slow), theta(fast), 1e-4);
}

TEST(OrbitControl, AutoRotationTurnsOncePerFortySecondsUnlessInteracting) {
  OrbitControl orbit;
  orbit.setAutoRotate(true);
  auto theta = [&] {
    const QVector3D o = orbit.camera().position - orbit.camera().target;
    return std::atan2(o.x(), o.z());
  };
  const float before = theta();
  for (int i = 0; i < 60; ++i) orbit.update();  // one second at 60 frames per second
  // Damped: the share still pending is small after 60 frames of a steady step.
  double turned = std::remainder(double(before) - theta(), 2 * kPi);
  EXPECT_GT(turned, 0);
  EXPECT_LT(turned, 60 * 2 * kPi / 3600 * 1.5 + 1e-6);
  // After 600 more frames the damping has caught up, so one frame turns by exactly the steady
  // step.
  for (int i = 0; i < 600; ++i) orbit.update();
  const float a = theta();
  orbit.update();
  EXPECT_NEAR(std::remainder(double(a) - theta(), 2 * kPi), 2 * kPi / 3600 * 1.5, 1e-4);

  orbit.setInteracting(true);
  // While interacting, auto-rotation adds nothing; once the pending delta runs out, one more frame
  // must leave the angle unchanged within 1e-6.
  for (int i = 0; i < 400; ++i) orbit.update();  // lets the remaining delta run out
  const float held = theta();
  orbit.update();
  EXPECT_NEAR(theta(), held, 1e-6);
}

TEST(OrbitControl, PanMovesTargetAndCameraTogetherAndDollyScalesTheDistance) {
  OrbitControl orbit;
  const render::Camera start = orbit.camera();
  // A 50-pixel pan, run to rest, must shift the target while leaving the camera's offset from it
  // unchanged.
  orbit.panBy(50, 0, 800);
  while (orbit.animating()) orbit.update();
  const QVector3D shift = orbit.camera().target - start.target;
  EXPECT_GT(shift.length(), 1e-3);
  expectNear(orbit.camera().position - orbit.camera().target, start.position - start.target);
  // Dragging right moves the scene right: the target goes left on screen.
  const QVector3D right = QVector3D::crossProduct((start.target - start.position).normalized(), start.up);
  EXPECT_LT(QVector3D::dotProduct(shift, right), 0);

  const float distance = (orbit.camera().position - orbit.camera().target).length();
  // A dolly of 0.5 halves the distance within a single update.
  orbit.dollyBy(0.5f);
  orbit.update();
  EXPECT_NEAR((orbit.camera().position - orbit.camera().target).length(), distance * 0.5f, 1e-5);
  orbit.dollyBy(0);  // ignored
  orbit.dollyBy(std::nanf(""));
  // Zero and NaN dollies are both ignored, so update reports that nothing moved.
  EXPECT_FALSE(orbit.update());
}

TEST(OrbitControl, AxisTurnIsSmoothAndAtMostOneTurnPerSecond) {
  OrbitControl orbit;
  const float distance = (orbit.camera().position - orbit.camera().target).length();
  const QVector3D from = (orbit.camera().position - orbit.camera().target).normalized();
  const QVector3D goal(-1, 0, 0);
  // The angle to travel, from the start direction to −x, sets the least time the turn may take.
  const float angle = std::acos(QVector3D::dotProduct(from, goal));
  orbit.turnTo(goal);
  orbit.update(0.01f);
  const QVector3D after = (orbit.camera().position - orbit.camera().target).normalized();
  // One 0.01 s step turns by 2π × 0.01 rad, the limit of one full turn a second.
  EXPECT_NEAR(std::acos(std::clamp(QVector3D::dotProduct(from, after), -1.0f, 1.0f)), 2 * kPi * 0.01, 1e-3);
  EXPECT_TRUE(orbit.turning());
  float elapsed = 0.01f;
  // Steps of 0.01 s, capped at 5 s; the elapsed time must reach angle / 2π seconds, less one
  // step's slack, because the speed is capped.
  while (orbit.turning() && elapsed < 5) {
    orbit.update(0.01f);
    elapsed += 0.01f;
  }
  // The turn ends exactly on the goal direction, at the starting distance.
  EXPECT_GE(elapsed + 0.011f, angle / (2 * kPi));
  expectNear((orbit.camera().position - orbit.camera().target).normalized(), goal);
  EXPECT_NEAR((orbit.camera().position - orbit.camera().target).length(), distance, 1e-4);
}

// ---- camera persistence ----------------------------------------------------------

TEST(CameraPersistence, WritesOnceAfterTheLastChangeHasSettled) {
  // Needs the Qt application because the write waits on a timer that runs through the event loop.
  if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
  int writes = 0;
  render::Camera written;
  // The sink counts writes and keeps the camera it was given; writes wait kCameraPersistMs after
  // the last change.
  CameraPersistence persistence(
      [&](const render::Camera& c) {
        ++writes;
        written = c;
      },
      kCameraPersistMs);
  render::Camera camera = initialCamera();
  QElapsedTimer sinceLast;
  // Five changes in a row (x = 0 to 4), with events processed after each; every change restarts
  // the wait, so nothing is written yet.
  for (int i = 0; i < 5; ++i) {
    camera.position.setX(float(i));
    persistence.changed(camera);
    sinceLast.start();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(writes, 0);
  ASSERT_TRUE(waitFor([&] { return writes > 0; }));
  EXPECT_GE(sinceLast.elapsed(), kCameraPersistMs - 5);  // timers never fire early
  EXPECT_EQ(writes, 1);
  // Only the last camera, x = 4, is written, and no write remains pending.
  EXPECT_FLOAT_EQ(written.position.x(), 4);
  EXPECT_FALSE(persistence.pending());
}

// ---- the drawn scene -------------------------------------------------------------

class SceneDrawing : public ::testing::Test {
 protected:
  // Skips without a renderer; otherwise adds one pot at the origin with the seed "vitrine", so
  // every picture draws the same pot.
  void SetUp() override {
    gl = gEnvironment.renderer();
    if (!gl) GTEST_SKIP() << gEnvironment.skipReason();
    pot = *editor.scene.add("pot", Pos3{0, 0, 0}, false);
    editor.scene.node(pot)->object->setSeed("vitrine", false);
    syncDisplay(editor.display);
  }

  // Renders a 320×200 picture from the start camera; empty clears the draw list to leave the bare
  // studio, and tweak edits the frame before it is drawn.
  QImage draw(const std::function<void(SceneFrame&)>& tweak = {}, bool empty = false) {
    syncDisplay(editor.display);
    SceneFrame frame = buildSceneFrame(editor.scene, editor.display, editor.viewer);
    if (empty) frame.list = {};
    if (tweak) tweak(frame);
    const render::Camera camera = startCamera(editor.scene, double(kSize.width()) / kSize.height());
    return gl->render(frame.list, camera, frame.settings, kSize);
  }

  // Integer Rec. 709 luma: the weights sum to 10000, so white (255, 255, 255) gives 255.
  static int luminance(QRgb c) { return (qRed(c) * 2126 + qGreen(c) * 7152 + qBlue(c) * 722) / 10000; }
  // True when any channel differs by more than `by`.
  static bool differs(QRgb a, QRgb b, int by = 8) {
    return std::abs(qRed(a) - qRed(b)) > by || std::abs(qGreen(a) - qGreen(b)) > by ||
           std::abs(qBlue(a) - qBlue(b)) > by;
  }
  // Pixels where the object itself is drawn (shadows off against the bare studio).
  std::vector<bool> objectMask() {
    const QImage bare = draw({}, true);
    const QImage plain = draw([](SceneFrame& f) { f.settings.shadows = false; });
    // The mask is indexed y × width + x and is true where the bare studio and the pot drawn
    // without shadows differ by more than 8 in some channel.
    std::vector<bool> mask(std::size_t(kSize.width()) * kSize.height());
    for (int y = 0; y < kSize.height(); ++y)
      for (int x = 0; x < kSize.width(); ++x)
        mask[std::size_t(y) * kSize.width() + x] = differs(bare.pixel(x, y), plain.pixel(x, y));
    return mask;
  }
  QColor meanOver(const QImage& image, const std::vector<bool>& mask) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < kSize.height(); ++y)
      for (int x = 0; x < kSize.width(); ++x)
        if (mask[std::size_t(y) * kSize.width() + x]) {
          const QRgb c = image.pixel(x, y);
          r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
        }
    // An empty mask gives an invalid QColor instead of dividing by zero.
    if (n == 0) return {};
    return QColor(int(r / n), int(g / n), int(b / n));
  }
  static int count(const std::vector<bool>& mask) { return int(std::count(mask.begin(), mask.end(), true)); }

  // The picture size shared by draw, the masks and the loops over pixels.
  static inline const QSize kSize{320, 200};
  render::OffscreenRenderer* gl = nullptr;
  HeadlessEditor editor;
  std::string pot;
};

TEST_F(SceneDrawing, FramedPotFillsTheMiddleAndCastsASoftShadowBesideIt) {
  const std::vector<bool> mask = objectMask();
  // The pot is framed: it covers the middle and a fair share of the view.
  int middle = 0;
  // The 40×40 square from (140, 80) to (179, 119) must be more than three quarters object (1200 of
  // 1600 pixels), and the whole mask more than 1/20 of 64000, i.e. 3200 pixels.
  for (int y = 80; y < 120; ++y)
    for (int x = 140; x < 180; ++x) middle += mask[std::size_t(y) * kSize.width() + x];
  EXPECT_GT(middle, 40 * 40 * 3 / 4);
  EXPECT_GT(count(mask), kSize.width() * kSize.height() / 20);

  const QImage lit = draw();
  const QImage unshadowed = draw([](SceneFrame& f) { f.settings.shadows = false; });
  // Outside the object, d is luma without shadows minus luma with them: d ≥ 2 counts as shadow and
  // d ≤ −2 as lightening; shadows must only darken, cover more than 200 pixels and show at least
  // three distinct depths.
  int darker = 0, lighter = 0;
  std::set<int> depths;
  for (int y = 0; y < kSize.height(); ++y)
    for (int x = 0; x < kSize.width(); ++x) {
      if (mask[std::size_t(y) * kSize.width() + x]) continue;
      const int d = luminance(unshadowed.pixel(x, y)) - luminance(lit.pixel(x, y));
      if (d >= 2) {
        ++darker;
        depths.insert(d);
      } else if (d <= -2) {
        ++lighter;
      }
    }
  EXPECT_GT(darker, 200);
  EXPECT_EQ(lighter, 0);
  EXPECT_GE(depths.size(), 3u) << "a soft shadow fades through several levels";
}

TEST_F(SceneDrawing, ClaySurfacePaintsTheObjectInTheClayColour) {
  const std::vector<bool> mask = objectMask();
  // The clay surface is drawn with two clay colours; the object's mean colour must lean red, then
  // blue, by the margins below.
  StylePatch patch;
  patch.surface = "argila";
  patch.clay = "#c8402a";
  editor.context.style.set(patch);
  const QColor reddish = meanOver(draw(), mask);
  patch.clay = "#2a50c8";
  editor.context.style.set(patch);
  const QColor bluish = meanOver(draw(), mask);
  EXPECT_GT(reddish.red(), reddish.green() + 30);
  EXPECT_GT(reddish.red(), reddish.blue() + 30);
  EXPECT_GT(bluish.blue(), bluish.red() + 30);
  EXPECT_GT(bluish.blue(), bluish.green() + 10);
}

TEST_F(SceneDrawing, WireframeChangesThePicture) {
  const std::vector<bool> mask = objectMask();
  const QImage solid = draw();
  // Wireframe set through the viewer record reaches the frame settings; the pictures must then
  // differ by more than 12 on at least a tenth as many pixels as the object covers.
  editor.viewer.set(Record{{"wireframe", Value(true)}});
  EXPECT_TRUE(buildSceneFrame(editor.scene, editor.display, editor.viewer).settings.wireframe);
  const QImage wire = draw();
  int changed = 0;
  for (int y = 0; y < kSize.height(); ++y)
    for (int x = 0; x < kSize.width(); ++x) changed += differs(solid.pixel(x, y), wire.pixel(x, y), 12);
  EXPECT_GT(changed, count(mask) / 10);
}

TEST_F(SceneDrawing, EnvironmentIntensityBrightensTheObjectMonotonically) {
  const std::vector<bool> mask = objectMask();
  // Starts at −1 so that even a black object at intensity 0 passes; each higher intensity must
  // give strictly higher luma.
  int previous = -1;
  for (double intensity : {0.0, 0.3, 0.6, 1.0, 1.5}) {
    SCOPED_TRACE(intensity);
    editor.viewer.set(Record{{"envIntensity", Value(intensity)}});
    const QColor mean = meanOver(draw(), mask);
    const int level = luminance(mean.rgb());
    EXPECT_GT(level, previous);
    previous = level;
  }
}

TEST_F(SceneDrawing, SelectionGroupAndJoinRingsFollowTheNodes) {
  // A second pot at x = 1; selecting one pot gives a single ring in the object colour and no join
  // label.
  const std::string other = *editor.scene.add("pot", Pos3{1, 0, 0}, false);
  syncDisplay(editor.display);
  editor.scene.select({pot});
  SceneFrame frame = buildSceneFrame(editor.scene, editor.display, editor.viewer);
  ASSERT_EQ(frame.list.overlays.size(), 1u);
  EXPECT_EQ(frame.list.overlays[0].color, render::kSelectedObjectRing);
  EXPECT_FALSE(frame.joinLabel);

  const auto group = editor.scene.group(IdList{pot, other});
  ASSERT_TRUE(group);
  editor.scene.select({*group});
  frame = buildSceneFrame(editor.scene, editor.display, editor.viewer);
  ASSERT_EQ(frame.list.overlays.size(), 1u);
  EXPECT_EQ(frame.list.overlays[0].color, render::kSelectedGroupRing);
  // The group ring is centred on the enclosing circle, between the two pots.
  const QVector3D centre = frame.list.overlays[0].model.map(QVector3D());
  const WorldTransform a = editor.scene.doc().worldTransform(pot);
  const WorldTransform b = editor.scene.doc().worldTransform(other);
  EXPECT_GT(centre.x(), std::min(a.x, b.x));
  EXPECT_LT(centre.x(), std::max(a.x, b.x));

  editor.scene.select({});
  // A join target gets its own ring and the label "solte para juntar", placed above the target at
  // y + (height + 0.05) × scale.
  editor.scene.setJoinTarget(other);
  frame = buildSceneFrame(editor.scene, editor.display, editor.viewer);
  ASSERT_EQ(frame.list.overlays.size(), 1u);
  EXPECT_EQ(frame.list.overlays[0].color, render::kJoinTargetRing);
  ASSERT_TRUE(frame.joinLabel);
  EXPECT_EQ(frame.joinLabel->text, "solte para juntar");
  const Extent extent = editor.scene.extents().at(other);
  EXPECT_NEAR(frame.joinLabel->position.y(), b.y + (extent.height + 0.05) * b.scale, 1e-4);
  EXPECT_NEAR(frame.joinLabel->position.x(), b.x, 1e-4);
}

TEST_F(SceneDrawing, MeshesFollowWorldTransformsAndLeaveWithTheirNodes) {
  NodePatch patch;
  // Moves the pot to (0.5, 0, −0.25), turns it a quarter turn and scales it by 2.
  patch.pos = Pos3{0.5, 0, -0.25};
  patch.rot = kPi / 2;
  patch.scale = 2;
  editor.scene.setNode(pot, patch);
  syncDisplay(editor.display);
  SceneFrame frame = buildSceneFrame(editor.scene, editor.display, editor.viewer);
  ASSERT_FALSE(frame.list.items.empty());
  for (const auto& item : frame.list.items) {
    // Multiplying by (1, 0, 1) drops y, so only the x and z of the placed origin are compared.
    expectNear(item.model.map(QVector3D(0, 0, 0)) * QVector3D(1, 0, 1), QVector3D(0.5f, 0, -0.25f));
    // A quarter turn about Y sends +X to −Z, scaled by 2.
    expectNear(item.model.mapVector(QVector3D(1, 0, 0)), QVector3D(0, 0, -2));
  }
  // Only a weak pointer is kept and the frame is cleared, so after removal the mesh can outlive it
  // only if the display still holds it.
  std::weak_ptr<const Geometry> geometry = frame.list.items[0].geometry;
  frame = {};
  editor.scene.remove(IdList{pot});
  syncDisplay(editor.display);
  EXPECT_TRUE(buildSceneFrame(editor.scene, editor.display, editor.viewer).list.items.empty());
  EXPECT_TRUE(geometry.expired()) << "nothing keeps the meshes of a removed object";
  EXPECT_EQ(editor.scene.extents().count(pot), 0u);
}

// ---- the widget ------------------------------------------------------------------

TEST(ViewportWidget, FramesTheSceneAndPersistsTheCamera) {
  if (!gEnvironment.renderer()) GTEST_SKIP() << gEnvironment.skipReason();
  HeadlessEditor editor;
  editor.scene.add("pot", Pos3{0, 0, 0}, false);
  editor.scene.fit();
  ViewportWidget view(editor.context, editor.scene, editor.viewer, editor.display);
  view.resize(400, 250);
  view.show();
  ASSERT_TRUE(waitFor([&] { return editor.scene.camera().has_value(); }))
      << "the camera is stored 250 ms after framing";
  // A GL failure is reported through errorText, and the test skips on it.
  if (!view.errorText().empty()) GTEST_SKIP() << view.errorText();
  const SceneBox box = editor.scene.doc().sceneBox();
  // The framed target is the box centre, with y midway between minY and the height, and its
  // distance is framingDistance at aspect 400/250 = 1.6.
  expectNear(view.camera().target, QVector3D(box.cx, (box.height + box.minY) / 2, box.cz), 1e-4f);
  const double d = framingDistance(box.height, box.minY, box.span, 400.0 / 250.0);
  EXPECT_NEAR((view.camera().position - view.camera().target).length(), d, 1e-3);
  EXPECT_NEAR(editor.scene.camera()->target[1], (box.height + box.minY) / 2, 1e-4);

  // A preset moves the camera at once and is persisted in turn.
  view.showTop();
  const QVector3D top = (view.camera().position - view.camera().target).normalized();
  EXPECT_GT(top.y(), 0.999f);
  ASSERT_TRUE(waitFor([&] { return editor.scene.camera()->pos[1] > editor.scene.camera()->target[1] + d * 0.99; }));

  // A restored pose takes the place of framing.
  editor.loadScene("camera:\n  posicao: [ 3, 2, 1 ]\n  alvo: [ 0, 0.5, 0 ]\nobjetos: []\n");
  ASSERT_TRUE(waitFor([&] { return !editor.scene.pendingCamera().has_value(); }));
  expectNear(view.camera().position, QVector3D(3, 2, 1));
  expectNear(view.camera().target, QVector3D(0, 0.5f, 0));
}

// A photographic leaf texture ("leaves/<name>") has no texture-set folder: the
// view reads the leaf's own picture, as the export does, so plants such as the
// costela show their leaf picture instead of staying plain and pale.
TEST(ViewportWidget, LoadsLeafPicturesLikeTheExport) {
  if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
  HeadlessEditor editor;
  ViewportWidget view(editor.context, editor.scene, editor.viewer, editor.display);
  int photos = 0;
  // Every photographic leaf texture except "lisa" must load in the view, and its average colour
  // must match the assets' average within 0.01 per channel; seven such textures are expected.
  for (const LeafTextureDef& def : leafTextureDefs()) {
    if (def.kind != LeafTextureDef::Kind::Photo || def.id == "lisa") continue;
    ++photos;
    const std::string key = "leaves/" + std::string(def.id);
    std::optional<LinearRgb> got;
    // Asking starts the load; the answer comes once the picture is read.
    ASSERT_TRUE(waitFor([&] {
      got = editor.display.surfaceSettings().average(key);
      return got.has_value();
    })) << key << " never loads in the view";
    const std::optional<LinearRgb> want = editor.assets.average(key);
    ASSERT_TRUE(want) << key;
    EXPECT_NEAR(got->r, want->r, 0.01) << key;
    EXPECT_NEAR(got->g, want->g, 0.01) << key;
    EXPECT_NEAR(got->b, want->b, 0.01) << key;
  }
  EXPECT_EQ(photos, 7);

  // A picture of a costela plant, for a look when asked to.
  const QString shots = qEnvironmentVariable("MOBRIS_SHOTS");
  // The picture is taken only when MOBRIS_SHOTS is set and a renderer exists; events run for 1.5 s
  // so the textures load before the grab.
  if (shots.isEmpty() || !gEnvironment.renderer()) return;
  const auto plant = editor.scene.add("plant", Pos3{0, 0, 0}, false);
  ASSERT_TRUE(plant);
  editor.scene.node(*plant)->object->setLock("type", "costela");
  editor.scene.fit();
  view.resize(640, 480);
  view.show();
  waitFor([&] { return editor.scene.camera().has_value(); });
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  view.grabFramebuffer().save(QDir(shots).filePath("costela-viewport.png"));
}

TEST(ViewportHandle, StaysEmptyUntilShownThenTracksCameraAndSize) {
  ViewportHandle handle;
  render::Camera camera = initialCamera();
  // A camera move before the first frame leaves the handle empty.
  handle.cameraMoved(camera);
  EXPECT_TRUE(handle.empty());

  struct Case {
    QSize pixels;
    double aspect;
  };
  // Aspect is width over height, and a zero width or height gives 1.0: 0×600 gives 1.0.
  const Case cases[] = {{{1280, 800}, 1.6}, {{300, 600}, 0.5}, {{0, 600}, 1.0}, {{640, 0}, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels.width() << "x" << c.pixels.height());
    handle.update(camera, c.pixels);
    ASSERT_FALSE(handle.empty());
    EXPECT_EQ(handle.view()->pixels, c.pixels);
    EXPECT_DOUBLE_EQ(handle.view()->aspect(), c.aspect);
  }
  camera.position = QVector3D(2, 1, 3);
  camera.target = QVector3D(0.5f, 0.2f, 0);
  handle.cameraMoved(camera);
  expectNear(handle.view()->position, camera.position);
  expectNear(handle.view()->target, camera.target);
  EXPECT_EQ(handle.view()->pixels, QSize(640, 0)) << "a camera move keeps the drawing size";
  EXPECT_FLOAT_EQ(handle.view()->fovY, 30.0f);
  handle.clear();
  EXPECT_TRUE(handle.empty());
}

TEST(ViewportWidget, HandleFollowsResizesAndCameraChanges) {
  if (!gEnvironment.renderer()) GTEST_SKIP() << gEnvironment.skipReason();
  HeadlessEditor editor;
  editor.scene.add("pot", Pos3{0, 0, 0}, false);
  editor.scene.fit();
  ViewportWidget view(editor.context, editor.scene, editor.viewer, editor.display);
  view.resize(400, 250);
  EXPECT_TRUE(view.handle().empty()) << "nothing to export before the view was shown";
  view.show();
  ASSERT_TRUE(waitFor([&] { return !view.handle().empty() && editor.scene.camera().has_value(); }));
  if (!view.errorText().empty()) GTEST_SKIP() << view.errorText();
  // Handle pixels are widget size times the device pixel ratio: at ratio 2, 400×250 gives 800×500.
  const qreal ratio = view.devicePixelRatioF();
  EXPECT_EQ(view.handle().view()->pixels, QSize(int(400 * ratio), int(250 * ratio)));
  EXPECT_NEAR(view.handle().view()->aspect(), 400.0 / 250.0, 0.01);
  expectNear(view.handle().view()->position, view.camera().position);
  expectNear(view.handle().view()->target, view.camera().target);
  EXPECT_FLOAT_EQ(view.handle().view()->fovY, kFieldOfView);

  view.resize(300, 600);
  // Waits until the resize reaches the handle, which follows drawing.
  ASSERT_TRUE(waitFor([&] { return view.handle().view()->pixels.width() == int(300 * ratio); }));
  EXPECT_EQ(view.handle().view()->pixels, QSize(int(300 * ratio), int(600 * ratio)));
  EXPECT_NEAR(view.handle().view()->aspect(), 0.5, 0.01);

  // A preset is seen at once, before the next frame is drawn.
  view.showSide();
  const QVector3D side = (view.handle().view()->position - view.handle().view()->target).normalized();
  // The side preset looks along (1, 0.12, 0) normalised, a little above level.
  expectNear(side, QVector3D(1, 0.12f, 0).normalized(), 1e-4f);
  expectNear(view.handle().view()->position, view.camera().position);
}

// ---- the command -----------------------------------------------------------------

TEST(RenderCommand, ArgumentsAreCheckedWithClearMessages) {
  struct Case {
    QStringList args;
    bool ok;
    const char* message;  // part of the error
  };
  // Arguments may start with the program name; size is WIDTHxHEIGHT, and 12x9000 or a word is
  // rejected; each failure must name its cause.
  const Case cases[] = {
      {{"mobris", "--render", "a.yaml", "--png", "b.png"}, true, ""},
      {{"--render", "a.yaml", "--png", "b.png", "--size", "640x480", "--surface", "argila"}, true, ""},
      {{"--render", "a.yaml"}, false, "uso: mobris --render"},
      {{"--render", "a.yaml", "--png"}, false, "falta o valor de --png"},
      {{"--render", "a.yaml", "--png", "b.png", "--size", "12x9000"}, false, "tamanho inválido"},
      {{"--render", "a.yaml", "--png", "b.png", "--size", "wide"}, false, "tamanho inválido"},
      {{"--render", "a.yaml", "--png", "b.png", "--surface", "metal"}, false, "modo de superfície inválido"},
      {{"--render", "a.yaml", "--png", "b.png", "--fast"}, false, "opção desconhecida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    std::string error;
    const auto request = parseRenderArgs(c.args, &error);
    EXPECT_EQ(request.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
  std::string error;
  const auto request = parseRenderArgs(
      {"--render", "a.yaml", "--png", "b.png", "--size", "640x480", "--surface", "cores"}, &error);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->size, QSize(640, 480));
  EXPECT_EQ(*request->surface, "cores");
  // Without --size the picture is 1280×800.
  EXPECT_EQ(parseRenderArgs({"--render", "a.yaml", "--png", "b.png"}, &error)->size, QSize(1280, 800));
}

TEST(RenderCommand, WritesThePictureOrFailsWithoutCrashing) {
  if (!gEnvironment.renderer()) GTEST_SKIP() << gEnvironment.skipReason();
  // Works in its own temporary folder and deletes any earlier picture, so the check below sees
  // only this run's file.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mobris_render_command_test";
  std::filesystem::create_directories(dir);
  const std::string scene = (dir / "cena.yaml").string();
  const std::string png = (dir / "saida.png").string();
  std::filesystem::remove(png);
  {
    std::FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_TRUE(f);
    // A minimal scene: one pot at the origin with a fixed seed.
    std::fputs("objetos:\n  - nome: Vaso 1\n    tipo: vaso\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n", f);
    std::fclose(f);
  }
  const QString s = QString::fromStdString(scene), p = QString::fromStdString(png);
  // Exit codes: 0 when the picture is written, 1 for a missing scene file or a folder that does
  // not exist, 2 when arguments are incomplete.
  EXPECT_EQ(runRenderCommand(QStringList{"--render", s, "--png", p, "--size", "200x120", "--surface", "cores"}), 0);
  const QImage image(p);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(200, 120));

  EXPECT_EQ(runRenderCommand(QStringList{"--render", s + ".nada", "--png", p}), 1);
  EXPECT_EQ(runRenderCommand(QStringList{"--render", s, "--png", QString::fromStdString((dir / "sem/pasta/x.png").string())}), 1);
  EXPECT_EQ(runRenderCommand(QStringList{"--render", s}), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mobris::viewport
