/*
 * Builds indexed mesh primitives, each positioned around the origin. Most lay out rows of vertices
 * with addVertex and join every grid cell with two triangles, skipping the ones that collapse at a
 * pole or a cone tip. The lathe and tube builders size the position, normal, uv and index arrays
 * first and write them through pointers. Rounded boxes reshape a subdivided box, capsules reshape
 * a lathe, and polygons wrap the ear-clipping triangulation. All trigonometry goes through pmath.
 */
#include "procedural/mesh/primitives.h"

#include <algorithm>
#include <cmath>

#include "procedural/mesh/curve.h"
#include "procedural/portable_math.h"

namespace mobris {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

int atLeast(int n, int min) { return n < min ? min : n; }

// One face of a box: a grid in the plane spanned by axes u and v, at
// depth/2 along axis w (the normal's sign follows depth).
void buildPlane(Geometry& g, int u, int v, int w, double udir, double vdir, double width,
                double height, double depth, int gridX, int gridY) {
  // Components u, v and w index into Vec3 as 0 = x, 1 = y, 2 = z. A 1×1 grid gives 4 vertices and
  // the triangles (a, b, d) and (b, c, d). Offsetting by `base` lets all six faces share one
  // geometry.
  const double segW = width / gridX, segH = height / gridY;
  const double halfW = width / 2, halfH = height / 2, halfD = depth / 2;
  const auto base = static_cast<std::uint32_t>(g.vertexCount());
  for (int iy = 0; iy <= gridY; ++iy) {
    double y = iy * segH - halfH;
    for (int ix = 0; ix <= gridX; ++ix) {
      double x = ix * segW - halfW;
      Vec3 p, n;
      p[u] = x * udir;
      p[v] = y * vdir;
      p[w] = halfD;
      n[w] = depth > 0 ? 1 : -1;
      // v is flipped, so the first row (at −height/2 before vdir) gets v = 1.
      g.addVertex(p, n, {static_cast<double>(ix) / gridX, 1 - static_cast<double>(iy) / gridY});
    }
  }
  const std::uint32_t row = gridX + 1;
  for (int iy = 0; iy < gridY; ++iy)
    for (int ix = 0; ix < gridX; ++ix) {
      std::uint32_t a = base + ix + row * iy;
      std::uint32_t b = base + ix + row * (iy + 1);
      std::uint32_t c = base + (ix + 1) + row * (iy + 1);
      std::uint32_t d = base + (ix + 1) + row * iy;
      g.addTriangle(a, b, d);
      g.addTriangle(b, c, d);
    }
}

double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

Geometry boxGeometry(double width, double height, double depth, int ws, int hs, int ds) {
  ws = atLeast(ws, 1);
  hs = atLeast(hs, 1);
  ds = atLeast(ds, 1);
  Geometry g;
  // Each pair of axes forms two opposite faces. With 1 segment everywhere this gives 2·(4+4+4) =
  // 24 vertices and 12·3 = 36 indices.
  std::size_t verts = 2 * ((ds + 1) * (hs + 1) + (ws + 1) * (ds + 1) + (ws + 1) * (hs + 1));
  std::size_t idx = 12 * (ds * hs + ws * ds + ws * hs);
  g.reserve(verts, idx);
  // The ±x faces take width as their depth so they sit at ±width/2. A negative depth flips both
  // the face and its normal.
  buildPlane(g, 2, 1, 0, -1, -1, depth, height, width, ds, hs);    // +x
  buildPlane(g, 2, 1, 0, 1, -1, depth, height, -width, ds, hs);    // -x
  buildPlane(g, 0, 2, 1, 1, 1, width, depth, height, ws, ds);      // +y
  buildPlane(g, 0, 2, 1, 1, -1, width, depth, -height, ws, ds);    // -y
  buildPlane(g, 0, 1, 2, 1, -1, width, height, depth, ws, hs);     // +z
  buildPlane(g, 0, 1, 2, -1, -1, width, height, -depth, ws, hs);   // -z
  return g;
}

Geometry roundedBoxGeometry(double width, double height, double depth, int segments,
                            double radius) {
  segments = atLeast(segments, 0);
  // An odd cell count m keeps a middle cell on each face. Shifting every coordinate half a cell
  // toward the centre sends its grid lines to 0: with segments = 1 (m = 3), ±1/6 becomes 0 and
  // ±0.5 becomes ±1/3. The middle cells therefore stay flat, and the outer cells bend around the
  // edges and corners.
  const int m = 2 * segments + 1;
  radius = std::min({radius, width / 2, height / 2, depth / 2});
  // Zero segments or a non-positive or NaN radius give a plain box, also made non-indexed so both
  // paths return the same layout.
  if (m == 1 || !(radius > 0)) return toNonIndexed(boxGeometry(width, height, depth));
  Geometry g = toNonIndexed(boxGeometry(1, 1, 1, m, m, m));
  const Vec3 inner{width / 2 - radius, height / 2 - radius, depth / 2 - radius};
  const double half = 0.5 / m;
  const std::size_t n = g.vertexCount();
  for (std::size_t i = 0; i < n; ++i) {
    Vec3 p = g.vertex(i);
    Vec3 c{p.x - sign(p.x) * half, p.y - sign(p.y) * half, p.z - sign(p.z) * half};
    c = normalize(c);
    // Each vertex goes to the inner-box corner chosen by its signs, then `radius` along c, which
    // also serves as its normal.
    g.setVertex(i, Vec3{inner.x * sign(p.x), inner.y * sign(p.y), inner.z * sign(p.z)} + c * radius);
    g.setNormal(i, c);
  }
  return g;
}

Geometry cylinderGeometry(double radiusTop, double radiusBottom, double height, int radialSegments,
                          int heightSegments, bool openEnded, double thetaStart,
                          double thetaLength) {
  const int rs = atLeast(radialSegments, 3);
  const int hs = atLeast(heightSegments, 1);
  Geometry g;
  const double halfH = height / 2;
  // The side normal (sin, slope, cos) tilts outward as the radius shrinks upward. A zero height
  // leaves it horizontal.
  const double slope = height != 0 ? (radiusBottom - radiusTop) / height : 0;
  std::vector<std::uint32_t> grid;
  grid.reserve((rs + 1) * (hs + 1));
  // Rows run from the top (v = 0, y = +h/2) down, and the radius is interpolated per row.
  for (int y = 0; y <= hs; ++y) {
    double v = static_cast<double>(y) / hs;
    double r = v * (radiusBottom - radiusTop) + radiusTop;
    for (int x = 0; x <= rs; ++x) {
      double u = static_cast<double>(x) / rs;
      double theta = u * thetaLength + thetaStart;
      double s = pmath::sin(theta), c = pmath::cos(theta);
      grid.push_back(g.addVertex({r * s, -v * height + halfH, r * c},
                                 normalize(Vec3{s, slope, c}), {u, 1 - v}));
    }
  }
  const int row = rs + 1;
  for (int x = 0; x < rs; ++x)
    for (int y = 0; y < hs; ++y) {
      std::uint32_t a = grid[y * row + x], b = grid[(y + 1) * row + x];
      std::uint32_t c = grid[(y + 1) * row + x + 1], d = grid[y * row + x + 1];
      // Skip the triangles that collapse on the point of a cone.
      if (radiusTop > 0 || y != 0) g.addTriangle(a, b, d);
      if (radiusBottom > 0 || y != hs - 1) g.addTriangle(b, c, d);
    }
  // The cap's vertices are separate from the side's so they can carry a flat normal. The bottom
  // cap's winding is reversed so both caps face outward. Their uv maps the rim onto a circle
  // within 0..1.
  auto cap = [&](bool top) {
    const double r = top ? radiusTop : radiusBottom;
    const double sgn = top ? 1 : -1;
    const Vec3 n{0, sgn, 0};
    const std::uint32_t centre = g.addVertex({0, halfH * sgn, 0}, n, {0.5, 0.5});
    const auto first = static_cast<std::uint32_t>(g.vertexCount());
    for (int x = 0; x <= rs; ++x) {
      double theta = static_cast<double>(x) / rs * thetaLength + thetaStart;
      double s = pmath::sin(theta), c = pmath::cos(theta);
      g.addVertex({r * s, halfH * sgn, r * c}, n, {c * 0.5 + 0.5, s * 0.5 * sgn + 0.5});
    }
    for (int x = 0; x < rs; ++x) {
      std::uint32_t i = first + x;
      if (top)
        g.addTriangle(i, i + 1, centre);
      else
        g.addTriangle(i + 1, i, centre);
    }
  };
  if (!openEnded) {
    if (radiusTop > 0) cap(true);
    if (radiusBottom > 0) cap(false);
  }
  return g;
}

Geometry latheGeometry(const std::vector<Vec2>& points, int segments, double phiStart,
                       double phiLength) {
  Geometry g;
  const std::size_t np = points.size();
  // Fewer than two points cannot form a band, so the geometry stays empty.
  if (np < 2) return g;
  segments = atLeast(segments, 1);
  phiLength = std::clamp(phiLength, 0.0, kTwoPi);
  // Profile normals: (Δy, −Δx) of the adjacent segments, summed and normalised.
  std::vector<Vec2> pn(np);
  // For a profile drawn upward, a segment (1,0)→(1,1) has d = (0,1) and normal (1,0), pointing
  // outward. End points use their single segment. A zero sum leaves a zero normal.
  for (std::size_t j = 0; j < np; ++j) {
    Vec2 sum{};
    if (j > 0) {
      Vec2 d = points[j] - points[j - 1];
      sum = sum + Vec2{d.y, -d.x};
    }
    if (j + 1 < np) {
      Vec2 d = points[j + 1] - points[j];
      sum = sum + Vec2{d.y, -d.x};
    }
    double l = length(sum);
    pn[j] = l > 0 ? sum * (1 / l) : Vec2{};
  }
  // Vertex j of ring i sits at i·np + j.
  const std::size_t vertices = static_cast<std::size_t>(segments + 1) * np;
  g.position.resize(3 * vertices);
  g.normal.resize(3 * vertices);
  g.uv.resize(2 * vertices);
  float* pos = g.position.data();
  float* nor = g.normal.data();
  float* tex = g.uv.data();
  for (int i = 0; i <= segments; ++i) {
    const double phi = phiStart + static_cast<double>(i) / segments * phiLength;
    const double s = pmath::sin(phi), c = pmath::cos(phi);
    const auto u = static_cast<float>(static_cast<double>(i) / segments);
    for (std::size_t j = 0; j < np; ++j) {
      const Vec2& p = points[j];
      *pos++ = static_cast<float>(p.x * s);
      *pos++ = static_cast<float>(p.y);
      *pos++ = static_cast<float>(p.x * c);
      *nor++ = static_cast<float>(pn[j].x * s);
      *nor++ = static_cast<float>(pn[j].y);
      *nor++ = static_cast<float>(pn[j].x * c);
      *tex++ = u;
      *tex++ = static_cast<float>(static_cast<double>(j) / (np - 1));
    }
  }
  g.indices.resize(6 * static_cast<std::size_t>(segments) * (np - 1));
  std::uint32_t* out = g.indices.data();
  for (int i = 0; i < segments; ++i)
    for (std::size_t j = 0; j + 1 < np; ++j) {
      // The quad between rings i and i+1 at profile step j becomes the triangles (a, b, d) and (c,
      // d, b).
      auto base = static_cast<std::uint32_t>(j + i * np);
      std::uint32_t a = base, b = base + np, c = base + np + 1, d = base + 1;
      *out++ = a;
      *out++ = b;
      *out++ = d;
      *out++ = c;
      *out++ = d;
      *out++ = b;
    }
  return g;
}

Geometry sphereGeometry(double radius, int ws, int hs, double phiStart, double phiLength,
                        double thetaStart, double thetaLength) {
  ws = atLeast(ws, 3);
  hs = atLeast(hs, 2);
  // thetaEnd is capped at π so the bottom-pole checks below still hold for oversized spans.
  const double thetaEnd = std::min(thetaStart + thetaLength, std::numbers::pi);
  Geometry g;
  g.reserve((ws + 1) * (hs + 1), 6 * ws * hs);
  for (int iy = 0; iy <= hs; ++iy) {
    double v = static_cast<double>(iy) / hs;
    double uOffset = 0;
    // Pole rows shift u by half a column, so each pole triangle samples the middle of its column.
    if (iy == 0 && thetaStart == 0)
      uOffset = 0.5 / ws;
    else if (iy == hs && thetaEnd == std::numbers::pi)
      uOffset = -0.5 / ws;
    double t = thetaStart + v * thetaLength;
    for (int ix = 0; ix <= ws; ++ix) {
      double u = static_cast<double>(ix) / ws;
      double a = phiStart + u * phiLength;
      Vec3 p{-radius * pmath::cos(a) * pmath::sin(t), radius * pmath::cos(t),
             radius * pmath::sin(a) * pmath::sin(t)};
      Vec3 n = normalize(Vec3{-pmath::cos(a) * pmath::sin(t), pmath::cos(t), pmath::sin(a) * pmath::sin(t)});
      g.addVertex(p, n, {u + uOffset, 1 - v});
    }
  }
  const std::uint32_t row = ws + 1;
  for (int iy = 0; iy < hs; ++iy)
    for (int ix = 0; ix < ws; ++ix) {
      std::uint32_t a = iy * row + ix + 1, b = iy * row + ix;
      std::uint32_t c = (iy + 1) * row + ix, d = (iy + 1) * row + ix + 1;
      // The pole rows collapse to one point: skip their empty triangles.
      if (iy != 0 || thetaStart > 0) g.addTriangle(a, b, d);
      if (iy != hs - 1 || thetaEnd < std::numbers::pi) g.addTriangle(b, c, d);
    }
  return g;
}

// Ring j goes around the tube and i goes along the ring. `arc` limits only the ring, and the tube
// cross-section is always a full circle. Each normal points from the tube's centre line to the
// vertex.
Geometry torusGeometry(double radius, double tube, int radialSegments, int tubularSegments,
                       double arc) {
  const int rs = atLeast(radialSegments, 2);
  const int ts = atLeast(tubularSegments, 3);
  Geometry g;
  g.reserve((rs + 1) * (ts + 1), 6 * rs * ts);
  for (int j = 0; j <= rs; ++j)
    for (int i = 0; i <= ts; ++i) {
      double u = static_cast<double>(i) / ts * arc;
      double v = static_cast<double>(j) / rs * kTwoPi;
      Vec3 p{(radius + tube * pmath::cos(v)) * pmath::cos(u), (radius + tube * pmath::cos(v)) * pmath::sin(u),
             tube * pmath::sin(v)};
      Vec3 centre{radius * pmath::cos(u), radius * pmath::sin(u), 0};
      g.addVertex(p, normalize(p - centre), {static_cast<double>(i) / ts, static_cast<double>(j) / rs});
    }
  for (int j = 1; j <= rs; ++j)
    for (int i = 1; i <= ts; ++i) {
      std::uint32_t a = (ts + 1) * j + i - 1, b = (ts + 1) * (j - 1) + i - 1;
      std::uint32_t c = (ts + 1) * (j - 1) + i, d = (ts + 1) * j + i;
      g.addTriangle(a, b, d);
      g.addTriangle(b, c, d);
    }
  return g;
}

// Vertex 0 is the centre and rim vertices are 1..segments+1. The fan triangles (i, i+1, 0) wind
// counter-clockwise toward +Z.
Geometry circleGeometry(double radius, int segments, double thetaStart, double thetaLength) {
  segments = atLeast(segments, 3);
  Geometry g;
  g.reserve(segments + 2, 3 * segments);
  const Vec3 n{0, 0, 1};
  g.addVertex({}, n, {0.5, 0.5});
  for (int s = 0; s <= segments; ++s) {
    double a = thetaStart + static_cast<double>(s) / segments * thetaLength;
    double x = radius * pmath::cos(a), y = radius * pmath::sin(a);
    // A zero radius would divide by zero, so every uv is put at the centre.
    Vec2 uv = radius != 0 ? Vec2{(x / radius + 1) / 2, (y / radius + 1) / 2} : Vec2{0.5, 0.5};
    g.addVertex({x, y, 0}, n, uv);
  }
  for (int i = 1; i <= segments; ++i) g.addTriangle(i, i + 1, 0);
  return g;
}

Geometry capsuleGeometry(double radius, double length, int capSegments, int radialSegments,
                         int lengthSegments) {
  capSegments = atLeast(capSegments, 1);
  radialSegments = atLeast(radialSegments, 3);
  lengthSegments = atLeast(lengthSegments, 1);
  length = std::max(0.0, length);
  const double half = length / 2;
  // Profile from the bottom pole to the top pole.
  std::vector<Vec2> profile;
  // The bottom quarter circle runs from the pole (a = −π/2) up to the equator. Straight points
  // follow, then the top quarter circle runs from the equator to the pole.
  for (int k = 0; k <= capSegments; ++k) {
    double a = -std::numbers::pi / 2 + std::numbers::pi / 2 * k / capSegments;
    profile.push_back({radius * pmath::cos(a), -half + radius * pmath::sin(a)});
  }
  for (int k = 1; k < lengthSegments; ++k)
    profile.push_back({radius, -half + length * k / lengthSegments});
  // With zero length the top cap's first point would repeat the bottom cap's last point (radius,
  // 0), so it is skipped.
  for (int k = length > 0 ? 0 : 1; k <= capSegments; ++k) {
    double a = std::numbers::pi / 2 * k / capSegments;
    profile.push_back({radius * pmath::cos(a), half + radius * pmath::sin(a)});
  }
  // Pins both poles to the axis so each lathe ring closes at a single point.
  profile.front().x = 0;
  profile.back().x = 0;
  Geometry g = latheGeometry(profile, radialSegments);
  // Exact normals: away from the nearest point of the axis segment.
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    Vec3 p = g.vertex(i);
    // Points on the straight part get horizontal normals. Cap points get normals pointing away
    // from their cap's centre at y = ±half.
    Vec3 axis{0, std::clamp(p.y, -half, half), 0};
    Vec3 n = normalize(p - axis);
    // A zero radius puts the poles on the axis, so they fall back to ±Y.
    if (mobris::length(n) == 0) n = {0, p.y < 0 ? -1.0 : 1.0, 0};
    g.setNormal(i, n);
  }
  return g;
}

Geometry planeGeometry(double width, double height, int ws, int hs) {
  ws = atLeast(ws, 1);
  hs = atLeast(hs, 1);
  Geometry g;
  g.reserve((ws + 1) * (hs + 1), 6 * ws * hs);
  for (int iy = 0; iy <= hs; ++iy) {
    double y = iy * height / hs - height / 2;
    for (int ix = 0; ix <= ws; ++ix) {
      double x = ix * width / ws - width / 2;
      // y is negated so the first row sits at the top (+height/2) with v = 1.
      g.addVertex({x, -y, 0}, {0, 0, 1},
                  {static_cast<double>(ix) / ws, 1 - static_cast<double>(iy) / hs});
    }
  }
  const std::uint32_t row = ws + 1;
  for (int iy = 0; iy < hs; ++iy)
    for (int ix = 0; ix < ws; ++ix) {
      std::uint32_t a = ix + row * iy, b = ix + row * (iy + 1);
      std::uint32_t c = ix + 1 + row * (iy + 1), d = ix + 1 + row * iy;
      g.addTriangle(a, b, d);
      g.addTriangle(b, c, d);
    }
  return g;
}

Geometry tubeGeometry(const std::vector<Vec3>& points, int tubularSegments, double radius,
                      int radialSegments, bool closed) {
  Geometry g;
  if (points.size() < 2) return g;
  const int ts = atLeast(tubularSegments, 1);
  const int rs = atLeast(radialSegments, 3);
  CatmullRomCurve curve(points, closed);
  CurveFrames frames = computeFrames(curve, ts, closed);
  // The ring's angles are the same on every ring: their sines and cosines once.
  std::vector<double> ringCos(rs + 1), ringSin(rs + 1);
  for (int j = 0; j <= rs; ++j) {
    const double v = static_cast<double>(j) / rs * kTwoPi;
    ringCos[j] = pmath::cos(v);
    ringSin[j] = pmath::sin(v);
  }
  const std::size_t vertices = static_cast<std::size_t>(ts + 1) * (rs + 1);
  g.position.resize(3 * vertices);
  g.normal.resize(3 * vertices);
  g.uv.resize(2 * vertices);
  float* pos = g.position.data();
  float* nor = g.normal.data();
  float* tex = g.uv.data();
  for (int i = 0; i <= ts; ++i) {
    // A closed tube's last ring reuses sample 0's point and frame so the seam matches exactly.
    const int f = (closed && i == ts) ? 0 : i;
    const Vec3 p = curve.pointAt(static_cast<double>(f) / ts);
    const Vec3& N = frames.normals[f];
    const Vec3& B = frames.binormals[f];
    const auto u = static_cast<float>(static_cast<double>(i) / ts);
    for (int j = 0; j <= rs; ++j) {
      // The ring direction turns from −N through B, and doubles as the vertex normal.
      const Vec3 dir = normalize(N * -ringCos[j] + B * ringSin[j]);
      const Vec3 at = p + dir * radius;
      *pos++ = static_cast<float>(at.x);
      *pos++ = static_cast<float>(at.y);
      *pos++ = static_cast<float>(at.z);
      *nor++ = static_cast<float>(dir.x);
      *nor++ = static_cast<float>(dir.y);
      *nor++ = static_cast<float>(dir.z);
      *tex++ = u;
      *tex++ = static_cast<float>(static_cast<double>(j) / rs);
    }
  }
  g.indices.resize(6 * static_cast<std::size_t>(ts) * rs);
  std::uint32_t* out = g.indices.data();
  for (int j = 1; j <= ts; ++j)
    for (int i = 1; i <= rs; ++i) {
      // Ring j−1 and ring j form the triangles (a, b, d) and (b, c, d) per radial step.
      std::uint32_t a = (rs + 1) * (j - 1) + (i - 1), b = (rs + 1) * j + (i - 1);
      std::uint32_t c = (rs + 1) * j + i, d = (rs + 1) * (j - 1) + i;
      *out++ = a;
      *out++ = b;
      *out++ = d;
      *out++ = b;
      *out++ = c;
      *out++ = d;
    }
  return g;
}

Geometry polygonGeometry(const std::vector<Vec2>& outline) {
  Geometry g;
  std::vector<std::uint32_t> tri = triangulatePolygon(outline);
  if (tri.empty()) return g;
  g.reserve(outline.size(), tri.size());
  // Every outline point becomes a vertex, even skipped ones, because the triangle indices refer to
  // the original outline. Raw x, y serve as uv, so a texture repeats once per unit.
  for (const Vec2& p : outline) g.addVertex({p.x, p.y, 0}, {0, 0, 1}, p);
  g.indices = std::move(tri);
  return g;
}

}  // namespace mobris
