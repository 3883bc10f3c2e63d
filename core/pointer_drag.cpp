/*
 * Turns pointer presses, moves and releases over the viewport into selection changes and moves of
 * scene nodes. press casts the ray with a ScenePicker on a snapshot of the scene, decides which
 * chain member it targets, updates the selection and records a DragState holding the press-time
 * world transforms of the dragged nodes. move waits until the pointer passes the drag threshold,
 * pulls an armed part out of its composite once, then calls place, which recomputes every position
 * from those press-time transforms, so repeated moves never accumulate drift. release consumes the
 * state to fuse with the highlighted partner or drill one level deeper, while a press that misses
 * only records a point for releaseEmpty.
 */
#include "core/pointer_drag.h"

#include <algorithm>
#include <cmath>

#include "core/display.h"
#include "core/registry.h"
#include "procedural/portable_math.h"

namespace mobris {

namespace {

// Straight-line distance between two screen points, in the same logical pixels as kDragThresholdPx
// and kEmptyClickPx.
double travel(ScreenPoint a, ScreenPoint b) { return pmath::hypot(a.x - b.x, a.y - b.y); }

// Linear search; the id lists here are selections and hit chains.
bool contains(const IdList& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Nearest multiple of step, halves rounded up.
double roundTo(double value, double step) { return step > 0 ? std::floor(value / step + 0.5) * step : value; }

// Where a ray meets the horizontal plane at height y; none when parallel or behind.
std::optional<Vec3> onPlane(const PickRay& ray, double y) {
  // Normalizing makes t a distance along the ray; a near-zero y component means the ray runs
  // parallel to the plane.
  const Vec3 d = normalize(ray.direction);
  if (std::abs(d.y) < 1e-9) return std::nullopt;
  // Example: origin at height 5, normalized d.y = -0.5 and plane y = 0 give t = (0 - 5) / -0.5 =
  // 10.
  const double t = (y - ray.origin.y) / d.y;
  // The negated comparison also rejects NaN; t <= 0 means the plane lies behind the ray origin.
  if (!(t > 0) || !std::isfinite(t)) return std::nullopt;
  Vec3 p = ray.origin + d * t;
  // The height is forced to exactly y so that floating error along the ray never leaks into the
  // returned point.
  p.y = y;
  return p;
}

}  // namespace

// Only references are kept; nothing is owned.
PointerDrag::PointerDrag(const PackRegistry& registry, SceneStore& scene, const DisplayModel& display)
    : registry_(registry), scene_(scene), display_(display) {}

// Any hit counts here, even one with an empty chain that press would treat as a miss.
bool PointerDrag::over(const PickRay& ray) const {
  const SceneDocPtr doc = scene_.snapshot();
  return !ScenePicker(registry_, *doc, display_).cast(ray).empty();
}

PressOutcome PointerDrag::press(const PickRay& ray, ScreenPoint at, PointerModifiers mods) {
  // Both leftovers of an earlier press are cleared, so a press that misses can never continue a
  // previous drag.
  state_.reset();
  emptyPress_.reset();
  const SceneDocPtr doc = scene_.snapshot();
  const std::vector<SceneHit> hits = ScenePicker(registry_, *doc, display_).cast(ray);
  // Only the screen point is remembered; releaseEmpty decides later whether this was a click that
  // clears the selection.
  if (hits.empty() || hits.front().chain.empty()) {
    emptyPress_ = at;
    return PressOutcome::Missed;
  }
  const SceneHit& hit = hits.front();
  const IdList& chain = hit.chain;
  const IdList selection = doc->selection;
  std::optional<std::string> c;
  // c becomes the first already-selected member met while walking the chain from its front.
  for (const std::string& id : chain)
    if (contains(selection, id)) {
      c = id;
      break;
    }

  std::string target;
  // An additive press on a selected member drops just that member and starts no drag.
  if (mods.additive() && c) {
    IdList rest;
    for (const std::string& id : selection)
      if (id != *c) rest.push_back(id);
    scene_.select(rest);
    return PressOutcome::Removed;
  }
  if (mods.additive()) {
    // Add the chain member at the level of the first selected node, else the root.
    target = chain.back();
    if (!selection.empty()) {
      if (const NodePtr first = doc->node(selection.front())) {
        for (const std::string& id : chain) {
          const NodePtr n = doc->node(id);
          // Example: selection [A] with A's parent G and a chain of [leaf, B, G, root], where B's
          // parent is G: B is added, so the new node joins A at A's level.
          if (n && n->parent == first->parent) {
            target = id;
            break;
          }
        }
      }
    }
    IdList next = selection;
    next.push_back(target);
    scene_.select(next);
  } else if (!c) {
    target = chain.back();
    scene_.select({target});
  } else {
    target = *c;  // keep the selection so several nodes drag together
  }

  // A fresh snapshot is needed because select above changed the selection that topLevel and
  // worldTransform read.
  const SceneDocPtr now = scene_.snapshot();
  DragState s;
  s.press = at;
  // Drilling only follows a press on an already selected member made without Shift, Ctrl, Cmd or
  // Alt.
  s.drill = c.has_value() && !mods.additive() && !mods.alt;
  s.hit = hit.node;
  s.chain = chain;
  s.target = target;
  s.part = hit.part;
  s.ref = now->worldTransform(target);
  s.grabY = hit.point.y;
  s.start = hit.point;
  // Detaching is only armed here; the composite is split in pullOut on the first real move, so a
  // plain click never splits it.
  if (c && target == *c && !hit.part.empty()) {
    const NodePtr n = now->node(target);
    if (n && !n->isGroup() && n->object && n->object->parts() && n->object->selected() == hit.part)
      s.detach = hit.part;
  }
  const IdList top = now->topLevel(now->selection);
  // Every node that topLevel gives for the selection moves, each from its own press-time
  // transform.
  for (const std::string& id : top) s.starts.emplace_back(id, now->worldTransform(id));
  // Fusion candidates exist only when exactly one non-group node is being dragged.
  if (top.size() == 1) {
    const NodePtr n = now->node(top.front());
    if (n && !n->isGroup()) s.joinable = top.front();
  }
  state_ = std::move(s);
  return PressOutcome::Captured;
}

void PointerDrag::pullOut() {
  // Requires an active drag; move calls this only while state_ is set.
  DragState& s = *state_;
  const std::string part = s.detach;
  // Cleared before the split, so a failed split is never retried on later moves.
  s.detach.clear();
  const NodePtr composite = scene_.node(s.target);
  if (!composite) return;
  // Read before the split, which replaces the composite node.
  const Pos3 at = composite->pos;
  // The split result maps part kinds to new node ids; any failure leaves the drag on the
  // composite.
  const auto made = scene_.split(s.target);
  if (!made) return;
  auto it = made->find(part);
  if (it == made->end()) return;
  const std::string id = it->second;
  // The pulled part starts where the composite stood (same parent, same frame).
  scene_.setPositions({{id, at}});
  scene_.select({id});
  // From here only the pulled part moves, stacking is switched off, and start stays as it was, so
  // the offset still counts from the press.
  s.pulling = true;
  s.target = id;
  s.starts = {{id, scene_.doc().worldTransform(id)}};
  s.joinable = id;
}

bool PointerDrag::move(const PickRay& ray, ScreenPoint at, PointerModifiers mods) {
  if (!state_) return false;
  DragState& s = *state_;
  if (!s.moved) {
    // Example: a press at (100, 100) and a move to (102, 103) travel about 3.6 px, under 4, so
    // nothing moves; once moved is set, small moves are placed as well.
    if (travel(at, s.press) < kDragThresholdPx) return false;
    s.moved = true;
  }
  if (!s.detach.empty()) pullOut();
  place(ray, mods);
  return true;
}

std::optional<std::string> PointerDrag::dropNew(const std::string& kind, const PickRay& ray, PointerModifiers mods) {
  // A drop acts like a press and a drag, so any earlier drag is discarded first.
  state_.reset();
  emptyPress_.reset();
  // The new object starts on the floor under the pointer and is then placed
  // as if it had been dragged there from that spot.
  const std::optional<Vec3> floor = onPlane(ray, 0);
  if (!floor) return std::nullopt;
  const std::optional<std::string> id = scene_.add(kind, Pos3{floor->x, 0, floor->z});
  if (!id) return std::nullopt;
  DragState s;
  // moved is set so the release below never drills and can fuse; grabY 0 keeps place working on
  // the floor plane.
  s.moved = true;
  s.hit = *id;
  s.chain = {*id};
  s.target = *id;
  s.ref = scene_.doc().worldTransform(*id);
  s.grabY = 0;
  s.start = *floor;
  s.starts = {{*id, s.ref}};
  s.joinable = *id;
  state_ = std::move(s);
  // One placement then an immediate release: stacking, snapping and fusion happen exactly as at
  // the end of a real drag.
  place(ray, mods);
  release();
  // The added node is gone only if release combined it with a partner.
  if (scene_.doc().has(*id)) return id;
  // Fused with the partner under it: the composite is the selection.
  const IdList& selection = scene_.selection();
  if (selection.empty()) return std::nullopt;
  return selection.front();
}

void PointerDrag::place(const PickRay& ray, PointerModifiers mods) {
  DragState& s = *state_;
  const std::optional<Vec3> plane = onPlane(ray, s.grabY);
  if (!plane) return;  // parallel to the drag plane: leave everything where it is
  // The offset is measured from the press point on the plane at grab height, not from the previous
  // move.
  double dx = plane->x - s.start.x;
  double dz = plane->z - s.start.z;

  const SceneDocPtr doc = scene_.snapshot();
  const ScenePicker picker(registry_, *doc, display_);
  // The join setting may have been switched off, or the node removed, since the press.
  const bool joining = s.joinable && doc->join && doc->has(*s.joinable);
  std::set<std::string> excluded;
  // Dragged nodes, and when joining the ids objectsJoinedWith gives for the node's kind, are never
  // used as supports.
  for (const auto& [id, w] : s.starts) excluded.insert(id);
  if (joining) {
    const std::set<std::string> partners = picker.objectsJoinedWith(doc->nodeKind(*s.joinable));
    excluded.insert(partners.begin(), partners.end());
  }
  const bool stacking = doc->stack && !s.pulling;

  // One cast of the pointer ray serves both the support under it and the join candidates.
  std::vector<SceneHit> hits;
  if (stacking || joining) hits = picker.cast(ray);
  if (stacking) {
    // A surface under the pointer overrides the plane offset, so the grabbed point follows that
    // surface.
    if (auto support = picker.supportAmong(hits, excluded)) {
      dx = support->point.x - s.start.x;
      dz = support->point.z - s.start.z;
    }
  }

  // Alt inverts the grid setting: Grid without Alt, or Free with Alt, snaps.
  const bool gridOn = (doc->snap == Snap::Grid) != mods.alt;
  if (gridOn && doc->grid > 0) {
    // Only the target's new position is snapped; every dragged node gets the same dx and dz, so
    // their layout stays the same.
    const double tx = s.ref.x + dx, tz = s.ref.z + dz;
    double sx, sz;
    std::optional<Support> under;
    if (stacking) under = picker.probe(tx, tz, excluded);
    if (under) {
      // Snap on the grid of the surface's own rotated frame.
      const WorldTransform f = doc->worldTransform(under->node);
      double lx = tx - f.x, lz = tz - f.z;
      rotateXZ(lx, lz, -f.rot);
      lx = roundTo(lx, doc->grid);
      lz = roundTo(lz, doc->grid);
      rotateXZ(lx, lz, f.rot);
      sx = lx + f.x;
      sz = lz + f.z;
    } else {
      // Example: grid 0.1 and tx = 1.26 give floor(12.6 + 0.5) * 0.1 = 1.3.
      sx = roundTo(tx, doc->grid);
      sz = roundTo(tz, doc->grid);
    }
    dx = sx - s.ref.x;
    dz = sz - s.ref.z;
  }

  std::map<std::string, Pos3> positions;
  for (const auto& [id, w] : s.starts) {
    const NodePtr n = doc->node(id);
    // Nodes deleted since the press are skipped.
    if (!n) continue;
    const double x = w.x + dx, z = w.z + dz;
    double y = w.y;
    if (stacking) {
      // A measured object is probed at its centre and at four points 0.35 × radius × scale away,
      // resting on the highest support found; with no support it rests on the floor at 0.
      std::vector<std::pair<double, double>> spots{{x, z}};
      auto extent = doc->extents.find(id);
      const bool measured = !n->isGroup() && extent != doc->extents.end();
      if (measured) {
        const double q = 0.35 * extent->second.radius * w.scale;
        spots.insert(spots.end(), {{x + q, z}, {x - q, z}, {x, z + q}, {x, z - q}});
      }
      double h = 0;
      bool found = false;
      for (const auto& [px, pz] : spots)
        if (auto sup = picker.probe(px, pz, excluded)) {
          h = found ? std::max(h, sup->point.y) : sup->point.y;
          found = true;
        }
      if (!found) h = 0;
      // minY is subtracted so the object's lowest point sits on the support. Example: h = 0.8,
      // minY = -0.1 and scale 2 give y = 1.0.
      y = measured ? h - extent->second.minY * w.scale : h;
    }
    // Positions are stored relative to the parent, so the world point is converted into the
    // parent's frame.
    positions[id] = doc->worldToLocal({x, y, z}, n->parent);
  }
  scene_.setPositions(positions);

  if (joining) {
    // The join target is computed against the moved scene, and only written when it differs from
    // the current one.
    const SceneDocPtr after = scene_.snapshot();
    const ScenePicker moved(registry_, *after, display_);
    const auto target = moved.joinTarget(*s.joinable, ScenePicker::candidatesOf(hits, *s.joinable));
    if (target != scene_.joinTarget()) scene_.setJoinTarget(target);
  }
}

void PointerDrag::release() {
  if (!state_) return;
  // The state is moved out and reset first, so every return below leaves no drag behind.
  const DragState s = std::move(*state_);
  state_.reset();
  emptyPress_.reset();

  const std::optional<std::string> joinTarget = scene_.joinTarget();
  if (joinTarget) {
    // A pending highlight is always cleared; a fusion also needs a drag that moved, a joinable
    // node and the join setting.
    scene_.setJoinTarget(std::nullopt);
    if (s.moved && s.joinable && scene_.join()) scene_.combine(*s.joinable, *joinTarget);
    return;
  }
  if (s.moved || !s.drill) return;

  // Drill down one level towards the hit node, or into the hit part of a composite.
  if (s.target != s.hit) {
    auto it = std::find(s.chain.begin(), s.chain.end(), s.target);
    if (it != s.chain.end() && it != s.chain.begin() && scene_.doc().has(*std::prev(it)))
      scene_.select({*std::prev(it)});
    return;
  }
  if (s.part.empty()) return;
  const NodePtr n = scene_.node(s.target);
  // Pressing the hit node itself goes into the hit part, when that node is a composite with parts.
  if (n && !n->isGroup() && n->object && n->object->parts()) n->object->select(s.part);
}

bool PointerDrag::releaseEmpty(ScreenPoint at, bool busy) {
  if (!emptyPress_) return false;
  const ScreenPoint from = *emptyPress_;
  emptyPress_.reset();
  // Example: a travel of exactly 2 px still counts as a click; any travel past it keeps the
  // selection.
  if (busy || travel(at, from) > kEmptyClickPx) return false;
  // Returns true only when a non-empty selection was actually cleared.
  if (scene_.selection().empty()) return false;
  scene_.select({});
  return true;
}

}  // namespace mobris
