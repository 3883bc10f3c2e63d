#pragma once
// Camera arithmetic of the 3D view: framing the scene box, the view presets
// and the orbit control (orbit, dolly and pan with damping, auto-rotation and
// smooth turns toward an axis). No widget code here, so all of it can be
// exercised directly.
#include <array>
#include <optional>

#include <QVector3D>

#include "core/scene_store.h"
#include "ui/render/render_types.h"

namespace mobris::viewport {

inline constexpr float kFieldOfView = 30.0f;  // vertical, degrees
inline constexpr float kDamping = 0.05f;
// What is left of a damped orbit below this angle (radians; for a pan, this
// share of the distance: about a pixel) is applied at once, so the view
// comes to rest instead of creeping on unseen.
inline constexpr float kRestAngle = 5e-4f;
inline constexpr int kCameraPersistMs = 250;

// The pose the view starts with.
render::Camera initialCamera();

// Distance that frames a scene box: hypot(height − minY, span) × 0.5 /
// tan(15°) × 1.25 / min(1, aspect). A broken aspect counts as 1.
double framingDistance(double height, double minY, double span, double aspect);

// The camera framing the box: orbit target at the box centre, same viewing
// direction as `current` (the initial one when degenerate), near d/100, far 100 d.
render::Camera framedCamera(const SceneBox& box, double aspect, const render::Camera& current);

struct CameraPreset {
  const char* id;
  const char* label;
  QVector3D direction;
};
// Perspectiva, Topo, Frente, Lado, in menu order.
const std::array<CameraPreset, 4>& cameraPresets();
std::optional<QVector3D> presetDirection(const char* id);

// The camera moved to target + normalised direction × its current distance.
render::Camera cameraFacing(const render::Camera& camera, QVector3D direction);

// Orbit control. Input accumulates deltas; update() applies a damped share of
// them each frame and reports whether the camera moved.
class OrbitControl {
 public:
  render::Camera& camera() { return camera_; }
  const render::Camera& camera() const { return camera_; }
  void setCamera(const render::Camera& camera);

  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  void setAutoRotate(bool on) { autoRotate_ = on; }
  void setInteracting(bool on) { interacting_ = on; }

  // Pointer drags in pixels; viewHeight is the drawing height in pixels.
  void orbitBy(float dxPixels, float dyPixels, float viewHeight);
  void panBy(float dxPixels, float dyPixels, float viewHeight);
  // Factor < 1 moves closer.
  void dollyBy(float factor);

  // Turns smoothly to look at the target from `direction`, keeping the
  // distance, at no more than one turn per second.
  void turnTo(QVector3D direction);
  bool turning() const { return turnGoal_.has_value(); }

  // Advances one frame of `seconds`; true when the camera moved.
  bool update(float seconds = 1.0f / 60.0f);
  // True while damping or a turn still has something to do.
  bool animating() const;

 private:
  render::Camera camera_ = initialCamera();
  bool enabled_ = true;
  bool autoRotate_ = false;
  bool interacting_ = false;
  float thetaDelta_ = 0;
  float phiDelta_ = 0;
  QVector3D panDelta_;
  float scale_ = 1;
  std::optional<QVector3D> turnGoal_;
};

}  // namespace mobris::viewport
