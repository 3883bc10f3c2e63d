#include "ui/render/render_types.h"

#include <algorithm>
#include <cmath>

namespace mobris::render {

QMatrix4x4 Camera::view() const {
  QMatrix4x4 m;
  m.lookAt(position, target, up);
  return m;
}

QMatrix4x4 Camera::projection(float aspect) const {
  QMatrix4x4 m;
  m.perspective(fovY, aspect > 0 ? aspect : 1.0f, nearPlane, farPlane);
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
