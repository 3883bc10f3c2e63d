#pragma once
// Measurements of built solids shared by the builder tests.
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "procedural/mesh/geometry.h"

namespace mobris::furniture::testing {

struct SolidCheck {
  bool closed = true;    // every edge used by exactly two triangles, once each way
  bool finite = true;    // no NaN or infinity anywhere
  double volume = 0;     // signed: positive when the faces point outward
  int triangles = 0;
};

inline SolidCheck checkSolid(const Geometry& g) {
  using Key = std::tuple<long, long, long>;
  auto key = [](Vec3 p) {
    return Key{std::lround(p.x * 1e5), std::lround(p.y * 1e5), std::lround(p.z * 1e5)};
  };
  SolidCheck out;
  for (float f : g.position) out.finite = out.finite && std::isfinite(f);
  for (float f : g.normal) out.finite = out.finite && std::isfinite(f);
  for (float f : g.uv) out.finite = out.finite && std::isfinite(f);
  if (!out.finite) return out;
  std::map<std::pair<Key, Key>, int> directed;
  for (std::size_t t = 0; t < g.triangleCount(); ++t) {
    Vec3 p[3];
    Key k[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = g.vertex(g.corner(t, c));
      k[c] = key(p[c]);
    }
    ++out.triangles;
    out.volume += dot(p[0], cross(p[1], p[2])) / 6;
    if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;  // degenerate
    for (int c = 0; c < 3; ++c) ++directed[{k[c], k[(c + 1) % 3]}];
  }
  for (const auto& [e, count] : directed) {
    auto back = directed.find({e.second, e.first});
    if (back == directed.end() || count != 1 || back->second != 1) out.closed = false;
  }
  return out;
}

inline Vec3 faceNormal(const Geometry& g, std::size_t t) {
  Vec3 a = g.vertex(g.corner(t, 0)), b = g.vertex(g.corner(t, 1)), c = g.vertex(g.corner(t, 2));
  return cross(b - a, c - a);
}

}  // namespace mobris::furniture::testing
