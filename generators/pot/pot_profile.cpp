/*
 * Provides the 2D tools for revolved pots. Outlines are (r, y) point lists from the base upward.
 * innerProfile offsets an outline into a wall's inside with a flat floor, and closeProfile joins
 * outside, rim and reversed inside into one loop for revolving. simplifyProfile and bevelProfile
 * thin out and round that loop. The Modulation closures scale the radius by angle and height;
 * max/minModulation sample them for bounds, and segmentsForDetail picks segment counts.
 */
#include "generators/pot/pot_profile.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mobris::pot {

namespace {

constexpr double kPi = std::numbers::pi;

// Eases from 0 at a to 1 at b with 3z² − 2z³ and clamps outside that span. a and b must differ.
double smoothstep(double a, double b, double x) {
  double z = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return z * z * (3 - 2 * z);
}

double dist(const P2& a, const P2& b) { return pmath::hypot(b.r - a.r, b.y - a.y); }

}  // namespace

// ---- Monotone spline ------------------------------------------------------

MonotoneSpline::MonotoneSpline(std::vector<std::pair<double, double>> points) {
  // Splits the pairs into x and y arrays; h_ holds interval widths and m_ the tangent at each
  // knot.
  for (const auto& [x, y] : points) {
    x_.push_back(x);
    y_.push_back(y);
  }
  const std::size_t n = x_.size();
  // With fewer than two points there is no interval; the tangents are zero and operator() returns
  // 0 or the single y.
  if (n < 2) {
    m_.assign(n, 0);
    return;
  }
  std::vector<double> d(n - 1);
  h_.resize(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h_[k] = x_[k + 1] - x_[k];
    d[k] = (y_[k + 1] - y_[k]) / h_[k];
  }
  m_.assign(n, 0);
  // The end tangents take the slope of their only neighbouring interval.
  m_[0] = d[0];
  m_[n - 1] = d[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // At a local extremum or flat step the tangent is zero, so the curve cannot overshoot the
    // data.
    if (d[k - 1] * d[k] <= 0) {
      m_[k] = 0;
    } else {
      double w1 = 2 * h_[k] + h_[k - 1];
      double w2 = h_[k] + 2 * h_[k - 1];
      // A weighted harmonic mean of the two slopes. For h = 1 on both sides and slopes 1 and 3: w1
      // = w2 = 3, m = 6 / (3 + 1) = 1.5, below the arithmetic mean of 2.
      m_[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
    }
  }
}

double MonotoneSpline::operator()(double x) const {
  const std::size_t n = x_.size();
  if (n == 0) return 0;
  if (n == 1) return y_[0];
  // Inputs outside the knots hold the end values.
  x = std::clamp(x, x_[0], x_[n - 1]);
  std::size_t k = 0;
  while (k < n - 2 && x > x_[k + 1]) ++k;
  const double h = h_[k];
  const double s = (x - x_[k]) / h;
  const double s2 = s * s, s3 = s2 * s;
  // Cubic Hermite basis on s in [0, 1], with the tangents scaled by the interval width h.
  return (2 * s3 - 3 * s2 + 1) * y_[k] + (s3 - 2 * s2 + s) * h * m_[k] + (-2 * s3 + 3 * s2) * y_[k + 1] +
         (s3 - s2) * h * m_[k + 1];
}

// ---- Profiles ------------------------------------------------------------

double radiusAt(const Profile& p, double y) {
  // Walks from the top segment down and returns the first whose height span holds y, so on a
  // folded outline the upper crossing wins. Horizontal segments are skipped, and a y outside every
  // span gets the last point's radius. Example: (0.1, 0) to (0.2, 0.1) at y = 0.05 gives 0.15.
  if (p.empty()) return 0;
  for (std::size_t i = p.size() - 1; i-- > 0;) {
    const P2& a = p[i];
    const P2& b = p[i + 1];
    if (a.y == b.y) continue;
    const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    if (y < lo || y > hi) continue;
    return a.r + (b.r - a.r) * (y - a.y) / (b.y - a.y);
  }
  return p.back().r;
}

Profile innerProfile(const Profile& outline, double w, double f, bool radial) {
  Profile in;
  if (outline.empty()) return in;
  // A radial inset starts at the axis at height 0 and drops points that come within 0.1 mm of the
  // axis.
  if (radial) {
    in.push_back({0, 0});
    for (const P2& p : outline)
      if (p.r - w > 0.0001) in.push_back({p.r - w, p.y});
  } else if (outline.size() == 1) {
    in.push_back({0, outline[0].y + w});
  } else {
    const std::size_t n = outline.size();
    std::vector<P2> normals(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      double dr = outline[i + 1].r - outline[i].r;
      double dy = outline[i + 1].y - outline[i].y;
      double len = pmath::hypot(dr, dy);
      if (len == 0) len = 1e-9;
      // The normal (−dy, dr) points inward for an outline climbing upward: a vertical wall gives
      // (−1, 0).
      normals[i] = {-dy / len, dr / len};
    }
    Profile moved(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Each point averages the normals of its two segments; the end points use their only one.
      const P2& np = normals[i == 0 ? 0 : i - 1];
      const P2& nn = normals[i + 1 < n ? i : n - 2];
      P2 c{np.r + nn.r, np.y + nn.y};
      double len = pmath::hypot(c.r, c.y);
      if (len == 0) len = 1;
      c = {c.r / len, c.y / len};
      // Pushes the corner out to keep thickness w across both segments. The 0.35 floor caps the
      // push at about 2.86 w. A 90° corner gives cos 45° ≈ 0.707, so d ≈ 1.41 w.
      double d = w / std::max(c.r * np.r + c.y * np.y, 0.35);
      moved[i] = {outline[i].r + c.r * d, outline[i].y + c.y * d};
    }
    // Slide the top point back to the mouth height along the last segment.
    const double top = outline.back().y;
    const double dr = outline[n - 1].r - outline[n - 2].r;
    const double dy = outline[n - 1].y - outline[n - 2].y;
    // A near-horizontal last segment is left unslid, since the division would blow up.
    if (std::fabs(dy) > 1e-6) {
      P2& t = moved.back();
      t.r += dr * (top - t.y) / dy;
      t.y = top;
    }
    // The inside opens on the axis at the first moved height; moved points on the axis are
    // dropped.
    in.push_back({0, moved[0].y});
    for (std::size_t i = 1; i < n; ++i)
      if (moved[i].r > 0.0001) in.push_back(moved[i]);
  }

  // Flat floor at height f. Points that fall below the floor before the wall
  // rises above it (an offset wall whose first points sit lower than the
  // wall thickness folds back under the mitred corner) are cut away too, so
  // the inside never doubles back on itself.
  std::size_t j = 1;
  while (j < in.size() && !(in[j].y > f + 1e-6)) ++j;
  bool dips = false;
  for (std::size_t i = 1; i < j && i < in.size(); ++i) dips = dips || in[i].y < f - 1e-6;
  // When every point lies at or below the floor (j reaches the end), the profile is returned
  // unchanged. Example: {(0, 0.01), (0.1, 0.01), (0.1, 0.3)} with f = 0.02 gives j = 2 and a =
  // 0.1, so the result is {(0, 0.02), (0.1, 0.02), (0.1, 0.3)}.
  if (j < in.size() && (f > in[0].y + 1e-6 || dips)) {
    double a = in[j].r;
    if (j > 1) {
      const P2& p = in[j - 1];
      const P2& q = in[j];
      a = q.y != p.y ? p.r + (q.r - p.r) * (f - p.y) / (q.y - p.y) : q.r;
    }
    Profile out{{0, f}, {std::max(a, 0.001), f}};
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(j), in.end());
    return out;
  }
  return in;
}

ClosedProfile closeProfile(const Profile& body, const Profile& outer, double w, std::optional<double> floor,
                           Rim rim, bool radial) {
  ClosedProfile out;
  out.inner = innerProfile(body, w, floor.value_or(w), radial);
  const Profile& o = outer.empty() ? body : outer;
  out.points = o;
  // The round rim is a half circle over the wall top, from the outer radius to the inner one. Five
  // points at 30° steps go between the two ends that the outline and the reversed inside already
  // supply.
  if (rim == Rim::Round && !o.empty() && !out.inner.empty()) {
    const double ro = o.back().r, y = o.back().y, ri = out.inner.back().r;
    const double cx = (ro + ri) / 2, rad = (ro - ri) / 2;
    for (int k = 1; k <= 5; ++k) {
      double a = kPi * k / 6;
      out.points.push_back({cx + rad * pmath::cos(a), y + rad * pmath::sin(a)});
    }
  }
  // Reversing the inside makes the loop run up the outside, over the rim and down to the axis at
  // the floor.
  out.points.insert(out.points.end(), out.inner.rbegin(), out.inner.rend());
  return out;
}

// ---- Simplification and bevel --------------------------------------------

Profile simplifyProfile(const Profile& input, double tol, double turn, double maxChord) {
  Profile p;
  for (const P2& q : input)
    if (p.empty() || dist(p.back(), q) > 1e-7) p.push_back(q);
  if (p.size() <= 2) return p;

  const double cosTurn = pmath::cos(turn);
  // A chord from a to b fails when it is longer than maxChord, when a skipped point lies off it by
  // more than tol, when a skipped point sits on the axis, or when a skipped segment turns from its
  // direction by more than turn.
  auto chordFits = [&](std::size_t a, std::size_t b) {
    const double cr = p[b].r - p[a].r, cy = p[b].y - p[a].y;
    const double len = pmath::hypot(cr, cy);
    if (len < 1e-12) return true;
    if (len > maxChord) return false;
    const double ur = cr / len, uy = cy / len;
    for (std::size_t i = a + 1; i < b; ++i) {
      if (p[i].r < 1e-9) return false;
      const double off = std::fabs((p[i].r - p[a].r) * uy - (p[i].y - p[a].y) * ur);
      if (off > tol) return false;
    }
    for (std::size_t i = a; i < b; ++i) {
      const double sr = p[i + 1].r - p[i].r, sy = p[i + 1].y - p[i].y;
      const double sl = pmath::hypot(sr, sy);
      if (sl <= 1e-12) continue;
      if ((sr * ur + sy * uy) / sl < cosTurn) return false;
    }
    return true;
  };

  Profile out{p[0]};
  std::size_t anchor = 0;
  // Greedy: the chord from the anchor is extended one point at a time; when it stops fitting, p[k]
  // is kept and becomes the new anchor. Both ends are always kept.
  for (std::size_t k = 1; k + 1 < p.size(); ++k) {
    if (!chordFits(anchor, k + 1)) {
      out.push_back(p[k]);
      anchor = k;
    }
  }
  out.push_back(p.back());
  return out;
}

Profile bevelProfile(const Profile& p, double b, int n) {
  // !(b > 0) also catches NaN. Outlines of fewer than three points have no inner corner to round.
  if (!(b > 0) || p.size() < 3) return p;
  n = std::max(1, n);
  Profile out{p[0]};
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    const P2& c = p[i];
    const double ir = c.r - p[i - 1].r, iy = c.y - p[i - 1].y;
    const double orr = p[i + 1].r - c.r, oy = p[i + 1].y - c.y;
    const double li = pmath::hypot(ir, iy), lo = pmath::hypot(orr, oy);
    // Corners on the axis or beside zero-length segments are kept sharp.
    if (c.r < 1e-9 || li <= 1e-9 || lo <= 1e-9) {
      out.push_back(c);
      continue;
    }
    const P2 u{ir / li, iy / li}, v{orr / lo, oy / lo};
    const double a = pmath::acos(std::clamp(u.r * v.r + u.y * v.y, -1.0, 1.0));
    if (a < 0.3) {
      out.push_back(c);
      continue;
    }
    // The cut back is b · tan(a / 2), with a capped at 2.8 rad so the tangent stays finite, and
    // never more than 40% of either neighbour. A 90° corner with b = 0.01 cuts back 0.01.
    const double d = std::min({b * pmath::tan(std::min(a, 2.8) / 2), 0.4 * li, 0.4 * lo});
    const P2 p0{c.r - u.r * d, c.y - u.y * d};
    const P2 p2{c.r + v.r * d, c.y + v.y * d};
    for (int k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, s = 1 - t;
      // A quadratic Bézier from p0 to p2 with the corner as control point, clamped so it never
      // crosses the axis.
      P2 q{s * s * p0.r + 2 * s * t * c.r + t * t * p2.r, s * s * p0.y + 2 * s * t * c.y + t * t * p2.y};
      q.r = std::max(q.r, 0.0);
      out.push_back(q);
    }
  }
  out.push_back(p.back());
  return out;
}

// ---- Modulations ---------------------------------------------------------

Modulation polygonModulation(double sides, double q) {
  // Corners lie at multiples of P with factor 1, and the flats' midpoints at c. q blends toward
  // the mean radius (1 + c) / 2: with 4 sides c ≈ 0.707 and mean ≈ 0.854, and q = 1 gives a circle
  // of that mean.
  const double P = 2 * kPi / sides;
  const double c = pmath::cos(kPi / sides);
  const double mean = (1 + c) / 2;
  return [P, c, mean, q](double theta, double) {
    double a = std::fmod(theta, P);
    if (a < 0) a += P;
    const double r0 = c / pmath::cos(a - P / 2);
    return r0 + (mean - r0) * q;
  };
}

Modulation superellipseModulation(double e, double aspect) {
  // With a · b = 1 the stretch is split across both axes; aspect 1 and exponent 2 give 1 at every
  // angle, and larger exponents square it off.
  const double a = std::sqrt(aspect), b = 1 / a;
  return [a, b, e](double theta, double) {
    return pmath::pow(pmath::pow(std::fabs(pmath::cos(theta)) / a, e) + pmath::pow(std::fabs(pmath::sin(theta)) / b, e),
                    -1 / e);
  };
}

Modulation fluteModulation(const std::string& shape, double count, double depth, double t0, double t1) {
  enum { Onda, Gomo, Canal, Prega } kind = Onda;
  if (shape == "gomo") kind = Gomo;
  if (shape == "canal") kind = Canal;
  if (shape == "prega") kind = Prega;
  return [=](double theta, double t) {
    double c = 1;
    // The flutes fade in over ±0.04 around t0 and out around t1; beyond them c is 0 and the factor
    // is 1.
    if (t0 > 0) c *= smoothstep(t0 - 0.04, t0 + 0.04, t);
    if (t1 < 1) c *= 1 - smoothstep(t1 - 0.04, t1 + 0.04, t);
    if (c <= 0) return 1.0;
    // count · theta repeats every 2π, so count flutes go round the pot.
    const double l = count * theta;
    double u;
    switch (kind) {
      case Gomo:
        u = 1 - std::fabs(pmath::cos(l / 2));
        break;
      case Canal:
        u = std::fabs(pmath::sin(l / 2));
        break;
      case Prega: {
        double f = l / (2 * kPi);
        f -= std::floor(f);
        u = std::fabs(2 * f - 1);
        break;
      }
      default:
        u = 0.5 - 0.5 * pmath::cos(l);
    }
    // With u in [0, 1] the flutes only cut inward. Count 12, depth 0.1 and shape "onda" at theta =
    // π/12 give l = π, u = 1 and a factor of 0.9.
    return 1 - depth * u * c;
  };
}

int fluteSegments(int count) {
  count = std::max(1, count);
  // 12 flutes: floor(4) · 2 = 8, so 96 segments. 32 flutes: 2 clamps to 4, so 128.
  const int per = std::clamp(2 * static_cast<int>(std::floor(48.0 / count)), 4, 8);
  return count * per;
}

double maxModulation(const Modulation& mod, double t) {
  // A null modulation is treated as 1.
  if (!mod) return 1;
  double best = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < 96; ++k) best = std::max(best, mod(2 * kPi * k / 96, t));
  return best;
}

double minModulation(const Modulation& mod, double t) {
  if (!mod) return 1;
  double best = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 48; ++k) best = std::min(best, mod(2 * kPi * k / 48, t));
  return best;
}

int segmentsForDetail(int segments, int unit, bool fixed, double detail) {
  // A fixed body or detail 1 keeps its count. Otherwise it rounds to whole units with at least 8
  // (unit 1) or 2 units. 96 segments in units of 8 at detail 0.5 give 48; 64 in units of 1 at
  // detail 0.1 round to 6 and rise to 8.
  if (fixed || detail == 1) return segments;
  unit = std::max(1, unit);
  const int least = unit == 1 ? 8 : 2;
  return unit * std::max(least, static_cast<int>(roundHalfUp(static_cast<double>(segments) / unit * detail)));
}

}  // namespace mobris::pot
