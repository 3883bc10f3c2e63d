#pragma once
// Shared measurements for the mesh tests.
#include <cmath>
#include <cstddef>

#include "procedural/mesh/geometry.h"

namespace mobris::testing {

inline Vec3 triangleNormal(const Geometry& g, std::size_t t) {
  Vec3 a = g.vertex(g.corner(t, 0)), b = g.vertex(g.corner(t, 1)), c = g.vertex(g.corner(t, 2));
  return cross(b - a, c - a);
}

// Signed volume enclosed by the triangles: positive when they face outward.
inline double signedVolume(const Geometry& g) {
  double v = 0;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    Vec3 a = g.vertex(g.corner(t, 0)), b = g.vertex(g.corner(t, 1)), c = g.vertex(g.corner(t, 2));
    v += dot(a, cross(b, c)) / 6;
  }
  return v;
}

inline double surfaceArea(const Geometry& g) {
  double s = 0;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) s += length(triangleNormal(g, t)) / 2;
  return s;
}

// Largest deviation of a vertex normal's length from 1.
inline double worstNormalLength(const Geometry& g) {
  double worst = 0;
  for (std::size_t i = 0; i < g.vertexCount(); ++i)
    worst = std::max(worst, std::abs(length(g.normalAt(i)) - 1));
  return worst;
}

// Triangles whose winding disagrees with their vertex normals.
inline int windingMismatches(const Geometry& g) {
  int bad = 0;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    Vec3 f = triangleNormal(g, t);
    if (length(f) < 1e-12) continue;
    Vec3 n = g.normalAt(g.corner(t, 0)) + g.normalAt(g.corner(t, 1)) + g.normalAt(g.corner(t, 2));
    if (dot(f, n) <= 0) ++bad;
  }
  return bad;
}

inline int degenerateTriangles(const Geometry& g) {
  int n = 0;
  for (std::size_t t = 0; t < g.triangleCount(); ++t)
    if (length(triangleNormal(g, t)) < 1e-12) ++n;
  return n;
}

}  // namespace mobris::testing
