/*
 * Builds the affine transforms declared for Mat4 by writing single entries into a default identity
 * matrix through at(row, col), so every entry a constructor leaves alone, the bottom row included,
 * stays as in the identity. Rotations take their sine and cosine from pmath so that the same angle
 * gives the same bits on every machine; fromUnitVectors reduces to rotationAxis, and operator*
 * composes the results.
 */
#include "procedural/mesh/vec.h"
#include "procedural/portable_math.h"

namespace mobris {

Mat4 Mat4::translation(Vec3 t) {
  Mat4 r;
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Mat4 Mat4::scaling(Vec3 s) {
  Mat4 r;
  r.at(0, 0) = s.x;
  r.at(1, 1) = s.y;
  r.at(2, 2) = s.z;
  return r;
}

Mat4 Mat4::rotationX(double a) {
  Mat4 r;
  double c = pmath::cos(a), s = pmath::sin(a);
  r.at(1, 1) = c;
  r.at(1, 2) = -s;
  r.at(2, 1) = s;
  r.at(2, 2) = c;
  return r;
}

Mat4 Mat4::rotationY(double a) {
  Mat4 r;
  double c = pmath::cos(a), s = pmath::sin(a);
  r.at(0, 0) = c;
  r.at(0, 2) = s;
  r.at(2, 0) = -s;
  r.at(2, 2) = c;
  return r;
}

Mat4 Mat4::rotationZ(double a) {
  Mat4 r;
  double c = pmath::cos(a), s = pmath::sin(a);
  r.at(0, 0) = c;
  r.at(0, 1) = -s;
  r.at(1, 0) = s;
  r.at(1, 1) = c;
  return r;
}

// Rodrigues' rotation formula in matrix form; the axis is used as given, so it must already have
// unit length.
Mat4 Mat4::rotationAxis(Vec3 u, double a) {
  Mat4 r;
  double c = pmath::cos(a), s = pmath::sin(a), t = 1 - c;
  r.at(0, 0) = t * u.x * u.x + c;
  r.at(0, 1) = t * u.x * u.y - s * u.z;
  r.at(0, 2) = t * u.x * u.z + s * u.y;
  r.at(1, 0) = t * u.x * u.y + s * u.z;
  r.at(1, 1) = t * u.y * u.y + c;
  r.at(1, 2) = t * u.y * u.z - s * u.x;
  r.at(2, 0) = t * u.x * u.z - s * u.y;
  r.at(2, 1) = t * u.y * u.z + s * u.x;
  r.at(2, 2) = t * u.z * u.z + c;
  return r;
}

Mat4 Mat4::fromUnitVectors(Vec3 from, Vec3 to) {
  double d = dot(from, to);
  // Vectors whose dot product is within 1e-12 of 1 give the identity, which also keeps the
  // near-zero cross product of parallel vectors away from normalize.
  if (d >= 1 - 1e-12) return {};
  Vec3 axis = cross(from, to);
  if (length(axis) < 1e-12) {
    // Opposite vectors: turn half way round any axis perpendicular to `from`.
    axis = std::abs(from.x) > std::abs(from.z) ? Vec3{-from.y, from.x, 0} : Vec3{0, -from.z, from.y};
    // Example: from = (0, 0, 1) fails the |x| > |z| test, so the axis is (0, -1, 0) and the result
    // turns by acos(-1), half a turn.
    return rotationAxis(normalize(axis), pmath::acos(-1.0));
  }
  // Only the lower bound needs clamping, because d at or near 1 has already returned above.
  return rotationAxis(normalize(axis), pmath::acos(d < -1 ? -1 : d));
}

Vec3 Mat4::transformPoint(Vec3 p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec3 Mat4::transformDirection(Vec3 d) const {
  return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z,
          at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
          at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
}

Mat4 Mat4::normalMatrix() const {
  // Cofactor matrix of the linear part = det · inverse transpose; the
  // determinant's sign is kept so mirrored transforms still point normals out.
  double a = at(0, 0), b = at(0, 1), c = at(0, 2);
  double d = at(1, 0), e = at(1, 1), f = at(1, 2);
  double g = at(2, 0), h = at(2, 1), i = at(2, 2);
  Mat4 r;
  r.at(0, 0) = e * i - f * h;
  r.at(0, 1) = -(d * i - f * g);
  r.at(0, 2) = d * h - e * g;
  r.at(1, 0) = -(b * i - c * h);
  r.at(1, 1) = a * i - c * g;
  r.at(1, 2) = -(a * h - b * g);
  r.at(2, 0) = b * f - c * e;
  r.at(2, 1) = -(a * f - c * d);
  r.at(2, 2) = a * e - b * d;
  double det = a * r.at(0, 0) + b * r.at(0, 1) + c * r.at(0, 2);
  // A negative determinant marks a mirroring transform; negating the cofactor matrix turns it into
  // |det| times the inverse transpose.
  if (det < 0)
    for (double& v : r.m) v = -v;
  // The negation above also turns this corner entry into -1, so it is set back here.
  r.at(3, 3) = 1;
  return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, col);
      r.at(row, col) = s;
    }
  return r;
}

}  // namespace mobris
