#pragma once
// The synthetic studio room that lights material thumbnails: a large closed
// white room with six blocks standing on its floor, one point light near the
// middle and six emissive panels (the brightest one on the ceiling). Seen from
// the origin it becomes an equirectangular radiance picture, blurred a little,
// that the renderer turns into image-based lighting. Plain ray casting on the
// CPU: the same arguments always give the same floats.
#include <array>
#include <vector>

namespace mobris {

using RoomVec = std::array<double, 3>;

// An axis-aligned box turned about the vertical axis through its centre.
struct RoomBox {
  RoomVec center{0, 0, 0};
  RoomVec size{1, 1, 1};
  double yaw = 0;       // radians about +Y
  double emission = 0;  // radiance of an emissive panel (white); 0 for a lit white surface
};

struct PreviewRoom {
  RoomBox shell;                  // the room, seen from inside
  std::array<RoomBox, 6> blocks;  // standing on the floor
  std::array<RoomBox, 6> panels;  // emissive, never lit
  RoomVec lightAt{0, 0, 0};       // the point light
  double lightIntensity = 900;
  double lightRange = 28;  // the light fades smoothly to nothing at this distance
  double albedo = 1;       // walls, floor, ceiling and blocks
  double bounce = 0.1;     // radiance every lit surface gets back from the rest of the room
};

// The one room the thumbnails use.
const PreviewRoom& previewRoom();

// A linear RGB picture covering every direction: column x looks toward the
// azimuth atan2(z, x) = 2π ((x + 0.5) / width − 0.5), row y toward the
// elevation asin(dy) = π (0.5 − (y + 0.5) / height), so the top row looks
// straight up.
struct RadianceImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;  // width * height * 3, top row first
  bool empty() const { return width <= 0 || height <= 0; }
};

// The unit direction of a point of the picture given as fractions of its
// width (u) and height (v, from the top).
RoomVec equirectDirection(double u, double v);

// The picture's value in a direction (nearest pixel); black for an empty picture.
std::array<float, 3> sampleRadiance(const RadianceImage& image, const RoomVec& direction);

// Radiance arriving at `from` along the unit direction `dir` (no blur).
RoomVec traceRoom(const PreviewRoom& room, const RoomVec& from, const RoomVec& dir);

// The room seen from the origin, 2 x 2 samples per pixel, then blurred with
// a gaussian of `blur` radians (0 leaves it sharp). Sizes below 8 x 4 are
// raised to that.
RadianceImage renderPreviewRoom(const PreviewRoom& room, int width = 512, int height = 256,
                                double blur = 0.04);

// Gaussian blur on the sphere (separable: along each row, then across rows,
// crossing over the poles), sigma in radians.
void blurRadiance(RadianceImage& image, double sigma);

}  // namespace mobris
