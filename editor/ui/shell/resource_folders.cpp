/*
 * Picks the folders for Blender scripts and HDR files. A `recursos` folder beside the executable
 * wins when it exists. Otherwise the compiled-in source folder supplies both, and the build's
 * `assets/hdri` replaces the HDR folder when that folder exists.
 */
#include "editor/ui/shell/resource_folders.h"

#include <string>

#include "editor/ui/render/asset_locator.h"

#ifndef MOBRIS_SOURCE_DIR
#define MOBRIS_SOURCE_DIR ""
#endif
#ifndef MOBRIS_BUILD_DIR
#define MOBRIS_BUILD_DIR ""
#endif

namespace mobris {

namespace fs = std::filesystem;

ResourceFolders resourceFoldersFor(const fs::path& executableDir) {
  std::error_code ec;
  if (!executableDir.empty()) {
    const fs::path beside = executableDir / "recursos";
    if (fs::exists(beside, ec)) return {beside / "blend", beside / "hdri", true};
  }
  // When the macro is left empty, the development paths are relative to the working folder, e.g.
  // `recursos/blend`.
  const fs::path source = MOBRIS_SOURCE_DIR;
  ResourceFolders dev{source / "recursos" / "blend", source / "recursos" / "hdri", false};
  const std::string build = MOBRIS_BUILD_DIR;
  if (!build.empty()) {
    const fs::path baked = fs::path(build) / "assets" / "hdri";
    if (fs::exists(baked, ec)) dev.hdri = baked;
  }
  return dev;
}

ResourceFolders resourceFolders() { return resourceFoldersFor(fs::path(render::executableDir())); }

}  // namespace mobris
