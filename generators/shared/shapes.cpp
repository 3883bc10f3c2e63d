/*
 * Builds furniture meshes from plan outlines: rounded-rectangle and elliptical outlines, slabs
 * with rounded edges, struts, boxes, beams, slat rings, rim bands, tubes along polylines and
 * curved sheets. Plan points are Vec2 whose y becomes world z, with height on world y. Slabs and
 * rims are made by stacking rings of equal point count and stitching consecutive rings with the
 * shared strip builder, then adding flat caps where needed. UVs are measured in metres and divided
 * by a tile size, so textures keep one scale across pieces. Sizes, counts and detail are checked
 * first, and unusable input gives an empty geometry instead of undefined values.
 */
#include "generators/shared/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "procedural/mesh/primitives.h"
#include "procedural/portable_math.h"

namespace mobris::furniture {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;

// Counts and sizes read defensively: a value that is not a usable number takes
// the fallback, so nothing undefined (a NaN cast to int) can happen downstream.
double safeDetail(double detail) {
  // Detail is capped at 16, and a NaN, zero or negative value becomes 1; for example, 40 gives 16.
  return std::isfinite(detail) && detail > 0 ? std::min(detail, 16.0) : 1.0;
}
double safeTile(double tile) { return std::isfinite(tile) && tile > 0 ? tile : 0.3; }
bool positive(double v) { return std::isfinite(v) && v > 0; }
int clampCount(int n, int lo, int hi) { return std::clamp(n, lo, hi); }
// The clamp comes before rounding, so lround never sees a value outside the int range, and NaN
// yields the lower bound.
int roundCount(double v, int lo, int hi) {
  if (!std::isfinite(v)) return lo;
  return static_cast<int>(std::lround(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi))));
}

// Unit vector; the zero vector stays zero.
Vec2 unit(Vec2 v) {
  double l = length(v);
  return l > 0 ? v * (1 / l) : Vec2{};
}

// Angle between two directions from 0 to π, safe for unnormalised rounding.
double angleBetween(Vec2 a, Vec2 b) { return pmath::acos(std::clamp(dot(a, b), -1.0, 1.0)); }
double angleBetween(Vec3 a, Vec3 b) { return pmath::acos(std::clamp(dot(a, b), -1.0, 1.0)); }

Vec3 plan(Vec2 p, double y) { return {p.x, y, p.y}; }

bool finiteOutline(const Outline& o) {
  for (Vec2 p : o)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Appends the triangles of quad strips between consecutive rows of vertices.
// Row r, column j is `rows[r][j]`; each quad (a = [r][j], b = [r][j+1],
// c = [r+1][j+1], d = [r+1][j]) becomes (a, d, b), (b, d, c), which faces the
// side where (d − a) × (b − a) points.
void stripTriangles(Geometry& g, const std::vector<std::vector<std::uint32_t>>& rows) {
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    const auto& lo = rows[r];
    const auto& hi = rows[r + 1];
    // Rows of unequal length are stitched only across the columns both rows have.
    for (std::size_t j = 0; j + 1 < lo.size() && j + 1 < hi.size(); ++j) {
      g.addTriangle(lo[j], hi[j], lo[j + 1]);
      g.addTriangle(lo[j + 1], hi[j], hi[j + 1]);
    }
  }
}

// A flat cap over the outline at height y facing +y (up) or −y, non-indexed.
Geometry cap(const Outline& outline, double y, bool up, double tile) {
  Geometry g;
  std::vector<std::uint32_t> tri = triangulatePolygon(outline);
  g.reserve(tri.size());
  const Vec3 normal{0, up ? 1.0 : -1.0, 0};
  for (std::size_t t = 0; t + 2 < tri.size(); t += 3) {
    Vec2 a = outline[tri[t]], b = outline[tri[t + 1]], c = outline[tri[t + 2]];
    // A plan triangle with positive (x, z) area faces −y.
    bool facesDown = cross(b - a, c - a) > 0;
    // Swaps two corners when the triangle's facing disagrees with the side asked for, so every cap
    // triangle faces the same way; UVs are the plan position in tiles.
    if (facesDown == up) std::swap(b, c);
    for (Vec2 p : {a, b, c}) g.addVertex(plan(p, y), normal, {p.x / tile, p.y / tile});
  }
  return g;
}

// The triangles of a non-indexed geometry whose corners all have a normal.
// Rings with coincident points (a corner radius below the edge rounding) leave
// triangles of no area, which have no normal to give; they are dropped.
Geometry withoutZeroNormals(Geometry g) {
  // Indexed geometry shares vertices between triangles, so it is returned untouched.
  if (g.indexed()) return g;
  const std::size_t tris = g.vertexCount() / 3;
  auto zero = [&](std::size_t v) {
    return g.normal[3 * v] == 0 && g.normal[3 * v + 1] == 0 && g.normal[3 * v + 2] == 0;
  };
  std::size_t kept = 0;
  for (std::size_t t = 0; t < tris; ++t) {
    // A triangle is dropped only when all three of its normals are zero; kept triangles are packed
    // forward in order, in place.
    if (zero(3 * t) && zero(3 * t + 1) && zero(3 * t + 2)) continue;
    if (kept != t) {
      for (int c = 0; c < 3; ++c) {
        const std::size_t from = 3 * t + c, to = 3 * kept + c;
        for (int k = 0; k < 3; ++k) {
          g.position[3 * to + k] = g.position[3 * from + k];
          g.normal[3 * to + k] = g.normal[3 * from + k];
          if (g.hasColor()) g.color[3 * to + k] = g.color[3 * from + k];
        }
        for (int k = 0; k < 2 && g.hasUv(); ++k) g.uv[2 * to + k] = g.uv[2 * from + k];
      }
    }
    ++kept;
  }
  // Each triangle keeps 9 position, 9 normal and 9 colour floats and 6 UV floats.
  g.position.resize(9 * kept);
  g.normal.resize(9 * kept);
  if (g.hasUv()) g.uv.resize(6 * kept);
  if (g.hasColor()) g.color.resize(9 * kept);
  return g;
}

}  // namespace

std::vector<MeshPart> finishPieces(std::vector<Piece> pieces, bool flat) {
  std::vector<MeshPart> parts;
  parts.reserve(pieces.size());
  for (Piece& piece : pieces) {
    // Pieces without triangles produce no part; pieces marked finalNormals keep their own normals,
    // and the rest get creased normals with angle 0 when flat.
    if (piece.geometry.empty() || piece.geometry.triangleCount() == 0) continue;
    MeshPart part;
    part.name = std::move(piece.name);
    part.mat = std::move(piece.slot);
    part.geometry = piece.finalNormals ? std::move(piece.geometry)
                                       : creasedNormals(std::move(piece.geometry), flat ? 0 : kCreaseAngle);
    parts.push_back(std::move(part));
  }
  return parts;
}

double signedArea(const Outline& outline) {
  // Shoelace sum, positive for a counter-clockwise outline; the unit square
  // (0,0),(1,0),(1,1),(0,1) gives 1.
  double a = 0;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) a += cross(outline[i], outline[(i + 1) % n]);
  return a / 2;
}

Outline shapeOutline(std::string_view shape, double w, double d, double r, double inset,
                     double detail) {
  detail = safeDetail(detail);
  if (!std::isfinite(inset)) inset = 0;
  // "ret" gives a rectangle with rounded corners, "redonda" a circle of diameter w, and any other
  // shape an ellipse of w by d, all centred on the origin.
  const bool rect = shape == "ret";
  const double hx = w / 2 - inset;
  const double hz = (shape == "redonda" ? w : d) / 2 - inset;
  // An inset that reaches the middle would turn the outline inside out.
  if (!positive(hx) || !positive(hz)) return {};
  Outline out;
  if (rect) {
    // The corner radius shrinks with the inset, so inset rings stay parallel to the outline; for
    // example, r 0.05 with inset 0.02 gives 0.03, never more than half a side.
    const double rr = std::isfinite(r) ? std::max(0.0, std::min({r - inset, hx, hz})) : 0.0;
    // The point count depends on r, not rr, so every inset ring of one slab has the same count
    // even when rr reaches 0 and a corner's points coincide; detail 1 gives 9 points per corner,
    // 36 in all.
    const int n = std::isfinite(r) && r > 0.00001 ? roundCount(9 * detail, 2, 1000) : 1;
    if (n == 1) return {{hx, hz}, {-hx, hz}, {-hx, -hz}, {hx, -hz}};
    const double cx = hx - rr, cz = hz - rr;
    const Vec2 centres[4] = {{cx, cz}, {-cx, cz}, {-cx, -cz}, {cx, -cz}};
    out.reserve(4 * n);
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < n; ++i) {
        // Corner k sweeps from kπ/2 to (k+1)π/2 with both ends included, so the outline runs
        // counter-clockwise starting at (hx, cz).
        double a = kHalfPi * k + static_cast<double>(i) / (n - 1) * kHalfPi;
        out.push_back(centres[k] + Vec2{pmath::cos(a), pmath::sin(a)} * rr);
      }
    return out;
  }
  // 64 points per unit of detail, at least 12; safeDetail keeps this at or below 1024.
  const int count = std::max(12, roundCount(64 * detail, 12, 4096));
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    double a = static_cast<double>(i) / count * 2 * kPi;
    out.push_back({pmath::cos(a) * hx, pmath::sin(a) * hz});
  }
  return out;
}

// Moves each vertex along the bisector of the left normals of its two edges, which point inward on
// a counter-clockwise outline. Dividing by the cosine of half the turn keeps both edges `distance`
// away; a right angle moves the vertex 1.414 × distance, and the 0.35 floor limits sharp corners
// to about 2.86 × distance.
Outline miterShrink(const Outline& outline, double distance) {
  if (!positive(distance)) return outline;
  const std::size_t n = outline.size();
  Outline out(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 a = outline[(i + n - 1) % n], p = outline[i], b = outline[(i + 1) % n];
    Vec2 dIn = unit(p - a), dOut = unit(b - p);
    Vec2 nA{-dIn.y, dIn.x}, nB{-dOut.y, dOut.x};
    Vec2 m = unit(nA + nB);
    out[i] = p + m * (distance / std::max(dot(m, nA), 0.35));
  }
  return out;
}

Geometry roundedSlab(const SlabSpec& s) {
  const double detail = safeDetail(s.detail);
  const double tile = safeTile(s.tile);
  if (!positive(s.h) || !std::isfinite(s.y0)) return {};
  // Depth is w for "redonda"; with a polygon, both sizes come from its bounding box and only limit
  // the edge radius.
  double w = s.w, dPrime = s.shape == "redonda" ? s.w : s.d;
  if (s.polygon) {
    if (s.polygon->size() < 3 || !finiteOutline(*s.polygon)) return {};
    double x0 = s.polygon->front().x, x1 = x0, z0 = s.polygon->front().y, z1 = z0;
    for (Vec2 p : *s.polygon) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      z0 = std::min(z0, p.y), z1 = std::max(z1, p.y);
    }
    w = x1 - x0;
    dPrime = z1 - z0;
  }
  // A plan given the other way round is turned so the side faces out.
  std::optional<Outline> given;
  if (s.polygon) {
    given = *s.polygon;
    // A clockwise plan is reversed so the shrink moves inward and the stitched side faces out.
    if (signedArea(*given) < 0) std::reverse(given->begin(), given->end());
  }
  if (!positive(w) || !positive(dPrime)) return {};

  // Edge radius: never past half the height or a quarter of the smaller plan
  // size, so the two quarter rounds cannot cross; no room at all means none.
  double e = std::isfinite(s.e) ? s.e : 0;
  // For example, h 0.04 with a plan of 1 × 0.6 gives a bound of min(0.0199, 0.15) = 0.0199, so an
  // asked radius of 0.03 becomes 0.0199.
  const double bound = std::min(s.h / 2 - 0.0001, std::min(w, dPrime) / 4);
  e = bound > 0 ? std::clamp(e, 0.0, bound) : 0;
  // q segments per quarter round, 4 per unit of detail.
  const int q = e > 0 ? std::max(1, roundCount(4 * detail, 1, 64)) : 0;

  struct Ring {
    double inset;
    double y;
  };
  std::vector<Ring> profile;
  if (q > 0) {
    // Bottom quarter round: t = 0 is inset e at y0, and t = π/2 is inset 0 at y0 + e. The top
    // round then runs from inset 0 at y0 + h − e to inset e at the top, and the strip between the
    // two rounds is the straight vertical side.
    for (int i = 0; i <= q; ++i) {
      double t = static_cast<double>(i) / q * kHalfPi;
      profile.push_back({e * (1 - pmath::sin(t)), s.y0 + e * (1 - pmath::cos(t))});
    }
    for (int i = 0; i <= q; ++i) {
      double t = static_cast<double>(i) / q * kHalfPi;
      profile.push_back({e * (1 - pmath::cos(t)), s.y0 + s.h - e + e * pmath::sin(t)});
    }
  } else {
    // With no edge radius, two full-size rings make a plain vertical side.
    profile = {{0, s.y0}, {0, s.y0 + s.h}};
  }

  std::vector<Outline> rings;
  rings.reserve(profile.size());
  for (const Ring& r : profile) {
    Outline o = given ? miterShrink(*given, r.inset)
                          : shapeOutline(s.shape, s.w, s.d, s.r, r.inset, detail);
    // Stitching needs equal columns, so one short or mismatched ring drops the whole slab.
    if (o.size() < 3 || (!rings.empty() && o.size() != rings.front().size())) return {};
    rings.push_back(std::move(o));
  }

  // Side: each ring closed by repeating its first point.
  Geometry side;
  const std::size_t count = rings.front().size();
  side.reserve(rings.size() * (count + 1), (rings.size() - 1) * count * 6);
  std::vector<std::vector<std::uint32_t>> rows;
  // v is the length along the profile and u the length around the ring, both divided by the tile
  // for UVs.
  double v = 0;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (k > 0)
      v += pmath::hypot(profile[k].inset - profile[k - 1].inset, profile[k].y - profile[k - 1].y);
    std::vector<std::uint32_t> row;
    row.reserve(count + 1);
    double u = 0;
    // count + 1 columns repeat the first point, so the seam closes with its own u value.
    for (std::size_t j = 0; j <= count; ++j) {
      Vec2 p = rings[k][j % count];
      if (j > 0) u += length(p - rings[k][j - 1]);
      row.push_back(side.addVertex(plan(p, profile[k].y), {}, {u / tile, v / tile}));
    }
    rows.push_back(std::move(row));
  }
  // The rows rise, and with a positive-area plan (d − a) × (b − a) points out.
  stripTriangles(side, rows);
  std::vector<Geometry> all;
  // Only the side gets creased normals and loses its no-area triangles; the bottom cap faces down
  // at the lowest ring, the top cap up at the highest.
  all.push_back(withoutZeroNormals(creasedNormals(side, s.flat ? 0 : kCreaseAngle)));
  all.push_back(cap(rings.front(), profile.front().y, false, tile));
  all.push_back(cap(rings.back(), profile.back().y, true, tile));
  return merge(all);
}

Geometry strut(Vec3 a, Vec3 b, double r0, double r1, bool square, int sides, double tile) {
  tile = safeTile(tile);
  const Vec3 axis = b - a;
  const double len = length(axis);
  if (!positive(len) || !std::isfinite(r0) || !std::isfinite(r1)) return {};
  r0 = std::max(r0, 0.0);
  r1 = std::max(r1, 0.0);
  // Both radii zero leaves nothing to build.
  if (r0 == 0 && r1 == 0) return {};
  // A square section uses 4 sides of circumradius r·√2, turned π/4, so its faces lie r from the
  // axis and it is 2r across; the UVs use its perimeter 8r.
  const double scale = square ? std::numbers::sqrt2 : 1.0;
  const int n = square ? 4 : clampCount(sides, 3, 256);
  Geometry g = cylinderGeometry(r1 * scale, r0 * scale, len, n, 1, false, square ? kPi / 4 : 0);
  const double around = (square ? 8.0 : 2 * kPi) * std::max(r0, r1);
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    g.uv[2 * i] = static_cast<float>(g.uv[2 * i] * around / tile);
    g.uv[2 * i + 1] = static_cast<float>(g.uv[2 * i + 1] * len / tile);
  }
  // The cylinder is rotated from +y onto the axis and moved to the midpoint of a and b.
  g.applyMatrix(Mat4::translation(lerp(a, b, 0.5)) * Mat4::fromUnitVectors({0, 1, 0}, axis / len));
  return g;
}

Geometry tiledBox(Vec3 centre, Vec3 size, double tile) {
  tile = safeTile(tile);
  if (!positive(size.x) || !positive(size.y) || !positive(size.z)) return {};
  Geometry g = boxGeometry(size.x, size.y, size.z);
  // u is scaled by the largest box size and v by the smallest, the same on every face.
  const double su = std::max({size.x, size.y, size.z}) / tile;
  const double sv = std::min({size.x, size.y, size.z}) / tile;
  for (std::size_t i = 0; i < g.vertexCount(); ++i) {
    g.uv[2 * i] = static_cast<float>(g.uv[2 * i] * su);
    g.uv[2 * i + 1] = static_cast<float>(g.uv[2 * i + 1] * sv);
  }
  g.translate(centre);
  return g;
}

Geometry beam(Vec3 a, Vec3 b, double width, double height, double tile, Vec3 up) {
  const Vec3 d = b - a;
  const double len = length(d);
  if (!positive(len) || !positive(width) || !positive(height)) return {};
  const Vec3 o = d / len;
  auto across = [&](Vec3 ref) { return ref - o * dot(ref, o); };
  // Height follows the part of `up` across the beam; when up is parallel to a→b, world x and then
  // world y are tried instead.
  Vec3 c = across(up);
  // The negated comparison also catches NaN.
  if (!(dot(c, c) >= 1e-8)) c = across({1, 0, 0});
  if (!(dot(c, c) >= 1e-8)) c = across({0, 1, 0});  // a→b along x with no usable up
  c = normalize(c);
  const Vec3 l = cross(o, c);
  Geometry g = tiledBox({}, {len, height, width}, tile);
  Mat4 m;
  const Vec3 mid = lerp(a, b, 0.5);
  // The matrix columns map the box's x (length), y (height) and z (width) onto o, c and l, and
  // move its centre to the midpoint.
  const Vec3 cols[4] = {o, c, l, mid};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 3; ++row) m.at(row, col) = cols[col][row];
  g.applyMatrix(m);
  return g;
}

Geometry slatRing(const Outline& outline, double sw, double gap, double sd, double y0, double h,
                  double tile) {
  if (!positive(sw) || !positive(sd) || !positive(h) || !std::isfinite(y0) ||
      !finiteOutline(outline))
    return {};
  struct Edge {
    Vec2 a;
    Vec2 t;
    double len;
  };
  std::vector<Edge> edges;
  double perimeter = 0;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n && n >= 2; ++i) {
    Vec2 a = outline[i], b = outline[(i + 1) % n];
    double len = length(b - a);
    if (len < 0.000001) continue;
    edges.push_back({a, (b - a) * (1 / len), len});
    perimeter += len;
  }
  if (edges.empty()) return {};
  const double step = sw + (std::isfinite(gap) ? gap : 0);
  // One slat per sw + gap of perimeter, but never fewer than 6, and never so
  // many that a degenerate slat size makes the build endless.
  constexpr double kMaxSlats = 4096;
  // For example, a 4 m perimeter with sw 0.08 and gap 0.02 gives 40 slats, 0.1 m apart.
  const double wanted = step > 0 ? std::floor(perimeter / step) : 6;
  const int count = static_cast<int>(std::clamp(wanted, 6.0, kMaxSlats));
  const double spacing = perimeter / count;

  std::vector<Geometry> slats;
  slats.reserve(count);
  std::size_t e = 0;
  double edgeStart = 0;
  for (int k = 0; k < count; ++k) {
    // Each slat sits in the middle of its share of the perimeter. Positions only grow, so the edge
    // cursor only moves forward, and the clamp absorbs rounding past the last edge.
    double pos = (k + 0.5) * spacing;
    while (e + 1 < edges.size() && pos > edgeStart + edges[e].len) edgeStart += edges[e++].len;
    const Edge& edge = edges[e];
    double along = std::clamp(pos - edgeStart, 0.0, edge.len);
    Vec2 p = edge.a + edge.t * along;
    // The left normal is the inside for a counter-clockwise outline, so the slat depth sd sits
    // inside the line.
    Vec2 inward{-edge.t.y, edge.t.x};
    Vec2 c = p + inward * (sd / 2);
    Geometry slat = tiledBox({}, {sw, h, sd}, tile);
    // Turns the box so its sw width lies along the edge before moving it to the slat's centre.
    slat.rotateY(pmath::atan2(-edge.t.y, edge.t.x));
    slat.translate(c.x, y0 + h / 2, c.y);
    slats.push_back(std::move(slat));
  }
  return merge(slats);
}

Geometry rimBand(const Outline& outer, const Outline& inner, double y, double h, double tile) {
  tile = safeTile(tile);
  const std::size_t count = outer.size();
  if (count < 3 || inner.size() != count || !positive(h) || !std::isfinite(y) ||
      !finiteOutline(outer) || !finiteOutline(inner))
    return {};
  struct RingAt {
    const Outline* outline;
    double y;
  };
  // Three strips go outer bottom to outer top (wall), outer top to inner top (lip) and inner top
  // to inner bottom (inner wall); there is no bottom face, and both outlines need the same point
  // count.
  const RingAt rings[4] = {{&outer, y}, {&outer, y + h}, {&inner, y + h}, {&inner, y}};
  Geometry g;
  g.reserve(6 * (count + 1), 18 * count);
  double v = 0;
  for (int strip = 0; strip < 3; ++strip) {
    const RingAt& from = rings[strip];
    const RingAt& to = rings[strip + 1];
    // The v step for a strip is measured between the first points of its two rings only.
    double step = pmath::hypot(length((*to.outline)[0] - (*from.outline)[0]), to.y - from.y);
    std::vector<std::vector<std::uint32_t>> rows(2);
    double u = 0;
    for (std::size_t j = 0; j <= count; ++j) {
      if (j > 0) u += length((*from.outline)[j % count] - (*from.outline)[j - 1]);
      rows[0].push_back(g.addVertex(plan((*from.outline)[j % count], from.y), {}, {u / tile, v / tile}));
      rows[1].push_back(g.addVertex(plan((*to.outline)[j % count], to.y), {}, {u / tile, (v + step) / tile}));
    }
    // Outer wall out, lip up, inner wall towards the middle.
    stripTriangles(g, rows);
    v += step;
  }
  return g;
}

Outline roundCorners(const Outline& polygon, double radius, int steps) {
  if (!positive(radius) || polygon.size() < 3) return polygon;
  steps = clampCount(steps, 1, 256);
  const std::size_t n = polygon.size();
  Outline out;
  out.reserve(n * (steps + 1));
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 a = polygon[(i + n - 1) % n], v = polygon[i], b = polygon[(i + 1) % n];
    Vec2 ua = unit(a - v), ub = unit(b - v);
    double theta = angleBetween(ua, ub);
    // Each corner becomes a quadratic Bézier with its control point at the corner. The tangent
    // distance radius/tan(θ/2) equals the radius for a right angle, and it is held to 49% of each
    // adjacent edge so neighbouring curves cannot overlap; a non-finite value falls back to no
    // rounding.
    double m = std::min({radius / pmath::tan(theta / 2), 0.49 * length(a - v), 0.49 * length(b - v)});
    if (!std::isfinite(m)) m = 0;
    Vec2 p0 = v + ua * m, p2 = v + ub * m;
    for (int k = 0; k <= steps; ++k) {
      double t = static_cast<double>(k) / steps;
      out.push_back(p0 * ((1 - t) * (1 - t)) + v * (2 * t * (1 - t)) + p2 * (t * t));
    }
  }
  return out;
}

std::vector<Vec3> filletPolyline(const std::vector<Vec3>& points, double radius, int steps) {
  if (points.size() < 3 || !positive(radius)) return points;
  // Yields steps + 1 points per corner, n·(steps + 1) in all.
  steps = clampCount(steps, 1, 256);
  const std::size_t n = points.size();
  std::vector<Vec3> out;
  out.reserve(n * (steps + 1));
  out.push_back(points.front());
  for (std::size_t i = 1; i + 1 < n; ++i) {
    Vec3 a = points[i - 1], v = points[i], b = points[i + 1];
    double la = distance(a, v), lb = distance(b, v);
    Vec3 ua = normalize(a - v), ub = normalize(b - v);
    double theta = angleBetween(ua, ub);
    // Zero-length neighbours and nearly straight or undefined turns keep the point unchanged.
    if (la < 0.000001 || lb < 0.000001 || theta > kPi - 0.01 || !(theta > 0)) {
      out.push_back(v);
      continue;
    }
    // The end points are not rounded, so the first and last segments may give up to 95% of their
    // length, while inner segments give 48% to each of their two corners.
    double k1 = i - 1 == 0 ? 0.95 : 0.48;
    double k2 = i + 1 == n - 1 ? 0.95 : 0.48;
    double m = std::min({radius / pmath::tan(theta / 2), la * k1, lb * k2});
    Vec3 p0 = v + ua * m, p2 = v + ub * m;
    for (int k = 0; k <= steps; ++k) {
      double t = static_cast<double>(k) / steps;
      out.push_back(p0 * ((1 - t) * (1 - t)) + v * (2 * t * (1 - t)) + p2 * (t * t));
    }
  }
  out.push_back(points.back());
  return out;
}

Geometry polylineTube(const std::vector<Vec3>& points, double radius, int sides, double tile,
                      bool caps) {
  tile = safeTile(tile);
  const std::size_t n = points.size();
  if (n < 2 || !positive(radius)) return {};
  for (Vec3 p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return {};
  sides = clampCount(sides, 3, 256);

  Geometry g;
  g.reserve(n * (sides + 1) + (caps ? 2 * (sides + 1) : 0), 6 * (n - 1) * sides + (caps ? 6 * sides : 0));
  std::vector<std::vector<std::uint32_t>> rows;
  rows.reserve(n);
  Vec3 ref;
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The tangent is a central difference, one-sided at the two ends.
    Vec3 t = normalize(points[std::min(i + 1, n - 1)] - points[i == 0 ? 0 : i - 1]);
    if (i == 0) ref = std::abs(t.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    if (i > 0) s += distance(points[i], points[i - 1]);
    // The previous ring's second axis serves as the reference, so the frame turns little from ring
    // to ring and the tube does not twist.
    Vec3 f = normalize(cross(t, ref));
    if (length(f) == 0) f = normalize(cross(t, std::abs(t.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
    Vec3 gdir = normalize(cross(f, t));
    // A point without a direction (a repeated point) keeps the frame it had.
    if (length(gdir) > 0) ref = gdir;
    std::vector<std::uint32_t> row;
    row.reserve(sides + 1);
    for (int j = 0; j <= sides; ++j) {
      double phi = static_cast<double>(j) / sides * 2 * kPi;
      // u is the arc length around the circle and v the length along the path, both in tiles.
      Vec3 dir = f * pmath::cos(phi) + gdir * pmath::sin(phi);
      row.push_back(g.addVertex(points[i] + dir * radius, dir,
                                {phi * radius / tile, s / tile}));
    }
    rows.push_back(std::move(row));
  }
  stripTriangles(g, rows);
  if (caps) {
    for (int end = 0; end < 2; ++end) {
      const auto& row = end == 0 ? rows.front() : rows.back();
      // Caps are fans around an end point with a zero normal, wound opposite ways at the two ends.
      std::uint32_t centre = g.addVertex(end == 0 ? points.front() : points.back(), {}, {0, 0});
      for (int j = 0; j < sides; ++j) {
        if (end == 0)
          g.addTriangle(centre, row[j], row[j + 1]);
        else
          g.addTriangle(centre, row[j + 1], row[j]);
      }
    }
  }
  // A tube turned inside out by its frames is turned back as a whole.
  if (g.indices.size() >= 3) {
    Vec3 a = g.vertex(g.indices[0]), b = g.vertex(g.indices[1]), c = g.vertex(g.indices[2]);
    // If the first triangle's normal points towards the first path point, all triangles are
    // flipped.
    if (dot(cross(b - a, c - a), a - points.front()) < 0)
      for (std::size_t k = 0; k + 2 < g.indices.size(); k += 3) std::swap(g.indices[k + 1], g.indices[k + 2]);
  }
  return g;
}

Geometry curvedSheet(const std::vector<SheetSection>& sections, double thickness, int across,
                     double tile) {
  tile = safeTile(tile);
  const std::size_t rowsN = sections.size();
  if (rowsN < 2 || !positive(thickness)) return {};
  across = clampCount(across, 1, 256);
  const std::size_t cols = static_cast<std::size_t>(across) + 1;
  std::vector<Vec3> grid(rowsN * cols);
  auto at = [&](std::size_t i, std::size_t j) -> Vec3& { return grid[i * cols + j]; };
  for (std::size_t i = 0; i < rowsN; ++i) {
    const SheetSection& sec = sections[i];
    for (std::size_t j = 0; j < cols; ++j) {
      double c = 2.0 * j / across - 1;
      // c runs from −1 to 1 across the section; the offset curl·c² along n lifts both long edges
      // by `curl` while the centre line stays on p.
      at(i, j) = sec.p + sec.side * (c * sec.w / 2) + sec.n * (sec.curl * c * c);
    }
  }
  std::vector<Vec3> normals(grid.size());
  for (std::size_t i = 0; i < rowsN; ++i)
    for (std::size_t j = 0; j < cols; ++j) {
      Vec3 acrossDiff = at(i, std::min(j + 1, cols - 1)) - at(i, j == 0 ? 0 : j - 1);
      Vec3 alongDiff = at(std::min(i + 1, rowsN - 1), j) - at(i == 0 ? 0 : i - 1, j);
      // Normals come from central differences across and along the grid, flipped to agree with
      // each section's n.
      Vec3 nrm = normalize(cross(acrossDiff, alongDiff));
      if (dot(nrm, sections[i].n) < 0) nrm = -nrm;
      normals[i * cols + j] = nrm;
    }

  Geometry g;
  g.reserve(2 * grid.size(), 12 * grid.size());
  std::vector<std::uint32_t> front(grid.size()), back(grid.size());
  double s = 0;
  for (std::size_t i = 0; i < rowsN; ++i) {
    if (i > 0) s += distance(sections[i].p, sections[i - 1].p);
    for (std::size_t j = 0; j < cols; ++j) {
      std::size_t k = i * cols + j;
      Vec2 uv{(static_cast<double>(j) / across - 0.5) * sections[i].w / tile, s / tile};
      front[k] = g.addVertex(grid[k] + normals[k] * (thickness / 2), normals[k], uv);
      // Front and back layers sit half the thickness either side of the mid-surface, with shared
      // UVs and opposite normals.
      back[k] = g.addVertex(grid[k] - normals[k] * (thickness / 2), -normals[k], uv);
    }
  }
  // A quad (e, t, n, r) wound to face `want`.
  auto quad = [&](std::uint32_t e, std::uint32_t t, std::uint32_t n, std::uint32_t r, Vec3 want) {
    Vec3 pe = g.vertex(e), pt = g.vertex(t), pn = g.vertex(n);
    // Each quad picks its winding by comparing its own geometric normal with `want`, so facing
    // does not depend on the grid's handedness.
    if (dot(cross(pt - pe, pn - pe), want) >= 0) {
      g.addTriangle(e, t, n);
      g.addTriangle(e, n, r);
    } else {
      g.addTriangle(e, n, t);
      g.addTriangle(e, r, n);
    }
  };
  auto idx = [&](std::size_t i, std::size_t j) { return i * cols + j; };
  for (std::size_t i = 0; i + 1 < rowsN; ++i)
    for (std::size_t j = 0; j + 1 < cols; ++j) {
      Vec3 want = normals[idx(i, j)] + normals[idx(i, j + 1)] + normals[idx(i + 1, j + 1)] +
                  normals[idx(i + 1, j)];
      quad(front[idx(i, j)], front[idx(i, j + 1)], front[idx(i + 1, j + 1)], front[idx(i + 1, j)], want);
      quad(back[idx(i, j)], back[idx(i, j + 1)], back[idx(i + 1, j + 1)], back[idx(i + 1, j)], -want);
    }
  // Long borders, facing outward across the sheet.
  for (std::size_t i = 0; i + 1 < rowsN; ++i) {
    for (std::size_t j : {std::size_t{0}, cols - 1}) {
      std::size_t other = j == 0 ? 1 : cols - 2;
      Vec3 want = at(i, j) - at(i, other);
      // Border quads join the front and back layers along each long edge, with `want` pointing
      // from the neighbouring column out to the edge.
      quad(front[idx(i, j)], front[idx(i + 1, j)], back[idx(i + 1, j)], back[idx(i, j)], want);
    }
  }
  // End borders, facing outward along the sheet.
  for (std::size_t i : {std::size_t{0}, rowsN - 1}) {
    std::size_t other = i == 0 ? 1 : rowsN - 2;
    for (std::size_t j = 0; j + 1 < cols; ++j) {
      Vec3 want = at(i, j) - at(other, j);
      // Caps both ends the same way, using the row next to each end to point outward.
      quad(front[idx(i, j)], front[idx(i, j + 1)], back[idx(i, j + 1)], back[idx(i, j)], want);
    }
  }
  return g;
}

}  // namespace mobris::furniture
