/*
 * Converts between sRGB-encoded "#rrggbb" texts and linear RGB, one channel at a time, through the
 * standard sRGB transfer curve and its inverse. Parsing, formatting and normalising all check the
 * text with isHexColor first.
 */
#include "procedural/materials/color.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <cmath>

namespace mobris {

double srgbChannelToLinear(double c) {
  // The negated test also sends NaN to 0.
  if (!(c > 0)) return 0;
  if (c >= 1) return 1;
  // Inverse sRGB curve: c/12.92 below the knee, otherwise ((c + 0.055)/1.055)^2.4, so 0.5 gives
  // about 0.214.
  return c < 0.04045 ? c * 0.0773993808 : pmath::pow(c * 0.9478672986 + 0.0521327014, 2.4);
}

double linearChannelToSrgb(double c) {
  if (!(c > 0)) return 0;
  if (c >= 1) return 1;
  return c < 0.0031308 ? c * 12.92 : 1.055 * pmath::pow(c, 1.0 / 2.4) - 0.055;
}

namespace {

int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

const char kHex[] = "0123456789abcdef";

}  // namespace

bool isHexColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (hexDigit(text[i]) < 0) return false;
  return true;
}

std::optional<LinearRgb> parseHexColor(std::string_view text) {
  if (!isHexColor(text)) return std::nullopt;
  auto channel = [&](std::size_t i) {
    // Two digits per channel at offsets 1, 3 and 5. "#ff8000" gives 255, 128 and 0, and 128/255
    // becomes about 0.216 linear.
    int v = hexDigit(text[i]) * 16 + hexDigit(text[i + 1]);
    return srgbChannelToLinear(v / 255.0);
  };
  return LinearRgb{channel(1), channel(3), channel(5)};
}

LinearRgb hexToLinear(std::string_view text, LinearRgb fallback) {
  auto c = parseHexColor(text);
  return c ? *c : fallback;
}

std::string linearToHex(const LinearRgb& c) {
  std::string out = "#";
  for (double v : {c.r, c.g, c.b}) {
    int n = static_cast<int>(std::lround(linearChannelToSrgb(v) * 255.0));
    n = std::clamp(n, 0, 255);
    // High nibble, then low nibble, so 200 becomes "c8".
    out += kHex[n >> 4];
    out += kHex[n & 15];
  }
  return out;
}

std::string normalizeHexColor(std::string_view text, std::string_view fallback) {
  if (!isHexColor(text)) return std::string(fallback);
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace mobris
