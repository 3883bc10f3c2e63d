#include "procedural/mesh/geometry.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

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

Geometry weldIdentical(const Geometry& g) {
  if (g.indexed()) return g;
  const std::size_t n = g.vertexCount() / 3 * 3;
  const bool normals = g.normal.size() >= 3 * n, uvs = g.uv.size() >= 2 * n, colors = g.color.size() >= 3 * n;
  auto same = [&](std::size_t a, std::size_t b) {
    auto eq = [](const std::vector<float>& v, int size, std::size_t a, std::size_t b) {
      return std::memcmp(v.data() + a * size, v.data() + b * size, size * sizeof(float)) == 0;
    };
    return eq(g.position, 3, a, b) && (!normals || eq(g.normal, 3, a, b)) && (!uvs || eq(g.uv, 2, a, b)) &&
           (!colors || eq(g.color, 3, a, b));
  };
  auto hash = [&](std::size_t v) {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    auto mix = [&h](const std::vector<float>& data, int size, std::size_t v) {
      for (int c = 0; c < size; ++c) {
        std::uint32_t w;
        std::memcpy(&w, data.data() + v * size + c, sizeof w);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
      }
    };
    mix(g.position, 3, v);
    if (normals) mix(g.normal, 3, v);
    if (uvs) mix(g.uv, 2, v);
    if (colors) mix(g.color, 3, v);
    return h;
  };
  Geometry r;
  std::size_t cap = 16;
  while (cap < 2 * n) cap <<= 1;
  constexpr std::uint32_t kFree = UINT32_MAX;
  std::vector<std::uint32_t> slots(cap, kFree);
  std::vector<std::uint32_t> firstUse;  // the source vertex of each kept vertex
  r.indices.reserve(n);
  auto copy = [](const std::vector<float>& from, std::vector<float>& to, int size, std::size_t v) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(v * size),
              from.begin() + static_cast<std::ptrdiff_t>((v + 1) * size));
  };
  for (std::size_t v = 0; v < n; ++v) {
    std::size_t h = hash(v) & (cap - 1);
    while (slots[h] != kFree && !same(firstUse[slots[h]], v)) h = (h + 1) & (cap - 1);
    if (slots[h] == kFree) {
      slots[h] = static_cast<std::uint32_t>(firstUse.size());
      firstUse.push_back(static_cast<std::uint32_t>(v));
      copy(g.position, r.position, 3, v);
      if (normals) copy(g.normal, r.normal, 3, v);
      if (uvs) copy(g.uv, r.uv, 2, v);
      if (colors) copy(g.color, r.color, 3, v);
    }
    r.indices.push_back(slots[h]);
  }
  return r;
}

std::vector<std::uint32_t> clusteredIndices(const Geometry& g, double cell) {
  const std::size_t n = g.vertexCount();
  if (!g.indexed() || !(cell > 0) || !std::isfinite(cell) || n == 0) return g.indices;
  const Box3 box = g.boundingBox();
  const bool normals = g.normal.size() >= 3 * n;
  // Cube coordinates from the box's corner, 20 bits each, and the facing.
  auto keyOf = [&](std::size_t v) {
    std::uint64_t key = 0;
    const Vec3 p = g.vertex(v);
    const double from[3] = {box.min.x, box.min.y, box.min.z}, at[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      const double c = (at[a] - from[a]) / cell;
      const std::uint64_t q = c >= 0 && c < double(1 << 20) ? static_cast<std::uint64_t>(c) : c >= 0 ? (1 << 20) - 1 : 0;
      key = (key << 20) | q;
    }
    int facing = 0;
    if (normals) {
      const float* nn = g.normal.data() + 3 * v;
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (std::abs(nn[a]) > std::abs(nn[axis])) axis = a;
      facing = 2 * axis + (nn[axis] < 0);
    }
    return (key << 3) | static_cast<std::uint64_t>(facing);
  };
  std::size_t cap = 16;
  while (cap < 2 * n) cap <<= 1;
  struct Slot {
    std::uint64_t key;
    std::uint32_t first;
  };
  std::vector<Slot> slots(cap, Slot{0, UINT32_MAX});
  std::vector<std::uint32_t> lead(n);
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint64_t key = keyOf(v);
    std::size_t h = ((key * 0x9E3779B97F4A7C15ull) >> 17) & (cap - 1);
    while (slots[h].first != UINT32_MAX && slots[h].key != key) h = (h + 1) & (cap - 1);
    if (slots[h].first == UINT32_MAX) slots[h] = Slot{key, static_cast<std::uint32_t>(v)};
    lead[v] = slots[h].first;
  }
  std::vector<std::uint32_t> out;
  for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    const std::uint32_t a = g.indices[t], b = g.indices[t + 1], c = g.indices[t + 2];
    if (a >= n || b >= n || c >= n) continue;
    const std::uint32_t la = lead[a], lb = lead[b], lc = lead[c];
    if (la == lb || lb == lc || la == lc) continue;
    out.insert(out.end(), {la, lb, lc});
  }
  return out;
}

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

namespace {

struct CellKey {
  std::int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

// Working tables of the creased-normals pass, kept per thread between calls:
// large meshes would otherwise pay for fresh, zero-filled pages on every call,
// which costs more than the pass itself. Tables only grow (up to a cap).
// A point met lately, by the bits of its coordinates, and its cell.
struct RecentPoint {
  std::uint32_t bits[3];
  std::uint32_t cell;
};

struct CreaseScratch {
  std::vector<Vec3> face, local, distinct, sums;
  std::vector<RecentPoint> recent;
  std::vector<std::uint32_t> idx, cellOf, pointCell, start, fill, next, members, slots, order, distinctOf;
  std::vector<std::uint8_t> within, creased, always;
  std::vector<CellKey> keys;

  template <typename T>
  static T* atLeast(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
  }

  // Gives back what a very large mesh made the tables grow to.
  void trim() {
    const std::size_t bytes =
        (face.capacity() + local.capacity() + distinct.capacity() + sums.capacity()) * sizeof(Vec3) +
        within.capacity() + creased.capacity() + always.capacity() + recent.capacity() * sizeof(RecentPoint) +
        keys.capacity() * sizeof(CellKey) +
        (order.capacity() + distinctOf.capacity() + idx.capacity() + cellOf.capacity() + pointCell.capacity() +
         start.capacity() + fill.capacity() + next.capacity() + members.capacity() + slots.capacity()) *
            sizeof(std::uint32_t);
    if (bytes > (std::size_t{96} << 20)) *this = CreaseScratch{};
  }
};

// Cells of 1 cm met so far, numbered in order of first sight: open addressing
// in a power-of-two table that doubles when half full.
class CellIndex {
 public:
  CellIndex(std::vector<std::uint32_t>& slots, std::vector<CellKey>& keys, std::size_t expected)
      : slots_(slots), keys_(keys) {
    std::size_t cap = 64;
    while (cap < 2 * expected) cap <<= 1;
    slots_.assign(cap, kFree);
    keys_.clear();
  }

  std::uint32_t cellOf(const float* p) {
    const CellKey key{cellCoord(p[0]), cellCoord(p[1]), cellCoord(p[2])};
    const std::size_t mask = slots_.size() - 1;
    std::size_t h = cellHash(key.x, key.y, key.z) & mask;
    while (true) {
      const std::uint32_t c = slots_[h];
      if (c == kFree) break;
      if (keys_[c] == key) return c;
      h = (h + 1) & mask;
    }
    const auto c = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    slots_[h] = c;
    if (2 * keys_.size() > slots_.size()) grow();
    return c;
  }

  std::uint32_t size() const { return static_cast<std::uint32_t>(keys_.size()); }

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;

  void grow() {
    slots_.assign(2 * slots_.size(), kFree);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t c = 0; c < keys_.size(); ++c) {
      std::size_t h = cellHash(keys_[c].x, keys_[c].y, keys_[c].z) & mask;
      while (slots_[h] != kFree) h = (h + 1) & mask;
      slots_[h] = c;
    }
  }

  std::vector<std::uint32_t>& slots_;
  std::vector<CellKey>& keys_;
};

// v, or +0 when not taken, without a branch: whether a face counts is as
// good as random, and a sum that started at +0 never becomes −0, so adding
// +0 leaves it exactly as skipping would.
inline double keepIf(bool take, double v) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & (std::uint64_t{0} - take));
}

// Four corners' sums at once, side by side in the lanes of the processor's
// vector registers: each lane does the operations of a corner summed alone,
// in the same order, so its bits are the same. For each query normal q[l],
// adds up in list order the listed normals within the angle of it (dot above
// the threshold) and those marked in `always` (when given). A corner's own
// face needs no mark where its normal is within the angle of itself, as
// every unit normal is. Processors with 256-bit registers take the four
// lanes in one; the others in two.
using Quad = double __attribute__((vector_size(32)));
using QuadMask = std::int64_t __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) void sumFour(const Vec3* list, std::size_t count,
                                                               const std::uint8_t* always, const Vec3 (&q)[4],
                                                               double threshold, Vec3 (&out)[4]) {
  const Quad qx = {q[0].x, q[1].x, q[2].x, q[3].x}, qy = {q[0].y, q[1].y, q[2].y, q[3].y},
             qz = {q[0].z, q[1].z, q[2].z, q[3].z};
  const Quad t = {threshold, threshold, threshold, threshold};
  Quad sx = {0, 0, 0, 0}, sy = sx, sz = sx;
  for (std::size_t o = 0; o < count; ++o) {
    const Vec3 n = list[o];
    const Quad nx = {n.x, n.x, n.x, n.x}, ny = {n.y, n.y, n.y, n.y}, nz = {n.z, n.z, n.z, n.z};
    QuadMask take = qx * nx + qy * ny + qz * nz > t;
    if (always) take |= QuadMask{0, 0, 0, 0} - static_cast<std::int64_t>(always[o]);
    sx += (Quad)((QuadMask)nx & take), sy += (Quad)((QuadMask)ny & take), sz += (Quad)((QuadMask)nz & take);
  }
  for (int l = 0; l < 4; ++l) out[l] = {sx[l], sy[l], sz[l]};
}

// The attribute of every listed vertex, in list order.
template <int kSize>
void gather(const std::vector<float>& src, std::vector<float>& dst, const std::uint32_t* idx, std::size_t count) {
  dst.resize(count * kSize);
  float* out = dst.data();
  for (std::size_t i = 0; i < count; ++i, out += kSize) {
    const float* in = src.data() + static_cast<std::size_t>(idx[i]) * kSize;
    for (int c = 0; c < kSize; ++c) out[c] = in[c];
  }
}

}  // namespace

namespace {

// Cells where many corners meet (the centre of a turned base, the tip of a
// cone) hold the same few normals over and over: a flat fan's faces all have
// exactly the same normal. Whether a face counts for a corner depends only on
// the two normals, so it is decided once per pair of distinct normals, and
// the sum, the same for every corner with the same normal, is made once.
constexpr std::size_t kManyCorners = 32;

// Returns false, having written nothing, when the normals are mostly
// different: the corner-by-corner sums are then as quick.
template <typename Put>
bool creasedCellByDistinctNormals(const Vec3* local, std::size_t k, const std::uint32_t* first, double threshold,
                                  CreaseScratch& s, Put&& put) {
  using Bits = std::array<std::uint64_t, 3>;
  auto bits = [](const Vec3& v) {
    return Bits{std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(v.y), std::bit_cast<std::uint64_t>(v.z)};
  };
  std::uint32_t* order = CreaseScratch::atLeast(s.order, k);
  for (std::size_t i = 0; i < k; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order, order + k, [&](std::uint32_t a, std::uint32_t b) { return bits(local[a]) < bits(local[b]); });
  std::uint32_t* distinctOf = CreaseScratch::atLeast(s.distinctOf, k);
  Vec3* distinct = CreaseScratch::atLeast(s.distinct, k);
  std::size_t count = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (i == 0 || bits(local[order[i]]) != bits(local[order[i - 1]])) distinct[count++] = local[order[i]];
    distinctOf[order[i]] = static_cast<std::uint32_t>(count - 1);
  }
  if (4 * count > k) return false;
  std::uint8_t* within = CreaseScratch::atLeast(s.within, count * count);
  for (std::size_t a = 0; a < count; ++a)
    for (std::size_t b = 0; b < count; ++b) within[a * count + b] = dot(distinct[a], distinct[b]) > threshold;
  for (std::size_t a = 0; a < count; ++a) {
    const std::uint8_t* row = within + a * count;
    if (row[a]) {
      // A corner's own face is then counted by the angle rule anyway.
      Vec3 sum{};
      for (std::size_t o = 0; o < k; ++o) {
        const bool take = row[distinctOf[o]];
        sum += Vec3{keepIf(take, local[o].x), keepIf(take, local[o].y), keepIf(take, local[o].z)};
      }
      const Vec3 n = normalize(sum);
      for (std::size_t m = 0; m < k; ++m)
        if (distinctOf[m] == a) put(first[m], n);
      continue;
    }
    for (std::size_t m = 0; m < k; ++m) {
      if (distinctOf[m] != a) continue;
      Vec3 sum{};
      for (std::size_t o = 0; o < k; ++o) {
        const bool take = (o == m) | (row[distinctOf[o]] != 0);
        sum += Vec3{keepIf(take, local[o].x), keepIf(take, local[o].y), keepIf(take, local[o].z)};
      }
      put(first[m], normalize(sum));
    }
  }
  return true;
}

// Most creased cells hold a few tight bunches of normals, one each side of
// the fold. Normals are bunched around centres (each within a quarter of the
// angle of its centre); two bunches whose centres are far enough apart, or
// close enough, then decide every pair of their members at once, with a
// margin far above rounding. The members of a bunch decided against every
// other bunch all add up the same faces: their sum is made once. Members of
// an undecided bunch are summed corner by corner, over the bunches not
// decided against theirs.
struct BunchLimits {
  double member;  // cosine of the quarter angle: within a bunch
  double all;     // centres closer than this cosine: every pair within the angle
  double none;    // centres farther than this: no pair within (below −1 when never)
  double threshold;
};

BunchLimits bunchLimits(double angle, double threshold) {
  constexpr double kMargin = 1e-6;
  const double quarter = angle / 8;
  const double far = angle + 2 * quarter + 3 * kMargin;
  return {pmath::cos(quarter), pmath::cos(angle - 2 * quarter - 3 * kMargin),
          far < std::numbers::pi ? pmath::cos(far) : -2.0, threshold};
}

constexpr std::size_t kMostBunches = 32, kFewestForBunches = 24;

template <typename Put>
bool creasedCellByBunches(const Vec3* local, std::size_t k, const std::uint32_t* first, const BunchLimits& lim,
                          CreaseScratch& s, Put&& put) {
  std::size_t centre[kMostBunches];
  std::size_t bunches = 0;
  std::uint8_t* bunchOf = CreaseScratch::atLeast(s.within, k);
  for (std::size_t o = 0; o < k; ++o) {
    const Vec3 n = local[o];
    // A normal that is not of unit length (a degenerate face) is left to the
    // corner-by-corner sums, as is a cell with too many bunches.
    if (!(std::abs(dot(n, n) - 1) <= 1e-9)) return false;
    std::size_t b = 0;
    while (b < bunches && !(dot(local[centre[b]], n) >= lim.member)) ++b;
    if (b == bunches) {
      if (bunches == kMostBunches || 8 * (bunches + 1) > k) return false;
      centre[bunches++] = o;
    }
    bunchOf[o] = static_cast<std::uint8_t>(b);
  }
  // 1: every pair taken, 0: none, 2: undecided.
  std::uint8_t decide[kMostBunches][kMostBunches];
  bool settled[kMostBunches];
  for (std::size_t a = 0; a < bunches; ++a) {
    settled[a] = true;
    for (std::size_t b = 0; b < bunches; ++b) {
      const double d = dot(local[centre[a]], local[centre[b]]);
      decide[a][b] = d >= lim.all ? 1 : d <= lim.none ? 0 : 2;
      settled[a] &= decide[a][b] != 2;
    }
    // A corner's own face must count; a bunch always takes itself whole.
    if (decide[a][a] != 1) return false;
  }
  Vec3* candidate = CreaseScratch::atLeast(s.distinct, k);
  std::uint8_t* always = CreaseScratch::atLeast(s.always, k);
  std::uint32_t* lead = CreaseScratch::atLeast(s.order, k);
  for (std::size_t a = 0; a < bunches; ++a) {
    if (settled[a]) {
      Vec3 sum{};
      for (std::size_t o = 0; o < k; ++o) {
        const bool take = decide[a][bunchOf[o]] == 1;
        sum += Vec3{keepIf(take, local[o].x), keepIf(take, local[o].y), keepIf(take, local[o].z)};
      }
      const Vec3 n = normalize(sum);
      for (std::size_t m = 0; m < k; ++m)
        if (bunchOf[m] == a) put(first[m], n);
      continue;
    }
    // An undecided bunch: its members add up, in corner order, the faces of
    // the bunches not decided against it, testing those of undecided ones.
    // The corners of one face share their sum.
    std::size_t count = 0;
    for (std::size_t o = 0; o < k; ++o) {
      const std::uint8_t d = decide[a][bunchOf[o]];
      candidate[count] = local[o];
      always[count] = d == 1;
      count += d != 0;
    }
    std::size_t owners = 0;
    for (std::size_t m = 0; m < k; ++m)
      if (bunchOf[m] == a && (owners == 0 || first[m] / 3 != first[lead[owners - 1]] / 3))
        lead[owners++] = static_cast<std::uint32_t>(m);
    std::size_t j = 0;
    auto putOwner = [&](std::size_t j, Vec3 sum) {
      const Vec3 n = normalize(sum);
      const std::uint32_t face = first[lead[j]] / 3;
      for (std::size_t m = lead[j]; m < k && first[m] / 3 == face; ++m) put(first[m], n);
    };
    for (; j < owners; j += 4) {
      // A short last group repeats its last corner in the spare lanes.
      const Vec3 q[4] = {local[lead[j]], local[lead[std::min(j + 1, owners - 1)]],
                         local[lead[std::min(j + 2, owners - 1)]], local[lead[std::min(j + 3, owners - 1)]]};
      Vec3 sum[4];
      sumFour(candidate, count, always, q, lim.threshold, sum);
      for (std::size_t l = 0; l < 4 && j + l < owners; ++l) putOwner(j + l, sum[l]);
    }
  }
  return true;
}

}  // namespace

namespace {

// `owned`, when given, is `source` itself, handed over: an unindexed mesh's
// buffers are then taken over instead of copied.
Geometry creasedNormalsOf(const Geometry& source, Geometry* owned, double angle) {
  thread_local CreaseScratch scratch;
  CreaseScratch& s = scratch;

  // An indexed mesh is unindexed; its corners are located through their
  // source vertex, so each shared vertex is placed in its cell only once.
  const bool indexed = source.indexed();
  Geometry g;
  std::size_t corners = 0;
  const std::uint32_t* idx = nullptr;
  if (indexed) {
    // Triangles pointing past the vertex buffer are dropped, not read out of bounds.
    const std::size_t n = source.vertexCount();
    std::uint32_t* out = CreaseScratch::atLeast(s.idx, source.indices.size());
    for (std::size_t t = 0; t + 2 < source.indices.size(); t += 3) {
      const std::uint32_t a = source.indices[t], b = source.indices[t + 1], c = source.indices[t + 2];
      if (a >= n || b >= n || c >= n) continue;
      out[corners++] = a;
      out[corners++] = b;
      out[corners++] = c;
    }
    idx = out;
    gather<3>(source.position, g.position, idx, corners);
    if (source.uv.size() == 2 * n) gather<2>(source.uv, g.uv, idx, corners);
    if (source.color.size() == 3 * n) gather<3>(source.color, g.color, idx, corners);
  } else if (owned) {
    g = std::move(*owned);  // `source` is not read again below
    corners = g.vertexCount() / 3 * 3;
  } else {
    g.position = source.position;
    g.uv = source.uv;
    g.color = source.color;
    corners = g.vertexCount() / 3 * 3;
  }
  const std::size_t tris = corners / 3;
  if (!tris) {
    g.normal.assign(3 * g.vertexCount(), 0.f);
    return g;
  }

  // Face normals, the 1 cm cell of every corner, and each cell's summed
  // normal, added up in corner order, in one pass over the triangles. Cells
  // are numbered in order of first sight, so a new cell's sum is the next one.
  Vec3* face = CreaseScratch::atLeast(s.face, tris);
  std::uint32_t* cellOf = CreaseScratch::atLeast(s.cellOf, corners);
  // There are never more cells than corners; the table is kept between calls.
  Vec3* sums = CreaseScratch::atLeast(s.sums, corners);
  std::uint32_t sumsMade = 0;
  auto addTo = [sums, &sumsMade](std::uint32_t c, Vec3 f) {
    if (c == sumsMade) {
      sums[c] = Vec3{} + f;  // +0 + f, as a sum started at zero: −0 becomes +0
      ++sumsMade;
    } else {
      sums[c] += f;
    }
  };
  const float* position = g.position.data();
  auto faceAt = [position](std::size_t t) {
    const float* p = position + 9 * t;
    const Vec3 a{p[0], p[1], p[2]}, b{p[3], p[4], p[5]}, c{p[6], p[7], p[8]};
    return normalize(faceNormal(a, b, c));
  };
  std::uint32_t cells = 0;
  if (indexed) {
    const std::size_t points = source.vertexCount();
    CellIndex index(s.slots, s.keys, points / 2 + 1);
    constexpr std::uint32_t kUnseen = UINT32_MAX;
    s.pointCell.assign(points, kUnseen);
    std::uint32_t* pointCell = s.pointCell.data();
    for (std::size_t t = 0, i = 0; t < tris; ++t) {
      const Vec3 f = face[t] = faceAt(t);
      for (const std::size_t end = i + 3; i < end; ++i) {
        std::uint32_t& c = pointCell[idx[i]];
        if (c == kUnseen) c = index.cellOf(&source.position[3 * static_cast<std::size_t>(idx[i])]);
        cellOf[i] = c;
        addTo(c, f);
      }
    }
    cells = index.size();
  } else {
    // An unindexed mesh repeats each point at every corner that shares it,
    // usually within a few hundred corners: the exact bits of points met
    // lately are remembered in a small table that stays in the processor's caches,
    // and only a point not found there is looked up among the cells.
    CellIndex index(s.slots, s.keys, corners / 6 + 1);
    int bits = 4;
    while (bits < 12 && (std::size_t{1} << bits) < corners / 4) ++bits;
    RecentPoint* recent = CreaseScratch::atLeast(s.recent, std::size_t{1} << bits);
    std::fill_n(recent, std::size_t{1} << bits, RecentPoint{{0, 0, 0}, UINT32_MAX});
    for (std::size_t t = 0, i = 0; t < tris; ++t) {
      const Vec3 f = face[t] = faceAt(t);
      for (const std::size_t end = i + 3; i < end; ++i) {
        std::uint32_t p[3];
        std::memcpy(p, position + 3 * i, sizeof p);
        const std::uint64_t h = ((((std::uint64_t{p[0]} << 32) | p[2]) * 0x9E3779B97F4A7C15ull) ^
                                 (std::uint64_t{p[1]} * 0xC2B2AE3D27D4EB4Full));
        RecentPoint& r = recent[h >> (64 - bits)];
        std::uint32_t c;
        if (r.cell != UINT32_MAX && r.bits[0] == p[0] && r.bits[1] == p[1] && r.bits[2] == p[2]) {
          c = r.cell;
        } else {
          c = index.cellOf(position + 3 * i);
          r = RecentPoint{{p[0], p[1], p[2]}, c};
        }
        cellOf[i] = c;
        addTo(c, f);
      }
    }
    cells = index.size();
  }

  // Each corner's normal is the sum, in corner order, of the face normals in
  // its cell within the angle of its own face (its own face always counts).
  // Where every pair in a cell is within the angle, which is most cells of a
  // smooth surface, that sum is the same for all of them: the cell's sum.
  // Trailing vertices that make no whole triangle keep a zero normal; every
  // corner is written below, so a buffer handed over at the right size is
  // only cleared past them.
  if (g.normal.size() == 3 * g.vertexCount())
    std::fill(g.normal.begin() + static_cast<std::ptrdiff_t>(3 * corners), g.normal.end(), 0.f);
  else
    g.normal.assign(3 * g.vertexCount(), 0.f);
  float* normal = g.normal.data();
  auto put = [normal](std::uint32_t corner, Vec3 n) {
    normal[3 * corner] = static_cast<float>(n.x);
    normal[3 * corner + 1] = static_cast<float>(n.y);
    normal[3 * corner + 2] = static_cast<float>(n.z);
  };
  const double threshold = pmath::cos(angle);
  // A cell is surely smooth when every face is within half the angle (less a
  // margin far above rounding) of one direction: two faces are then within
  // the angle of each other. The direction tried is the cell's summed normal,
  // which sits amid the faces, so a cell whose faces spread over nearly the
  // whole angle still passes. Cells that fail this are summed corner by corner.
  constexpr double kMargin = 1e-6;
  const bool quick = angle >= 1e-3 && angle <= std::numbers::pi;
  const double halfThreshold = pmath::cos(angle / 2 - kMargin);
  const BunchLimits bunches = bunchLimits(angle, threshold);
  for (std::uint32_t c = 0; c < cells; ++c) sums[c] = normalize(sums[c]);
  // Every corner takes its cell's normal; a cell with a face beyond half the
  // angle of it is marked, and its corners are written again below.
  std::uint8_t* creased = CreaseScratch::atLeast(s.creased, cells);
  std::fill_n(creased, cells, static_cast<std::uint8_t>(!quick));
  for (std::size_t i = 0; i < corners; ++i) {
    const std::uint32_t c = cellOf[i];
    const Vec3 n = sums[c];
    put(static_cast<std::uint32_t>(i), n);
    if (!(dot(n, face[i / 3]) >= halfThreshold)) creased[c] = 1;
  }

  // The corners of each creased cell, listed contiguously in corner order
  // (counting sort over the creased cells only).
  std::uint32_t* rank = CreaseScratch::atLeast(s.fill, cells);
  std::uint32_t creasedCells = 0;
  for (std::uint32_t c = 0; c < cells; ++c) rank[c] = creased[c] ? creasedCells++ : UINT32_MAX;
  if (!creasedCells) {
    s.trim();
    return g;
  }
  s.start.assign(creasedCells + 1, 0);
  std::uint32_t* start = s.start.data();
  for (std::size_t i = 0; i < corners; ++i)
    if (const std::uint32_t r = rank[cellOf[i]]; r != UINT32_MAX) ++start[r + 1];
  for (std::uint32_t c = 0; c < creasedCells; ++c) start[c + 1] += start[c];
  std::uint32_t* members = CreaseScratch::atLeast(s.members, start[creasedCells]);
  std::uint32_t* next = CreaseScratch::atLeast(s.next, creasedCells);
  std::copy_n(start, creasedCells, next);
  for (std::size_t i = 0; i < corners; ++i)
    if (const std::uint32_t r = rank[cellOf[i]]; r != UINT32_MAX) members[next[r]++] = static_cast<std::uint32_t>(i);

  for (std::uint32_t c = 0; c < creasedCells; ++c) {
    const std::uint32_t* first = members + start[c];
    const std::uint32_t* last = members + start[c + 1];
    // A creased cell: each corner adds up the faces within the angle of its
    // own, in corner order; the cell's normals side by side.
    const std::size_t k = static_cast<std::size_t>(last - first);
    Vec3* local = CreaseScratch::atLeast(s.local, k);
    for (std::size_t i = 0; i < k; ++i) local[i] = face[first[i] / 3];
    if (k >= kManyCorners && creasedCellByDistinctNormals(local, k, first, threshold, s, put)) continue;
    if (quick && k >= kFewestForBunches && creasedCellByBunches(local, k, first, bunches, s, put)) continue;
    // The corners of one face lie side by side in the cell and share its
    // normal; where the face is within the angle of itself (every face but a
    // degenerate one) they share their sum as well, made once for the face.
    std::uint32_t* lead = CreaseScratch::atLeast(s.order, k + 1);
    std::size_t owners = 0;
    bool shared = true;
    for (std::size_t i = 0; i < k; ++i) {
      if (i == 0 || first[i] / 3 != first[i - 1] / 3)
        lead[owners++] = static_cast<std::uint32_t>(i);
      else
        shared &= dot(local[i], local[i]) > threshold;
    }
    if (!shared) {
      owners = k;
      for (std::size_t i = 0; i < k; ++i) lead[i] = static_cast<std::uint32_t>(i);
    }
    lead[owners] = static_cast<std::uint32_t>(k);
    auto putFace = [&](std::size_t j, Vec3 sum) {
      const Vec3 n = normalize(sum);
      for (std::uint32_t i = lead[j]; i < lead[j + 1]; ++i) put(first[i], n);
    };
    std::size_t j = 0;
    for (; j + 4 <= owners; j += 4) {
      const Vec3 q[4] = {local[lead[j]], local[lead[j + 1]], local[lead[j + 2]], local[lead[j + 3]]};
      if (!(dot(q[0], q[0]) > threshold && dot(q[1], q[1]) > threshold && dot(q[2], q[2]) > threshold &&
            dot(q[3], q[3]) > threshold))
        break;
      Vec3 sum[4];
      sumFour(local, k, nullptr, q, threshold, sum);
      for (std::size_t l = 0; l < 4; ++l) putFace(j + l, sum[l]);
    }
    // The last few corners, and from a degenerate face on, one by one.
    for (; j < owners; ++j) {
      const std::size_t m = lead[j];
      const Vec3 own = local[m];
      Vec3 sum{};
      for (std::size_t o = 0; o < k; ++o) {
        const bool take = (o == m) | (dot(own, local[o]) > threshold);
        sum += Vec3{keepIf(take, local[o].x), keepIf(take, local[o].y), keepIf(take, local[o].z)};
      }
      putFace(j, sum);
    }
  }
  s.trim();
  return g;
}

}  // namespace

Geometry creasedNormals(const Geometry& source, double angle) { return creasedNormalsOf(source, nullptr, angle); }

Geometry creasedNormals(Geometry&& source, double angle) {
  if (source.indexed()) return creasedNormalsOf(source, nullptr, angle);
  return creasedNormalsOf(source, &source, angle);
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
