/*
 * Runs the 3D view widget. Notifications from the scene, style, viewer, texture sets and every
 * watched object funnel into scheduleSync, which queues a single runSync that refreshes the
 * display model and repaints. paintGL advances the orbit and applies pending framing. It then
 * builds a SceneFrame, lets the interaction layers add overlays, and draws through drawScene,
 * which picks the full picture, a cached full picture, or a reduced quick frame while the full one
 * is drawn in bands by stillTimer_. QPainter overlays follow. Pointer presses go to the axis
 * heads, then the layers in order, then the orbit drag.
 */
#include "ui/viewport/viewport_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFramebufferObjectFormat>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QWheelEvent>

#include "core/display.h"
#include "core/registry.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "ui/render/asset_locator.h"
#include "ui/render/image_decode.h"
#include "ui/render/renderer.h"
#include "ui/viewport/camera_persistence.h"
#include "ui/viewport/overlay_text.h"
#include "ui/viewport/scene_frame.h"
#include "ui/viewport/frame_key.h"
#include "procedural/materials/texture_store.h"
#include "packs/pack_sdk_materials.h"

namespace mobris::viewport {

namespace {

constexpr int kAxisMargin = 64;     // indicator centre from the right and bottom edges
constexpr float kAxisLength = 40;   // pixels from the centre to a head
constexpr float kHeadRadius = 10;   // labelled heads
constexpr float kPlainHeadRadius = 6;
// Indexed by axis 0, 1, 2, the same numbering axisVector and AxisHead use.
const char* const kAxisColors[3] = {"#f0444f", "#3ccf8e", "#6ea8ff"};
const char* const kAxisNames[3] = {"X", "Y", "Z"};
constexpr const char* kAxisLabelColor = "#17181d";
// Quick frames divide each side by a divisor in this range, chosen from the
// time the last one took so that one fits the budget.
constexpr double kQuickDivisorMin = 1.5;
constexpr double kQuickDivisorMax = 4;
// With the divisor at 2, a 1920x1080 view gives a 960x540 quick frame. drawQuick moves the divisor
// toward the size at which a quick frame takes about this long.
constexpr double kQuickBudgetMs = 30;
// About this long per band of the full picture: the longest an event waits.
constexpr double kBandMs = 40;
// How long band drawing waits while a pointer button is held.
constexpr int kHeldButtonWaitMs = 50;
// How long after the last pointer move or wheel step the full frame comes.
constexpr int kSettleMs = 180;

// A picture (a quick frame, the full one) stretched over the whole view: one
// triangle covering it.
const char* const kStretchVertex = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// The vertex shader turns IDs 0, 1, 2 into p = (0,0), (2,0), (0,2). That is a triangle with clip
// corners (-1,-1), (3,-1), (-1,3), which covers the screen while vUv runs 0..1 across it. This
// shader samples there and forces alpha to 1.
const char* const kStretchFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uPicture;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uPicture, vUv).rgb, 1.0); }
)";

// Axis 0 is x, 1 is y and any other value is z. The sign picks the positive or negative end.
QVector3D axisVector(int axis, bool positive) {
  const float s = positive ? 1.0f : -1.0f;
  switch (axis) {
    case 0: return {s, 0, 0};
    case 1: return {0, s, 0};
    default: return {0, 0, s};
  }
}

// Looking straight down or up needs a hair of depth so "up" stays defined.
QVector3D turnDirection(int axis, bool positive) {
  QVector3D d = axisVector(axis, positive);
  // Only axis 1 is treated as the vertical here; the x and z directions stay exact.
  if (axis == 1) d.setZ(0.0001f);
  return d;
}

}  // namespace

// Every token subscribed here is released in the destructor. alive_ is shared with the texture
// workers so their queued results are dropped once the widget is gone.
ViewportWidget::ViewportWidget(EditorContext& context, SceneStore& scene, ViewerSettings& viewer,
                               DisplayModel& display, QWidget* parent)
    : QOpenGLWidget(parent),
      context_(context),
      scene_(scene),
      viewer_(viewer),
      display_(display),
      alive_(std::make_shared<bool>(true)) {
  setFormat(render::surfaceFormat());
  // Tracking delivers moves with no button held, so layers can react to plain hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(64, 64);
  // Only drags carrying kKindMimeType are accepted, by the drag handlers below.
  setAcceptDrops(true);

  // Colour images of texture sets and leaf pictures ("leaves/<name>") decode
  // on worker threads; once the average colour is known the materials switch
  // to their textured form.
  std::shared_ptr<bool> alive = alive_;
  // Loader for one texture set: it resolves the file and decodes it on the global thread pool. The
  // result is posted back rather than delivered on the worker.
  textureSets_ = std::make_unique<TextureSetStore>(
      [alive](const std::string& id, TextureSetStore::Done done) {
        const std::string path = render::assetPath(averagePicturePath(id));
        QThreadPool::globalInstance()->start([alive, path, done] {
          TextureSetLoad load;
          std::string error;
          Image image = render::decodeImageFile(path, &error);
          // A zero-sized image counts as a failure. An empty decoder message is replaced with one
          // naming the path.
          if (image.width > 0 && image.height > 0)
            load.color = std::make_shared<const Image>(std::move(image));
          else
            load.error = error.empty() ? "não foi possível ler " + path : error;
          // Queued on the application object, so done runs on the main thread. alive is checked
          // there because the widget may have been destroyed during decoding.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [alive, done, load] {
                if (*alive) done(load);
              },
              Qt::QueuedConnection);
        });
      });
  display_.setAverageColors(textureSets_->requestingProvider());
  setPackAverageColors(context_, textureSets_->requestingProvider());
  // Only Ready events matter. Reinstalling the providers lets the display and the packs see the
  // new average colours, and the resync redraws with them.
  texturesToken_ = textureSets_->subscribe([this](const TextureSetEvent& event) {
    if (event.status == TextureSetStatus::Ready) {
      display_.setAverageColors(textureSets_->requestingProvider());
      setPackAverageColors(context_, textureSets_->requestingProvider());
      scheduleSync();
    }
  });

  // Camera moves reach the store through CameraPersistence, timed by kCameraPersistMs. Only
  // position and target are written, not the field of view. The store then reports a kSceneCamera
  // change back.
  persistence_ = new CameraPersistence(
      [this](const render::Camera& camera) {
        CameraRecord record;
        record.pos = {camera.position.x(), camera.position.y(), camera.position.z()};
        record.target = {camera.target.x(), camera.target.y(), camera.target.z()};
        scene_.setCamera(record);
      },
      kCameraPersistMs, this);

  sceneToken_ = scene_.subscribe([this](const SceneChange& change) {
    // The persisted camera is our own echo; anything else may change the picture.
    if (change.fields & ~static_cast<unsigned>(kSceneCamera)) {
      // Node changes rerun watchObjects so new objects get subscribed and removed ones are
      // dropped.
      if (change.has(kSceneNodes)) watchObjects();
      scheduleSync();
      update();
    }
  });
  styleToken_ = context_.style.subscribe([this](const StyleChange&) { scheduleSync(); });
  viewerToken_ = viewer_.subscribe([this](const ViewerChange&) {
    orbit_.setAutoRotate(viewer_.autoRotate());
    scheduleSync();
  });
  // Initial state, the same as what the subscriptions apply on later changes.
  orbit_.setAutoRotate(viewer_.autoRotate());
  watchObjects();
  scheduleSync();
  frameClock_.start();
  settle_.setSingleShot(true);
  // settle_ is restarted by interacting(). While it runs, quickFrames() is true. Its timeout
  // repaints, and with the timer stopped that paint goes for the full picture.
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, [this] { update(); });
  // One band per turn of the event loop, after the events waiting.
  stillTimer_.setSingleShot(true);
  // A zero interval fires only after the events already waiting, so input is handled between
  // bands.
  stillTimer_.setInterval(0);
  connect(&stillTimer_, &QTimer::timeout, this, [this] { drawStillBand(); });
  // Setting the variable to exactly "0" draws full frames whole. Any other value, or none, keeps
  // banding.
  if (const char* bands = std::getenv("MOBRIS_VIEW_BANDS"); bands && std::string(bands) == "0") bandedStills_ = false;
}

// Each call pushes the full frame back again. For example, moves every 16 ms keep frames quick
// until 180 ms after the last move.
void ViewportWidget::interacting() { settle_.start(); }

// Gathers every object reachable from the scene nodes, through parts at any depth, keyed by
// address. The count check visits a shared part only once and stops recursion on a cycle.
void ViewportWidget::watchObjects() {
  std::map<const ObjectState*, ObjectPtr> current;
  std::function<void(const ObjectPtr&)> collect = [&](const ObjectPtr& object) {
    if (!object || current.count(object.get())) return;
    current.emplace(object.get(), object);
    if (const auto* parts = object->parts())
      for (const auto& [kind, part] : *parts) collect(part);
  };
  for (const auto& [id, node] : scene_.nodes())
    if (node && node->object) collect(node->object);

  // Drops entries whose object has left the scene. An object that already died needs no
  // unsubscribe.
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (current.count(it->first)) {
      ++it;
      continue;
    }
    if (ObjectPtr alive = it->second.object.lock()) alive->unsubscribe(it->second.token);
    it = watched_.erase(it);
  }
  // Subscribes objects not yet watched. Each change only schedules a sync, so a burst of edits is
  // coalesced.
  for (const auto& [key, object] : current) {
    if (auto it = watched_.find(key); it != watched_.end()) {
      // Same address and same live object: the existing subscription stays.
      if (it->second.object.lock() == object) continue;
      watched_.erase(it);  // an object that died and left its address to a new one
    }
    Watched entry;
    entry.object = object;
    entry.token = object->subscribe([this](const ObjectChange&) { scheduleSync(); });
    watched_.emplace(key, entry);
  }
}

// Unsubscribes from the objects still alive and forgets all entries.
void ViewportWidget::unwatchObjects() {
  for (auto& [key, entry] : watched_)
    if (ObjectPtr alive = entry.object.lock()) alive->unsubscribe(entry.token);
  watched_.clear();
}

// alive_ goes false first so texture results still queued are ignored. flush hands over a camera
// pose still waiting to be persisted before the store subscription is dropped. GL teardown comes
// last.
ViewportWidget::~ViewportWidget() {
  *alive_ = false;
  persistence_->flush();
  scene_.unsubscribe(sceneToken_);
  context_.style.unsubscribe(styleToken_);
  viewer_.unsubscribe(viewerToken_);
  textureSets_->unsubscribe(texturesToken_);
  setPackAverageColors(context_, {});
  unwatchObjects();
  releaseGl();
}

// Also runs on aboutToBeDestroyed. The renderer check makes a second call a no-op. GL objects are
// deleted only with the context current; without a context just the renderer object is dropped.
void ViewportWidget::releaseGl() {
  if (!renderer_) return;
  if (context()) {
    makeCurrent();
    renderer_->release();
    quickTarget_.reset();
    quickKey_ = 0;
    stretch_.reset();
    if (stretchVao_) context()->extraFunctions()->glDeleteVertexArrays(1, &stretchVao_);
    stretchVao_ = 0;
    stillTimer_.stop();
    stillTarget_.reset();
    stillPicture_.reset();
    stillKey_ = stillReadyKey_ = 0;
    doneCurrent();
  }
  renderer_.reset();
}

// Many notifications in one turn of the event loop produce a single runSync.
void ViewportWidget::scheduleSync() {
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { runSync(); }, Qt::QueuedConnection);
}

void ViewportWidget::runSync() {
  // Cleared before syncing, so a change raised during syncDisplay queues another run instead of
  // being lost.
  syncQueued_ = false;
  syncDisplay(display_);
  update();
}

void ViewportWidget::setOrbitEnabled(bool on) {
  orbit_.setEnabled(on);
  // Forgets a drag in progress so later moves no longer orbit.
  if (!on) dragButton_ = Qt::NoButton;
}

void ViewportWidget::initializeGL() {
  renderer_ = std::make_unique<render::Renderer>();
  // On a first start the lighting maps are computed: a draft shows the scene
  // sooner, and the full maps follow once the first frame is up.
  renderer_->setDraftEnvironmentFirst(true);
  // A new renderer starts with draft lighting, so its refinement must be queued again.
  refineQueued_ = false;
  // On failure the renderer is dropped and paintGL shows error_ over a cleared background.
  if (!renderer_->initialize()) {
    error_ = renderer_->errorText();
    renderer_.reset();
    return;
  }
  // Counting arrivals feeds the still key in drawScene, so a cached full picture is redrawn with
  // the new textures.
  connect(renderer_.get(), &render::Renderer::needsRepaint, this, [this] {
    ++texturesArrived_;
    update();
  });
  // GL resources must be freed while their context still exists.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); });
}

QSize ViewportWidget::drawingSize() const {
  const qreal ratio = devicePixelRatioF();
  return QSize(std::max(1, int(width() * ratio)), std::max(1, int(height() * ratio)));
}

// The arguments are ignored; drawingSize gives the size in device pixels.
void ViewportWidget::resizeGL(int, int) { handle_.update(orbit_.camera(), drawingSize()); }

// Handles a fit request once per fit tick. A pending camera from the store takes precedence over
// framing the scene box. The tick is recorded only when handled, and paintGL keeps repainting
// while it differs, so an unready box is retried.
void ViewportWidget::handleFraming() {
  const std::int64_t tick = scene_.fitTick();
  if (tick == handledFitTick_) return;
  if (const auto& pending = scene_.pendingCamera()) {
    render::Camera camera = orbit_.camera();
    camera.position = QVector3D(pending->pos[0], pending->pos[1], pending->pos[2]);
    camera.target = QVector3D(pending->target[0], pending->target[1], pending->target[2]);
    orbit_.setCamera(camera);
    handledFitTick_ = tick;
    scene_.clearPendingCamera();
    cameraMoved();
    return;
  }
  if (syncQueued_) return;  // objects may still be about to report their extents
  const SceneBox box = scene_.doc().sceneBox();
  if (!box.ready) return;
  // Uses the logical aspect, falling back to 1 for zero height.
  const double aspect = height() > 0 ? double(width()) / height() : 1.0;
  orbit_.setCamera(framedCamera(box, aspect, orbit_.camera()));
  handledFitTick_ = tick;
  cameraMoved();
}

void ViewportWidget::cameraMoved() {
  handle_.cameraMoved(orbit_.camera());
  persistence_->changed(orbit_.camera());
  emit cameraChanged();
}

void ViewportWidget::paintGL() {
  // The frame time is clamped to 0..0.25 s, so a long gap between frames advances the orbit
  // animation by at most a quarter second.
  const float seconds = std::clamp(frameClock_.restart() / 1000.0f, 0.0f, 0.25f);
  handleFraming();
  // orbit_.update reports a camera change, which is passed on to the handle, persistence and
  // listeners.
  if (orbit_.update(seconds)) cameraMoved();

  const QSize pixels = drawingSize();
  // Refreshed every frame, so the exports see the camera that is actually drawn.
  handle_.update(orbit_.camera(), pixels);
  SceneFrame frame = buildSceneFrame(scene_, display_, viewer_);
  // Layers append their overlays in the order they were added.
  for (auto& layer : interactions_) layer->addOverlays(*this, frame.list.overlays);
  if (renderer_) {
    // An orbit animation counts as interaction, so its frames stay quick.
    if (orbit_.animating()) interacting();
    drawScene(frame, pixels);
  } else {
    // Without a renderer the background is just cleared so the error text below stands out.
    auto* gl = QOpenGLContext::currentContext() ? QOpenGLContext::currentContext()->functions() : nullptr;
    if (gl) {
      gl->glClearColor(0.13f, 0.13f, 0.15f, 1);
      gl->glClear(GL_COLOR_BUFFER_BIT);
    }
  }

  // The painter draws over the finished 3D picture, so labels and the indicator are never hidden
  // by it.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!renderer_) {
    painter.setPen(QColor("#d0d2d8"));
    painter.drawText(rect(), Qt::AlignCenter,
                     QString::fromStdString("Visualização 3D indisponível: " + error_));
    return;
  }
  if (frame.joinLabel) drawLabel(painter, frame.joinLabel->position, frame.joinLabel->text);
  for (auto& layer : interactions_) {
    painter.save();
    layer->paintOverlay(*this, painter);
    painter.restore();
  }
  drawAxisIndicator(painter);
  painter.end();

  // Refinement is queued once, on a zero timer, so it runs after this first draft frame is on
  // screen.
  if (renderer_->environmentDraft() && !refineQueued_) {
    refineQueued_ = true;
    QTimer::singleShot(0, this, &ViewportWidget::refineEnvironment);
  }

  // Keeps painting while the camera animates or a fit is still waiting.
  if (orbit_.animating() || scene_.fitTick() != handledFitTick_) update();
}

void ViewportWidget::drawScene(const SceneFrame& frame, QSize pixels) {
  // Quick while settle_ runs, meaning the view was handled within the last kSettleMs.
  const bool moving = quickFrames();
  stillPending_ = false;
  if (!viewer_.quickFrames()) {
    // Turned off in the view menu: every frame is the full picture, drawn whole.
    stillTimer_.stop();
    stillKey_ = 0;
    renderer_->render(frame.list, orbit_.camera(), frame.settings, defaultFramebufferObject(), pixels);
    return;
  }
  if (bandedStills_) {
    // Textures that arrive change the picture without changing the list.
    const std::uint64_t key = frameKey(frame.list, frame.settings, orbit_.camera(), pixels) ^
                              (std::uint64_t(texturesArrived_) * 0x9e3779b97f4a7c15ull);
    // When still and the finished full picture matches this key exactly, it is shown at once.
    if (!moving && stillPicture_ && stillReadyKey_ == key) {
      showQuickFrame(stillPicture_->texture());
      return;
    }
    // Moving cancels any band drawing; its snapshot would be out of date.
    if (moving) {
      stillTimer_.stop();
      stillKey_ = 0;
    } else if (stillKey_ != key) {
      stillKey_ = key;
      stillList_ = frame.list;
      stillCamera_ = orbit_.camera();
      stillSettings_ = frame.settings;
      stillSize_ = pixels;
      stillPlan_.start(pixels);
      stillTimer_.start(0);
    }
    // Bands are outstanding exactly while stillKey_ is set.
    stillPending_ = stillKey_ != 0;
    // The quick frame carries the key, so repaints during banding reuse the small target instead
    // of redrawing it.
    if (drawQuick(frame, pixels, key)) return;
    // Without a small target nothing stands in: draw the whole frame now.
    stillTimer_.stop();
    stillKey_ = 0;
    stillPending_ = false;
  } else if (moving && drawQuick(frame, pixels, 0)) {
    return;
  }
  renderer_->render(frame.list, orbit_.camera(), frame.settings, defaultFramebufferObject(), pixels);
}

// Also true while the first-start draft lighting is shown.
bool ViewportWidget::stillPending() const {
  return stillPending_ || (renderer_ && renderer_->environmentDraft());
}

void ViewportWidget::refineEnvironment() {
  if (!renderer_ || !context() || !renderer_->environmentDraft()) return;
  // While a button is held (a drag anywhere in the window) the pointer goes first.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) {
    // Retried every kHeldButtonWaitMs until all buttons are up.
    QTimer::singleShot(kHeldButtonWaitMs, this, &ViewportWidget::refineEnvironment);
    return;
  }
  makeCurrent();
  renderer_->refineEnvironment();  // asks for the repaint that shows it
  doneCurrent();
  stillPending_ = true;  // until that repaint has started the new picture
}

// Draws one band per timer shot. It does nothing without a pending key, a renderer, a context or
// visibility.
void ViewportWidget::drawStillBand() {
  if (!stillKey_ || !renderer_ || !context() || !isVisible()) return;
  // While a button is held (a drag anywhere in the window) the pointer goes first.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) {
    stillTimer_.start(kHeldButtonWaitMs);
    return;
  }
  makeCurrent();
  // Targets are remade when the size changes. stillTarget_ uses the widget's sample count, and
  // stillPicture_ holds the resolved copy. The old ready key is void because its picture is gone.
  if (!stillTarget_ || stillTarget_->size() != stillSize_) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(std::max(0, this->format().samples()));
    stillTarget_ = std::make_unique<QOpenGLFramebufferObject>(stillSize_, format);
    stillPicture_ = std::make_unique<QOpenGLFramebufferObject>(stillSize_);
    stillReadyKey_ = 0;
    // If either target cannot be made, banding is switched off for the widget's life.
    if (!stillTarget_->isValid() || !stillPicture_->isValid()) {
      // Full frames are drawn whole, as before.
      stillTarget_.reset();
      stillPicture_.reset();
      bandedStills_ = false;
      stillKey_ = 0;
      doneCurrent();
      update();
      return;
    }
  }
  const QRect band = stillPlan_.next();
  QElapsedTimer clock;
  clock.start();
  // Only the band rectangle is drawn into the still target.
  renderer_->render(stillList_, stillCamera_, stillSettings_, stillTarget_->handle(), stillSize_, &band);
  // glFinish makes the timing cover the GPU work, not just its submission; the plan sizes later
  // bands from it.
  context()->functions()->glFinish();
  stillPlan_.finished(clock.nsecsElapsed() / 1e6, kBandMs);
  if (stillPlan_.done()) {
    // The blit resolves the multisampled target into a plain texture the stretch shader can
    // sample.
    QOpenGLFramebufferObject::blitFramebuffer(stillPicture_.get(), stillTarget_.get());
    stillReadyKey_ = stillKey_;
    stillKey_ = 0;
    // The repaint finds stillReadyKey_ equal to its key and shows the finished picture.
    update();
  } else {
    // More bands remain: the next one comes on a later turn of the event loop.
    stillTimer_.start(0);
  }
  doneCurrent();
}

bool ViewportWidget::drawQuick(const SceneFrame& frame, QSize pixels, std::uint64_t key) {
  // The same picture again (a repaint while the full one is being drawn)
  // is shown as it is.
  const QSize quick(std::max(1, int(pixels.width() / quickDivisor_)),
                    std::max(1, int(pixels.height() / quickDivisor_)));
  // Key 0, used when not banding, never matches, so those quick frames are always redrawn.
  if (key && key == quickKey_ && quickTarget_) {
    showQuickFrame(quickTarget_->texture());
    return true;
  }
  QOpenGLFramebufferObject* target = quickTarget(quick);
  if (!target) return false;
  QElapsedTimer clock;
  clock.start();
  // Meshes of many triangles are drawn as coarse stand-ins: on software
  // OpenGL a frame's time goes mostly into triangles, not pixels.
  render::FrameSettings settings = frame.settings;
  // Only the quick frame is coarse; full pictures keep the frame's own settings.
  settings.coarse = true;
  renderer_->render(frame.list, orbit_.camera(), settings, target->handle(), quick);
  context()->functions()->glFinish();
  // Pixels scale with the square of the divisor; move it part of the way.
  const double ms = std::max(1.0, clock.nsecsElapsed() / 1e6);
  // The step factor is sqrt(ms/30), clamped to 0.85..1.3. A 60 ms frame at divisor 2 gives factor
  // 1.3, so 2.6. A 15 ms frame gives 0.85, so 1.7. The result stays within 1.5..4.
  quickDivisor_ = std::clamp(quickDivisor_ * std::clamp(std::sqrt(ms / kQuickBudgetMs), 0.85, 1.3),
                             kQuickDivisorMin, kQuickDivisorMax);
  quickKey_ = key;
  showQuickFrame(target->texture());
  return true;
}

// Built once. After a failed build stretch_ stays unlinked, so later calls return false without
// rebuilding.
bool ViewportWidget::ensureStretch() {
  if (!stretch_) {
    stretch_ = std::make_unique<QOpenGLShaderProgram>();
    const bool built =
        stretch_->addShaderFromSourceCode(QOpenGLShader::Vertex, kStretchVertex) &&
        stretch_->addShaderFromSourceCode(QOpenGLShader::Fragment, kStretchFragment) && stretch_->link();
    if (!built) return false;  // full frames only, as before
    // A core profile needs a bound vertex array even for a draw that reads no attributes.
    context()->extraFunctions()->glGenVertexArrays(1, &stretchVao_);
  }
  return stretch_->isLinked();
}

QOpenGLFramebufferObject* ViewportWidget::quickTarget(QSize size) {
  if (quickTarget_ && quickTarget_->size() == size) return quickTarget_.get();
  quickTarget_.reset();
  // A new target holds nothing yet, so the cached key is cleared.
  quickKey_ = 0;
  if (!ensureStretch()) return nullptr;
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
  quickTarget_ = std::make_unique<QOpenGLFramebufferObject>(size, format);
  // An invalid target becomes null, and the caller draws the full frame instead.
  if (!quickTarget_->isValid()) quickTarget_.reset();
  return quickTarget_.get();
}

void ViewportWidget::showQuickFrame(unsigned texture) {
  auto* gl = context()->extraFunctions();
  const QSize pixels = drawingSize();
  // Binds the widget's own framebuffer, not framebuffer 0, and turns off state the renderer may
  // have left on.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  gl->glViewport(0, 0, pixels.width(), pixels.height());
  gl->glDisable(GL_DEPTH_TEST);
  gl->glDisable(GL_BLEND);
  gl->glDisable(GL_CULL_FACE);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, texture);
  // Linear filtering smooths the upscaling of a quick frame.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  stretch_->bind();
  stretch_->setUniformValue("uPicture", 0);
  gl->glBindVertexArray(stretchVao_);
  gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  gl->glBindVertexArray(0);
  stretch_->release();
  gl->glBindTexture(GL_TEXTURE_2D, 0);
}

// Points at or behind the camera plane (w ≤ 1e-6) give nothing. Otherwise NDC maps to logical
// pixels with y flipped: NDC (0,0) on an 800x600 view gives (400,300).
std::optional<QPointF> ViewportWidget::project(const QVector3D& world) const {
  const render::Camera& camera = orbit_.camera();
  const float aspect = height() > 0 ? float(width()) / height() : 1.0f;
  const QVector4D clip = camera.projection(aspect) * camera.view() * QVector4D(world, 1);
  if (clip.w() <= 1e-6f) return std::nullopt;
  const float x = clip.x() / clip.w(), y = clip.y() / clip.w();
  return QPointF((x * 0.5 + 0.5) * width(), (0.5 - y * 0.5) * height());
}

// Unprojects the screen point at the near (z=-1) and far (z=1) planes. The origin lies on the near
// plane. Screen (400,300) on 800x600 becomes NDC (0,0), a ray through the view's centre.
std::pair<QVector3D, QVector3D> ViewportWidget::rayAt(const QPointF& screen) const {
  const render::Camera& camera = orbit_.camera();
  const float aspect = height() > 0 ? float(width()) / height() : 1.0f;
  const QMatrix4x4 inverse = (camera.projection(aspect) * camera.view()).inverted();
  const float x = width() > 0 ? float(screen.x() / width() * 2 - 1) : 0;
  const float y = height() > 0 ? float(1 - screen.y() / height() * 2) : 0;
  const QVector3D nearPoint = inverse.map(QVector3D(x, y, -1));
  const QVector3D farPoint = inverse.map(QVector3D(x, y, 1));
  return {nearPoint, (farPoint - nearPoint).normalized()};
}

// Nothing is drawn for a point behind the camera. The box adds 14 and 6 pixels of padding around
// the text.
void ViewportWidget::drawLabel(QPainter& painter, const QVector3D& at, const std::string& text) const {
  const auto point = project(at);
  if (!point) return;
  const QString label = QString::fromStdString(text);
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  QRectF box(0, 0, metrics.horizontalAdvance(label) + 14, metrics.height() + 6);
  box.moveCenter(*point);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(23, 24, 29, 210));
  painter.drawRoundedRect(box, 4, 4);
  drawOverlayText(painter, box, label, font, QColor("#6fe08a"));
}

QPointF ViewportWidget::axisCenter() const {
  // A negative lift is ignored. The centre never rises above kAxisMargin from the top: height 600
  // with lift 40 gives y 496, and height 100 gives 64.
  const int lift = std::max(0, property("axisLift").toInt());
  return QPointF(width() - kAxisMargin, std::max<double>(kAxisMargin, height() - kAxisMargin - lift));
}

// Six heads, two per axis. The view matrix rotates each axis into camera space, where x is right
// and y up, so screen y is negated. View-space z is the depth, so sorting ascending puts the
// farthest first.
std::vector<ViewportWidget::AxisHead> ViewportWidget::axisHeads() const {
  const QMatrix4x4 view = orbit_.camera().view();
  const QPointF center = axisCenter();
  std::vector<AxisHead> heads;
  for (int axis = 0; axis < 3; ++axis) {
    for (bool positive : {true, false}) {
      const QVector3D v = view.mapVector(axisVector(axis, positive));
      AxisHead head;
      // For example, an axis pointing straight right on screen puts its head 40 pixels right of
      // the centre.
      head.at = center + QPointF(v.x() * kAxisLength, -v.y() * kAxisLength);
      head.depth = v.z();
      head.axis = axis;
      head.positive = positive;
      head.direction = turnDirection(axis, positive);
      heads.push_back(head);
    }
  }
  // Farthest first, so nearer heads are drawn over them and hit first from the back.
  std::sort(heads.begin(), heads.end(), [](const AxisHead& a, const AxisHead& b) { return a.depth < b.depth; });
  return heads;
}

// Positive heads get a line from the centre and a label. Negative ones are smaller, at 0.55 alpha,
// with no line or label.
void ViewportWidget::drawAxisIndicator(QPainter& painter) const {
  const QPointF center = axisCenter();
  const std::vector<AxisHead> heads = axisHeads();
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  for (const AxisHead& head : heads) {
    const QColor color(kAxisColors[head.axis]);
    if (head.positive) {
      painter.setPen(QPen(color, 2));
      painter.drawLine(center, head.at);
    }
    painter.setPen(Qt::NoPen);
    QColor fill = color;
    if (!head.positive) fill.setAlphaF(0.55);
    painter.setBrush(fill);
    const float r = head.positive ? kHeadRadius : kPlainHeadRadius;
    painter.drawEllipse(head.at, r, r);
    if (head.positive) {
      drawOverlayText(painter, QRectF(head.at.x() - r, head.at.y() - r, 2 * r, 2 * r), kAxisNames[head.axis],
                      font, QColor(kAxisLabelColor));
    }
  }
}

void ViewportWidget::showPreset(const QString& id) {
  const auto direction = presetDirection(id.toUtf8().constData());
  // Unknown ids are ignored.
  if (!direction) return;
  orbit_.setCamera(cameraFacing(orbit_.camera(), *direction));
  cameraMoved();
  update();
}

// The store takes the request. handleFraming applies it on a later paint once the fit tick differs
// from the one handled.
void ViewportWidget::frameScene() { scene_.fit(); }

void ViewportWidget::addInteraction(std::unique_ptr<ViewportInteraction> interaction) {
  if (interaction) interactions_.push_back(std::move(interaction));
  update();
}

// Axis heads are searched from the back of the sorted list, nearest first, matching what is drawn
// on top. Only the left button uses them; the layers come next, then the orbit drag.
void ViewportWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const std::vector<AxisHead> heads = axisHeads();
    for (auto it = heads.rbegin(); it != heads.rend(); ++it) {
      const float r = it->positive ? kHeadRadius : kPlainHeadRadius;
      const QPointF d = event->position() - it->at;
      if (d.x() * d.x() + d.y() * d.y() <= r * r) {
        orbit_.turnTo(it->direction);
        update();
        event->accept();
        return;
      }
    }
  }
  for (auto& layer : interactions_)
    if (layer->pointerPressed(*this, event)) return;
  // A second button pressed during a drag is ignored.
  if (!orbit_.enabled() || dragButton_ != Qt::NoButton) return;
  if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton ||
      event->button() == Qt::RightButton) {
    dragButton_ = event->button();
    lastPointer_ = event->position();
    orbit_.setInteracting(true);
    event->accept();
  }
}

void ViewportWidget::mouseMoveEvent(QMouseEvent* event) {
  // A held button counts as interaction even when a layer takes the move.
  if (event->buttons() != Qt::NoButton) interacting();
  for (auto& layer : interactions_)
    if (layer->pointerMoved(*this, event)) return;
  if (dragButton_ == Qt::NoButton || !orbit_.enabled()) return;
  const QPointF delta = event->position() - lastPointer_;
  lastPointer_ = event->position();
  // Height scales the deltas, at least 1 to avoid dividing by zero.
  const float h = float(std::max(1, height()));
  switch (dragButton_) {
    case Qt::LeftButton: orbit_.orbitBy(float(delta.x()), float(delta.y()), h); break;
    case Qt::RightButton: orbit_.panBy(float(delta.x()), float(delta.y()), h); break;
    case Qt::MiddleButton:
      // Dragging down moves away, up moves closer.
      if (delta.y() != 0) orbit_.dollyBy(std::pow(0.95f, -float(delta.y()) * 0.25f));
      break;
    default: break;
  }
  update();
  event->accept();
}

void ViewportWidget::mouseReleaseEvent(QMouseEvent* event) {
  for (auto& layer : interactions_)
    if (layer->pointerReleased(*this, event)) return;
  // Only the button that started the drag ends it.
  if (event->button() == dragButton_) {
    dragButton_ = Qt::NoButton;
    orbit_.setInteracting(false);
    update();
  }
}

void ViewportWidget::wheelEvent(QWheelEvent* event) {
  if (!orbit_.enabled()) return;
  // Only the sign is used: every event dollies by one step, whatever its size.
  const int steps = event->angleDelta().y();
  if (steps == 0) return;
  // Wheel away from the user moves closer.
  orbit_.dollyBy(steps > 0 ? 0.95f : 1 / 0.95f);
  interacting();
  update();
  event->accept();
}

void ViewportWidget::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting only kind drags keeps other data from showing as droppable here.
  if (event->mimeData() && event->mimeData()->hasFormat(kKindMimeType)) event->acceptProposedAction();
}

void ViewportWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData() && event->mimeData()->hasFormat(kKindMimeType)) event->acceptProposedAction();
}

void ViewportWidget::dropEvent(QDropEvent* event) {
  if (!event->mimeData() || !event->mimeData()->hasFormat(kKindMimeType)) return;
  // The first layer that accepts the kind takes it. If none does, the drop stays unaccepted.
  const std::string kind = event->mimeData()->data(kKindMimeType).toStdString();
  for (auto& layer : interactions_) {
    if (layer->kindDropped(*this, kind, event->position(), event->modifiers())) {
      event->acceptProposedAction();
      setFocus(Qt::MouseFocusReason);
      update();
      return;
    }
  }
}

}  // namespace mobris::viewport
