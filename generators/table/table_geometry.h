#pragma once
// The table's mesh: the top (a slab over a plan shape or over the band of a
// floor path), the tray rim and one of thirteen bases, with the bounds and the
// socket other objects stand on.
#include <vector>

#include "generators/shared/shapes.h"
#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"
#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris::furniture {

// One sample of a strip along a polyline: the point, its unit outward normal
// and its arc position.
struct StripSample {
  Vec2 q;
  Vec2 n;
  double s = 0;
};

// A closed thin solid along the samples between the offsets o and o + t along
// their normals, from y0 to y0 + h: outer, inner, top and bottom faces per
// segment and an end face at each end. Long faces take u = s/tile, v = y/tile.
Geometry panelStrip(const std::vector<StripSample>& samples, double o, double t, double y0, double h,
                    double tile);

}  // namespace mobris::furniture

namespace mobris {

// The mesh of a table config. The config is used as given (callers pass the
// effective config: numbers finite and within their ranges); the pieces are
// named "Tampo", "Borda", "Perna", ... with the slots `top`, `base`, `core`.
GeneratedMesh buildTableGeometry(const Config& config, const Quality& quality);

}  // namespace mobris
