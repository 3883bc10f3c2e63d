#pragma once
// What the OpenGL test programs share: the Qt application and one offscreen
// renderer kept for the whole run (ended before the program exits, since
// Qt's thread data is gone by static destruction), the reason to skip when
// there is no display or no OpenGL 3.3, and a few pixel helpers.
//
// Register the environment once per program at namespace scope:
//   const auto& gGl = mobris::testgl::environment(/*widgets=*/false);
// and start GL tests with REQUIRE_GL(gl), which skips with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector3D>

#include "ui/render/offscreen.h"
#include "ui/render/render_types.h"

namespace mobris::testgl {

class GlEnvironment : public ::testing::Environment {
 public:
  // `widgets`: the programs that make widgets need a QApplication.
  explicit GlEnvironment(bool widgets) : widgets_(widgets) {}

  // The application (made on first use); false without a display.
  bool application() {
    if (QCoreApplication::instance()) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
      reason_ = "no display: run the GL tests under xvfb-run -a";
      return false;
    }
    if (widgets_) {
      app_ = std::make_unique<QApplication>(argc_, argv_);
    } else {
      app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    return true;
  }

  // The shared offscreen renderer; null (with skipReason()) when GL is missing.
  render::OffscreenRenderer* renderer() {
    if (tried_) return renderer_.get();
    tried_ = true;
    if (!application()) return nullptr;
    renderer_ = std::make_unique<render::OffscreenRenderer>(4);
    if (!renderer_->ok()) {
      reason_ = "no OpenGL 3.3 context: " + renderer_->errorText();
      renderer_.reset();
    }
    return renderer_.get();
  }

  const std::string& skipReason() const { return reason_; }

  void TearDown() override {
    renderer_.reset();
    app_.reset();
  }

 private:
  bool widgets_ = false;
  bool tried_ = false;
  std::string reason_;
  int argc_ = 1;
  char name_[16] = "mobris-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<render::OffscreenRenderer> renderer_;
};

// The program's environment, registered with GoogleTest on the first call.
inline GlEnvironment& environment(bool widgets = false) {
  static GlEnvironment* const env =
      static_cast<GlEnvironment*>(::testing::AddGlobalTestEnvironment(new GlEnvironment(widgets)));
  return *env;
}

// Waits, processing events, until `done` holds or the limit passes.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// ---- pixels ------------------------------------------------------------------

inline double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

inline double meanLuminance(const QImage& img, QRect r) {
  r = r.intersected(img.rect());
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

inline QRect around(QPoint p, int half = 3) {
  return QRect(p.x() - half, p.y() - half, 2 * half + 1, 2 * half + 1);
}

// Pixel of a world point in a picture of the given size.
inline QPoint project(const render::Camera& camera, QSize size, QVector3D world) {
  const float aspect = static_cast<float>(size.width()) / static_cast<float>(size.height());
  const QVector3D ndc = (camera.projection(aspect) * camera.view()).map(world);
  return QPoint(static_cast<int>((ndc.x() * 0.5f + 0.5f) * static_cast<float>(size.width())),
                static_cast<int>((0.5f - ndc.y() * 0.5f) * static_cast<float>(size.height())));
}

}  // namespace mobris::testgl

// Binds `var` to the shared offscreen renderer, or skips the test.
#define REQUIRE_GL(var)                                                     \
  ::mobris::render::OffscreenRenderer* var = ::mobris::testgl::environment().renderer(); \
  if (!var) GTEST_SKIP() << ::mobris::testgl::environment().skipReason()
