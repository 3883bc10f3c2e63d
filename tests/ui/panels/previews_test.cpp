#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/panels/material_previews.h"
#include "generators/plant/plant_generator.h"
#include "procedural/materials/library.h"
#include "procedural/materials/preview.h"

namespace mobris::panels {
namespace {

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_previews";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // kept for the whole run
}

// The sphere covers a disc of about 52 pixels around the centre of the
// 112-pixel picture; statistics are taken well inside it.
constexpr int kCenter = 56;
constexpr int kInner = 40;

bool onSphere(int x, int y) {
  const int dx = x - kCenter, dy = y - kCenter;
  return dx * dx + dy * dy <= kInner * kInner;
}

double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

struct SphereStats {
  double meanR = 0, meanG = 0, meanB = 0;
  double detail = 0;  // mean luminance step between horizontal neighbours
  int glints = 0;     // pixels far brighter than their surroundings' mean
  double brightest = 0;
};

SphereStats sphereStats(const QImage& img) {
  SphereStats s;
  int n = 0, steps = 0;
  double mean = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (!onSphere(x, y)) continue;
      const QRgb c = img.pixel(x, y);
      s.meanR += qRed(c);
      s.meanG += qGreen(c);
      s.meanB += qBlue(c);
      mean += luminance(c);
      s.brightest = std::max(s.brightest, luminance(c));
      ++n;
      if (onSphere(x + 1, y)) {
        s.detail += std::abs(luminance(c) - luminance(img.pixel(x + 1, y)));
        ++steps;
      }
    }
  }
  if (n == 0) return s;
  s.meanR /= n;
  s.meanG /= n;
  s.meanB /= n;
  mean /= n;
  s.detail /= std::max(1, steps);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (onSphere(x, y) && luminance(img.pixel(x, y)) > mean + 60) ++s.glints;
  return s;
}

double meanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!onSphere(x, y)) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      n += 3;
    }
  }
  return n ? sum / n : 0;
}

// The plain-colour picture of a library material on the stage.
QImage plainPreview(const std::string& id, const std::string& color) {
  const MaterialDef* row = findMaterial(id);
  if (!row) return {};
  return MaterialPreviews::drawOnStage(MaterialPreviews::stageSphere(),
                                       stageMaterial(*row, color, nullptr), PreviewStage{}.sphereYaw);
}

// The preview as the pickers get it, textures and all.
QImage finishedPreview(MaterialPreviews& previews, const std::string& id, const std::string& color) {
  previews.get(id, color);
  previews.flush();
  return previews.get(id, color);
}

class PreviewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run -a";
    ensureApplication();
    if (plainPreview("terracota", "#c4673f").isNull()) GTEST_SKIP() << "no OpenGL 3.3 context";
  }
};

TEST_F(PreviewsTest, StageIsAFlatGreyBehindTheSphere) {
  const QImage img = plainPreview("terracota", "#c4673f");
  ASSERT_EQ(img.size(), QSize(112, 112));
  // The background is the flat colour as given, untouched by tone mapping.
  for (QPoint corner : {QPoint(0, 0), QPoint(111, 0), QPoint(0, 111), QPoint(111, 111), QPoint(56, 1)})
    EXPECT_EQ(QColor(img.pixel(corner)).name().toStdString(), "#8b8b8b") << corner.x() << "," << corner.y();
  // The sphere sits in the middle, lit: terracotta stays reddish.
  const SphereStats s = sphereStats(img);
  EXPECT_GT(s.meanR, s.meanG + 20);
  EXPECT_GT(s.meanR, s.meanB + 20);
  // Lit from the upper right-front: the upper right of the sphere is brighter
  // than the lower left.
  const double upperRight = luminance(img.pixel(kCenter + 22, kCenter - 22));
  const double lowerLeft = luminance(img.pixel(kCenter - 22, kCenter + 22));
  EXPECT_GT(upperRight, lowerLeft + 15);
}

TEST_F(PreviewsTest, TexturedMaterialsWearTheirTexturesOnceLoaded) {
  struct Case {
    const char* id;
    const char* color;
    double detail;  // least mean step between neighbouring pixels it must show
  } cases[] = {
      {"madeira", "#a9793f", 2.0},  // wood grain, recoloured
      {"jeans", "#3f5f8a", 1.5},    // woven cloth
      {"corten", "#ffffff", 1.5},   // texture tinted, metal from the set
      {"fosca", "#3a3c40", 0.3},    // no colour picture: relief and roughness only
  };
  MaterialPreviews previews;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(previews.get(c.id, c.color).isNull()) << "nothing is drawn before the event loop runs";
    previews.flush();
    EXPECT_EQ(previews.pending(), 0u);
    const QImage* cached = previews.cache().find(previewKey(c.id, c.color));
    ASSERT_NE(cached, nullptr);
    const QImage textured = cached->convertToFormat(QImage::Format_RGB32);
    const QImage plain = plainPreview(c.id, c.color);
    ASSERT_EQ(textured.size(), plain.size());
    const SphereStats t = sphereStats(textured), p = sphereStats(plain);
    EXPECT_GT(meanDifference(textured, plain), 3.0);
    EXPECT_GT(t.detail, c.detail);
    EXPECT_LT(p.detail, c.detail / 2);
  }
}

// The way the panels get them: ask, keep the event loop running, be told.
// The plant panel's texture pictures: a leaf sheet or a sphere wearing the
// leaf or bark texture in the chosen colour, drawn once their pictures load;
// "lisa" shows the plain colour.
TEST_F(PreviewsTest, LeafAndBarkPicturesWearTheirTextures) {
  auto sceneOf = [](const std::string& lock) -> PreviewSceneFn {
    for (const PanelFieldRef& ref : fieldsOf(plantPanel()))
      if (const auto* const* c = std::get_if<const ChoiceField*>(&ref.field); c && (*c)->lock == lock && (*c)->picker)
        return (*c)->picker->scene;
    return {};
  };
  const PreviewSceneFn leaf = sceneOf("leafTex"), bark = sceneOf("barkTex");
  ASSERT_TRUE(leaf && bark);
  MaterialPreviews previews;
  auto draw = [&](const PreviewSceneFn& scene, const std::string& prefix, const std::string& id,
                  const std::string& color) {
    const std::string key = previewKey(prefix + "/" + id, color);
    previews.get(key, [scene, id, color] { return scene(id, color); });
    previews.flush();
    const QImage* img = previews.cache().find(key);
    return img ? img->convertToFormat(QImage::Format_RGB32) : QImage();
  };
  struct Case {
    const char* what;
    PreviewSceneFn scene;
    const char* prefix;
    const char* id;
    const char* color;
  } cases[] = {
      {"photographed leaf", leaf, "folha", "costela", "#2f6b34"},
      {"drawn leaf", leaf, "folha", "rafis", "#2f6b34"},
      {"bark", bark, "casca", "pine_bark", "#6b4a30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage textured = draw(c.scene, c.prefix, c.id, c.color);
    const QImage plain = draw(c.scene, c.prefix, "lisa", c.color);
    ASSERT_FALSE(textured.isNull());
    ASSERT_FALSE(plain.isNull());
    const SphereStats t = sphereStats(textured), p = sphereStats(plain);
    EXPECT_GT(t.detail, p.detail + 0.5) << "the texture shows";
    // Tinted by the chosen colour: green leaves, brown bark.
    if (std::string(c.prefix) == "folha") {
      EXPECT_GT(t.meanG, t.meanR);
      EXPECT_GT(t.meanG, t.meanB);
    } else {
      EXPECT_GT(t.meanR, t.meanB);
    }
  }
  EXPECT_EQ(previews.pending(), 0u);
}

TEST_F(PreviewsTest, EventLoopDeliversTexturedPreviewsWithoutFlush) {
  MaterialPreviews previews;
  std::vector<std::string> ready;
  const auto token = previews.subscribe([&](const PreviewReady& r) { ready.push_back(r.key); });
  EXPECT_TRUE(previews.get("nogueira", "#5a3324").isNull());
  EXPECT_TRUE(previews.get("metal", "#c9a24a").isNull());
  EXPECT_TRUE(previews.get("nogueira", "#5a3324").isNull()) << "asking twice queues it once";
  EXPECT_EQ(previews.pending(), 2u);
  QElapsedTimer clock;
  clock.start();
  while (ready.size() < 2 && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  previews.unsubscribe(token);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(previews.pending(), 0u);
  const QImage wood = previews.get("nogueira", "#5a3324");
  ASSERT_FALSE(wood.isNull());
  EXPECT_GT(sphereStats(wood.convertToFormat(QImage::Format_RGB32)).detail,
            2 * sphereStats(plainPreview("nogueira", "#5a3324")).detail);
  EXPECT_FALSE(previews.get("metal", "#c9a24a").isNull());
}

TEST_F(PreviewsTest, QuittingWhileAPictureIsDrawnStillDeliversItAndTheStageComesBack) {
  MaterialPreviews previews;
  std::vector<std::string> ready;
  const auto token = previews.subscribe([&](const PreviewReady& r) { ready.push_back(r.key); });
  previews.get("metal", "#c9a24a");
  // Stop (as quitting does) as soon as the picture has been handed to the stage.
  QElapsedTimer handed;
  handed.start();
  while (previews.pending() != 0 && handed.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  MaterialPreviews::stopStage();
  QElapsedTimer clock;
  clock.start();
  while (ready.empty() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  previews.unsubscribe(token);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_FALSE(previews.get("metal", "#c9a24a").isNull());
  EXPECT_FALSE(plainPreview("terracota", "#c4673f").isNull()) << "the stage starts again after quitting";
}

TEST_F(PreviewsTest, MissingTexturesLeaveThePlainSphere) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  const char* before = std::getenv("MOBRIS_ASSETS");
  const std::string saved = before ? before : "";
  setenv("MOBRIS_ASSETS", empty.path().toUtf8().constData(), 1);
  MaterialPreviews previews;
  const QImage img = finishedPreview(previews, "linho", "#d9d2c5");
  if (before) {
    setenv("MOBRIS_ASSETS", saved.c_str(), 1);
  } else {
    unsetenv("MOBRIS_ASSETS");
  }
  ASSERT_FALSE(img.isNull()) << "a missing texture set is not a failed preview";
  EXPECT_LT(meanDifference(img.convertToFormat(QImage::Format_RGB32), plainPreview("linho", "#d9d2c5")), 3.0);
}

TEST_F(PreviewsTest, PolishedMetalMirrorsTheRoomMatteDoesNot) {
  // Same colour, different surfaces: the room's panels show up as glints on
  // polished metal and on a glaze's coat, never on paper.
  struct Case {
    const char* id;
    const char* color;
    bool glossy;
  } cases[] = {
      {"metal", "#8a8d93", true},   {"papel", "#8a8d93", false},
      {"esmaltada", "#2b2d31", true}, {"papel", "#2b2d31", false},
      {"plastico", "#3f5e8c", true},  {"papel", "#3f5e8c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.color);
    const SphereStats s = sphereStats(plainPreview(c.id, c.color));
    if (c.glossy) {
      EXPECT_GT(s.glints, 50);
      EXPECT_GT(s.brightest, 185);
    } else {
      EXPECT_EQ(s.glints, 0);
    }
  }
  // A metal takes its colour from what it reflects: a gold one stays golden.
  const SphereStats gold = sphereStats(plainPreview("metal", "#c9a24a"));
  EXPECT_GT(gold.meanR, gold.meanB + 25);
}

TEST_F(PreviewsTest, StageMaterialsRepeatByTileAndCarryThePictures) {
  struct Case {
    const char* id;
    double repeats;  // k: vertical repeats, 2k around
    bool color, normal, roughness, metalness;
  } cases[] = {
      {"teddy", 6, true, true, true, false},
      {"reboco", 1, true, true, true, false},
      {"corten", 2, true, true, true, true},
      {"fosca", 3, false, true, true, false},
      {"vidro", 0, false, false, false, false},
  };
  int arrivals = 0;
  PreviewTextures textures([&] { ++arrivals; });
  int requested = 0;
  for (const Case& c : cases)
    for (const std::string& path : stageTexturePaths(*findMaterial(c.id))) {
      EXPECT_EQ(textures.request(path), PreviewTextures::State::Loading);
      ++requested;
    }
  QElapsedTimer clock;
  clock.start();
  while (textures.loading() > 0 && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(textures.loading(), 0);
  EXPECT_EQ(arrivals, requested);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const MaterialDef& row = *findMaterial(c.id);
    const std::string color(row.firstColor());
    const PbrMaterial m = stageMaterial(row, color, &textures);
    const PbrMaterial plain = stageMaterial(row, color, nullptr);
    EXPECT_FALSE(plain.textured());
    const std::pair<const TextureRef*, bool> maps[] = {{&m.colorMap, c.color},
                                                       {&m.normalMap, c.normal},
                                                       {&m.roughnessMap, c.roughness},
                                                       {&m.metalnessMap, c.metalness}};
    for (const auto& [ref, wanted] : maps) {
      EXPECT_EQ(ref->present(), wanted);
      if (!wanted) continue;
      ASSERT_TRUE(ref->image);
      EXPECT_LE(std::max(ref->image->width, ref->image->height), PreviewTextures::kSide);
      EXPECT_DOUBLE_EQ(ref->repeatU, 2 * c.repeats);
      EXPECT_DOUBLE_EQ(ref->repeatV, c.repeats);
    }
    if (row.recolor) {
      // Recoloured by the set's average: the factor is no longer the plain colour.
      const PreviewTextures::Entry* e = textures.find(stageTexturePaths(row)[0]);
      ASSERT_TRUE(e);
      EXPECT_NEAR(m.color.r * std::max(e->average.r, 0.02), plain.color.r, 1e-9);
    }
  }
  // A path asked for again is not loaded again.
  EXPECT_EQ(textures.request(stageTexturePaths(*findMaterial("teddy"))[0]), PreviewTextures::State::Ready);
  EXPECT_EQ(textures.loading(), 0);
}

// All forty thumbnails on one sheet for a visual check when
// MOBRIS_PREVIEW_SHEET names a PNG file.
TEST_F(PreviewsTest, ContactSheet) {
  const QString out = qEnvironmentVariable("MOBRIS_PREVIEW_SHEET");
  if (out.isEmpty()) GTEST_SKIP() << "MOBRIS_PREVIEW_SHEET not set";
  MaterialPreviews previews;
  for (const MaterialDef& row : MATERIALS) previews.get(std::string(row.id), std::string(row.firstColor()));
  previews.flush();
  const int columns = 8, cell = 112, label = 18;
  QImage sheet(columns * cell, 5 * (cell + label), QImage::Format_RGB32);
  sheet.fill(QColor("#2a2b30"));
  QPainter painter(&sheet);
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Qt::white);
  int i = 0;
  for (const MaterialDef& row : MATERIALS) {
    const int x = (i % columns) * cell, y = (i / columns) * (cell + label);
    const QImage img = previews.get(std::string(row.id), std::string(row.firstColor()));
    EXPECT_FALSE(img.isNull()) << row.id;
    if (!img.isNull()) painter.drawImage(QPoint(x, y), img);
    painter.drawText(QRect(x, y + cell, cell, label), Qt::AlignCenter, QString::fromUtf8(row.label.data(), static_cast<int>(row.label.size())));
    ++i;
  }
  painter.end();
  QDir().mkpath(QFileInfo(out).absolutePath());
  EXPECT_TRUE(sheet.save(out));
}

}  // namespace
}  // namespace mobris::panels
