// Pixel tests of the OpenGL renderer. They need an OpenGL 3.3 context (under
// CI: xvfb-run with the xcb platform) and skip with a message otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include "editor/ui/render/asset_locator.h"
#include "editor/ui/render/image_decode.h"
#include "editor/ui/render/offscreen.h"
#include "editor/ui/render/renderer.h"
#include "editor/ui/render/texture_cache.h"
#include "procedural/materials/library.h"

namespace mobris::render {
namespace {

// ---- a shared offscreen renderer ------------------------------------------

std::string gSkipReason;

// Owns the application and the renderer for the whole run, and ends them
// before the program exits (Qt's thread data is gone by static destruction).
class GlEnvironment : public ::testing::Environment {
 public:
  // Tries to set up GL only once. Every later call returns the same result, which may be null,
  // without retrying, and gSkipReason keeps the reason for the skip. The DISPLAY / WAYLAND_DISPLAY
  // check runs only when this code has to create the application itself. A renderer that reports
  // !ok() is dropped, so callers see only null or a usable renderer.
  OffscreenRenderer* renderer() {
    if (tried_) return renderer_.get();
    tried_ = true;
    if (!QGuiApplication::instance()) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if ((!display || !*display) && (!wayland || !*wayland)) {
        gSkipReason = "no display: run the GL tests under xvfb-run -a";
        return nullptr;
      }
      app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    renderer_ = std::make_unique<OffscreenRenderer>(4);
    if (!renderer_->ok()) {
      gSkipReason = "no OpenGL 3.3 context: " + renderer_->errorText();
      renderer_.reset();
    }
    return renderer_.get();
  }
  // The renderer is released before the application, so its GL resources go away while the
  // application that owns the platform connection still exists.
  void TearDown() override {
    renderer_.reset();
    app_.reset();
  }

 private:
  bool tried_ = false;
  // argc_ and argv_ are members so they live as long as app_, which keeps references to them.
  // name_ is a writable array because argv must hold non-const char pointers.
  int argc_ = 1;
  char name_[32] = "test_editor_ui_render";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<OffscreenRenderer> renderer_;
};

// Registering during static initialisation hands ownership to gtest, which calls TearDown after
// the last test. The returned pointer is kept only to reach renderer().
GlEnvironment* const gEnvironment =
    static_cast<GlEnvironment*>(::testing::AddGlobalTestEnvironment(new GlEnvironment));

OffscreenRenderer* sharedRenderer() { return gEnvironment->renderer(); }

// Declares a local named gl, so it can be used at most once per test body and must come before any
// use of gl. It skips the test, printing gSkipReason, when no renderer could be made.
#define REQUIRE_GL()                                  \
  OffscreenRenderer* gl = sharedRenderer();           \
  if (!gl) GTEST_SKIP() << gSkipReason;

// ---- geometry and materials made here --------------------------------------

std::shared_ptr<Geometry> sphere(float radius, float cy, int wSeg = 48, int hSeg = 32) {
  // Builds a UV sphere of (wSeg+1)·(hSeg+1) vertices. The seam column is duplicated so u runs from
  // 0 to 1. t goes from 0 at the top pole (ny = 1) to π at the bottom, and the centre is (0, cy,
  // 0), so cy = radius rests the sphere on the floor at y = 0. With the defaults this gives 49·33
  // = 1617 vertices and 48·32·2 = 3072 triangles.
  auto g = std::make_shared<Geometry>();
  for (int y = 0; y <= hSeg; ++y) {
    const double t = M_PI * y / hSeg;
    for (int x = 0; x <= wSeg; ++x) {
      const double a = 2 * M_PI * x / wSeg;
      const double nx = -std::sin(t) * std::cos(a), ny = std::cos(t), nz = std::sin(t) * std::sin(a);
      g->position.insert(g->position.end(), {static_cast<float>(radius * nx),
                                             static_cast<float>(cy + radius * ny),
                                             static_cast<float>(radius * nz)});
      g->normal.insert(g->normal.end(),
                       {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
      g->uv.insert(g->uv.end(), {static_cast<float>(x) / wSeg, 1.0f - static_cast<float>(y) / hSeg});
    }
  }
  for (int y = 0; y < hSeg; ++y) {
    for (int x = 0; x < wSeg; ++x) {
      // a is the vertex at (x, y) and b is the one directly below it in the next ring. With wSeg =
      // 48, a = 0 gives b = 49. Each quad is split into the triangles (a, b, a+1) and (b, b+1,
      // a+1).
      const std::uint32_t a = y * (wSeg + 1) + x, b = a + wSeg + 1;
      g->indices.insert(g->indices.end(), {a, b, a + 1, b, b + 1, a + 1});
    }
  }
  return g;
}

// An upright square facing +Z, centred at (0, cy, cz).
std::shared_ptr<Geometry> pane(float half, float cy, float cz) {
  // Non-indexed: six vertices form two triangles, so indices stays empty. 18 floats means 6
  // vertices × 3 components, and every normal is (0, 0, 1).
  auto g = std::make_shared<Geometry>();
  g->position = {-half, cy - half, cz, half, cy - half, cz, half, cy + half, cz,
                 -half, cy - half, cz, half, cy + half, cz, -half, cy + half, cz};
  g->normal.assign(18, 0.0f);
  for (int i = 0; i < 6; ++i) g->normal[3 * i + 2] = 1.0f;
  g->uv = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  return g;
}

// Makes a fresh material on each call, so tests can change one material without touching another.
// The colour is converted to linear for shading, and colorText keeps the hex as given.
MaterialPtr plain(const std::string& hex, double roughness = 0.85, double metalness = 0) {
  auto m = std::make_shared<PbrMaterial>();
  m->color = hexToLinear(hex);
  m->colorText = hex;
  m->roughness = roughness;
  m->metalness = metalness;
  return m;
}

Camera lookingAt(QVector3D position, QVector3D target) {
  Camera c;
  c.position = position;
  c.target = target;
  c.nearPlane = 0.01f;
  c.farPlane = 100.0f;
  return c;
}

// Pixel of a world point in a picture of the given size.
QPoint project(const Camera& camera, QSize size, QVector3D world) {
  const float aspect = static_cast<float>(size.width()) / static_cast<float>(size.height());
  const QVector3D ndc = (camera.projection(aspect) * camera.view()).map(world);
  return QPoint(static_cast<int>((ndc.x() * 0.5f + 0.5f) * static_cast<float>(size.width())),
                static_cast<int>((0.5f - ndc.y() * 0.5f) * static_cast<float>(size.height())));
}

// Rec. 709 weights on 0–255 channels, so the result also lies in 0–255. Thresholds such as "+ 4"
// or "+ 40" in the tests are on this scale.
double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

// Both edges of the rectangle are inclusive, matching QRect's right()/bottom(). An empty rectangle
// returns 0 instead of dividing by zero.
double meanLuminance(const QImage& img, QRect r) {
  double sum = 0;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      sum += luminance(img.pixel(x, y));
      ++n;
    }
  }
  return n ? sum / n : 0;
}

// A square of side 2·half + 1 centred on p. The default is 7×7, which averages out single-pixel
// noise.
QRect around(QPoint p, int half = 3) { return QRect(p.x() - half, p.y() - half, 2 * half + 1, 2 * half + 1); }

const QSize kSize(160, 120);
// A camera slightly above and in front of the origin, looking a little down at objects resting on
// the floor.
const Camera kFront = lookingAt({0.0f, 0.35f, 0.9f}, {0.0f, 0.12f, 0.0f});

// ---- tests -----------------------------------------------------------------

TEST(Renderer, EmptySceneShowsTheBackdropGradient) {
  REQUIRE_GL();
  // An empty RenderList and default FrameSettings leave only the backdrop to draw.
  const QImage img = gl->render({}, kFront, FrameSettings{}, QSize(256, 256));
  ASSERT_FALSE(img.isNull());
  // The gradient's centre (128, 107) carries the inner colour #4b4d57.
  const QColor centre(img.pixel(128, 107));
  EXPECT_NEAR(centre.red(), 0x4b, 3);
  EXPECT_NEAR(centre.green(), 0x4d, 3);
  EXPECT_NEAR(centre.blue(), 0x57, 3);
  // The corners are darker, the bottom ones (farther from the centre) the darkest.
  const double c = luminance(img.pixel(128, 107));
  const double topLeft = luminance(img.pixel(0, 0));
  const double bottomRight = luminance(img.pixel(255, 255));
  EXPECT_LT(topLeft, c - 15);
  EXPECT_LT(bottomRight, topLeft);
  // Symmetric left to right.
  EXPECT_NEAR(luminance(img.pixel(10, 128)), luminance(img.pixel(245, 128)), 2);
}

TEST(Renderer, ObjectCastsShadowOnTheCatcher) {
  REQUIRE_GL();
  RenderList list;
  const float r = 0.1f;
  // A sphere resting on the floor at the origin (cy = radius).
  list.items.push_back({sphere(r, r), plain("#d8d2c8"), {}, true, true});
  FrameSettings settings;
  // From above, so that the floor beside the sphere is in sight.
  const Camera camera = lookingAt({0.0f, 1.5f, 0.05f}, {0.0f, 0.0f, 0.0f});
  const QSize size(200, 200);
  // Where the main light throws the sphere's centre on the floor.
  const StudioLighting rig = studioLighting(settings.box);
  const auto& lightPos = rig.lights[0].position;
  const QVector3D toLight = QVector3D(static_cast<float>(lightPos[0]), static_cast<float>(lightPos[1]),
                                      static_cast<float>(lightPos[2])).normalized();
  const QVector3D centre(0, r, 0);
  // Starts at the sphere's centre and moves away from the main light until y has dropped by r.
  // This is where the shadow of the centre lands on the floor.
  const QVector3D onFloor = centre - toLight * (r / toLight.y());
  // Moves the sample 0.08 further from the light horizontally, meant to keep it inside the shadow
  // but not under the sphere as the overhead camera sees it.
  const QVector3D beside = onFloor - QVector3D(toLight.x(), 0, toLight.z()).normalized() * 0.08f;
  const QPoint shadowPixel = project(camera, size, beside);
  // A floor point on the other side of the origin from the shadow, used as the control where both
  // renders should match.
  const QPoint farPixel = project(camera, size, QVector3D(0.3f, 0, 0.25f));

  const QImage lit = gl->render(list, camera, settings, size);
  // The same scene and camera drawn without shadows, so any difference at shadowPixel comes from
  // the shadow alone.
  settings.shadows = false;
  const QImage unlit = gl->render(list, camera, settings, size);

  const double withShadow = meanLuminance(lit, around(shadowPixel));
  const double without = meanLuminance(unlit, around(shadowPixel));
  EXPECT_LT(withShadow, without - 4) << "pixel " << shadowPixel.x() << "," << shadowPixel.y()
                                     << " world " << beside.x() << "," << beside.z();
  // Away from the shadow the catcher leaves the backdrop alone.
  EXPECT_NEAR(meanLuminance(lit, around(farPixel)), meanLuminance(unlit, around(farPixel)), 1.0);
}

TEST(Renderer, ShowsTheMaterialHue) {
  REQUIRE_GL();
  struct Case {
    const char* hex;
  };
  for (const Case& c : {Case{"#c4673f"}, Case{"#2f5d8a"}, Case{"#7d8f7b"}}) {
    RenderList list;
    list.items.push_back({sphere(0.15f, 0.15f), plain(c.hex), {}, true, true});
    const QImage img = gl->render(list, kFront, FrameSettings{}, kSize);
    const QPoint mid = project(kFront, kSize, {0.0f, 0.17f, 0.15f});
    const QColor got(img.pixel(mid));
    const QColor want(c.hex);
    // Hue distance wraps around the colour wheel. For example, 350° against 10° gives |350 − 10| =
    // 340, and min(340, 20) = 20.
    int dh = std::abs(got.hsvHue() - want.hsvHue());
    dh = std::min(dh, 360 - dh);
    EXPECT_LE(dh, 15) << c.hex << " rendered as " << got.name().toStdString();
    // Lighting may wash the colour out, so only a third of the wanted saturation is required.
    EXPECT_GT(got.hsvSaturation(), want.hsvSaturation() / 3) << c.hex;
  }
}

TEST(Renderer, WireframeChangesTheImage) {
  REQUIRE_GL();
  RenderList list;
  list.items.push_back({sphere(0.15f, 0.15f, 16, 10), plain("#c4673f"), {}, true, true});
  FrameSettings settings;
  const QImage solid = gl->render(list, kFront, settings, kSize);
  settings.wireframe = true;
  const QImage wire = gl->render(list, kFront, settings, kSize);
  // Inside the sphere's outline the wireframe shows the backdrop between edges.
  const QRect inner = around(project(kFront, kSize, {0.0f, 0.15f, 0.15f}), 12);
  int differing = 0;
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    for (int x = inner.left(); x <= inner.right(); ++x) {
      if (std::abs(luminance(solid.pixel(x, y)) - luminance(wire.pixel(x, y))) > 10) ++differing;
    }
  }
  // The inner square is 25×25 = 625 pixels, so more than 125 of them must change by over 10 in
  // luminance.
  EXPECT_GT(differing, inner.width() * inner.height() / 5);
}

TEST(Renderer, EnvironmentIntensityBrightensMonotonically) {
  REQUIRE_GL();
  RenderList list;
  list.items.push_back({sphere(0.15f, 0.15f), plain("#9a9a9a", 0.5), {}, true, true});
  const QRect patch = around(project(kFront, kSize, {0.0f, 0.15f, 0.15f}), 6);
  // Starting at -1 makes the first step, at intensity 0, only require a luminance above 0. Each
  // later step must be at least 1 brighter than the one before.
  double previous = -1;
  for (float intensity : {0.0f, 0.3f, 0.6f, 1.0f, 1.5f}) {
    FrameSettings settings;
    settings.envIntensity = intensity;
    const double v = meanLuminance(gl->render(list, kFront, settings, kSize), patch);
    EXPECT_GT(v, previous + 1) << "envIntensity " << intensity;
    previous = v;
  }
}

TEST(Renderer, GlassTintsWhatLiesBehindIt) {
  REQUIRE_GL();
  // Builds a clear-based glass whose colour comes only from the attenuation tint. A small
  // attenuationDistance makes the tint strong through the thin pane.
  auto glassIn = [](const char* tint) {
    auto glass = std::make_shared<PbrMaterial>();
    glass->color = {1, 1, 1};
    glass->roughness = 0.04;
    glass->transmission = 1;
    glass->thickness = 0.012;
    glass->attenuationColor = hexToLinear(tint);
    glass->attenuationDistance = 0.02;
    return glass;
  };
  RenderList list;
  list.items.push_back({pane(0.1f, 0.15f, 0.1f), glassIn("#ffffff"), {}, false, false});
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.1f});
  const QColor clear(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  list.items[0].material = glassIn("#3fbf3f");
  const QColor green(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  const QColor behind(gl->render({}, kFront, FrameSettings{}, kSize).pixel(p));
  // Clear glass lets the backdrop through (plus a reflection); green glass tints it.
  EXPECT_LT(std::abs(clear.red() - clear.green()), 12);
  // Green glass must widen the green-over-red gap by more than 4 compared with clear glass.
  EXPECT_GT(green.green() - green.red(), clear.green() - clear.red() + 4);
  EXPECT_LT(green.red(), clear.red());
  EXPECT_LT(luminance(green.rgb()), luminance(behind.rgb()) + 60);  // not an opaque green
}

TEST(Renderer, TransparentMaterialBlendsWithTheBackground) {
  REQUIRE_GL();
  RenderList list;
  list.items.push_back({pane(0.1f, 0.15f, 0.1f), plain("#ffffff", 1), {}, false, false});
  // Copies the opaque material so that opacity and transparent are the only differences between
  // the two renders.
  auto half = std::make_shared<PbrMaterial>(*list.items[0].material);
  half->opacity = 0.5;
  half->transparent = true;
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.1f});
  const double opaque = luminance(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  list.items[0].material = half;
  const double blended = luminance(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  const double background = luminance(gl->render({}, kFront, FrameSettings{}, kSize).pixel(p));
  // The blended pixel must fall between the opaque surface and the empty backdrop, with at least
  // 10 of margin on each side.
  EXPECT_LT(blended, opaque - 10);
  EXPECT_GT(blended, background + 10);
}

TEST(Renderer, PointLightBrightensNearbySurfaces) {
  REQUIRE_GL();
  RenderList list;
  list.items.push_back({pane(0.15f, 0.15f, 0.0f), plain("#808080"), {}, false, false});
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.0f});
  FrameSettings settings;
  // A low environment intensity keeps the surface dark enough for the point light's contribution
  // to stand out.
  settings.envIntensity = 0.2f;
  const double dark = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  // The light sits 0.12 in front of the pane's centre, straight along its normal.
  list.pointLights.push_back({QVector3D(0.0f, 0.15f, 0.12f), {1, 0.8, 0.6}, 1.0f, 2.0f, 8.0f});
  const double lit = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  EXPECT_GT(lit, dark + 20);
  // Out of range, the light does nothing.
  list.pointLights[0].range = 0.05f;
  const double cut = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  EXPECT_NEAR(cut, dark, 1.5);
}

TEST(Renderer, EmissiveMaterialGlows) {
  REQUIRE_GL();
  // The glowing material is a copy of the same plain settings. The first render uses a fresh
  // plain() with equal values, so emission is the only difference between the two renders.
  auto lamp = std::make_shared<PbrMaterial>(*plain("#ffd9a0", 0.3));
  lamp->emissive = hexToLinear("#ffd9a0");
  lamp->emissiveIntensity = 2;
  RenderList list;
  list.items.push_back({sphere(0.15f, 0.15f), plain("#ffd9a0", 0.3), {}, true, true});
  FrameSettings settings;
  // With no environment light the plain sphere stays dim, so the glow makes a large difference.
  settings.envIntensity = 0;
  // A point on the sphere's lower left side, away from the highlight seen at the centre.
  const QPoint p = project(kFront, kSize, {-0.08f, 0.1f, 0.12f});
  const double plainLum = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  list.items[0].material = lamp;
  const double glowLum = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  EXPECT_GT(glowLum, plainLum + 40);
}

TEST(Renderer, CanvasTextureColoursTheSurface) {
  REQUIRE_GL();
  auto picture = std::make_shared<Image>(8, 8, 40, 90, 220);  // blue, sRGB
  // A white base colour leaves the texture's blue unchanged as the surface colour.
  auto m = std::make_shared<PbrMaterial>(*plain("#ffffff"));
  m->canvas = picture;
  m->colorMap.image = picture;
  m->colorMap.space = ColorSpace::Srgb;
  m->colorMap.anisotropy = 4;
  RenderList list;
  list.items.push_back({pane(0.15f, 0.15f, 0.0f), m, {}, false, false});
  const QImage img = gl->render(list, kFront, FrameSettings{}, kSize);
  const QColor c(img.pixel(project(kFront, kSize, {0.0f, 0.15f, 0.0f})));
  EXPECT_GT(c.blue(), c.red() + 40);
  EXPECT_GT(c.blue(), c.green());
  // The texture lives only while a drawn material uses it.
  EXPECT_EQ(gl->renderer()->textures().textureCount(), 1);
  // Drawing an empty scene leaves no material using the picture, so the cache must release its
  // texture.
  gl->render({}, kFront, FrameSettings{}, kSize);
  EXPECT_EQ(gl->renderer()->textures().textureCount(), 0);
}

TEST(Renderer, MissingTextureKeepsThePlainColour) {
  REQUIRE_GL();
  auto m = std::make_shared<PbrMaterial>(*plain("#c4673f"));
  m->color = {4, 4, 4};  // a recolour factor meant for the (absent) picture
  // The path does not exist, so loading fails. The result must match a plain material of the same
  // hex, which shows the {4, 4, 4} factor is not applied when no picture loads.
  m->colorMap.path = "textures/does_not_exist/diff.jpg";
  m->colorMap.space = ColorSpace::Srgb;
  RenderList list;
  list.items.push_back({sphere(0.15f, 0.15f), m, {}, true, true});
  const QImage img = gl->render(list, kFront, FrameSettings{}, kSize);
  list.items[0].material = plain("#c4673f");
  const QImage ref = gl->render(list, kFront, FrameSettings{}, kSize);
  const QPoint p = project(kFront, kSize, {0.0f, 0.17f, 0.15f});
  EXPECT_NEAR(luminance(img.pixel(p)), luminance(ref.pixel(p)), 2.0);
}

TEST(Renderer, MeshBuffersFollowTheRenderList) {
  REQUIRE_GL();
  RenderList list;
  list.items.push_back({sphere(0.1f, 0.1f), plain("#c4673f"), {}, true, true});
  list.items.push_back({sphere(0.05f, 0.3f), plain("#2f5d8a"), {}, true, true});
  // The third item reuses the first item's geometry object, so buffers are counted per geometry,
  // not per item.
  list.items.push_back({list.items[0].geometry, plain("#ffffff"), {}, true, true});
  gl->render(list, kFront, FrameSettings{}, kSize);
  EXPECT_EQ(gl->renderer()->stats().meshBuffers, 2);  // the shared geometry is uploaded once
  list.items.pop_back();
  list.items.pop_back();
  // After dropping the items, buffers for geometry no longer in the list are released.
  gl->render(list, kFront, FrameSettings{}, kSize);
  EXPECT_EQ(gl->renderer()->stats().meshBuffers, 1);
  // Geometry that breaks its own index list is drawn without reading outside it.
  auto broken = sphere(0.1f, 0.1f, 8, 6);
  // The 8×6 sphere has 9·7 = 63 vertices, so index 100000 points far outside its vertex data.
  broken->indices.push_back(100000);
  list.items.push_back({broken, plain("#ffffff"), {}, true, true});
  EXPECT_FALSE(gl->render(list, kFront, FrameSettings{}, kSize).isNull());
}

TEST(Renderer, ShadowMapIsRedrawnOnlyWhenCastersChange) {
  REQUIRE_GL();
  RenderList list;
  list.items.push_back({sphere(0.1f, 0.1f), plain("#c4673f"), {}, true, true});
  gl->render(list, kFront, FrameSettings{}, kSize);
  // The same objects from a different camera. The shadow map depends only on the casters and the
  // light rig.
  gl->render(list, lookingAt({0.5f, 0.4f, 0.6f}, {0, 0.1f, 0}), FrameSettings{}, kSize);
  EXPECT_FALSE(gl->renderer()->stats().shadowRedrawn);  // only the camera moved
  list.items[0].model.translate(0.05f, 0, 0);
  gl->render(list, kFront, FrameSettings{}, kSize);
  EXPECT_TRUE(gl->renderer()->stats().shadowRedrawn);
  FrameSettings bigger;
  // Changing the studio box's reach changes the light rig, which must trigger a shadow redraw even
  // though the casters stayed put.
  bigger.box->reach = 1.0;
  gl->render(list, kFront, bigger, kSize);
  EXPECT_TRUE(gl->renderer()->stats().shadowRedrawn);  // the rig was resized
}

TEST(Renderer, GridAndRingsDrawOnTheFloor) {
  REQUIRE_GL();
  const Camera camera = lookingAt({0.0f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f});
  const QSize size(200, 200);
  FrameSettings settings;
  const QImage bare = gl->render({}, camera, settings, size);
  settings.grid.visible = true;
  // With 0.1 cells there is a line at x = 0, and x = 0.05 lies halfway between two lines.
  settings.grid.cellSize = 0.1f;
  const QImage grid = gl->render({}, camera, settings, size);
  // A section line runs along x = 0.
  const QPoint onLine = project(camera, size, {0.0f, 0.0f, 0.25f});
  const QPoint offLine = project(camera, size, {0.05f, 0.0f, 0.25f});
  EXPECT_GT(luminance(grid.pixel(onLine)), luminance(bare.pixel(onLine)) + 5);
  EXPECT_NEAR(luminance(grid.pixel(offLine)), luminance(bare.pixel(offLine)), 2);

  RenderList list;
  list.overlays.push_back(ringOverlay(0.2f, kSelectedObjectRing));
  const QImage ring = gl->render(list, camera, FrameSettings{}, size);
  // The sample sits just outside the ring's radius of 0.2, and its colour must equal
  // kSelectedObjectRing exactly. name() gives lowercase "#rrggbb", so the constant must be written
  // in that form.
  const QColor c(ring.pixel(project(camera, size, {0.0f, 0.0f, 0.2035f})));
  EXPECT_EQ(c.name().toStdString(), std::string(kSelectedObjectRing));
}

TEST(AssetLocator, PrefersTheEnvironmentVariable) {
  // Keeps the current value so it can be restored at the end, since other tests in the run read
  // the same variable.
  const char* old = std::getenv("MOBRIS_ASSETS");
  const std::string saved = old ? old : "";
  setenv("MOBRIS_ASSETS", "/tmp/mobris-assets-x/", 1);
  // The trailing slash of the variable's value is dropped from the root.
  EXPECT_EQ(assetRoot(), "/tmp/mobris-assets-x");
  EXPECT_EQ(assetPath("hdri/a.hdr"), "/tmp/mobris-assets-x/hdri/a.hdr");
  unsetenv("MOBRIS_ASSETS");
  // Tests live in <build>/tests, so without an assets folder beside them the
  // root is <build>/assets.
  const std::filesystem::path exeDir = executableDir();
  // The fallback is checked only when no assets folder sits beside the executable.
  if (!std::filesystem::is_directory(exeDir / "assets")) {
    EXPECT_EQ(std::filesystem::path(assetRoot()), exeDir.parent_path() / "assets");
  }
  if (old) setenv("MOBRIS_ASSETS", saved.c_str(), 1);
}

TEST(TextureCache, DecodesAssetImagesOffTheUiThreadOnce) {
  REQUIRE_GL();
  // The process id makes the folder unique, so parallel test runs do not share files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("mobris-render-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "textures" / "t");
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(QColor(200, 30, 30));
  ASSERT_TRUE(red.save(QString::fromStdString((dir / "textures/t/diff.png").string())));

  TextureCache& cache = gl->renderer()->textures();
  const std::string savedRoot = cache.assetRoot();
  cache.setAssetRoot(dir.string());
  // Asynchronous mode decodes off the UI thread and reports each finished picture through
  // textureArrived.
  cache.setSynchronous(false);
  int arrivals = 0;
  const QMetaObject::Connection connection =
      QObject::connect(&cache, &TextureCache::textureArrived, [&arrivals] { ++arrivals; });

  TextureRef ref;
  ref.path = "textures/t/diff.png";
  ref.space = ColorSpace::Srgb;
  auto m = std::make_shared<PbrMaterial>(*plain("#3050c0"));
  m->colorMap = ref;
  RenderList list;
  list.items.push_back({pane(0.15f, 0.15f, 0.0f), m, {}, false, false});
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.0f});
  // Until the picture arrives the surface shows its plain (blue) colour.
  const QColor before(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  EXPECT_GT(before.blue(), before.red());
  QElapsedTimer guard;
  guard.start();
  while (arrivals == 0 && guard.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(arrivals, 1);
  // Blue factor times a red picture: dark, no longer blue-dominated.
  m->color = {1, 1, 1};
  const QColor after(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  EXPECT_GT(after.red(), after.blue() + 40);
  // A second lookup of the same path does not load it again.
  EXPECT_EQ(cache.lookup(ref).state, TextureCache::State::Ready);
  EXPECT_EQ(cache.pending(), 0);
  // Gives any second, unwanted arrival a chance to be delivered before the count is checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(arrivals, 1);
  QObject::disconnect(connection);

  // Puts the shared cache back into synchronous mode with its old root, because later tests use
  // the same renderer.
  cache.setSynchronous(true);
  cache.setAssetRoot(savedRoot);
  std::filesystem::remove_all(dir);
}

// Writes a showcase picture when MOBRIS_RENDER_SHOWCASE names a PNG file.
TEST(Renderer, Showcase) {
  const char* out = std::getenv("MOBRIS_RENDER_SHOWCASE");
  // The skip comes before REQUIRE_GL, so this test never creates a GL context unless a picture is
  // requested.
  if (!out || !*out) GTEST_SKIP() << "set MOBRIS_RENDER_SHOWCASE=<file.png> to write a showcase";
  REQUIRE_GL();
  RenderList list;
  auto glaze = std::make_shared<PbrMaterial>(*plain("#2f5d8a", 0.24));
  glaze->clearcoat = 1;
  glaze->clearcoatRoughness = 0.06;
  auto glass = std::make_shared<PbrMaterial>();
  glass->roughness = 0.04;
  glass->transmission = 1;
  glass->thickness = 0.012;
  glass->attenuationColor = hexToLinear("#cfe8d8");
  glass->attenuationDistance = 0.02;
  const MaterialPtr mats[] = {plain("#c4673f", 1), glaze, plain("#c9a24a", 0.22, 1), glass,
                              plain("#d8d2c8", 0.85)};
  const float r = 0.07f;
  for (int i = 0; i < 5; ++i) {
    QMatrix4x4 model;
    // Five spheres 0.16 apart, centred from x = -0.32 to x = 0.32.
    model.translate(-0.32f + 0.16f * static_cast<float>(i), 0, 0);
    list.items.push_back({sphere(r, r, 64, 40), mats[i], model, true, true});
  }
  // The ring follows the last sphere's model matrix. Its radius is r·1.12 + 0.01 = 0.0884, just
  // outside the sphere.
  list.overlays.push_back(ringOverlay(r * 1.12f + 0.01f, kSelectedObjectRing, list.items[4].model));
  FrameSettings settings;
  settings.box = StudioBox{0, 0, 0.8, 0.14, 0, 0.4};
  settings.grid.visible = true;
  Camera camera = lookingAt({0.45f, 0.42f, 0.9f}, {0.0f, 0.06f, 0.0f});
  const QImage img = gl->render(list, camera, settings, QSize(1280, 800));
  ASSERT_TRUE(img.save(QString::fromUtf8(out)));

  // The same row in library materials with their texture sets.
  auto info = [](const char* set) {
    // If the texture set's diffuse picture cannot be decoded, or averageColor gives nothing, the
    // average stays at mid grey (0.5, 0.5, 0.5).
    TextureSetInfo t{set, {0.5, 0.5, 0.5}};
    const Image colour = decodeImageFile(assetPath(textureSetPath(set, "diff.jpg")));
    if (auto avg = averageColor(colour)) t.avg = *avg;
    return t;
  };
  const TextureSetInfo clay = info("clay_floor_001"), oak = info("oak_veneer_01"),
                       rust = info("rust_coarse_01"), linen = info("rough_linen"),
                       boucle = info("wool_boucle");
  const MaterialPtr textured[] = {
      std::make_shared<PbrMaterial>(makePotMaterial("terracota", "#c4673f", &clay)),
      std::make_shared<PbrMaterial>(makeWoodMaterial("#a9793f", &oak)),
      std::make_shared<PbrMaterial>(makePotMaterial("corten", "#ffffff", &rust)),
      std::make_shared<PbrMaterial>(makePotMaterial("linho", "#5f6b78", &linen)),
      std::make_shared<PbrMaterial>(makePotMaterial("boucle", "#ece6da", &boucle))};
  auto uvSphere = sphere(r, r, 64, 40);
  for (std::size_t i = 0; i < uvSphere->uv.size(); i += 2) {
    uvSphere->uv[i] *= 2.0f;  // about 0.44 m around at tile 0.3 (preview-like repeats)
  }
  for (int i = 0; i < 5; ++i) {
    // Reuses the first row's positions and model matrices, so both pictures frame the spheres the
    // same way.
    list.items[static_cast<std::size_t>(i)].material = textured[i];
    list.items[static_cast<std::size_t>(i)].geometry = uvSphere;
  }
  const std::string texturedOut = std::string(out) + "-texturas.png";
  ASSERT_TRUE(gl->render(list, camera, settings, QSize(1280, 800))
                  .save(QString::fromStdString(texturedOut)));

  // Frame time of a heavy scene (for information only).
  RenderList heavy;
  // 160 × 100 × 2 = 32 000 triangles per sphere. All ten items share this one geometry object.
  auto dense = sphere(0.05f, 0.05f, 160, 100);  // 32 000 triangles
  for (int i = 0; i < 10; ++i) {
    QMatrix4x4 model;
    model.translate(-0.5f + 0.11f * static_cast<float>(i), 0, 0);
    heavy.items.push_back({dense, textured[i % 5], model, true, true});
  }
  // A warm-up frame, so uploads of geometry and textures are not counted in the timings below.
  gl->render(heavy, camera, settings, QSize(1280, 800));
  QElapsedTimer timer;
  timer.start();
  constexpr int kFrames = 5;
  for (int i = 0; i < kFrames; ++i) {
    heavy.items[0].model.translate(0, 0, 0.001f);  // keeps the shadow map busy too
    gl->render(heavy, camera, settings, QSize(1280, 800));
  }
  std::printf("1280x800, %lld triangles: %.1f ms per frame (shadow map redrawn)\n",
              gl->renderer()->stats().triangles, static_cast<double>(timer.elapsed()) / kFrames);
  timer.restart();
  // Nothing changes between these frames, so the shadow map is not redrawn and the time is for the
  // camera passes alone.
  for (int i = 0; i < kFrames; ++i) gl->render(heavy, camera, settings, QSize(1280, 800));
  std::printf("1280x800, %lld triangles: %.1f ms per frame (camera only)\n",
              gl->renderer()->stats().triangles, static_cast<double>(timer.elapsed()) / kFrames);
}

}  // namespace
}  // namespace mobris::render
