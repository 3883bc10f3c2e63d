#pragma once
// Decoding of the image files the renderer reads: JPEG/PNG textures into
// 8-bit RGBA and Radiance RGBE environments into float RGB.
#include <string>
#include <vector>

#include "procedural/image.h"

namespace mobris::render {

// Decodes an image file into RGBA (top row first). On failure returns an
// empty image and, when error is given, a short reason.
Image decodeImageFile(const std::string& path, std::string* error = nullptr);

// A floating point RGB picture (linear radiance), top row first.
struct HdrImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;  // width * height * 3
  bool empty() const { return width <= 0 || height <= 0; }
};

// Decodes a Radiance RGBE (.hdr) file; an empty picture on failure.
HdrImage decodeHdrFile(const std::string& path, std::string* error = nullptr);

}  // namespace mobris::render
