#pragma once
// Ray casts against a triangle mesh through a bounding-volume hierarchy.
//
// A Bvh copies the triangles of one Geometry (in the geometry's own frame) and
// answers the nearest hit of a ray or every hit sorted nearest first. Both
// faces of a triangle are hit; the reported normal is the triangle's own
// counter-clockwise face normal, whichever side the ray came from.
// Degenerate triangles (no area) are never hit.
//
// `bvhFor` keeps one hierarchy per geometry object, keyed by the geometry's
// identity: it is built the first time a geometry is cast against and reused
// until that geometry is released, so moving objects around costs nothing.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"

namespace mobris {

// One ray/triangle intersection. `distance` is the ray parameter: the distance
// from the origin when the direction is a unit vector.
struct TriangleHit {
  double distance = 0;
  Vec3 point;
  Vec3 normal;  // unit face normal (counter-clockwise winding)
  std::size_t triangle = 0;
};

class Bvh {
 public:
  explicit Bvh(const Geometry& geometry);

  // The nearest hit with distance in (0, maxDistance], if any. The direction
  // need not be a unit vector; a zero direction hits nothing.
  std::optional<TriangleHit> nearest(Vec3 origin, Vec3 direction,
                                     double maxDistance = std::numeric_limits<double>::infinity()) const;
  // Every hit with positive distance, nearest first (ties by triangle index).
  std::vector<TriangleHit> all(Vec3 origin, Vec3 direction) const;

  std::size_t triangleCount() const { return tris_.size(); }
  // Box around every triangle (empty for a geometry without triangles).
  Box3 bounds() const;

 private:
  struct Tri {
    float a[3];
    float b[3];
    float c[3];
    std::uint32_t index;  // triangle index in the geometry
  };
  struct Node {
    float lo[3];
    float hi[3];
    std::uint32_t first = 0;  // leaf: first triangle; inner: right child
    std::uint32_t count = 0;  // triangles in a leaf; 0 for an inner node
  };

  std::uint32_t build(std::uint32_t begin, std::uint32_t end, std::vector<float>& centroids);
  template <typename Visit>
  void walk(Vec3 origin, Vec3 direction, double& limit, Visit&& visit) const;

  std::vector<Tri> tris_;
  std::vector<Node> nodes_;
};

// The hierarchy of a geometry, built on first use and cached while the
// geometry lives. Null for a null geometry.
std::shared_ptr<const Bvh> bvhFor(const std::shared_ptr<const Geometry>& geometry);
// Number of live cached hierarchies (after dropping those of released geometries).
std::size_t bvhCacheSize();

}  // namespace mobris
