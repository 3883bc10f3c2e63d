/*
 * Implements the floor-plan arithmetic declared in the header, taking sine and cosine from pmath.
 */
#include "core/scene_math.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <cmath>

namespace mobris {

void rotateXZ(double& x, double& z, double angle) {
  // A zero yaw returns before any trigonometry, so the coordinates come back unchanged with no
  // rounding noise.
  if (angle == 0) return;
  const double c = pmath::cos(angle);
  const double s = pmath::sin(angle);
  const double nx = x * c + z * s;
  const double nz = -x * s + z * c;
  x = nx;
  z = nz;
}

WorldTransform applyParent(const WorldTransform& local, const Pos3& p, double yaw, double scale) {
  WorldTransform w = local;
  w.x *= scale;
  w.y *= scale;
  w.z *= scale;
  rotateXZ(w.x, w.z, yaw);
  w.x += p[0];
  w.y += p[1];
  w.z += p[2];
  w.rot += yaw;
  w.scale *= scale;
  return w;
}

Pos3 toLocal(const Pos3& world, const WorldTransform& frame) {
  double x = world[0] - frame.x;
  double z = world[2] - frame.z;
  rotateXZ(x, z, -frame.rot);
  const double k = (std::isfinite(frame.scale) && frame.scale != 0) ? frame.scale : 1.0;
  return {x / k, (world[1] - frame.y) / k, z / k};
}

double clampScale(double scale) {
  // Rounding comes before clamping, so 0.0996 rounds to 0.1 and is kept, while 12.3456 becomes
  // 12.346 and is then clamped to 10.
  const double rounded = std::round(scale * 1000) / 1000;
  return std::clamp(rounded, kMinScale, kMaxScale);
}

double roundUpTo(double value, double step) {
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(value)) return value;
  // The 1e-9 slack lets a quotient a hair above an integer count as that integer. For example,
  // 0.25 with step 0.1 gives 2.5, which ceils to 3 and yields 0.3.
  const double k = std::ceil(value / step - 1e-9);
  // Clean the product so 3 × 0.1 reads 0.3 and not 0.30000000000000004.
  return std::round(k * step * 1e9) / 1e9;
}

}  // namespace mobris
