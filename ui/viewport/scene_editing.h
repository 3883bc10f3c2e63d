#pragma once
// Picking, selection and dragging of scene nodes in the viewport: clicks
// select (outermost group first, one level deeper per click), drags slide the
// selection over the floor, stack it on supports, snap it to the grid and
// fuse joinable objects.
//
// Only the primary button is handled here; the other buttons go on to the
// camera. While a drag is under way the orbit control is suspended, only the
// pressing pointer's moves count, and a release seen anywhere else (outside
// the window, a lost grab, the window losing focus) ends the drag one turn of
// the event loop later if nothing has ended it by then.
#include <memory>
#include <optional>

#include <QPointF>
#include <QPointer>

#include "ui/viewport/viewport_widget.h"

class QObject;
class QPointingDevice;

namespace mobris {
class PointerDrag;
}

namespace mobris::viewport {

class SceneEditing : public ViewportInteraction {
 public:
  SceneEditing();
  ~SceneEditing() override;

  bool pointerPressed(ViewportWidget& view, QMouseEvent* event) override;
  bool pointerMoved(ViewportWidget& view, QMouseEvent* event) override;
  bool pointerReleased(ViewportWidget& view, QMouseEvent* event) override;
  // Adds the kind where it is dropped, placed as a drag ending there places.
  bool kindDropped(ViewportWidget& view, const std::string& kind, const QPointF& at,
                   Qt::KeyboardModifiers modifiers) override;

  // True from a press on an object until its release.
  bool dragging() const;

 private:
  class ReleaseWatch;

  PointerDrag& dragFor(ViewportWidget& view);
  // Ends the drag: the drag's own release rules, the camera back, the cursor.
  void finish();
  // A release or cancellation seen elsewhere: handled on the next loop turn.
  void lateRelease(bool cancelled);
  void setCursor(ViewportWidget& view, std::optional<Qt::CursorShape> shape);

  std::unique_ptr<PointerDrag> drag_;
  QPointer<ViewportWidget> view_;
  std::unique_ptr<ReleaseWatch> watch_;
  const QPointingDevice* device_ = nullptr;
  int pointId_ = -1;
  std::optional<Qt::CursorShape> cursor_;
  std::shared_ptr<bool> alive_;
};

}  // namespace mobris::viewport
