#pragma once
// A plain 8-bit RGBA picture held in memory: decoded texture images handed in
// by callers and pictures painted by code (canvas materials, rug patterns).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mobris {

struct Image {
  int width = 0;
  int height = 0;
  // Row-major, top row first, four bytes per pixel (R, G, B, A); the colour
  // channels are sRGB-encoded for colour pictures and linear for data maps.
  std::vector<std::uint8_t> pixels;

  Image() = default;
  // A picture of the given size, every pixel (r, g, b, a).
  Image(int w, int h, std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0,
        std::uint8_t a = 255)
      : width(w > 0 ? w : 0), height(h > 0 ? h : 0) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = r;
      pixels[i + 1] = g;
      pixels[i + 2] = b;
      pixels[i + 3] = a;
    }
  }

  bool empty() const { return width <= 0 || height <= 0; }
  // True when the pixel buffer matches the size.
  bool valid() const {
    return width >= 0 && height >= 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
  std::size_t offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  }
  // The four bytes of pixel (x, y); the caller keeps x, y inside the picture.
  std::uint8_t* at(int x, int y) { return pixels.data() + offset(x, y); }
  const std::uint8_t* at(int x, int y) const { return pixels.data() + offset(x, y); }
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace mobris
