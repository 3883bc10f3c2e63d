#pragma once
// Profiles of revolved vessels: a 2D outline in the (radius, height)
// half-plane, its inner wall, rim and floor, the modulations that shape it
// around the axis (flutes, polygon sides, a squarish plan) and the twist along
// the height. Lengths in metres, heights from the floor.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedural/rounding.h"

namespace mobris::pot {

// A profile point: distance from the vertical axis and height.
struct P2 {
  double r = 0;
  double y = 0;
  bool operator==(const P2&) const = default;
};
using Profile = std::vector<P2>;

// Monotone cubic spline through points of strictly increasing x.
class MonotoneSpline {
 public:
  MonotoneSpline() = default;
  explicit MonotoneSpline(std::vector<std::pair<double, double>> points);
  double operator()(double x) const;

 private:
  std::vector<double> x_, y_, h_, m_;
};

// Radius of the profile at height y (walking the segments from the top down).
double radiusAt(const Profile& profile, double y);

// The inside surface of a wall w thick with a flat floor at height f.
// A radial wall insets every point horizontally; otherwise points move along
// the outline's normals with a limited miter.
Profile innerProfile(const Profile& outline, double w, double f, bool radial);

enum class Rim { Flat, Round };

struct ClosedProfile {
  Profile points;  // outer outline, rim points, inner profile reversed
  Profile inner;   // inner profile, from the axis at the floor up to the mouth
};

// Closes a body: the inner profile is made from `body`, the outside is `outer`
// (the body itself when empty); the floor defaults to the wall thickness.
ClosedProfile closeProfile(const Profile& body, const Profile& outer, double w,
                           std::optional<double> floor, Rim rim, bool radial);

// Greedy simplification keeping chords within tol, turning less than turn
// radians and no longer than maxChord.
Profile simplifyProfile(const Profile& profile, double tol, double turn, double maxChord);

// Rounds corners that turn by 0.3 rad or more with quadratic arcs of radius b
// made of n + 1 points.
Profile bevelProfile(const Profile& profile, double b, int n);

// A factor on the radius at angle theta (untwisted) and height fraction t.
using Modulation = std::function<double(double theta, double t)>;
// An angle offset (radians) at height fraction t.
using Twist = std::function<double(double t)>;

Modulation polygonModulation(double sides, double rounding);
Modulation superellipseModulation(double exponent, double aspect);
// Shapes "gomo", "canal", "prega"; anything else is "onda".
Modulation fluteModulation(const std::string& shape, double count, double depth, double t0 = 0,
                           double t1 = 1);
// Segments that suit N flutes: N × clamp(2·floor(48 / N), 4, 8).
int fluteSegments(int count);

// Largest (96 angles) and smallest (48 angles) factor at height fraction t; 1 without modulation.
double maxModulation(const Modulation& mod, double t);
double minModulation(const Modulation& mod, double t);

// Segment count under the style's detail for a body of S segments in units of U.
int segmentsForDetail(int segments, int unit, bool fixed, double detail);

}  // namespace mobris::pot
