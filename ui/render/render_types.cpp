#include "ui/render/render_types.h"

#include <algorithm>
#include <cmath>

namespace mobris::render {

namespace {

struct D3 {
  double x, y, z;
};
D3 d3(const QVector3D& v) { return {v.x(), v.y(), v.z()}; }
D3 cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const D3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
bool finite(const D3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
QVector3D unit(const D3& a) {
  const double l = length(a);
  return QVector3D(float(a.x / l), float(a.y / l), float(a.z / l));
}

}  // namespace

Camera::Basis Camera::basis() const {
  // In double: a camera a hair off the pole has a side vector far below
  // float's rounding of unit lengths, and Qt's lookAt turns it into zero.
  const D3 p = d3(position), t = d3(target);
  D3 back{p.x - t.x, p.y - t.y, p.z - t.z};
  if (!finite(back) || length(back) < 1e-12) back = {0, 0, 1};
  D3 upHint = d3(up);
  if (!finite(upHint) || length(upHint) < 1e-12) upHint = {0, 1, 0};
  const double backLength = length(back);
  D3 right = cross(upHint, back);
  if (length(right) < 1e-9 * backLength * length(upHint)) {
    // Looking along `up`: the side that a pose just off the pole toward +Z
    // would give, so the pole and its neighbourhood read alike.
    const double along = (back.x * upHint.x + back.y * upHint.y + back.z * upHint.z) > 0 ? 1.0 : -1.0;
    right = cross(D3{0, 0, -along}, back);
    if (length(right) < 1e-9 * backLength) right = cross(D3{1, 0, 0}, back);
  }
  const D3 screenUp = cross(back, right);
  return {unit(right), unit(screenUp), unit(back)};
}

QMatrix4x4 Camera::view() const {
  const Basis b = basis();
  const QVector3D eye =
      std::isfinite(position.x()) && std::isfinite(position.y()) && std::isfinite(position.z()) ? position
                                                                                                  : QVector3D();
  return QMatrix4x4(b.right.x(), b.right.y(), b.right.z(), -QVector3D::dotProduct(b.right, eye),  //
                    b.up.x(), b.up.y(), b.up.z(), -QVector3D::dotProduct(b.up, eye),              //
                    b.back.x(), b.back.y(), b.back.z(), -QVector3D::dotProduct(b.back, eye),      //
                    0, 0, 0, 1);
}

QMatrix4x4 Camera::projection(float aspect) const {
  // A broken pose (read from a file, or worn down by many small steps) still
  // gives an invertible matrix: a frame drawn with one can take the software
  // rasteriser a very long time.
  const float fov = std::isfinite(fovY) ? std::clamp(fovY, 1.0f, 170.0f) : 30.0f;
  const float a = std::isfinite(aspect) && aspect > 0 ? aspect : 1.0f;
  const float n = std::isfinite(nearPlane) && nearPlane > 1e-5f ? nearPlane : 1e-5f;
  const float f = std::isfinite(farPlane) && farPlane > n * 1.001f ? farPlane : n * 1e5f;
  QMatrix4x4 m;
  m.perspective(fov, a, n, f);
  return m;
}

Overlay ringOverlay(float radius, const std::string& color, const QMatrix4x4& model, float height,
                    float minWidth) {
  constexpr int kSegments = 64;
  const float inner = std::max(0.0f, radius);
  const float outer = inner + std::max(minWidth, 0.035f * inner);
  Overlay ring;
  ring.primitive = Overlay::Primitive::Triangles;
  ring.color = color;
  ring.model = model;
  ring.positions.reserve(kSegments * 6 * 3);
  auto push = [&ring, height](float x, float z) {
    ring.positions.push_back(x);
    ring.positions.push_back(height);
    ring.positions.push_back(z);
  };
  for (int i = 0; i < kSegments; ++i) {
    const double a0 = 2 * M_PI * i / kSegments;
    const double a1 = 2 * M_PI * (i + 1) / kSegments;
    const float c0 = static_cast<float>(std::cos(a0)), s0 = static_cast<float>(std::sin(a0));
    const float c1 = static_cast<float>(std::cos(a1)), s1 = static_cast<float>(std::sin(a1));
    push(inner * c0, inner * s0);
    push(outer * c0, outer * s0);
    push(outer * c1, outer * s1);
    push(inner * c0, inner * s0);
    push(outer * c1, outer * s1);
    push(inner * c1, inner * s1);
  }
  return ring;
}

}  // namespace mobris::render
