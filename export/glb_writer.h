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

// One scene "AuxScene" whose roots are the export roots in order. Texture
// images come from the asset store (JPEG sources stay JPEG; pictures painted
// by the program are written as PNG); images over 2048 pixels are resampled.
GlbResult writeGlb(const std::vector<ExportNode>& roots, AssetStore& assets);

}  // namespace mobris
