// Image encoders: JPEG and PNG through stb_image_write, Radiance RGBE by hand.
#include <cmath>
#include <cstring>

#include "tools/texbake/bake.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mobris::texbake {

namespace {

// Output callback for stb_image_write: it appends each chunk to the std::vector passed as context,
// so the whole encoded file builds up in memory.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Shared exponent encoding of one linear RGB triple.
void toRgbe(const float* rgb, std::uint8_t* out) {
  // Scales all channels by the power of two of the brightest one. frexp gives m = f·2^e with f in
  // [0.5,1), so the brightest channel lands in 128..255 and e is stored with a bias of 128. E.g. m
  // = 1.0 gives f 0.5 and e 1, so that channel becomes 128 and the exponent byte 129.
  float m = std::max(rgb[0], std::max(rgb[1], rgb[2]));
  // Written as !(m > tiny) so that NaN, zero and all-negative pixels also take the all-zero form.
  if (!(m > 1e-32f)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  int e = 0;
  float f = std::frexp(m, &e) * 256.0f / m;
  for (int c = 0; c < 3; ++c) {
    // Negative channels become 0, and the min keeps rounding from passing 255.
    float v = std::max(rgb[c], 0.0f) * f;
    out[c] = static_cast<std::uint8_t>(std::min(255.0f, v));
  }
  out[3] = static_cast<std::uint8_t>(e + 128);
}

// One component of one scanline in the run-length form of the format: runs of
// 3 to 127 equal bytes as (128 + n, byte), literal stretches as (n, bytes…).
void encodeComponent(const std::uint8_t* data, int count, std::vector<std::uint8_t>& out) {
  int i = 0;
  while (i < count) {
    int run = 1;
    while (i + run < count && run < 127 && data[i + run] == data[i]) ++run;
    // Only runs of three or more are worth a two-byte code.
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(128 + run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    int start = i;
    int n = 0;
    // A literal stretch grows until it holds 128 bytes or a run of three starts at i; the outer
    // loop then codes that run. Since the run test at i just failed, the stretch always holds at
    // least one byte.
    while (i < count && n < 128) {
      int r = 1;
      while (i + r < count && r < 3 && data[i + r] == data[i]) ++r;
      if (r >= 3) break;
      ++i;
      ++n;
    }
    // Count byte 1..128, then the raw bytes.
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data + start, data + start + n);
  }
}

}  // namespace

std::vector<std::uint8_t> encodeRgbe(const HdrImage& image) {
  std::vector<std::uint8_t> out;
  // Radiance header; "-Y h +X w" declares rows stored top to bottom, pixels left to right.
  std::string header = "#?RADIANCE\n# Mobris texbake: estudio procedural\nFORMAT=32-bit_rle_rgbe\n\n-Y " +
                       std::to_string(image.height) + " +X " + std::to_string(image.width) + "\n";
  out.insert(out.end(), header.begin(), header.end());
  const int w = image.width;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(w) * 4);
  std::vector<std::uint8_t> component(static_cast<std::size_t>(w));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < w; ++x) {
      toRgbe(&image.rgb[(static_cast<std::size_t>(y) * w + x) * 3], &line[static_cast<std::size_t>(x) * 4]);
    }
    // The run-length scanline form stores the width in 15 bits and is only used for widths
    // 8..32767; other widths are written as plain four-byte pixels.
    if (w < 8 || w > 32767) {
      out.insert(out.end(), line.begin(), line.end());  // flat scanline
      continue;
    }
    // Scanline marker 2, 2, then the width big-endian, e.g. w = 1024 gives 2, 2, 4, 0.
    out.push_back(2);
    out.push_back(2);
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w & 255));
    // The four byte planes (R, G, B, exponent) are each coded separately across the whole line.
    for (int c = 0; c < 4; ++c) {
      for (int x = 0; x < w; ++x) component[x] = line[static_cast<std::size_t>(x) * 4 + c];
      encodeComponent(component.data(), w, out);
    }
  }
  return out;
}

std::vector<std::uint8_t> encodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb,
                                     int quality) {
  std::vector<std::uint8_t> out;
  // Three-channel input; rgb must hold width × height × 3 bytes.
  stbi_write_jpg_to_func(appendBytes, &out, width, height, 3, rgb.data(), quality);
  return out;
}

std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> out;
  // Row stride of width × 3 bytes: tightly packed rows.
  stbi_write_png_to_func(appendBytes, &out, width, height, 3, rgb.data(), width * 3);
  return out;
}

}  // namespace mobris::texbake
