#pragma once
// Move, rotate and scale handles on the single selected node.
//
// The handles stand at the node's world position, aligned with the world
// axes: the move tool shows three axes and three planes, the rotate tool the
// ring about the vertical axis, the scale tool three axes. A press on a part
// starts a drag (suspending the orbit control and raising the handle-busy
// flag); every move writes the node's new transform to the scene at once, so
// the object follows the pointer, and the release stores the final position
// (never below the floor), yaw and scale. Presses anywhere else are left to
// the layers below.
#include <functional>
#include <optional>
#include <string>

#include <QPointF>

#include "core/scene_math.h"
#include "ui/viewport/handle_math.h"
#include "ui/viewport/viewport_widget.h"

namespace mobris::viewport {

// World length of the handles' axes around `centre` as the view shows them now.
double handleSizeAt(const ViewportWidget& view, const Vec3& centre);

class TransformHandles : public ViewportInteraction {
 public:
  // `tool` returns the active tool: "select", "move", "rotate" or "scale".
  explicit TransformHandles(std::function<std::string()> tool) : tool_(std::move(tool)) {}

  bool pointerPressed(ViewportWidget& view, QMouseEvent* event) override;
  bool pointerMoved(ViewportWidget& view, QMouseEvent* event) override;
  bool pointerReleased(ViewportWidget& view, QMouseEvent* event) override;
  void paintOverlay(ViewportWidget& view, QPainter& painter) override;

  // The part under the pointer (or being dragged); None when there is none.
  HandlePart hovered() const { return hovered_; }
  bool dragging() const { return drag_.has_value(); }

 private:
  struct Drag {
    std::string id;
    HandleMode mode = HandleMode::None;
    HandlePart part = HandlePart::None;
    Vec3 centre;             // the node's world position at the press
    double rot = 0;          // the node's own yaw at the press
    double scale = 1;        // the node's own scale at the press
    std::optional<double> grid;  // grid size when snapping
    // Where the pointer grabbed the part; set on the press or, when the ray
    // could not be used then, on the first move where it can.
    bool anchored = false;
    double anchorParameter = 0;  // axes
    Vec3 anchorPoint;            // planes
    double lastAngle = 0;        // ring
    double turned = 0;           // ring: total turn since the press, unwrapped
    double size = kHandleSize;   // the handles' world size, fixed for the drag
  };

  // The handle mode and the node it would act on, when the handles are shown.
  std::optional<std::string> shownNode(ViewportWidget& view, HandleMode& mode) const;
  HandlePart partAt(ViewportWidget& view, const QPointF& pointer) const;
  bool anchor(const ViewportWidget& view, const QPointF& pointer);
  void follow(ViewportWidget& view, const QPointF& pointer);
  void finish(ViewportWidget& view);
  // The dragged value beside the handle: position, yaw in degrees or scale.
  void drawReadout(ViewportWidget& view, QPainter& painter, const QPointF& at) const;

  std::function<std::string()> tool_;
  std::optional<Drag> drag_;
  HandlePart hovered_ = HandlePart::None;
};

}  // namespace mobris::viewport
