#pragma once
// The primitives plants are grown from: drooping, wobbling polylines, tubes
// swept along them, flexible leaf sheets, ellipsoid blobs, thorns and
// recursively forking branches, collected per material slot by PlantMesh with
// vertex colours (linear RGB) painted by the growth code.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"
#include "procedural/random.h"

namespace mobris::plant {

// Successive leaves are turned by the golden angle.
inline constexpr double kGolden = 2.39996323;
// Metric texture coordinates are lengths in units of 0.1 m.
inline constexpr double kTexUnit = 0.1;
// The texture coordinate of every vertex that shows no texture detail.
inline constexpr Vec2 kNeutralUv{4.0 / 512, 4.0 / 512};

// A linear RGB colour.
using Rgb = Vec3;
// The linear colour of "#rrggbb" (white for anything else).
Rgb hex(std::string_view text);

// pow with the base kept at zero or above (no NaN from rounding below zero).
double spow(double x, double e);
double lerp(double a, double b, double t);
double smoothstep(double e0, double e1, double x);
double clamp01(double x);

// One triangle group of the mesh builder (flat lists, as the geometry keeps them).
struct PlantGroup {
  std::string slot;
  std::vector<float> position;
  std::vector<float> color;
  std::vector<float> uv;
  std::vector<std::uint32_t> indices;
};

class PlantMesh {
 public:
  explicit PlantMesh(double detail = 1, bool flat = false);

  double detail() const { return detail_; }
  bool flat() const { return flat_; }
  // max(min, round(n × detail)).
  int res(double n, int min) const;

  PlantGroup& group(std::string_view slot);
  std::uint32_t vertex(PlantGroup& g, Vec3 p, Rgb color, Vec2 uv);

  // Triangles so far, over all groups.
  long long triangles() const;

  // (slot, geometry) for every group with triangles, in order of first use:
  // smooth normals, or faceted when flat; every normal unit length.
  std::vector<std::pair<std::string, Geometry>> build() const;

 private:
  double detail_;
  bool flat_;
  std::vector<PlantGroup> groups_;
};

struct Frame {
  Vec3 p;
  Vec3 x{1, 0, 0};
  Vec3 y{0, 1, 0};
  Vec3 z{0, 0, 1};
};

Frame frame(Vec3 p, Vec3 z, Vec3 up = {0, 1, 0});
// (r·cos a, y, r·sin a).
Vec3 around(double a, double r = 1, double y = 0);
// Tilt t from the vertical at azimuth a: (sin t·cos a, cos t, sin t·sin a).
Vec3 polar(double a, double t);
// A unit vector across v.
Vec3 perp(Vec3 v);
// v turned by θ about the unit axis.
Vec3 rotate(Vec3 v, Vec3 axis, double theta);
// Trilinear value noise in 0..1.
double noise3(double x, double y, double z, double seed);

// steps + 1 points from start: each step turns the direction by the droop
// (down) and, with a wobble, by a jitter drawn from the stream (x, y, z).
std::vector<Vec3> grow(Vec3 start, Vec3 dir, double length, int steps, double droop = 0, double wobble = 0,
                       Rng* stream = nullptr);

struct Sample {
  Vec3 point;
  Vec3 tangent;
};
// By point index, t in 0..1.
Sample sampleAt(const std::vector<Vec3>& points, double t);

using ScalarFn = std::function<double(double)>;
// Colour along a tube: (t, angle, ring index).
using TubeColorFn = std::function<Rgb(double t, double angle, int ring)>;

struct TubeOptions {
  TubeColorFn color;  // default (0.3, 0.2, 0.1)
  std::string mat = "bark";
  double sides = 6;
  int ribs = 0;
  double ribDepth = 0;
  double flat = 1;
  bool capStart = true;
  bool capEnd = true;
  std::optional<Vec3> up;
  std::optional<bool> metric;  // default: metric for bark, neutral otherwise
};

struct Ring {
  Vec3 point;
  double t = 0;
  Vec3 T, N, B;
  double radius = 0;
};

inline TubeColorFn solid(Rgb c) {
  return [c](double, double, int) { return c; };
}

std::vector<Ring> tube(PlantMesh& mesh, const std::vector<Vec3>& points, const ScalarFn& radius,
                       const TubeOptions& options);
inline std::vector<Ring> tube(PlantMesh& mesh, const std::vector<Vec3>& points, double radius,
                              const TubeOptions& options) {
  return tube(mesh, points, [radius](double) { return radius; }, options);
}

using LeafColorFn = std::function<Rgb(double u, double v, int side)>;

struct LeafOptions {
  double L = 0.1;
  double W = 0.05;
  ScalarFn shape;  // default petalShape()
  ScalarFn inner;
  double u0 = 0;
  double fold = 0;
  double curl = 0;
  double bend = 0;
  double twist = 0;
  double wave = 0;
  double waveFreq = 3;
  double segs = 1;
  double splitStart = 1;
  double gap = 0;
  std::function<bool(double u, double v, int side)> hole;
  LeafColorFn color;  // default green
  std::string mat = "leaf";
  double nu = 8;
  double nv = 2;
};

inline LeafColorFn flatColor(Rgb c) {
  return [c](double, double, int) { return c; };
}

void leaf(PlantMesh& mesh, const Frame& f, const LeafOptions& options);

using BlobColorFn = std::function<Rgb(double x, double y, double z)>;

struct BlobOptions {
  BlobColorFn color;
  std::string mat = "leaf";
  double bands = 6;
  double segments = 8;
  double noise = 0;
  double seed = 0;
  std::optional<Frame> frame;  // axes only; default the world axes
  bool metric = false;
};

void blob(PlantMesh& mesh, Vec3 centre, Vec3 radii, const BlobOptions& options);

// A three-sided spike; the apex is base + dir·length (dir as given).
void thorn(PlantMesh& mesh, Vec3 base, Vec3 dir, double length, double radius, Rgb color,
           std::string_view slot = "bark");

struct BranchOptions {
  int splitMin = 1;
  int splitMax = 3;
  double spread = 0.5;
  double lenRatio = 0.7;
  double radRatio = 0.7;
  std::optional<double> sides;
  double wobble = 0;
  double droop = 0;
  TubeColorFn color;
  std::string mat = "bark";
};

using BranchFn = std::function<void(const std::vector<Vec3>& path, double radius, double tipRadius, int level)>;
using TipFn = std::function<void(Vec3 point, Vec3 dir, double radius)>;

void branch(PlantMesh& mesh, Rng& stream, Vec3 start, Vec3 dir, double length, double radius, int level,
            const BranchOptions& options, const BranchFn& onBranch = {}, const TipFn& onTip = {});

// u ↦ sin(π·u^a)^b.
ScalarFn petalShape(double a = 0.8, double b = 0.7);

struct HeartShape {
  ScalarFn shape;
  ScalarFn inner;
  double u0 = 0.14;
};
HeartShape heartShape(double u0 = 0.14);

}  // namespace mobris::plant
