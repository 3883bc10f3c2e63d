/*
 * Builds the Blender export input from the scene and runs one export at a time.
 * `collectBlendExport` writes the scope's roots into one GLB and fills the studio description.
 * `BlendExporter::exportToBlender` gathers that input, marks itself busy with the scope, frames
 * the request and hands it to `send_`. The completion callback then clears the busy state, and
 * observers hear each change of the busy scope through `setBusy`.
 */
#include "export/blend_export.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "core/display.h"
#include "core/scene_store.h"
#include "export/assets.h"
#include "export/glb_writer.h"

namespace mobris {

std::optional<BlendExportInput> collectBlendExport(const SceneStore& scene, const DisplayModel& display,
                                                   const PackRegistry& registry, AssetStore& assets,
                                                   BlendScope scope, const StudioCamera& camera,
                                                   double envIntensity) {
  const ExportScope exportScope = scope == BlendScope::Scene ? ExportScope::Scene : ExportScope::Selection;
  std::vector<std::string> roots = exportRoots(scene, exportScope);
  if (roots.empty()) return std::nullopt;

  std::vector<std::string> names;
  MaterialCopies copies;  // one set of material copies for every root
  std::vector<ExportNode> nodes;
  for (const std::string& id : roots) {
    if (NodePtr node = scene.node(id)) names.push_back(node->name);
    // Names come only from roots still found in the scene, while every root gets an export node,
    // so `names` may be shorter than `roots`.
    nodes.push_back(buildExportNode(scene, display, registry, id, true, copies));
  }
  GlbResult glb = writeGlb(nodes, assets);
  if (!glb.ok()) throw std::runtime_error(glb.error);

  BlendExportInput input;
  input.glb = std::move(glb.bytes);
  input.studio.name = blendExportName(scope, names);
  input.studio.camera = camera;
  input.studio.envIntensity = envIntensity;
  input.studio.objects = static_cast<int>(roots.size());
  // Every object of the scene sizes the studio, not only the exported ones.
  SceneBox box = scene.doc().sceneBox();
  input.studio.box = static_cast<const StudioBox&>(box);
  return input;
}

BlendExporter::BlendExporter(Gather gather, Send send, Log log)
    : gather_(std::move(gather)), send_(std::move(send)), log_(std::move(log)) {
  if (!log_) log_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

void BlendExporter::setBusy(std::optional<BlendScope> next) {
  // An unchanged scope notifies no one, so observers only see real transitions.
  if (next == busy_) return;
  BlendBusyChange change{busy_, next};
  busy_ = next;
  notify(change);
}

void BlendExporter::fail(const std::string& error) {
  log_("[exportar .blend] " + error);
  setBusy(std::nullopt);
}

void BlendExporter::exportToBlender(BlendScope scope) {
  // While an export runs, further calls return without a message.
  if (busy_) return;
  std::optional<BlendExportInput> input;
  try {
    input = gather_ ? gather_(scope) : std::nullopt;
  } catch (const std::exception& e) {
    // Nothing is running yet: report, and stay idle.
    log_(std::string("[exportar .blend] ") + e.what());
    return;
  }
  // With nothing to export or no way to send, the exporter stays idle and logs nothing.
  if (!input || !send_) return;
  setBusy(scope);
  try {
    // A throw while framing or inside `send_` reaches the handler below, which logs it and clears
    // busy.
    BlendRequest request = makeBlendRequest(input->studio, input->glb);
    // The guard ignores a second answer from a misbehaving sender.
    auto answered = std::make_shared<bool>(false);
    // The callback captures `this`, so the exporter must outlive any answer still pending.
    send_(request, [this, answered](std::optional<std::string> error) {
      if (*answered) return;
      *answered = true;
      if (error) fail(*error);
      else setBusy(std::nullopt);
    });
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

}  // namespace mobris
