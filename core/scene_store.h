#pragma once
// The scene document: a forest of object and group nodes with the selection, the
// placement settings, the measured size of every displayed object, the naming
// counters, the camera to persist and the framing request counter.
//
// Every state is an immutable snapshot (`SceneDoc`); an operation builds the next
// snapshot, installs it and notifies the observers once with the set of fields that
// changed and both snapshots. Operations are total: a request that cannot be carried
// out (unknown id, wrong kind, a group into itself, …) changes nothing and notifies
// nobody. Should a generator's code throw, the exception reaches the caller and the
// document is left as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object_state.h"
#include "core/scene_math.h"
#include "procedural/materials/studio.h"
#include "procedural/observable.h"

namespace mobris {

struct EditorContext;
class PackRegistry;

using IdList = std::vector<std::string>;

// A fresh node id: "n" followed by a base-36 counter that starts at 1 when the program
// starts, is shared by every store and by scene loading, and never resets.
std::string newNodeId();

enum class NodeKind { Object, Group };

// One entry of the document. Immutable once stored: a change replaces the whole node.
struct SceneNode {
  std::string id;
  std::string name;
  NodeKind kind = NodeKind::Object;
  std::optional<std::string> parent;  // the holding group; none for a root
  Pos3 pos{0, 0, 0};                  // in the parent's frame
  double rot = 0;                     // yaw in radians, not normalised
  std::optional<double> scale;        // absent means 1
  IdList children;                    // groups: members in display order
  ObjectPtr object;                   // objects: the generated object

  bool isGroup() const { return kind == NodeKind::Group; }
  double scaleOr1() const { return scale.value_or(1.0); }
  // "group" for a group, else the object's kind ("pot", "combo", "missing", …).
  std::string nodeKind() const;

  // Equal when every field is equal and both hold the very same object.
  bool operator==(const SceneNode&) const = default;
};

using NodePtr = std::shared_ptr<const SceneNode>;
using NodeMap = std::map<std::string, NodePtr>;

// Measured size of an object in its own unscaled frame.
struct Extent {
  double radius = 0;
  double height = 0;
  double minY = 0;
  int tris = 0;
  bool operator==(const Extent&) const = default;
};

// A camera pose in floor coordinates.
struct CameraRecord {
  Pos3 pos{0, 0, 0};
  Pos3 target{0, 0, 0};
  bool operator==(const CameraRecord&) const = default;
};

enum class Snap { Grid, Free };

// Horizontal circle enclosing a group's members, in the group's own frame.
struct Circle {
  double cx = 0;
  double cz = 0;
  double radius = kDefaultRadius;
};

// Extent of the whole scene on the floor frame (framing, lights, status bar,
// export); the studio lighting is sized from its StudioBox part.
struct SceneBox : StudioBox {
  long long tris = 0;
  int count = 0;     // object nodes, missing objects included
  bool ready = true;  // false while some object has not reported its extent
};

enum class MovePlace { Before, After, Inside };

// Fields of the document; a change notification carries the set that changed.
enum SceneField : unsigned {
  kSceneNodes = 1u << 0,
  kSceneRoots = 1u << 1,
  kSceneSelection = 1u << 2,
  kSceneExtents = 1u << 3,
  kSceneCounts = 1u << 4,
  kSceneSnap = 1u << 5,
  kSceneGrid = 1u << 6,
  kSceneStack = 1u << 7,
  kSceneJoin = 1u << 8,
  kSceneJoinTarget = 1u << 9,
  kSceneCamera = 1u << 10,
  kScenePendingCamera = 1u << 11,
  kSceneFitTick = 1u << 12,
};

// One state of the document, with the geometric queries every user of it needs.
// The deepest chain of groups the editing commands make. The scene file
// writes each group level as two levels of YAML, and the reader refuses
// documents nested deeper than 256 levels: a deeper chain would be saved as a
// file that no longer opens.
inline constexpr int kMaxGroupDepth = 100;

struct SceneDoc {
  NodeMap nodes;
  IdList roots;
  IdList selection;
  std::map<std::string, Extent> extents;
  std::map<std::string, int> counts;
  Snap snap = Snap::Grid;
  double grid = 0.1;
  bool stack = true;
  bool join = true;
  std::optional<std::string> joinTarget;
  std::optional<CameraRecord> camera;
  std::optional<CameraRecord> pendingCamera;
  std::int64_t fitTick = 0;

  // The node, or null.
  NodePtr node(const std::string& id) const;
  bool has(const std::string& id) const { return nodes.count(id) != 0; }
  // "group", the object's kind, or empty for an unknown id.
  std::string nodeKind(const std::string& id) const;
  // The child list holding a node: its parent's children, or the roots.
  const IdList& siblings(const std::optional<std::string>& parent) const;

  // Floor-frame origin, total yaw and total scale of a node (identity for an unknown id).
  WorldTransform worldTransform(const std::string& id) const;
  // World transform of a prospective parent; none is the floor frame.
  WorldTransform frameOf(const std::optional<std::string>& parent) const;
  // A floor-frame point expressed in the frame of a prospective parent.
  Pos3 worldToLocal(const Pos3& point, const std::optional<std::string>& parent) const;
  // The node's id followed by its parent, grandparent, … up to its root.
  IdList ancestorChain(const std::string& id) const;
  // True when `id` is `ancestor` or lies inside it.
  bool isWithin(const std::string& id, const std::string& ancestor) const;
  // Footprint radius of a node in its parent's frame (its own scale applied).
  double nodeRadius(const std::string& id) const;
  // Enclosing circle of a group in its own frame.
  Circle enclosingCircle(const std::string& groupId) const;
  SceneBox sceneBox() const;
  // Floor position to the right of everything for a new object.
  Pos3 freeSpot() const;
  // The listed ids that exist and have no listed ancestor, in the given order, without repeats.
  IdList topLevel(const IdList& ids) const;
  // False also when the new group would make a chain deeper than kMaxGroupDepth.
  bool canGroup(const IdList& ids) const;
  // Groups on the way from the top of the scene down to the node (the node
  // itself counted when it is a group): 0 for a top-level object.
  int groupDepth(const std::optional<std::string>& id) const;
  // Levels of groups inside the node, the node counted when it is a group:
  // 0 for an object, 1 for a group of objects.
  int groupHeight(const std::string& id) const;
};

using SceneDocPtr = std::shared_ptr<const SceneDoc>;

struct SceneChange {
  unsigned fields = 0;
  SceneDocPtr before;
  SceneDocPtr after;
  bool has(SceneField f) const { return (fields & f) != 0; }
};

// A whole new document for `replace` (scene loading, new scene). Placement settings
// left empty keep their current values.
struct SceneContent {
  NodeMap nodes;
  IdList roots;
  std::map<std::string, int> counts;
  std::optional<Snap> snap;
  std::optional<double> grid;
  std::optional<bool> join;
  std::optional<bool> stack;
  std::optional<CameraRecord> camera;
};

// Fields `setNode` may change; the structure (parent, children, kind, object) is
// changed only through the structural operations.
struct NodePatch {
  std::optional<std::string> name;
  std::optional<Pos3> pos;
  std::optional<double> rot;
  std::optional<double> scale;  // kept within 0.1 … 10, rounded to thousandths
  bool clearScale = false;      // back to the implicit scale 1
};

class SceneStore : public Observable<SceneChange> {
 public:
  // The context's registry gives labels, creation, joins and cloning; it must outlive the store.
  explicit SceneStore(EditorContext& context);
  SceneStore(const SceneStore&) = delete;
  SceneStore& operator=(const SceneStore&) = delete;

  // Current snapshot and its fields.
  const SceneDoc& doc() const { return *doc_; }
  SceneDocPtr snapshot() const { return doc_; }
  const NodeMap& nodes() const { return doc_->nodes; }
  const IdList& roots() const { return doc_->roots; }
  const IdList& selection() const { return doc_->selection; }
  const std::map<std::string, Extent>& extents() const { return doc_->extents; }
  const std::map<std::string, int>& counts() const { return doc_->counts; }
  Snap snap() const { return doc_->snap; }
  double grid() const { return doc_->grid; }
  bool stack() const { return doc_->stack; }
  bool join() const { return doc_->join; }
  const std::optional<std::string>& joinTarget() const { return doc_->joinTarget; }
  const std::optional<CameraRecord>& camera() const { return doc_->camera; }
  const std::optional<CameraRecord>& pendingCamera() const { return doc_->pendingCamera; }
  std::int64_t fitTick() const { return doc_->fitTick; }
  NodePtr node(const std::string& id) const { return doc_->node(id); }

  // Installs a whole document. Refused (false) when the content breaks the document's
  // invariants: a listed id without a node, a node listed twice or never, a parent that
  // does not hold it, a cycle, an object without state or a group with one.
  bool replace(SceneContent content);
  // A pot-with-plant at the origin, a pot at x 0.5 and a plant at x −0.5, each when its
  // kind is registered; none selected.
  void seedDefaults();
  // Next default name for a node kind ("Vaso 3"), counting it.
  std::string nameFor(const std::string& nodeKind);
  Pos3 freeSpot() const { return doc_->freeSpot(); }
  // A new root object of a registered kind at `at` or the free spot; the new id.
  std::optional<std::string> add(const std::string& kind, std::optional<Pos3> at = std::nullopt,
                                 bool select = true);
  void select(const IdList& ids);
  void toggle(const std::string& id);
  void setNode(const std::string& id, const NodePatch& patch);
  void setPositions(const std::map<std::string, Pos3>& positions);
  // Gives existing object nodes new objects (missing objects coming back once their pack
  // is installed), keeping id, name, parent and transform; one notification for all.
  // Unknown ids, groups and null objects are skipped.
  void setObjects(const std::map<std::string, ObjectPtr>& objects);
  // Adds steps × 45° to the yaw of each top-level listed node (default: the selection).
  void rotate(int steps, std::optional<IdList> ids = std::nullopt);
  // Multiplies the scale of each top-level listed node, then clamps and rounds it.
  void rescale(double factor, std::optional<IdList> ids = std::nullopt);
  void setExtent(const std::string& id, const Extent& extent);
  void dropExtent(const std::string& id);
  // While one is open, reported extents wait and are committed together when
  // the last one closes: one change for a whole display pass instead of one
  // per object (each change copies and compares the document, which made a
  // pass over thousands of objects take minutes).
  class ExtentBatch {
   public:
    explicit ExtentBatch(SceneStore& scene) : scene_(scene) { ++scene_.extentBatches_; }
    ~ExtentBatch() { scene_.closeExtentBatch(); }
    ExtentBatch(const ExtentBatch&) = delete;
    ExtentBatch& operator=(const ExtentBatch&) = delete;

   private:
    SceneStore& scene_;
  };
  void remove(std::optional<IdList> ids = std::nullopt);
  // Copies the listed nodes beside themselves, selects the copies and returns their ids.
  IdList duplicate(std::optional<IdList> ids = std::nullopt);
  bool canGroup(std::optional<IdList> ids = std::nullopt) const;
  std::optional<std::string> group(std::optional<IdList> ids = std::nullopt);
  bool ungroup(const std::string& groupId);
  // Re-parents or reorders a node keeping its place in the world; no target means the roots.
  bool move(const std::string& id, const std::optional<std::string>& target,
            MovePlace place = MovePlace::Inside);
  // Fuses two joinable objects into a composite standing where the target stood.
  std::optional<std::string> combine(const std::string& dragged, const std::string& target);
  // Replaces a composite by one node per part; part kind to new id.
  std::optional<std::map<std::string, std::string>> split(const std::string& id);
  void setSnap(Snap snap);
  void setGrid(double grid);
  void setStack(bool stack);
  void setJoin(bool join);
  void setJoinTarget(const std::optional<std::string>& id);
  void setCamera(const CameraRecord& camera);
  // Called by the viewport once it has applied the pending pose.
  void clearPendingCamera();
  void fit();

 private:
  using Doc = SceneDoc;
  std::shared_ptr<Doc> draft() const { return std::make_shared<Doc>(*doc_); }
  // Installs `next` and notifies once with whatever differs from the current state.
  void commit(std::shared_ptr<Doc> next);
  std::string nameIn(Doc& d, const std::string& nodeKind) const;
  const IdList& listedOrSelection(const std::optional<IdList>& ids) const;
  ObjectPtr cloneOf(const ObjectState& object) const;
  // Copies `id` (and its members) under `parent`; the copy's id, or none when some
  // object cannot be cloned.
  std::optional<std::string> copyInto(Doc& d, const std::string& id, const std::optional<std::string>& parent);

  void closeExtentBatch();

  EditorContext& context_;
  PackRegistry& registry_;
  std::shared_ptr<const Doc> doc_;
  int extentBatches_ = 0;
  std::map<std::string, std::optional<Extent>> pendingExtents_;  // none: dropped
};

}  // namespace mobris
