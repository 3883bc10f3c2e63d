/*
 * Builds a bounding volume hierarchy over a geometry's triangles and answers ray queries against
 * it. The constructor copies every triangle with valid indices and non-zero area as floats,
 * keeping its original index. build then splits them recursively at the centroid median of the
 * widest axis, reordering tris_ in place so each leaf owns a contiguous range. walk traverses the
 * tree with an explicit stack and runs Möller–Trumbore on leaf triangles, passing each hit to
 * nearest (which shrinks the limit) or all (which collects every hit). bvhFor keeps one tree per
 * live geometry in a process-wide cache, guarded by a mutex and keyed by address.
 */
#include "procedural/mesh/bvh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

namespace mobris {

namespace {

// A node holding four or fewer triangles becomes a leaf.
constexpr std::uint32_t kLeafSize = 4;

// Slab test of a ray against a box; true when the ray meets it within (0, limit].
bool hitsBox(const float lo[3], const float hi[3], const double origin[3], const double inv[3], double limit) {
  // Starting t0 at 0 rejects boxes lying wholly behind the origin.
  double t0 = 0, t1 = limit;
  for (int k = 0; k < 3; ++k) {
    double a = (lo[k] - origin[k]) * inv[k];
    double b = (hi[k] - origin[k]) * inv[k];
    // inv is infinite for a zero direction component, and 0 × infinity gives NaN when the origin
    // lies on that slab's plane.
    if (std::isnan(a) || std::isnan(b)) {
      // Direction component zero with the origin on a slab plane: inside that slab.
      if (origin[k] < lo[k] || origin[k] > hi[k]) return false;
      continue;
    }
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

Bvh::Bvh(const Geometry& g) {
  const std::size_t count = g.triangleCount();
  const std::size_t vertices = g.vertexCount();
  tris_.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    const std::uint32_t i0 = g.corner(t, 0), i1 = g.corner(t, 1), i2 = g.corner(t, 2);
    if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
    const Vec3 a = g.vertex(i0), b = g.vertex(i1), c = g.vertex(i2);
    // The negated comparison also drops triangles whose area is NaN.
    if (!(length(cross(b - a, c - a)) > 0)) continue;  // no area (or not finite): no face to hit
    Tri tri{};
    for (int k = 0; k < 3; ++k) {
      tri.a[k] = static_cast<float>(a[k]);
      tri.b[k] = static_cast<float>(b[k]);
      tri.c[k] = static_cast<float>(c[k]);
    }
    // The geometry's own triangle number is kept, so hits report it despite skipped triangles and
    // the reordering done by build.
    tri.index = static_cast<std::uint32_t>(t);
    tris_.push_back(tri);
  }
  if (tris_.empty()) return;
  std::vector<float> centroids(tris_.size() * 3);
  for (std::size_t i = 0; i < tris_.size(); ++i)
    for (int k = 0; k < 3; ++k)
      centroids[3 * i + k] = (tris_[i].a[k] + tris_[i].b[k] + tris_[i].c[k]) / 3.0f;
  // A median split into leaves of about four triangles needs roughly 2n/4 nodes.
  nodes_.reserve(2 * tris_.size() / kLeafSize + 1);
  build(0, static_cast<std::uint32_t>(tris_.size()), centroids);
}

std::uint32_t Bvh::build(std::uint32_t begin, std::uint32_t end, std::vector<float>& centroids) {
  // The slot is taken before the children are built, so a parent precedes its children and its
  // left child is always the next index.
  const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back();
  Node node{};
  float clo[3], chi[3];
  for (int k = 0; k < 3; ++k) {
    node.lo[k] = clo[k] = std::numeric_limits<float>::infinity();
    node.hi[k] = chi[k] = -std::numeric_limits<float>::infinity();
  }
  for (std::uint32_t i = begin; i < end; ++i) {
    const Tri& t = tris_[i];
    for (int k = 0; k < 3; ++k) {
      const float p0 = t.a[k], p1 = t.b[k], p2 = t.c[k];
      node.lo[k] = std::min({node.lo[k], p0, p1, p2});
      node.hi[k] = std::max({node.hi[k], p0, p1, p2});
      clo[k] = std::min(clo[k], centroids[3 * i + k]);
      chi[k] = std::max(chi[k], centroids[3 * i + k]);
    }
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (chi[k] - clo[k] > chi[axis] - clo[axis]) axis = k;
  // A range whose centroids all coincide on the widest axis cannot be split and becomes one leaf,
  // even with more than four triangles.
  if (end - begin <= kLeafSize || !(chi[axis] > clo[axis])) {
    node.first = begin;
    node.count = end - begin;
    nodes_[index] = node;
    return index;
  }
  // Median split along the widest axis of the centroids.
  const std::uint32_t mid = begin + (end - begin) / 2;
  std::vector<std::uint32_t> order(end - begin);
  std::iota(order.begin(), order.end(), begin);
  std::nth_element(order.begin(), order.begin() + (mid - begin), order.end(),
                   [&](std::uint32_t x, std::uint32_t y) {
                     return centroids[3 * x + axis] < centroids[3 * y + axis];
                   });
  // The copies go through temporaries because order indexes the old layout, and writing in place
  // would overwrite entries not yet read.
  std::vector<Tri> tris(end - begin);
  std::vector<float> cents((end - begin) * 3);
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    tris[i] = tris_[order[i]];
    for (int k = 0; k < 3; ++k) cents[3 * i + k] = centroids[3 * order[i] + k];
  }
  std::copy(tris.begin(), tris.end(), tris_.begin() + begin);
  std::copy(cents.begin(), cents.end(), centroids.begin() + 3 * begin);

  build(begin, mid, centroids);  // left child follows its parent
  // For an interior node, first holds the right child's index and count 0 marks it interior; for a
  // leaf, first is its first triangle.
  node.first = build(mid, end, centroids);
  node.count = 0;
  nodes_[index] = node;
  return index;
}

template <typename Visit>
void Bvh::walk(Vec3 origin, Vec3 direction, double& limit, Visit&& visit) const {
  if (nodes_.empty()) return;
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  const double inv[3] = {1.0 / d[0], 1.0 / d[1], 1.0 / d[2]};
  std::uint32_t stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    if (!hitsBox(node.lo, node.hi, o, inv, limit)) continue;
    if (node.count == 0) {
      // The left child is the node's own index plus one (see build).
      const std::uint32_t left = static_cast<std::uint32_t>(&node - nodes_.data()) + 1;
      // Depth is bounded by the median split (about log2 of the triangle count).
      if (top + 2 > 64) continue;
      // The right child is pushed first, so the left child is popped and visited first.
      stack[top++] = node.first;
      stack[top++] = left;
      continue;
    }
    for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
      const Tri& t = tris_[i];
      const Vec3 a{t.a[0], t.a[1], t.a[2]};
      const Vec3 e1 = Vec3{t.b[0], t.b[1], t.b[2]} - a;
      const Vec3 e2 = Vec3{t.c[0], t.c[1], t.c[2]} - a;
      // Möller–Trumbore, both faces.
      const Vec3 p = cross(direction, e2);
      const double det = dot(e1, p);
      // A zero det means the ray runs parallel to the triangle's plane.
      if (det == 0 || !std::isfinite(det)) continue;
      const double invDet = 1.0 / det;
      const Vec3 s = origin - a;
      const double u = dot(s, p) * invDet;
      if (u < 0 || u > 1) continue;
      const Vec3 q = cross(s, e1);
      const double v = dot(direction, q) * invDet;
      if (v < 0 || u + v > 1) continue;
      const double dist = dot(e2, q) * invDet;
      // Hits at or behind the origin, and hits beyond the current limit, are rejected. dist is
      // measured in multiples of direction, which need not be a unit vector.
      if (!(dist > 0) || dist > limit) continue;
      TriangleHit hit;
      hit.distance = dist;
      hit.point = origin + direction * dist;
      // The normal follows the triangle's winding, not the ray, because both faces are accepted.
      hit.normal = normalize(cross(e1, e2));
      hit.triangle = t.index;
      visit(hit);
    }
  }
}

std::optional<TriangleHit> Bvh::nearest(Vec3 origin, Vec3 direction, double maxDistance) const {
  std::optional<TriangleHit> best;
  if (length(direction) == 0) return best;
  double limit = maxDistance;
  walk(origin, direction, limit, [&](const TriangleHit& hit) {
    // Equal distances go to the lower triangle index, so the result does not depend on traversal
    // order.
    if (!best || hit.distance < best->distance ||
        (hit.distance == best->distance && hit.triangle < best->triangle)) {
      best = hit;
      // Lowering the limit prunes every box that lies farther than this hit.
      limit = hit.distance;
    }
  });
  return best;
}

std::vector<TriangleHit> Bvh::all(Vec3 origin, Vec3 direction) const {
  std::vector<TriangleHit> hits;
  if (length(direction) == 0) return hits;
  // With no limit, every crossing along the ray is collected, then sorted by distance and then by
  // triangle index.
  double limit = std::numeric_limits<double>::infinity();
  walk(origin, direction, limit, [&](const TriangleHit& hit) { hits.push_back(hit); });
  std::sort(hits.begin(), hits.end(), [](const TriangleHit& x, const TriangleHit& y) {
    return x.distance != y.distance ? x.distance < y.distance : x.triangle < y.triangle;
  });
  return hits;
}

Box3 Bvh::bounds() const {
  Box3 box;
  // A Bvh with no usable triangles reports an empty box; otherwise the root box covers every
  // triangle.
  if (nodes_.empty()) return box;
  box.empty = false;
  box.min = {nodes_[0].lo[0], nodes_[0].lo[1], nodes_[0].lo[2]};
  box.max = {nodes_[0].hi[0], nodes_[0].hi[1], nodes_[0].hi[2]};
  return box;
}

namespace {

struct CacheEntry {
  std::weak_ptr<const Geometry> geometry;
  std::shared_ptr<const Bvh> bvh;
};

struct BvhCache {
  std::mutex mutex;
  std::map<const Geometry*, CacheEntry> entries;
  // Expired entries are swept only once the map reaches this size.
  std::size_t sweepAt = 64;

  void sweep() {
    for (auto it = entries.begin(); it != entries.end();)
      it = it->second.geometry.expired() ? entries.erase(it) : std::next(it);
  }
};

BvhCache& cache() {
  static BvhCache instance;
  return instance;
}

}  // namespace

std::shared_ptr<const Bvh> bvhFor(const std::shared_ptr<const Geometry>& geometry) {
  if (!geometry) return nullptr;
  BvhCache& c = cache();
  std::lock_guard lock(c.mutex);
  auto it = c.entries.find(geometry.get());
  // An expired entry at the same address belongs to a released geometry.
  if (it != c.entries.end() && !it->second.geometry.expired()) return it->second.bvh;
  auto bvh = std::make_shared<const Bvh>(*geometry);
  // Only a weak pointer to the geometry is stored, so the cache does not keep it alive.
  c.entries[geometry.get()] = CacheEntry{geometry, bvh};
  if (c.entries.size() >= c.sweepAt) {
    c.sweep();
    // Example: 40 entries left after a sweep set the next sweep at 80; 10 left keep it at the
    // floor of 64.
    c.sweepAt = std::max<std::size_t>(64, 2 * c.entries.size());
  }
  return bvh;
}

std::size_t bvhCacheSize() {
  BvhCache& c = cache();
  std::lock_guard lock(c.mutex);
  // The count is taken after a sweep, so it excludes released geometries.
  c.sweep();
  return c.entries.size();
}

}  // namespace mobris
