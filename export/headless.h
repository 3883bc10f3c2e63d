#pragma once
// An editor without a window: the registry with the built-in kinds, a scene,
// the viewer settings, the assets and the display model. The command line and
// tests use it to load scenes, build objects and export them.
#include <string>
#include <vector>

#include "core/display.h"
#include "core/registry.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "export/assets.h"
#include "export/glb_writer.h"

namespace mobris {

class HeadlessEditor {
 public:
  HeadlessEditor();
  ~HeadlessEditor();
  HeadlessEditor(const HeadlessEditor&) = delete;
  HeadlessEditor& operator=(const HeadlessEditor&) = delete;

  // Replaces the scene with a scene file's content; throws SceneFileError
  // with the message the editor would show.
  void loadScene(const std::string& yamlText);

  // Builds every object (with the texture sets' average colours).
  void sync();

  // The GLB of the given top-level nodes (built first).
  GlbResult exportGlb(std::vector<std::string> rootIds);  // by value: building replaces the scene snapshot
  GlbResult exportScene() { return exportGlb(scene.roots()); }

  // Ids of the nodes with the given names, in order; names not found are returned in `missing`.
  std::vector<std::string> nodesNamed(const std::vector<std::string>& names,
                                      std::vector<std::string>* missing = nullptr) const;

  EditorContext context;
  SceneStore scene;
  ViewerSettings viewer;
  AssetStore assets;
  DisplayModel display;
};

}  // namespace mobris
