/*
 * Computes camera poses for the viewport and drives an orbit controller. Free functions give the
 * start pose, a pose framing a scene box from the current direction, named preset directions and a
 * pose facing a direction. OrbitControl collects input as pending angle, pan and zoom amounts or a
 * turn goal; update() applies a damped share of them each frame in spherical coordinates around
 * the target and reports whether the camera moved, while animating() tells the caller whether more
 * frames are needed.
 */
#include "ui/viewport/camera_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace mobris::viewport {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The orbit stops this far (radians) short of straight above or below.
constexpr double kPhiEpsilon = 1e-6;
// 2π/3600 × 1.5 per frame: one turn in 40 s at 60 frames per second.
constexpr float kAutoRotateStep = 2.0f * kPi / 3600.0f * 1.5f;
// One full turn per second at most for axis turns.
constexpr float kTurnSpeed = 2.0f * kPi;

QVector3D safeDirection(QVector3D d) {
  // Non-finite or near-zero directions fall back to the initial camera's view direction, so the
  // result is always a unit vector.
  if (!std::isfinite(d.x()) || !std::isfinite(d.y()) || !std::isfinite(d.z()) || d.lengthSquared() < 1e-12f) {
    const render::Camera initial = initialCamera();
    d = initial.position - initial.target;
  }
  return d.normalized();
}

// Rotates the unit vector from toward to by angle radians about their common perpendicular.
QVector3D slerpDirection(QVector3D from, QVector3D to, float angle) {
  QVector3D axis = QVector3D::crossProduct(from, to);
  if (axis.lengthSquared() < 1e-12f) {
    // Opposite (or equal) directions: turn about any axis across them.
    axis = QVector3D::crossProduct(from, QVector3D(0, 1, 0));
    if (axis.lengthSquared() < 1e-12f) axis = QVector3D::crossProduct(from, QVector3D(1, 0, 0));
  }
  axis.normalize();
  // Rodrigues' rotation of `from` about `axis`.
  const float c = std::cos(angle), s = std::sin(angle);
  return (from * c + QVector3D::crossProduct(axis, from) * s +
          axis * QVector3D::dotProduct(axis, from) * (1 - c))
      .normalized();
}

}  // namespace

render::Camera initialCamera() {
  render::Camera camera;
  camera.position = QVector3D(0.45f, 0.62f, 1.1f);
  camera.target = QVector3D(0.0f, 0.15f, 0.0f);
  camera.fovY = kFieldOfView;
  camera.nearPlane = 0.1f;
  camera.farPlane = 1000.0f;
  return camera;
}

double framingDistance(double height, double minY, double span, double aspect) {
  if (!std::isfinite(aspect) || aspect <= 0) aspect = 1;
  const double tan15 = std::tan(15.0 * 3.14159265358979323846 / 180.0);
  // Example: height 0.3, minY 0, span 0.6, aspect 1 gives hypot 0.671, half 0.335, over tan 15°
  // 1.252, times 1.25 about 1.56; aspect 0.5 doubles it, while wider aspects do not shorten it.
  return std::hypot(height - minY, span) * 0.5 / tan15 * 1.25 / std::min(1.0, aspect);
}

render::Camera framedCamera(const SceneBox& box, double aspect, const render::Camera& current) {
  render::Camera camera = current;
  const QVector3D center(static_cast<float>(box.cx), static_cast<float>((box.height + box.minY) / 2),
                         static_cast<float>(box.cz));
  double d = framingDistance(box.height, box.minY, box.span, aspect);
  // A non-finite or non-positive distance falls back to that of a box 0.3 high and 0.6 wide.
  if (!std::isfinite(d) || d <= 0) d = framingDistance(0.3, 0, 0.6, aspect);
  const QVector3D direction = safeDirection(current.position - current.target);
  camera.target = center;
  camera.position = center + direction * static_cast<float>(d);
  // Clip planes follow the distance: 1.56 gives 0.0156 and 156.
  camera.nearPlane = static_cast<float>(d / 100);
  camera.farPlane = static_cast<float>(d * 100);
  return camera;
}

const std::array<CameraPreset, 4>& cameraPresets() {
  static const std::array<CameraPreset, 4> presets{{
      {"persp", "Perspectiva", QVector3D(1, 0.75f, 1.15f)},
      {"top", "Topo", QVector3D(0, 1, 0.0001f)},
      {"front", "Frente", QVector3D(0, 0.12f, 1)},
      {"side", "Lado", QVector3D(1, 0.12f, 0)},
  }};
  return presets;
}

// Linear search by exact id; a null or unknown id gives nullopt.
std::optional<QVector3D> presetDirection(const char* id) {
  if (!id) return std::nullopt;
  for (const CameraPreset& p : cameraPresets())
    if (std::strcmp(p.id, id) == 0) return p.direction;
  return std::nullopt;
}

render::Camera cameraFacing(const render::Camera& camera, QVector3D direction) {
  render::Camera result = camera;
  const float distance = (camera.position - camera.target).length();
  result.position = camera.target + safeDirection(direction) * distance;
  return result;
}

void OrbitControl::setCamera(const render::Camera& camera) {
  camera_ = camera;
  // A pose straight above or below its target (as stored, rounded, after an
  // orbit to the pole) leaves "up" undefined: lean it by a hair.
  const QVector3D offset = camera_.position - camera_.target;
  const float flat = std::hypot(offset.x(), offset.z());
  // Example: offset (0, 2, 0) has flat 0, below 2e-4, so z moves 2e-4 off the target.
  if (offset.length() > 0 && flat < 1e-4f * offset.length())
    camera_.position.setZ(camera_.target.z() + 1e-4f * offset.length());
  // Pending motion belonged to the old pose and is dropped.
  thetaDelta_ = phiDelta_ = 0;
  panDelta_ = QVector3D();
  scale_ = 1;
  turnGoal_.reset();
}

void OrbitControl::orbitBy(float dx, float dy, float viewHeight) {
  if (!enabled_ || viewHeight <= 0) return;
  // Dragging by the view's height in pixels turns a full circle.
  thetaDelta_ -= 2 * kPi * dx / viewHeight;
  phiDelta_ -= 2 * kPi * dy / viewHeight;
  turnGoal_.reset();
}

void OrbitControl::panBy(float dx, float dy, float viewHeight) {
  if (!enabled_ || viewHeight <= 0) return;
  const QVector3D offset = camera_.position - camera_.target;
  // Half the visible height at the target's depth, so a drag of viewHeight pixels moves the target
  // by the whole visible height.
  const float targetDistance =
      offset.length() * std::tan(camera_.fovY / 2 * kPi / 180.0f);
  const render::Camera::Basis axes = camera_.basis();
  const QVector3D right = axes.right, up = axes.up;
  // Screen-space panning: the scene follows the pointer.
  panDelta_ += right * (-2 * dx * targetDistance / viewHeight);
  panDelta_ += up * (2 * dy * targetDistance / viewHeight);
}

void OrbitControl::dollyBy(float factor) {
  // Factors multiply until the next update; zero, negative and NaN factors are rejected.
  if (!enabled_ || !(factor > 0) || !std::isfinite(factor)) return;
  scale_ *= factor;
}

void OrbitControl::turnTo(QVector3D direction) {
  // A zero direction is ignored; a new goal replaces pending orbit amounts but keeps pending pan
  // and zoom.
  if (direction.lengthSquared() < 1e-12f) return;
  turnGoal_ = direction.normalized();
  thetaDelta_ = phiDelta_ = 0;
}

bool OrbitControl::animating() const {
  return std::abs(thetaDelta_) > 1e-6f || std::abs(phiDelta_) > 1e-6f ||
         panDelta_.lengthSquared() > 1e-14f || std::abs(scale_ - 1) > 1e-7f || turnGoal_.has_value() ||
         (autoRotate_ && enabled_ && !interacting_);
}

bool OrbitControl::update(float seconds) {
  // Damping and auto-rotation are given per frame at 60 frames a second; a
  // longer frame takes the share of as many such frames, so the camera
  // glides the same in time however fast frames come.
  const float frames = std::clamp(seconds * 60.0f, 0.0f, 30.0f);
  // At exactly one frame the share is kDamping; at 1/30 s, frames is 2 and the share is 1 - (1 -
  // kDamping)², the same as two 60 Hz frames.
  const float share = frames == 1.0f ? kDamping : 1.0f - std::pow(1.0f - kDamping, frames);
  const QVector3D oldPosition = camera_.position, oldTarget = camera_.target;
  QVector3D offset = camera_.position - camera_.target;
  float radius = offset.length();
  // A camera on its target gets a 1e-3 offset along the fallback direction.
  if (radius < 1e-9f) {
    offset = safeDirection(offset) * 1e-3f;
    radius = offset.length();
  }

  if (turnGoal_) {
    const QVector3D current = offset / radius;
    const float angle = std::acos(std::clamp(QVector3D::dotProduct(current, *turnGoal_), -1.0f, 1.0f));
    const float step = kTurnSpeed * std::max(seconds, 0.0f);
    QVector3D next;
    // The turn runs at a fixed angular speed and snaps to the goal once within one step.
    if (angle <= step || angle < 1e-5f) {
      next = *turnGoal_;
      turnGoal_.reset();
    } else {
      next = slerpDirection(current, *turnGoal_, step);
    }
    offset = next * radius;
  } else {
    if (autoRotate_ && enabled_ && !interacting_) thetaDelta_ -= kAutoRotateStep * frames;
    // Angles in double: near the pole float's acos rounds the polar angle
    // to zero and the clamp below would put the camera straight on the pole.
    const double x = offset.x(), y = offset.y(), z = offset.z();
    double theta = std::atan2(x, z);
    double phi = std::atan2(std::hypot(x, z), y);
    // Amounts below kRestAngle apply in full, ending the glide instead of letting it decay
    // forever.
    const float thetaShare = std::abs(thetaDelta_) < kRestAngle ? 1.0f : share;
    const float phiShare = std::abs(phiDelta_) < kRestAngle ? 1.0f : share;
    theta += double(thetaDelta_) * thetaShare;
    phi += double(phiDelta_) * phiShare;
    phi = std::clamp(phi, kPhiEpsilon, std::numbers::pi - kPhiEpsilon);
    // The zoom factor applies undamped in this frame.
    const double r = double(radius) * scale_;
    radius = float(r);
    offset = QVector3D(float(r * std::sin(phi) * std::sin(theta)), float(r * std::cos(phi)),
                       float(r * std::sin(phi) * std::cos(theta)));
    thetaDelta_ *= 1 - thetaShare;
    phiDelta_ *= 1 - phiShare;
  }
  // The pan rest threshold scales with the radius, so it acts like an angle.
  const float panShare = panDelta_.length() < kRestAngle * radius ? 1.0f : share;
  camera_.target += panDelta_ * panShare;
  panDelta_ *= 1 - panShare;
  scale_ = 1;
  camera_.position = camera_.target + offset;

  if (std::abs(thetaDelta_) < 1e-7f) thetaDelta_ = 0;
  if (std::abs(phiDelta_) < 1e-7f) phiDelta_ = 0;
  if (panDelta_.lengthSquared() < 1e-16f) panDelta_ = QVector3D();
  // True when the target or the position moved more than 1e-6 units.
  return (camera_.position - oldPosition).lengthSquared() > 1e-12f ||
         (camera_.target - oldTarget).lengthSquared() > 1e-12f;
}

}  // namespace mobris::viewport
