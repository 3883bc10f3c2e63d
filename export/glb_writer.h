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
// resampled. Each distinct picture is written once per file (pictures whose
// encodings are equal too), and its encoding is kept in the asset store for
// the next export.
//
// Colours above 1 (recoloured pictures, the gain of leaf and bark pictures)
// can be neither a glTF colour factor nor a vertex colour (both stop at 1):
// the file carries them so that picture × factor × vertex colour is the
// viewport's picture × colour × vertex colour. The picture is brightened at
// most until its brightest texel is white (never clipped), evenly when that
// is enough, else channel by channel; the factor carries what is left up to
// 1, and the vertex colours of a vertex-coloured material the rest. Only
// where the viewport draws brighter than white, which no file can hold, is
// anything cut at white: the picture of a material without vertex colours;
// otherwise picture and vertex colours share the rest so that the mean
// colour loses the least.
//
// Data that is not finite (a NaN or infinite position, normal, texture
// coordinate, transform or material value) is refused: the result carries an
// error message and no bytes.
GlbResult writeGlb(const std::vector<ExportNode>& roots, AssetStore& assets);

}  // namespace mobris
