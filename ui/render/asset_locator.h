#pragma once
// Finds the folder that holds the editor's assets (textures/, hdri/, packs/).
#include <string>

namespace mobris::render {

// The asset root: $MOBRIS_ASSETS when set and not empty; otherwise "assets"
// beside the executable when that folder exists; otherwise "<exe dir>/../assets"
// (the build folder layout: build/bin/mobris and build/assets/...) when that
// exists; otherwise the embedded resource folder ":/assets" when the program
// carries one. The result has no trailing separator; it may name a folder
// that does not exist. The image decoders read ":/" paths too.
std::string assetRoot();

// The full path of an asset given relative to the root ("textures/x/diff.jpg").
std::string assetPath(const std::string& relative);

// The folder holding the running executable (empty when unknown).
std::string executableDir();

}  // namespace mobris::render
