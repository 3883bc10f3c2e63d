/*
 * Holds colours as plain float triples with componentwise arithmetic, converting between sRGB and
 * linear light with the standard piecewise curves; hex parses fixed "#rrggbb" literals at compile
 * time.
 */
#pragma once
// Small colour helpers for the texture recipes. Colours are sRGB floats in [0, 1].
#include <algorithm>
#include <cmath>

namespace mobris::texbake {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

constexpr int hexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// "#rrggbb".
constexpr Rgb hex(const char* s) {
  // Reads the six digits after the leading '#', two per channel, e.g. "ff" gives 255 / 255 = 1.
  return Rgb{(hexDigit(s[1]) * 16 + hexDigit(s[2])) / 255.0f,
             (hexDigit(s[3]) * 16 + hexDigit(s[4])) / 255.0f,
             (hexDigit(s[5]) * 16 + hexDigit(s[6])) / 255.0f};
}

// t is not clamped, so values outside 0 to 1 extrapolate past a or b.
inline Rgb mix(Rgb a, Rgb b, float t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb operator*(Rgb a, float k) { return Rgb{a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return Rgb{a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb operator+(Rgb a, Rgb b) { return Rgb{a.r + b.r, a.g + b.g, a.b + b.b}; }

inline float srgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float linearToSrgb(float c) {
  // The input is clamped first, so out-of-range linear values saturate at 0 or 1.
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace mobris::texbake
