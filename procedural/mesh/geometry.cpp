#include "procedural/mesh/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace mobris {

void Geometry::setVertex(std::size_t i, Vec3 p) {
  position[3 * i] = static_cast<float>(p.x);
  position[3 * i + 1] = static_cast<float>(p.y);
  position[3 * i + 2] = static_cast<float>(p.z);
}

void Geometry::setNormal(std::size_t i, Vec3 n) {
  normal[3 * i] = static_cast<float>(n.x);
  normal[3 * i + 1] = static_cast<float>(n.y);
  normal[3 * i + 2] = static_cast<float>(n.z);
}

std::uint32_t Geometry::addVertex(Vec3 p, Vec3 n, Vec2 t) {
  auto index = static_cast<std::uint32_t>(vertexCount());
  position.push_back(static_cast<float>(p.x));
  position.push_back(static_cast<float>(p.y));
  position.push_back(static_cast<float>(p.z));
  normal.push_back(static_cast<float>(n.x));
  normal.push_back(static_cast<float>(n.y));
  normal.push_back(static_cast<float>(n.z));
  uv.push_back(static_cast<float>(t.x));
  uv.push_back(static_cast<float>(t.y));
  if (hasColor()) color.insert(color.end(), 3, 1.f);
  return index;
}

void Geometry::reserve(std::size_t vertices, std::size_t triangleIndices) {
  position.reserve(3 * vertices);
  normal.reserve(3 * vertices);
  uv.reserve(2 * vertices);
  if (triangleIndices) indices.reserve(triangleIndices);
}

Geometry& Geometry::applyMatrix(const Mat4& m) {
  const std::size_t n = vertexCount();
  for (std::size_t i = 0; i < n; ++i) setVertex(i, m.transformPoint(vertex(i)));
  if (hasNormal()) {
    Mat4 nm = m.normalMatrix();
    for (std::size_t i = 0; i < normal.size() / 3; ++i)
      setNormal(i, normalize(nm.transformDirection(normalAt(i))));
  }
  return *this;
}

Geometry& Geometry::translate(double x, double y, double z) {
  for (std::size_t i = 0; i + 2 < position.size(); i += 3) {
    position[i] = static_cast<float>(position[i] + x);
    position[i + 1] = static_cast<float>(position[i + 1] + y);
    position[i + 2] = static_cast<float>(position[i + 2] + z);
  }
  return *this;
}

Geometry& Geometry::scale(double sx, double sy, double sz) {
  return applyMatrix(Mat4::scaling({sx, sy, sz}));
}
Geometry& Geometry::rotateX(double a) { return applyMatrix(Mat4::rotationX(a)); }
Geometry& Geometry::rotateY(double a) { return applyMatrix(Mat4::rotationY(a)); }
Geometry& Geometry::rotateZ(double a) { return applyMatrix(Mat4::rotationZ(a)); }

Box3 Geometry::boundingBox() const {
  Box3 b;
  const std::size_t n = vertexCount();
  if (!n) return b;
  b.empty = false;
  b.min = b.max = vertex(0);
  for (std::size_t i = 1; i < n; ++i) {
    Vec3 p = vertex(i);
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], p[k]);
      b.max[k] = std::max(b.max[k], p[k]);
    }
  }
  return b;
}

double Geometry::minY() const {
  if (position.empty()) return 0;
  float m = std::numeric_limits<float>::infinity();
  for (std::size_t i = 1; i < position.size(); i += 3) m = std::min(m, position[i]);
  return m;
}

double Geometry::maxY() const {
  if (position.empty()) return 0;
  float m = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 1; i < position.size(); i += 3) m = std::max(m, position[i]);
  return m;
}

namespace {

void copyAttribute(const std::vector<float>& src, std::vector<float>& dst, int size,
                   const std::vector<std::uint32_t>& idx) {
  if (src.empty()) return;
  dst.resize(idx.size() * size);
  float* out = dst.data();
  for (std::uint32_t v : idx) {
    const float* in = src.data() + static_cast<std::size_t>(v) * size;
    for (int k = 0; k < size; ++k) *out++ = in[k];
  }
}

}  // namespace

namespace {

Geometry unindex(const Geometry& g, bool withNormals) {
  Geometry r;
  // Drop indices that point past the vertex buffer rather than read out of bounds.
  std::vector<std::uint32_t> idx;
  idx.reserve(g.indices.size());
  const std::size_t n = g.vertexCount();
  for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    if (g.indices[t] >= n || g.indices[t + 1] >= n || g.indices[t + 2] >= n) continue;
    idx.insert(idx.end(), {g.indices[t], g.indices[t + 1], g.indices[t + 2]});
  }
  copyAttribute(g.position, r.position, 3, idx);
  if (withNormals && g.normal.size() == 3 * n) copyAttribute(g.normal, r.normal, 3, idx);
  if (g.uv.size() == 2 * n) copyAttribute(g.uv, r.uv, 2, idx);
  if (g.color.size() == 3 * n) copyAttribute(g.color, r.color, 3, idx);
  return r;
}

}  // namespace

Geometry toNonIndexed(const Geometry& g) { return g.indexed() ? unindex(g, true) : g; }

Geometry merge(const std::vector<const Geometry*>& list, bool* ok) {
  if (ok) *ok = true;
  Geometry r;
  if (list.empty()) return r;
  const Geometry& first = *list.front();
  std::size_t vertices = 0, indices = 0;
  for (const Geometry* g : list) {
    if (g->indexed() != first.indexed() || g->hasNormal() != first.hasNormal() ||
        g->hasUv() != first.hasUv() || g->hasColor() != first.hasColor()) {
      if (ok) *ok = false;
      return {};
    }
    vertices += g->vertexCount();
    indices += g->indices.size();
  }
  r.position.reserve(3 * vertices);
  if (first.hasNormal()) r.normal.reserve(3 * vertices);
  if (first.hasUv()) r.uv.reserve(2 * vertices);
  if (first.hasColor()) r.color.reserve(3 * vertices);
  r.indices.reserve(indices);
  for (const Geometry* g : list) {
    auto offset = static_cast<std::uint32_t>(r.vertexCount());
    r.position.insert(r.position.end(), g->position.begin(), g->position.end());
    r.normal.insert(r.normal.end(), g->normal.begin(), g->normal.end());
    r.uv.insert(r.uv.end(), g->uv.begin(), g->uv.end());
    r.color.insert(r.color.end(), g->color.begin(), g->color.end());
    for (std::uint32_t i : g->indices) r.indices.push_back(i + offset);
  }
  return r;
}

Geometry merge(const std::vector<Geometry>& list, bool* ok) {
  std::vector<const Geometry*> ptrs;
  ptrs.reserve(list.size());
  for (const Geometry& g : list) ptrs.push_back(&g);
  return merge(ptrs, ok);
}

namespace {

// (C − B) × (A − B): counter-clockwise triangles give an outward normal whose
// length is twice the triangle's area.
Vec3 faceNormal(Vec3 a, Vec3 b, Vec3 c) { return cross(c - b, a - b); }

}  // namespace

void computeVertexNormals(Geometry& g) {
  const std::size_t n = g.vertexCount();
  std::vector<Vec3> sum(n);
  const std::size_t tris = g.triangleCount();
  for (std::size_t t = 0; t < tris; ++t) {
    std::uint32_t a = g.corner(t, 0), b = g.corner(t, 1), c = g.corner(t, 2);
    if (a >= n || b >= n || c >= n) continue;
    Vec3 f = faceNormal(g.vertex(a), g.vertex(b), g.vertex(c));
    sum[a] += f;
    sum[b] += f;
    sum[c] += f;
  }
  g.normal.assign(3 * n, 0.f);
  for (std::size_t i = 0; i < n; ++i) g.setNormal(i, normalize(sum[i]));
}

Geometry facet(const Geometry& g) {
  Geometry r = toNonIndexed(g);
  computeVertexNormals(r);
  return r;
}

namespace {

constexpr double kCellScale = (1 + 1e-10) * 1e2;

std::int64_t cellCoord(float v) {
  double s = static_cast<double>(v) * kCellScale;
  if (!(std::abs(s) < 9e15)) return 0;  // NaN or absurdly far away
  return static_cast<std::int64_t>(s);   // truncates toward zero
}

std::uint64_t cellHash(std::int64_t x, std::int64_t y, std::int64_t z) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

}  // namespace

Geometry creasedNormals(const Geometry& source, double angle) {
  // Normals are all recomputed: do not copy the old ones.
  Geometry g = source.indexed() ? unindex(source, false) : source;
  const std::size_t corners = g.vertexCount() / 3 * 3;
  const std::size_t tris = corners / 3;
  g.normal.resize(3 * g.vertexCount());
  if (corners != g.vertexCount()) std::fill(g.normal.begin() + 3 * corners, g.normal.end(), 0.f);
  if (!tris) return g;

  // Face normals.
  std::vector<Vec3> face(tris);
  for (std::size_t t = 0; t < tris; ++t)
    face[t] = normalize(faceNormal(g.vertex(3 * t), g.vertex(3 * t + 1), g.vertex(3 * t + 2)));

  // Group corners by 1 cm cell: open addressing in a power-of-two table of
  // cell numbers, probing the next slot on collision.
  std::size_t cap = 1;
  while (cap < 2 * corners) cap <<= 1;
  constexpr std::uint32_t kFree = UINT32_MAX;
  std::vector<std::uint32_t> table(cap, kFree);
  struct Cell {
    std::int64_t x, y, z;
  };
  std::vector<Cell> keys;
  keys.reserve(corners / 2 + 1);
  std::vector<std::uint32_t> cellOf(corners);
  for (std::size_t i = 0; i < corners; ++i) {
    const Cell key{cellCoord(g.position[3 * i]), cellCoord(g.position[3 * i + 1]),
                   cellCoord(g.position[3 * i + 2])};
    std::size_t h = cellHash(key.x, key.y, key.z) & (cap - 1);
    while (true) {
      std::uint32_t c = table[h];
      if (c == kFree) {
        c = table[h] = static_cast<std::uint32_t>(keys.size());
        keys.push_back(key);
        cellOf[i] = c;
        break;
      }
      const Cell& k = keys[c];
      if (k.x == key.x && k.y == key.y && k.z == key.z) {
        cellOf[i] = c;
        break;
      }
      h = (h + 1) & (cap - 1);
    }
  }
  const auto cells = static_cast<std::uint32_t>(keys.size());

  // List the corners of each cell contiguously (counting sort).
  std::vector<std::uint32_t> start(cells + 1, 0);
  for (std::uint32_t c : cellOf) ++start[c + 1];
  for (std::uint32_t c = 0; c < cells; ++c) start[c + 1] += start[c];
  std::vector<std::uint32_t> members(corners);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < corners; ++i) members[fill[cellOf[i]]++] = static_cast<std::uint32_t>(i);
  }

  const double threshold = std::cos(angle);
  for (std::size_t i = 0; i < corners; ++i) {
    const Vec3 own = face[i / 3];
    Vec3 sum{};
    const std::uint32_t c = cellOf[i];
    for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) {
      const std::uint32_t other = members[k];
      const Vec3& n = face[other / 3];
      if (other == i || dot(own, n) > threshold) sum += n;
    }
    g.setNormal(i, normalize(sum));
  }
  return g;
}

void boxProjectUv(Geometry& g, double tile, double offset) {
  const std::size_t n = g.vertexCount();
  if (!(tile > 0) || !std::isfinite(tile)) tile = 1;
  g.uv.assign(2 * n, 0.f);
  const bool normals = g.normal.size() == 3 * n;
  for (std::size_t i = 0; i < n; ++i) {
    Vec3 p = g.vertex(i);
    Vec3 nn = normals ? g.normalAt(i) : Vec3{0, 1, 0};
    double ax = std::abs(nn.x), ay = std::abs(nn.y), az = std::abs(nn.z);
    double first, second;
    if (ay >= ax && ay >= az) {
      first = p.x;
      second = p.z;
    } else if (ax >= az) {
      first = p.z;
      second = p.y;
    } else {
      first = p.x;
      second = p.y;
    }
    g.uv[2 * i] = static_cast<float>(first / tile + offset);
    g.uv[2 * i + 1] = static_cast<float>(second / tile + 0.7 * offset);
  }
}

int GeneratedMesh::countTriangles() const {
  std::size_t n = 0;
  for (const MeshPart& p : parts) n += p.geometry.triangleCount();
  return static_cast<int>(n);
}

}  // namespace mobris
