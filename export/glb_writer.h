#pragma once
// Writes export trees as one glTF 2.0 binary (GLB).
#include <string>
#include <vector>

#include "export/export_tree.h"

namespace mobris {

class AssetStore;

struct GlbResult {
  std::vector<unsigned char> bytes;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// One scene "AuxScene" whose roots are the export roots in order.
//
// What a glTF reader shows is what the viewport shows:
// - texture coordinates are written as (u, 1 − v): the viewport puts a
//   picture's top row at v = 1, glTF at v = 0;
// - texture repeats become KHR_texture_transform, emission above 1
//   KHR_materials_emissive_strength;
// - geometry is welded (equal vertices written once) and indexed.
//
// Texture images come from the asset store (JPEG sources stay JPEG; pictures
// painted by the program are written as PNG); images over 2048 pixels are
// resampled. Each distinct picture is written once per file, and its encoding
// is kept in the asset store for the next export. A recoloured colour texture
// brighter than a glTF colour factor may say is brightened by one of a few
// fixed steps, so that colours of one material share one picture.
//
// Data that is not finite (a NaN or infinite position, normal, texture
// coordinate, transform or material value) is refused: the result carries an
// error message and no bytes.
GlbResult writeGlb(const std::vector<ExportNode>& roots, AssetStore& assets);

// The brightening step of a recoloured colour texture whose colour factor's
// largest channel is `maxChannel`: 1 when the factor fits (≤ 1), otherwise the
// smallest step 2^(i/4) not below it (at most 64).
double textureBrightnessStep(double maxChannel);

}  // namespace mobris
