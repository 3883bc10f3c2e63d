/*
 * Builds the synthetic studio room that lights material thumbnails and renders it into an
 * equirectangular radiance image. makeRoom lays out a closed shell, six blocks standing on its
 * floor, six emissive panels just inside the walls and a point light. place caches each box's yaw
 * cosine and sine, and trace follows one ray to the nearest surface, returning either a panel's
 * emission or diffuse light from the point light, shadowed by blocks and faded by range, plus a
 * constant bounce term. renderPreviewRoom averages four such rays per pixel from the origin and
 * then blurs the image along rows and across rows over the poles; sampleRadiance reads it back
 * with the inverse of equirectDirection's mapping.
 */
#include "procedural/materials/preview_room.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mobris {

namespace {

constexpr double kPi = std::numbers::pi;
// Hits closer than this along a ray are ignored, so a ray leaving a surface does not hit the
// surface it starts on.
constexpr double kEpsilon = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A block standing on a floor at height `floor`.
RoomBox standing(double x, double z, RoomVec size, double yaw, double floor) {
  // The centre is lifted by half the height so the base rests on the floor; with the floor at -1,
  // the 8 m cabinet is centred at y = 3.
  RoomBox b;
  b.center = {x, floor + size[1] / 2, z};
  b.size = size;
  b.yaw = yaw;
  return b;
}

// A nonzero emission is what makes trace treat this box as a light; no yaw is set here.
RoomBox panel(RoomVec center, RoomVec size, double emission) {
  RoomBox b;
  b.center = center;
  b.size = size;
  b.emission = emission;
  return b;
}

PreviewRoom makeRoom() {
  PreviewRoom room;
  // 31.6 x 28.4 x 28.8 m; the floor lies one metre below the origin, where
  // the thumbnail's sphere sits.
  room.shell.center = {-0.6, 13.2, 0.6};
  room.shell.size = {31.6, 28.4, 28.8};
  // Each wall plane is the centre plus or minus half the size: floor -1, ceiling 27.4, west -16.4,
  // east 15.2, north -13.8, south 15.0.
  const double floor = room.shell.center[1] - room.shell.size[1] / 2;
  const double west = room.shell.center[0] - room.shell.size[0] / 2;
  const double east = room.shell.center[0] + room.shell.size[0] / 2;
  const double north = room.shell.center[2] - room.shell.size[2] / 2;
  const double south = room.shell.center[2] + room.shell.size[2] / 2;
  const double ceiling = room.shell.center[1] + room.shell.size[1] / 2;

  room.blocks = {
      standing(-11.5, -3.0, {2.2, 8.0, 5.0}, 0.15, floor),   // tall cabinet by the west wall
      standing(-5.0, 3.5, {4.2, 1.4, 1.8}, -0.7, floor),     // low bench
      standing(7.0, -6.5, {3.6, 5.6, 3.6}, 0.45, floor),     // block
      standing(3.5, 7.0, {1.8, 4.2, 1.8}, -0.25, floor),     // column
      standing(-1.5, -3.2, {1.4, 1.4, 1.4}, 0.6, floor),     // small cube
      standing(9.5, 4.0, {3.0, 3.0, 3.4}, -0.5, floor),      // crate
  };
  // Panels sit a hair inside the walls they hang on.
  room.panels = {
      panel({west + 0.1, 13.5, 7.5}, {0.1, 2.6, 2.8}, 50),
      panel({west + 0.1, 17.5, -7.5}, {0.1, 2.4, 2.8}, 50),
      panel({east - 0.1, 12.5, -2.0}, {0.15, 4.2, 6.2}, 17),
      panel({-0.5, 9.0, south - 0.1}, {4.4, 5.4, 0.1}, 43),
      panel({3.0, 11.5, north + 0.1}, {2.6, 2.0, 0.1}, 20),
      panel({0.0, ceiling - 0.1, 0.0}, {1.4, 0.1, 1.4}, 100),
  };
  // The point light hangs 16.2 m above the sphere, well below the 27.4 m ceiling.
  room.lightAt = {0.4, 16.2, 0.3};
  return room;
}

RoomVec add(const RoomVec& a, const RoomVec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
RoomVec sub(const RoomVec& a, const RoomVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
RoomVec scale(const RoomVec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const RoomVec& a, const RoomVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A box with its turn worked out once.
struct Placed {
  const RoomBox* box;
  double c, s;  // cosine and sine of the yaw
};

// Computing the trigonometry once per box spares every ray test from it; the stored pointer means
// the box must outlive this record.
Placed place(const RoomBox& b) { return {&b, pmath::cos(b.yaw), pmath::sin(b.yaw)}; }

// The room's boxes, placed.
struct PlacedRoom {
  const PreviewRoom* room;
  Placed shell;
  std::vector<Placed> blocks, panels;
};

// Keeps a pointer to the room, so the room must outlive the returned value.
PlacedRoom place(const PreviewRoom& room) {
  PlacedRoom p{&room, place(room.shell), {}, {}};
  for (const RoomBox& b : room.blocks) p.blocks.push_back(place(b));
  for (const RoomBox& b : room.panels) p.panels.push_back(place(b));
  return p;
}

// World to the box's own frame (rotation only) and back.
RoomVec toLocal(const RoomVec& v, const Placed& p) {
  // Rotation about Y by the box's yaw; toWorld below is its transpose, so applying both returns
  // the original vector.
  return {v[0] * p.c - v[2] * p.s, v[1], v[0] * p.s + v[2] * p.c};
}
RoomVec toWorld(const RoomVec& v, const Placed& p) {
  return {v[0] * p.c + v[2] * p.s, v[1], -v[0] * p.s + v[2] * p.c};
}

struct BoxHit {
  bool hit = false;
  double tNear = 0, tFar = 0;
  RoomVec nearNormal{0, 0, 0};  // outward normal of the face entered
  RoomVec farNormal{0, 0, 0};   // inward normal of the face left
};

// Slab test in the box's own frame: each axis narrows the interval [tNear, tFar] and records which
// axis set each bound. A ray starting inside a box gets a negative tNear and a positive tFar,
// which is how the shell, which contains the camera, is hit from inside.
BoxHit intersect(const Placed& placed, const RoomVec& from, const RoomVec& dir) {
  const RoomBox& box = *placed.box;
  const RoomVec o = toLocal(sub(from, box.center), placed);
  const RoomVec d = toLocal(dir, placed);
  double tNear = -kInfinity, tFar = kInfinity;
  int nearAxis = -1, farAxis = -1;
  for (int a = 0; a < 3; ++a) {
    const double half = box.size[static_cast<std::size_t>(a)] / 2;
    const double oa = o[static_cast<std::size_t>(a)], da = d[static_cast<std::size_t>(a)];
    // A ray parallel to this axis misses if it starts outside the slab and is unconstrained by the
    // axis otherwise; a zero direction leaves both axes at -1 and counts as a miss.
    if (std::abs(da) < 1e-12) {
      if (oa < -half || oa > half) return {};
      continue;
    }
    double t1 = (-half - oa) / da, t2 = (half - oa) / da;
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tNear) {
      tNear = t1;
      nearAxis = a;
    }
    if (t2 < tFar) {
      tFar = t2;
      farAxis = a;
    }
  }
  if (tNear > tFar || tFar < 0 || nearAxis < 0 || farAxis < 0) return {};
  BoxHit h;
  h.hit = true;
  h.tNear = tNear;
  h.tFar = tFar;
  RoomVec n{0, 0, 0};
  // The sign opposes the local direction, so a ray moving along +x enters through the -x face with
  // normal -1; for the far face the same rule yields a normal pointing back into the box, e.g. the
  // east wall seen from inside faces west.
  n[static_cast<std::size_t>(nearAxis)] = d[static_cast<std::size_t>(nearAxis)] > 0 ? -1 : 1;
  h.nearNormal = toWorld(n, placed);
  RoomVec f{0, 0, 0};
  f[static_cast<std::size_t>(farAxis)] = d[static_cast<std::size_t>(farAxis)] > 0 ? -1 : 1;
  h.farNormal = toWorld(f, placed);
  return h;
}

// True when a block stands between p and a point `distance` away along dir.
bool blocked(const PlacedRoom& room, const RoomVec& p, const RoomVec& dir, double distance) {
  for (const Placed& b : room.blocks) {
    const BoxHit h = intersect(b, p, dir);
    if (h.hit && h.tNear > kEpsilon && h.tNear < distance) return true;
  }
  return false;
}

// Reflects row/column indices that run past the top or bottom over the pole.
struct Cell {
  int row, col;
};
// Stepping k rows past an edge lands k - 1 rows in from it on the opposite meridian, half the
// width away. Example with width 8 and height 4: row -1, column 1 becomes row 0, column 5; row 5
// becomes row 2.
Cell overPole(int row, int col, int width, int height) {
  if (row < 0) return {std::min(height - 1, -row - 1), (col + width / 2) % width};
  if (row >= height) return {std::max(0, 2 * height - row - 1), (col + width / 2) % width};
  return {row, col};
}

// Returns 2 * radius + 1 weights normalised to sum to 1.
std::vector<double> gaussian(double sigmaPx, int radius) {
  std::vector<double> w(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (int k = -radius; k <= radius; ++k) {
    const double v = pmath::exp(-0.5 * (k * k) / (sigmaPx * sigmaPx));
    w[static_cast<std::size_t>(k + radius)] = v;
    sum += v;
  }
  for (double& v : w) v /= sum;
  return w;
}

}  // namespace

// Built once on first use; C++ makes the initialisation of this function-local static happen
// exactly once even with concurrent callers.
const PreviewRoom& previewRoom() {
  static const PreviewRoom room = makeRoom();
  return room;
}

// u sweeps the azimuth from -π to π and v runs from straight up (v = 0) to straight down (v = 1).
// Example: u = 0.5, v = 0.5 gives (1, 0, 0), and u = 0.75 gives (0, 0, 1).
RoomVec equirectDirection(double u, double v) {
  const double azimuth = 2 * kPi * (u - 0.5);
  const double elevation = kPi * (0.5 - v);
  const double c = pmath::cos(elevation);
  return {c * pmath::cos(azimuth), pmath::sin(elevation), c * pmath::sin(azimuth)};
}

// Black comes back for an empty or undersized image or a zero direction; other directions need not
// be unit length. The nearest pixel is taken without filtering, clamped at the edges.
std::array<float, 3> sampleRadiance(const RadianceImage& image, const RoomVec& direction) {
  if (image.empty() || image.rgb.size() < static_cast<std::size_t>(image.width) * image.height * 3)
    return {0, 0, 0};
  const double len = std::sqrt(dot(direction, direction));
  if (!(len > 0)) return {0, 0, 0};
  const RoomVec d = scale(direction, 1 / len);
  const double u = pmath::atan2(d[2], d[0]) / (2 * kPi) + 0.5;
  const double v = 0.5 - pmath::asin(std::clamp(d[1], -1.0, 1.0)) / kPi;
  const int x = std::clamp(static_cast<int>(std::floor(u * image.width)), 0, image.width - 1);
  const int y = std::clamp(static_cast<int>(std::floor(v * image.height)), 0, image.height - 1);
  const float* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

namespace {

// The nearest surface starts as the shell face being left and is replaced by any block entered
// sooner.
RoomVec trace(const PlacedRoom& placed, const RoomVec& from, const RoomVec& dir) {
  const PreviewRoom& room = *placed.room;
  const BoxHit shell = intersect(placed.shell, from, dir);
  if (!shell.hit) return {0, 0, 0};
  double t = shell.tFar;
  RoomVec normal = shell.farNormal;
  for (const Placed& b : placed.blocks) {
    const BoxHit h = intersect(b, from, dir);
    if (h.hit && h.tNear > kEpsilon && h.tNear < t) {
      t = h.tNear;
      normal = h.nearNormal;
    }
  }
  // Panels are tested against the t already narrowed by blocks, so a block in front hides a panel;
  // a panel hit returns its emission as grey with no shading.
  for (const Placed& b : placed.panels) {
    const BoxHit h = intersect(b, from, dir);
    const double e = b.box->emission;
    if (h.hit && h.tNear > kEpsilon && h.tNear < t) return {e, e, e};
  }
  const RoomVec p = add(from, scale(dir, t));
  const RoomVec toLight = sub(room.lightAt, p);
  const double distance = std::sqrt(dot(toLight, toLight));
  double direct = 0;
  if (distance > kEpsilon) {
    const RoomVec l = scale(toLight, 1 / distance);
    const double cosine = dot(normal, l);
    // The shadow ray starts 1e-4 off the surface along its normal so it does not hit the box it
    // leaves.
    if (cosine > 0 && !blocked(placed, add(p, scale(normal, 1e-4)), l, distance)) {
      double window = 1;
      if (room.lightRange > 0) {
        const double r = distance / room.lightRange;
        // Smooth range window (1 - r^4)^2, 1 at the light and 0 at lightRange or beyond. Example
        // with a 28 m range: at 14 m, r = 0.5, r^4 = 0.0625, window ≈ 0.879. A non-positive range
        // disables the window.
        window = pmath::pow(std::clamp(1 - r * r * r * r, 0.0, 1.0), 2);
      }
      // Inverse-square falloff with the squared distance floored at 0.01 so points very close to
      // the light stay finite; albedo / π turns irradiance into Lambertian radiance.
      const double irradiance = room.lightIntensity * cosine / std::max(distance * distance, 0.01) * window;
      direct = room.albedo / kPi * irradiance;
    }
  }
  // The bounce term is added everywhere, even in shadow, so no wall or block renders fully black;
  // all three channels are equal.
  const double radiance = direct + room.albedo * room.bounce;
  return {radiance, radiance, radiance};
}

}  // namespace

// Places the room on every call; renderPreviewRoom places it once for all of its rays.
RoomVec traceRoom(const PreviewRoom& room, const RoomVec& from, const RoomVec& dir) {
  return trace(place(room), from, dir);
}

RadianceImage renderPreviewRoom(const PreviewRoom& room, int width, int height, double blur) {
  RadianceImage img;
  // Sizes below 8 x 4 are raised to it.
  img.width = std::max(width, 8);
  img.height = std::max(height, 4);
  img.rgb.assign(static_cast<std::size_t>(img.width) * img.height * 3, 0.0f);
  const RoomVec origin{0, 0, 0};
  const PlacedRoom placed = place(room);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      RoomVec sum{0, 0, 0};
      for (int sy = 0; sy < 2; ++sy) {
        for (int sx = 0; sx < 2; ++sx) {
          // A 2 x 2 grid of samples at quarter offsets, e.g. x + 0.25 and x + 0.75, averaged by
          // dividing by 4.
          const double u = (x + (sx + 0.5) / 2) / img.width;
          const double v = (y + (sy + 0.5) / 2) / img.height;
          sum = add(sum, trace(placed, origin, equirectDirection(u, v)));
        }
      }
      float* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(sum[static_cast<std::size_t>(c)] / 4);
    }
  }
  // blur is an angular sigma in radians, turned into pixels inside blurRadiance.
  blurRadiance(img, blur);
  return img;
}

// Separable blur: the row pass writes into `out` and the column pass reads `out` and writes back
// into the image, so the two passes must keep this order. A non-positive sigma or a size mismatch
// leaves the image unchanged.
void blurRadiance(RadianceImage& image, double sigma) {
  if (!(sigma > 0) || image.empty()) return;
  const int w = image.width, h = image.height;
  if (image.rgb.size() != static_cast<std::size_t>(w) * h * 3) return;
  std::vector<float> out(image.rgb.size());
  auto at = [w](std::vector<float>& v, int row, int col) {
    return &v[(static_cast<std::size_t>(row) * w + col) * 3];
  };

  // Along each row: a pixel spans less angle toward the poles.
  for (int y = 0; y < h; ++y) {
    const double elevation = kPi * (0.5 - (y + 0.5) / h);
    // A pixel's angle shrinks with cos(elevation), so one angular sigma spans more pixels toward
    // the poles. Example: with w = 256 at the equator, the pixel angle is about 0.0245 rad, and
    // sigma 0.04 gives sigmaPx ≈ 1.63 and a radius of 5.
    const double pixelAngle = 2 * kPi / w * pmath::cos(elevation);
    const double sigmaPx = sigma / std::max(pixelAngle, 1e-9);
    // Once three sigmas reach half the row the kernel would wrap onto itself, so the row takes its
    // mean instead; rows near the poles end up here.
    if (sigmaPx * 3 >= w / 2.0) {
      // Wider than the row: the whole row takes its mean.
      double mean[3] = {0, 0, 0};
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) mean[c] += at(image.rgb, y, x)[c];
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) at(out, y, x)[c] = static_cast<float>(mean[c] / w);
      continue;
    }
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigmaPx)));
    const std::vector<double> k = gaussian(sigmaPx, radius);
    for (int x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      for (int i = -radius; i <= radius; ++i) {
        // The double modulo wraps negative columns too, since the azimuth is periodic.
        const int col = ((x + i) % w + w) % w;
        const float* s = at(image.rgb, y, col);
        const double wt = k[static_cast<std::size_t>(i + radius)];
        for (int c = 0; c < 3; ++c) acc[c] += wt * s[c];
      }
      for (int c = 0; c < 3; ++c) at(out, y, x)[c] = static_cast<float>(acc[c]);
    }
  }

  // Across rows, continuing over the poles onto the opposite meridian. Each
  // row counts for the solid angle it covers, so light near the poles is not
  // spread into more of the sphere than it lit.
  const double sigmaPx = sigma / (kPi / h);
  // The radius is capped at h - 1 so a step over a pole never runs past the far edge.
  const int radius = std::clamp(static_cast<int>(std::ceil(3 * sigmaPx)), 1, h - 1);
  const std::vector<double> k = gaussian(sigmaPx, radius);
  std::vector<double> area(static_cast<std::size_t>(h));
  // cos(elevation) is proportional to the solid angle a row covers.
  for (int y = 0; y < h; ++y) area[static_cast<std::size_t>(y)] = pmath::cos(kPi * (0.5 - (y + 0.5) / h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      double total = 0;
      for (int i = -radius; i <= radius; ++i) {
        const Cell cell = overPole(y + i, x, w, h);
        const float* s = at(out, cell.row, cell.col);
        const double wt = k[static_cast<std::size_t>(i + radius)] * area[static_cast<std::size_t>(cell.row)];
        for (int c = 0; c < 3; ++c) acc[c] += wt * s[c];
        total += wt;
      }
      // Dividing by the summed weights renormalises, since the area factors make the kernel no
      // longer sum to 1.
      for (int c = 0; c < 3; ++c) at(image.rgb, y, x)[c] = static_cast<float>(acc[c] / total);
    }
  }
}

}  // namespace mobris
