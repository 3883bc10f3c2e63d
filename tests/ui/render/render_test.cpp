// Pixel tests of the OpenGL renderer. They need an OpenGL 3.3 context (under
// CI: xvfb-run with the xcb platform) and skip with a message otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "ui/render/asset_locator.h"
#include "ui/render/image_decode.h"
#include "ui/render/offscreen.h"
#include "ui/render/renderer.h"
#include "ui/render/texture_cache.h"
#include "tests/ui/gl_test_support.h"
#include "procedural/materials/library.h"

namespace mobris::render {
namespace {

using testgl::around;
using testgl::luminance;
using testgl::meanLuminance;
using testgl::project;

// Binding the result to a namespace-scope reference makes testgl::environment run during static
// initialisation, before any test body, and [[maybe_unused]] keeps the compiler quiet because no
// test names gGl.
[[maybe_unused]] const auto& gGl = testgl::environment(/*widgets=*/false);

// ---- geometry and materials made here --------------------------------------

std::shared_ptr<Geometry> sphere(float radius, float cy, int wSeg = 48, int hSeg = 32) {
  // Builds a UV sphere on a grid of (wSeg + 1) × (hSeg + 1) vertices; the seam column is
  // duplicated so u can reach 1. With the defaults 48 × 32 that is 49 × 33 = 1617 vertices and 48
  // × 32 × 2 = 3072 triangles. cy is the centre height, so sphere(r, r) rests on the floor at y =
  // 0.
  auto g = std::make_shared<Geometry>();
  for (int y = 0; y <= hSeg; ++y) {
    // t is the polar angle from the top pole: row 0 gives t = 0 and ny = 1, and row hSeg gives t =
    // π and ny = −1.
    const double t = M_PI * y / hSeg;
    for (int x = 0; x <= wSeg; ++x) {
      const double a = 2 * M_PI * x / wSeg;
      // The normal is a unit vector, and the position on the next line is the same vector scaled
      // by radius and lifted by cy, so normals always point straight out of the centre.
      const double nx = -std::sin(t) * std::cos(a), ny = std::cos(t), nz = std::sin(t) * std::sin(a);
      g->position.insert(g->position.end(), {static_cast<float>(radius * nx),
                                             static_cast<float>(cy + radius * ny),
                                             static_cast<float>(radius * nz)});
      g->normal.insert(g->normal.end(),
                       {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
      // v is flipped so the top pole gets v = 1 and the bottom pole v = 0.
      g->uv.insert(g->uv.end(), {static_cast<float>(x) / wSeg, 1.0f - static_cast<float>(y) / hSeg});
    }
  }
  for (int y = 0; y < hSeg; ++y) {
    for (int x = 0; x < wSeg; ++x) {
      // a is the vertex at (row y, column x) and b the one below it in the next row; the row
      // stride is wSeg + 1 because of the duplicated seam. With wSeg = 48, y = 0 and x = 0 this
      // gives a = 0 and b = 49.
      const std::uint32_t a = y * (wSeg + 1) + x, b = a + wSeg + 1;
      // Two triangles per grid cell, for example (0, 49, 1) and (49, 50, 1) for the first cell.
      g->indices.insert(g->indices.end(), {a, b, a + 1, b, b + 1, a + 1});
    }
  }
  return g;
}

// An upright square facing +Z, centred at (0, cy, cz).
std::shared_ptr<Geometry> pane(float half, float cy, float cz) {
  // Non-indexed: six vertices make two triangles, so indices stays empty.
  auto g = std::make_shared<Geometry>();
  g->position = {-half, cy - half, cz, half, cy - half, cz, half, cy + half, cz,
                 -half, cy - half, cz, half, cy + half, cz, -half, cy + half, cz};
  // Every normal is (0, 0, 1); the loop sets only the z component of each of the six.
  g->normal.assign(18, 0.0f);
  for (int i = 0; i < 6; ++i) g->normal[3 * i + 2] = 1.0f;
  // The UVs map the square corner to corner, with (0, 0) at the lower left and (1, 1) at the upper
  // right.
  g->uv = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  return g;
}

// Opaque material of one colour. The hex string is kept as text next to its linear value, and the
// defaults give a rough dielectric (roughness 0.85, metalness 0).
MaterialPtr plain(const std::string& hex, double roughness = 0.85, double metalness = 0) {
  auto m = std::make_shared<PbrMaterial>();
  m->color = hexToLinear(hex);
  m->colorText = hex;
  m->roughness = roughness;
  m->metalness = metalness;
  return m;
}

// The near and far planes are fixed at 0.01 and 100; all other Camera fields keep their defaults.
Camera lookingAt(QVector3D position, QVector3D target) {
  Camera c;
  c.position = position;
  c.target = target;
  c.nearPlane = 0.01f;
  c.farPlane = 100.0f;
  return c;
}

const QSize kSize(160, 120);
// Shared front view: 0.9 m out and 0.35 m up, aimed at a point 0.12 m above the origin. Tests call
// project() with this camera and kSize to find the pixel of a world point.
const Camera kFront = lookingAt({0.0f, 0.35f, 0.9f}, {0.0f, 0.12f, 0.0f});

// ---- tests -----------------------------------------------------------------

TEST(Renderer, EmptySceneShowsTheBackdropGradient) {
  REQUIRE_GL(gl);
  // An empty RenderList, so only the backdrop is drawn.
  const QImage img = gl->render({}, kFront, FrameSettings{}, QSize(256, 256));
  ASSERT_FALSE(img.isNull());
  // The gradient's centre (128, 107) carries the inner colour #4b4d57.
  const QColor centre(img.pixel(128, 107));
  // Each channel may be off by up to 3 levels from #4b4d57.
  EXPECT_NEAR(centre.red(), 0x4b, 3);
  EXPECT_NEAR(centre.green(), 0x4d, 3);
  EXPECT_NEAR(centre.blue(), 0x57, 3);
  // The corners are darker, the bottom ones (farther from the centre) the darkest.
  const double c = luminance(img.pixel(128, 107));
  const double topLeft = luminance(img.pixel(0, 0));
  const double bottomRight = luminance(img.pixel(255, 255));
  // The top-left corner must be at least 15 luminance levels below the centre.
  EXPECT_LT(topLeft, c - 15);
  // The gradient centre sits above the image middle. The top-left corner is about √(128² + 107²) ≈
  // 167 px from it and the bottom-right about √(127² + 148²) ≈ 195 px, so the bottom-right must be
  // darker.
  EXPECT_LT(bottomRight, topLeft);
  // Symmetric left to right.
  EXPECT_NEAR(luminance(img.pixel(10, 128)), luminance(img.pixel(245, 128)), 2);
}

TEST(Renderer, ObjectCastsShadowOnTheCatcher) {
  REQUIRE_GL(gl);
  RenderList list;
  const float r = 0.1f;
  // The sphere sits on the floor (radius 0.1, centre at height 0.1) with an identity model matrix.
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
  // Moves the sphere centre along −toLight until y reaches 0: subtracting toLight × (r /
  // toLight.y) removes exactly r from the height.
  const QVector3D onFloor = centre - toLight * (r / toLight.y());
  // Steps 0.08 m further along the floor, away from the light, so the sampled spot lies in the
  // stretched shadow rather than under the sphere's own outline as seen from above.
  const QVector3D beside = onFloor - QVector3D(toLight.x(), 0, toLight.z()).normalized() * 0.08f;
  const QPoint shadowPixel = project(camera, size, beside);
  // A floor point well away from both the sphere and its shadow.
  const QPoint farPixel = project(camera, size, QVector3D(0.3f, 0, 0.25f));

  const QImage lit = gl->render(list, camera, settings, size);
  // The same scene and camera with shadows off give the reference picture.
  settings.shadows = false;
  const QImage unlit = gl->render(list, camera, settings, size);

  // Averages luminance over the small rectangle that around() builds about the pixel, not over one
  // pixel.
  const double withShadow = meanLuminance(lit, around(shadowPixel));
  const double without = meanLuminance(unlit, around(shadowPixel));
  // The shadowed patch must be at least 4 levels darker than the same patch without shadows.
  EXPECT_LT(withShadow, without - 4) << "pixel " << shadowPixel.x() << "," << shadowPixel.y()
                                     << " world " << beside.x() << "," << beside.z();
  // Away from the shadow the catcher leaves the backdrop alone.
  EXPECT_NEAR(meanLuminance(lit, around(farPixel)), meanLuminance(unlit, around(farPixel)), 1.0);
}

// A fully shadowed stretch of the shadow-only floor keeps 1 − 0.3 of the
// backdrop behind it, also on the first frame a picture is uploaded in (an
// upload in the middle of a frame must not take the shadow map's unit).
TEST(Renderer, FullShadowOnTheCatcherDarkensTheBackdropByItsOpacity) {
  REQUIRE_GL(gl);
  const FrameSettings settings;
  const StudioLighting rig = studioLighting(settings.box);
  const auto& from = rig.lights[0].position;
  const QVector3D toLight = QVector3D(static_cast<float>(from[0]), static_cast<float>(from[1]),
                                      static_cast<float>(from[2])).normalized();
  // A 0.3 m plate 0.5 m up the light's way shades the floor around the
  // origin; it faces down, so the camera below it, looking down, sees only floor.
  const float h = 0.5f, half = 0.15f;
  // A point on the line from the origin toward the light, scaled so that its y equals h. A plate
  // centred there lies between the origin and the light.
  const QVector3D c = toLight * (h / toLight.y());
  auto plate = std::make_shared<Geometry>();
  // Two triangles form a horizontal 0.3 m square at height h, centred on c.
  plate->position = {c.x() - half, h, c.z() - half, c.x() + half, h, c.z() + half, c.x() - half, h, c.z() + half,
                     c.x() - half, h, c.z() - half, c.x() + half, h, c.z() - half, c.x() + half, h, c.z() + half};
  plate->normal.assign(18, 0.0f);
  // The normals point down (−Y), away from the camera placed under the plate.
  for (int i = 0; i < 6; ++i) plate->normal[3 * i + 1] = -1.0f;
  plate->uv = {0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1};
  // The camera is 0.3 m up, below the plate at 0.5 m, and looks straight down with a tiny z
  // offset. It sees only the floor, which lies in the plate's shadow.
  const Camera camera = lookingAt({0.0f, 0.3f, 0.001f}, {0.0f, 0.0f, 0.0f});
  const QSize size(48, 48);
  // The whole image is used as the measuring area.
  const QRect all(0, 0, size.width(), size.height());

  struct Case {
    const char* what;
    bool freshPicture;  // the plate wears a picture first used in this very frame
  };
  // Each case builds its own material, so a picture uploaded in one case is new to that frame.
  for (const Case& k : {Case{"plain occluder", false}, Case{"picture uploaded mid-frame", true}}) {
    SCOPED_TRACE(k.what);
    auto m = std::make_shared<PbrMaterial>(*plain("#808080"));
    if (k.freshPicture) {
      // A 4 × 4 picture of one light grey. It is new to the renderer, so it is uploaded during
      // this frame.
      auto picture = std::make_shared<Image>(4, 4, 250, 250, 250);
      m->canvas = picture;
      m->colorMap.image = picture;
      m->colorMap.space = ColorSpace::Srgb;
    }
    RenderList list;
    list.items.push_back({plate, m, {}, true, true});
    // The shadowed frame is rendered first, then the same list with shadows off as the reference.
    const QImage shadowed = gl->render(list, camera, settings, size);
    FrameSettings unshadowed = settings;
    unshadowed.shadows = false;
    const QImage bare = gl->render(list, camera, unshadowed, size);
    // The ratio of mean luminance over the whole frame. With a catcher opacity of 0.3 it must come
    // out at 0.7 ± 0.02.
    const double ratio = meanLuminance(shadowed, all) / meanLuminance(bare, all);
    EXPECT_NEAR(ratio, 1.0 - rig.catcher.opacity, 0.02);
  }
}

// The catcher is drawn only where the shadow camera can darken it: a part of
// the disc, never outside it, holding every floor point the camera sees.
TEST(CatcherArea, CoversWhatTheShadowCameraSeesAndNothingElse) {
  struct Case {
    const char* what;
    std::optional<StudioBox> box;
  };
  // The cases are the default box, no box at all, and a wide box that reaches below the floor.
  const Case cases[] = {{"empty scene", StudioBox{}},
                        {"no scene box", std::nullopt},
                        {"wide scene below the floor", StudioBox{1, -2, 8, 1.5, -0.5, 6}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const StudioLighting rig = studioLighting(k.box);
    const QMatrix4x4 light = shadowViewProjection(rig);
    // The result is a flat list of floats, nine per triangle (three vertices of x, y, z), which is
    // why the size must be a multiple of 9.
    const std::vector<float> tris = catcherTriangles(rig.catcher, light);
    ASSERT_FALSE(tris.empty());
    ASSERT_EQ(tris.size() % 9, 0u);
    const float r = static_cast<float>(rig.catcher.radius), y = static_cast<float>(rig.catcher.y);
    // Point-in-triangle test in the xz plane. It checks that all three edge cross products share a
    // sign, so either winding passes. The 1e-5 tolerance lets points on shared edges count as
    // inside.
    auto inside = [&](float x, float z) {
      for (std::size_t t = 0; t < tris.size(); t += 9) {
        const float ax = tris[t], az = tris[t + 2], bx = tris[t + 3], bz = tris[t + 5], cx = tris[t + 6], cz = tris[t + 8];
        const float d1 = (bz - az) * (x - ax) - (bx - ax) * (z - az);
        const float d2 = (cz - bz) * (x - bx) - (cx - bx) * (z - bz);
        const float d3 = (az - cz) * (x - cx) - (ax - cx) * (z - cz);
        if ((d1 >= -1e-5f && d2 >= -1e-5f && d3 >= -1e-5f) || (d1 <= 1e-5f && d2 <= 1e-5f && d3 <= 1e-5f)) return true;
      }
      return false;
    };
    double area = 0;
    for (std::size_t t = 0; t < tris.size(); t += 9) {
      for (int v = 0; v < 3; ++v) {
        const float x = tris[t + 3 * v], vy = tris[t + 3 * v + 1], z = tris[t + 3 * v + 2];
        // Every vertex lies on the catcher's height.
        EXPECT_NEAR(vy, y, 1e-6f);
        // Every vertex lies within the disc radius, with a slack of 0.01 % for float rounding.
        EXPECT_LE(std::hypot(x, z), r * 1.0001f);
        // The vertex is mapped into the light's view-projection space. There |x| and |y| above 1
        // would be outside the shadow map, allowing 0.001 for rounding.
        const QVector3D p = light.map(QVector3D(x, y, z));
        EXPECT_LE(std::max(std::abs(p.x()), std::abs(p.y())), 1.001f) << "outside the shadow camera";
      }
      // Facing up: counter-clockwise seen from above.
      const float ux = tris[t + 3] - tris[t], uz = tris[t + 5] - tris[t + 2];
      const float vx = tris[t + 6] - tris[t], vz = tris[t + 8] - tris[t + 2];
      // This is the y component of the cross product u × v. It is non-negative when the triangle
      // is counter-clockwise seen from above, and since the triangle is flat, half of it is its
      // area.
      const double up = uz * vx - ux * vz;
      EXPECT_GE(up, 0.0);
      area += up / 2;
    }
    // The covered area must be strictly smaller than the full disc πr², so the part the shadow
    // camera cannot see has been cut away.
    EXPECT_LT(area, M_PI * r * r);
    // Every floor point of the disc the shadow camera sees is covered.
    int seen = 0;
    // A 41 × 41 grid spans the disc's square (i / 20.5 keeps it just inside ±r). Points within 2 %
    // of the disc rim or of the shadow camera's edge are skipped so rounding at the borders cannot
    // fail the check.
    for (int i = -20; i <= 20; ++i) {
      for (int j = -20; j <= 20; ++j) {
        const float x = r * static_cast<float>(i) / 20.5f, z = r * static_cast<float>(j) / 20.5f;
        if (std::hypot(x, z) > r * 0.98f) continue;
        const QVector3D p = light.map(QVector3D(x, y, z));
        if (std::max(std::abs(p.x()), std::abs(p.y())) > 0.98f) continue;
        ++seen;
        EXPECT_TRUE(inside(x, z)) << x << ", " << z;
      }
    }
    // At least 20 points must be tested, so the coverage check cannot pass with nothing checked.
    EXPECT_GT(seen, 20);
  }
  // A light that does not shine down leaves the whole disc.
  StudioLighting flat = studioLighting(StudioBox{});
  // With the light at height 0 it shines sideways, not down.
  flat.lights[0].position = {2, 0, 0};
  const std::vector<float> disc = catcherTriangles(flat.catcher, shadowViewProjection(flat));
  // The whole disc comes back as a fan: a convex polygon of n segments splits into n − 2 triangles
  // of 9 floats each.
  EXPECT_EQ(disc.size(), static_cast<std::size_t>((flat.catcher.segments - 2) * 9));
}

// Weathered (corten) steel is dull, mottled orange-brown rust: next to a
// polished copper-coloured metal its highlights stay low, its surface
// varies where the plain colour would not, and its packed map is rough and
// mostly not metallic.
TEST(LibraryMaterials, CortenReadsAsDullMottledRust) {
  REQUIRE_GL(gl);
  // The assets are optional: if either texture cannot be decoded the test skips instead of
  // failing.
  const Image colour = decodeImageFile(assetPath(textureSetPath("rust_coarse_01", "diff.jpg")));
  const Image packed = decodeImageFile(assetPath(textureSetPath("rust_coarse_01", "arm.jpg")));
  if (colour.empty() || packed.empty()) GTEST_SKIP() << "texture sets not baked under " << assetRoot();
  double rough = 0, metal = 0;
  // The packed map is read as RGBA, 4 bytes per texel. The green channel holds roughness and the
  // blue channel metalness, as in the usual AO/roughness/metal packing.
  for (std::size_t i = 0; i < packed.pixels.size(); i += 4) {
    rough += packed.pixels[i + 1];
    metal += packed.pixels[i + 2];
  }
  // Texel count × 255 scales the channel sums to means between 0 and 1.
  const double texels = static_cast<double>(packed.pixels.size() / 4) * 255.0;
  EXPECT_GT(rough / texels, 0.75);
  EXPECT_LT(metal / texels, 0.1);

  // The set starts with mid grey as its average colour; the colour map's average replaces it when
  // averageColor yields one.
  TextureSetInfo rust{"rust_coarse_01", {0.5, 0.5, 0.5}};
  if (auto avg = averageColor(colour)) rust.avg = *avg;
  auto ball = sphere(0.15f, 0.15f, 64, 40);
  // Doubling u repeats the texture twice around the sphere.
  for (std::size_t i = 0; i < ball->uv.size(); i += 2) ball->uv[i] *= 2.0f;

  struct Look {
    QColor mean;
    double gloss = 0;   // brightest 1 % over the median
    double mottle = 0;  // mean step between neighbouring pixels
  };
  auto look = [&](const PbrMaterial& m) {
    RenderList list;
    list.items.push_back({ball, std::make_shared<PbrMaterial>(m), {}, true, true});
    const QImage img = gl->render(list, kFront, FrameSettings{}, kSize);
    // Inner pixels of the ball (it covers them and their right neighbour).
    const QPoint centre = project(kFront, kSize, {0.0f, 0.15f, 0.0f});
    // The ball's radius in pixels, taken from the projected point on its right edge.
    const int radius = project(kFront, kSize, {0.15f, 0.15f, 0.0f}).x() - centre.x();
    std::vector<double> levels;
    double r = 0, g = 0, b = 0, steps = 0;
    // Scans the bounding square. x stops one column short of the right edge so that x + 1 stays
    // inside the square.
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
      for (int x = centre.x() - radius; x < centre.x() + radius; ++x) {
        // Only pixels within 80 % of the radius count, which keeps the silhouette edge out of the
        // statistics.
        if (std::hypot(x - centre.x(), y - centre.y()) > radius * 0.8) continue;
        const QRgb c = img.pixel(x, y);
        levels.push_back(luminance(c));
        r += qRed(c), g += qGreen(c), b += qBlue(c);
        // Mottle adds up the absolute luminance step to the right-hand neighbour and is later
        // divided by the pixel count.
        steps += std::abs(luminance(c) - luminance(img.pixel(x + 1, y)));
      }
    }
    Look out;
    const double n = static_cast<double>(levels.size());
    out.mean = QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
    std::sort(levels.begin(), levels.end());
    // The 99th percentile over the median. With 1000 samples that is index 990 over index 500;
    // max(1.0, …) avoids dividing by a median of zero.
    out.gloss = levels[levels.size() * 99 / 100] / std::max(1.0, levels[levels.size() / 2]);
    out.mottle = steps / n;
    return out;
  };
  // The same corten material is rendered with its texture set and without one, next to a
  // copper-coloured metal as the glossy reference.
  const Look corten = look(makePotMaterial("corten", "#ffffff", &rust));
  const Look plainCorten = look(makePotMaterial("corten", "#ffffff", nullptr));
  const Look copper = look(makePotMaterial("metal", "#b87348", nullptr));
  // Orange-brown.
  EXPECT_GT(corten.mean.red(), corten.mean.green() * 1.4);
  EXPECT_GT(corten.mean.green(), corten.mean.blue());
  EXPECT_LT(corten.mean.value(), 200);
  // Dull next to polished metal.
  EXPECT_LT(corten.gloss, copper.gloss * 0.75);
  // Mottled: the texture adds variation the plain colour does not have.
  EXPECT_GT(corten.mottle, plainCorten.mottle + 1.5);
}

// Drawn band by band (tile-high bands, objects left out of bands they do not
// reach, the shadow map kept across bands) the picture is the same.
TEST(Renderer, AFrameDrawnInBandsIsTheSamePicture) {
  REQUIRE_GL(gl);
  RenderList list;
  // Three spheres: one at the origin, a half-size one beside it, and one behind and raised. This
  // gives bands that some objects do not reach.
  list.items.push_back({sphere(0.1f, 0.1f), plain("#d8d2c8"), {}, true, true});
  QMatrix4x4 aside;
  aside.translate(0.25f, 0, -0.1f);
  aside.scale(0.5f);
  list.items.push_back({sphere(0.1f, 0.1f), plain("#3a6ea5"), aside, true, true});
  QMatrix4x4 behind;
  behind.translate(-0.2f, 0.3f, -0.4f);
  list.items.push_back({sphere(0.08f, 0.0f), plain("#a53a3a"), behind, true, true});
  const Camera camera = lookingAt({0.3f, 0.5f, 1.0f}, {0.0f, 0.1f, 0.0f});
  // A tall frame (160 × 300) so the band drawing produces several bands.
  const QSize size(160, 300);
  FrameSettings settings;
  const QImage whole = gl->render(list, camera, settings, size);
  int bands = 0;
  // The callback runs after each band; returning false lets drawing go on, and each call is
  // counted as one band.
  const QImage banded = gl->renderInBands(list, camera, settings, size, 0.01, [&] {
    ++bands;
    return false;
  });
  // At least 4 bands are expected at this frame height.
  EXPECT_GE(bands, 4);
  ASSERT_EQ(banded.size(), whole.size());
  int differing = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x)
      if (whole.pixel(x, y) != banded.pixel(x, y)) ++differing;
  // The banded picture must match the whole-frame picture pixel for pixel.
  EXPECT_EQ(differing, 0);

  // Told to stop after a band, it gives no picture.
  EXPECT_TRUE(gl->renderInBands(list, camera, settings, size, 0.01, [] { return true; }).isNull());
}

// The lighting environment's maps are computed on the first start and read
// back from the data folder's cache on later ones: the same picture either
// way; a damaged cache file is computed anew and replaced.
TEST(Renderer, TheEnvironmentCacheGivesTheSamePictureAndSurvivesDamage) {
  REQUIRE_GL(gl);
  QTemporaryDir data;
  // The old value is kept so it can be restored at the end. A null QByteArray means the variable
  // was not set.
  const QByteArray previous = qgetenv("MOBRIS_DATA_DIR");
  // Points the data folder at a fresh temporary directory, so the cache starts empty.
  qputenv("MOBRIS_DATA_DIR", data.path().toUtf8());
  RenderList list;
  // A fairly smooth metal (roughness 0.3, metalness 1) shows the environment maps clearly in its
  // reflections.
  list.items.push_back({sphere(0.1f, 0.1f), plain("#c0c0c0", 0.3, 1.0), {}, true, true});
  const auto draw = [&](bool* fromCache) {
    // Each call builds a new OffscreenRenderer, so the environment is loaded or computed again at
    // every start.
    OffscreenRenderer renderer(4);
    EXPECT_TRUE(renderer.ok()) << renderer.errorText();
    *fromCache = renderer.renderer() && renderer.renderer()->environmentFromCache();
    return renderer.render(list, kFront, FrameSettings{}, kSize);
  };
  const auto cacheFiles = [&] {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(data.path().toStdString() + "/cache"))
      files.push_back(e.path());
    return files;
  };
  // Starting from true means the next check proves the first start set it to false.
  bool fromCache = true;
  const QImage computed = draw(&fromCache);
  EXPECT_FALSE(fromCache);
  // The first start leaves exactly one file in the cache folder.
  ASSERT_EQ(cacheFiles().size(), 1u);
  const QImage cached = draw(&fromCache);
  EXPECT_TRUE(fromCache);
  // The picture from the computed maps and the one from the cached maps must be identical.
  EXPECT_EQ(computed, cached);

  const std::filesystem::path file = cacheFiles()[0];
  // The intact file size is kept to check later that a damaged file is written out again in full.
  const auto size = std::filesystem::file_size(file);
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  // Three kinds of damage: cut to half its size, one byte inverted a third of the way in, and the
  // whole file replaced by a short text.
  const Damage damages[] = {
      {"cut short", [&] { std::filesystem::resize_file(file, size / 2); }},
      {"one byte changed",
       [&] {
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         // The byte is read and then written at the same offset. seekp is needed because reading
         // has moved the position one byte on.
         f.seekg(static_cast<std::streamoff>(size / 3));
         const char was = static_cast<char>(f.get());
         f.seekp(static_cast<std::streamoff>(size / 3));
         f.put(static_cast<char>(~was));
       }},
      {"garbage", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "nada disso"; }},
  };
  // The damages are applied one after another; each draw rewrites the file before the next damage.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    d.apply();
    // The damaged file must be rejected, so this start computes the maps again.
    const QImage again = draw(&fromCache);
    EXPECT_FALSE(fromCache);
    EXPECT_EQ(again, computed);
    EXPECT_EQ(std::filesystem::file_size(file), size);  // written anew
    // After the rewrite, the next start reads the cache again.
    draw(&fromCache);
    EXPECT_TRUE(fromCache);
  }
  // Restores MOBRIS_DATA_DIR to how it was before the test.
  if (previous.isNull()) qunsetenv("MOBRIS_DATA_DIR");
  else qputenv("MOBRIS_DATA_DIR", previous);
}

// A first start may draw with draft lighting maps, computed in a fraction
// of the time and never cached; refined, they are the full maps, the same
// picture as a start that computed them outright or read them back.
TEST(Renderer, DraftLightingIsRefinedToTheFullMaps) {
  REQUIRE_GL(gl);
  QTemporaryDir data;
  const QByteArray previous = qgetenv("MOBRIS_DATA_DIR");
  qputenv("MOBRIS_DATA_DIR", data.path().toUtf8());
  const std::filesystem::path cache = data.path().toStdString() + "/cache";
  const auto cacheFiles = [&] {
    std::error_code error;
    std::size_t n = 0;
    // The error_code overload means an absent cache folder counts as zero files instead of
    // throwing.
    for (auto it = std::filesystem::directory_iterator(cache, error); !error && it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  };
  RenderList list;
  list.items.push_back({sphere(0.1f, 0.1f), plain("#c0c0c0", 0.3, 1.0), {}, true, true});

  // With the third argument true the renderer starts on draft maps, as the next check shows.
  OffscreenRenderer first(4, {}, true);
  ASSERT_TRUE(first.ok()) << first.errorText();
  EXPECT_TRUE(first.renderer()->environmentDraft());
  // Draft maps are not written to the cache.
  EXPECT_EQ(cacheFiles(), 0u);
  const QImage draft = first.render(list, kFront, FrameSettings{}, kSize);
  int repaints = 0;
  // Counts needsRepaint signals, so the test can check that refining asks for exactly one repaint.
  QObject::connect(first.renderer(), &Renderer::needsRepaint, [&] { ++repaints; });
  // Refining replaces the draft with the full maps, clears the draft flag and writes one cache
  // file.
  first.refineEnvironment();
  EXPECT_FALSE(first.renderer()->environmentDraft());
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(cacheFiles(), 1u);
  const QImage refined = first.render(list, kFront, FrameSettings{}, kSize);
  // A second call finds nothing to refine and emits no further repaint.
  first.refineEnvironment();  // nothing left to refine
  EXPECT_EQ(repaints, 1);

  // Started again, the full maps come from the cache and there is no draft.
  OffscreenRenderer later(4, {}, true);
  ASSERT_TRUE(later.ok()) << later.errorText();
  EXPECT_FALSE(later.renderer()->environmentDraft());
  EXPECT_TRUE(later.renderer()->environmentFromCache());
  // The picture from the cache must equal the refined one exactly.
  EXPECT_EQ(later.render(list, kFront, FrameSettings{}, kSize), refined);

  // Computed outright, in a data folder of its own: the same picture.
  QTemporaryDir other;
  // A fresh, empty data folder, so this renderer computes the full maps itself.
  qputenv("MOBRIS_DATA_DIR", other.path().toUtf8());
  OffscreenRenderer outright(4);
  ASSERT_TRUE(outright.ok()) << outright.errorText();
  EXPECT_FALSE(outright.renderer()->environmentFromCache());
  EXPECT_EQ(outright.render(list, kFront, FrameSettings{}, kSize), refined);

  // The draft is a rougher version of the same light, not another picture.
  ASSERT_EQ(draft.size(), refined.size());
  // Mean absolute channel difference. For a 160 × 120 frame the sum is divided by 3 × 19200 =
  // 57600.
  double difference = 0;
  for (int y = 0; y < draft.height(); ++y)
    for (int x = 0; x < draft.width(); ++x) {
      const QColor a(draft.pixel(x, y)), b(refined.pixel(x, y));
      difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }
  difference /= 3.0 * draft.width() * draft.height();
  // The draft may differ from the refined picture by less than 2 levels per channel on average.
  EXPECT_LT(difference, 2.0);  // about half a level on this sphere

  if (previous.isNull()) qunsetenv("MOBRIS_DATA_DIR");
  else qputenv("MOBRIS_DATA_DIR", previous);
}

TEST(Renderer, ShowsTheMaterialHue) {
  REQUIRE_GL(gl);
  struct Case {
    const char* hex;
  };
  // Three hues: an orange, a blue and a grey-green.
  for (const Case& c : {Case{"#c4673f"}, Case{"#2f5d8a"}, Case{"#7d8f7b"}}) {
    RenderList list;
    list.items.push_back({sphere(0.15f, 0.15f), plain(c.hex), {}, true, true});
    const QImage img = gl->render(list, kFront, FrameSettings{}, kSize);
    // A point on the sphere's front (its front surface is at z = 0.15), slightly above the centre.
    const QPoint mid = project(kFront, kSize, {0.0f, 0.17f, 0.15f});
    const QColor got(img.pixel(mid));
    const QColor want(c.hex);
    // Hue wraps at 360: for 350 and 10 the raw difference is 340, and 360 − 340 = 20 is the one
    // kept.
    int dh = std::abs(got.hsvHue() - want.hsvHue());
    dh = std::min(dh, 360 - dh);
    EXPECT_LE(dh, 15) << c.hex << " rendered as " << got.name().toStdString();
    // Lighting may wash the colour out, but not below a third of the wanted saturation.
    EXPECT_GT(got.hsvSaturation(), want.hsvSaturation() / 3) << c.hex;
  }
}

TEST(Renderer, WireframeChangesTheImage) {
  REQUIRE_GL(gl);
  RenderList list;
  // A coarse 16 × 10 sphere, so the gaps between wire edges are large enough to show the backdrop.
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
  // More than a fifth of the patch's pixels must change by over 10 luminance levels.
  EXPECT_GT(differing, inner.width() * inner.height() / 5);
}

TEST(Renderer, EnvironmentIntensityBrightensMonotonically) {
  REQUIRE_GL(gl);
  RenderList list;
  list.items.push_back({sphere(0.15f, 0.15f), plain("#9a9a9a", 0.5), {}, true, true});
  const QRect patch = around(project(kFront, kSize, {0.0f, 0.15f, 0.15f}), 6);
  // Starting at −1 means the first intensity, 0, only has to give a luminance above 0.
  double previous = -1;
  for (float intensity : {0.0f, 0.3f, 0.6f, 1.0f, 1.5f}) {
    FrameSettings settings;
    settings.envIntensity = intensity;
    const double v = meanLuminance(gl->render(list, kFront, settings, kSize), patch);
    // Each step up in intensity must raise the patch by more than 1 level.
    EXPECT_GT(v, previous + 1) << "envIntensity " << intensity;
    previous = v;
  }
}

TEST(Renderer, GlassTintsWhatLiesBehindIt) {
  REQUIRE_GL(gl);
  // Fully transmissive, nearly smooth glass, 12 mm thick, tinted by an attenuation colour over
  // 0.02 m.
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
  // A 0.2 m pane standing at z = 0.1, in front of the backdrop.
  list.items.push_back({pane(0.1f, 0.15f, 0.1f), glassIn("#ffffff"), {}, false, false});
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.1f});
  const QColor clear(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  list.items[0].material = glassIn("#3fbf3f");
  const QColor green(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  // The same pixel with nothing in the scene gives the bare backdrop.
  const QColor behind(gl->render({}, kFront, FrameSettings{}, kSize).pixel(p));
  // Clear glass lets the backdrop through (plus a reflection); green glass tints it.
  EXPECT_LT(std::abs(clear.red() - clear.green()), 12);
  // The green tint must widen the green-over-red gap by more than 4 levels compared with clear
  // glass.
  EXPECT_GT(green.green() - green.red(), clear.green() - clear.red() + 4);
  EXPECT_LT(green.red(), clear.red());
  // Green glass stays within 60 levels of the backdrop's luminance, so it still lets light through
  // instead of painting the pane solid green.
  EXPECT_LT(luminance(green.rgb()), luminance(behind.rgb()) + 60);  // not an opaque green
}

TEST(Renderer, TransparentMaterialBlendsWithTheBackground) {
  REQUIRE_GL(gl);
  RenderList list;
  list.items.push_back({pane(0.1f, 0.15f, 0.1f), plain("#ffffff", 1), {}, false, false});
  // A copy of the pane's fully rough white material, changed only in opacity and transparency.
  auto half = std::make_shared<PbrMaterial>(*list.items[0].material);
  half->opacity = 0.5;
  half->transparent = true;
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.1f});
  const double opaque = luminance(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  list.items[0].material = half;
  const double blended = luminance(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  const double background = luminance(gl->render({}, kFront, FrameSettings{}, kSize).pixel(p));
  // The half-transparent pane must lie more than 10 levels away from both the opaque pane and the
  // bare background.
  EXPECT_LT(blended, opaque - 10);
  EXPECT_GT(blended, background + 10);
}

TEST(Renderer, PointLightBrightensNearbySurfaces) {
  REQUIRE_GL(gl);
  RenderList list;
  list.items.push_back({pane(0.15f, 0.15f, 0.0f), plain("#808080"), {}, false, false});
  const QPoint p = project(kFront, kSize, {0.0f, 0.15f, 0.0f});
  FrameSettings settings;
  // Weak environment light, so the point light's contribution stands out.
  settings.envIntensity = 0.2f;
  const double dark = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  // The light sits 0.12 m in front of the pane's centre.
  list.pointLights.push_back({QVector3D(0.0f, 0.15f, 0.12f), {1, 0.8, 0.6}, 1.0f, 2.0f, 8.0f});
  const double lit = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  EXPECT_GT(lit, dark + 20);
  // Out of range, the light does nothing.
  list.pointLights[0].range = 0.05f;
  const double cut = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  // With the light out of range, the pane must match the unlit render within 1.5 levels.
  EXPECT_NEAR(cut, dark, 1.5);
}

TEST(Renderer, EmissiveMaterialGlows) {
  REQUIRE_GL(gl);
  // A copy of the plain material with an emissive colour at intensity 2.
  auto lamp = std::make_shared<PbrMaterial>(*plain("#ffd9a0", 0.3));
  lamp->emissive = hexToLinear("#ffd9a0");
  lamp->emissiveIntensity = 2;
  RenderList list;
  list.items.push_back({sphere(0.15f, 0.15f), plain("#ffd9a0", 0.3), {}, true, true});
  FrameSettings settings;
  // The environment is turned off so that environment light does not mask the glow.
  settings.envIntensity = 0;
  // A point on the sphere's lower-left front.
  const QPoint p = project(kFront, kSize, {-0.08f, 0.1f, 0.12f});
  const double plainLum = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  list.items[0].material = lamp;
  const double glowLum = luminance(gl->render(list, kFront, settings, kSize).pixel(p));
  EXPECT_GT(glowLum, plainLum + 40);
}

TEST(Renderer, CanvasTextureColoursTheSurface) {
  REQUIRE_GL(gl);
  // An 8 × 8 picture of one colour, used both as canvas and as colour map.
  auto picture = std::make_shared<Image>(8, 8, 40, 90, 220);  // blue, sRGB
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
  gl->render({}, kFront, FrameSettings{}, kSize);
  EXPECT_EQ(gl->renderer()->textures().textureCount(), 0);
}

TEST(Renderer, MissingTextureKeepsThePlainColour) {
  REQUIRE_GL(gl);
  auto m = std::make_shared<PbrMaterial>(*plain("#c4673f"));
  // If this factor were applied, the sphere would be four times too bright. The check below
  // requires the plain colour within 2 levels, so with the picture file absent the factor must not
  // take effect.
  m->color = {4, 4, 4};  // a recolour factor meant for the (absent) picture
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
  REQUIRE_GL(gl);
  RenderList list;
  list.items.push_back({sphere(0.1f, 0.1f), plain("#c4673f"), {}, true, true});
  list.items.push_back({sphere(0.05f, 0.3f), plain("#2f5d8a"), {}, true, true});
  // The third item reuses the first item's geometry pointer, so only two mesh buffers are
  // expected.
  list.items.push_back({list.items[0].geometry, plain("#ffffff"), {}, true, true});
  gl->render(list, kFront, FrameSettings{}, kSize);
  EXPECT_EQ(gl->renderer()->stats().meshBuffers, 2);  // the shared geometry is uploaded once
  // Dropping the last two items leaves one geometry in use, and its buffer count falls to one.
  list.items.pop_back();
  list.items.pop_back();
  gl->render(list, kFront, FrameSettings{}, kSize);
  EXPECT_EQ(gl->renderer()->stats().meshBuffers, 1);
  // Geometry that breaks its own index list is drawn without reading outside it.
  auto broken = sphere(0.1f, 0.1f, 8, 6);
  // The 8 × 6 sphere has 9 × 7 = 63 vertices, so index 100000 points far outside them. It also
  // leaves 289 indices, not a multiple of 3.
  broken->indices.push_back(100000);
  list.items.push_back({broken, plain("#ffffff"), {}, true, true});
  // Drawing the broken geometry must still produce an image.
  EXPECT_FALSE(gl->render(list, kFront, FrameSettings{}, kSize).isNull());
}

TEST(Renderer, ShadowMapIsRedrawnOnlyWhenCastersChange) {
  REQUIRE_GL(gl);
  RenderList list;
  list.items.push_back({sphere(0.1f, 0.1f), plain("#c4673f"), {}, true, true});
  gl->render(list, kFront, FrameSettings{}, kSize);
  // A second view of the same list, where only the camera changes.
  gl->render(list, lookingAt({0.5f, 0.4f, 0.6f}, {0, 0.1f, 0}), FrameSettings{}, kSize);
  EXPECT_FALSE(gl->renderer()->stats().shadowRedrawn);  // only the camera moved
  // Moving the caster must force the shadow map to be redrawn.
  list.items[0].model.translate(0.05f, 0, 0);
  gl->render(list, kFront, FrameSettings{}, kSize);
  EXPECT_TRUE(gl->renderer()->stats().shadowRedrawn);
  FrameSettings bigger;
  // The default FrameSettings carries a box, so the -> access works. Changing its reach resizes
  // the lighting rig.
  bigger.box->reach = 1.0;
  gl->render(list, kFront, bigger, kSize);
  EXPECT_TRUE(gl->renderer()->stats().shadowRedrawn);  // the rig was resized
}

TEST(Renderer, GridAndRingsDrawOnTheFloor) {
  REQUIRE_GL(gl);
  const Camera camera = lookingAt({0.0f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f});
  const QSize size(200, 200);
  FrameSettings settings;
  const QImage bare = gl->render({}, camera, settings, size);
  settings.grid.visible = true;
  // Grid lines every 0.1 m, so one runs along x = 0.
  settings.grid.cellSize = 0.1f;
  const QImage grid = gl->render({}, camera, settings, size);
  // A section line runs along x = 0.
  const QPoint onLine = project(camera, size, {0.0f, 0.0f, 0.25f});
  // x = 0.05 is halfway between grid lines, where the floor must look as it does without the grid.
  const QPoint offLine = project(camera, size, {0.05f, 0.0f, 0.25f});
  EXPECT_GT(luminance(grid.pixel(onLine)), luminance(bare.pixel(onLine)) + 5);
  EXPECT_NEAR(luminance(grid.pixel(offLine)), luminance(bare.pixel(offLine)), 2);

  RenderList list;
  // A ring of radius 0.2 in the selected-object colour.
  list.overlays.push_back(ringOverlay(0.2f, kSelectedObjectRing));
  const QImage ring = gl->render(list, camera, FrameSettings{}, size);
  // A point just past radius 0.2, which must still fall on the drawn ring.
  const QColor c(ring.pixel(project(camera, size, {0.0f, 0.0f, 0.2035f})));
  // The pixel must show the ring colour exactly, compared by its hex name.
  EXPECT_EQ(c.name().toStdString(), std::string(kSelectedObjectRing));
}

TEST(AssetLocator, PrefersTheEnvironmentVariable) {
  const char* old = std::getenv("MOBRIS_ASSETS");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("MOBRIS_ASSETS", "/tmp/mobris-assets-x/", 1);
  // The trailing slash of the variable is dropped from the root.
  EXPECT_EQ(assetRoot(), "/tmp/mobris-assets-x");
  EXPECT_EQ(assetPath("hdri/a.hdr"), "/tmp/mobris-assets-x/hdri/a.hdr");
  unsetenv("MOBRIS_ASSETS");
  // Tests live in <build>/tests, so without an assets folder beside them the
  // root is <build>/assets.
  const std::filesystem::path exeDir = executableDir();
  // This is only checked when no assets folder sits next to the test executable.
  if (!std::filesystem::is_directory(exeDir / "assets")) {
    EXPECT_EQ(std::filesystem::path(assetRoot()), exeDir.parent_path() / "assets");
  }
  // Restores the old value, if there was one.
  if (old) setenv("MOBRIS_ASSETS", saved.c_str(), 1);
}

TEST(TextureCache, DecodesAssetImagesOffTheUiThreadOnce) {
  REQUIRE_GL(gl);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("mobris-render-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "textures" / "t");
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(QColor(200, 30, 30));
  // A 4 × 4 red PNG is written in the layout textures/<set>/diff.png.
  ASSERT_TRUE(red.save(QString::fromStdString((dir / "textures/t/diff.png").string())));

  TextureCache& cache = gl->renderer()->textures();
  // The cache's root is kept so it can be restored at the end.
  const std::string savedRoot = cache.assetRoot();
  cache.setAssetRoot(dir.string());
  // Asynchronous mode: decoding happens off the UI thread, and textureArrived is emitted when a
  // picture is ready.
  cache.setSynchronous(false);
  int arrivals = 0;
  const QMetaObject::Connection connection =
      QObject::connect(&cache, &TextureCache::textureArrived, [&arrivals] { ++arrivals; });

  TextureRef ref;
  ref.path = "textures/t/diff.png";
  ref.space = ColorSpace::Srgb;
  // The material's plain colour is blue, so the surface reads as blue until the picture arrives.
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
  // Exactly one arrival for one lookup of the path.
  ASSERT_EQ(arrivals, 1);
  // Blue factor times a red picture: dark, no longer blue-dominated.
  m->color = {1, 1, 1};
  const QColor after(gl->render(list, kFront, FrameSettings{}, kSize).pixel(p));
  EXPECT_GT(after.red(), after.blue() + 40);
  // A second lookup of the same path does not load it again.
  EXPECT_EQ(cache.lookup(ref).state, TextureCache::State::Ready);
  EXPECT_EQ(cache.pending(), 0);
  // Processing any remaining events must not bring a second arrival.
  QCoreApplication::processEvents();
  EXPECT_EQ(arrivals, 1);
  QObject::disconnect(connection);

  // Restores synchronous mode and the old root for the tests that follow.
  cache.setSynchronous(true);
  cache.setAssetRoot(savedRoot);
  std::filesystem::remove_all(dir);
}

// Writes a showcase picture when MOBRIS_RENDER_SHOWCASE names a PNG file.
TEST(Renderer, Showcase) {
  const char* out = std::getenv("MOBRIS_RENDER_SHOWCASE");
  // Skips unless the variable names an output file; an empty value counts as unset.
  if (!out || !*out) GTEST_SKIP() << "set MOBRIS_RENDER_SHOWCASE=<file.png> to write a showcase";
  REQUIRE_GL(gl);
  RenderList list;
  // A blue glaze with a clear coat on top.
  auto glaze = std::make_shared<PbrMaterial>(*plain("#2f5d8a", 0.24));
  glaze->clearcoat = 1;
  glaze->clearcoatRoughness = 0.06;
  auto glass = std::make_shared<PbrMaterial>();
  glass->roughness = 0.04;
  glass->transmission = 1;
  glass->thickness = 0.012;
  glass->attenuationColor = hexToLinear("#cfe8d8");
  glass->attenuationDistance = 0.02;
  // Five spheres: a fully rough orange, the glaze, a golden metal, the tinted glass and a matte
  // off-white.
  const MaterialPtr mats[] = {plain("#c4673f", 1), glaze, plain("#c9a24a", 0.22, 1), glass,
                              plain("#d8d2c8", 0.85)};
  const float r = 0.07f;
  for (int i = 0; i < 5; ++i) {
    QMatrix4x4 model;
    // The spheres are spaced 0.16 m apart, at x = −0.32, −0.16, 0, 0.16 and 0.32.
    model.translate(-0.32f + 0.16f * static_cast<float>(i), 0, 0);
    list.items.push_back({sphere(r, r, 64, 40), mats[i], model, true, true});
  }
  // A ring around the last sphere, radius 0.07 × 1.12 + 0.01 ≈ 0.088, placed with that sphere's
  // model matrix.
  list.overlays.push_back(ringOverlay(r * 1.12f + 0.01f, kSelectedObjectRing, list.items[4].model));
  FrameSettings settings;
  settings.box = StudioBox{0, 0, 0.8, 0.14, 0, 0.4};
  settings.grid.visible = true;
  Camera camera = lookingAt({0.45f, 0.42f, 0.9f}, {0.0f, 0.06f, 0.0f});
  const QImage img = gl->render(list, camera, settings, QSize(1280, 800));
  ASSERT_TRUE(img.save(QString::fromUtf8(out)));

  // The same row in library materials with their texture sets.
  auto info = [](const char* set) {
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
    // The same five positions and model matrices, now with textured materials and UVs that repeat
    // twice around.
    list.items[static_cast<std::size_t>(i)].material = textured[i];
    list.items[static_cast<std::size_t>(i)].geometry = uvSphere;
  }
  // The textured picture goes next to the first one, with a suffix added to its file name.
  const std::string texturedOut = std::string(out) + "-texturas.png";
  ASSERT_TRUE(gl->render(list, camera, settings, QSize(1280, 800))
                  .save(QString::fromStdString(texturedOut)));

  // Frame time of a heavy scene (for information only).
  RenderList heavy;
  auto dense = sphere(0.05f, 0.05f, 160, 100);  // 32 000 triangles
  // Ten dense spheres 0.11 m apart, from x = −0.5 to 0.49, cycling through the five textured
  // materials.
  for (int i = 0; i < 10; ++i) {
    QMatrix4x4 model;
    model.translate(-0.5f + 0.11f * static_cast<float>(i), 0, 0);
    heavy.items.push_back({dense, textured[i % 5], model, true, true});
  }
  // A warm-up frame, so uploads and the first shadow pass are not counted in the timing.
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
  // Nothing changes between these frames, so only the camera pass is timed.
  for (int i = 0; i < kFrames; ++i) gl->render(heavy, camera, settings, QSize(1280, 800));
  std::printf("1280x800, %lld triangles: %.1f ms per frame (camera only)\n",
              gl->renderer()->stats().triangles, static_cast<double>(timer.elapsed()) / kFrames);
}

}  // namespace
}  // namespace mobris::render
