#pragma once
// The band a floor path becomes: a strip of constant width along the path's
// segments (the plan of a table top or a sofa), with the places where legs,
// pedestals and cross-members go. Offsetting and union are done by Clipper on
// integer coordinates (metres × 100 000).
#include <optional>
#include <string_view>
#include <vector>

#include "core/path_edit.h"
#include "generators/shared/shapes.h"
#include "procedural/mesh/vec.h"
#include "procedural/value.h"

namespace mobris::furniture {

// A rounded corner of a centre line: the path point `v` it replaces, the arc's
// centre `c` and radius `r`, the unit direction `out` from the centre through
// the arc's middle (away from the inside of the turn) and `half` the corner angle.
struct BandArc {
  int v = -1;
  Vec2 c;
  double r = 0;
  Vec2 out;
  double half = 0;
};

struct PathBand {
  std::optional<Outline> polygon;  // none when nothing survived the offsets
  FloorPath path;
  // Neighbours of each path point. A point on the same spot as a neighbour is
  // one point with it: the lowest index carries the neighbours, the others none.
  std::vector<std::vector<int>> adj;
  std::vector<BandArc> arcs;
  std::vector<std::vector<Vec2>> center;  // one (rounded) point list per chain
  double hw = 0;                          // half the band width
  bool soft = false;                      // turns rounded
  double curve = 0;                       // fillet radius in use (0 unless soft)
};

// The band of the config's current path: `depth` wide, its turns sharp
// (`turn` = `brusca`) or rounded by `curve` (`suave`), its free ends square
// (`ret`), round (`redonda`) or long round (`oval`), its outer corners rounded
// by `corner` (`ret` only).
PathBand footprint(const Config& config, double detail);

// The polygon offset inward by `distance` with mitred corners; the polygon
// itself when the distance is not positive or nothing would be left.
Outline shrink(const Outline& polygon, double distance, double detail);

struct LegSpot {
  Vec2 p;
  Vec2 dir;  // unit; the way the leg splays
};

// Legs `d` to either side of the centre line: at the free ends (moved `along`
// inward), at corners and junctions, at the middle of rounded bends (`soft`)
// and every `span` metres along the segments; none closer than 4 cm to another.
std::vector<LegSpot> legSpots(const PathBand& band, double d, double along, bool soft,
                              double span = 1.3);

// Pedestal feet: near each free end, at bends and junctions, and every `span`
// along the segments; none within the half width of another.
std::vector<Vec2> pedestalSpots(const PathBand& band, double span = 1.5);

// How far p lies inside the polygon: its distance from the nearest edge,
// negative outside (even-odd rule).
double depthInside(const Outline& polygon, Vec2 p);

// How far the band's polygon at this detail may fall short of the exact band:
// its round joins are chords, its points rounded to 0.01 mm and cleaned.
double bandSlack(double detail);

struct Station {
  Vec2 p;
  Vec2 t;  // unit tangent along the path
  Vec2 n;  // (−t.z, t.x)
  bool end = false;  // at a free end
};

// Cross-member places: near both ends of every segment (only at the free ends
// when `onlyEnds`), and every `span` along segments longer than that.
std::vector<Station> stations(const PathBand& band, double along, bool onlyEnds, double span = 1.6);

// Indices of the points sorted by where their nearest point lies along the
// polygon's perimeter, counted from its first vertex.
std::vector<int> aroundOutline(const Outline& polygon, const std::vector<Vec2>& points);

}  // namespace mobris::furniture
