/*
 * Holds the scene document and every edit made to it. SceneDoc answers queries over a map of
 * shared nodes keyed by id, where each node keeps a parent link and groups keep an ordered child
 * list, with top-level ids in `roots`; from these it derives world transforms, radii, bounding
 * boxes, free spots and group depth. Each SceneStore edit takes a draft, changes it and passes it
 * to commit. Nodes are never changed in place: `update` and `listOf` swap in an edited copy, so an
 * earlier snapshot keeps its own nodes. `commit` works out which fields changed, installs the
 * draft and notifies listeners with both documents. While an extent batch is open, extent changes
 * queue up and are applied in a single commit when the last batch closes.
 */
#include "core/scene_store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include "core/objects.h"
#include "core/registry.h"
#include "procedural/portable_math.h"

namespace mobris {

namespace {

// Clearance that freeSpot leaves between the rightmost root and a newly added object.
constexpr double kFreeSpotGap = 0.08;
// Clearance between an original and its copy in duplicate, and between neighbouring parts laid out
// by split.
constexpr double kCopyGap = 0.05;

// A single counter for the whole process, so ids drawn here never repeat; being atomic, concurrent
// newNodeId calls never draw the same value.
std::atomic<std::uint64_t> g_nodeCounter{0};

// Builds the most significant digit first by prepending n % 36 at each step. Example: 37 = 1·36 +
// 1 gives "11". The do-while makes 0 give "0" rather than an empty string.
std::string base36(std::uint64_t n) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), digits[n % 36]);
    n /= 36;
  } while (n);
  return out;
}

// Rejects NaN or infinity in any coordinate; every incoming position is checked with this.
bool finite3(const Pos3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool contains(const IdList& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Removes only the first occurrence. The return value tells whether the id was present, which
// toggle uses to choose between removing and adding.
bool eraseId(IdList& list, const std::string& id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Replaces a stored node by an edited copy.
template <class Edit>
void update(SceneDoc& d, const std::string& id, Edit&& edit) {
  // An unknown id does nothing. Otherwise the old node object stays untouched for any snapshot
  // still holding it, and only this document points at the edited copy.
  auto it = d.nodes.find(id);
  if (it == d.nodes.end()) return;
  auto copy = std::make_shared<SceneNode>(*it->second);
  edit(*copy);
  it->second = std::move(copy);
}

// The child list holding nodes of `parent` (roots for none), for editing.
IdList& listOf(SceneDoc& d, const std::optional<std::string>& parent) {
  // With no parent, the document's own roots list is returned directly.
  if (!parent) return d.roots;
  auto it = d.nodes.find(*parent);
  if (it == d.nodes.end()) {
    // Cannot happen in a well-formed document; edits then go nowhere instead of crashing.
    static thread_local IdList scratch;
    // Cleared on every call so that writes left from an earlier failed lookup do not show up here.
    scratch.clear();
    return scratch;
  }
  // The parent is copied before its child list is handed out, so the caller's edits land only in
  // this document. The reference stays valid until that parent entry is replaced again.
  auto copy = std::make_shared<SceneNode>(*it->second);
  IdList& children = copy->children;
  it->second = copy;
  return children;
}

// Takes a node out of its parent's list (or the roots).
void detach(SceneDoc& d, const std::string& id) {
  // at() throws for an unknown id, so callers must pass a node that exists.
  auto parent = d.nodes.at(id)->parent;
  eraseId(listOf(d, parent), id);
}

// Deletes a node and, for a group, everything inside it; forgets their extents.
void eraseTree(SceneDoc& d, const std::string& id) {
  // Walks with its own stack so deep nesting cannot exhaust the call stack. It does not remove
  // `id` from its parent's list; callers detach it first.
  IdList stack{id};
  while (!stack.empty()) {
    std::string cur = std::move(stack.back());
    stack.pop_back();
    auto it = d.nodes.find(cur);
    // Ids that are already gone are skipped.
    if (it == d.nodes.end()) continue;
    for (const auto& c : it->second->children) stack.push_back(c);
    d.nodes.erase(it);
    d.extents.erase(cur);
    // Keeps the join target from naming a node that no longer exists.
    if (d.joinTarget && *d.joinTarget == cur) d.joinTarget.reset();
  }
}

// Removes the chain of groups emptied by an operation, starting at `group`.
void pruneFrom(SceneDoc& d, std::optional<std::string> group) {
  // Walks upward, because removing an emptied group can leave its parent empty too. It stops at
  // the first missing node, non-group or non-empty group, and a root ends the loop because its
  // parent is none.
  while (group) {
    auto n = d.node(*group);
    if (!n || !n->isGroup() || !n->children.empty()) return;
    auto parent = n->parent;
    eraseId(listOf(d, parent), *group);
    eraseTree(d, *group);
    group = parent;
  }
}

// Keeps an explicit scale, but leaves an implicit 1 implicit.
std::optional<double> keepScale(double value) {
  // Exact comparison: only a result of exactly 1.0 is dropped. For example, 0.5 / 0.5 in move
  // leaves the scale unset.
  if (value == 1.0) return std::nullopt;
  return value;
}

}  // namespace

// Example: the first call gives "n1" and the 36th gives "n10".
std::string newNodeId() { return "n" + base36(++g_nodeCounter); }

// ---------------------------------------------------------------------------
// SceneNode / SceneDoc queries

std::string SceneNode::nodeKind() const {
  if (isGroup()) return "group";
  return object ? object->kind() : std::string();
}

// Null for an unknown id; callers check the result.
NodePtr SceneDoc::node(const std::string& id) const {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : it->second;
}

std::string SceneDoc::nodeKind(const std::string& id) const {
  auto n = node(id);
  return n ? n->nodeKind() : std::string();
}

// An unknown parent yields a shared empty list rather than failing.
const IdList& SceneDoc::siblings(const std::optional<std::string>& parent) const {
  static const IdList none;
  if (!parent) return roots;
  auto n = node(*parent);
  return n ? n->children : none;
}

// Starts from the node's own position, yaw and scale and folds in each ancestor with applyParent,
// innermost parent first. An unknown id gives a default transform; a missing ancestor ends the
// walk with what has been gathered so far.
WorldTransform SceneDoc::worldTransform(const std::string& id) const {
  auto n = node(id);
  if (!n) return {};
  WorldTransform w{n->pos[0], n->pos[1], n->pos[2], n->rot, n->scaleOr1()};
  // Bounded walk: a well-formed document has no cycles, but never loop forever.
  std::size_t guard = nodes.size();
  for (auto p = n->parent; p && guard--;) {
    auto pn = node(*p);
    if (!pn) break;
    w = applyParent(w, pn->pos, pn->rot, pn->scaleOr1());
    p = pn->parent;
  }
  return w;
}

WorldTransform SceneDoc::frameOf(const std::optional<std::string>& parent) const {
  if (!parent) return {};
  return worldTransform(*parent);
}

Pos3 SceneDoc::worldToLocal(const Pos3& point, const std::optional<std::string>& parent) const {
  if (!parent) return point;
  return toLocal(point, worldTransform(*parent));
}

// Lists the node first, then each parent up to its root. It is empty for an unknown id, and the
// node-count guard stops the walk on a cyclic document.
IdList SceneDoc::ancestorChain(const std::string& id) const {
  IdList chain;
  auto n = node(id);
  std::size_t guard = nodes.size() + 1;
  while (n && guard--) {
    chain.push_back(n->id);
    n = n->parent ? node(*n->parent) : nullptr;
  }
  return chain;
}

bool SceneDoc::isWithin(const std::string& id, const std::string& ancestor) const {
  return contains(ancestorChain(id), ancestor);
}

// For a group: the radius of the circle around its members times the group's own scale. For an
// object: the measured extent radius, or kDefaultRadius until one is reported, times its scale.
// Example: extent radius 0.2 at scale 1.5 gives 0.3.
double SceneDoc::nodeRadius(const std::string& id) const {
  auto n = node(id);
  if (!n) return kDefaultRadius;
  if (n->isGroup()) return enclosingCircle(id).radius * n->scaleOr1();
  auto e = extents.find(id);
  const double r = e == extents.end() ? kDefaultRadius : e->second.radius;
  return r * n->scaleOr1();
}

// The centre is the mean member x/z in the group's local frame. The radius is the farthest member
// centre plus that member's own radius, reaching into nested groups through nodeRadius. Example:
// members at x=0 and x=1, each with radius 0.1, give cx 0.5 and radius 0.6.
Circle SceneDoc::enclosingCircle(const std::string& groupId) const {
  Circle c;
  auto g = node(groupId);
  if (!g || g->children.empty()) return c;
  double sx = 0, sz = 0;
  std::size_t count = 0;
  for (const auto& m : g->children) {
    if (auto n = node(m)) {
      sx += n->pos[0];
      sz += n->pos[2];
      ++count;
    }
  }
  // If every listed child is missing, the default circle is returned.
  if (!count) return c;
  c.cx = sx / count;
  c.cz = sz / count;
  double radius = 0;
  for (const auto& m : g->children) {
    if (auto n = node(m)) {
      const double d = pmath::hypot(n->pos[0] - c.cx, n->pos[2] - c.cz);
      radius = std::max(radius, d + nodeRadius(m));
    }
  }
  c.radius = radius;
  return c;
}

// Only objects count; groups contribute through their members. Each object adds a square around
// its world x/z whose half-size is extent radius × world scale. Objects without an extent still
// raise `count` but mark the box not ready and add no bounds.
SceneBox SceneDoc::sceneBox() const {
  SceneBox box;
  double minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  double height = 0, minY = 0, reach = 0;
  bool any = false;
  for (const auto& [id, n] : nodes) {
    if (n->isGroup()) continue;
    ++box.count;
    auto e = extents.find(id);
    if (e == extents.end()) {
      box.ready = false;
      continue;
    }
    const WorldTransform w = worldTransform(id);
    const double h = e->second.radius * w.scale;
    // The first measured object seeds the x/z bounds so their zero start does not pull the box to
    // the origin. height and minY do start at 0, so y = 0 always lies inside them.
    if (!any) {
      minX = w.x - h;
      maxX = w.x + h;
      minZ = w.z - h;
      maxZ = w.z + h;
      any = true;
    }
    // Both edges are compared, so the bounds stay right even if h comes out negative.
    minX = std::min({minX, w.x - h, w.x + h});
    maxX = std::max({maxX, w.x - h, w.x + h});
    minZ = std::min({minZ, w.z - h, w.z + h});
    maxZ = std::max({maxZ, w.z - h, w.z + h});
    height = std::max(height, w.y + e->second.height * w.scale);
    minY = std::min(minY, w.y + e->second.minY * w.scale);
    reach = std::max(reach, pmath::hypot(w.x, w.z) + h);
    box.tris += e->second.tris;
  }
  if (any) {
    box.cx = (minX + maxX) / 2;
    box.cz = (minZ + maxZ) / 2;
    box.span = pmath::hypot(maxX - minX, maxZ - minZ);
    box.height = height;
    box.minY = minY;
    box.reach = reach;
  }
  return box;
}

// Returns a point on the x axis past the rightmost edge of any root. Example: a single root object
// at x=1 with radius 0.2 gives 1.2 + kFreeSpotGap + kDefaultRadius.
Pos3 SceneDoc::freeSpot() const {
  if (roots.empty()) return {0, 0, 0};
  bool first = true;
  double right = 0;
  for (const auto& id : roots) {
    auto n = node(id);
    if (!n) continue;
    const double x = worldTransform(id).x;
    double edge;
    if (n->isGroup()) {
      const Circle c = enclosingCircle(id);
      // The circle centre is in the group's local frame, so it is offset by the group's world x.
      edge = x + c.cx + c.radius;
    } else {
      edge = x + nodeRadius(id);
    }
    right = first ? edge : std::max(right, edge);
    first = false;
  }
  double spot = right + kFreeSpotGap + kDefaultRadius;
  // Rounds up to the grid so the new object lands on a grid line.
  if (snap == Snap::Grid) spot = roundUpTo(spot, grid);
  return {spot, 0, 0};
}

// Keeps the listed ids that exist, in input order and without repeats, and drops any id whose
// ancestor is also listed, so a group and its member are never acted on twice. Example: [g, m]
// with m inside g gives [g].
IdList SceneDoc::topLevel(const IdList& ids) const {
  std::set<std::string> listed;
  for (const auto& id : ids)
    if (has(id)) listed.insert(id);
  IdList out;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    if (!listed.count(id) || seen.count(id)) continue;
    const IdList chain = ancestorChain(id);
    bool nested = false;
    // Starts at 1 because chain[0] is the id itself.
    for (std::size_t i = 1; i < chain.size() && !nested; ++i) nested = listed.count(chain[i]) != 0;
    if (nested) continue;
    seen.insert(id);
    out.push_back(id);
  }
  return out;
}

// Needs at least two top-level ids under one parent. The new group's depth plus the tallest
// subtree it wraps must stay within kMaxGroupDepth. Example: a parent at depth 1 wrapping a member
// of height 2 gives 1 + 1 + 2 = 4.
bool SceneDoc::canGroup(const IdList& ids) const {
  const IdList top = topLevel(ids);
  if (top.size() < 2) return false;
  // topLevel returned only existing ids, so the dereferences are valid.
  const auto parent = node(top.front())->parent;
  int height = 0;
  for (const auto& id : top) {
    if (node(id)->parent != parent) return false;
    height = std::max(height, groupHeight(id));
  }
  return groupDepth(parent) + 1 + height <= kMaxGroupDepth;
}

// Counts the groups on the chain, including the id itself when it is a group; no parent means
// depth 0.
int SceneDoc::groupDepth(const std::optional<std::string>& id) const {
  if (!id) return 0;
  int depth = 0;
  for (const auto& a : ancestorChain(*id))
    if (auto n = node(a); n && n->isGroup()) ++depth;
  return depth;
}

// Number of group levels at and below the node: 0 for an object, 1 for a group of objects, 2 for a
// group holding a group.
int SceneDoc::groupHeight(const std::string& id) const {
  // Walked with a list of its own: the chain may be as deep as a file allows.
  int height = 0;
  std::vector<std::pair<std::string, int>> stack{{id, 0}};
  std::size_t guard = nodes.size() + 1;
  while (!stack.empty() && guard--) {
    auto [at, above] = stack.back();
    stack.pop_back();
    auto n = node(at);
    if (!n || !n->isGroup()) continue;
    height = std::max(height, above + 1);
    for (const auto& c : n->children) stack.emplace_back(c, above + 1);
  }
  return height;
}

// ---------------------------------------------------------------------------
// SceneStore

SceneStore::SceneStore(EditorContext& context)
    : context_(context), registry_(context.registry), doc_(std::make_shared<Doc>()) {}

// Sets one bit for each field that differs between the current document and the next one. If
// nothing differs, the next document is dropped and nobody is notified.
void SceneStore::commit(std::shared_ptr<Doc> next) {
  const Doc& a = *doc_;
  const Doc& b = *next;
  unsigned fields = 0;
  auto sameNodes = [&] {
    if (a.nodes.size() != b.nodes.size()) return false;
    // Maps iterate in key order, so once the sizes match a lockstep walk compares entries with
    // equal keys. Nodes compare by pointer first and then by value, so an equal copy is not
    // counted as a change.
    for (auto i = a.nodes.begin(), j = b.nodes.begin(); i != a.nodes.end(); ++i, ++j)
      if (i->first != j->first || (i->second != j->second && !(*i->second == *j->second))) return false;
    return true;
  };
  if (!sameNodes()) fields |= kSceneNodes;
  if (a.roots != b.roots) fields |= kSceneRoots;
  if (a.selection != b.selection) fields |= kSceneSelection;
  if (a.extents != b.extents) fields |= kSceneExtents;
  if (a.counts != b.counts) fields |= kSceneCounts;
  if (a.snap != b.snap) fields |= kSceneSnap;
  if (a.grid != b.grid) fields |= kSceneGrid;
  if (a.stack != b.stack) fields |= kSceneStack;
  if (a.join != b.join) fields |= kSceneJoin;
  if (a.joinTarget != b.joinTarget) fields |= kSceneJoinTarget;
  if (a.camera != b.camera) fields |= kSceneCamera;
  if (a.pendingCamera != b.pendingCamera) fields |= kScenePendingCamera;
  if (a.fitTick != b.fitTick) fields |= kSceneFitTick;
  if (!fields) return;

  // Composite objects that leave the selection go back to editing the whole.
  std::vector<ObjectPtr> leaving;
  // A composite showing one of its parts is switched back to its whole kind once it leaves the
  // selection.
  if (fields & kSceneSelection) {
    for (const auto& id : a.selection) {
      if (contains(b.selection, id)) continue;
      auto n = a.node(id);
      if (n && n->object && n->object->parts() && n->object->selected() != n->object->kind())
        leaving.push_back(n->object);
    }
  }

  // Listeners get both documents so they can tell what changed.
  SceneChange change{fields, doc_, next};
  doc_ = std::move(next);
  // The reset runs after the new document is installed and before notify, so listeners already see
  // the composites back on their whole.
  for (const auto& object : leaving) object->select(object->kind());
  notify(change);
}

// Bumps the per-kind counter in the draft, giving labels like "<label> 1", "<label> 2", and the
// counter change is committed together with the edit.
std::string SceneStore::nameIn(Doc& d, const std::string& nodeKind) const {
  const int n = ++d.counts[nodeKind];
  return registry_.kindLabel(nodeKind) + " " + std::to_string(n);
}

// No list means "act on the current selection".
const IdList& SceneStore::listedOrSelection(const std::optional<IdList>& ids) const {
  return ids ? *ids : doc_->selection;
}

ObjectPtr SceneStore::cloneOf(const ObjectState& object) const { return cloneObject(context_, object); }

// Checks the whole structure before touching anything. On any failure it returns false and leaves
// the document unchanged.
bool SceneStore::replace(SceneContent content) {
  // Check the structure before installing anything.
  std::map<std::string, int> listed;
  // Counts how often each id appears in the roots or in some child list.
  for (const auto& id : content.roots) ++listed[id];
  for (const auto& [id, n] : content.nodes) {
    if (!n || n->id != id) return false;
    // A group must carry no object and an object must carry one.
    if (n->isGroup() ? n->object != nullptr : n->object == nullptr) return false;
    if (!n->isGroup() && !n->children.empty()) return false;
    for (const auto& c : n->children) ++listed[c];
    if (!finite3(n->pos) || !std::isfinite(n->rot)) return false;
  }
  for (const auto& [id, count] : listed) {
    if (count != 1) return false;
    if (!content.nodes.count(id)) return false;
  }
  // Every listed id exists (checked above), so a size mismatch means some node appears in no list.
  if (listed.size() != content.nodes.size()) return false;  // a node nobody lists
  for (const auto& id : content.roots)
    if (content.nodes.at(id)->parent) return false;
  for (const auto& [id, n] : content.nodes) {
    for (const auto& c : n->children)
      if (content.nodes.at(c)->parent != id) return false;
  }
  // Every node is listed exactly once and parents agree with the lists; walking down
  // from the roots must therefore reach every node, else some groups form a cycle.
  std::size_t reached = 0;
  // The walk ends because every node is listed once and parents agree with the lists.
  IdList stack = content.roots;
  while (!stack.empty()) {
    std::string id = std::move(stack.back());
    stack.pop_back();
    ++reached;
    for (const auto& c : content.nodes.at(id)->children) stack.push_back(c);
  }
  if (reached != content.nodes.size()) return false;
  // A bad grid or camera is dropped rather than failing the load.
  if (content.grid && !(*content.grid > 0 && std::isfinite(*content.grid))) content.grid.reset();
  if (content.camera && !(finite3(content.camera->pos) && finite3(content.camera->target)))
    content.camera.reset();

  auto d = draft();
  d->nodes = std::move(content.nodes);
  d->roots = std::move(content.roots);
  d->counts = std::move(content.counts);
  if (content.snap) d->snap = *content.snap;
  if (content.grid) d->grid = *content.grid;
  if (content.join) d->join = *content.join;
  if (content.stack) d->stack = *content.stack;
  d->selection.clear();
  d->extents.clear();
  d->joinTarget.reset();
  // The pending camera mirrors the loaded one until clearPendingCamera clears it; fitTick is
  // bumped so the kSceneFitTick bit is set.
  d->camera = content.camera;
  d->pendingCamera = content.camera;
  ++d->fitTick;
  commit(std::move(d));
  return true;
}

// Kinds with no generator, no create function or a failed create are skipped; the rest are placed
// 0.5 apart along x.
void SceneStore::seedDefaults() {
  static const std::pair<const char*, Pos3> defaults[] = {
      {"combo", {0, 0, 0}}, {"pot", {0.5, 0, 0}}, {"plant", {-0.5, 0, 0}}};
  auto d = draft();
  for (const auto& [kind, at] : defaults) {
    auto gen = registry_.generatorFor(kind);
    if (!gen || !gen->create) continue;
    ObjectPtr object = gen->create(std::nullopt);
    if (!object) continue;
    auto n = std::make_shared<SceneNode>();
    n->id = newNodeId();
    n->name = nameIn(*d, kind);
    n->kind = NodeKind::Object;
    n->pos = at;
    n->object = std::move(object);
    d->roots.push_back(n->id);
    d->nodes[n->id] = std::move(n);
  }
  commit(std::move(d));
}

// Commits only the counter bump, so the next name of this kind moves on.
std::string SceneStore::nameFor(const std::string& nodeKind) {
  auto d = draft();
  std::string name = nameIn(*d, nodeKind);
  commit(std::move(d));
  return name;
}

// An unknown kind, a failed create or a non-finite position returns nothing and changes nothing.
// Without a position, the object goes to freeSpot of the current document.
std::optional<std::string> SceneStore::add(const std::string& kind, std::optional<Pos3> at, bool select) {
  auto gen = registry_.generatorFor(kind);
  if (!gen || !gen->create) return std::nullopt;
  if (at && !finite3(*at)) return std::nullopt;
  ObjectPtr object = gen->create(std::nullopt);
  if (!object) return std::nullopt;
  auto d = draft();
  auto n = std::make_shared<SceneNode>();
  n->id = newNodeId();
  n->name = nameIn(*d, kind);
  n->kind = NodeKind::Object;
  n->pos = at ? *at : doc_->freeSpot();
  n->object = std::move(object);
  const std::string id = n->id;
  d->roots.push_back(id);
  d->nodes[id] = std::move(n);
  if (select) d->selection = {id};
  commit(std::move(d));
  return id;
}

// Drops unknown ids and repeats while keeping the first-seen order. An unchanged selection makes
// commit do nothing.
void SceneStore::select(const IdList& ids) {
  IdList next;
  for (const auto& id : ids)
    if (doc_->has(id) && !contains(next, id)) next.push_back(id);
  auto d = draft();
  d->selection = std::move(next);
  commit(std::move(d));
}

void SceneStore::toggle(const std::string& id) {
  if (!doc_->has(id)) return;
  IdList next = doc_->selection;
  if (!eraseId(next, id)) next.push_back(id);
  auto d = draft();
  d->selection = std::move(next);
  commit(std::move(d));
}

// If any given number is not finite, the whole patch is rejected.
void SceneStore::setNode(const std::string& id, const NodePatch& patch) {
  if (!doc_->has(id)) return;
  if (patch.pos && !finite3(*patch.pos)) return;
  if (patch.rot && !std::isfinite(*patch.rot)) return;
  if (patch.scale && !std::isfinite(*patch.scale)) return;
  auto d = draft();
  update(*d, id, [&](SceneNode& n) {
    if (patch.name) n.name = *patch.name;
    if (patch.pos) n.pos = *patch.pos;
    if (patch.rot) n.rot = *patch.rot;
    // clearScale is applied before scale, so a patch carrying both ends with the new scale.
    if (patch.clearScale) n.scale.reset();
    if (patch.scale) n.scale = clampScale(*patch.scale);
  });
  commit(std::move(d));
}

// Invalid entries are skipped one by one; the rest still commit together.
void SceneStore::setPositions(const std::map<std::string, Pos3>& positions) {
  auto d = draft();
  for (const auto& entry : positions) {
    const Pos3& pos = entry.second;
    if (!d->has(entry.first) || !finite3(pos)) continue;
    update(*d, entry.first, [&](SceneNode& n) { n.pos = pos; });
  }
  commit(std::move(d));
}

// Entries for unknown nodes, for groups or with a null object are skipped.
void SceneStore::setObjects(const std::map<std::string, ObjectPtr>& objects) {
  auto d = draft();
  for (const auto& entry : objects) {
    const ObjectPtr& object = entry.second;
    auto n = d->node(entry.first);
    if (!n || n->isGroup() || !object) continue;
    update(*d, entry.first, [&](SceneNode& m) { m.object = object; });
  }
  commit(std::move(d));
}

// Each step is 45°: steps = -2 subtracts 90°. Only top-level ids turn, so members rotate with
// their group.
void SceneStore::rotate(int steps, std::optional<IdList> ids) {
  const IdList top = doc_->topLevel(listedOrSelection(ids));
  if (top.empty() || steps == 0) return;
  auto d = draft();
  const double delta = steps * std::numbers::pi / 4;
  for (const auto& id : top) update(*d, id, [&](SceneNode& n) { n.rot += delta; });
  commit(std::move(d));
}

// Multiplies each top-level scale and clamps it; the result is always stored, even when it equals
// 1.
void SceneStore::rescale(double factor, std::optional<IdList> ids) {
  if (!std::isfinite(factor)) return;
  const IdList top = doc_->topLevel(listedOrSelection(ids));
  auto d = draft();
  for (const auto& id : top) update(*d, id, [&](SceneNode& n) { n.scale = clampScale(n.scaleOr1() * factor); });
  commit(std::move(d));
}

// Ignores unknown nodes, groups and non-finite values. While a batch is open, the newest value per
// id is queued instead.
void SceneStore::setExtent(const std::string& id, const Extent& extent) {
  auto n = doc_->node(id);
  if (!n || n->isGroup()) return;
  if (!std::isfinite(extent.radius) || !std::isfinite(extent.height) || !std::isfinite(extent.minY)) return;
  if (extentBatches_) {
    pendingExtents_[id] = extent;
    return;
  }
  auto d = draft();
  d->extents[id] = extent;
  commit(std::move(d));
}

void SceneStore::dropExtent(const std::string& id) {
  if (extentBatches_) {
    pendingExtents_[id] = std::nullopt;
    return;
  }
  if (!doc_->extents.count(id)) return;
  auto d = draft();
  d->extents.erase(id);
  commit(std::move(d));
}

// Only the close that brings the count to zero applies the queue. Values for nodes that are gone
// or are groups are dropped, and nullopt erases the extent.
void SceneStore::closeExtentBatch() {
  if (--extentBatches_ > 0 || pendingExtents_.empty()) return;
  // The moved-from map is cleared so it is known to be empty for the next batch.
  const auto pending = std::move(pendingExtents_);
  pendingExtents_.clear();
  auto d = draft();
  for (const auto& [id, extent] : pending) {
    auto n = d->node(id);
    if (extent && n && !n->isGroup())
      d->extents[id] = *extent;
    else if (!extent)
      d->extents.erase(id);
  }
  commit(std::move(d));
}

// Each top-level id is detached, its subtree erased and any groups it left empty pruned; the
// selection is then cleared.
void SceneStore::remove(std::optional<IdList> ids) {
  const IdList top = doc_->topLevel(listedOrSelection(ids));
  if (top.empty()) return;
  auto d = draft();
  for (const auto& id : top) {
    auto n = d->node(id);
    if (!n) continue;
    const auto parent = n->parent;
    detach(*d, id);
    eraseTree(*d, id);
    pruneFrom(*d, parent);
  }
  d->selection.clear();
  commit(std::move(d));
}

// Deep copy with fresh ids and counter-made names. Copies are added to d.nodes but linked only
// inside the copied subtree, so the caller places the top copy. Copies made before a failure stay
// in d, so on nullopt the caller must drop the draft.
std::optional<std::string> SceneStore::copyInto(Doc& d, const std::string& id,
                                                const std::optional<std::string>& parent) {
  auto src = d.node(id);
  auto copy = std::make_shared<SceneNode>();
  copy->id = newNodeId();
  copy->kind = src->kind;
  copy->parent = parent;
  copy->pos = src->pos;
  copy->rot = src->rot;
  copy->scale = src->scale;
  copy->name = nameIn(d, src->nodeKind());
  if (src->isGroup()) {
    for (const auto& member : src->children) {
      auto memberCopy = copyInto(d, member, copy->id);
      if (!memberCopy) return std::nullopt;
      copy->children.push_back(*memberCopy);
    }
  } else {
    copy->object = cloneOf(*src->object);
    if (!copy->object) return std::nullopt;
  }
  const std::string newId = copy->id;
  d.nodes[newId] = std::move(copy);
  return newId;
}

// Each copy is offset along x by its diameter plus kCopyGap. Example: radius 0.2 gives 0.45 before
// any grid rounding.
IdList SceneStore::duplicate(std::optional<IdList> ids) {
  const IdList top = doc_->topLevel(listedOrSelection(ids));
  if (top.empty()) return {};
  auto d = draft();
  IdList copies;
  for (const auto& id : top) {
    auto n = d->node(id);
    double offset = 2 * d->nodeRadius(id) + kCopyGap;
    if (d->snap == Snap::Grid) offset = roundUpTo(offset, d->grid);
    const auto made = copyInto(*d, id, n->parent);
    if (!made) return {};  // an object that cannot be copied: leave everything as it was
    const std::string copyId = *made;
    update(*d, copyId, [&](SceneNode& c) { c.pos[0] += offset; });
    IdList& list = listOf(*d, n->parent);
    // The copy is placed right after its original in the same list.
    list.insert(std::find(list.begin(), list.end(), id) + 1, copyId);
    copies.push_back(copyId);
  }
  d->selection = copies;
  commit(std::move(d));
  return copies;
}

bool SceneStore::canGroup(std::optional<IdList> ids) const { return doc_->canGroup(listedOrSelection(ids)); }

// Members are sorted into sibling order so the group takes the first member's slot. The group sits
// at the members' mean x/z with y 0, and members are shifted by that mean so their world positions
// hold. Example: members at x=0 and x=2 give a group at 1 with members at -1 and 1.
std::optional<std::string> SceneStore::group(std::optional<IdList> ids) {
  const IdList& listed = listedOrSelection(ids);
  if (!doc_->canGroup(listed)) return std::nullopt;
  IdList members = doc_->topLevel(listed);
  const auto parent = doc_->node(members.front())->parent;
  const IdList& order = doc_->siblings(parent);
  auto indexOf = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  std::sort(members.begin(), members.end(),
            [&](const std::string& a, const std::string& b) { return indexOf(a) < indexOf(b); });

  double sx = 0, sz = 0;
  for (const auto& id : members) {
    sx += doc_->node(id)->pos[0];
    sz += doc_->node(id)->pos[2];
  }
  sx /= members.size();
  sz /= members.size();

  auto d = draft();
  auto g = std::make_shared<SceneNode>();
  g->id = newNodeId();
  g->name = nameIn(*d, "group");
  g->kind = NodeKind::Group;
  g->parent = parent;
  g->pos = {sx, 0, sz};
  g->children = members;
  const std::string gid = g->id;
  for (const auto& id : members) {
    update(*d, id, [&](SceneNode& m) {
      m.parent = gid;
      m.pos[0] -= sx;
      m.pos[2] -= sz;
    });
  }
  // The first member's slot becomes the group; the other members leave the list.
  IdList& list = listOf(*d, parent);
  *std::find(list.begin(), list.end(), members.front()) = gid;
  for (std::size_t i = 1; i < members.size(); ++i) eraseId(list, members[i]);
  d->nodes[gid] = std::move(g);
  d->selection = {gid};
  commit(std::move(d));
  return gid;
}

// Bakes the group's pose into each member: its scale, then its yaw about the group origin, then
// its position. Members take the group's slot in their existing order and become the selection.
bool SceneStore::ungroup(const std::string& groupId) {
  auto g = doc_->node(groupId);
  if (!g || !g->isGroup()) return false;
  const double k = g->scaleOr1();
  const double yaw = g->rot;
  auto d = draft();
  for (const auto& id : g->children) {
    update(*d, id, [&](SceneNode& m) {
      double x = m.pos[0] * k;
      double z = m.pos[2] * k;
      rotateXZ(x, z, yaw);
      m.pos = {g->pos[0] + x, g->pos[1] + m.pos[1] * k, g->pos[2] + z};
      m.rot += yaw;
      // The scale stays unset when neither node had one, keeping an implicit 1 implicit.
      if (m.scale || g->scale) m.scale = m.scaleOr1() * k;
      m.parent = g->parent;
    });
  }
  IdList& list = listOf(*d, g->parent);
  auto at = std::find(list.begin(), list.end(), groupId);
  at = list.erase(at);
  list.insert(at, g->children.begin(), g->children.end());
  d->nodes.erase(groupId);
  d->extents.erase(groupId);
  if (d->joinTarget == groupId) d->joinTarget.reset();
  d->selection = g->children;
  commit(std::move(d));
  return true;
}

// Reorders or reparents while keeping the world pose. Without a target the node is appended to the
// roots; Before/After place it among the target's siblings. It refuses a target inside the moved
// node, Inside on a non-group, or an overall depth beyond kMaxGroupDepth.
bool SceneStore::move(const std::string& id, const std::optional<std::string>& target, MovePlace place) {
  auto n = doc_->node(id);
  if (!n) return false;
  std::optional<std::string> newParent;
  if (target) {
    auto t = doc_->node(*target);
    if (!t) return false;
    if (doc_->isWithin(*target, id)) return false;  // the node itself or inside it
    if (place == MovePlace::Inside) {
      if (!t->isGroup()) return false;
      newParent = *target;
    } else {
      newParent = t->parent;
    }
  }
  if (doc_->groupDepth(newParent) + doc_->groupHeight(id) > kMaxGroupDepth) return false;
  // Read from the committed document before the draft changes, so the pose is the one shown before
  // the move.
  const WorldTransform w = doc_->worldTransform(id);
  const auto oldParent = n->parent;

  auto d = draft();
  detach(*d, id);
  IdList& list = listOf(*d, newParent);
  if (!target || place == MovePlace::Inside) {
    list.push_back(id);
  } else {
    auto at = std::find(list.begin(), list.end(), *target);
    if (place == MovePlace::After) ++at;
    list.insert(at, id);
  }
  if (newParent != oldParent) {
    const WorldTransform frame = d->frameOf(newParent);
    const Pos3 local = toLocal(w.point(), frame);
    // A zero or non-finite frame scale falls back to 1 so the division stays finite.
    const double k = (std::isfinite(frame.scale) && frame.scale != 0) ? frame.scale : 1.0;
    update(*d, id, [&](SceneNode& m) {
      m.parent = newParent;
      m.pos = local;
      m.rot = w.rot - frame.rot;
      m.scale = keepScale(w.scale / k);
    });
  }
  // The old parent may have been emptied by the move.
  pruneFrom(*d, oldParent);
  d->selection = {id};
  commit(std::move(d));
  return true;
}

// Fuses two plain objects of different kinds, using the first sorted generator whose joins pair
// matches in either order and which has fromParts. The result takes the target's pose and list
// slot; the dragged node is removed and any groups it left empty are pruned.
std::optional<std::string> SceneStore::combine(const std::string& dragged, const std::string& target) {
  if (dragged == target) return std::nullopt;
  auto a = doc_->node(dragged);
  auto b = doc_->node(target);
  if (!a || !b || a->isGroup() || b->isGroup() || !a->object || !b->object) return std::nullopt;
  const std::string ka = a->object->kind();
  const std::string kb = b->object->kind();
  if (ka == kb) return std::nullopt;
  GeneratorPtr joiner;
  for (const auto& gen : registry_.sortedGenerators()) {
    if (!gen->joins || !gen->fromParts) continue;
    const auto& [x, y] = *gen->joins;
    if ((x == ka && y == kb) || (x == kb && y == ka)) {
      joiner = gen;
      break;
    }
  }
  if (!joiner) return std::nullopt;
  ObjectPtr object = joiner->fromParts({{ka, a->object}, {kb, b->object}});
  if (!object) return std::nullopt;

  auto d = draft();
  auto n = std::make_shared<SceneNode>();
  n->id = newNodeId();
  n->name = nameIn(*d, joiner->kind);
  n->kind = NodeKind::Object;
  n->object = std::move(object);
  const auto draggedParent = a->parent;
  detach(*d, dragged);
  eraseTree(*d, dragged);
  n->parent = b->parent;
  n->pos = b->pos;
  n->rot = b->rot;
  n->scale = b->scale;
  const std::string id = n->id;
  IdList& list = listOf(*d, b->parent);
  *std::find(list.begin(), list.end(), target) = id;
  eraseTree(*d, target);
  d->nodes[id] = std::move(n);
  pruneFrom(*d, draggedParent);
  d->selection = {id};
  commit(std::move(d));
  return id;
}

// Needs a composite whose generator lists parts, with every listed part present. The part objects
// are placed in new nodes as they are, spread along x from the composite by 2·radius + kCopyGap.
// Example: radius 0.2 puts the parts at x, x+0.45 and x+0.9. The last part ends up selected.
std::optional<std::map<std::string, std::string>> SceneStore::split(const std::string& id) {
  auto n = doc_->node(id);
  if (!n || n->isGroup() || !n->object) return std::nullopt;
  const auto* parts = n->object->parts();
  auto gen = registry_.generatorFor(n->object->kind());
  if (!parts || !gen || gen->parts.empty()) return std::nullopt;
  for (const auto& [kind, label] : gen->parts) {
    auto it = parts->find(kind);
    if (it == parts->end() || !it->second) return std::nullopt;
  }

  auto e = doc_->extents.find(id);
  double d0 = 2 * (e == doc_->extents.end() ? kDefaultRadius : e->second.radius) + kCopyGap;
  if (doc_->snap == Snap::Grid) d0 = roundUpTo(d0, doc_->grid);

  auto d = draft();
  std::map<std::string, std::string> made;
  IdList newIds;
  for (std::size_t i = 0; i < gen->parts.size(); ++i) {
    const std::string& kind = gen->parts[i].first;
    auto part = std::make_shared<SceneNode>();
    part->id = newNodeId();
    part->object = parts->at(kind);
    part->name = nameIn(*d, kind);
    part->kind = NodeKind::Object;
    part->parent = n->parent;
    part->pos = n->pos;
    part->pos[0] += d0 * static_cast<double>(i);
    part->rot = n->rot;
    part->scale = n->scale;
    made[kind] = part->id;
    newIds.push_back(part->id);
    d->nodes[part->id] = std::move(part);
  }
  IdList& list = listOf(*d, n->parent);
  auto at = list.erase(std::find(list.begin(), list.end(), id));
  list.insert(at, newIds.begin(), newIds.end());
  eraseTree(*d, id);
  d->selection = {newIds.back()};
  commit(std::move(d));
  return made;
}

void SceneStore::setSnap(Snap snap) {
  auto d = draft();
  d->snap = snap;
  commit(std::move(d));
}

void SceneStore::setGrid(double grid) {
  // The negated comparison also rejects NaN.
  if (!(grid > 0) || !std::isfinite(grid)) return;
  auto d = draft();
  d->grid = grid;
  commit(std::move(d));
}

void SceneStore::setStack(bool stack) {
  auto d = draft();
  d->stack = stack;
  commit(std::move(d));
}

void SceneStore::setJoin(bool join) {
  auto d = draft();
  d->join = join;
  commit(std::move(d));
}

// nullopt clears the target; an unknown id is ignored.
void SceneStore::setJoinTarget(const std::optional<std::string>& id) {
  if (id && !doc_->has(*id)) return;
  auto d = draft();
  d->joinTarget = id;
  commit(std::move(d));
}

void SceneStore::setCamera(const CameraRecord& camera) {
  if (!finite3(camera.pos) || !finite3(camera.target)) return;
  auto d = draft();
  d->camera = camera;
  commit(std::move(d));
}

// Skips the commit when nothing is pending.
void SceneStore::clearPendingCamera() {
  if (!doc_->pendingCamera) return;
  auto d = draft();
  d->pendingCamera.reset();
  commit(std::move(d));
}

// Only bumps fitTick; the resulting change bit is the signal listeners act on.
void SceneStore::fit() {
  auto d = draft();
  ++d->fitTick;
  commit(std::move(d));
}

}  // namespace mobris
