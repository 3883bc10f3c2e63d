/*
 * Turns left-button presses, moves and releases in the viewport, and drops of new kinds, into a
 * `PointerDrag` on the scene; one `PointerDrag` is kept per view. A captured press records the
 * pointing device and point id so other pointers are ignored, turns camera orbiting off, and
 * installs a `ReleaseWatch` on the application. The watch reports releases and cancellations that
 * never reach the view to `lateRelease`, which defers the check to the event loop. `finish` ends
 * the drag and restores orbiting and the cursor, while `alive_` lets deferred callbacks notice
 * that the layer is gone.
 */
#include "ui/viewport/scene_editing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPointingDevice>
#include <QTimer>

#include "core/display.h"
#include "core/pointer_drag.h"
#include "core/registry.h"
#include "core/scene_store.h"

namespace mobris::viewport {

namespace {

PickRay rayOf(const ViewportWidget& view, const QPointF& at) {
  const auto [origin, direction] = view.rayAt(at);
  return PickRay{{origin.x(), origin.y(), origin.z()}, {direction.x(), direction.y(), direction.z()}};
}

ScreenPoint screenOf(const QPointF& at) { return {at.x(), at.y()}; }

PointerModifiers modifiersOf(Qt::KeyboardModifiers m) {
  PointerModifiers mods;
  mods.shift = m.testFlag(Qt::ShiftModifier);
  mods.ctrl = m.testFlag(Qt::ControlModifier);
  mods.meta = m.testFlag(Qt::MetaModifier);
  mods.alt = m.testFlag(Qt::AltModifier);
  return mods;
}

// -1 when the event carries no points; compared with `pointId_` to tell the dragging pointer from
// others.
int pointIdOf(const QMouseEvent* event) { return event->points().isEmpty() ? -1 : event->points().first().id(); }

}  // namespace

// Watches the whole application during a drag for a release or a cancellation
// that does not reach the viewport itself.
class SceneEditing::ReleaseWatch : public QObject {
 public:
  // Installed on the application, so it sees events sent to every object; nothing is installed
  // without an application instance.
  explicit ReleaseWatch(SceneEditing& owner) : owner_(owner) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  }
  ~ReleaseWatch() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }

 protected:
  // Always returns false so every event is still delivered normally; it only schedules a check.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      // Fires for any release anywhere; `lateRelease` then skips it if the left button is still
      // held.
      case QEvent::MouseButtonRelease:
        owner_.lateRelease(false);
        break;
      case QEvent::UngrabMouse:
      case QEvent::ApplicationDeactivate:
        owner_.lateRelease(true);
        break;
      // Only the viewport's own window losing activation cancels the drag.
      case QEvent::WindowDeactivate:
        if (owner_.view_ && watched == owner_.view_->window()) owner_.lateRelease(true);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  SceneEditing& owner_;
};

// `lateRelease` keeps a weak copy of `alive_`, and it expires once this object is destroyed.
SceneEditing::SceneEditing() : alive_(std::make_shared<bool>(true)) {}

SceneEditing::~SceneEditing() {
  *alive_ = false;
  // Removes the application filter before the other members go away.
  watch_.reset();
}

bool SceneEditing::dragging() const { return drag_ && drag_->active(); }

// A missing drag or a different view gets a fresh `PointerDrag` built from that view's registry,
// scene and display, replacing the old one.
PointerDrag& SceneEditing::dragFor(ViewportWidget& view) {
  if (!drag_ || view_ != &view) {
    drag_ = std::make_unique<PointerDrag>(view.editorContext().registry, view.scene(), view.display());
    view_ = &view;
  }
  return *drag_;
}

// `cursor_` is the shape this layer last set; nullopt means it left the view's cursor unset.
void SceneEditing::setCursor(ViewportWidget& view, std::optional<Qt::CursorShape> shape) {
  // Another layer may have set the view's cursor meanwhile.
  if (shape == cursor_ && (!shape || view.cursor().shape() == *shape)) return;
  cursor_ = shape;
  if (shape)
    view.setCursor(*shape);
  else
    view.unsetCursor();
}

bool SceneEditing::pointerPressed(ViewportWidget& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;  // the camera's
  PointerDrag& drag = dragFor(view);
  if (drag.active()) finish();  // a press while a drag is still open: that drag is over
  const QPointF at = event->position();
  // Any outcome other than `Missed` or `Captured` is accepted and redrawn but records no pointer
  // and installs no watch.
  const PressOutcome outcome = drag.press(rayOf(view, at), screenOf(at), modifiersOf(event->modifiers()));
  if (outcome == PressOutcome::Missed) return false;  // empty space: the camera orbits
  if (outcome == PressOutcome::Captured) {
    device_ = event->pointingDevice();
    pointId_ = pointIdOf(event);
    // Keeps the camera from orbiting while the pointer moves the object.
    view.setOrbitEnabled(false);
    watch_ = std::make_unique<ReleaseWatch>(*this);
  }
  view.update();
  event->accept();
  return true;
}

bool SceneEditing::pointerMoved(ViewportWidget& view, QMouseEvent* event) {
  // Also covers a drag that belongs to another view; hover feedback is given only with no button
  // held.
  if (!dragging() || view_ != &view) {
    // Hovering: an open hand over objects.
    if (event->buttons() == Qt::NoButton) {
      const bool over = dragFor(view).over(rayOf(view, event->position()));
      setCursor(view, over ? std::optional(Qt::OpenHandCursor) : std::nullopt);
    }
    return false;
  }
  // Returning true swallows moves from other pointers so they neither move the drag nor the
  // camera.
  if (event->pointingDevice() != device_ || pointIdOf(event) != pointId_) return true;  // another pointer
  // The left button is already up although no release arrived.
  if (!event->buttons().testFlag(Qt::LeftButton)) {
    // The release never reached us.
    finish();
    return true;
  }
  const QPointF at = event->position();
  // The closed hand appears only once `move` reports true.
  if (drag_->move(rayOf(view, at), screenOf(at), modifiersOf(event->modifiers()))) setCursor(view, Qt::ClosedHandCursor);
  view.update();
  event->accept();
  return true;
}

bool SceneEditing::pointerReleased(ViewportWidget& view, QMouseEvent* event) {
  // Other buttons are swallowed during a drag and passed on otherwise.
  if (event->button() != Qt::LeftButton) return dragging();
  if (dragging() && view_ == &view) {
    if (event->pointingDevice() != device_ || pointIdOf(event) != pointId_) return true;
    finish();
    event->accept();
    return true;
  }
  // A click on empty space (the camera still sees the release).
  if (dragFor(view).releaseEmpty(screenOf(event->position()), view.handleBusy().busy())) view.update();
  // False so the camera still sees the release.
  return false;
}

bool SceneEditing::kindDropped(ViewportWidget& view, const std::string& kind, const QPointF& at,
                               Qt::KeyboardModifiers modifiers) {
  // A drop during an open drag is left to other layers.
  if (dragging()) return false;
  dragFor(view).dropNew(kind, rayOf(view, at), modifiersOf(modifiers));
  view.update();
  return true;
}

// Clears the watch and the pointer identity even when no drag is active, so a stale watcher never
// outlives its drag.
void SceneEditing::finish() {
  watch_.reset();
  device_ = nullptr;
  pointId_ = -1;
  if (!drag_ || !drag_->active()) return;
  drag_->release();
  if (view_) {
    view_->setOrbitEnabled(true);
    setCursor(*view_, Qt::OpenHandCursor);
    view_->update();
  }
}

void SceneEditing::lateRelease(bool cancelled) {
  std::weak_ptr<bool> alive = alive_;
  // Deferred so the viewport's own release handling runs first; the weak flag stops the callback
  // after the layer is destroyed.
  QTimer::singleShot(0, [this, alive, cancelled] {
    if (alive.expired() || !dragging()) return;  // already handled by the viewport itself
    // A real release while left is still held means some other button was released.
    if (!cancelled && QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) return;  // another button
    finish();
  });
}

}  // namespace mobris::viewport
