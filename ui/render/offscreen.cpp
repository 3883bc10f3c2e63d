/*
 * Draws render lists into an offscreen framebuffer and returns the result as a QImage. start
 * creates an OpenGL context and makes it current on either its own surface or one it was given. It
 * then initialises a Renderer with synchronous textures and makes the context not current again;
 * ok_ becomes true only when every step succeeded. render, renderInBands and refineEnvironment
 * each make the context current, do their work and release it again. The destructor frees GPU
 * objects while the context is current, before the Renderer itself is destroyed.
 */
#include "ui/render/offscreen.h"

#include <QElapsedTimer>
#include <QOpenGLFunctions>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFramebufferObjectFormat>

#include "ui/render/band_plan.h"
#include "ui/render/renderer.h"

namespace mobris::render {

OffscreenRenderer::OffscreenRenderer(int samples, const std::string& hdrPath, bool draftEnvironmentFirst)
    : samples_(samples) {
  start(hdrPath, nullptr, draftEnvironmentFirst);
}

OffscreenRenderer::OffscreenRenderer(int samples, const HdrImage& environment, QOffscreenSurface* surface)
    : samples_(samples), givenSurface_(surface) {
  start({}, &environment);
}

// Returns null when no QGuiApplication exists or the surface could not be created. It uses
// surfaceFormat, the same format that start requests for the context.
std::unique_ptr<QOffscreenSurface> makeOffscreenSurface(int samples) {
  if (!QGuiApplication::instance()) return nullptr;
  auto surface = std::make_unique<QOffscreenSurface>();
  surface->setFormat(surfaceFormat(samples));
  surface->create();
  if (!surface->isValid()) return nullptr;
  return surface;
}

void OffscreenRenderer::start(const std::string& hdrPath, const HdrImage* environment, bool draftEnvironmentFirst) {
  if (!QGuiApplication::instance()) {
    error_ = "A renderização exige a aplicação gráfica iniciada.";
    return;
  }
  const QSurfaceFormat format = surfaceFormat(samples_);
  context_ = std::make_unique<QOpenGLContext>();
  context_->setFormat(format);
  if (!context_->create()) {
    error_ = "Não foi possível criar um contexto OpenGL.";
    return;
  }
  // A surface is made here only when none was given, and it takes the context's actual format,
  // which may differ from the one requested.
  if (!givenSurface_) {
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(context_->format());
    surface_->create();
  }
  if (!surface() || !surface()->isValid() || !context_->makeCurrent(surface())) {
    error_ = "Não foi possível ativar o contexto OpenGL.";
    return;
  }
  renderer_ = std::make_unique<Renderer>();
  // Per the header, texture images are read before drawing, so the single frame this renderer
  // returns shows them.
  renderer_->textures().setSynchronous(true);
  renderer_->setDraftEnvironmentFirst(draftEnvironmentFirst);
  if (!(environment ? renderer_->initialize(*environment) : renderer_->initialize(hdrPath))) {
    error_ = renderer_->errorText();
    // The renderer is dropped while the context is still current, and ok_ stays false, so every
    // later call returns early.
    renderer_.reset();
    context_->doneCurrent();
    return;
  }
  context_->doneCurrent();
  ok_ = true;
}

void OffscreenRenderer::refineEnvironment() {
  if (!ok_ || !context_->makeCurrent(surface())) return;
  renderer_->refineEnvironment();
  context_->doneCurrent();
}

OffscreenRenderer::~OffscreenRenderer() {
  // GPU objects are freed only when the context can be made current. Otherwise the objects are
  // destroyed without it, and the Renderer destructor only forgets its meshes.
  if (context_ && surface() && context_->makeCurrent(surface())) {
    if (renderer_) renderer_->release();
    fbo_.reset();
    context_->doneCurrent();
  }
  renderer_.reset();
}

bool OffscreenRenderer::begin(QSize size) {
  if (!ok_ || size.isEmpty()) return false;
  if (!context_->makeCurrent(surface())) return false;
  // The framebuffer is rebuilt only when the size changes. Each new one gets samples_ samples,
  // combined depth-stencil and RGBA8 colour.
  if (!fbo_ || fbo_->size() != size) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(samples_);
    format.setInternalTextureFormat(GL_RGBA8);
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(size, format);
  }
  if (!fbo_->isValid()) {
    context_->doneCurrent();
    return false;
  }
  // On success the context is left current; render and renderInBands release it after reading the
  // picture back.
  return true;
}

QImage OffscreenRenderer::render(const RenderList& list, const Camera& camera,
                                 const FrameSettings& settings, QSize size) {
  if (!begin(size)) return {};
  renderer_->render(list, camera, settings, fbo_->handle(), size);
  // The framebuffer is read back while the context is still current, and only then released.
  QImage image = fbo_->toImage().convertToFormat(QImage::Format_RGB32);
  context_->doneCurrent();
  return image;
}

QImage OffscreenRenderer::renderInBands(const RenderList& list, const Camera& camera,
                                        const FrameSettings& settings, QSize size, double bandMs,
                                        const std::function<bool()>& stop) {
  if (!begin(size)) return {};
  QOpenGLFunctions* gl = context_->functions();
  BandPlan plan;
  plan.start(size);
  while (!plan.done()) {
    const QRect band = plan.next();
    QElapsedTimer clock;
    clock.start();
    renderer_->render(list, camera, settings, fbo_->handle(), size, &band);
    // glFinish makes the measured time cover the band's GPU work and not just its submission; the
    // plan is given that time along with bandMs.
    gl->glFinish();
    plan.finished(clock.nsecsElapsed() / 1e6, bandMs);
    // stop is asked only after a whole band, so a request waits at most one band. The partly drawn
    // framebuffer is discarded and a null image returned.
    if (stop && stop()) {
      context_->doneCurrent();
      return {};
    }
  }
  QImage image = fbo_->toImage().convertToFormat(QImage::Format_RGB32);
  context_->doneCurrent();
  return image;
}

}  // namespace mobris::render
