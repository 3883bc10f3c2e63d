#pragma once
// Turning a closed pot profile into a watertight, textured solid of
// revolution, the soil surface that fills it, and straight round pieces
// (stand legs and bars).
#include <vector>

#include "generators/pot/pot_profile.h"
#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"

namespace mobris::pot {

struct RevolveOptions {
  int segments = 64;  // points per ring
  Modulation mod;     // factor on the radius (none: 1)
  Twist twist;        // angle offset along the height (none: 0)
  double H = 1;       // height for the fraction t = clamp(y / H, 0, 1)
  double tile = 0.3;  // texture repeat length, metres
  double crease = 0.6;
  double detail = 1;
  double bevel = 0;
};

// The n points of one profile point around the axis, as stored (32-bit floats).
std::vector<Vec3> ringOf(const P2& p, const RevolveOptions& o);

// The profile as it is tessellated: simplified for the detail, then bevelled.
Profile tessellatedProfile(const Profile& closed, const RevolveOptions& o);

// The solid of a closed profile, with creased normals and texture coordinates
// in repeats of the tile (non-indexed).
Geometry revolveProfile(const Profile& closed, const RevolveOptions& o);

// A slightly domed soil disc at height ys inside the inner profile, its rim
// following the triangulated wall (indexed, smooth normals).
Geometry soilSurface(const Profile& inner, double ys, const RevolveOptions& o, double tile);

// A cylinder from a (radius ra) to b (radius rb) with n radial segments.
Geometry straightPiece(Vec3 a, Vec3 b, double ra, double rb, int n = 12);

}  // namespace mobris::pot
