/*
 * Builds the outline of a pot body from a config. potBody chooses one of three builders by the
 * "type" string. Each builder samples an outer outline as (radius, height) points, starting on the
 * axis at the floor and rising to the mouth, with some also building a separate rim outline.
 * finishShape turns these into the closed profile and the inner profile. The builders also fill
 * the angular fields of PotShape (modulation, twist, segment counts, crease) and the ground
 * radius, and they bound counts read from the config to kMaxCount.
 */
#include "generators/pot/pot_body.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "procedural/rounding.h"
#include "procedural/portable_math.h"

namespace mobris::pot {

namespace {

constexpr double kPi = std::numbers::pi;
// Upper bound for counts read from a config (sides, flutes, rings of a hand-edited file).
constexpr int kMaxCount = 256;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Reference radius and height, kept positive so that a hand-edited file
// cannot make the geometry degenerate.
double radiusOf(const Config& c) { return std::max(0.001, c.num("radius", 0.12)); }
// If the config gives no height, it defaults to 1.8 radii, so r = 0.12 gives 0.216.
double heightOf(const Config& c, double r) { return std::max(0.001, c.num("height", 1.8 * r)); }

// The unrimmed outline goes to closeProfile together with the rim outline. The stored body is the
// rim outline when one exists, and otherwise the plain outline.
void finishShape(PotShape& s, const Profile& body, const Profile& outer, double w, double floor, Rim rim,
                 bool radial) {
  ClosedProfile closed = closeProfile(body, outer, w, floor, rim, radial);
  s.profile = std::move(closed.points);
  s.inner = std::move(closed.inner);
  s.body = outer.empty() ? body : outer;
}

}  // namespace

PotShape classicBody(const Config& c) {
  const double r = radiusOf(c);
  const double H = heightOf(c, r);
  const double w = std::max(0.003, c.num("wall", 0.07) * r);
  const double base = c.num("base", 0.65);
  const double footR = c.num("footR", 0.6);
  // A foot height of zero means no foot; otherwise the foot may take up to 60% of the height.
  const double hf = std::clamp(c.num("footH", 0), 0.0, 0.6) * H;
  const double a = std::clamp(c.num("bellyPos", 0.4), 0.05, 0.85);
  // The neck is kept at least 0.05 above the belly so the spline knots stay in ascending order.
  const double o = std::clamp(c.num("neckPos", 0.75), a + 0.05, 0.97);
  // The spline runs over normalized body height q in [0,1], and its values are multiples of r.
  const MonotoneSpline S({{0, base}, {a, c.num("belly", 0.8)}, {o, c.num("neck", 0.9)}, {1, c.num("top", 1)}});

  const int beadCount = roundedCount(c.num("rings", 0), 0, 3);
  // Beads are taken in this order, so rings = 2 gives one bead at the neck and one halfway between
  // belly and neck.
  const double beadAt[3] = {o, (a + o) / 2, 0.35 * a};
  std::vector<double> beads(beadAt, beadAt + beadCount);
  auto radius = [&](double q) {
    double s = S(q);
    for (double p : beads) {
      // Each bead adds a Gaussian bump of 0.035 r with a width of 0.014 in q.
      const double z = (q - p) / 0.014;
      s += 0.035 * pmath::exp(-z * z);
    }
    return r * s;
  };

  std::vector<double> samples;
  for (int k = 0; k <= 40; ++k) samples.push_back(k / 40.0);
  for (double p : beads)
    for (int j = -4; j <= 4; ++j) samples.push_back(std::clamp(p + j * 0.014 / 1.6, 0.0, 1.0));
  // Sorting keeps the heights increasing after the bead samples are merged in.
  std::sort(samples.begin(), samples.end());

  Profile outline{{0, 0}};
  if (hf > 0) {
    const MonotoneSpline F({{0, footR}, {0.2, footR}, {0.72, 0.62 * std::min(base, footR)}, {1, base}});
    // Only k < 16 is drawn, so the foot stops below hf. The body then starts at y = hf with radius
    // r·base, which equals r·F(1), so the joint is continuous.
    for (int k = 0; k < 16; ++k) outline.push_back({r * F(k / 16.0), hf * k / 16.0});
  }
  for (double q : samples) outline.push_back({radius(q), hf + (H - hf) * q});

  const double h = c.num("rimOut", 0.06) * r;
  const std::string rim = c.str("rim", "band");
  Profile outer{outline.front()};
  Rim closing = Rim::Flat;
  if (rim == "band") {
    // yb is the lower edge of the band. Below it the outline is kept; above it the outline is
    // shifted outward by h.
    const double yb = H - std::clamp(c.num("rimH", 0.18), 0.02, 0.6) * H;
    const double rb = radiusAt(outline, yb);
    for (std::size_t i = 1; i < outline.size(); ++i)
      if (outline[i].y < yb) outer.push_back(outline[i]);
    outer.push_back({rb, yb});
    outer.push_back({rb + h, yb});
    for (const P2& p : outline)
      if (p.y > yb) outer.push_back({p.r + h, p.y});
  } else if (rim == "roll") {
    // The roll is a half circle of radius h. At k = 4 it reaches top + h at H − h, and at k = 8 it
    // closes back to the top radius at exactly H.
    const double ye = H - 2 * h;
    for (std::size_t i = 1; i < outline.size(); ++i)
      if (outline[i].y < ye) outer.push_back(outline[i]);
    outer.push_back({radiusAt(outline, ye), ye});
    const double top = outline.back().r;
    for (int k = 1; k <= 8; ++k)
      outer.push_back({top + h * pmath::sin(kPi * k / 8), H - h - h * pmath::cos(kPi * k / 8)});
  } else {
    outer = outline;
    // Any other rim string keeps the plain outline and closes it with a round lip.
    closing = Rim::Round;
  }

  PotShape s;
  s.H = H;
  // The inner floor sits 1.2 wall thicknesses above the top of the foot.
  finishShape(s, outline, outer, w, hf + 1.2 * w, closing, false);
  const int N = roundedCount(c.num("flutes", 0), 0, kMaxCount);
  if (N > 0) {
    const double t0 = hf / H + 0.03;
    // Flutes run in overall normalized height, from just above the foot to 95% of the way to the
    // belly.
    const double t1 = hf / H + (1 - hf / H) * a * 0.95;
    s.mod = fluteModulation("gomo", N, c.num("fluteDepth", 0.06), t0, t1);
    s.segments = fluteSegments(N);
    s.segUnit = N;
  }
  s.crease = 0.6;
  s.groundR = hf > 0 ? r * footR : r * base;
  return s;
}

PotShape modernBody(const Config& c) {
  const double r = radiusOf(c);
  const double H = heightOf(c, r);
  const double w = std::max(0.003, c.num("wall", 0.07) * r);
  const int s = roundedCount(c.num("sides", 6), 3, kMaxCount);
  const double base = c.num("base", 0.8);
  const double bulge = c.num("bulge", 0);
  // The radius goes linearly from base to 1, plus a sine bulge that is zero at both ends. It is
  // floored at 0.1 r so a negative bulge cannot reach the axis.
  auto A = [&](double q) { return r * std::max(0.1, lerp(base, 1, q) + bulge * pmath::sin(kPi * q)); };
  const std::string variant = c.str("variant");

  PotShape shape;
  shape.H = H;
  Profile outline{{0, 0}};
  bool radial = false;

  if (variant == "facetado") {
    const int F = roundedCount(c.num("facetRows", 3), 1, kMaxCount);
    for (int k = 0; k <= F; ++k) outline.push_back({A(static_cast<double>(k) / F), H * k / F});
    shape.segments = s;
    shape.segFixed = true;
    shape.twist = [F, s](double t) {
      // Rows are found by rounding t·F. Odd rows rotate by half a side, so with s = 6 and F = 3, t
      // = 1/3 is row 1 and turns by π/6.
      const long row = static_cast<long>(roundHalfUp(t * F));
      return row % 2 != 0 ? kPi / s : 0.0;
    };
    shape.crease = 0.02;
    radial = true;
  } else if (variant == "bicone") {
    const double k = std::clamp(c.num("carina", 0.45), 0.1, 0.9);
    outline.push_back({r * base, 0});
    outline.push_back({r, H * k});
    outline.push_back({r * c.num("top", 0.7), H});
  } else if (variant == "anelado") {
    const int R = roundedCount(c.num("ribs", 8), 1, kMaxCount);
    const double depth = c.num("ribDepth", 0.07);
    const std::string shapeId = c.str("ribShape", "gomo");
    // Twelve samples per rib. With "gomo", g is 1 where x is a whole number, so the radius dips by
    // depth there; "canal" inverts this, and any other shape uses a cosine ripple.
    for (int i = 0; i <= 12 * R; ++i) {
      const double q = static_cast<double>(i) / (12 * R);
      const double x = R * q;
      double g;
      if (shapeId == "gomo")
        g = 1 - std::fabs(pmath::sin(kPi * x));
      else if (shapeId == "canal")
        g = std::fabs(pmath::sin(kPi * x));
      else
        g = 0.5 + 0.5 * pmath::cos(2 * kPi * x);
      outline.push_back({A(q) * (1 - depth * g), H * q});
    }
    radial = true;
  } else if (variant == "escalonado") {
    const int T = roundedCount(c.num("tiers", 3), 1, kMaxCount);
    for (int i = 0; i < T; ++i) {
      // With T == 1 the interpolation would divide by zero, so that case uses r directly. Each
      // tier adds two points at one radius, which gives vertical walls with horizontal steps
      // between them.
      const double ai = T == 1 ? r : r * lerp(base, 1, static_cast<double>(i) / (T - 1));
      outline.push_back({ai, H * i / T});
      outline.push_back({ai, H * (i + 1) / T});
    }
  } else {
    for (int k = 0; k <= 28; ++k) outline.push_back({A(k / 28.0), H * k / 28.0});
    if (variant == "prisma") {
      const double round = c.num("round", 0);
      const double twist = c.num("twist", 0);
      shape.mod = polygonModulation(s, round);
      // Faces are offset by half a side, plus "twist" degrees spread linearly up the height.
      shape.twist = [s, twist](double t) { return kPi / s + twist * kPi / 180 * t; };
      // Rounded prisms need 8 segments per side and may be resampled; sharp prisms keep exactly s
      // segments.
      shape.segments = round > 0 ? 8 * s : s;
      shape.segFixed = !(round > 0);
      shape.segUnit = s;
    } else if (variant == "canelado") {
      const int N = roundedCount(c.num("flutes", 24), 3, kMaxCount);
      shape.mod = fluteModulation(c.str("fluteShape", "onda"), N, c.num("fluteDepth", 0.06), 0,
                                  c.num("fluteTop", 1));
      const double spiral = c.num("spiral", 0);
      if (spiral != 0) shape.twist = [spiral](double t) { return spiral * 2 * kPi * t; };
      shape.segments = fluteSegments(N);
      shape.segUnit = N;
    } else if (variant == "cubo") {
      shape.mod = superellipseModulation(c.num("squareness", 6), c.num("aspect", 1));
      shape.segments = 80;
    }
  }

  // Modern bodies have no rim outline and use a floor exactly one wall thick.
  finishShape(shape, outline, {}, w, w, Rim::Flat, radial);
  shape.groundR = r * base;
  return shape;
}

PotShape minimalBody(const Config& c) {
  const double r = radiusOf(c);
  const double H = heightOf(c, r);
  const double w = std::max(0.0025, c.num("wall", 0.05) * r);
  const std::string variant = c.str("variant");

  PotShape shape;
  shape.H = H;
  Profile outline{{0, 0}};

  if (variant == "tigela") {
    const double b = std::clamp(c.num("base", 0.95), 0.05, 0.95);
    const double o = std::max(1.2, c.num("curve", 2));
    for (int k = 0; k <= 36; ++k) {
      // Raising k/36 to the power 1.7 packs samples near the floor. The radius goes from r·b at a
      // = 0 to r at a = 1 along a curve whose exponent sets how square the bowl is.
      const double a = pmath::pow(k / 36.0, 1.7);
      outline.push_back({r * (b + (1 - b) * pmath::pow(1 - pmath::pow(1 - a, o), 1 / o)), H * a});
    }
    shape.groundR = r * b;
  } else if (variant == "esfera" || variant == "ovo") {
    const double x = variant == "ovo" ? std::max(1.0, c.num("egg", 1.5)) : 1.0;
    // The radius at the floor is r times cut, so cut = 0.45 gives a ground radius of 0.45 r. The
    // mouth radius is r times open, because a1 is measured from π.
    const double a0 = pmath::asin(std::clamp(c.num("cut", 0.45), 0.1, 0.95));
    const double a1 = kPi - pmath::asin(std::clamp(c.num("open", 0.65), 0.3, 0.98));
    const double c0 = -pmath::cos(a0), c1 = -pmath::cos(a1);
    for (int k = 0; k <= 40; ++k) {
      const double al = a0 + (a1 - a0) * k / 40.0;
      // The height is −cos normalized to 0..1 between the two angles, then raised to x; x > 1
      // gives the egg form.
      outline.push_back({r * pmath::sin(al), H * pmath::pow((-pmath::cos(al) - c0) / (c1 - c0), x)});
    }
    shape.groundR = r * pmath::sin(a0);
  } else {
    const double rb = r * c.num("base", 0.95);
    // The fillet is never negative and never taller than 0.8 H.
    const double f = std::max(0.0, std::min(c.num("fillet", 0.1) * rb, 0.8 * H));
    if (f > 0.0001) {
      for (int j = 0; j <= 12; ++j) {
        const double t = -kPi / 2 + kPi / 2 * j / 12.0;
        // A quarter circle from (rb − f, 0) at t = −π/2 to (rb, f) at t = 0.
        outline.push_back({rb - f + f * pmath::cos(t), f + f * pmath::sin(t)});
      }
    } else {
      outline.push_back({rb, 0});
    }
    const double s = std::max(0.3, c.num("flare", 1));
    // A flare of 1 gives a straight wall, so a single segment is enough.
    const int steps = std::fabs(s - 1) < 0.001 ? 1 : 20;
    for (int k = 1; k <= steps; ++k) {
      const double u = static_cast<double>(k) / steps;
      outline.push_back({rb + (r - rb) * pmath::pow(u, s), f + (H - f) * u});
    }
    shape.groundR = std::max(rb - f, 0.3 * rb);
  }

  // Only "round" gives a round lip; any other value is flat.
  const Rim rim = c.str("rim", "flat") == "round" ? Rim::Round : Rim::Flat;
  finishShape(shape, outline, {}, w, w, rim, false);
  return shape;
}

// An unknown or empty type falls back to the classic body.
PotShape potBody(const Config& c) {
  const std::string type = c.str("type");
  if (type == "moderno") return modernBody(c);
  if (type == "minimal") return minimalBody(c);
  return classicBody(c);
}

}  // namespace mobris::pot
