// Scene files as people may hand-edit them: any text goes through the YAML
// reader and the scene reader into a live scene store. Nothing may crash or
// hang; a scene that was read must write out and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/scene_file.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "generators/essentials.h"

namespace {

mobris::EditorContext& context() {
  static mobris::EditorContext* ctx = [] {
    auto* c = new mobris::EditorContext;
    mobris::registerEssentials(*c);
    return c;
  }();
  return *ctx;
}

void quiet(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mobris;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SceneStore scene(context());
  ViewerSettings viewer;
  try {
    applyScene(context(), scene, viewer, text, quiet);
  } catch (const SceneFileError&) {
    return 0;
  }
  // What was read is written the editor's way, and that text reads again.
  const std::string again = serializeScene(context(), scene.doc(), viewer);
  SceneStore second(context());
  try {
    applyScene(context(), second, viewer, again, quiet);
  } catch (const SceneFileError&) {
    // A scene the editor wrote, with objects in it, must read back.
    for (const auto& [id, node] : scene.doc().nodes)
      if (!node->isGroup()) std::abort();
  }
  return 0;
}
