/*
 * Answers pick rays against the meshes of the display model, placed in the world through each
 * scene node's world transform and its nested display groups, and answers placement questions from
 * the hits. placed() builds a flat list of Placed meshes on first use, each with its BVH, a padded
 * world box, the node's ancestor chain and the part kinds around it; later calls reuse that list.
 * cast gathers every triangle hit, sorted nearest first. supportAmong and probe pick from those
 * hits a surface an object may rest on. joinPartners, joinDistance and joinTarget use the
 * registry's join pairs to find a partner object for a dragged one.
 */
#include "core/scene_pick.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/registry.h"
#include "procedural/mesh/bvh.h"
#include "procedural/portable_math.h"

namespace mobris {

namespace pick_detail {

// Position, yaw about the vertical axis and uniform scale: the only placements
// the display tree uses.
struct Frame {
  Vec3 p;
  double yaw = 0;
  double s = 1;

  // A NaN, infinite, zero or negative scale falls back to 1, so the divisions in pointToLocal and
  // directionToLocal stay finite.
  static double safeScale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

  static Vec3 rotate(Vec3 v, double angle) {
    double x = v.x, z = v.z;
    rotateXZ(x, z, angle);
    return {x, v.y, z};
  }
  // This frame applied after a child placement.
  Frame then(const Vec3& childPos, double childYaw, double childScale) const {
    // The child offset is scaled by this frame's scale and rotated by its yaw before being added.
    // Yaws add and scales multiply, mirroring applyParent.
    Frame f;
    f.p = p + rotate(childPos * s, yaw);
    f.yaw = yaw + childYaw;
    f.s = s * safeScale(childScale);
    return f;
  }
  Vec3 point(Vec3 local) const { return p + rotate(local * s, yaw); }
  // The inverse of point: subtract the origin, unrotate, divide by s. Directions skip the
  // subtraction. Normals are only rotated and renormalised, since a uniform scale does not turn
  // them.
  Vec3 pointToLocal(Vec3 world) const { return rotate(world - p, -yaw) / s; }
  Vec3 directionToLocal(Vec3 world) const { return rotate(world, -yaw) / s; }
  Vec3 normalToWorld(Vec3 local) const { return normalize(rotate(local, yaw)); }
};

}  // namespace pick_detail

using pick_detail::Frame;

// One drawn mesh placed in the world, with what a hit on it reports.
struct ScenePicker::Placed {
  Frame at;
  std::shared_ptr<const Bvh> bvh;
  const DisplayMesh* mesh = nullptr;
  // Points at the map key of the display model's object entry. The chain is shared by every mesh
  // of that object.
  const std::string* node = nullptr;
  std::shared_ptr<const IdList> chain;
  std::vector<std::string> partKinds;  // innermost first
  // Inflated by 1e-6 per side, so a flat mesh of zero thickness still has a box a ray can enter.
  double lo[3] = {0, 0, 0};            // world box
  double hi[3] = {0, 0, 0};
};

namespace {

void placeGroup(std::vector<ScenePicker::Placed>& out, const DisplayGroup& group, const Frame& parent,
                std::vector<std::string>& tags, const std::string& node, const std::shared_ptr<const IdList>& chain) {
  const Frame frame = parent.then({group.pos[0], group.pos[1], group.pos[2]}, group.rot, group.scale);
  const bool tagged = !group.partKind.empty();
  // Part kinds form a stack along the recursion, pushed here and popped after the children. A mesh
  // therefore sees every tagged group enclosing it.
  if (tagged) tags.push_back(group.partKind);
  for (const DisplayMesh& mesh : group.meshes) {
    // Invisible meshes, helper meshes, meshes without geometry or material, and meshes whose BVH
    // has no triangles are never pickable.
    if (!mesh.visible || mesh.helper || !mesh.geometry || !mesh.material) continue;
    auto bvh = bvhFor(mesh.geometry);
    if (!bvh || bvh->triangleCount() == 0) continue;
    ScenePicker::Placed p;
    p.at = frame.then({0, mesh.y, 0}, 0, 1);
    p.mesh = &mesh;
    p.node = &node;
    p.chain = chain;
    // The tags are copied in reverse so the innermost part kind comes first.
    p.partKinds.assign(tags.rbegin(), tags.rend());
    const Box3 box = bvh->bounds();
    for (int k = 0; k < 3; ++k) {
      p.lo[k] = std::numeric_limits<double>::infinity();
      p.hi[k] = -std::numeric_limits<double>::infinity();
    }
    // The eight corners of the local bounds are chosen by the bits of corner: bit 0 selects x, bit
    // 1 selects y and bit 2 selects z. They are taken to the world, and their min and max enclose
    // the rotated box.
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 local{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                       corner & 4 ? box.max.z : box.min.z};
      const Vec3 w = p.at.point(local);
      for (int k = 0; k < 3; ++k) {
        p.lo[k] = std::min(p.lo[k], w[k] - 1e-6);
        p.hi[k] = std::max(p.hi[k], w[k] + 1e-6);
      }
    }
    p.bvh = std::move(bvh);
    out.push_back(std::move(p));
  }
  for (const DisplayGroup& child : group.children) placeGroup(out, child, frame, tags, node, chain);
  if (tagged) tags.pop_back();
}

// Slab test of a world ray against a world box.
bool meetsBox(const double lo[3], const double hi[3], const PickRay& ray) {
  // t0 starts at 0, so a box lying wholly behind the ray origin is rejected.
  double t0 = 0, t1 = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    const double o = ray.origin[k], d = ray.direction[k];
    // A ray parallel to an axis meets the box only if its origin lies inside that slab. The probe
    // ray (0, -1, 0) is tested this way on x and z.
    if (d == 0) {
      if (o < lo[k] || o > hi[k]) return false;
      continue;
    }
    double a = (lo[k] - o) / d, b = (hi[k] - o) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

double horizontalDistance(const WorldTransform& a, const WorldTransform& b) {
  return pmath::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

ScenePicker::ScenePicker(const PackRegistry& registry, const SceneDoc& doc, const DisplayModel& display)
    : registry_(registry), doc_(doc), display_(display) {}
ScenePicker::~ScenePicker() = default;
ScenePicker::ScenePicker(ScenePicker&&) noexcept = default;

const std::vector<ScenePicker::Placed>& ScenePicker::placed() const {
  if (placed_) return *placed_;
  placed_ = std::make_unique<std::vector<Placed>>();
  for (const auto& [id, shown] : display_.objects()) {
    // Display entries whose id is no longer in the document are skipped.
    if (!doc_.has(id)) continue;
    const WorldTransform w = doc_.worldTransform(id);
    Frame frame;
    frame.p = {w.x, w.y, w.z};
    frame.yaw = w.rot;
    frame.s = Frame::safeScale(w.scale);
    auto chain = std::make_shared<const IdList>(doc_.ancestorChain(id));
    std::vector<std::string> tags;
    placeGroup(*placed_, shown.root, frame, tags, id, chain);
  }
  return *placed_;
}

std::vector<SceneHit> ScenePicker::cast(const PickRay& input) const {
  std::vector<SceneHit> hits;
  PickRay ray = input;
  const double len = length(ray.direction);
  // A zero, NaN or infinite direction length yields no hits.
  if (!(len > 0) || !std::isfinite(len)) return hits;
  // Normalising makes every hit distance a world length in metres. Because pointToLocal and
  // directionToLocal both divide by s, a local ray parameter is the same point on the world ray.
  ray.direction = ray.direction / len;
  for (const Placed& p : placed()) {
    if (!meetsBox(p.lo, p.hi, ray)) continue;
    const Vec3 o = p.at.pointToLocal(ray.origin);
    const Vec3 d = p.at.directionToLocal(ray.direction);
    // All triangle hits are kept, not just the nearest, so callers can look past objects they
    // exclude.
    for (const TriangleHit& t : p.bvh->all(o, d)) {
      SceneHit hit;
      hit.distance = t.distance;  // the same ray parameter in both frames
      hit.point = ray.origin + ray.direction * t.distance;
      hit.normal = p.at.normalToWorld(t.normal);
      hit.hasFace = length(hit.normal) > 0;
      hit.mesh = p.mesh;
      hit.node = *p.node;
      hit.partKinds = p.partKinds;
      if (!hit.partKinds.empty()) hit.part = hit.partKinds.front();
      hit.chain = *p.chain;
      hits.push_back(std::move(hit));
    }
  }
  // A stable sort keeps placement order among equal distances.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SceneHit& a, const SceneHit& b) { return a.distance < b.distance; });
  return hits;
}

bool ScenePicker::kindHasNoSupport(const std::string& kind) const {
  const GeneratorPtr gen = registry_.generatorFor(kind);
  return gen && gen->noSupport;
}

std::string ScenePicker::objectKind(const std::string& id) const {
  const NodePtr node = doc_.node(id);
  if (!node) return {};
  if (node->isGroup()) return "group";
  return node->object ? node->object->kind() : std::string();
}

std::optional<Support> ScenePicker::supportAmong(const std::vector<SceneHit>& hits,
                                                 const std::set<std::string>& excluded) const {
  // Returns the nearest qualifying hit. It must have a face, no enclosing part kind or node kind
  // flagged noSupport, no ancestor in excluded, and a normal y of at least kSupportMinNormalY.
  // Excluding a group id therefore excludes everything inside it.
  for (const SceneHit& hit : hits) {
    if (!hit.hasFace) continue;
    bool rejected = false;
    for (const std::string& tag : hit.partKinds)
      if (kindHasNoSupport(tag)) rejected = true;
    for (const std::string& id : hit.chain)
      if (excluded.count(id)) rejected = true;
    if (rejected) continue;
    if (kindHasNoSupport(objectKind(hit.node))) continue;
    if (hit.normal.y < kSupportMinNormalY) continue;
    return Support{hit.point, hit.node};
  }
  return std::nullopt;
}

std::optional<Support> ScenePicker::probe(double x, double z, const std::set<std::string>& excluded) const {
  // Casts straight down from kProbeHeight above (x, z).
  return support(PickRay{{x, kProbeHeight, z}, {0, -1, 0}}, excluded);
}

std::set<std::string> ScenePicker::joinPartners(const std::string& kind) const {
  std::set<std::string> partners;
  // Empty and "group" kinds have no partners, and a pair joining a kind with itself is ignored.
  if (kind.empty() || kind == "group") return partners;
  for (const GeneratorPtr& gen : registry_.generators()) {
    if (!gen->joins) continue;
    const auto& [a, b] = *gen->joins;
    if (a == b) continue;
    if (a == kind) partners.insert(b);
    if (b == kind) partners.insert(a);
  }
  return partners;
}

std::set<std::string> ScenePicker::objectsJoinedWith(const std::string& kind) const {
  std::set<std::string> ids;
  const std::set<std::string> partners = joinPartners(kind);
  if (partners.empty()) return ids;
  for (const auto& [id, node] : doc_.nodes)
    if (!node->isGroup() && node->object && partners.count(node->object->kind())) ids.insert(id);
  return ids;
}

double ScenePicker::joinDistance(const std::string& a, const std::string& b) const {
  const std::string ka = objectKind(a), kb = objectKind(b);
  std::string first;
  // The first matching pair in sortedGenerators decides which object is measured: the one whose
  // kind is the pair's first element. For example, radius 0.2 at scale 1.5 gives footprint 0.3 and
  // a distance of 0.21, while radius 0.05 gives 0.035, raised to the 0.06 floor.
  for (const GeneratorPtr& gen : registry_.sortedGenerators()) {
    if (!gen->joins) continue;
    const auto& [x, y] = *gen->joins;
    if ((x == ka && y == kb) || (x == kb && y == ka)) {
      first = x;
      break;
    }
  }
  // With no matching pair the distance is 0, which no horizontal distance is below.
  if (first.empty()) return 0;
  const std::string& measured = ka == first ? a : b;
  auto it = doc_.extents.find(measured);
  const double radius = it == doc_.extents.end() ? kJoinUnknownRadius : it->second.radius;
  const double footprint = radius * Frame::safeScale(doc_.worldTransform(measured).scale);
  return std::max(0.06, 0.7 * footprint);
}

std::optional<std::string> ScenePicker::joinTarget(const std::string& dragged, const IdList& candidates) const {
  const NodePtr node = doc_.node(dragged);
  if (!node || node->isGroup() || !node->object) return std::nullopt;
  const std::set<std::string> partners = joinPartners(node->object->kind());
  if (partners.empty()) return std::nullopt;
  auto isPartner = [&](const std::string& id) {
    if (id == dragged) return false;
    const NodePtr n = doc_.node(id);
    return n && !n->isGroup() && n->object && partners.count(n->object->kind()) != 0;
  };
  // Candidates are tried first, in their given order, before any distance search.
  for (const std::string& id : candidates)
    if (isPartner(id)) return id;

  const WorldTransform at = doc_.worldTransform(dragged);
  std::optional<std::string> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  // Otherwise the nearest partner within its joinDistance wins. On a tie the one met first in
  // doc_.nodes is kept.
  for (const auto& [id, n] : doc_.nodes) {
    if (!isPartner(id)) continue;
    const double d = horizontalDistance(at, doc_.worldTransform(id));
    if (d < joinDistance(dragged, id) && d < bestDistance) {
      best = id;
      bestDistance = d;
    }
  }
  return best;
}

// Keeps each node's first appearance in hit order, so the nearest hit object comes first, and
// leaves out skip.
IdList ScenePicker::candidatesOf(const std::vector<SceneHit>& hits, const std::string& skip) {
  IdList ids;
  for (const SceneHit& hit : hits) {
    if (hit.node == skip) continue;
    if (std::find(ids.begin(), ids.end(), hit.node) == ids.end()) ids.push_back(hit.node);
  }
  return ids;
}

}  // namespace mobris
