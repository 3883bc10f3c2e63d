/*
 * Revolves a closed (r, y) profile about the vertical axis into a textured wall mesh, builds a
 * domed soil cap at a given height inside an inner profile, and makes tapered round pieces between
 * two points. revolveProfile first passes the profile through tessellatedProfile (simplify, then
 * bevel). It then calls fillRing once per profile point to lay n+1 vertices per ring and stitches
 * neighbouring rings with two triangles per quad, split along the shorter horizontal diagonal.
 * soilSurface rebuilds the two wall rings around its height through ringOf. That goes through the
 * same fillRing rounding, so the soil rim is cut from the same stored wall points.
 */
#include "generators/pot/pot_revolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "procedural/mesh/primitives.h"
#include "procedural/rounding.h"
#include "procedural/portable_math.h"

namespace mobris::pot {

namespace {

constexpr double kPi = std::numbers::pi;


// Distance in the x–z plane only, ignoring height; used to compare the two diagonals of a quad
// between rings.
double horizontal(const Vec3& a, const Vec3& b) { return pmath::hypot(b.x - a.x, b.z - a.z); }

// A ring never has fewer than 3 points, so segments of 2, 0 or below still give a closed triangle.
int ringSize(const RevolveOptions& o) { return std::max(3, o.segments); }

}  // namespace

namespace {

// The cosine and sine of every segment's angle, shared by the rings of a
// profile that does not twist (a twist turns each ring by its own amount).
struct RingAngles {
  std::vector<double> cos, sin;
};

// Table of cos and sin at theta = 2πk/n for k in [0, n); for n = 4 the angles are 0, π/2, π and
// 3π/2.
RingAngles ringAngles(int n) {
  RingAngles a;
  a.cos.resize(static_cast<std::size_t>(n));
  a.sin.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double theta = 2 * kPi * k / n;
    a.cos[static_cast<std::size_t>(k)] = pmath::cos(theta);
    a.sin[static_cast<std::size_t>(k)] = pmath::sin(theta);
  }
  return a;
}

// A coordinate rounded to the float the mesh will store. Through a volatile:
// GCC 12's block vectorizer (-O2) dropped the rounding of two of the three
// coordinates below, so optimised and unoptimised builds made different soil.
double toStoredPrecision(double v) {
  volatile float f = static_cast<float>(v);
  return f;
}

void fillRing(const P2& p, const RevolveOptions& o, const RingAngles* angles, std::vector<Vec3>& ring) {
  const int n = ringSize(o);
  // Height fraction fed to mod and twist; a non-positive H gives every ring t = 0. For example y =
  // 0.3 and H = 0.6 give t = 0.5, and y = 0.9 clamps to 1.
  const double t = o.H > 0 ? std::clamp(p.y / o.H, 0.0, 1.0) : 0.0;
  // The twist turns the whole ring by one angle w at this height, added to every theta below.
  const double w = o.twist ? o.twist(t) : 0.0;
  ring.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double theta = 2 * kPi * k / n;
    // A modulation scales the radius per angle and height, so a ring need not be a circle; without
    // one the profile radius is used as is.
    const double rho = o.mod ? p.r * o.mod(theta, t) : p.r;
    const auto i = static_cast<std::size_t>(k);
    // With a table the twist angle is not added, so callers pass a table only when there is no
    // twist.
    const double c = angles ? angles->cos[i] : pmath::cos(theta + w);
    const double sn = angles ? angles->sin[i] : pmath::sin(theta + w);
    // All three coordinates are rounded the same way, so any later caller of ringOf gets the very
    // values this mesh stores.
    ring[i] = {toStoredPrecision(rho * c), toStoredPrecision(p.y), toStoredPrecision(rho * sn)};
  }
}

}  // namespace

std::vector<Vec3> ringOf(const P2& p, const RevolveOptions& o) {
  std::vector<Vec3> ring;
  // No table is passed, so every angle is computed with the twist added.
  fillRing(p, o, nullptr, ring);
  return ring;
}

Profile tessellatedProfile(const Profile& closed, const RevolveOptions& o) {
  // Detail is held at 0.001 or more so the divisions stay finite. The tolerance falls with the
  // square of detail and the turn limit with detail: detail 1 gives tol 0.0003 and turn 0.26;
  // detail 2 gives 0.000075 and 0.13; detail 0.2 gives turn min(1.2, 1.3) = 1.2.
  const double detail = std::max(o.detail, 1e-3);
  const double tol = 0.0003 / (detail * detail);
  const double turn = std::min(1.2, 0.26 / detail);
  // A chord limit applies only when the surface changes around or along the axis: H/14 under a
  // twist, otherwise H/10 under a modulation, otherwise none.
  double chord = std::numeric_limits<double>::infinity();
  if (o.twist)
    chord = o.H / 14;
  else if (o.mod)
    chord = o.H / 10;
  const Profile simple = simplifyProfile(closed, tol, turn, chord);
  // Bevel steps grow with detail, rounded half up and at least 1: detail 1 gives 3, detail 0.1
  // gives 1.
  return bevelProfile(simple, o.bevel, std::max(1, static_cast<int>(roundHalfUp(3 * detail))));
}

Geometry revolveProfile(const Profile& closed, const RevolveOptions& o) {
  const Profile p = tessellatedProfile(closed, o);
  Geometry g;
  if (p.size() < 2) return g;
  const int n = ringSize(o);

  // Texture repeats around the widest ring are a whole number near its circumference over the
  // tile, at least 1. For maxR 0.2 and tile 0.3, C ≈ 1.257 and 4.19 rounds to 4, so span ≈ 0.314.
  // The same span maps arc length to v, so texels keep one size both ways on the widest ring. A
  // zero maxR gives span 1, so no division by zero follows.
  double maxR = 0;
  for (const P2& q : p) maxR = std::max(maxR, q.r);
  const double C = 2 * kPi * maxR;
  const double repeats = std::max(1.0, roundHalfUp(C / o.tile));
  const double span = C > 0 ? C / repeats : 1.0;

  // Each ring stores n+1 vertices: vertex n repeats point 0 with u = repeats, so the last quad's
  // texture does not run back from repeats to 0.
  const std::size_t stride = static_cast<std::size_t>(n) + 1;
  g.reserve(p.size() * stride, (p.size() - 1) * static_cast<std::size_t>(n) * 6);
  double v = 0;
  // Without a twist every ring turns by +0, and theta + 0 is theta: the
  // shared table gives the very same values.
  const RingAngles angles = o.twist ? RingAngles{} : ringAngles(n);
  std::vector<Vec3> ring;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // v is the running arc length along the profile in the r–y plane, so texture rows follow
    // distance along the wall rather than height.
    if (i > 0) v += pmath::hypot(p[i].r - p[i - 1].r, p[i].y - p[i - 1].y);
    fillRing(p[i], o, o.twist ? nullptr : &angles, ring);
    for (int k = 0; k <= n; ++k)
      g.addVertex(ring[static_cast<std::size_t>(k % n)], {0, 0, 0},
                  {static_cast<double>(k) / n * repeats, v / span});
  }

  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    // A and B give the vertex index of point k on ring i and ring i+1; k may be n, which is the
    // seam vertex.
    const auto A = [&](int k) { return static_cast<std::uint32_t>(i * stride + static_cast<std::size_t>(k)); };
    const auto B = [&](int k) {
      return static_cast<std::uint32_t>((i + 1) * stride + static_cast<std::size_t>(k));
    };
    // A ring on the axis collapses to one point, so each quad becomes one triangle and the
    // triangle that would have a zero-length edge on that ring is left out; when both rings are on
    // the axis, no triangle is made.
    const bool aAxis = p[i].r <= 1e-9, bAxis = p[i + 1].r <= 1e-9;
    for (int k = 0; k < n; ++k) {
      if (aAxis || bAxis) {
        if (!bAxis) g.addTriangle(A(k), B(k), B(k + 1));
        if (!aAxis) g.addTriangle(A(k), B(k + 1), A(k + 1));
        continue;
      }
      // The diagonal test reads positions through the wrapped index, while the triangles below use
      // k+1 so the last quad reaches the seam vertex and its texture coordinates.
      const int kw = (k + 1) % n;
      const double d1 = horizontal(g.vertex(A(k)), g.vertex(B(kw)));
      const double d2 = horizontal(g.vertex(B(k)), g.vertex(A(kw)));
      // The quad is split along its shorter horizontal diagonal (ties take A(k)–B(k+1)); under a
      // mod or twist the quad is not flat, and this choice decides which way it folds.
      if (d1 <= d2) {
        g.addTriangle(A(k), B(k), B(k + 1));
        g.addTriangle(A(k), B(k + 1), A(k + 1));
      } else {
        g.addTriangle(A(k), B(k), A(k + 1));
        g.addTriangle(B(k), B(k + 1), A(k + 1));
      }
    }
  }
  // Vertices were added with zero normals; they are set here from the triangles, with o.crease
  // passed as the crease setting.
  return creasedNormals(g, o.crease);
}

Geometry soilSurface(const Profile& inner, double ys, const RevolveOptions& o, double tile) {
  Geometry g;
  if (inner.size() < 2) return g;
  // Walks down from the last segment to the first one whose lower end is at or below ys, stopping
  // at index 1; when ys is above every point, the last segment is kept and s clamps to 1.
  std::size_t i = inner.size() - 2;
  while (i > 1 && inner[i].y > ys) --i;
  const P2& lo = inner[i];
  const P2& hi = inner[i + 1];
  const double dy = hi.y - lo.y;
  // Where ys lies along the chosen segment, clamped to [0, 1]; a flat segment takes its upper
  // ring. For lo.y 0.1, hi.y 0.3 and ys 0.25, s is 0.75.
  const double s = dy == 0 ? 1.0 : std::clamp((ys - lo.y) / dy, 0.0, 1.0);

  const std::vector<Vec3> L = ringOf(lo, o);
  const std::vector<Vec3> U = ringOf(hi, o);
  const std::size_t n = L.size();
  std::vector<Vec3> outline;
  outline.reserve(2 * n);
  // Two rim points per quad: the cut of the vertical edge k at s, then the cut of the quad's
  // shorter horizontal diagonal, so the rim follows the folded wall rather than a straight chord.
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t kw = (k + 1) % n;
    outline.push_back(lerp(L[k], U[k], s));
    if (horizontal(U[k], L[kw]) <= horizontal(L[k], U[kw]))
      outline.push_back(lerp(L[kw], U[k], s));
    else
      outline.push_back(lerp(L[k], U[kw], s));
  }

  // The dome rises 7% of the rim's widest horizontal reach; a reach of 0.15 gives h = 0.0105.
  double reach = 0;
  for (const Vec3& p : outline) reach = std::max(reach, pmath::hypot(p.x, p.z));
  const double h = 0.07 * reach;
  // Four copies of the outline, drawn toward the axis and lifted: the rim is pushed 0.4% outward
  // at ys, then rings at 82%, 50% and 20% scale rise to 35%, 80% and 97% of h, and the centre sits
  // at full h.
  const double scales[4] = {1.004, 0.82, 0.5, 0.2};
  const double lifts[4] = {0, 0.35, 0.8, 0.97};
  const std::size_t m = outline.size();
  g.reserve(4 * m + 1, 4 * m * 6);
  for (int r = 0; r < 4; ++r) {
    for (const Vec3& p : outline) {
      const double x = p.x * scales[r], z = p.z * scales[r];
      // Texture coordinates are the flat x and z over the tile, so the pattern does not stretch
      // over the dome.
      g.addVertex({x, ys + h * lifts[r], z}, {0, 1, 0}, {x / tile, z / tile});
    }
  }
  const std::uint32_t centre = g.addVertex({0, ys + h, 0}, {0, 1, 0}, {0, 0});
  // Two triangles join each outline edge of ring r to ring r+1, and index m−1 wraps back to 0.
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t base = r * m;
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t jn = (j + 1) % m;
      g.addTriangle(static_cast<std::uint32_t>(base + j), static_cast<std::uint32_t>(base + m + j),
                    static_cast<std::uint32_t>(base + jn));
      g.addTriangle(static_cast<std::uint32_t>(base + jn), static_cast<std::uint32_t>(base + m + j),
                    static_cast<std::uint32_t>(base + m + jn));
    }
  }
  const std::size_t last = 3 * m;
  // The innermost ring is fanned to the centre vertex.
  for (std::size_t j = 0; j < m; ++j)
    g.addTriangle(static_cast<std::uint32_t>(last + j), centre, static_cast<std::uint32_t>(last + (j + 1) % m));
  // Normals were set straight up when added; this recomputes them from the triangles.
  computeVertexNormals(g);
  return g;
}

Geometry straightPiece(Vec3 a, Vec3 b, double ra, double rb, int n) {
  const Vec3 d = b - a;
  const double len = length(d);
  // The cylinder is built along +y about the origin, turned so +y points along d, then moved to
  // the midpoint; a zero-length piece skips the turn because d has no direction.
  Geometry g = cylinderGeometry(rb, ra, len, n);
  if (len > 0) g.applyMatrix(Mat4::fromUnitVectors({0, 1, 0}, d / len));
  g.translate((a + b) * 0.5);
  return g;
}

}  // namespace mobris::pot
