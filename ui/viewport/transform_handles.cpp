/*
 * Drives the move, rotate and scale handles through press, move and release. shownNode decides
 * from the tool and a single existing selection whether handles exist, and partAt hit-tests the
 * pointer against them through a screen projector. A press freezes the node's centre, yaw, scale,
 * handle size and grid in drag_, and anchor records where the pointer ray first meets the grabbed
 * axis, plane or ring. Each later move turns the new ray into a patch relative to that frozen
 * state and writes it to the scene at once; finish clears drag_, then stores the clamped final
 * transform and restores the orbit and busy flag. paintOverlay draws the same parts with QPainter.
 */
#include "ui/viewport/transform_handles.h"

#include <cmath>
#include <numbers>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include "core/scene_store.h"
#include "ui/shell/status_text.h"
#include "ui/viewport/overlay_text.h"

namespace mobris::viewport {

namespace {

// Indexed by axis 0, 1, 2 (X, Y, Z); parts with no axis are drawn with index 0.
const char* const kAxisColors[3] = {"#f0444f", "#3ccf8e", "#6ea8ff"};
constexpr const char* kActiveColor = "#ffd84d";
constexpr double kLineWidth = 3;
constexpr double kActiveLineWidth = 4.5;
constexpr double kArrowLength = 14;
constexpr double kArrowHalfWidth = 6;
constexpr double kScaleBox = 5;  // half side of the boxes at the ends of the scale axes

// Conversions between Qt vectors, scene math vectors and position arrays; toQ narrows to float.
Vec3 toH(const QVector3D& v) { return {v.x(), v.y(), v.z()}; }
QVector3D toQ(const Vec3& v) { return QVector3D(float(v.x), float(v.y), float(v.z)); }
Vec3 toH(const Pos3& p) { return {p[0], p[1], p[2]}; }
Pos3 toPos(const Vec3& v) { return {v.x, v.y, v.z}; }

// The projector holds the view by reference, so it must be used while the view lives, as partAt
// does right away; points the view cannot project yield nothing.
Projector projectorOf(const ViewportWidget& view) {
  return [&view](const Vec3& world) -> std::optional<Vec2> {
    const auto p = view.project(toQ(world));
    if (!p) return std::nullopt;
    return Vec2{p->x(), p->y()};
  };
}

std::optional<QPointF> screenOf(const ViewportWidget& view, const Vec3& world) {
  return view.project(toQ(world));
}

bool isAxis(HandlePart part) {
  return part == HandlePart::AxisX || part == HandlePart::AxisY || part == HandlePart::AxisZ;
}

}  // namespace

// The size comes from the straight-line distance between the camera eye and the centre, together
// with the camera's vertical field of view.
double handleSizeAt(const ViewportWidget& view, const Vec3& centre) {
  const render::Camera& camera = view.camera();
  const Vec3 eye{camera.position.x(), camera.position.y(), camera.position.z()};
  const Vec3 d = centre - eye;
  return handleWorldSize(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), camera.fovY);
}

std::optional<std::string> TransformHandles::shownNode(ViewportWidget& view, HandleMode& mode) const {
  // `mode` is written on every path, None when there is no tool callback.
  mode = tool_ ? handleModeOf(tool_()) : HandleMode::None;
  if (mode == HandleMode::None) return std::nullopt;
  const SceneDoc& doc = view.scene().doc();
  // Handles appear only for exactly one selected node that still exists in the document.
  if (doc.selection.size() != 1 || !doc.has(doc.selection.front())) return std::nullopt;
  return doc.selection.front();
}

HandlePart TransformHandles::partAt(ViewportWidget& view, const QPointF& pointer) const {
  HandleMode mode;
  const auto id = shownNode(view, mode);
  if (!id) return HandlePart::None;
  const SceneDoc& doc = view.scene().doc();
  const Vec3 centre = toH(doc.worldTransform(*id).point());
  // During a drag the frozen size is used, so hit-testing matches what is drawn.
  const double size = drag_ ? drag_->size : handleSizeAt(view, centre);
  return pickHandlePart(mode, centre, size, projectorOf(view), Vec2{pointer.x(), pointer.y()});
}

// An active drag swallows every press; otherwise only a left press on a handle part starts one,
// and returning false leaves the press to the other interactions.
bool TransformHandles::pointerPressed(ViewportWidget& view, QMouseEvent* event) {
  if (drag_) {
    // Another button while dragging: keep it away from the layers below.
    event->accept();
    return true;
  }
  if (event->button() != Qt::LeftButton) return false;
  HandleMode mode;
  const auto id = shownNode(view, mode);
  if (!id) return false;
  const HandlePart part = partAt(view, event->position());
  if (part == HandlePart::None) return false;

  const SceneDoc& doc = view.scene().doc();
  const NodePtr node = doc.node(*id);
  Drag drag;
  drag.id = *id;
  drag.mode = mode;
  drag.part = part;
  drag.centre = toH(doc.worldTransform(*id).point());
  drag.size = handleSizeAt(view, drag.centre);
  drag.rot = node->rot;
  drag.scale = node->scaleOr1();
  // The grid is kept only when snapping to it; its presence also switches rotation and scale
  // snapping later.
  if (doc.snap == Snap::Grid) drag.grid = doc.grid;
  drag_ = drag;
  // The result is ignored: if the ray fails now, `anchored` stays false and the first usable move
  // anchors instead.
  anchor(view, event->position());

  hovered_ = part;
  // Raising the busy flag and disabling orbit here is undone in finish.
  view.handleBusy().pressed();
  view.setOrbitEnabled(false);
  view.update();
  event->accept();
  return true;
}

// Axis parts store the ray's parameter along the world axis through the centre; the ring stores
// the yaw of its hit on the horizontal plane; plane parts store the hit on the plane whose normal
// is the part's axis. A failed hit returns false and leaves the drag unanchored.
bool TransformHandles::anchor(const ViewportWidget& view, const QPointF& pointer) {
  Drag& d = *drag_;
  const auto [origin, direction] = view.rayAt(pointer);
  const Vec3 o = toH(origin), v = toH(direction);
  if (isAxis(d.part)) {
    const auto s = axisParameter(d.centre, axisVector(partAxis(d.part)), o, v);
    if (!s) return false;
    d.anchorParameter = *s;
  } else if (d.part == HandlePart::Ring) {
    const auto hit = planeHit(d.centre, axisVector(1), o, v);
    if (!hit) return false;
    d.lastAngle = yawOfOffset(hit->x - d.centre.x, hit->z - d.centre.z);
  } else {
    const auto hit = planeHit(d.centre, axisVector(partAxis(d.part)), o, v);
    if (!hit) return false;
    d.anchorPoint = *hit;
  }
  d.anchored = true;
  return true;
}

void TransformHandles::follow(ViewportWidget& view, const QPointF& pointer) {
  Drag& d = *drag_;
  SceneStore& scene = view.scene();
  const NodePtr node = scene.node(d.id);
  if (!node) {
    // finish then skips writing the transform, since the node is gone, but still restores orbit
    // and the busy flag.
    finish(view);  // the node went away under the drag
    return;
  }
  if (!d.anchored) {
    // An unanchored drag only anchors on this move; the node does not jump.
    anchor(view, pointer);
    return;
  }
  const auto [origin, direction] = view.rayAt(pointer);
  const Vec3 o = toH(origin), v = toH(direction);
  NodePatch patch;

  switch (d.mode) {
    case HandleMode::Move: {
      Vec3 delta;
      std::array<bool, 3> dragged{false, false, false};
      if (isAxis(d.part)) {
        const int axis = partAxis(d.part);
        const auto s = axisParameter(d.centre, axisVector(axis), o, v);
        if (!s) return;  // looking along the axis: leave the node where it is
        // Example: anchored at 0.3 along X and now at 0.8 gives a delta of (0.5, 0, 0) from the
        // press centre; the flags tell movedPosition which coordinates may change and snap.
        delta = axisVector(axis) * (*s - d.anchorParameter);
        dragged[std::size_t(axis)] = true;
      } else {
        const auto hit = planeHit(d.centre, axisVector(partAxis(d.part)), o, v);
        if (!hit) return;
        delta = *hit - d.anchorPoint;
        for (int axis : planeAxes(d.part)) dragged[std::size_t(axis)] = true;
      }
      const Vec3 world = movedPosition(d.centre, delta, dragged, d.grid);
      // The patch holds a position in the parent's frame, so the world result is converted back.
      patch.pos = scene.doc().worldToLocal(toPos(world), node->parent);
      break;
    }
    case HandleMode::Rotate: {
      const auto hit = planeHit(d.centre, axisVector(1), o, v);
      if (!hit) return;
      const double dx = hit->x - d.centre.x, dz = hit->z - d.centre.z;
      // With the hit at the centre the yaw is undefined, so the move is ignored.
      if (std::hypot(dx, dz) < 1e-9) return;
      const double angle = yawOfOffset(dx, dz);
      // Adding wrapped steps keeps `turned` continuous across ±π: going from 170° to −170° adds
      // 20°, not −340°.
      d.turned += wrapAngle(angle - d.lastAngle);
      d.lastAngle = angle;
      patch.rot = d.rot + rotationChange(d.turned, d.grid.has_value());
      break;
    }
    case HandleMode::Scale: {
      const int axis = partAxis(d.part);
      const auto s = axisParameter(d.centre, axisVector(axis), o, v);
      if (!s) return;
      std::array<double, 3> values{d.scale, d.scale, d.scale};
      // Only the dragged axis gets a factor from the anchor and current parameters and the frozen
      // size; uniformScale then reduces the three values to the one uniform scale.
      values[std::size_t(axis)] = d.scale * axisScaleFactor(d.anchorParameter, *s, d.size);
      patch.scale = uniformScale(d.scale, values, d.grid.has_value());
      break;
    }
    case HandleMode::None: return;
  }
  // Every move writes the scene at once, so the object follows the pointer.
  scene.setNode(d.id, patch);
}

void TransformHandles::finish(ViewportWidget& view) {
  // drag_ is copied and cleared before the scene writes, so dragging() is already false while
  // setNode runs.
  const Drag d = *drag_;
  drag_.reset();
  SceneStore& scene = view.scene();
  if (const NodePtr node = scene.node(d.id)) {
    // The final transform: the position with its height kept on or above the
    // floor, the full yaw, and the scale when it was the one dragged (other
    // drags leave a scale from outside the usual limits alone).
    WorldTransform world = scene.doc().worldTransform(d.id);
    // Written as a negated test so a NaN height is also set to 0.
    if (!(world.y >= 0)) world.y = 0;
    NodePatch patch;
    patch.pos = scene.doc().worldToLocal(world.point(), node->parent);
    patch.rot = node->rot;
    if (d.mode == HandleMode::Scale) patch.scale = node->scaleOr1();
    scene.setNode(d.id, patch);
  }
  view.handleBusy().released();
  view.setOrbitEnabled(true);
  view.update();
}

// During a drag every move is consumed; otherwise only the hover state changes and the event goes
// on, repainting only when the hovered part changes.
bool TransformHandles::pointerMoved(ViewportWidget& view, QMouseEvent* event) {
  if (drag_) {
    follow(view, event->position());
    view.update();
    event->accept();
    return true;
  }
  const HandlePart part = partAt(view, event->position());
  if (part != hovered_) {
    hovered_ = part;
    view.update();
  }
  return false;
}

// Every release is consumed during a drag, but only the left button ends it; the hover is then
// recomputed at the release point.
bool TransformHandles::pointerReleased(ViewportWidget& view, QMouseEvent* event) {
  if (!drag_) return false;
  if (event->button() == Qt::LeftButton) {
    // The moves have placed the node already; a press released without
    // moving leaves it where it was (apart from the floor rule).
    finish(view);
    hovered_ = partAt(view, event->position());
  }
  event->accept();
  return true;
}

void TransformHandles::paintOverlay(ViewportWidget& view, QPainter& painter) {
  HandleMode mode;
  const auto id = shownNode(view, mode);
  if (!id) return;
  // While dragging, the drag's own mode is drawn even if the tool changed meanwhile.
  if (drag_ && drag_->id == *id) mode = drag_->mode;
  const Vec3 centre = toH(view.scene().doc().worldTransform(*id).point());
  const HandlePart active = drag_ ? drag_->part : hovered_;
  const double size = drag_ ? drag_->size : handleSizeAt(view, centre);
  const auto origin = screenOf(view, centre);

  auto colorOf = [&](HandlePart part) {
    return part == active ? QColor(kActiveColor) : QColor(kAxisColors[std::max(partAxis(part), 0)]);
  };

  painter.setRenderHint(QPainter::Antialiasing);
  for (HandlePart part : partsOf(mode)) {
    const QColor color = colorOf(part);
    const double width = part == active ? kActiveLineWidth : kLineWidth;
    // Plane parts are drawn only when all four corners project, so a half-visible square is never
    // drawn.
    if (planeAxes(part)[0] >= 0) {
      QPolygonF square;
      for (const Vec3& corner : planeCorners(part, centre, size))
        if (auto p = screenOf(view, corner)) square << *p;
      if (square.size() != 4) continue;
      QColor fill = color;
      fill.setAlphaF(part == active ? 0.6 : 0.3);
      painter.setPen(QPen(color, 1.5));
      painter.setBrush(fill);
      painter.drawPolygon(square);
    } else if (part == HandlePart::Ring) {
      painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      QPainterPath path;
      bool open = false;
      for (const Vec3& point : ringPoints(centre, size)) {
        const auto p = screenOf(view, point);
        // Points that cannot be projected break the ring's path, so no stray segment crosses the
        // screen.
        if (!p) {
          open = false;
          continue;
        }
        if (open) path.lineTo(*p);
        else path.moveTo(*p);
        open = true;
      }
      painter.drawPath(path);
    } else {
      const auto tip = screenOf(view, centre + axisVector(partAxis(part)) * size);
      if (!origin || !tip) continue;
      painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(*origin, *tip);
      const QPointF along = *tip - *origin;
      const double len = std::hypot(along.x(), along.y());
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      if (mode == HandleMode::Scale) {
        painter.drawRect(QRectF(tip->x() - kScaleBox, tip->y() - kScaleBox, 2 * kScaleBox, 2 * kScaleBox));
      } else if (len > 1) {
        // u is the axis direction on screen and n its perpendicular; the triangle reaches 14 px
        // past the tip and 6 px to each side.
        const QPointF u = along / len, n(-u.y(), u.x());
        painter.drawPolygon(QPolygonF{} << *tip + u * kArrowLength << *tip + n * kArrowHalfWidth
                                        << *tip - n * kArrowHalfWidth);
      }
    }
  }
  // The centre dot and the readout need the centre to project.
  if (origin) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#e8eaf0"));
    painter.drawEllipse(*origin, 3.5, 3.5);
    if (drag_ && drag_->id == *id) drawReadout(view, painter, *origin);
  }
}

// Shows the world position for Move, the node's own yaw in degrees for Rotate and its scale for
// Scale, in a rounded box 12 px below and right of the centre.
void TransformHandles::drawReadout(ViewportWidget& view, QPainter& painter, const QPointF& at) const {
  const NodePtr node = view.scene().node(drag_->id);
  if (!node) return;
  std::string text;
  switch (drag_->mode) {
    case HandleMode::Move: {
      const WorldTransform w = view.scene().doc().worldTransform(drag_->id);
      text = "x " + brazilianNumber(w.x, 3) + "  y " + brazilianNumber(w.y, 3) + "  z " +
             brazilianNumber(w.z, 3) + " m";
      break;
    }
    case HandleMode::Rotate: text = brazilianNumber(node->rot * 180 / std::numbers::pi, 1) + "°"; break;
    case HandleMode::Scale: text = brazilianNumber(node->scaleOr1(), 3) + "×"; break;
    case HandleMode::None: return;
  }
  const QString label = QString::fromStdString(text);
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QRectF box(at.x() + 12, at.y() + 12, metrics.horizontalAdvance(label) + 14, metrics.height() + 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(23, 24, 29, 210));
  painter.drawRoundedRect(box, 4, 4);
  drawOverlayText(painter, box, label, font, QColor("#e8eaf0"));
}

}  // namespace mobris::viewport
