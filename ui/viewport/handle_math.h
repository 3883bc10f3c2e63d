#pragma once
// Geometry of the move, rotate and scale handles, kept free of widgets so it
// can be checked directly: which handle part lies under the pointer (in
// screen space, from projected points), how a pointer ray turns into a
// displacement along an axis, across a plane or around the vertical ring,
// and the snapping and uniform-scale rules applied to the result.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "procedural/mesh/vec.h"

namespace mobris::viewport {

// Size of the handles. They keep their size on screen whatever the zoom:
// the length of the axes and the radius of the ring, in metres, follow the
// distance from the camera (see handleWorldSize).
inline constexpr double kHandleSize = 0.75;
// Rotation steps and scale steps in grid placement.
inline constexpr double kRotationStep = 15.0 * 3.14159265358979323846 / 180.0;
inline constexpr double kScaleStep = 0.05;
// How far from a drawn line (in pixels) the pointer still grabs it.
inline constexpr double kHandlePickPixels = 8.0;

// World length of the handles' axes at `distance` metres from a camera with
// the vertical field of view `fovYDegrees`: distance × min(1.9 tan(fov/2), 7)
// × size / 4, so at size 0.75 and 30° they span about a fifth of the view's
// height.
double handleWorldSize(double distance, double fovYDegrees, double size = kHandleSize);

// Unit vector of world axis 0 (X), 1 (Y) or 2 (Z).
Vec3 axisVector(int axis);

// The parts a handle is made of.
enum class HandlePart { None, AxisX, AxisY, AxisZ, PlaneXY, PlaneYZ, PlaneXZ, Ring };

// Which tool shows handles: "move", "rotate", "scale"; nothing for the others.
enum class HandleMode { None, Move, Rotate, Scale };
HandleMode handleModeOf(const std::string& tool);

// The parts shown by a mode, in drawing order.
std::vector<HandlePart> partsOf(HandleMode mode);
// Axis index of an axis part, or of the axis normal to a plane part; -1 otherwise.
int partAxis(HandlePart part);
// The two axes spanned by a plane part ({-1, -1} otherwise).
std::array<int, 2> planeAxes(HandlePart part);

// The square drawn for a plane part: four world corners around `centre`.
std::array<Vec3, 4> planeCorners(HandlePart part, const Vec3& centre, double size);
// Points of the ring about the vertical axis, closed (first point repeated).
std::vector<Vec3> ringPoints(const Vec3& centre, double size, int segments = 64);

// World point to screen point; nothing when it is behind the camera.
using Projector = std::function<std::optional<Vec2>(const Vec3&)>;

// Distance of p from the segment a–b.
double segmentDistance(const Vec2& p, const Vec2& a, const Vec2& b);
// True when p lies inside the (convex or not) polygon.
bool insidePolygon(const Vec2& p, const std::vector<Vec2>& polygon);

// The part of the handle of `mode` at `centre` under the screen point, or
// None. Axes win over planes; the nearest axis wins among axes. Parts seen
// edge-on (an axis pointing at the camera, a plane seen from its side) are
// not grabbed.
HandlePart pickHandlePart(HandleMode mode, const Vec3& centre, double size, const Projector& project,
                          const Vec2& pointer, double tolerance = kHandlePickPixels);

// Parameter s of the point centre + s·axis nearest to the ray; nothing when
// the ray runs (nearly) parallel to the axis.
std::optional<double> axisParameter(const Vec3& centre, const Vec3& axis, const Vec3& rayOrigin,
                                    const Vec3& rayDirection);
// Where the ray meets the plane through `point` with `normal`; nothing when
// parallel or behind the ray's origin.
std::optional<Vec3> planeHit(const Vec3& point, const Vec3& normal, const Vec3& rayOrigin,
                             const Vec3& rayDirection);

// Yaw of a horizontal offset, in the convention of the node rotation
// (the x axis turned by yaw θ points to (cos θ, −sin θ)).
double yawOfOffset(double dx, double dz);
// Angle brought into (−π, π].
double wrapAngle(double angle);

// Nearest multiple of `step` (cleaned of floating-point noise); a
// non-positive step leaves the value.
double snapTo(double value, double step);

// World position of a moved node: start + delta, the dragged axes snapped to
// the grid when `grid` is set, and the height never below 0.
Vec3 movedPosition(const Vec3& start, const Vec3& delta, const std::array<bool, 3>& draggedAxes,
                   std::optional<double> grid);

// Yaw change of a rotation drag: in 15° steps when snapping.
double rotationChange(double rawChange, bool snap);

// Uniform scale from per-axis candidate values: the one that moved most from
// `pressScale` (the first on a tie) sets the result, snapped to 0.05 steps
// when snapping, kept within 0.1 … 10 and rounded to thousandths.
double uniformScale(double pressScale, const std::array<double, 3>& axisValues, bool snap);

// Scale factor of a scale drag along an axis: how far the pointer's point on
// the axis now lies from the centre, relative to where it was grabbed. A grab
// very near the centre counts as a fifth of the handle away, so the factor
// stays finite.
double axisScaleFactor(double pressParameter, double parameter, double size);

}  // namespace mobris::viewport
