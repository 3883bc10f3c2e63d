#pragma once
// The 3D view in the middle of the window: draws the scene through the
// display model under the studio lighting, frames it, orbits, dollies and
// pans the camera, offers the view presets and the axis indicator, and keeps
// the camera pose for the scene file.
//
// Pointer input first goes to an optional ViewportInteraction (picking,
// dragging and handles live there); what it leaves goes to the orbit control.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QTimer>

#include "ui/render/band_plan.h"
#include "ui/render/render_types.h"
#include "ui/viewport/camera_math.h"
#include "ui/viewport/viewport_handle.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QWheelEvent;
class QPainter;

namespace mobris {
struct EditorContext;
class SceneStore;
class ViewerSettings;
class DisplayModel;
class ObjectState;
class TextureSetStore;
namespace render {
class Renderer;
}
}  // namespace mobris

namespace mobris::viewport {

class CameraPersistence;
class ViewportWidget;
struct SceneFrame;

// The MIME type of a generator kind (UTF-8 text) dragged onto the view from
// the library.
inline constexpr char kKindMimeType[] = "application/x-mobris-kind";

// A layer that sees pointer events before the orbit control. Layers are asked
// in the order they were added; returning true consumes the event.
class ViewportInteraction {
 public:
  virtual ~ViewportInteraction() = default;
  virtual bool pointerPressed(ViewportWidget&, QMouseEvent*) { return false; }
  virtual bool pointerMoved(ViewportWidget&, QMouseEvent*) { return false; }
  virtual bool pointerReleased(ViewportWidget&, QMouseEvent*) { return false; }
  // A kind from the library let go over the view at a point (logical pixels).
  virtual bool kindDropped(ViewportWidget&, const std::string& /*kind*/, const QPointF& /*at*/,
                           Qt::KeyboardModifiers) {
    return false;
  }
  // Unlit 3D drawings added to each frame after the scene's own (a layer's
  // markers in the world, which may ignore depth to stay in front).
  virtual void addOverlays(ViewportWidget&, std::vector<render::Overlay>&) {}
  // Drawn over the 3D picture, after the scene and before the axis indicator.
  virtual void paintOverlay(ViewportWidget&, QPainter&) {}
};

// True from the press on a transform handle until 50 ms after its release; a
// click on empty space does not clear the selection meanwhile.
class HandleBusyFlag {
 public:
  void pressed() { held_ = true; }
  void released() {
    held_ = false;
    since_.start();
  }
  bool busy() const { return held_ || (since_.isValid() && since_.elapsed() < 50); }

 private:
  bool held_ = false;
  QElapsedTimer since_;
};

class ViewportWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  ViewportWidget(EditorContext& context, SceneStore& scene, ViewerSettings& viewer,
                 DisplayModel& display, QWidget* parent = nullptr);
  ~ViewportWidget() override;

  const render::Camera& camera() const { return orbit_.camera(); }
  OrbitControl& orbit() { return orbit_; }
  SceneStore& scene() { return scene_; }
  // The editor's registry and style (named apart from QOpenGLWidget::context()).
  EditorContext& editorContext() { return context_; }
  DisplayModel& display() { return display_; }
  render::Renderer* renderer() { return renderer_.get(); }
  // Empty while the renderer works; otherwise why nothing is drawn.
  const std::string& errorText() const { return error_; }
  // The live view the exports read (empty until the view has been shown).
  const ViewportHandle& handle() const { return handle_; }

  // Owned; layers added earlier see events first.
  void addInteraction(std::unique_ptr<ViewportInteraction> interaction);
  HandleBusyFlag& handleBusy() { return handleBusy_; }
  // Suspends the orbit control (while something else drags).
  void setOrbitEnabled(bool on);
  // The view is being handled (a drag, an orbit, the wheel): until it has
  // been left alone for a moment, frames are drawn at a quarter of the
  // pixels so the picture keeps up with the pointer; then one full frame.
  void interacting();
  bool quickFrames() const { return settle_.isActive(); }
  // True while the full-quality picture of what the view shows is still being
  // drawn, a band at a time between events (a quick frame stands in), or is
  // still lit by the draft lighting of a first start.
  bool stillPending() const;

  // Screen point (logical pixels) of a world point; nothing when behind the camera.
  std::optional<QPointF> project(const QVector3D& world) const;
  // A world-space ray through a screen point: origin and normalised direction.
  std::pair<QVector3D, QVector3D> rayAt(const QPointF& screen) const;

 public slots:
  // "persp", "top", "front", "side"; a repeated request applies it again.
  void showPreset(const QString& id);
  void showPerspective() { showPreset("persp"); }
  void showTop() { showPreset("top"); }
  void showFront() { showPreset("front"); }
  void showSide() { showPreset("side"); }
  // "Enquadrar a cena".
  void frameScene();

 signals:
  void cameraChanged();

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct AxisHead {
    QPointF at;
    QVector3D direction;
    float depth = 0;
    int axis = 0;
    bool positive = true;
  };

  void scheduleSync();
  void runSync();
  // Follows the states of the scene's objects (and their parts), so edits of
  // an object's seed or parameters rebuild it.
  void watchObjects();
  void unwatchObjects();
  void handleFraming();
  void cameraMoved();
  void releaseGl();
  // The small framebuffer quick frames are drawn into (made or remade when
  // the size changes); null when it cannot be made, and frames stay full.
  QOpenGLFramebufferObject* quickTarget(QSize size);
  // Stretches a picture over the widget's own target.
  void showQuickFrame(unsigned texture);
  bool ensureStretch();
  // Draws the frame: the full picture when it is ready, otherwise a quick
  // frame while the full one is drawn band by band.
  void drawScene(const SceneFrame& frame, QSize pixels);
  // A quick frame of `key` into the small target, sized to keep within the
  // frame budget; false when no small target can be made.
  bool drawQuick(const SceneFrame& frame, QSize pixels, std::uint64_t key);
  // Draws the next band of the full picture; once all are drawn, shows it.
  void drawStillBand();
  // Replaces the renderer's draft lighting with the full maps (once, after
  // the first frame).
  void refineEnvironment();
  // The drawing size in device pixels.
  QSize drawingSize() const;
  std::vector<AxisHead> axisHeads() const;
  // Centre of the axis indicator: near the bottom-right corner, lifted by the
  // window's "axisLift" property when a floating bar lies there.
  QPointF axisCenter() const;
  void drawAxisIndicator(QPainter& painter) const;
  void drawLabel(QPainter& painter, const QVector3D& at, const std::string& text) const;

  EditorContext& context_;
  SceneStore& scene_;
  ViewerSettings& viewer_;
  DisplayModel& display_;
  std::unique_ptr<TextureSetStore> textureSets_;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<render::Renderer> renderer_;
  std::string error_;
  OrbitControl orbit_;
  CameraPersistence* persistence_ = nullptr;
  std::vector<std::unique_ptr<ViewportInteraction>> interactions_;
  HandleBusyFlag handleBusy_;
  ViewportHandle handle_;

  std::size_t sceneToken_ = 0, styleToken_ = 0, viewerToken_ = 0, texturesToken_ = 0;
  struct Watched {
    std::weak_ptr<ObjectState> object;
    std::size_t token = 0;
  };
  std::map<const ObjectState*, Watched> watched_;
  bool syncQueued_ = false;
  std::int64_t handledFitTick_ = -1;
  std::unique_ptr<QOpenGLFramebufferObject> quickTarget_;
  std::uint64_t quickKey_ = 0;     // what the small target holds
  double quickDivisor_ = 2;        // quick frames divide each side by this
  unsigned texturesArrived_ = 0;   // bumped when the renderer's textures arrive
  // The full picture, drawn band by band from a timer so that events are
  // handled between bands: its multisampled target, the resolved picture,
  // and the frame being drawn (kept, with what it holds, until replaced).
  bool bandedStills_ = true;
  std::unique_ptr<QOpenGLFramebufferObject> stillTarget_;
  std::unique_ptr<QOpenGLFramebufferObject> stillPicture_;
  render::BandPlan stillPlan_;
  QTimer stillTimer_;
  std::uint64_t stillKey_ = 0;       // being drawn; 0 when none
  std::uint64_t stillReadyKey_ = 0;  // held by stillPicture_
  render::RenderList stillList_;
  render::Camera stillCamera_;
  render::FrameSettings stillSettings_;
  QSize stillSize_;
  bool stillPending_ = false;
  bool refineQueued_ = false;
  std::unique_ptr<QOpenGLShaderProgram> stretch_;
  unsigned stretchVao_ = 0;
  QTimer settle_;
  Qt::MouseButton dragButton_ = Qt::NoButton;
  QPointF lastPointer_;
  QElapsedTimer frameClock_;
};

}  // namespace mobris::viewport
