/*
 * Builds a Catmull-Rom curve as one cubic per span between neighbouring points, spaced by the
 * square roots of the point distances, and samples it at evenly spaced parameters into a
 * cumulative length table. point evaluates a span's cubic; parameterAt inverts the length table so
 * pointAt and tangentAt move evenly along the arc. computeFrames takes tangents at equal
 * arc-length fractions and carries a normal along them.
 */
#include "procedural/mesh/curve.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace mobris {

namespace {

// With 201 table entries, arc length is resolved to 1/200 of the parameter, with straight lines in
// between.
constexpr int kLengthSteps = 200;

// Cubic Hermite from x1 to x2 with the non-uniform Catmull-Rom end slopes:
// the coefficients of x1 + m1·s + c2·s² + c3·s³.
std::array<double, 4> hermite(double x0, double x1, double x2, double x3, double d0, double d1, double d2) {
  double m1 = ((x1 - x0) / d0 - (x2 - x0) / (d0 + d1) + (x2 - x1) / d1) * d1;
  double m2 = ((x2 - x1) / d1 - (x3 - x1) / (d1 + d2) + (x3 - x2) / d2) * d1;
  double c2 = -3 * x1 + 3 * x2 - 2 * m1 - m2;
  double c3 = 2 * x1 - 2 * x2 + m1 + m2;
  return {x1, m1, c2, c3};
}

double evaluate(const std::array<double, 4>& c, double s) { return c[0] + c[1] * s + c[2] * s * s + c[3] * s * s * s; }

}  // namespace

CatmullRomCurve::CatmullRomCurve(std::vector<Vec3> points, bool closed)
    : points_(std::move(points)), closed_(closed) {
  if (points_.empty()) return;
  // Each span's polynomial once; every point on the curve is then a few products.
  const auto n = static_cast<long>(points_.size());
  if (n >= 2) {
    const long spans = closed_ ? n : n - 1;
    spans_.reserve(spans);
    auto at = [&](long k) { return points_[((k % n) + n) % n]; };
    for (long i = 0; i < spans; ++i) {
      Vec3 p1 = at(i), p2 = at(i + 1);
      // An open curve's ends get a neighbour mirrored through the end point: points (0,0,0),
      // (1,0,0) give (-1,0,0) before the first.
      Vec3 p0 = (closed_ || i > 0) ? at(i - 1) : p1 * 2 - p2;
      Vec3 p3 = (closed_ || i + 2 < n) ? at(i + 2) : p2 * 2 - p1;
      double d0 = std::sqrt(distance(p0, p1));
      double d1 = std::sqrt(distance(p1, p2));
      double d2 = std::sqrt(distance(p2, p3));
      // Coincident points would divide by zero in hermite, so a zero span spacing becomes 1 and
      // zero neighbour spacings copy the span's.
      if (d1 < 1e-4) d1 = 1;
      if (d0 < 1e-4) d0 = d1;
      if (d2 < 1e-4) d2 = d1;
      spans_.push_back({hermite(p0.x, p1.x, p2.x, p3.x, d0, d1, d2), hermite(p0.y, p1.y, p2.y, p3.y, d0, d1, d2),
                        hermite(p0.z, p1.z, p2.z, p3.z, d0, d1, d2)});
    }
  }
  lengths_.reserve(kLengthSteps + 1);
  lengths_.push_back(0);
  Vec3 last = point(0);
  double sum = 0;
  for (int i = 1; i <= kLengthSteps; ++i) {
    Vec3 p = point(static_cast<double>(i) / kLengthSteps);
    sum += distance(p, last);
    lengths_.push_back(sum);
    last = p;
  }
}

Vec3 CatmullRomCurve::point(double t) const {
  const auto n = static_cast<long>(points_.size());
  if (n == 0) return {};
  if (n == 1) return points_[0];
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  const long spans = closed_ ? n : n - 1;
  double p = spans * t;
  long i = static_cast<long>(std::floor(p));
  double s = p - i;
  // Closed: t = 1 gives p = n, which wraps to span 0 at s = 0, the first point. Open: with 4
  // points, t = 1 gives i = 3, pulled back to the last span at s = 1.
  if (closed_) {
    i %= n;
  } else if (i >= n - 1) {
    i = n - 2;
    s = 1;
  }
  const Span& span = spans_[i];
  return {evaluate(span[0], s), evaluate(span[1], s), evaluate(span[2], s)};
}

Vec3 CatmullRomCurve::tangent(double t) const {
  constexpr double delta = 0.0001;
  double t1 = std::max(0.0, t - delta), t2 = std::min(1.0, t + delta);
  return normalize(point(t2) - point(t1));
}

double CatmullRomCurve::parameterAt(double u) const {
  if (lengths_.size() < 2) return u;
  const double total = lengths_.back();
  // When all points are equal the total length is zero, and the arc fraction is used as the
  // parameter.
  if (!(total > 0)) return std::clamp(u, 0.0, 1.0);
  const double target = std::clamp(u, 0.0, 1.0) * total;
  const auto last = static_cast<long>(lengths_.size()) - 1;
  // Last step whose cumulative length does not exceed the target.
  long lo = 0, hi = last, i = 0;
  while (lo <= hi) {
    i = lo + (hi - lo) / 2;
    double cmp = lengths_[i] - target;
    if (cmp < 0)
      lo = i + 1;
    else if (cmp > 0)
      hi = i - 1;
    else {
      hi = i;
      break;
    }
  }
  // hi ends at the last step at or below the target. With lengths 0, 1, 3 and target 2, i = 1 and
  // the fraction is 0.5, so the result is 1.5 / 2 = 0.75.
  i = std::max(0L, hi);
  if (lengths_[i] == target || i >= last) return static_cast<double>(i) / last;
  double before = lengths_[i], after = lengths_[i + 1];
  double fraction = after > before ? (target - before) / (after - before) : 0;
  return (i + fraction) / last;
}

CurveFrames computeFrames(const CatmullRomCurve& curve, int segments, bool closed) {
  segments = std::max(1, segments);
  CurveFrames f;
  f.tangents.resize(segments + 1);
  f.normals.resize(segments + 1);
  f.binormals.resize(segments + 1);
  for (int i = 0; i <= segments; ++i)
    f.tangents[i] = curve.tangentAt(static_cast<double>(i) / segments);

  // First normal from the world axis least aligned with the first tangent
  // (ties prefer X, then Y, then Z).
  const Vec3 t0 = f.tangents[0];
  const double ax = std::abs(t0.x), ay = std::abs(t0.y), az = std::abs(t0.z);
  // t0 = (0, 0, 1) picks X, giving v = (0, 1, 0) and a first normal of (-1, 0, 0).
  Vec3 axis = (ax <= ay && ax <= az) ? Vec3{1, 0, 0} : (ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
  Vec3 v = normalize(cross(t0, axis));
  f.normals[0] = cross(t0, v);
  f.binormals[0] = cross(t0, f.normals[0]);

  // Parallel transport: rotate the previous normal by the turn between tangents.
  for (int i = 1; i <= segments; ++i) {
    f.normals[i] = f.normals[i - 1];
    Vec3 c = cross(f.tangents[i - 1], f.tangents[i]);
    // Nearly parallel tangents give no usable rotation axis, so the normal is carried over
    // unchanged.
    if (length(c) > std::numeric_limits<double>::epsilon()) {
      c = normalize(c);
      double theta = pmath::acos(std::clamp(dot(f.tangents[i - 1], f.tangents[i]), -1.0, 1.0));
      f.normals[i] = Mat4::rotationAxis(c, theta).transformDirection(f.normals[i]);
    }
    f.binormals[i] = cross(f.tangents[i], f.normals[i]);
  }

  // Closed curve: spread the twist between the first and last normal along the rings.
  if (closed) {
    double theta =
        pmath::acos(std::clamp(dot(f.normals[0], f.normals[segments]), -1.0, 1.0)) / segments;
    // The sign depends on whether the twist from the first normal to the last turns about the
    // first tangent or against it.
    if (dot(f.tangents[0], cross(f.normals[0], f.normals[segments])) > 0) theta = -theta;
    for (int i = 1; i <= segments; ++i) {
      f.normals[i] = Mat4::rotationAxis(f.tangents[i], theta * i).transformDirection(f.normals[i]);
      f.binormals[i] = cross(f.tangents[i], f.normals[i]);
    }
  }
  return f;
}

}  // namespace mobris
