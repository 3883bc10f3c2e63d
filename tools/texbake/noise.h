#pragma once
// Periodic noise for seamless textures. Every function takes coordinates in
// lattice units and an integer period per axis: the result repeats exactly
// every period, so a texture sampled at u·P over u in [0, 1) tiles.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mobris::texbake {

constexpr float kPi = 3.14159265358979f;
constexpr float kTau = 6.28318530717959f;

inline std::uint32_t latticeHash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  std::uint32_t h = seed * 1274126177u + static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Uniform in [0, 1).
inline float hash01(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  return static_cast<float>(latticeHash(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

inline int wrapIndex(int i, int period) {
  int r = i % period;
  return r < 0 ? r + period : r;
}

inline float fract(float x) { return x - std::floor(x); }
inline float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
inline float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Value noise in [0, 1].
inline float valueNoise(float x, float y, int px, int py, std::uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = fade(x - fx), ty = fade(y - fy);
  int x0 = wrapIndex(ix, px), x1 = wrapIndex(ix + 1, px);
  int y0 = wrapIndex(iy, py), y1 = wrapIndex(iy + 1, py);
  float a = hash01(x0, y0, seed), b = hash01(x1, y0, seed);
  float c = hash01(x0, y1, seed), d = hash01(x1, y1, seed);
  return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

// 256 unit gradients evenly spread around the circle.
struct GradientTable {
  float x[256];
  float y[256];
  GradientTable() {
    for (int i = 0; i < 256; ++i) {
      const double a = 6.283185307179586 * (i + 0.5) / 256.0;
      x[i] = static_cast<float>(std::cos(a));
      y[i] = static_cast<float>(std::sin(a));
    }
  }
};
inline const GradientTable& gradients() {
  static const GradientTable table;
  return table;
}

inline float gradDot(const GradientTable& g, int ix, int iy, std::uint32_t seed, float dx, float dy) {
  const std::uint32_t k = latticeHash(ix, iy, seed) >> 24;
  return g.x[k] * dx + g.y[k] * dy;
}

// Gradient noise, roughly in [-0.75, 0.75].
inline float gradientNoise(float x, float y, int px, int py, std::uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float dx = x - fx, dy = y - fy;
  int x0 = wrapIndex(ix, px), x1 = wrapIndex(ix + 1, px);
  int y0 = wrapIndex(iy, py), y1 = wrapIndex(iy + 1, py);
  const GradientTable& g = gradients();
  float a = gradDot(g, x0, y0, seed, dx, dy), b = gradDot(g, x1, y0, seed, dx - 1, dy);
  float c = gradDot(g, x0, y1, seed, dx, dy - 1), d = gradDot(g, x1, y1, seed, dx - 1, dy - 1);
  float tx = fade(dx), ty = fade(dy);
  return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

// Fractal sum of gradient noise over a tile: u, v in [0, 1), base frequencies
// fx, fy (integers: lattice cells per tile), doubled per octave. About [-1, 1].
inline float fbm(float u, float v, int fx, int fy, int octaves, std::uint32_t seed,
                 float gain = 0.5f) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * gradientNoise(u * fx, v * fy, fx, fy, seed + 131u * o);
    norm += amp;
    amp *= gain;
    fx *= 2;
    fy *= 2;
  }
  return sum / norm * 1.6f;
}

// Fractal value noise over a tile, in [0, 1].
inline float vfbm(float u, float v, int fx, int fy, int octaves, std::uint32_t seed,
                  float gain = 0.5f) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * valueNoise(u * fx, v * fy, fx, fy, seed + 131u * o);
    norm += amp;
    amp *= gain;
    fx *= 2;
    fy *= 2;
  }
  return sum / norm;
}

// Ridged turbulence in [0, 1] (1 on the ridges).
inline float ridged(float u, float v, int fx, int fy, int octaves, std::uint32_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    float n = 1.0f - std::fabs(gradientNoise(u * fx, v * fy, fx, fy, seed + 71u * o) * 1.4f);
    sum += amp * n * n;
    norm += amp;
    amp *= 0.5f;
    fx *= 2;
    fy *= 2;
  }
  return clamp01(sum / norm);
}

struct Cell {
  float f1 = 1e9f;  // distance to the nearest feature point
  float f2 = 1e9f;  // distance to the second nearest
  float id = 0;     // random value of the nearest cell, [0, 1)
  float dx = 0;     // offset from the sample to the nearest feature point
  float dy = 0;
  int cx = 0;       // wrapped index of the nearest cell
  int cy = 0;
};

// Cellular (Worley) noise with feature points jittered inside their cells.
// sx, sy scale distances (below 1: cells elongated along that axis); the
// search widens along a shrunk axis so the nearest point is always found.
inline Cell cellular(float x, float y, int px, int py, std::uint32_t seed, float jitter = 1.0f,
                     float sx = 1.0f, float sy = 1.0f) {
  Cell c;
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  const int rx = sx < 1.0f ? static_cast<int>(std::ceil(1.0f / sx)) : 1;
  const int ry = sy < 1.0f ? static_cast<int>(std::ceil(1.0f / sy)) : 1;
  for (int j = -ry; j <= ry; ++j) {
    for (int i = -rx; i <= rx; ++i) {
      int cx = ix + i, cy = iy + j;
      int wx = wrapIndex(cx, px), wy = wrapIndex(cy, py);
      float fx = cx + 0.5f + (hash01(wx, wy, seed) - 0.5f) * jitter;
      float fy = cy + 0.5f + (hash01(wx, wy, seed + 1) - 0.5f) * jitter;
      float ddx = (fx - x) * sx, ddy = (fy - y) * sy;
      float d = std::sqrt(ddx * ddx + ddy * ddy);
      if (d < c.f1) {
        c.f2 = c.f1;
        c.f1 = d;
        c.id = hash01(wx, wy, seed + 2);
        c.dx = fx - x;
        c.dy = fy - y;
        c.cx = wx;
        c.cy = wy;
      } else if (d < c.f2) {
        c.f2 = d;
      }
    }
  }
  return c;
}

}  // namespace mobris::texbake
