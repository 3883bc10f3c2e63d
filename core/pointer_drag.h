#pragma once
// What the primary pointer does to the scene in the viewport: a press on an
// object decides the selection (outermost group first, one level deeper per
// click on a selected node, Shift/Ctrl/Cmd to add or remove), a drag slides
// the selection over the floor, stacks it on the surfaces under it, snaps it
// to the grid and highlights a partner to fuse with, and the release fuses,
// drills one level deeper or starts editing a part of a composite. A click on
// empty space clears the selection.
//
// Free of any window system: the caller hands in world rays, screen points in
// logical pixels and the modifier keys, so the rules can be exercised directly.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/scene_pick.h"
#include "core/scene_store.h"

namespace mobris {

class PackRegistry;
class DisplayModel;

struct ScreenPoint {
  double x = 0;
  double y = 0;
};

struct PointerModifiers {
  bool shift = false;
  bool ctrl = false;
  bool meta = false;  // the command key
  bool alt = false;
  bool additive() const { return shift || ctrl || meta; }
};

// Distance the pointer must travel from the press before a drag starts.
constexpr double kDragThresholdPx = 4;
// Largest travel of a press/release on empty space that still counts as a click.
constexpr double kEmptyClickPx = 2;

// The transient state of one drag, from the press on an object to the release.
struct DragState {
  ScreenPoint press;
  bool moved = false;
  bool drill = false;            // the press hit an already selected node, no modifier held
  std::string hit;               // innermost node hit
  IdList chain;                  // hit node first, its root last
  std::string target;            // node whose selection the press decided
  std::string part;              // part kind hit inside a composite, if any
  WorldTransform ref;            // target's world transform at the press
  std::string detach;            // part to pull out of the composite, if any
  bool pulling = false;          // a part has been pulled out during this drag
  double grabY = 0;              // height of the pressed point
  Vec3 start;                    // pointer ray on the plane at grabY at the press
  std::vector<std::pair<std::string, WorldTransform>> starts;  // dragged nodes at the press
  std::optional<std::string> joinable;  // the only dragged node when it is an object
};

enum class PressOutcome {
  Missed,   // nothing drawn under the pointer (left to the camera)
  Removed,  // an additive press removed a selected node; nothing to drag
  Captured  // a drag started: the caller captures the pointer
};

class PointerDrag {
 public:
  // All three must outlive this object.
  PointerDrag(const PackRegistry& registry, SceneStore& scene, const DisplayModel& display);

  PressOutcome press(const PickRay& ray, ScreenPoint at, PointerModifiers mods);
  // A move of the captured pointer. True when the move was past the drag
  // threshold (the drag is under way), whether or not the selection moved.
  bool move(const PickRay& ray, ScreenPoint at, PointerModifiers mods);
  // The captured pointer went up, or the drag was given up.
  void release();

  // A new object of `kind` dropped where `ray` points (a library tile let go
  // over the view): added, then placed as a drag ending there would place it
  // (on the floor or stacked on what is under the pointer, snapped, fused
  // with a partner under it). The id of the node that holds it (the
  // composite after a fusion); none when the ray misses the floor or the kind
  // cannot be added.
  std::optional<std::string> dropNew(const std::string& kind, const PickRay& ray, PointerModifiers mods);

  // Release after a press that missed: true when it was a click (travel of
  // at most 2 px) and the selection was emptied. `busy` is the transform
  // handles' flag; while it is set the selection is kept.
  bool releaseEmpty(ScreenPoint at, bool busy);

  bool active() const { return state_.has_value(); }
  bool moved() const { return state_ && state_->moved; }
  const std::optional<DragState>& state() const { return state_; }
  // True when the ray meets a drawn object (for the hover cursor).
  bool over(const PickRay& ray) const;

 private:
  // Splits the composite and makes the pulled part the only dragged node.
  void pullOut();
  // Moves the dragged nodes to where the ray points (stacking, snapping, the
  // join highlight), from the drag state.
  void place(const PickRay& ray, PointerModifiers mods);

  const PackRegistry& registry_;
  SceneStore& scene_;
  const DisplayModel& display_;
  std::optional<DragState> state_;
  std::optional<ScreenPoint> emptyPress_;
};

}  // namespace mobris
