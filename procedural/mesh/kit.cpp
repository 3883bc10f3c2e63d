/*
 * Collects placed pieces of geometry into named material slots and turns them into one
 * GeneratedMesh. The shape helpers scale their segment counts by the quality's detail through segs
 * and mostly put the shape's base at the given y. add brings each piece to one form (unindexed,
 * with normals and uvs, colours only when complete) and files it under its slot. finish then
 * merges each slot into one part, in the order the slots were first used.
 */
#include "procedural/mesh/kit.h"

#include <algorithm>
#include <cmath>

#include "procedural/mesh/primitives.h"
#include "procedural/portable_math.h"

namespace mobris {

Kit::Kit(const Quality& q) : q_(q) {}

int Kit::segs(double n, int min) const {
  // Rounds n·detail to the nearest whole count, e.g. n = 12 at detail 0.5 gives floor(6.5) = 6;
  // the cap keeps the int cast in range.
  double v = std::floor(n * q_.detail + 0.5);  // rounds halves up
  if (!std::isfinite(v)) return min;
  v = std::min(v, 1e6);
  return std::max(min, static_cast<int>(v));
}

Geometry& Kit::add(const std::string& slot, Geometry g, const KitAddOptions& options) {
  g = toNonIndexed(g);
  const std::size_t n = g.vertexCount();
  if (g.normal.size() != 3 * n) computeVertexNormals(g);
  if (options.uv) {
    // Each projected piece shifts its texture by a further 0.137 of a tile, wrapped into [0, 1):
    // the third such call gets 0.274.
    double offset = std::fmod(projected_ * 0.137, 1.0);
    ++projected_;
    boxProjectUv(g, options.tile, offset);
  } else if (g.uv.size() != 2 * n) {
    boxProjectUv(g, options.tile, 0);
  }
  // A colour buffer that does not cover every vertex is dropped rather than kept partial.
  if (!g.color.empty() && g.color.size() != 3 * n) g.color.clear();
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const auto& s) { return s.first == slot; });
  // New slot ids are recorded in first-use order, which finish follows.
  if (it == slots_.end()) {
    order_.push_back(slot);
    slots_.emplace_back(slot, std::deque<Geometry>{});
    it = slots_.end() - 1;
  }
  it->second.push_back(std::move(g));
  return it->second.back();
}

const std::deque<Geometry>* Kit::slot(const std::string& id) const {
  for (const auto& s : slots_)
    if (s.first == id) return &s.second;
  return nullptr;
}

Geometry Kit::box(double w, double h, double d, double x, double y, double z,
                  std::optional<double> radius) const {
  // Default radius 1.2 mm, raised to the quality bevel, then held just under half of every side;
  // below 0.4 mm a sharp box is built instead.
  double want = (radius && *radius > 0) ? *radius : 0.0012;
  double r = std::min({std::max(q_.bevel, want), w / 2 - 0.0001, h / 2 - 0.0001, d / 2 - 0.0001});
  Geometry g;
  if (r > 0.0004) {
    int s = q_.detail < 0.6 ? 1 : q_.detail > 1.4 ? 3 : 2;
    g = roundedBoxGeometry(w, h, d, s, r);
  } else {
    g = boxGeometry(w, h, d);
  }
  g.translate(x, y + h / 2, z);
  return g;
}

Geometry Kit::cylinder(double rTop, double rBottom, double h, double x, double y, double z,
                       int radial, bool open) const {
  Geometry g = cylinderGeometry(rTop, rBottom, h, segs(radial), 1, open);
  g.translate(x, y + h / 2, z);
  return g;
}

Geometry Kit::lathe(const std::vector<Vec2>& points, double x, double y, double z,
                    int segments) const {
  std::vector<Vec2> pts(points);
  for (Vec2& p : pts) p.x = std::max(p.x, 0.0001);
  Geometry g = latheGeometry(pts, segs(segments, 6));
  g.translate(x, y, z);
  return g;
}

Geometry Kit::sphere(double r, double x, double y, double z, int segments) const {
  // Rings are 0.6 of the radial count, e.g. 20 segments gives 12 before scaling by detail.
  Geometry g = sphereGeometry(r, segs(segments, 6), segs(0.6 * segments, 4));
  g.translate(x, y, z);
  return g;
}

Geometry Kit::tube(const std::vector<Vec3>& points, double radius, int radial, bool closed) const {
  return tubeGeometry(points, segs(8.0 * points.size(), 4), radius, segs(radial, 4), closed);
}

Geometry Kit::leg(double rTop, double rBottom, double h, double x, double y, double z,
                  std::array<double, 2> tilt) const {
  Geometry g = cylinderGeometry(rTop, rBottom, h, segs(12, 5), 1);
  // Moves the top to the origin so both tilts pivot about the leg's top, then lifts the leg if its
  // foot ends below 0.
  g.translate(0, -h / 2, 0);
  g.rotateZ(-tilt[0]);
  g.rotateX(tilt[1]);
  g.translate(x, y, z);
  double low = g.minY();
  if (low < 0) g.translate(0, -low, 0);
  return g;
}

Geometry& Kit::floor(Geometry& g, double y) {
  if (!g.empty()) {
    double low = g.minY();
    // Only lifts; a piece already above y stays put.
    if (low < y) g.translate(0, y - low, 0);
  }
  return g;
}

GeneratedMesh Kit::finish(double w, double d) const {
  GeneratedMesh mesh;
  std::size_t vertices = 0;
  bool any = false;
  double top = 0, low = 0;
  for (const auto& [id, list] : slots_) {
    bool colored = std::any_of(list.begin(), list.end(), [](const Geometry& g) { return g.hasColor(); });
    std::vector<const Geometry*> members;
    std::deque<Geometry> patched;  // members given white vertex colours to match the others
    for (const Geometry& g : list) {
      // Uncoloured members get white colours because merge needs every member to carry the same
      // attributes.
      if (colored && !g.hasColor()) {
        patched.push_back(g);
        patched.back().color.assign(3 * g.vertexCount(), 1.f);
        members.push_back(&patched.back());
      } else {
        members.push_back(&g);
      }
      if (!g.empty()) {
        double gl = g.minY(), gt = g.maxY();
        top = any ? std::max(top, gt) : gt;
        low = any ? std::min(low, gl) : gl;
        any = true;
      }
    }
    MeshPart part;
    part.name = id;
    part.mat = id;
    part.geometry = merge(members);
    if (q_.flat) computeVertexNormals(part.geometry);
    vertices += part.geometry.vertexCount();
    mesh.parts.push_back(std::move(part));
  }
  // Merged parts stay unindexed, so three vertices make one triangle.
  mesh.tris = static_cast<int>(std::llround(static_cast<double>(vertices) / 3));
  // Radius is half the footprint's diagonal; height and minY come from the pieces' own y range,
  // ignoring any part y offset.
  mesh.bounds.radius = pmath::hypot(w, d) / 2;
  mesh.bounds.height = top;
  mesh.bounds.minY = std::max(0.0, low);
  mesh.slot.set("radius", std::min(w, d) / 2);
  return mesh;
}

}  // namespace mobris
