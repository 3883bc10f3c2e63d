/*
 * Colour texts are turned into linear RGB by hexToLinear, worked on per channel, and turned back
 * by linearToHex. paint writes one linear colour into every vertex.
 */
#include "procedural/mesh/color.h"

namespace mobris {

void paint(Geometry& g, const LinearRgb& c) {
  const std::size_t n = g.vertexCount();
  g.color.resize(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    g.color[3 * i] = static_cast<float>(c.r);
    g.color[3 * i + 1] = static_cast<float>(c.g);
    g.color[3 * i + 2] = static_cast<float>(c.b);
  }
}

void paint(Geometry& g, std::string_view color) { paint(g, hexToLinear(color)); }

std::string shade(std::string_view color, double factor) {
  LinearRgb c = hexToLinear(color);
  return linearToHex({c.r * factor, c.g * factor, c.b * factor});
}

std::string mix(std::string_view a, std::string_view b, double t) {
  LinearRgb x = hexToLinear(a), y = hexToLinear(b);
  // t is not clamped: t = 0.5 gives the linear midpoint, and values outside [0, 1] extrapolate.
  return linearToHex({x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t});
}

}  // namespace mobris
