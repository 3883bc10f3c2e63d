#pragma once
// The resources folder the Blender export needs on disk: `recursos` beside the
// executable, with the development folders of the source tree as fallback.
#include <filesystem>

namespace mobris {

struct ResourceFolders {
  std::filesystem::path blend;  // holds build_blend.py
  std::filesystem::path hdri;   // holds the HDR files an export may name
  bool besideExecutable = false;  // false: the development folders are used
};

// `recursos` beside the running executable when it exists; otherwise the source
// tree's `recursos/blend` and the build's baked `assets/hdri` (or the source
// tree's `recursos/hdri` when nothing was baked). Looked up on every call; the
// files themselves are not checked.
ResourceFolders resourceFolders();
// Same, for a given executable folder.
ResourceFolders resourceFoldersFor(const std::filesystem::path& executableDir);

}  // namespace mobris
