#pragma once
// Rendering a render list into a picture without a window: an offscreen
// surface, its own OpenGL context and a multisampled framebuffer. Used for
// `mobris --render`, material previews and pixel tests. Created and used on
// the GUI thread of a running QGuiApplication, or on another thread when it
// is given a surface made on the GUI thread (see makeOffscreenSurface).
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

#include "ui/render/image_decode.h"
#include "ui/render/render_types.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace mobris::render {

class Renderer;

class OffscreenRenderer {
 public:
  // Creates the context and the renderer; check ok() / errorText(). With
  // `draftEnvironmentFirst`, lighting maps not in the cache start as a draft
  // (see Renderer::setDraftEnvironmentFirst and refineEnvironment below).
  explicit OffscreenRenderer(int samples = 4, const std::string& hdrPath = {}, bool draftEnvironmentFirst = false);
  // The same, lit by an environment picture already in memory. With a
  // `surface` (not owned; made by makeOffscreenSurface on the GUI thread) the
  // renderer may be created and used on any one thread.
  OffscreenRenderer(int samples, const HdrImage& environment, QOffscreenSurface* surface = nullptr);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  bool ok() const { return ok_; }
  const std::string& errorText() const { return error_; }

  // Draws one frame of the given size (texture images are read before
  // drawing, so the picture shows them). A null image when not ok().
  QImage render(const RenderList& list, const Camera& camera, const FrameSettings& settings,
                QSize size);

  // The same picture drawn in horizontal bands of about `bandMs` each, every
  // band finished before the next starts. Software OpenGL draws the work of
  // all contexts one piece at a time, so another context (the view's) gets
  // its turn between bands instead of after the whole frame. `stop` is asked
  // after each band; when it says so, drawing ends with a null image.
  QImage renderInBands(const RenderList& list, const Camera& camera, const FrameSettings& settings,
                       QSize size, double bandMs, const std::function<bool()>& stop);

  Renderer* renderer() { return renderer_.get(); }
  // Replaces draft lighting maps by the full ones.
  void refineEnvironment();

 private:
  void start(const std::string& hdrPath, const HdrImage* environment, bool draftEnvironmentFirst = false);
  // Makes the context current with a target of `size`; false when it cannot.
  bool begin(QSize size);
  QOffscreenSurface* surface() const { return surface_ ? surface_.get() : givenSurface_; }

  bool ok_ = false;
  int samples_ = 4;
  std::string error_;
  std::unique_ptr<QOffscreenSurface> surface_;
  QOffscreenSurface* givenSurface_ = nullptr;
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  std::unique_ptr<Renderer> renderer_;
};

// A surface for an OffscreenRenderer used on another thread; call on the GUI
// thread and destroy there too.
std::unique_ptr<QOffscreenSurface> makeOffscreenSurface(int samples = 4);

}  // namespace mobris::render
