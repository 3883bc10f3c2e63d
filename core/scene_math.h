#pragma once
// Small pieces of floor-plan arithmetic shared by the scene document and its users:
// yaw rotation of a horizontal offset, composition of node transforms, scale limits
// and grid rounding.
#include <array>

namespace mobris {

// A point in metres, [x, y, z], Y up.
using Pos3 = std::array<double, 3>;

// Footprint radius used for an object that has not reported its size yet and for an empty group.
constexpr double kDefaultRadius = 0.15;
// Limits of a scale set from user input.
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 10;

// A node's origin on the floor frame with its total yaw and total scale.
struct WorldTransform {
  double x = 0;
  double y = 0;
  double z = 0;
  double rot = 0;
  double scale = 1;
  Pos3 point() const { return {x, y, z}; }
};

// Rotates the horizontal part (x, z) by the yaw `angle`:
// x' = x·cos θ + z·sin θ, z' = −x·sin θ + z·cos θ.
void rotateXZ(double& x, double& z, double angle);

// Applies the frame of a parent (position p, yaw θ, scale c) to a transform given in
// that parent's frame: scale the point by c, rotate it by θ, add p, add θ to the yaw
// and multiply the scale by c.
WorldTransform applyParent(const WorldTransform& local, const Pos3& p, double yaw, double scale);

// Expresses a floor-frame point in the frame whose world transform is `frame`.
// A zero or non-finite frame scale is treated as 1 so the result stays finite.
Pos3 toLocal(const Pos3& world, const WorldTransform& frame);

// Scale from user input: rounded to thousandths, then kept within 0.1 … 10.
double clampScale(double scale);

// Smallest multiple of `step` not below `value` (values a hair above a multiple
// through floating-point noise count as that multiple). A non-positive step leaves the value.
double roundUpTo(double value, double step);

}  // namespace mobris
