#pragma once
// Triangle meshes and the result record of every mesh build.
//
// A Geometry keeps its vertex attributes in flat contiguous float buffers:
// `position` (x, y, z per vertex), `normal` (x, y, z), `uv` (u, v) and the
// optional `color` (linear r, g, b; empty when the geometry carries no vertex
// colours). `indices` lists three vertex indices per triangle; when it is
// empty every three consecutive vertices form a triangle. Triangles are
// counter-clockwise seen from outside. Lengths are metres, Y is up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "procedural/mesh/vec.h"
#include "procedural/value.h"

namespace mobris {

struct Box3 {
  Vec3 min;
  Vec3 max;
  bool empty = true;  // no vertex at all
};

struct Geometry {
  std::vector<float> position;
  std::vector<float> normal;
  std::vector<float> uv;
  std::vector<float> color;
  std::vector<std::uint32_t> indices;

  std::size_t vertexCount() const { return position.size() / 3; }
  std::size_t triangleCount() const {
    return indexed() ? indices.size() / 3 : vertexCount() / 3;
  }
  bool indexed() const { return !indices.empty(); }
  bool hasNormal() const { return !normal.empty(); }
  bool hasUv() const { return !uv.empty(); }
  bool hasColor() const { return !color.empty(); }
  bool empty() const { return position.empty(); }

  Vec3 vertex(std::size_t i) const {
    return {position[3 * i], position[3 * i + 1], position[3 * i + 2]};
  }
  void setVertex(std::size_t i, Vec3 p);
  Vec3 normalAt(std::size_t i) const {
    return {normal[3 * i], normal[3 * i + 1], normal[3 * i + 2]};
  }
  void setNormal(std::size_t i, Vec3 n);
  Vec2 uvAt(std::size_t i) const { return {uv[2 * i], uv[2 * i + 1]}; }
  // Vertex index of corner c (0..2) of triangle t, indexed or not.
  std::uint32_t corner(std::size_t t, int c) const {
    return indexed() ? indices[3 * t + c] : static_cast<std::uint32_t>(3 * t + c);
  }

  // Appends one vertex with its attributes (colour only if the geometry has colours).
  std::uint32_t addVertex(Vec3 p, Vec3 n, Vec2 t);
  void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
  }
  void reserve(std::size_t vertices, std::size_t triangleIndices = 0);

  // Transforms (positions and normals; normals stay unit length).
  Geometry& applyMatrix(const Mat4& m);
  Geometry& translate(double x, double y, double z);
  Geometry& translate(Vec3 t) { return translate(t.x, t.y, t.z); }
  Geometry& scale(double sx, double sy, double sz);
  Geometry& scale(double s) { return scale(s, s, s); }
  Geometry& rotateX(double a);
  Geometry& rotateY(double a);
  Geometry& rotateZ(double a);

  Box3 boundingBox() const;
  // Lowest / highest y of all vertices (0 for an empty geometry).
  double minY() const;
  double maxY() const;
};

// Every triangle gets its own three vertices (attributes copied). A
// non-indexed geometry is returned unchanged.
Geometry toNonIndexed(const Geometry& g);

// The same triangles indexed, each distinct vertex (every attribute the same
// bits) kept once, in order of first use: unindexing the result gives back
// the same bits. Attributes shorter than the vertex count, and trailing
// vertices that make no whole triangle, are left out. An indexed geometry is
// returned unchanged.
Geometry weldIdentical(const Geometry& g);

// A coarse stand-in for quick previews, as indices into the same vertices:
// vertices are grouped in cubes of side `cell` (split by which way their
// normal faces, so the two sides of a thin wall stay apart), each corner is
// moved to the first vertex of its group, and triangles left with fewer than
// three groups are dropped. The geometry's own indices when it is not
// indexed or `cell` is not a positive size.
std::vector<std::uint32_t> clusteredIndices(const Geometry& g, double cell);

// One geometry holding every vertex of the list in order, indices offset.
// All members must carry the same attributes and be all indexed or all
// non-indexed; otherwise the result is empty (and *ok, when given, is false).
Geometry merge(const std::vector<Geometry>& list, bool* ok = nullptr);
Geometry merge(const std::vector<const Geometry*>& list, bool* ok = nullptr);

// Vertex normals: normalised sum of the (area-weighted) face normals of the
// triangles using each vertex; on a non-indexed geometry each triangle's own normal.
void computeVertexNormals(Geometry& g);

// Non-indexed geometry with every vertex carrying its triangle's normal.
Geometry facet(const Geometry& g);

// Normals smoothed across faces meeting within `angle` radians at the same
// 1 cm location; sharper edges stay creased. Returns a non-indexed geometry.
Geometry creasedNormals(const Geometry& g, double angle);
// The same, taking over an unindexed mesh's buffers (normals included)
// instead of copying them.
Geometry creasedNormals(Geometry&& g, double angle);

// Replaces the texture coordinates by a projection on the axis plane facing
// each vertex normal: one repeat per `tile` metres, shifted by `offset` in u
// and 0.7·offset in v.
void boxProjectUv(Geometry& g, double tile, double offset = 0);

// The bounds an object reports: horizontal reach from its axis, top and lowest point.
struct MeshBounds {
  double radius = 0;
  double height = 0;
  double minY = 0;
  bool operator==(const MeshBounds&) const = default;
};

// One drawable piece of a build: the Portuguese piece name (the mesh name in
// exports), the material slot id and the geometry. `y` is a vertical offset
// applied when drawing (used by the pot for its body and soil).
struct MeshPart {
  std::string name;
  std::string mat;
  Geometry geometry;
  double y = 0;
  // Off for parts that must not darken the scene (a glowing shade, a bulb).
  bool castShadow = true;
  // Off for a part shown beside the object but left out of its triangle count
  // and bounds (the soil disc under a plant standing alone).
  bool counted = true;
};

// A point light a build places (a lamp's bulb, a candle's flame), in the
// object's frame. Light falls off with distance to the power `decay`;
// `range` > 0 fades it to zero at that distance (metres), 0 reaches everywhere.
struct MeshLight {
  Vec3 position;
  std::string color = "#ffffff";  // sRGB
  double intensity = 1;
  double range = 0;
  double decay = 2;
  bool operator==(const MeshLight&) const = default;
};

// The result of every mesh build.
struct GeneratedMesh {
  std::vector<MeshPart> parts;
  int tris = 0;
  MeshBounds bounds;
  // Socket another object sits in ("radius", and for pots "y"); empty when none.
  Record slot;
  // Light sources recorded by lamps and light fittings (object frame).
  std::vector<Vec3> bulbs;
  std::optional<Vec3> light;
  std::vector<Vec3> lights;
  std::vector<Vec3> flames;
  // Point lights the object gives off (object frame).
  std::vector<MeshLight> pointLights;

  // Sum of the parts' triangle counts.
  int countTriangles() const;
};

}  // namespace mobris
