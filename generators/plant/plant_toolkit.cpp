/*
 * Builds plant geometry into a PlantMesh, which keeps one vertex and index buffer per material
 * slot. Each primitive (tube, leaf, blob, thorn, and the recursive branch, which lays tubes along
 * paths from grow) fetches its slot's group. It notes the current vertex count as the base for its
 * indices, appends vertices through vertex(), then appends triangles. build() runs last and turns
 * each group that has triangles into a Geometry with smooth or faceted normals.
 */
#include "generators/plant/plant_toolkit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "procedural/materials/color.h"
#include "procedural/rounding.h"
#include "procedural/portable_math.h"

namespace mobris::plant {

namespace {

constexpr double kPi = std::numbers::pi;

// ECMAScript ToInt32 of an integral double, as a 32-bit word.
std::uint32_t wrap32(double v) {
  // Non-finite input maps to 0, and a negative value wraps upward, so -1 becomes 4294967295.
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::floor(v), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<std::uint32_t>(m);
}

double lattice(std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t s) {
  // Unsigned products wrap modulo 2^32, and dividing by 2^32-1 maps the mixed word into [0, 1].
  std::uint32_t h = (i * 374761393u) ^ (j * 668265263u) ^ (k * 1440662683u) ^ (s * 1274126177u);
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>(h ^ (h >> 16)) / 4294967295.0;
}

Vec3 safe(Vec3 v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return {};
  return v;
}

}  // namespace

Rgb hex(std::string_view text) {
  const LinearRgb c = hexToLinear(text);
  return {c.r, c.g, c.b};
}

// Negative bases clamp to 0, so a fractional power of a dipping sine gives 0 rather than NaN.
double spow(double x, double e) { return pmath::pow(std::max(0.0, x), e); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double smoothstep(double e0, double e1, double x) {
  if (e0 == e1) return x < e0 ? 0 : 1;
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------
// PlantMesh

PlantMesh::PlantMesh(double detail, bool flat) : detail_(std::isfinite(detail) ? detail : 1), flat_(flat) {}

int PlantMesh::res(double n, int min) const {
  // Example: detail 0.5 and n 7 give 3.5, which rounds to 4. The 1e6 cap keeps the int cast in
  // range.
  const double v = roundHalfUp(n * detail_);
  if (!std::isfinite(v)) return min;
  return std::max(min, static_cast<int>(std::min(v, 1e6)));
}

PlantGroup& PlantMesh::group(std::string_view slot) {
  for (auto& g : groups_)
    if (g.slot == slot) return g;
  groups_.push_back(PlantGroup{std::string(slot), {}, {}, {}, {}});
  return groups_.back();
}

std::uint32_t PlantMesh::vertex(PlantGroup& g, Vec3 p, Rgb c, Vec2 uv) {
  // The new vertex's index is the vertex count before the append. Each vertex adds three floats to
  // position and colour and two to uv, which keeps the buffers aligned.
  const auto index = static_cast<std::uint32_t>(g.position.size() / 3);
  p = safe(p);
  g.position.insert(g.position.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  // Vertex colours are kept within 0..1 (brightened shades saturate).
  auto channel = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
  g.color.insert(g.color.end(), {channel(c.x), channel(c.y), channel(c.z)});
  g.uv.insert(g.uv.end(), {static_cast<float>(std::isfinite(uv.x) ? uv.x : 0),
                           static_cast<float>(std::isfinite(uv.y) ? uv.y : 0)});
  return index;
}

long long PlantMesh::triangles() const {
  long long n = 0;
  for (const auto& g : groups_) n += static_cast<long long>(g.indices.size() / 3);
  return n;
}

std::vector<std::pair<std::string, Geometry>> PlantMesh::build() const {
  std::vector<std::pair<std::string, Geometry>> out;
  for (const auto& grp : groups_) {
    if (grp.indices.empty()) continue;
    Geometry g;
    g.position = grp.position;
    g.color = grp.color;
    g.uv = grp.uv;
    g.indices = grp.indices;
    if (flat_) {
      g = facet(g);
    } else {
      computeVertexNormals(g);
    }
    // Vertices of triangles without area have no direction of their own.
    for (std::size_t i = 0; i < g.vertexCount(); ++i) {
      const Vec3 n = g.normalAt(i);
      const double len = length(n);
      // Zero-length or non-finite normals become straight up. Others are rescaled only when they
      // are off unit length by more than 1e-4.
      if (!(len > 1e-6) || !std::isfinite(len))
        g.setNormal(i, {0, 1, 0});
      else if (std::fabs(len - 1) > 1e-4)
        g.setNormal(i, n / len);
    }
    out.emplace_back(grp.slot, std::move(g));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Vectors

Frame frame(Vec3 p, Vec3 z, Vec3 up) {
  Frame f;
  f.p = p;
  f.z = normalize(z);
  // x is up × z. When z is nearly parallel to up, a fixed tilted vector replaces up, and y = z × x
  // completes the basis.
  Vec3 x = cross(up, f.z);
  if (length(x) < 0.0001) x = cross(Vec3{1, 0, 0.3}, f.z);
  f.x = normalize(x);
  f.y = cross(f.z, f.x);
  return f;
}

Vec3 around(double a, double r, double y) { return {r * pmath::cos(a), y, r * pmath::sin(a)}; }

Vec3 polar(double a, double t) { return {pmath::sin(t) * pmath::cos(a), pmath::cos(t), pmath::sin(t) * pmath::sin(a)}; }

Vec3 perp(Vec3 v) {
  if (std::fabs(v.y) < 0.9) return normalize(cross(v, Vec3{0, 1, 0}));
  return normalize(cross(v, Vec3{1, 0, 0}));
}

Vec3 rotate(Vec3 v, Vec3 axis, double theta) {
  const double c = pmath::cos(theta), s = pmath::sin(theta);
  // This is Rodrigues' rotation, so axis must have unit length for the result to keep v's length.
  return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

double noise3(double x, double y, double z, double seed) {
  if (!std::isfinite(x)) x = 0;
  if (!std::isfinite(y)) y = 0;
  if (!std::isfinite(z)) z = 0;
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const double tx = x - fx, ty = y - fy, tz = z - fz;
  const double wx = tx * tx * (3 - 2 * tx), wy = ty * ty * (3 - 2 * ty), wz = tz * tz * (3 - 2 * tz);
  // Corners are hashed from the floored coordinates and the seed as 32-bit words. The eight corner
  // values are blended with smoothstep weights, so the result stays in [0, 1] and equals the
  // lattice value at integer points.
  const std::uint32_t i = wrap32(fx), j = wrap32(fy), k = wrap32(fz), s = wrap32(seed);
  auto h = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return lattice(i + a, j + b, k + c, s); };
  const double x00 = lerp(h(0, 0, 0), h(1, 0, 0), wx), x10 = lerp(h(0, 1, 0), h(1, 1, 0), wx);
  const double x01 = lerp(h(0, 0, 1), h(1, 0, 1), wx), x11 = lerp(h(0, 1, 1), h(1, 1, 1), wx);
  return lerp(lerp(x00, x10, wy), lerp(x01, x11, wy), wz);
}

// ---------------------------------------------------------------------------
// Growth and sampling

std::vector<Vec3> grow(Vec3 start, Vec3 dir, double length, int steps, double droop, double wobble, Rng* stream) {
  steps = std::max(1, steps);
  std::vector<Vec3> pts;
  pts.reserve(static_cast<std::size_t>(steps) + 1);
  pts.push_back(start);
  Vec3 c = normalize(dir);
  const double step = length / steps;
  // Wobble is divided by sqrt(steps): wobble 0.4 over 4 steps jitters each axis by up to ±0.2. The
  // stream is read three times per step, and only when d is non-zero and a stream is given.
  const double d = wobble / std::sqrt(static_cast<double>(steps));
  Vec3 p = start;
  for (int i = 0; i < steps; ++i) {
    Vec3 j{0, -droop / steps, 0};
    if (d != 0 && stream) {
      j.x += (stream->next() - 0.5) * 2 * d;
      j.y += (stream->next() - 0.5) * 2 * d;
      j.z += (stream->next() - 0.5) * 2 * d;
    }
    // The heading is renormalised each step, so droop and jitter bend the path while every segment
    // keeps the length length/steps.
    c = normalize(c + j);
    p = p + c * step;
    pts.push_back(p);
  }
  return pts;
}

Sample sampleAt(const std::vector<Vec3>& points, double t) {
  if (points.empty()) return {{}, {0, 1, 0}};
  if (points.size() == 1) return {points[0], {0, 1, 0}};
  const int n = static_cast<int>(points.size()) - 1;
  // Example: 5 points give n 4, and t 0.6 gives r 2.4, which is segment 2 at fraction 0.4. Capping
  // i at n-1 puts t 1 at the end of the last segment.
  const double r = (std::isfinite(t) ? clamp01(t) : 0) * n;
  const int i = std::min(n - 1, static_cast<int>(std::floor(r)));
  return {lerp(points[i], points[i + 1], r - i), normalize(points[i + 1] - points[i])};
}

// ---------------------------------------------------------------------------
// Tube

std::vector<Ring> tube(PlantMesh& mesh, const std::vector<Vec3>& P, const ScalarFn& radius, const TubeOptions& o) {
  std::vector<Ring> rings;
  if (P.size() < 2) return rings;
  const int n = static_cast<int>(P.size());
  // Ribbed tubes use sides as given (at least 3, capped at 4096) and ignore the mesh detail; plain
  // tubes scale sides by detail.
  const int f = o.ribs > 0 ? std::max(3, static_cast<int>(roundHalfUp(std::min(o.sides, 4096.0))))
                           : mesh.res(o.sides, 3);
  const bool metric = o.metric.value_or(o.mat == "bark");
  const TubeColorFn color = o.color ? o.color : solid({0.3, 0.2, 0.1});
  auto rad = [&](double t) {
    const double r = radius(t);
    return std::isfinite(r) ? std::max(0.0, r) : 0.0;
  };

  std::vector<double> v(n, 0.0);
  // v holds the cumulative arc length at each point. L falls back to 1 for a zero-length path so
  // that t stays finite.
  for (int j = 1; j < n; ++j) v[j] = v[j - 1] + distance(P[j], P[j - 1]);
  const double L = v[n - 1] > 0 ? v[n - 1] : 1;
  // b is half the circumference, in texture units, of the larger of the base and middle radius.
  // Around the ring, u climbs to b on the far side and comes back, so the seam needs no extra
  // vertex.
  const double b = kPi * std::max(rad(0), rad(0.5)) / kTexUnit;

  rings.resize(n);
  Vec3 N;
  for (int j = 0; j < n; ++j) {
    Ring& r = rings[j];
    r.point = P[j];
    r.t = v[j] / L;
    r.T = normalize(P[std::min(j + 1, n - 1)] - P[std::max(j - 1, 0)]);
    if (j == 0) {
      // The first normal is up projected off the tangent, or perp when up is absent or parallel to
      // it. Later rings project the previous normal, so the frame turns only as the tangent does.
      N = o.up ? normalize(*o.up - r.T * dot(*o.up, r.T)) : perp(r.T);
      if (length(N) < 0.00001) N = perp(r.T);
    } else {
      Vec3 m = N - r.T * dot(N, r.T);
      N = length(m) < 0.00001 ? perp(r.T) : normalize(m);
    }
    r.N = N;
    r.B = cross(r.T, r.N);
    r.radius = rad(r.t);
  }

  PlantGroup& g = mesh.group(o.mat);
  const auto first = static_cast<std::uint32_t>(g.position.size() / 3);
  for (int j = 0; j < n; ++j) {
    const Ring& r = rings[j];
    for (int k = 0; k < f; ++k) {
      const double a = 2 * kPi * k / f;
      // Example rib profile: ribs 8 and ribDepth 0.2 give the full radius where |cos 4a| is 1, and
      // 0.8 of it midway between.
      const double rho = o.ribs > 0 ? r.radius * (1 - o.ribDepth * (1 - std::fabs(pmath::cos(o.ribs * a / 2)))) : r.radius;
      const Vec3 p = r.point + r.N * (pmath::cos(a) * rho) + r.B * (pmath::sin(a) * rho * o.flat);
      const Vec2 uv = metric ? Vec2{(1 - std::fabs(2.0 * k / f - 1)) * b, v[j] / kTexUnit} : kNeutralUv;
      mesh.vertex(g, p, color(r.t, a, j), uv);
    }
  }
  auto at = [&](int j, int k) { return first + static_cast<std::uint32_t>(j * f + k); };
  for (int j = 0; j + 1 < n; ++j)
    for (int k = 0; k < f; ++k) {
      const int k2 = (k + 1) % f;
      g.indices.insert(g.indices.end(), {at(j, k), at(j, k2), at(j + 1, k)});
      g.indices.insert(g.indices.end(), {at(j, k2), at(j + 1, k2), at(j + 1, k)});
    }
  auto cap = [&](int j, bool start) {
    const Ring& r = rings[j];
    if (r.radius < 1e-6) return;
    const Vec2 uv = metric ? Vec2{b / 2, v[j] / kTexUnit} : kNeutralUv;
    const std::uint32_t c = mesh.vertex(g, r.point, color(r.t, 0, j), uv);
    for (int k = 0; k < f; ++k) {
      const int k2 = (k + 1) % f;
      // Start and end caps list their fans in opposite orders, so the two caps face opposite ways.
      if (start)
        g.indices.insert(g.indices.end(), {c, at(j, k2), at(j, k)});
      else
        g.indices.insert(g.indices.end(), {c, at(j, k), at(j, k2)});
    }
  };
  if (o.capStart) cap(0, true);
  if (o.capEnd) cap(n - 1, false);
  return rings;
}

// ---------------------------------------------------------------------------
// Leaf sheet

void leaf(PlantMesh& mesh, const Frame& fr, const LeafOptions& o) {
  const double L = o.L;
  // A sheet without length has no shape (its bend would divide by zero).
  if (!std::isfinite(L) || std::fabs(L) < 1e-9 || !std::isfinite(o.W)) return;
  int rows, cols;
  if (o.hole) {
    // With a hole test, the grid follows nu and nv directly (at least 1, capped at 4096) and
    // ignores detail. Otherwise detail scales them, with at least 2 rows.
    rows = std::max(1, static_cast<int>(roundHalfUp(std::min(o.nu, 4096.0))));
    cols = std::max(1, static_cast<int>(roundHalfUp(std::min(o.nv, 4096.0))));
  } else {
    rows = mesh.res(o.nu, 2);
    cols = mesh.res(o.nv, 1);
  }
  const int segs = std::clamp(static_cast<int>(roundHalfUp(std::isfinite(o.segs) ? o.segs : 1)), 1, 256);
  const double C = o.W / 2;
  // w is the number of rows per segment: 12 rows in 5 segments give 2.4, which rounds to 2.
  const int w = std::max(1, static_cast<int>(roundHalfUp(static_cast<double>(rows) / segs)));
  // fold lifts each point by its offset times tan(fold), forming a V across the midrib. bend
  // becomes a curvature E per unit length, and a bend under 1e-4 leaves the sheet straight.
  const double T = pmath::tan(o.fold);
  const double E = std::fabs(o.bend) > 0.0001 ? o.bend / L : 0;
  const ScalarFn shape = o.shape ? o.shape : petalShape();
  const LeafColorFn color = o.color ? o.color : flatColor({0.1, 0.35, 0.1});
  const double Cd = C == 0 ? 1 : C;
  const double split = o.splitStart;

  PlantGroup& g = mesh.group(o.mat);
  // Each half (s = -1, then s = 1) and each segment gets its own vertex grid, so halves and
  // segments share no vertices.
  for (int s : {-1, 1}) {
    for (int i = 0; i < segs; ++i) {
      const double u0s = static_cast<double>(i) / segs, u1s = static_cast<double>(i + 1) / segs;
      const double m = (i + 0.5) / segs;
      const auto first = static_cast<std::uint32_t>(g.position.size() / 3);
      for (int a = 0; a <= w; ++a) {
        for (int c = 0; c <= cols; ++c) {
          double u = lerp(u0s, u1s, static_cast<double>(a) / w);
          const double v = static_cast<double>(c) / cols;
          if (segs > 1 && v > split && split < 1)
            u = m + (u - m) * (1 - o.gap * spow((v - split) / (1 - split), 0.6));
          // The offset blends from the inner outline (0 when absent) at v 0 to shape at v 1,
          // scaled by half the width.
          const double O = lerp(o.inner ? o.inner(u) : 0, shape(u), v) * C;
          double x = s * O;
          double z = (u - o.u0) * L;
          // Height is the fold, minus a curl that grows with the square of the offset, plus a wave
          // weighted by v. The v weight keeps the midrib on the fold line, and the 1.3*s phase
          // shifts the wave between halves.
          double y = O * T - o.curl * O * O / Cd + o.wave * o.W * pmath::sin(u * o.waveFreq * 2 * kPi + 1.3 * s) * v;
          if (o.twist != 0) {
            const double th = o.twist * u, ct = pmath::cos(th), st = pmath::sin(th);
            const double x2 = x * ct - y * st, y2 = x * st + y * ct;
            x = x2;
            y = y2;
          }
          if (E != 0) {
            // Bending wraps z onto an arc of radius 1/E at angle beta = E*z, and carries y along
            // the arc's normal.
            const double beta = E * z;
            const double z2 = pmath::sin(beta) / E + y * pmath::sin(beta);
            const double y2 = -(1 - pmath::cos(beta)) / E + y * pmath::cos(beta);
            z = z2;
            y = y2;
          }
          mesh.vertex(g, fr.p + fr.x * x + fr.y * y + fr.z * z, color(u, v, s), {0.5 + s * v * 0.5, u});
        }
      }
      for (int a = 0; a < w; ++a) {
        for (int c = 0; c < cols; ++c) {
          if (o.hole) {
            const double uc = lerp(u0s, u1s, (a + 0.5) / w), vc = (c + 0.5) / cols;
            // The hole test samples the cell centre. A rejected cell gets no triangles, but its
            // vertices stay.
            if (o.hole(uc, vc, s)) continue;
          }
          const std::uint32_t r = first + static_cast<std::uint32_t>(a * (cols + 1) + c);
          const auto k = static_cast<std::uint32_t>(cols);
          // Winding mirrors between halves because x is mirrored, so both halves face the same
          // way.
          if (s > 0) {
            g.indices.insert(g.indices.end(), {r, r + k + 1, r + 1});
            g.indices.insert(g.indices.end(), {r + 1, r + k + 1, r + k + 2});
          } else {
            g.indices.insert(g.indices.end(), {r, r + 1, r + k + 1});
            g.indices.insert(g.indices.end(), {r + 1, r + k + 2, r + k + 1});
          }
        }
      }
    }
  }
}

ScalarFn petalShape(double a, double b) {
  return [a, b](double u) { return spow(pmath::sin(kPi * spow(u, a)), b); };
}

HeartShape heartShape(double u0) {
  HeartShape h;
  h.u0 = u0;
  // Shifting u by 0.04 gives the base a width g0 instead of 0. inner starts at 0.75*g0 at u 0 and
  // falls to 0 at u0, so the inner edge leaves the midline before u0; a u0 of 0 turns it off.
  h.shape = [](double u) { return spow(pmath::sin(kPi * spow(0.96 * u + 0.04, 0.62)), 0.8); };
  const double g0 = spow(pmath::sin(kPi * spow(0.04, 0.62)), 0.8);
  h.inner = [u0, g0](double u) { return u < u0 && u0 > 0 ? 0.75 * g0 * spow((u0 - u) / u0, 1.4) : 0.0; };
  return h;
}

// ---------------------------------------------------------------------------
// Blob, thorn, branch

void blob(PlantMesh& mesh, Vec3 centre, Vec3 radii, const BlobOptions& o) {
  const int d = mesh.res(o.bands, 3);
  const int f = mesh.res(o.segments, 4);
  const Frame F = o.frame.value_or(Frame{});
  const BlobColorFn color = o.color ? o.color : [](double, double, double) { return Rgb{0.1, 0.35, 0.1}; };
  // The texture plane: the two local axes other than the one of the smallest radius.
  int drop = 0;
  if (std::fabs(radii.y) < std::fabs(radii[drop])) drop = 1;
  if (std::fabs(radii.z) < std::fabs(radii[drop])) drop = 2;
  const int ua = drop == 0 ? 1 : 0, va = drop == 2 ? 1 : 2;
  // q offsets the uv by position, so blobs at different centres sample different patches of the
  // texture.
  const double q = (centre.x + 0.7 * centre.y + 1.3 * centre.z) / kTexUnit;

  PlantGroup& g = mesh.group(o.mat);
  auto put = [&](double x, double y, double z) {
    double k = 1;
    // The radius scales by noise into [1 - noise, 1 + noise]. The noise is sampled at the
    // unit-sphere point, so the bumps depend only on the seed and the direction.
    if (o.noise != 0) k = 1 + o.noise * (noise3(1.7 * x + 5, 1.7 * y + 5, 1.7 * z + 5, o.seed) - 0.5) * 2;
    const Vec3 l{x * radii.x * k, y * radii.y * k, z * radii.z * k};
    const Vec3 p = centre + F.x * l.x + F.y * l.y + F.z * l.z;
    const Vec2 uv = o.metric ? Vec2{l[ua] / kTexUnit + q, l[va] / kTexUnit + 0.6 * q} : kNeutralUv;
    return mesh.vertex(g, p, color(x, y, z), uv);
  };
  // Layout: bottom pole, then d-1 rings of f vertices (indexed 0 to d-2 by R), then the top pole.
  // R wraps k so the last column joins column 0.
  const std::uint32_t bottom = put(0, -1, 0);
  const auto first = static_cast<std::uint32_t>(g.position.size() / 3);
  for (int e = 1; e <= d - 1; ++e) {
    const double phi = -kPi / 2 + kPi * e / d;
    for (int k = 0; k < f; ++k) {
      const double th = 2 * kPi * k / f;
      put(pmath::cos(phi) * pmath::cos(th), pmath::sin(phi), pmath::cos(phi) * pmath::sin(th));
    }
  }
  const std::uint32_t top = put(0, 1, 0);
  auto R = [&](int e, int k) { return first + static_cast<std::uint32_t>(e * f + (k % f)); };
  for (int k = 0; k < f; ++k) {
    g.indices.insert(g.indices.end(), {bottom, R(0, k), R(0, k + 1)});
    g.indices.insert(g.indices.end(), {top, R(d - 2, k + 1), R(d - 2, k)});
    for (int t = 0; t + 1 <= d - 2; ++t) {
      g.indices.insert(g.indices.end(), {R(t, k), R(t + 1, k), R(t, k + 1)});
      g.indices.insert(g.indices.end(), {R(t, k + 1), R(t + 1, k), R(t + 1, k + 1)});
    }
  }
}

void thorn(PlantMesh& mesh, Vec3 base, Vec3 dir, double len, double radius, Rgb color, std::string_view slot) {
  const Frame f = frame(base, dir);
  PlantGroup& g = mesh.group(slot);
  // The thorn is a three-sided pyramid with side faces only. The apex lies at base + dir*len, so a
  // non-unit dir scales its length.
  std::uint32_t b[3];
  for (int i = 0; i < 3; ++i) {
    const double a = 2 * kPi * i / 3;
    b[i] = mesh.vertex(g, base + f.x * (pmath::cos(a) * radius) + f.y * (pmath::sin(a) * radius), color, kNeutralUv);
  }
  const std::uint32_t apex = mesh.vertex(g, base + dir * len, color, kNeutralUv);
  g.indices.insert(g.indices.end(), {b[0], b[1], apex, b[1], b[2], apex, b[2], b[0], apex});
}

void branch(PlantMesh& mesh, Rng& stream, Vec3 start, Vec3 dir, double len, double radius, int level,
            const BranchOptions& o, const BranchFn& onBranch, const TipFn& onTip) {
  // Each limb is a six-step grown path tapering from radius to d. d is radRatio times radius, or
  // 0.35 times radius at tips, and only tips get an end cap.
  const std::vector<Vec3> path = grow(start, dir, len, 6, o.droop, o.wobble, &stream);
  const double d = radius * (level > 0 ? o.radRatio : 0.35);
  TubeOptions t;
  t.color = o.color;
  t.mat = o.mat;
  t.sides = o.sides.value_or(level > 1 ? 7 : 5);
  t.capStart = false;
  t.capEnd = level <= 0;
  tube(mesh, path, [radius, d](double x) { return lerp(radius, d, x); }, t);
  if (onBranch) onBranch(path, radius, d, level);
  const Vec3 tip = path.back();
  const Vec3 tipDir = normalize(path[path.size() - 1] - path[path.size() - 2]);
  if (level <= 0) {
    if (onTip) onTip(tip, tipDir, d);
    return;
  }
  // Children spread evenly around tipDir from a random start g0, with ±0.4 rad of jitter, and each
  // is tilted by e; a lone child tilts less. All draws come from one stream, depth first, so the
  // order of draws fixes the tree.
  const int m = stream.integer(o.splitMin, o.splitMax);
  const Vec3 h = perp(tipDir);
  const double g0 = stream.range(0, 2 * kPi);
  for (int n = 0; n < m; ++n) {
    const double jitter = stream.range(-0.4, 0.4);
    const double e = m == 1 ? stream.range(0.1, 0.6 * o.spread) : stream.range(0.6 * o.spread, 1.2 * o.spread);
    const double factor = stream.range(0.8, 1.15);
    const Vec3 axis = rotate(h, tipDir, g0 + 2 * kPi * n / m + jitter);
    const Vec3 child = rotate(tipDir, axis, e);
    branch(mesh, stream, tip, child, len * o.lenRatio * factor, d, level - 1, o, onBranch, onTip);
  }
}

}  // namespace mobris::plant
