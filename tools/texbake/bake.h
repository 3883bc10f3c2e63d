#pragma once
// The build-time texture baker: the material library's texture sets, the
// leaf images and the studio environment, all procedural and deterministic.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "procedural/materials/texture_sets.h"

namespace mobris::texbake {

// 8-bit RGB images of one texture set or leaf (arm is empty for leaves).
struct Maps {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> diff;  // colour, sRGB
  std::vector<std::uint8_t> nor;   // tangent-space normal, +Y up the image
  std::vector<std::uint8_t> arm;   // occlusion, roughness, metalness
};

// Linear RGB floats, row by row from the top.
struct HdrImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

const std::vector<std::string>& textureSetNames();
const std::vector<std::string>& leafNames();

// Throws std::invalid_argument for an unknown name or a size below 8. The
// shift moves the sampling window by whole pixels over the endless surface:
// for a tiling texture the result is the unshifted image rolled by the shift.
Maps bakeSet(std::string_view name, int size, int shiftX = 0, int shiftY = 0);
Maps bakeLeaf(std::string_view name, int width, int height, int shiftX = 0, int shiftY = 0);

// Equirectangular studio: neutral walls, a bright overhead softbox and two
// dimmer side panels. The top row looks straight up.
HdrImage bakeStudio(int width, int height);

std::vector<std::uint8_t> encodeRgbe(const HdrImage& image);
std::vector<std::uint8_t> encodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb,
                                     int quality);
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

struct BakeOptions {
  std::filesystem::path outDir;        // receives textures/ and hdri/
  int setSize = kTextureSetSize;
  int leafWidth = kLeafTextureWidth;
  int leafHeight = kLeafTextureHeight;
  int hdrWidth = 1024;
  int hdrHeight = 512;
  int jpegQuality = 90;
  int threads = 0;                     // 0: one per core
  std::vector<std::string> only;       // restrict to these sets/leaves (empty: all)
  std::filesystem::path contactSheet;  // PNG of every baked set and leaf (empty: none)
};

// Paths, relative to outDir, that bakeAll writes (in a fixed order).
std::vector<std::string> plannedFiles(const BakeOptions& options);

// Bakes everything; returns the written paths relative to outDir. Throws
// std::runtime_error with a message for the user when a file cannot be written.
std::vector<std::string> bakeAll(const BakeOptions& options);

}  // namespace mobris::texbake
