/*
 * Edits the floor path of the single selected object in the 3D view. pathTargetOf finds the object
 * and its path, hitAt picks a point or segment on screen, and the pointer handlers branch, split
 * and move points through writePath while PathEditState holds the marked point; addOverlays draws
 * the path as tubes and spheres. A drag turns orbiting off, watches the whole application for a
 * lost release and ends in finish(), which checkMark also calls when the selection or path changes
 * under it.
 */
#include "ui/viewport/path_editing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPointingDevice>
#include <QTimer>

#include "core/registry.h"
#include "core/scene_store.h"
#include "ui/viewport/scene_frame.h"

namespace mobris::viewport {

namespace {

constexpr double kTubeRadius = 0.006;
constexpr int kTubeSides = 8;
constexpr double kPointRadius = 0.018;
constexpr double kMarkedRadius = 0.024;
constexpr int kSphereSegments = 16;
constexpr int kSphereRings = 12;
constexpr double kPickTolerance = 6;  // pixels around a point or a segment
constexpr double kOverlayLift = 0.004;
constexpr double kSnapCap = 0.05;
constexpr const char* kPathColor = "#8fb4ff";
constexpr const char* kRootColor = "#ffb84d";
constexpr const char* kMarkedColor = "#ffffff";
constexpr float kSegmentOpacity = 0.9f;

// −1 when the event carries no points; two such events then compare equal as the same pointer.
int pointIdOf(const QMouseEvent* event) { return event->points().isEmpty() ? -1 : event->points().first().id(); }

// A parent must be a different index inside the path; roots (negative parent) and broken links
// draw no segment.
bool validParent(const FloorPath& path, std::size_t i) {
  const int p = path[i].parent;
  return p >= 0 && p < static_cast<int>(path.size()) && p != static_cast<int>(i);
}

void pushVertex(std::vector<float>& out, const QVector3D& v) {
  out.push_back(v.x());
  out.push_back(v.y());
  out.push_back(v.z());
}

// A closed tube of `kTubeSides` sides from a to b (both on a horizontal plane).
void addTube(std::vector<float>& out, const QVector3D& a, const QVector3D& b, float radius) {
  // u is world up and v the horizontal normal of d, both perpendicular to the horizontal segment;
  // each of the 8 sides is a quad of two triangles, 48 vertices per tube. Near-zero segments are
  // skipped because the cross product would vanish.
  const QVector3D d = b - a;
  if (d.lengthSquared() < 1e-14f) return;
  const QVector3D u(0, 1, 0);
  const QVector3D v = QVector3D::crossProduct(d, u).normalized();
  for (int s = 0; s < kTubeSides; ++s) {
    const double t0 = 2 * std::numbers::pi * s / kTubeSides;
    const double t1 = 2 * std::numbers::pi * (s + 1) / kTubeSides;
    const QVector3D o0 = (u * float(std::cos(t0)) + v * float(std::sin(t0))) * radius;
    const QVector3D o1 = (u * float(std::cos(t1)) + v * float(std::sin(t1))) * radius;
    pushVertex(out, a + o0);
    pushVertex(out, b + o0);
    pushVertex(out, b + o1);
    pushVertex(out, a + o0);
    pushVertex(out, b + o1);
    pushVertex(out, a + o1);
  }
}

// Triangle list on a latitude-longitude grid of 12 rings by 16 segments; the first and last rings
// emit only the triangle that does not collapse at the pole, giving 352 triangles.
void addSphere(std::vector<float>& out, const QVector3D& c, float radius) {
  auto at = [&](int ring, int seg) {
    const double phi = std::numbers::pi * ring / kSphereRings;
    const double theta = 2 * std::numbers::pi * seg / kSphereSegments;
    return c + QVector3D(float(std::sin(phi) * std::cos(theta)), float(std::cos(phi)),
                         float(std::sin(phi) * std::sin(theta))) *
                   radius;
  };
  for (int r = 0; r < kSphereRings; ++r) {
    for (int s = 0; s < kSphereSegments; ++s) {
      const QVector3D p00 = at(r, s), p01 = at(r, s + 1), p10 = at(r + 1, s), p11 = at(r + 1, s + 1);
      if (r > 0) {
        pushVertex(out, p00);
        pushVertex(out, p10);
        pushVertex(out, p01);
      }
      if (r < kSphereRings - 1) {
        pushVertex(out, p01);
        pushVertex(out, p10);
        pushVertex(out, p11);
      }
    }
  }
}

// Path points live in the object's local frame on a horizontal plane at the overlay height; the
// model matrix places them in the world.
QVector3D localPoint(const PathTarget& target, const PathPoint& p) {
  return QVector3D(float(p.x), float(target.height), float(p.z));
}

// How many pixels a world length at a world point covers across the screen.
double pixelsOf(const ViewportWidget& view, const QVector3D& world, double length) {
  // Projects the point and a point `length` along the camera's right vector; 0 when either is
  // behind the camera, so the callers' max() falls back to the pixel tolerance.
  const render::Camera& camera = view.camera();
  const QVector3D right = camera.basis().right;
  const auto a = view.project(world);
  const auto b = view.project(world + right * float(length));
  if (!a || !b) return 0;
  return std::hypot(b->x() - a->x(), b->y() - a->y());
}

double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

ObjectPtr objectOf(const SceneStore& scene, const std::string& id) {
  const NodePtr node = scene.node(id);
  return node && !node->isGroup() ? node->object : nullptr;
}

bool hasUsablePath(const Config& config) {
  const Value* v = config.find("path");
  return v && readPath(*v).has_value();
}

}  // namespace

// Prefers a numeric "seatH" over "height"; NaN becomes 0, and the base is clamped to [0,
// kPathMaxCoordinate] and then lifted by kOverlayLift. Example: seatH 0.45 gives 0.454.
double overlayHeight(const Config& config) {
  double base = 0;
  if (const Value* seat = config.find("seatH"); seat && seat->isNumber())
    base = seat->asNumber();
  else
    base = config.num("height");
  if (!std::isfinite(base)) base = 0;
  return std::clamp(base, 0.0, kPathMaxCoordinate) + kOverlayLift;
}

// The grid step capped at kSnapCap: grid 0.25 gives 0.05, grid 0.01 gives 0.01; zero, negative or
// non-finite grids use 0.05.
double pathSnapStep(double grid) {
  if (!std::isfinite(grid) || grid <= 0) return kSnapCap;
  return std::min(grid, kSnapCap);
}

// Only a single selected, non-group object whose generator has an editPath that accepts its config
// is editable; the target bundles its path, world matrix and overlay height.
std::optional<PathTarget> pathTargetOf(const SceneStore& scene, const PackRegistry& registry) {
  const IdList& selection = scene.selection();
  if (selection.size() != 1) return std::nullopt;
  const std::string& id = selection.front();
  const ObjectPtr object = objectOf(scene, id);
  if (!object) return std::nullopt;
  const GeneratorPtr generator = registry.generatorFor(object->kind());
  if (!generator || !generator->editPath || !generator->editPath(object->config())) return std::nullopt;
  PathTarget target;
  target.id = id;
  target.object = object;
  target.path = currentPath(object->config());
  target.model = nodeMatrix(scene.doc(), id);
  target.height = overlayHeight(object->config());
  return target;
}

void writePath(ObjectState& object, const FloorPath& path) { object.set(Config{{"path", pathValue(path)}}); }

// Needs the mark on this object. Fails when branchTarget finds no place or branchFrom adds no
// point; otherwise the mark moves to the last index of the new path.
bool addBranch(SceneStore& scene, PathEditState& marks, const std::string& id) {
  const ObjectPtr object = objectOf(scene, id);
  if (!object || !marks.marks(id) || !marks.index()) return false;
  const int i = *marks.index();
  const FloorPath path = currentPath(object->config());
  const auto to = branchTarget(path, i);
  if (!to) return false;
  const FloorPath next = branchFrom(path, i, to->x, to->y);
  if (next.size() == path.size()) return false;
  writePath(*object, next);
  marks.set(id, static_cast<int>(next.size()) - 1);
  return true;
}

// Paths of two or fewer points keep all their points, but the mark is still cleared and true
// returned, so the key counts as handled.
bool removeMarked(SceneStore& scene, PathEditState& marks, const std::string& id) {
  const ObjectPtr object = objectOf(scene, id);
  if (!object || !marks.marks(id) || !marks.index()) return false;
  const FloorPath path = currentPath(object->config());
  if (path.size() > 2) {
    const FloorPath next = removePoint(path, *marks.index());
    if (next != path) writePath(*object, next);
  }
  marks.clear();
  return true;
}

void backToStraight(SceneStore& scene, PathEditState& marks, const std::string& id) {
  if (marks.marks(id)) marks.clear();
  if (const ObjectPtr object = objectOf(scene, id)) object->set(Config{{"path", Value()}});
}

// Acts only on bare Escape, Delete or Backspace, and only while the selected target has a mark:
// Escape drops the mark, the others remove the marked point.
bool pathEditKey(SceneStore& scene, const PackRegistry& registry, PathEditState& marks, int key,
                 Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) return false;
  if (key != Qt::Key_Escape && key != Qt::Key_Delete && key != Qt::Key_Backspace) return false;
  const auto target = pathTargetOf(scene, registry);
  if (!target || !marks.marks(target->id)) return false;
  if (key == Qt::Key_Escape) {
    marks.clear();
    return true;
  }
  return removeMarked(scene, marks, target->id);
}

// ---------------------------------------------------------------------------

// Watches the whole application during a drag for a release or a
// cancellation that does not reach the viewport itself.
class PathEditing::ReleaseWatch : public QObject {
 public:
  // Installs itself as an application-wide event filter for the lifetime of a drag; the destructor
  // removes it, so resetting watch_ stops the watching.
  explicit ReleaseWatch(PathEditing& owner) : owner_(owner) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  }
  ~ReleaseWatch() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }

 protected:
  // Never consumes events. A release is reported as a possible end, an ungrab or application
  // deactivation as a cancel; a window deactivation counts only for the view's own window.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonRelease: owner_.lateRelease(false); break;
      case QEvent::UngrabMouse:
      case QEvent::ApplicationDeactivate: owner_.lateRelease(true); break;
      case QEvent::WindowDeactivate:
        if (owner_.view_ && watched == owner_.view_->window()) owner_.lateRelease(true);
        break;
      default: break;
    }
    return false;
  }

 private:
  PathEditing& owner_;
};

// alive_ lets the deferred callbacks of lateRelease detect that this object is gone. Node,
// selection and root changes re-pick the watched object and revalidate the mark; mark changes
// revalidate and repaint.
PathEditing::PathEditing(EditorContext& context, SceneStore& scene, PathEditState& marks)
    : context_(context), scene_(scene), marks_(marks), alive_(std::make_shared<bool>(true)) {
  sceneToken_ = scene_.subscribe([this](const SceneChange& change) {
    if (change.has(kSceneNodes) || change.has(kSceneSelection) || change.has(kSceneRoots)) {
      watchTarget();
      checkMark();
    }
  });
  marksToken_ = marks_.subscribe([this](const PathMarkChange&) {
    checkMark();
    if (view_) view_->update();
  });
  watchTarget();
  checkMark();
}

// alive_ is cleared first so queued lateRelease callbacks do nothing; the watched object is
// unsubscribed only if it still exists.
PathEditing::~PathEditing() {
  *alive_ = false;
  watch_.reset();
  scene_.unsubscribe(sceneToken_);
  marks_.unsubscribe(marksToken_);
  if (const ObjectPtr object = watched_.lock()) object->unsubscribe(objectToken_);
}

// Returns early when the watched object is unchanged, or when nothing is selected and nothing was
// watched. The subscription keeps hadPath between notifications so it can see a usable path
// disappear; raw identifies the object when checking where the mark lives.
void PathEditing::watchTarget() {
  ObjectPtr current;
  if (scene_.selection().size() == 1) current = objectOf(scene_, scene_.selection().front());
  const ObjectPtr old = watched_.lock();
  if (old == current && (current || watched_.expired())) return;
  if (old) old->unsubscribe(objectToken_);
  watched_ = current;
  objectToken_ = 0;
  if (!current) return;
  ObjectState* raw = current.get();
  auto hadPath = std::make_shared<bool>(hasUsablePath(raw->config()));
  objectToken_ = current->subscribe([this, raw, hadPath](const ObjectChange& change) {
    const bool has = hasUsablePath(raw->config());
    // A new seed, a lock or a reset regenerates the config: the marked point
    // belonged to a path that is gone.
    const bool regenerated = change.has(kFieldSeed) || change.has(kFieldLocks) || (*hadPath && !has);
    *hadPath = has;
    if (regenerated && marks_.marked() && objectOf(scene_, *marks_.object()).get() == raw) marks_.clear();
    checkMark();
  });
}

// Ends a drag whose object is no longer the editable target, then drops a mark that is not on the
// current target or whose index lies outside its path, such as index 5 on a path of 5 points.
void PathEditing::checkMark() {
  const auto target = pathTargetOf(scene_, context_.registry);
  if (drag_ && (!target || target->id != drag_->id)) finish();
  if (!marks_.marked()) return;
  const bool valid = target && marks_.marks(target->id) && marks_.index() && *marks_.index() >= 0 &&
                     *marks_.index() < static_cast<int>(target->path.size());
  if (!valid) marks_.clear();
}

// Screen positions are projected once and reused for the segments. Pick radii follow the object's
// scale along its model x axis but never fall below 6 px. Points win over segments; a segment is
// reported by the index of its child point and needs both ends in front of the camera.
std::optional<PathEditing::Hit> PathEditing::hitAt(const ViewportWidget& view, const PathTarget& target,
                                                   const QPointF& at) {
  const FloorPath& path = target.path;
  std::vector<std::optional<QPointF>> screen(path.size());
  const double scale = std::max(1e-6f, target.model.mapVector(QVector3D(1, 0, 0)).length());
  std::optional<Hit> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const QVector3D world = target.model.map(localPoint(target, path[i]));
    screen[i] = view.project(world);
    if (!screen[i]) continue;
    const double d = std::hypot(at.x() - screen[i]->x(), at.y() - screen[i]->y());
    const double reach = std::max(kPickTolerance, pixelsOf(view, world, kMarkedRadius * scale));
    if (d <= reach && (!best || d < bestDistance)) {
      best = Hit{Hit::Kind::Point, static_cast<int>(i)};
      bestDistance = d;
    }
  }
  if (best) return best;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!validParent(path, i)) continue;
    const auto& a = screen[i];
    const auto& b = screen[path[i].parent];
    if (!a || !b) continue;
    const double d = segmentDistance(at, *a, *b);
    const QVector3D mid = target.model.map((localPoint(target, path[i]) + localPoint(target, path[path[i].parent])) / 2);
    const double reach = std::max(kPickTolerance, pixelsOf(view, mid, kTubeRadius * scale));
    if (d <= reach && (!best || d < bestDistance)) {
      best = Hit{Hit::Kind::Segment, static_cast<int>(i)};
      bestDistance = d;
    }
  }
  return best;
}

// Intersects the pointer ray with the horizontal world plane at the mapped overlay height,
// rejecting rays parallel to it or meeting it behind the camera, then maps the hit back into local
// coordinates. The result's y holds local z.
std::optional<Vec2> PathEditing::planePoint(const ViewportWidget& view, const PathTarget& target, const QPointF& at) {
  const auto [origin, direction] = view.rayAt(at);
  const double planeY = target.model.map(QVector3D(0, float(target.height), 0)).y();
  if (std::abs(direction.y()) < 1e-9) return std::nullopt;
  const double t = (planeY - origin.y()) / direction.y();
  if (!std::isfinite(t) || t <= 0) return std::nullopt;
  const QVector3D hit(float(origin.x() + direction.x() * t), float(planeY), float(origin.z() + direction.z() * t));
  bool invertible = false;
  const QMatrix4x4 inverse = target.model.inverted(&invertible);
  if (!invertible) return std::nullopt;
  const QVector3D local = inverse.map(hit);
  if (!std::isfinite(local.x()) || !std::isfinite(local.z())) return std::nullopt;
  return Vec2{local.x(), local.z()};
}

// Caches the shape so repeated calls leave the widget alone; no shape unsets the cursor.
void PathEditing::setCursor(ViewportWidget& view, std::optional<Qt::CursorShape> shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  if (shape)
    view.setCursor(*shape);
  else
    view.unsetCursor();
}

// A plain press on a point drags it. Shift on a point branches from it at the same place and drags
// the new last point; a hit on a segment splits it at the plane point and drags the new point. The
// device and point id are recorded so only the same pointer moves or ends the drag.
bool PathEditing::pointerPressed(ViewportWidget& view, QMouseEvent* event) {
  if (drag_) {
    // Another button while a point is dragged stays away from the camera.
    event->accept();
    return true;
  }
  if (event->button() != Qt::LeftButton) return false;
  const auto target = pathTargetOf(view.scene(), view.editorContext().registry);
  if (!target) return false;
  const auto hit = hitAt(view, *target, event->position());
  if (!hit) return false;
  view_ = &view;

  const FloorPath& path = target->path;
  int index = hit->index;
  if (hit->kind == Hit::Kind::Point) {
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
      const PathPoint& p = path[index];
      const FloorPath next = branchFrom(path, index, p.x, p.z);
      if (next.size() > path.size()) {
        writePath(*target->object, next);
        index = static_cast<int>(next.size()) - 1;
      }
    }
  } else {
    const auto at = planePoint(view, *target, event->position());
    if (!at) {
      event->accept();
      return true;  // on the line, but no point of the plane to bend at
    }
    const FloorPath next = splitEdge(path, index, at->x, at->y);
    // The press is eaten even when no point was added, so it does not start an orbit.
    if (next.size() <= path.size()) {
      event->accept();
      return true;
    }
    writePath(*target->object, next);
    index = static_cast<int>(next.size()) - 1;
  }
  marks_.set(target->id, index);

  Drag drag;
  drag.id = target->id;
  drag.index = index;
  drag.device = event->pointingDevice();
  drag.pointId = pointIdOf(event);
  drag_ = drag;
  watch_ = std::make_unique<ReleaseWatch>(*this);
  // Orbiting stays off until finish(), so the drag does not also turn the camera.
  view.setOrbitEnabled(false);
  setCursor(view, Qt::ClosedHandCursor);
  view.update();
  event->accept();
  return true;
}

// Without a drag only button-free moves are considered: hovering a point shows the move cursor and
// claims the event, anything else resets the cursor and passes the event on.
bool PathEditing::pointerMoved(ViewportWidget& view, QMouseEvent* event) {
  if (!drag_) {
    if (event->buttons() != Qt::NoButton) return false;
    const auto target = pathTargetOf(view.scene(), view.editorContext().registry);
    const auto hit = target ? hitAt(view, *target, event->position()) : std::nullopt;
    if (hit && hit->kind == Hit::Kind::Point) {
      view_ = &view;
      setCursor(view, Qt::SizeAllCursor);
      return true;
    }
    setCursor(view, std::nullopt);
    return false;
  }
  if (view_ != &view) return false;
  if (event->pointingDevice() != drag_->device || pointIdOf(event) != drag_->pointId) return true;
  if (!event->buttons().testFlag(Qt::LeftButton)) {
    finish();  // the release never reached us
    return true;
  }
  const auto target = pathTargetOf(view.scene(), view.editorContext().registry);
  if (!target || target->id != drag_->id || drag_->index >= static_cast<int>(target->path.size())) {
    finish();
    return true;
  }
  if (auto at = planePoint(view, *target, event->position())) {
    const bool grid = view.scene().snap() == Snap::Grid;
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    // Alt inverts the scene's snapping: it snaps in free mode and frees in grid mode. Example:
    // step 0.05, x 0.124 gives floor(2.48 + 0.5) = 2, so 0.10; x 0.126 gives 0.15.
    if (grid != alt) {
      const double step = pathSnapStep(view.scene().grid());
      at->x = std::floor(at->x / step + 0.5) * step;
      at->y = std::floor(at->y / step + 0.5) * step;
    }
    const FloorPath next = movePoint(target->path, drag_->index, at->x, at->y);
    if (next != target->path) writePath(*target->object, next);
  }
  setCursor(view, Qt::ClosedHandCursor);
  view.update();
  event->accept();
  return true;
}

// While dragging, releases of other buttons or pointers are swallowed without ending the drag.
bool PathEditing::pointerReleased(ViewportWidget& view, QMouseEvent* event) {
  if (!drag_ || view_ != &view) return false;
  if (event->button() != Qt::LeftButton) return true;
  if (event->pointingDevice() != drag_->device || pointIdOf(event) != drag_->pointId) return true;
  finish();
  event->accept();
  return true;
}

// Drops the application-wide watch even with no drag, then turns orbiting back on and shows the
// hover cursor.
void PathEditing::finish() {
  watch_.reset();
  if (!drag_) return;
  drag_.reset();
  if (view_) {
    view_->setOrbitEnabled(true);
    setCursor(*view_, Qt::SizeAllCursor);
    view_->update();
  }
}

// Deferred to the next event-loop turn so the viewport's own release handling runs first; alive
// guards against this object being destroyed meanwhile. A plain release while the left button is
// still held came from another button and is ignored.
void PathEditing::lateRelease(bool cancelled) {
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, [this, alive, cancelled] {
    if (alive.expired() || !drag_) return;  // already handled by the viewport itself
    if (!cancelled && QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) return;  // another button
    finish();
  });
}

// Remembers the view for later cursor and repaint calls. Builds up to four overlays in local
// coordinates: segments at 0.9 opacity, plain points, roots (negative parent) in kRootColor, and
// the marked point larger in kMarkedColor. Each gets the object's model matrix and no depth test,
// and empty ones are left out.
void PathEditing::addOverlays(ViewportWidget& view, std::vector<render::Overlay>& overlays) {
  view_ = &view;
  const auto target = pathTargetOf(view.scene(), view.editorContext().registry);
  if (!target) return;
  const FloorPath& path = target->path;
  const int marked = marks_.marks(target->id) ? marks_.index().value_or(-1) : -1;

  render::Overlay segments;
  segments.color = kPathColor;
  segments.opacity = kSegmentOpacity;
  render::Overlay points = segments, root = segments, mark = segments;
  points.opacity = root.opacity = mark.opacity = 1;
  root.color = kRootColor;
  mark.color = kMarkedColor;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const QVector3D at = localPoint(*target, path[i]);
    if (validParent(path, i))
      addTube(segments.positions, at, localPoint(*target, path[path[i].parent]), float(kTubeRadius));
    if (marked == static_cast<int>(i))
      addSphere(mark.positions, at, float(kMarkedRadius));
    else if (path[i].parent < 0)
      addSphere(root.positions, at, float(kPointRadius));
    else
      addSphere(points.positions, at, float(kPointRadius));
  }
  for (render::Overlay* o : {&segments, &points, &root, &mark}) {
    if (o->positions.empty()) continue;
    o->model = target->model;
    o->depthTest = false;
    overlays.push_back(std::move(*o));
  }
}

}  // namespace mobris::viewport
