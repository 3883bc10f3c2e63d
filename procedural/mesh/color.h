#pragma once
// Vertex painting and colour arithmetic on "#rrggbb" sRGB texts, done in
// linear RGB. Unreadable colour texts count as white.
#include <string>
#include <string_view>

#include "procedural/materials/color.h"
#include "procedural/mesh/geometry.h"

namespace mobris {

// Sets every vertex colour of the geometry to the colour (stored linear).
void paint(Geometry& g, std::string_view color);
void paint(Geometry& g, const LinearRgb& color);
// The colour with every linear channel multiplied by factor.
std::string shade(std::string_view color, double factor);
// Linear interpolation from a to b by t.
std::string mix(std::string_view a, std::string_view b, double t);

}  // namespace mobris
