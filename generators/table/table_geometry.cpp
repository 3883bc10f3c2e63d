/*
 * Builds a table mesh from a stored config. buildTableGeometry reads sizes, materials and quality
 * into a Table record. It then adds the top, an optional rim and one base family (legged,
 * path-mode or straight), and each piece is stored under a name and a material slot. finishPieces
 * merges the pieces, and the bounds and placement slot are computed from the same record. Path
 * mode is on only when a band polygon exists, so every path branch may dereference it. panelStrip
 * sweeps a thin wall along sampled outline points and is used for path-mode cabinet doors.
 */
#include "generators/table/table_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "generators/shared/path_band.h"
#include "generators/table/table_roll.h"
#include "procedural/materials/library.h"
#include "procedural/rounding.h"
#include "procedural/portable_math.h"

namespace mobris::furniture {

namespace {

// Maps a plan point to 3D at height y: plan x stays x, plan y becomes z.
Vec3 plan3(Vec2 p, double y) { return {p.x, y, p.y}; }

// Two triangles over the quad a, b, c, d, wound so the face looks along `want`.
void addQuad(Geometry& g, const Vec3 (&p)[4], const Vec2 (&uv)[4], Vec3 want) {
  // Every quad gets four fresh vertices, so neighbouring quads never share UVs or normals.
  std::uint32_t i[4];
  for (int k = 0; k < 4; ++k) i[k] = g.addVertex(p[k], {}, uv[k]);
  // If the first triangle's normal (p1−p0)×(p2−p0) points along `want`, the order is kept;
  // otherwise both triangles are reversed. A zero dot product, as on a degenerate quad, keeps the
  // order.
  if (dot(cross(p[1] - p[0], p[2] - p[0]), want) >= 0) {
    g.addTriangle(i[0], i[1], i[2]);
    g.addTriangle(i[0], i[2], i[3]);
  } else {
    g.addTriangle(i[0], i[2], i[1]);
    g.addTriangle(i[0], i[3], i[2]);
  }
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// Sweeps a wall from offset o to o+t along each sample's normal, between heights y0 and y0+h. Each
// segment gets outer, inner, top and bottom faces, and two end caps close the strip. Fewer than
// two samples, a non-positive t or h, or any non-finite input returns empty geometry.
Geometry panelStrip(const std::vector<StripSample>& samples, double o, double t, double y0, double h,
                    double tile) {
  Geometry g;
  const std::size_t m = samples.size();
  // The `!(t > 0)` form also rejects NaN.
  if (m < 2 || !(t > 0) || !(h > 0) || !finite(o) || !finite(t) || !finite(y0) || !finite(h)) return g;
  // Falls back to the same 0.3 tile that tileOf uses for unknown materials.
  if (!(tile > 0) || !finite(tile)) tile = 0.3;
  for (const auto& s : samples)
    if (!finite(s.q.x) || !finite(s.q.y) || !finite(s.n.x) || !finite(s.n.y) || !finite(s.s)) return g;
  const double y1 = y0 + h;
  // Offsets scale the sample normal as given; it is not normalised here.
  auto inner = [&](std::size_t i) { return samples[i].q + samples[i].n * o; };
  auto outer = [&](std::size_t i) { return samples[i].q + samples[i].n * (o + t); };
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const StripSample& a = samples[i];
    const StripSample& b = samples[i + 1];
    // Coincident samples would give zero-area quads, so they are skipped.
    if (length(b.q - a.q) < 1e-9) continue;
    // Only the sign of the dot product in addQuad matters, so the two normals are summed without
    // normalising.
    const Vec2 nm = a.n + b.n;
    const Vec3 out{nm.x, 0, nm.y};
    // U runs along the arc position, so texture continues across segments. For example, s = 0.6
    // with tile 0.3 gives u = 2.
    const double ua = a.s / tile, ub = b.s / tile;
    addQuad(g, {plan3(outer(i), y0), plan3(outer(i + 1), y0), plan3(outer(i + 1), y1), plan3(outer(i), y1)},
            {{ua, y0 / tile}, {ub, y0 / tile}, {ub, y1 / tile}, {ua, y1 / tile}}, out);
    addQuad(g, {plan3(inner(i), y0), plan3(inner(i + 1), y0), plan3(inner(i + 1), y1), plan3(inner(i), y1)},
            {{ua, y0 / tile}, {ub, y0 / tile}, {ub, y1 / tile}, {ua, y1 / tile}}, -out);
    // The top and bottom faces map V across the thickness instead of the height.
    const double vi = o / tile, vo = (o + t) / tile;
    addQuad(g, {plan3(inner(i), y1), plan3(inner(i + 1), y1), plan3(outer(i + 1), y1), plan3(outer(i), y1)},
            {{ua, vi}, {ub, vi}, {ub, vo}, {ua, vo}}, {0, 1, 0});
    addQuad(g, {plan3(inner(i), y0), plan3(inner(i + 1), y0), plan3(outer(i + 1), y0), plan3(outer(i), y0)},
            {{ua, vi}, {ub, vi}, {ub, vo}, {ua, vo}}, {0, -1, 0});
  }
  // End faces, looking back along the strip at its start and on at its end.
  auto cap = [&](std::size_t i, Vec2 dir) {
    const double vi = o / tile, vo = (o + t) / tile;
    addQuad(g, {plan3(inner(i), y0), plan3(outer(i), y0), plan3(outer(i), y1), plan3(inner(i), y1)},
            {{vi, y0 / tile}, {vo, y0 / tile}, {vo, y1 / tile}, {vi, y1 / tile}}, {dir.x, 0, dir.y});
  };
  // The start cap faces from sample 1 back toward sample 0, and the end cap faces onward past the
  // last sample.
  cap(0, samples[0].q - samples[1].q);
  cap(m - 1, samples[m - 1].q - samples[m - 2].q);
  return g;
}

}  // namespace mobris::furniture

namespace mobris {

using namespace furniture;

namespace {

constexpr double kPi = std::numbers::pi;

// A material's texture tile size, or 0.3 when the library has no such material or its tile is not
// positive.
double tileOf(const std::string& material) {
  const MaterialDef* def = findMaterial(material);
  return def && def->tile > 0 ? def->tile : 0.3;
}

// Rounds half up to an int; used for leg, door and side counts.
int countOf(double v) { return static_cast<int>(roundHalfUp(v)); }

Vec3 plan3(Vec2 p, double y) { return {p.x, y, p.y}; }

// Returns the zero vector for zero length instead of dividing by zero; callers test for that to
// skip edges.
Vec2 unit2(Vec2 v) {
  const double l = length(v);
  return l > 0 ? v * (1 / l) : Vec2{0, 0};
}

// Everything the pieces are sized from.
struct Table {
  // A copy of the config, read again by the piece builders (rails, apron, shelf, doors).
  Config c;
  // Quality detail; buildTableGeometry makes it finite and positive, falling back to 1. It scales
  // segment counts.
  double detail = 1;
  bool flat = false;
  // Texture tile sizes of the top material and the base material.
  double tt = 0.3, tb = 0.3;
  std::string S;
  // Defaults are overwritten by buildTableGeometry. D equals W for "redonda", T is capped at half
  // of H, and U = H − T is the underside of the top.
  double W = 1, D = 1, H = 0.4, T = 0.03, U = 0.37, E = 0;
  std::string B;
  // True only when path mode is on and makeBand produced a polygon.
  bool P = false;
  PathBand band;
  double x = 0.04;
  // Splay angle in radians; legs lean outward by it.
  double sigma = 0;
  // Side count for round struts: at least 5, and 18 at detail 1.
  int k = 18;
  double inset = 0;
  double corner = 0;
  // Collected in build order; finishPieces consumes them.
  std::vector<Piece> pieces;

  // A leaning leg or post would push the rim of its end below the floor; what
  // lies below is cut flat on it.
  void add(const char* name, const char* slot, Geometry g, bool finalNormals = false) {
    if (g.empty()) return;
    // Positions are flat xyz floats, so indices 1, 4, 7… are heights. Clamping them at 0 cuts
    // anything below the floor flat.
    for (std::size_t i = 1; i < g.position.size(); i += 3) g.position[i] = std::max(g.position[i], 0.0f);
    pieces.push_back({name, slot, std::move(g), finalNormals});
  }

  // Every slab carries the quality detail and flat flag, whichever shape it uses.
  SlabSpec slab(double y0, double h, double e, double tile) const {
    SlabSpec s;
    s.y0 = y0;
    s.h = h;
    s.e = e;
    s.tile = tile;
    s.detail = detail;
    s.flat = flat;
    return s;
  }
  // A slab over a plan shape.
  SlabSpec shaped(const std::string& shape, double w, double d, double r, double y0, double h, double e,
                  double tile) const {
    SlabSpec s = slab(y0, h, e, tile);
    s.shape = shape;
    s.w = w;
    s.d = d;
    s.r = r;
    return s;
  }
  // A slab over a plan polygon.
  SlabSpec over(const Outline& polygon, double y0, double h, double e, double tile) const {
    SlabSpec s = slab(y0, h, e, tile);
    s.polygon = polygon;
    return s;
  }

  // Dereferences the band polygon. It is called only on branches where P is true, which guarantees
  // a polygon.
  const Outline& polygon() const { return *band.polygon; }
};

// The band of a path-mode table: its shape and width; when nothing survives
// the offsets, the band of the straight default path.
bool makeBand(Table& t) {
  // Works on a copy with the effective shape and depth set, so footprint sees D = W for round
  // tops.
  Config bc = t.c;
  bc.set("shape", t.S);
  bc.set("depth", t.D);
  t.band = footprint(bc, t.detail);
  if (!t.band.polygon) {
    // Clearing the path falls back to the straight default path. A false result leaves P false and
    // the straight builders run instead.
    bc.set("path", Value());
    t.band = footprint(bc, t.detail);
  }
  return t.band.polygon.has_value();
}

void buildTop(Table& t) {
  // Path tops follow the band polygon; other tops use the W × D shape outline with the corner
  // radius.
  const SlabSpec s = t.P ? t.over(t.polygon(), t.U, t.T, t.E, t.tt)
                         : t.shaped(t.S, t.W, t.D, t.corner, t.U, t.T, t.E, t.tt);
  t.add("Tampo", "top", roundedSlab(s), true);
}

void buildRim(Table& t) {
  const double rim = t.c.num("rim");
  // Also rejects NaN, so an unset or tiny rim adds nothing.
  if (!(rim > 0.003)) return;
  // The band width is 0.6·T clamped to [0.006, 0.012]; with T = 0.03 the raw 0.018 becomes 0.012.
  const double w = std::min(0.012, std::max(0.006, t.T * 0.6));
  Outline outer, inner;
  if (t.P) {
    outer = t.polygon();
    inner = miterShrink(outer, w);
  } else {
    outer = shapeOutline(t.S, t.W, t.D, t.corner, 0, t.detail);
    inner = shapeOutline(t.S, t.W, t.D, t.corner, w, t.detail);
  }
  // rimBand pairs outer and inner vertices one to one, so the outlines must have the same count.
  if (outer.size() < 3 || inner.size() != outer.size()) return;
  // The band starts 1 mm below the top face and rises rim + 1 mm, overlapping the top so no gap
  // shows.
  t.add("Borda", "top", rimBand(outer, inner, t.H - 0.001, rim + 0.001, t.tt));
}

struct Leg {
  // Plan position of the leg top; phi is the plan direction the leg leans toward.
  Vec2 p;
  double phi = 0;
};

// The shelf of a legged base, widened by the splay so it still meets the legs.
void buildLeggedShelf(Table& t) {
  const double y = std::min(0.12, t.U * 0.3);
  const double th = std::max(0.012, t.T * 0.6);
  // How far a leaning leg has moved outward at shelf height. With a 5° splay, U = 0.39 and y =
  // 0.117: 0.0875 × 0.273 ≈ 0.024, so the shelf grows by about 2.4 cm per side.
  const double r = pmath::tan(t.sigma) * (t.U - y);
  const double e = std::min(t.E, th / 3);
  // In path mode the band shrinks by inset − r, but never by less than 1 mm.
  SlabSpec s = t.P ? t.over(shrink(t.polygon(), std::max(0.001, t.inset - r), t.detail), y, th, e, t.tt)
                   : t.shaped(t.S, t.W - 2 * t.inset + 2 * r, t.D - 2 * t.inset + 2 * r,
                              std::max(0.0, t.corner - t.inset), y, th, e, t.tt);
  t.add("Prateleira", "top", roundedSlab(s), true);
}

// Whether a leg or foot of section `x` standing at p lies under a path top,
// within the slack of the band's polygon. In a fold tighter than the band the
// places beside the path can fall outside the band; a leg there would stand
// off the top.
bool underTop(const Table& t, Vec2 p, double x) {
  // The leg's centre must lie at least half its section inside the polygon, less the band's slack
  // at this detail.
  return depthInside(t.polygon(), p) >= x / 2 - bandSlack(t.detail);
}

void buildLegged(Table& t) {
  const double x = t.x;
  std::vector<Leg> legs;
  if (t.P) {
    const double d = t.D / 2 - t.inset - x / 2;
    // For oval path tops the along distance is −0.3·D; for others it is inset + x/2. Spots failing
    // underTop are dropped.
    const double along = t.S == "oval" ? -0.3 * t.D : t.inset + x / 2;
    for (const LegSpot& s : legSpots(t.band, d, along, t.c.str("turn") == "suave")) {
      if (underTop(t, s.p, x)) legs.push_back({s.p, pmath::atan2(s.dir.y, s.dir.x)});
    }
  } else if (t.S == "ret") {
    const double a = t.W / 2 - t.inset - x / 2, b = t.D / 2 - t.inset - x / 2;
    // The sign pairs go (+,+), (−,+), (−,−), (+,−), so the legs run around the rectangle in order.
    // Each phi points at its table corner (±W, ±D).
    const double sx[4] = {1, -1, -1, 1}, sz[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) legs.push_back({{sx[i] * a, sz[i] * b}, pmath::atan2(sz[i] * t.D, sx[i] * t.W)});
  } else {
    // At least 3 legs, 4 when legCount is unset.
    const int n = std::max(3, countOf(t.c.num("legCount", 4)));
    for (int i = 0; i < n; ++i) {
      // Four legs start at 45°, which puts them on the diagonals; other counts start at 90°. For n
      // = 3 the angles are 90°, 210° and 330°, and the legs sit on an ellipse inset from W and D.
      const double phi = (n == 4 ? kPi / 4 : kPi / 2) + static_cast<double>(i) / n * 2 * kPi;
      legs.push_back({{pmath::cos(phi) * (t.W / 2 - t.inset - x / 2), pmath::sin(phi) * (t.D / 2 - t.inset - x / 2)}, phi});
    }
  }

  // The horizontal shift of a foot over the full leg height, which gives the splay.
  const double s = pmath::tan(t.sigma) * t.U;
  const bool grampo = t.B == "grampo";
  for (const Leg& leg : legs) {
    const Vec2 dir{pmath::cos(leg.phi), pmath::sin(leg.phi)};
    const Vec3 top = plan3(leg.p, t.U);
    const Vec3 foot = plan3(leg.p + dir * s, 0);
    if (grampo) {
      // Two rods run from feet placed ±2.2ρ sideways and lifted by ρ up to top points ±a apart, a
      // third rod joins the feet, and a 5 cm plate sits 2 mm under the top.
      const double rho = x / 2;
      // Plan direction perpendicular to the lean.
      const Vec3 p{-pmath::sin(leg.phi), 0, pmath::cos(leg.phi)};
      const double a = std::min(0.06, std::max(0.03, t.inset));
      const int sides = std::max(5, countOf(10 * t.detail));
      const Vec3 fPlus = foot + p * (2.2 * rho) + Vec3{0, rho, 0};
      const Vec3 fMinus = foot - p * (2.2 * rho) + Vec3{0, rho, 0};
      t.add("Perna", "base", strut(fPlus, top + p * a, rho, rho, false, sides, t.tb));
      t.add("Perna", "base", strut(fMinus, top - p * a, rho, rho, false, sides, t.tb));
      t.add("Perna", "base", strut(fPlus, fMinus, rho, rho, false, sides, t.tb));
      const double len = 2 * a + 0.03;
      const Vec3 mid = plan3(leg.p, t.U - 0.002);
      t.add("Chapa", "base", beam(mid - p * (len / 2), mid + p * (len / 2), 0.05, 0.004, t.tb));
    } else {
      // "conica" narrows the foot radius to 0.28·x; "quadrada" uses a four-sided section.
      const double r0 = t.B == "conica" ? 0.28 * x : x / 2;
      const bool square = t.B == "quadrada";
      t.add("Perna", "base", strut(foot, top, r0, x / 2, square, square ? 4 : t.k, t.tb));
    }
  }

  const bool straight = isStraightLegBase(t.B);
  // Rails need a straight-leg base and at least three legs to close a loop.
  if (t.c.flag("rails") && straight && legs.size() >= 3) {
    const double e = std::min(0.09, t.U * 0.22);
    // Rail ends follow the leaning legs to where they stand at rail height e.
    const double out = pmath::tan(t.sigma) * (t.U - e);
    std::vector<Vec2> at;
    for (const Leg& leg : legs) at.push_back(leg.p + Vec2{pmath::cos(leg.phi), pmath::sin(leg.phi)} * out);
    std::vector<int> order(at.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Path legs come in spot order, so they are resorted around the outline. Straight layouts are
    // already generated in order around the table.
    if (t.P) order = aroundOutline(t.polygon(), at);
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The modulo joins the last leg back to the first.
      const Vec3 a = plan3(at[order[i]], e), b = plan3(at[order[(i + 1) % order.size()]], e);
      if (t.B == "quadrada")
        t.add("Travessa", "base", beam(a, b, 0.5 * x, 0.5 * x, t.tb));
      else
        t.add("Travessa", "base", strut(a, b, 0.25 * x, 0.25 * x, false, t.k, t.tb));
    }
  }

  const double apron = t.c.num("apron");
  if (straight && apron > 0.005) {
    // The apron height is capped at half the leg height.
    const double h = std::min(apron, t.U * 0.5);
    if (t.P) {
      const Outline R = shrink(t.polygon(), t.inset, t.detail);
      const Outline inner = miterShrink(R, 0.018);
      // An 18 mm band just inside the inset line, hanging h below the underside of the top.
      if (R.size() >= 3 && inner.size() == R.size()) t.add("Saia", "base", rimBand(R, inner, t.U - h, h, t.tb));
    } else if (t.S == "ret") {
      const double y = t.U - h / 2;
      // The spans between legs plus 2 mm overlap; W = 1, inset 0.05 and x = 0.04 give lx = 0.822.
      // Panels are centred 9 mm inside the inset line, half their thickness. Other non-path shapes
      // get no apron.
      const double lx = t.W - 2 * t.inset - 2 * x + 0.002;
      const double lz = t.D - 2 * t.inset - 2 * x + 0.002;
      const double zz = t.D / 2 - t.inset - 0.009, xx = t.W / 2 - t.inset - 0.009;
      if (lx > 0 && zz > 0) {
        t.add("Saia", "base", tiledBox({0, y, zz}, {lx, h, 0.018}, t.tb));
        t.add("Saia", "base", tiledBox({0, y, -zz}, {lx, h, 0.018}, t.tb));
      }
      if (lz > 0 && xx > 0) {
        t.add("Saia", "base", tiledBox({xx, y, 0}, {0.018, h, lz}, t.tb));
        t.add("Saia", "base", tiledBox({-xx, y, 0}, {0.018, h, lz}, t.tb));
      }
    }
  }

  if (t.c.flag("shelf")) buildLeggedShelf(t);
}

// The shelf of a path base, over the band shrunk by i.
void buildPathShelf(Table& t, double i) {
  if (!t.c.flag("shelf")) return;
  const double th = std::max(0.012, t.T * 0.6);
  // Shelf height is min(0.12, 0.3·U), thickness at least 12 mm, and edge rounding at most a third
  // of that.
  t.add("Prateleira", "top",
        roundedSlab(t.over(shrink(t.polygon(), i, t.detail), std::min(0.12, t.U * 0.3), th, std::min(t.E, th / 3), t.tt)),
        true);
}

// A round foot slab of diameter 2f at p, and the column on it.
void pedestalAt(Table& t, Vec2 p, const std::string& shape, double f, double fd, double th) {
  // The foot is built at the origin and then moved to p. Its rounding is capped at 1.5·E and at a
  // third of its thickness.
  Geometry foot = roundedSlab(t.shaped(shape, 2 * f, fd, 0, 0, th, std::min(1.5 * t.E, th / 3), t.tb));
  foot.translate(p.x, 0, p.y);
  t.add("Pé", "base", std::move(foot), true);
  // The column rises from the foot's top to the underside of the top, radius x tapering to 0.8·x,
  // with at least 8 sides.
  t.add("Coluna", "base",
        strut(plan3(p, th), plan3(p, t.U), t.x, 0.8 * t.x, false, std::max(8, countOf(32 * t.detail)), t.tb));
}

// A run of door edges along the cabinet's outline: its points, edge normals
// (outward) and arc positions.
struct Run {
  // For n edges there are n + 1 points, n normals and n + 1 cumulative arc lengths starting at 0.
  std::vector<Vec2> pts;
  std::vector<Vec2> edgeN;
  std::vector<double> arc;

  double length() const { return arc.empty() ? 0 : arc.back(); }
  // End vertices take their single edge's normal; inner vertices take the normalised mean of both
  // edges' normals.
  Vec2 vertexNormal(std::size_t v) const {
    if (v == 0) return edgeN.front();
    if (v + 1 >= pts.size()) return edgeN.back();
    return unit2(edgeN[v - 1] + edgeN[v]);
  }
  // The point and normal at arc position s (the containing edge's normal).
  std::pair<Vec2, Vec2> at(double s) const {
    // Uses the first edge whose end arc reaches s, or the last edge. With arc {0, 0.5, 1.2} and s
    // = 0.8 that is edge 1 with f = 0.3/0.7 ≈ 0.43. Values outside the run clamp to its ends.
    for (std::size_t e = 0; e + 1 < pts.size(); ++e) {
      if (s <= arc[e + 1] || e + 2 == pts.size()) {
        const double len = arc[e + 1] - arc[e];
        const double f = len > 0 ? std::clamp((s - arc[e]) / len, 0.0, 1.0) : 0;
        return {pts[e] + (pts[e + 1] - pts[e]) * f, edgeN[e]};
      }
    }
    return {pts.front(), edgeN.front()};
  }
  // Samples from arc a to arc b: both ends and the corners between.
  std::vector<StripSample> samples(double a, double b) const {
    std::vector<StripSample> out;
    auto [pa, na] = at(a);
    out.push_back({pa, na, a});
    // Only corners strictly between a and b are added, so the ends are never duplicated.
    for (std::size_t v = 1; v + 1 < pts.size(); ++v)
      if (arc[v] > a && arc[v] < b) out.push_back({pts[v], vertexNormal(v), arc[v]});
    auto [pb, nb] = at(b);
    out.push_back({pb, nb, b});
    return out;
  }
};

void buildPathCabinet(Table& t, double f) {
  // p is the door thickness and g the gap around doors.
  const double p = 0.018, g = 0.004;
  const double h = t.D / 2;
  const double x = t.x;
  // The body is inset by an extra door thickness, so doors on its face stay inside the inset line.
  const Outline C = shrink(t.polygon(), t.inset + p, t.detail);
  if (C.size() < 3) return;
  t.add("Corpo", "base", roundedSlab(t.over(C, f, t.U - f + 0.001, std::min(t.E, 0.004), t.tb)), true);

  // Which side of the path each outline edge faces, if any.
  const double orient = signedArea(C) >= 0 ? 1 : -1;
  const std::size_t n = C.size();
  // The distance a long side of the body lies from the centre line.
  const double lateral = h - t.inset - p;
  const std::string doorSide = t.c.str("doorSide", "a");
  std::vector<std::string> key(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = C[i], b = C[(i + 1) % n];
    const Vec2 e = unit2(b - a);
    if (length(e) == 0) continue;
    const Vec2 mid = (a + b) * 0.5;
    std::string side;
    for (const auto& line : t.band.center) {
      for (std::size_t k = 0; k + 1 < line.size() && side.empty(); ++k) {
        const Vec2 d = line[k + 1] - line[k];
        const double L = length(d);
        if (L < 1e-9) continue;
        const Vec2 u = d * (1 / L);
        // An edge counts as a side only if it is parallel to a centre segment (|cos| ≥ 0.99), its
        // midpoint lies within that segment ±1 cm, and it sits `lateral` away ±1 cm. Ends and turn
        // edges stay unmarked.
        if (std::abs(dot(e, u)) < 0.99) continue;
        const double along = dot(mid - line[k], u);
        if (along < -0.01 || along > L + 0.01) continue;
        const double side2 = cross(u, mid - line[k]);
        if (std::abs(std::abs(side2) - lateral) > 0.01) continue;
        // "a" is the left of the path direction, "b" the right. doorSide keeps one of them, or
        // both when it is "ambos".
        side = side2 > 0 ? "a" : "b";
      }
      if (!side.empty()) break;
    }
    if (!side.empty() && (doorSide == "ambos" || doorSide == side)) key[i] = side;
  }

  // Runs of consecutive door edges of one side.
  std::size_t start = n;
  // Finds an edge that begins a run, so a run wrapping past index 0 is not split in two.
  for (std::size_t i = 0; i < n; ++i)
    if (key[i].empty() || key[i] != key[(i + n - 1) % n]) {
      start = i;
      break;
    }
  std::vector<std::vector<std::size_t>> runs;
  // No run start means every edge shares one key; if that key is set, the whole loop is a single
  // run.
  if (start == n) {
    if (!key[0].empty()) {
      runs.emplace_back();
      for (std::size_t i = 0; i < n; ++i) runs.back().push_back(i);
    }
  } else {
    std::string current;
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = (start + j) % n;
      if (key[i].empty()) {
        current.clear();
        continue;
      }
      // A key change starts a new run.
      if (key[i] != current || runs.empty()) runs.emplace_back();
      current = key[i];
      runs.back().push_back(i);
    }
  }

  const double doorW = std::max(0.1, t.c.num("doorW", 0.45));
  const int handleSides = std::max(6, countOf(10 * t.detail));
  for (const auto& edges : runs) {
    Run run;
    run.pts.push_back(C[edges.front()]);
    run.arc.push_back(0);
    for (std::size_t i : edges) {
      const Vec2 a = C[i], b = C[(i + 1) % n];
      const Vec2 d = unit2(b - a);
      run.pts.push_back(b);
      run.edgeN.push_back(Vec2{d.y, -d.x} * orient);
      run.arc.push_back(run.arc.back() + length(b - a));
    }
    const double L = run.length();
    // Runs shorter than 15 cm get no doors.
    if (L < 0.15) continue;
    // A 3 mm back panel, 2 mm short at each end and 2 mm short at top and bottom, shows between
    // the doors.
    t.add("Fundo das portas", "core", panelStrip(run.samples(0.002, L - 0.002), 0, 0.003, f + 0.002, t.U - f - 0.004, t.tb));
    // Door count is round(L / doorW), at least 1. L = 1.2 with doorW 0.45 gives c = 3 and w = (1.2
    // − 0.016)/3 ≈ 0.395.
    const int c = std::max(1, countOf(L / doorW));
    const double w = (L - g * (c + 1)) / c;
    if (!(w > 0)) continue;
    const double dh = t.U - f - 2 * g;
    const double hy = f + g + 0.62 * dh;
    for (int j = 0; j < c; ++j) {
      const double s0 = g + j * (w + g);
      // Doors start 1 mm off the body's face.
      t.add("Porta", "base", panelStrip(run.samples(s0, s0 + w), 0.001, 0.018, f + g, dh, t.tb));
      // Doors in the first half, or a single door, get their handle 4 cm from their far edge; the
      // rest get it at their near edge.
      const bool far = c == 1 || j < c / 2.0;
      const double sh = s0 + w / 2 + (far ? 1 : -1) * (w / 2 - 0.04);
      auto [q, nq] = run.at(sh);
      // The handle stub juts from 18 to 38 mm out along the edge's normal, 62% up the door.
      t.add("Puxador", "core", strut(plan3(q + nq * 0.018, hy), plan3(q + nq * 0.038, hy), 0.006, 0.006, false, handleSides, t.tb));
    }
  }

  // Feet appear only under a plinth, set back 2 cm from the body's face.
  if (f > 0) {
    const double d = h - t.inset - p - x / 2 - 0.02;
    const double along = t.inset + p + x / 2 + 0.02;
    for (const LegSpot& s : legSpots(t.band, d, along, t.c.str("turn") == "suave")) {
      if (underTop(t, s.p, x))
        t.add("Pé", "base", strut(plan3(s.p, 0), plan3(s.p, f + 0.002), 0.3 * x, x / 2, false, t.k, t.tb));
    }
  }
}

void buildPathBase(Table& t) {
  const double h = t.D / 2;
  const double x = t.x;
  const std::string& B = t.B;
  if (B == "pedestal") {
    // The foot radius is 85% of the half depth, at most 28 cm.
    const double f = std::min(0.85 * h, 0.28);
    const double th = std::max(0.015, t.T * 0.7);
    for (Vec2 p : pedestalSpots(t.band)) pedestalAt(t, p, "redonda", f, 2 * f, th);
  } else if (B == "treno" || B == "cruzada") {
    // At each station, sa and sb lie on either side of the band, inset from its edges.
    const double l = h - t.inset - x / 2;
    for (const Station& st : stations(t.band, t.inset + x / 2, false)) {
      const Vec2 sa = st.p + st.n * l, sb = st.p - st.n * l;
      if (B == "treno") {
        const Vec3 up{st.t.x, 0, st.t.y};
        // The edge's tangent is passed as the orientation, so the uprights stay square to the
        // band.
        t.add("Perna", "base", beam(plan3(sa, 0), plan3(sa, t.U), x, x, t.tb, up));
        t.add("Perna", "base", beam(plan3(sb, 0), plan3(sb, t.U), x, x, t.tb, up));
        t.add("Travessa", "base", beam(plan3(sa, x / 2), plan3(sb, x / 2), x, x, t.tb));
        t.add("Travessa", "base", beam(plan3(sa, t.U - x / 2), plan3(sb, t.U - x / 2), x, x, t.tb));
      } else {
        t.add("Perna", "base", beam(plan3(sa, 0), plan3(sb, t.U), x, x, t.tb));
        t.add("Perna", "base", beam(plan3(sb, 0), plan3(sa, t.U), x, x, t.tb));
      }
    }
    if (B == "treno") {
      buildPathShelf(t, t.inset);
    } else {
      // Each centre line is copied, so pulling its ends leaves the band unchanged.
      for (std::vector<Vec2> line : t.band.center) {
        if (line.size() < 2) continue;
        auto pull = [&](Vec2& end, Vec2 next) {
          const double seg = length(next - end);
          // Ends are pulled inward by inset + x/2, but never past the middle of the end segment.
          if (seg > 0) end = end + unit2(next - end) * std::min(t.inset + x / 2, seg / 2);
        };
        pull(line.front(), line[1]);
        pull(line.back(), line[line.size() - 2]);
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
          if (length(line[i + 1] - line[i]) < 0.0001) continue;
          t.add("Travessa", "base", beam(plan3(line[i], t.U / 2), plan3(line[i + 1], t.U / 2), 0.8 * x, 0.8 * x, t.tb));
        }
      }
    }
  } else if (B == "caixa" || B == "cascata") {
    const bool caixa = B == "caixa";
    // Only "caixa" has a bottom plate, and its sides start on it.
    if (caixa) t.add("Fundo", "base", roundedSlab(t.over(t.polygon(), 0, t.T, t.E, t.tb)), true);
    const double b = caixa ? t.T : 0;
    const double y = (b + t.U) / 2;
    // "cascata" sides use the top material and slot, so they read as the top running down.
    for (const Station& st : stations(t.band, t.T / 2, true))
      t.add("Lateral", caixa ? "base" : "top",
            beam(plan3(st.p + st.n * h, y), plan3(st.p - st.n * h, y), t.T, t.U - b + 0.001, caixa ? t.tb : t.tt));
    // The shelf is kept at least 5 mm clear of the side panels.
    if (!caixa) buildPathShelf(t, std::max(t.inset, t.T + 0.005));
  } else if (B == "ripas") {
    // Slat depth is 0.6·x clamped to [0.012, 0.03]; a core fills the ring from inside.
    const double sd = std::max(0.012, std::min(0.03, 0.6 * x));
    t.add("Ripas", "base",
          slatRing(shrink(t.polygon(), std::max(0.001, t.inset), t.detail), x, 0.55 * x, sd, 0, t.U + 0.001, t.tb));
    t.add("Miolo", "core", roundedSlab(t.over(shrink(t.polygon(), t.inset + sd, t.detail), 0, t.U + 0.001, 0, t.tb)), true);
  } else if (B == "armario") {
    const double plinth = t.c.num("plinth");
    // Plinths of 15 mm or less are ignored; larger ones are capped at 0.45·U.
    buildPathCabinet(t, plinth > 0.015 ? std::min(plinth, 0.45 * t.U) : 0);
  } else if (B == "bloco") {
    t.add("Corpo", "base",
          roundedSlab(t.over(shrink(t.polygon(), t.inset, t.detail), 0, t.U + 0.001, std::min(t.E, 0.01), t.tb)), true);
  }
}

// How far inside the plate's top face a column keeps.
constexpr double kOnPlate = 0.00001;

// The edge rounding a slab of plan w by d and height h really gets.
double slabEdge(double w, double d, double h, double e) {
  // Rounding is capped below half the height and at a quarter of the smaller side. For 0.9 × 0.5 ×
  // 0.02 with e = 0.01 the result is 0.0099.
  const double bound = std::min(h / 2 - 0.0001, std::min(w, d) / 4);
  return bound > 0 ? std::clamp(e, 0.0, bound) : 0;
}

// The x nearest `want` at which a column whose footprint is the given points
// (relative to its centre on the x axis), each widened to a disc of radius r,
// lies inside the convex face, kOnPlate in from its edges. When no place
// fits, the middle of the conflicting bounds.
double alongPlate(const Outline& face, const std::vector<Vec2>& footprint, double r, double want) {
  double lo = -1e9, hi = 1e9;
  const std::size_t n = face.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = face[i], d = face[(i + 1) % n] - a;
    const double len = length(d);
    if (!(len > 1e-12)) continue;
    // The inward normal is the left normal, which points inward only for a positive-area face.
    const Vec2 in{-d.y / len, d.x / len};  // the face runs with positive area
    if (std::abs(in.x) < 1e-9) continue;   // across the column: its depth decides
    for (Vec2 f : footprint) {
      // dot(in, f + (at, 0) − a) ≥ r + kOnPlate
      const double bound = (r + kOnPlate - dot(in, f - a)) / in.x;
      if (in.x > 0)
        lo = std::max(lo, bound);
      else
        hi = std::min(hi, bound);
    }
  }
  // Feasible bounds clamp `want`; otherwise the midpoint splits the conflict.
  return lo <= hi ? std::clamp(want, lo, hi) : (lo + hi) / 2;
}

void buildStraightBase(Table& t) {
  const double x = t.x;
  const double W = t.W, D = t.D, U = t.U, T = t.T, E = t.E;
  const std::string& B = t.B;
  if (B == "pedestal") {
    const double f = std::min(W, D) * 0.32;
    const double th = std::max(0.015, T * 0.7);
    // The foot keeps the top's proportions: W = 1.2 and D = 0.6 give a 0.384 × 0.192 foot.
    pedestalAt(t, {0, 0}, t.S == "oval" ? "oval" : "redonda", f, 2 * f * D / W, th);
  } else if (B == "treno") {
    const double a = W / 2 - t.inset - x / 2, b = D / 2 - t.inset - x / 2;
    for (double sx : {1.0, -1.0}) {
      for (double sz : {1.0, -1.0}) t.add("Perna", "base", tiledBox({sx * a, U / 2, sz * b}, {x, U, x}, t.tb));
      t.add("Travessa", "base", tiledBox({sx * a, x / 2, 0}, {x, x, 2 * b - x}, t.tb));
      t.add("Travessa", "base", tiledBox({sx * a, U - x / 2, 0}, {x, x, 2 * b - x}, t.tb));
    }
    if (t.c.flag("shelf")) {
      const double y = std::min(0.12, U * 0.3);
      // Two rails along x carry the shelf, which spans the legs' outer faces.
      for (double sz : {1.0, -1.0}) t.add("Travessa", "base", tiledBox({0, y - x / 2, sz * b}, {2 * a - x, x, x}, t.tb));
      const double th = std::max(0.012, T * 0.6);
      t.add("Prateleira", "top", roundedSlab(t.shaped("ret", 2 * a + x, 2 * b + x, 0, y, th, std::min(E, th / 3), t.tt)), true);
    }
  } else if (B == "bloco") {
    t.add("Corpo", "base",
          roundedSlab(t.shaped(t.S, W - 2 * t.inset, D - 2 * t.inset, std::max(0.0, t.corner - t.inset), 0, U + 0.001,
                               std::min(E, 0.01), t.tb)),
          true);
  } else if (B == "cascata") {
    for (double sx : {1.0, -1.0}) {
      Geometry side = roundedSlab(t.shaped("ret", T, D, 0, 0, U + 0.001, E, t.tt));
      // Each side panel is flush with the top's end, T thick.
      side.translate(sx * (W / 2 - T / 2), 0, 0);
      t.add("Lateral", "top", std::move(side), true);
    }
    if (t.c.flag("shelf")) {
      const double th = std::max(0.012, T * 0.6);
      t.add("Prateleira", "top",
            roundedSlab(t.shaped("ret", W - 2 * T + 0.002, std::max(0.1, D - 2 * t.inset), 0, std::min(0.12, U * 0.3), th,
                                 std::min(E, th / 3), t.tt)),
            true);
    }
  } else if (B == "cruzada") {
    const double a = W / 2 - t.inset - x / 2, b = D / 2 - t.inset - x / 2;
    for (double sx : {1.0, -1.0}) {
      // Each end gets two square struts crossing from floor to top across the depth.
      t.add("Perna", "base", strut({sx * a, 0, -b}, {sx * a, U, b}, x / 2, x / 2, true, 4, t.tb));
      t.add("Perna", "base", strut({sx * a, 0, b}, {sx * a, U, -b}, x / 2, x / 2, true, 4, t.tb));
    }
    t.add("Travessa", "base", strut({-a, U / 2, 0}, {a, U / 2, 0}, 0.4 * x, 0.4 * x, true, 4, t.tb));
  } else if (B == "ripas") {
    const double sd = std::max(0.012, std::min(0.03, 0.6 * x));
    t.add("Ripas", "base",
          slatRing(shapeOutline(t.S, W, D, t.corner, t.inset, std::max(t.detail, 1.0)), x, 0.55 * x, sd, 0, U + 0.001, t.tb));
    t.add("Miolo", "core",
          roundedSlab(t.shaped(t.S, W - 2 * (t.inset + sd), D - 2 * (t.inset + sd), std::max(0.0, t.corner - t.inset - sd), 0,
                               U + 0.001, 0, t.tb)),
          true);
  } else if (B == "c") {
    // The column stands by the top's edge, set in by the inset, but always
    // on the flat top face of the plate: where the plate is the narrower,
    // it moves inward until it fits.
    const double th = std::max(0.012, std::min(0.025, 0.8 * T));
    // The column stands on the negative-x side.
    const double cx = -(W / 2 - t.inset - x / 2);
    const double e = std::min(E, th / 3);
    if (t.S == "ret") {
      const double pw = 0.92 * W, pd = 0.92 * D, pr = std::max(0.0, t.corner - 0.01);
      const Outline face = shapeOutline("ret", pw, pd, pr, slabEdge(pw, pd, th, e), t.detail);
      double depth = std::max(0.08, D - 2 * t.inset - 0.04);
      double at = cx;
      if (face.size() >= 3) {
        double faceDepth = 0;
        // Twice the largest face y is used as the face depth.
        for (Vec2 p : face) faceDepth = std::max(faceDepth, 2 * p.y);
        depth = std::min(depth, faceDepth - 2 * kOnPlate);
        // The column's rectangle must fit on the plate face, so `at` moves inward on a narrow
        // plate.
        at = alongPlate(face, {{-x / 2, -depth / 2}, {x / 2, -depth / 2}, {x / 2, depth / 2}, {-x / 2, depth / 2}}, 0, cx);
      }
      t.add("Chapa", "base", roundedSlab(t.shaped("ret", pw, pd, pr, 0, th, e, t.tb)), true);
      t.add("Coluna", "base", tiledBox({at, (th + U) / 2, 0}, {x, U - th + 0.002, depth}, t.tb));
    } else {
      const double pw = 0.85 * W, pd = 0.85 * D;
      // Round tops pass pw for both sides of the plate.
      const Outline face = shapeOutline(t.S, pw, pd, 0, slabEdge(pw, t.S == "redonda" ? pw : pd, th, e), t.detail);
      const double at = face.size() >= 3 ? alongPlate(face, {{0, 0}}, x, cx - x / 2) : cx - x / 2;
      t.add("Chapa", "base", roundedSlab(t.shaped(t.S, pw, pd, 0, 0, th, e, t.tb)), true);
      t.add("Coluna", "base", strut({at, th, 0}, {at, U, 0}, x, x, false, t.k, t.tb));
    }
  } else if (B == "armario") {
    const double plinth = t.c.num("plinth");
    const double f = plinth > 0.015 ? std::min(plinth, 0.45 * U) : 0;
    const double w = W - 2 * t.inset, d = D - 2 * t.inset, p = 0.018, g = 0.004;
    Geometry body = roundedSlab(t.shaped("ret", w, d - p, 0, f, U - f + 0.001, std::min(E, 0.004), t.tb));
    // The body's depth is shortened by a door thickness and moved back by half of it. The doors
    // then fill the front d/2 − p … d/2.
    body.translate(0, 0, -0.009);
    t.add("Corpo", "base", std::move(body), true);
    // The back panel sits 1 mm behind the doors.
    t.add("Fundo das portas", "core", tiledBox({0, (f + U) / 2, d / 2 - p - 0.001}, {w - 0.004, U - f - 0.004, 0.003}, t.tb));
    const int n = std::max(1, countOf(t.c.num("doors", 2)));
    // n doors share w with gaps g at both ends and between them.
    const double dw = (w - g * (n + 1)) / n, dh = U - f - 2 * g;
    const int sides = std::max(6, countOf(10 * t.detail));
    if (dw > 0 && dh > 0) {
      for (int j = 0; j < n; ++j) {
        const double cx = -w / 2 + g + dw / 2 + j * (dw + g);
        t.add("Porta", "base", tiledBox({cx, f + g + dh / 2, d / 2 - p / 2}, {dw, dh, p}, t.tb));
        // Handles sit 4 cm from the outer edge for left-half doors and for a single door.
        const double hx = cx + ((n == 1 || j < n / 2.0) ? 1 : -1) * (dw / 2 - 0.04);
        const double hy = f + g + 0.62 * dh;
        t.add("Puxador", "core", strut({hx, hy, d / 2}, {hx, hy, d / 2 + 0.02}, 0.006, 0.006, false, sides, t.tb));
      }
    }
    if (f > 0) {
      // Feet sit 2 cm in from the body's corners.
      const double fx = w / 2 - x / 2 - 0.02, fz = d / 2 - x / 2 - 0.02;
      for (double sx : {1.0, -1.0})
        for (double sz : {1.0, -1.0})
          t.add("Pé", "base", strut({sx * fx, 0, sz * fz}, {sx * fx, f + 0.002, sz * fz}, 0.3 * x, x / 2, false, t.k, t.tb));
    }
  } else if (B == "caixa") {
    // A full W × D bottom plate T thick; the sides stand on it from T to U.
    t.add("Fundo", "base", roundedSlab(t.shaped("ret", W, D, 0, 0, T, E, t.tb)), true);
    for (double sx : {1.0, -1.0}) {
      Geometry side = roundedSlab(t.shaped("ret", T, D, 0, T, U - T + 0.001, 0, t.tb));
      side.translate(sx * (W / 2 - T / 2), 0, 0);
      t.add("Lateral", "base", std::move(side), true);
    }
  }
}

}  // namespace

// Fills the Table record, builds the top and rim, then exactly one base builder, and derives the
// bounds and placement slot.
GeneratedMesh buildTableGeometry(const Config& c, const Quality& q) {
  Table t;
  t.c = c;
  // Non-finite or non-positive detail falls back to 1.
  t.detail = std::isfinite(q.detail) && q.detail > 0 ? q.detail : 1;
  t.flat = q.flat;
  t.tt = tileOf(c.str("topMat"));
  t.tb = tileOf(c.str("baseMat"));
  t.S = tableShape(c);
  t.W = c.num("width", 1);
  t.D = t.S == "redonda" ? t.W : c.num("depth", 0.6);
  t.H = c.num("height", 0.42);
  t.T = std::min(c.num("top", 0.03), t.H * 0.5);
  t.U = t.H - t.T;
  // Edge rounding is the larger of the config's edge and the quality's bevel.
  t.E = std::max(c.num("edge"), std::isfinite(q.bevel) ? q.bevel : 0.0);
  t.B = tableEffectiveBase(c);
  // Short-circuit: makeBand runs only in path mode, and a failed band leaves a straight build.
  t.P = tablePathMode(c) && makeBand(t);
  t.x = c.num("legThick", 0.04);
  // Splay is stored in degrees.
  t.sigma = c.num("splay") * kPi / 180;
  t.k = std::max(5, countOf(18 * t.detail));
  t.inset = c.num("inset");
  t.corner = c.num("corner");

  buildTop(t);
  buildRim(t);
  // Legged bases use one builder for path and straight tops.
  const bool legged = isLeggedBase(t.B);
  if (legged)
    buildLegged(t);
  else if (t.P)
    buildPathBase(t);
  else
    buildStraightBase(t);

  GeneratedMesh mesh;
  mesh.parts = finishPieces(std::move(t.pieces), t.flat);
  mesh.tris = 0;
  // The triangle total is summed over the finished parts.
  for (const auto& part : mesh.parts) mesh.tris += static_cast<int>(part.geometry.triangleCount());

  double reach = 0;
  if (t.P) {
    for (Vec2 p : t.polygon()) reach = std::max(reach, length(p));
  } else {
    // "ret" uses half its diagonal; other shapes use half their larger side.
    reach = t.S == "ret" ? pmath::hypot(t.W, t.D) / 2 : std::max(t.W, t.D) / 2;
  }
  // Splayed feet reach further out by tan(σ)·U.
  if (legged) reach += pmath::tan(t.sigma) * t.U;
  const double rim = c.num("rim");
  mesh.bounds.radius = reach;
  // Height includes the rim only when it is actually built.
  mesh.bounds.height = t.H + (rim > 0.003 ? rim : 0);
  mesh.bounds.minY = 0;
  // The placement radius is half the path depth, or half the smaller side, less the inset, at the
  // top's height.
  mesh.slot = Record{{"radius", (t.P ? t.D : std::min(t.W, t.D)) / 2 - t.inset}, {"y", t.H}};
  return mesh;
}

}  // namespace mobris
