// The studio environment: a neutral grey room lit by a large softbox overhead
// and two dimmer vertical panels left and right.
#include <cmath>

#include "tools/texbake/bake.h"
#include "tools/texbake/noise.h"

namespace mobris::texbake {

namespace {

// 1 inside a rectangle of half sizes (hx, hy), fading to 0 over `soft`.
float softRect(float x, float y, float hx, float hy, float soft) {
  return (1.0f - smoothstep(hx - soft, hx + soft, std::fabs(x))) *
         (1.0f - smoothstep(hy - soft, hy + soft, std::fabs(y)));
}

}  // namespace

HdrImage bakeStudio(int width, int height) {
  HdrImage img;
  img.width = width;
  img.height = height;
  img.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const float theta = kPi * 0.5f - kPi * (y + 0.5f) / height;  // elevation
    for (int x = 0; x < width; ++x) {
      const float phi = kTau * (x + 0.5f) / width - kPi;  // azimuth, 0 at the centre column
      const float dx = std::cos(theta) * std::sin(phi);
      const float dy = std::sin(theta);
      const float dz = -std::cos(theta) * std::cos(phi);

      // Room: darker floor, walls brightening upwards, a lighter ceiling.
      float base;
      if (dy < 0) {
        base = 0.10f + 0.05f * (1.0f + dy);
      } else {
        base = 0.16f + 0.22f * dy;
      }
      float r = base, g = base, b = base * 1.02f;

      // Overhead softbox on the ceiling plane y = 1.
      if (dy > 0.05f) {
        const float t = 1.0f / dy;
        const float box = softRect(dx * t, dz * t, 0.6f, 0.42f, 0.06f);
        const float core = 0.85f + 0.15f * (1.0f - std::min(1.0f, std::hypot(dx * t, dz * t)));
        r += 26.0f * box * core;
        g += 25.5f * box * core;
        b += 24.8f * box * core;
      }
      // Side panels on the walls x = ±1, centred a little above the horizon.
      if (std::fabs(dx) > 0.05f) {
        const float t = 1.0f / std::fabs(dx);
        const float panel = softRect(dz * t, dy * t - 0.3f, 0.45f, 0.65f, 0.06f);
        const float level = dx < 0 ? 5.0f : 3.6f;  // key side a little brighter
        r += level * panel;
        g += level * panel;
        b += level * panel;
      }
      float* p = &img.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  return img;
}

}  // namespace mobris::texbake
