/*
 * Runs the editor without a window. The constructor registers the built-in kinds and gives the
 * asset store's average colours to the display and the pack materials; the destructor clears the
 * pack side again. exportGlb syncs the display, builds each requested root and writes them all as
 * one GLB.
 */
#include "export/headless.h"

#include "core/scene_file.h"
#include "generators/essentials.h"
#include "packs/pack_sdk_materials.h"

namespace mobris {

// display is declared last, so context, scene, viewer and assets already exist when it is built.
HeadlessEditor::HeadlessEditor() : scene(context), display(context, scene, viewer) {
  registerEssentials(context);
  display.setAverageColors(assets.averageProvider());
  setPackAverageColors(context, assets.averageProvider());
}

HeadlessEditor::~HeadlessEditor() { setPackAverageColors(context, {}); }

void HeadlessEditor::loadScene(const std::string& yamlText) {
  applyScene(context, scene, viewer, yamlText);
}

void HeadlessEditor::sync() { display.sync(); }

GlbResult HeadlessEditor::exportGlb(std::vector<std::string> rootIds) {
  sync();
  // One MaterialCopies is shared by every root's build.
  MaterialCopies copies;
  std::vector<ExportNode> roots;
  for (const std::string& id : rootIds)
    roots.push_back(buildExportNode(scene, display, context.registry, id, true, copies));
  return writeGlb(roots, assets);
}

std::vector<std::string> HeadlessEditor::nodesNamed(const std::vector<std::string>& names,
                                                    std::vector<std::string>* missing) const {
  std::vector<std::string> ids;
  for (const std::string& name : names) {
    bool found = false;
    // Only the first node carrying the name is taken; later duplicates are ignored.
    for (const auto& [id, node] : scene.nodes()) {
      if (node->name == name) {
        ids.push_back(id);
        found = true;
        break;
      }
    }
    if (!found && missing) missing->push_back(name);
  }
  return ids;
}

}  // namespace mobris
