/*
 * Screen-space picking and drag arithmetic for the move, rotate and scale handles, as pure
 * functions with no shared state. pickHandlePart takes the parts of a mode from partsOf, projects
 * their world geometry (axis tips, planeCorners, ringPoints) through the caller's Projector and
 * tests the pointer with segmentDistance and insidePolygon. The drag helpers turn a pointer ray
 * into an axis parameter or a plane hit, and the snapping and scale helpers shape the result.
 */
#include "ui/viewport/handle_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/scene_math.h"

namespace mobris::viewport {

namespace {

// Where a plane square starts and ends along its two axes, as shares of the size.
constexpr double kPlaneNear = 0.2;
constexpr double kPlaneFar = 0.4;
// Below these a part is seen edge-on and is not grabbed.
constexpr double kMinAxisPixels = 12.0;
constexpr double kMinPlaneArea = 40.0;

// Shoelace formula: a signed area whose sign follows the winding; the caller takes the absolute
// value, so the winding does not matter.
double polygonArea(const std::vector<Vec2>& polygon) {
  double area = 0;
  for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
    const Vec2& a = polygon[i];
    const Vec2& b = polygon[(i + 1) % n];
    area += a.x * b.y - b.x * a.y;
  }
  return area / 2;
}

}  // namespace

// Out-of-range indices are clamped, so -1 yields the X unit vector and 5 the Z one.
Vec3 axisVector(int axis) {
  Vec3 v;
  v[std::clamp(axis, 0, 2)] = 1;
  return v;
}

HandleMode handleModeOf(const std::string& tool) {
  if (tool == "move") return HandleMode::Move;
  if (tool == "rotate") return HandleMode::Rotate;
  if (tool == "scale") return HandleMode::Scale;
  return HandleMode::None;
}

std::vector<HandlePart> partsOf(HandleMode mode) {
  switch (mode) {
    case HandleMode::Move:
      return {HandlePart::PlaneXY, HandlePart::PlaneYZ, HandlePart::PlaneXZ,
              HandlePart::AxisX,   HandlePart::AxisY,   HandlePart::AxisZ};
    case HandleMode::Rotate: return {HandlePart::Ring};
    case HandleMode::Scale: return {HandlePart::AxisX, HandlePart::AxisY, HandlePart::AxisZ};
    case HandleMode::None: break;
  }
  return {};
}

int partAxis(HandlePart part) {
  switch (part) {
    case HandlePart::AxisX:
    case HandlePart::PlaneYZ: return 0;
    case HandlePart::AxisY:
    case HandlePart::PlaneXZ:
    case HandlePart::Ring: return 1;
    case HandlePart::AxisZ:
    case HandlePart::PlaneXY: return 2;
    case HandlePart::None: break;
  }
  return -1;
}

std::array<int, 2> planeAxes(HandlePart part) {
  switch (part) {
    case HandlePart::PlaneXY: return {0, 1};
    case HandlePart::PlaneYZ: return {1, 2};
    case HandlePart::PlaneXZ: return {0, 2};
    default: return {-1, -1};
  }
}

// Falls back to the bare size when the distance or field of view is unusable. Example: 30° fov at
// distance 10 gives 10 × 1.9 × tan 15° (≈ 0.509) × 0.75 / 4 ≈ 0.95 m. The cap of 7 only acts above
// roughly 150° of field of view.
double handleWorldSize(double distance, double fovYDegrees, double size) {
  if (!std::isfinite(distance) || distance <= 0 || !std::isfinite(fovYDegrees)) return size;
  const double half = fovYDegrees * 3.14159265358979323846 / 360.0;
  return distance * std::min(1.9 * std::tan(half), 7.0) * size / 4;
}

// Non-plane parts collapse to four copies of the centre. For PlaneXY at the origin with size 1 the
// corners run (0.2,0.2,0), (0.4,0.2,0), (0.4,0.4,0), (0.2,0.4,0).
std::array<Vec3, 4> planeCorners(HandlePart part, const Vec3& centre, double size) {
  const auto [a, b] = planeAxes(part);
  if (a < 0) return {centre, centre, centre, centre};
  const Vec3 u = axisVector(a) * size, v = axisVector(b) * size;
  return {centre + u * kPlaneNear + v * kPlaneNear, centre + u * kPlaneFar + v * kPlaneNear,
          centre + u * kPlaneFar + v * kPlaneFar, centre + u * kPlaneNear + v * kPlaneFar};
}

// At least 3 segments. i % segments gives the last point angle 0 exactly, so it equals the first
// without rounding drift; z = −sin follows the yaw convention of yawOfOffset.
std::vector<Vec3> ringPoints(const Vec3& centre, double size, int segments) {
  segments = std::max(segments, 3);
  std::vector<Vec3> points;
  points.reserve(std::size_t(segments) + 1);
  for (int i = 0; i <= segments; ++i) {
    const double a = 2 * std::numbers::pi * (i % segments) / segments;
    points.push_back(centre + Vec3{std::cos(a) * size, 0, -std::sin(a) * size});
  }
  return points;
}

double segmentDistance(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Even-odd test counting edges crossed by a ray running from p towards +x. The straddle test
// guarantees b.y ≠ a.y before dividing; with an empty polygon the loop is never entered.
bool insidePolygon(const Vec2& p, const std::vector<Vec2>& polygon) {
  bool inside = false;
  for (std::size_t i = 0, n = polygon.size(), j = n - 1; i < n; j = i++) {
    const Vec2& a = polygon[i];
    const Vec2& b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Three passes in priority order. Axes: the nearest within tolerance, skipped when shorter than 12
// px on screen or when the centre or tip is behind the camera. Planes: the first containing the
// pointer in partsOf order, needing all four corners visible and at least 40 px² of area. Ring:
// its projected polyline, segment by segment.
HandlePart pickHandlePart(HandleMode mode, const Vec3& centre, double size, const Projector& project,
                          const Vec2& pointer, double tolerance) {
  const std::vector<HandlePart> parts = partsOf(mode);
  if (parts.empty() || !project) return HandlePart::None;
  const auto origin = project(centre);

  HandlePart best = HandlePart::None;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (HandlePart part : parts) {
    if (part != HandlePart::AxisX && part != HandlePart::AxisY && part != HandlePart::AxisZ) continue;
    const auto tip = project(centre + axisVector(partAxis(part)) * size);
    if (!origin || !tip) continue;
    if (std::hypot(tip->x - origin->x, tip->y - origin->y) < kMinAxisPixels) continue;
    const double d = segmentDistance(pointer, *origin, *tip);
    if (d <= tolerance && d < bestDistance) {
      bestDistance = d;
      best = part;
    }
  }
  if (best != HandlePart::None) return best;

  for (HandlePart part : parts) {
    if (planeAxes(part)[0] < 0) continue;
    std::vector<Vec2> polygon;
    for (const Vec3& corner : planeCorners(part, centre, size))
      if (auto p = project(corner)) polygon.push_back(*p);
    if (polygon.size() != 4 || std::abs(polygonArea(polygon)) < kMinPlaneArea) continue;
    if (insidePolygon(pointer, polygon)) return part;
  }

  for (HandlePart part : parts) {
    if (part != HandlePart::Ring) continue;
    const std::vector<Vec3> ring = ringPoints(centre, size);
    std::optional<Vec2> previous;
    for (const Vec3& point : ring) {
      const auto p = project(point);
      if (p && previous && segmentDistance(pointer, *previous, *p) <= tolerance) return part;
      // Becomes empty whenever a ring point is behind the camera, so the segments touching that
      // point are never tested.
      previous = p;
    }
  }
  return HandlePart::None;
}

// Example: axis X through the origin, ray from (2, 1, −5) along +z: a = c = 1, b = 0, d = −2, e =
// 5, so s = (0 − 1 × (−2)) / 1 = 2, the axis point under the ray.
std::optional<double> axisParameter(const Vec3& centre, const Vec3& axis, const Vec3& rayOrigin,
                                    const Vec3& rayDirection) {
  // Closest points of the lines centre + s·axis and origin + t·direction.
  const double a = dot(axis, axis), b = dot(axis, rayDirection), c = dot(rayDirection, rayDirection);
  const Vec3 w = centre - rayOrigin;
  const double d = dot(axis, w), e = dot(rayDirection, w);
  const double denominator = a * c - b * b;
  if (a <= 0 || c <= 0) return std::nullopt;
  // sin² of the angle between the lines; below about 1° the answer is unstable.
  if (denominator / (a * c) < 3e-4) return std::nullopt;
  const double s = (b * e - c * d) / denominator;
  if (!std::isfinite(s)) return std::nullopt;
  return s;
}

std::optional<Vec3> planeHit(const Vec3& point, const Vec3& normal, const Vec3& rayOrigin,
                             const Vec3& rayDirection) {
  // The parallel threshold is relative to both vectors' lengths, so their scale does not change
  // it; !(t >= 0) below also rejects NaN.
  const double along = dot(normal, rayDirection);
  const double n = length(normal) * length(rayDirection);
  if (n <= 0 || std::abs(along) < 1e-6 * n) return std::nullopt;
  const double t = dot(normal, point - rayOrigin) / along;
  if (!(t >= 0) || !std::isfinite(t)) return std::nullopt;
  return rayOrigin + rayDirection * t;
}

// Example: an offset of (0, −1) in x, z gives atan2(1, 0) = π/2, and a yaw of π/2 turns the x axis
// to (0, −1).
double yawOfOffset(double dx, double dz) { return std::atan2(-dz, dx); }

// fmod keeps the sign: 3π/2 becomes −π/2, and −π is moved up to +π. Non-finite angles give 0.
double wrapAngle(double angle) {
  if (!std::isfinite(angle)) return 0;
  const double turn = 2 * std::numbers::pi;
  angle = std::fmod(angle, turn);
  if (angle > std::numbers::pi) angle -= turn;
  if (angle <= -std::numbers::pi) angle += turn;
  return angle;
}

// Example: 0.27 with step 0.1 rounds to 3 steps; rounding the product to 9 decimals then yields
// 0.3.
double snapTo(double value, double step) {
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(value)) return value;
  const double snapped = std::round(value / step) * step;
  // Clean the product so 3 × 0.1 reads 0.3 and not 0.30000000000000004.
  const double cleaned = std::round(snapped * 1e9) / 1e9;
  return cleaned == 0 ? 0.0 : cleaned;  // no negative zero
}

// Axes not dragged keep their start value even when delta has a component there. The height test
// also catches NaN, which becomes 0.
Vec3 movedPosition(const Vec3& start, const Vec3& delta, const std::array<bool, 3>& draggedAxes,
                   std::optional<double> grid) {
  Vec3 p = start;
  for (int i = 0; i < 3; ++i) {
    if (!draggedAxes[std::size_t(i)]) continue;
    p[i] = start[i] + delta[i];
    if (grid) p[i] = snapTo(p[i], *grid);
  }
  if (!(p.y >= 0)) p.y = 0;
  return p;
}

// Example: a raw 20° change becomes round(1.33) = 1 step, 15°; non-finite input gives no change.
double rotationChange(double rawChange, bool snap) {
  if (!std::isfinite(rawChange)) return 0;
  return snap ? std::round(rawChange / kRotationStep) * kRotationStep : rawChange;
}

// change starts at −1, so the first finite value wins even when it equals pressScale, and strict >
// keeps the first on a tie; with no finite value pressScale is kept. Example: press 1, values
// (1.2, 0.7, 1) give differences 0.2, 0.3, 0, so 0.7.
double uniformScale(double pressScale, const std::array<double, 3>& axisValues, bool snap) {
  double chosen = pressScale;
  double change = -1;
  for (double value : axisValues) {
    if (!std::isfinite(value)) continue;
    const double d = std::abs(value - pressScale);
    if (d > change) {
      change = d;
      chosen = value;
    }
  }
  if (snap) chosen = snapTo(chosen, kScaleStep);
  return clampScale(chosen);
}

// Example: size 1 grabbed at 0.05 gives reference 0.2; with the pointer now at 0.4 the factor is
// 2. A negative grab parameter also falls back to 0.2 × size; a zero reference or a non-finite
// parameter gives 1.
double axisScaleFactor(double pressParameter, double parameter, double size) {
  const double reference = std::max(pressParameter, 0.2 * size);
  if (!(reference > 0) || !std::isfinite(parameter)) return 1;
  return parameter / reference;
}

}  // namespace mobris::viewport
