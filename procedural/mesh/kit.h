#pragma once
// The compact furniture toolkit: builds boxes, cylinders, lathes, spheres,
// tubes and legs at the style's quality, collects them per material slot with
// box-projected texture coordinates, and finishes them into a GeneratedMesh.
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedural/mesh/geometry.h"
#include "procedural/style.h"

namespace mobris {

struct KitAddOptions {
  double tile = 0.4;  // metres per texture repeat
  bool uv = true;     // false keeps the geometry's own coordinates
};

class Kit {
 public:
  explicit Kit(const Quality& q = {});

  double detail() const { return q_.detail; }
  double bevel() const { return q_.bevel; }
  bool flat() const { return q_.flat; }
  const Quality& quality() const { return q_; }

  // max(min, round(n × detail)).
  int segs(double n, int min = 3) const;

  // Adds the geometry to the slot (made non-indexed, texture coordinates
  // projected, extra attributes dropped) and returns the stored geometry.
  Geometry& add(const std::string& slot, Geometry g, const KitAddOptions& options = {});

  // Box with its bottom at y, centred on (x, z); edges rounded by at least the
  // style bevel (radius defaults to 1.2 mm).
  Geometry box(double w, double h, double d, double x = 0, double y = 0, double z = 0,
               std::optional<double> radius = std::nullopt) const;
  // Cylinder with its bottom at y, centred on (x, z).
  Geometry cylinder(double rTop, double rBottom, double h, double x = 0, double y = 0,
                    double z = 0, int radial = 24, bool open = false) const;
  // Lathe of (radius, height) points moved by (x, y, z).
  Geometry lathe(const std::vector<Vec2>& points, double x = 0, double y = 0, double z = 0,
                 int segments = 32) const;
  Geometry sphere(double r, double x = 0, double y = 0, double z = 0, int segments = 24) const;
  Geometry tube(const std::vector<Vec3>& points, double radius, int radial = 8,
                bool closed = false) const;
  // Cylinder hanging from its top at (x, y, z), tilted by −tilt[0] about Z and
  // then tilt[1] about X, lifted to stand on the floor if it would dip below.
  Geometry leg(double rTop, double rBottom, double h, double x, double y, double z,
               std::array<double, 2> tilt = {0, 0}) const;
  // Lifts the geometry so that its lowest point is not below y.
  static Geometry& floor(Geometry& g, double y = 0);

  // One part per slot (order of first use), bounds from the footprint w × d.
  GeneratedMesh finish(double w, double d) const;

  // Slot ids in order of first use, and their geometries.
  const std::vector<std::string>& slots() const { return order_; }
  const std::deque<Geometry>* slot(const std::string& id) const;
  int projectedAdds() const { return projected_; }

 private:
  Quality q_;
  int projected_ = 0;
  std::vector<std::string> order_;
  std::vector<std::pair<std::string, std::deque<Geometry>>> slots_;
};

inline Kit kit(const Quality& q = {}) { return Kit(q); }

}  // namespace mobris
