/*
 * Turns texture maps into a labelled preview image held in memory. makeSheetEntry reduces one set
 * of maps to two 160-pixel RGB thumbnails: the colour map box-filtered, and a lit centre crop
 * shaded through the normal map and, when present, the arm map's first channel. composeSheet then
 * places any number of these entries row by row on a four-column grid and draws each label under
 * its cell. Colour averaging and shading are done in linear light through a pair of sRGB helpers.
 * The result is tightly packed 8-bit RGB, and its size comes back through the two reference
 * parameters.
 */
#include "tools/texbake/contact_sheet.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb/stb_easy_font.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mobris::texbake {

namespace {

// Edge of each thumbnail in pixels; a cell holds two of them side by side.
constexpr int kThumb = 160;
constexpr int kColumns = 4;
// Pixel rows reserved under the thumbnails for the caption.
constexpr int kCaption = 16;
// Padding in pixels: one gap before, between and after the two thumbnails of a cell, and half a
// gap above them.
constexpr int kGap = 6;

// Standard sRGB decode of one 8-bit channel to linear [0,1]; the linear segment near black avoids
// the infinite slope of a pure power curve at zero.
float srgbToLin(std::uint8_t c) {
  float x = c / 255.0f;
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
// Inverse of srgbToLin. The clamp comes first so shaded values above 1 end as 255 instead of
// wrapping in the cast, e.g. linear 1.3 gives 255.
std::uint8_t linToSrgb(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  x = x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::lround(x * 255.0f));
}

}  // namespace

// Reads m.diff and m.nor as width × height × 3 bytes and m.arm, when not empty, with the same
// layout, taking only its first channel as occlusion.
SheetEntry makeSheetEntry(const std::string& label, const Maps& m) {
  SheetEntry e;
  e.label = label;
  e.size = kThumb;
  e.colour.assign(kThumb * kThumb * 3, 0);
  e.lit.assign(kThumb * kThumb * 3, 0);
  // Left: the whole colour map, box filtered. Right: a 1:1 crop of the
  // centre, lit from the upper left through the normal and occlusion maps.
  const float lx = -0.5f, ly = 0.55f, lz = 0.67f;
  // Largest centred square of the source, so the thumbnail is never stretched; e.g. 1024 × 512
  // gives side 512, ox 256, oy 0.
  const int side = std::min(m.width, m.height);
  const int ox = (m.width - side) / 2, oy = (m.height - side) / 2;
  for (int ty = 0; ty < kThumb; ++ty) {
    for (int tx = 0; tx < kThumb; ++tx) {
      // Each thumbnail pixel averages the source block [x0,x1) × [y0,y1). Integer division spreads
      // the side evenly, and the max keeps the block at least one pixel wide when the source is
      // under 160, e.g. side 100 maps tx 0 and tx 1 both to the single column x0 = 0.
      const int x0 = ox + tx * side / kThumb, x1 = std::max(x0 + 1, ox + (tx + 1) * side / kThumb);
      const int y0 = oy + ty * side / kThumb, y1 = std::max(y0 + 1, oy + (ty + 1) * side / kThumb);
      float acc[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * m.width + x) * 3;
          // Summed in linear light so averaging does not darken the thumbnail the way averaging
          // sRGB bytes would.
          for (int c = 0; c < 3; ++c) acc[c] += srgbToLin(m.diff[i + c]);
        }
      }
      const float inv = 1.0f / static_cast<float>((x1 - x0) * (y1 - y0));
      const std::size_t o = (static_cast<std::size_t>(ty) * kThumb + tx) * 3;
      for (int c = 0; c < 3; ++c) e.colour[o + c] = linToSrgb(acc[c] * inv);

      // The lit view is a 1:1 crop: thumbnail pixel (tx, ty) reads source (width/2 − 80 + tx,
      // height/2 − 80 + ty). The min here and the max on the next line clamp to the image, so
      // sources under 160 pixels repeat their edge pixels.
      const int cx = std::min(m.width - 1, m.width / 2 - kThumb / 2 + tx);
      const int cy = std::min(m.height - 1, m.height / 2 - kThumb / 2 + ty);
      const std::size_t i = (static_cast<std::size_t>(std::max(cy, 0)) * m.width + std::max(cx, 0)) * 3;
      // Unpacks each normal component from [0,255] to [−1,1]; the vector is used as is, without
      // renormalising.
      const float nx = m.nor[i] / 127.5f - 1, ny = m.nor[i + 1] / 127.5f - 1, nz = m.nor[i + 2] / 127.5f - 1;
      const float ao = m.arm.empty() ? 1.0f : m.arm[i] / 255.0f;
      // Lambert term against the fixed light (−0.5, 0.55, 0.67), plus 0.25 ambient, times
      // occlusion. A normal facing the light straight on gives 0.25 + 1.1 = 1.35, which linToSrgb
      // clips.
      const float shade = (0.25f + 1.1f * std::max(0.0f, nx * lx + ny * ly + nz * lz)) * ao;
      for (int c = 0; c < 3; ++c) e.lit[o + c] = linToSrgb(srgbToLin(m.diff[i + c]) * shade);
    }
  }
  return e;
}

// Cells are 2·160 + 3·6 = 338 wide and 160 + 16 + 6 = 182 tall, so the sheet is always 1352 wide.
// Rows round up, with a minimum of one, so an empty list still yields a 1352 × 182 grey image.
std::vector<std::uint8_t> composeSheet(const std::vector<SheetEntry>& entries, int& width, int& height) {
  const int cellW = 2 * kThumb + kGap * 3;
  const int cellH = kThumb + kCaption + kGap;
  const int rows = std::max<int>(1, (static_cast<int>(entries.size()) + kColumns - 1) / kColumns);
  width = cellW * kColumns;
  height = cellH * rows;
  // Every channel starts at 40, a dark grey ground.
  std::vector<std::uint8_t> img(static_cast<std::size_t>(width) * height * 3, 40);
  // Writes one pixel and drops any that falls outside the image, so a long caption cannot write
  // past the buffer.
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    img[i] = r;
    img[i + 1] = g;
    img[i + 2] = b;
  };
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const SheetEntry& e = entries[k];
    // A default entry with size 0 leaves its cell blank but still holds the slot, since placement
    // depends only on k.
    if (e.size == 0) continue;
    // Row-major placement, e.g. k = 5 gives column 1, row 1: ox = 338 + 6 = 344 and oy = 182 + 3 =
    // 185.
    const int ox = static_cast<int>(k % kColumns) * cellW + kGap;
    const int oy = static_cast<int>(k / kColumns) * cellH + kGap / 2;
    for (int y = 0; y < e.size; ++y) {
      for (int x = 0; x < e.size; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * e.size + x) * 3;
        put(ox + x, oy + y, e.colour[i], e.colour[i + 1], e.colour[i + 2]);
        put(ox + e.size + kGap + x, oy + y, e.lit[i], e.lit[i + 1], e.lit[i + 2]);
      }
    }
    // Caption: stb_easy_font emits axis-aligned quads.
    std::vector<float> buffer(16000);
    // Copied because stb_easy_font_print takes a non-const char pointer.
    std::string text = e.label;
    // The 16000 floats hold 1000 quads of 16 floats each. The buffer size is passed in bytes, and
    // the return value is the number of quads written.
    const int quads = stb_easy_font_print(0, 0, text.data(), nullptr, buffer.data(),
                                          static_cast<int>(buffer.size() * sizeof(float)));
    const float* v = buffer.data();
    for (int q = 0; q < quads; ++q) {
      const float* p = v + q * 16;  // four vertices of x, y, z, colour
      // Vertices 0 and 2 are opposite corners of each axis-aligned quad, so floats 0, 1 and 8, 9
      // bound the rectangle that is filled.
      const int x0 = static_cast<int>(p[0]), y0 = static_cast<int>(p[1]);
      const int x1 = static_cast<int>(p[8]), y1 = static_cast<int>(p[9]);
      for (int y = y0; y < y1; ++y) {
        // Glyph coordinates are pixel offsets from (0,0); the caption starts 4 pixels below the
        // thumbnails, in light grey 235.
        for (int x = x0; x < x1; ++x) put(ox + x, oy + e.size + 4 + y, 235, 235, 235);
      }
    }
  }
  return img;
}

}  // namespace mobris::texbake
