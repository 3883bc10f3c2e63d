#pragma once
// Ray casts against the scene as the viewport draws it: every displayed mesh of
// every object node, placed by the node's world transform, its display groups
// and the mesh's vertical offset. Used for picking, for finding the surface an
// object is stacked on and for finding the partner a dragged object fuses with.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/scene_store.h"
#include "procedural/mesh/vec.h"

namespace mobris {

class PackRegistry;

// A world ray; the direction is normalised by the caster (hit distances are metres).
struct PickRay {
  Vec3 origin;
  Vec3 direction;
};

// One hit of a ray on a drawn mesh.
struct SceneHit {
  double distance = 0;
  Vec3 point;                  // world
  Vec3 normal;                 // world face normal, unit length
  bool hasFace = true;         // false when the hit triangle has no usable normal
  const DisplayMesh* mesh = nullptr;  // valid until the display model syncs again
  std::string node;            // innermost scene node holding the mesh
  std::string part;            // part kind met first walking up from the mesh (composites), or empty
  std::vector<std::string> partKinds;  // every part tag met walking up, innermost first
  IdList chain;                // node, its parent, … up to its root
};

// A surface something can stand on: where the ray met it and the node hit.
struct Support {
  Vec3 point;
  std::string node;
};

// Height from which vertical probes are cast straight down.
constexpr double kProbeHeight = 100;
// Smallest world normal y of a face that can carry something.
constexpr double kSupportMinNormalY = 0.3;
// Footprint radius assumed in the join distance for an object without a measured size.
constexpr double kJoinUnknownRadius = 0.12;

class ScenePicker {
 public:
  // Reads the given snapshot and display; both must outlive the picker, which
  // places every mesh once (on its first cast) and reuses that for later casts.
  ScenePicker(const PackRegistry& registry, const SceneDoc& doc, const DisplayModel& display);
  ~ScenePicker();
  ScenePicker(ScenePicker&&) noexcept;

  // Every hit of the ray on a drawn mesh, nearest first. Hidden and helper meshes
  // and objects no longer in the document are ignored.
  std::vector<SceneHit> cast(const PickRay& ray) const;
  // The first hit of a list that can carry something, skipping everything
  // inside an excluded node and everything tagged or kinded `noSupport`.
  std::optional<Support> supportAmong(const std::vector<SceneHit>& hits,
                                      const std::set<std::string>& excluded) const;
  std::optional<Support> support(const PickRay& ray, const std::set<std::string>& excluded) const {
    return supportAmong(cast(ray), excluded);
  }
  // Support search straight down at (x, z) from the probe height.
  std::optional<Support> probe(double x, double z, const std::set<std::string>& excluded) const;

  // Kinds that some generator joins with `kind` (its partners).
  std::set<std::string> joinPartners(const std::string& kind) const;
  // Object nodes whose kind is a partner of `kind`.
  std::set<std::string> objectsJoinedWith(const std::string& kind) const;
  // Horizontal distance within which `a` and `b` fuse (both object nodes).
  double joinDistance(const std::string& a, const std::string& b) const;
  // The partner a dragged object would fuse with: the first candidate (node ids
  // under the pointer, nearest first) that is a partner object, else the nearest
  // partner object within the join distance. None for groups and unjoinable kinds.
  std::optional<std::string> joinTarget(const std::string& dragged, const IdList& candidates) const;
  // Innermost nodes of the hits, nearest first, without repeats and without `skip`.
  static IdList candidatesOf(const std::vector<SceneHit>& hits, const std::string& skip);

  // A drawn mesh placed in the world (defined with the caster).
  struct Placed;

 private:
  bool kindHasNoSupport(const std::string& kind) const;
  // "pot"/"plant" for a plain object, "group" for groups, the composite's kind for composites.
  std::string objectKind(const std::string& id) const;

  const std::vector<Placed>& placed() const;

  const PackRegistry& registry_;
  const SceneDoc& doc_;
  const DisplayModel& display_;
  mutable std::unique_ptr<std::vector<Placed>> placed_;
};

}  // namespace mobris
