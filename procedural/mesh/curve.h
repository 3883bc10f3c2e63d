#pragma once
// Centripetal Catmull-Rom curve through 3D points, with arc-length
// parameterisation and parallel-transport frames for sweeping tubes.
#include <array>
#include <vector>

#include "procedural/mesh/vec.h"

namespace mobris {

class CatmullRomCurve {
 public:
  // Needs at least two points for a meaningful curve.
  CatmullRomCurve(std::vector<Vec3> points, bool closed = false);

  const std::vector<Vec3>& points() const { return points_; }
  bool closed() const { return closed_; }

  // Point at curve parameter t in [0, 1].
  Vec3 point(double t) const;
  // Unit tangent at parameter t by finite differences (step 0.0001, clamped to the ends).
  Vec3 tangent(double t) const;
  // Curve parameter at arc-length fraction u in [0, 1].
  double parameterAt(double u) const;
  Vec3 pointAt(double u) const { return point(parameterAt(u)); }
  Vec3 tangentAt(double u) const { return tangent(parameterAt(u)); }
  // Estimated total length.
  double length() const { return lengths_.empty() ? 0 : lengths_.back(); }

 private:
  // x, y and z coefficients (x1, m1, c2, c3) of each span's cubic.
  using Span = std::array<std::array<double, 4>, 3>;

  std::vector<Vec3> points_;
  bool closed_;
  std::vector<Span> spans_;
  std::vector<double> lengths_;  // cumulative lengths at 200 equal parameter steps
};

struct CurveFrames {
  std::vector<Vec3> tangents;
  std::vector<Vec3> normals;
  std::vector<Vec3> binormals;
};

// Frames at segments + 1 equal arc-length fractions: parallel-transported
// normals; for a closed curve the twist between the ends is spread evenly.
CurveFrames computeFrames(const CatmullRomCurve& curve, int segments, bool closed);

}  // namespace mobris
