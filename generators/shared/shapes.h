#pragma once
// Parametric solids the furniture kinds are assembled from: slabs with rounded
// edges over a plan outline, struts, boxes and beams, slat rings, tray rims,
// tubes along polylines and thick curved sheets. Every builder is a pure
// function of its arguments.
//
// Plan points are (x, z) pairs stored in Vec2 as {x, y = z}. An outline is a
// closed list of plan points without a repeated last point; the outlines built
// here run with positive shoelace area in (x, z) — for a rectangle the order
// (+x,+z), (−x,+z), (−x,−z), (+x,−z) — so the left normal (−dz, dx) of an edge
// points inward. Texture coordinates are metres divided by `tile`.
//
// Sizes that leave nothing to build (an inset that swallows the shape, a box
// or strut of no length) give an empty outline or an empty geometry; callers
// skip such pieces.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"

namespace mobris::furniture {

using Outline = std::vector<Vec2>;

// The crease angle (radians) every built piece gets unless it carries final normals.
inline constexpr double kCreaseAngle = 0.6;

// One built piece: its name (the mesh name in exports), its material slot and
// its geometry. `finalNormals` marks geometry whose normals are already set.
struct Piece {
  std::string name;
  std::string slot;
  Geometry geometry;
  bool finalNormals = false;
};

// The parts of a build, one per non-empty piece in order: pieces without final
// normals get creased normals (kCreaseAngle, or 0 when flat).
std::vector<MeshPart> finishPieces(std::vector<Piece> pieces, bool flat);

// Shoelace area in (x, z); positive for the orientation described above.
double signedArea(const Outline& outline);

// `ret` gives a rectangle of half sizes (w/2 − inset, d/2 − inset) whose
// corners are rounded by r − inset (4 points when r is 0, else
// max(2, round(9·detail)) per corner); any other shape an ellipse of
// max(12, round(64·detail)) points, as wide as it is long for `redonda`.
// Empty when the inset leaves no positive size.
Outline shapeOutline(std::string_view shape, double w, double d, double r, double inset,
                     double detail);

// Every vertex moved inward by `distance` along its corner's bisector, the
// miter capped at distance/0.35 at sharp corners. Unchanged for distance ≤ 0.
Outline miterShrink(const Outline& outline, double distance);

struct SlabSpec {
  std::string shape = "ret";
  double w = 0;
  double d = 0;
  double r = 0;     // corner radius of a `ret` plan
  double y0 = 0;    // bottom
  double h = 0;     // height
  double e = 0;     // edge radius (quarter rounds at the bottom and top)
  double tile = 0.3;
  double detail = 1;
  bool flat = false;
  // Plan outline used instead of the shape; w and d are then its extents.
  std::optional<Outline> polygon;
};

// A prism over the plan whose vertical edges are rounded with a quarter circle
// at the bottom and the top; side, bottom and top merged, with final normals
// (the side creased, the caps straight down and up). Empty when the plan or
// the height leaves nothing.
Geometry roundedSlab(const SlabSpec& spec);

// A capped frustum from a (radius r0) to b (radius r1) with `sides` segments
// around; `square` makes it a square post of half-widths r0 and r1 with faces
// parallel to the local axes.
Geometry strut(Vec3 a, Vec3 b, double r0, double r1, bool square = false, int sides = 16,
               double tile = 0.3);

// Axis-aligned box of size (sx, sy, sz) centred at `centre`; each face's
// texture runs over max(size)/tile by min(size)/tile.
Geometry tiledBox(Vec3 centre, Vec3 size, double tile = 0.3);

// A box from a to b: its length along a→b, `height` along `up` (made
// perpendicular to a→b) and `width` across both.
Geometry beam(Vec3 a, Vec3 b, double width, double height, double tile = 0.3,
              Vec3 up = {0, 1, 0});

// Slats of width sw, depth sd and height h from y0, spread evenly around the
// outline (at least 6, one per sw + gap of perimeter), their outer faces on it.
Geometry slatRing(const Outline& outline, double sw, double gap, double sd, double y0, double h,
                  double tile = 0.3);

// A tray rim: the outer wall from y to y + h, the lip across to the inner
// outline and the inner wall back down. Both outlines need the same point count.
Geometry rimBand(const Outline& outer, const Outline& inner, double y, double h,
                 double tile = 0.3);

// Each corner replaced by steps + 1 points of a quadratic Bézier through it.
Outline roundCorners(const Outline& polygon, double radius, int steps = 6);

// Interior corners of an open 3D polyline rounded the same way; the ends stay.
std::vector<Vec3> filletPolyline(const std::vector<Vec3>& points, double radius, int steps = 6);

// A round tube along the polyline, rings carried along without twisting, with
// end caps when asked.
Geometry polylineTube(const std::vector<Vec3>& points, double radius, int sides = 12,
                      double tile = 0.3, bool caps = true);

// One cross-section of a curved sheet: centre, normal, side direction, width
// and curl (how far the sheet bends along the normal at its side borders).
struct SheetSection {
  Vec3 p;
  Vec3 n;
  Vec3 side;
  double w = 0;
  double curl = 0;
};

// A thick sheet through the sections: front, back, long and end borders.
Geometry curvedSheet(const std::vector<SheetSection>& sections, double thickness, int across = 16,
                     double tile = 0.3);

}  // namespace mobris::furniture
