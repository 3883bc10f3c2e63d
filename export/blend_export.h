#pragma once
// The editor's Blender export: from the scope the user chose to the framed
// request handed to the host, with the `busy` guard that keeps exports from
// overlapping. No window code: the shell supplies the scene snapshot and the
// way to the host.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/blend_request.h"
#include "export/export_tree.h"
#include "procedural/observable.h"

namespace mobris {

class SceneStore;
class DisplayModel;
class PackRegistry;
class AssetStore;

// What an export of one scope sends, before framing.
struct BlendExportInput {
  StudioInput studio;  // name, camera, whole-scene box, environment strength, root count
  Bytes glb;
};

// The export roots of a scope written as one GLB, with the export name, the root
// count and the whole scene's box; nothing when the scope has no roots. The
// camera and the environment strength are the caller's. Throws std::runtime_error
// with the writer's message when the GLB cannot be written.
std::optional<BlendExportInput> collectBlendExport(const SceneStore& scene, const DisplayModel& display,
                                                   const PackRegistry& registry, AssetStore& assets,
                                                   BlendScope scope, const StudioCamera& camera,
                                                   double envIntensity);

struct BlendBusyChange {
  std::optional<BlendScope> before;
  std::optional<BlendScope> after;
};

class BlendExporter : public Observable<BlendBusyChange> {
 public:
  // The scope's input (nothing when there is nothing to export or the viewport
  // has never been shown); may throw with a message.
  using Gather = std::function<std::optional<BlendExportInput>(BlendScope)>;
  // Called with the outcome of the host's export_blend: the error text, or nothing
  // (saved or cancelled).
  using Finished = std::function<void(std::optional<std::string> error)>;
  // Sends the request to the host; calls `finished` exactly once, possibly later.
  using Send = std::function<void(const BlendRequest& request, Finished finished)>;
  // Diagnostic output (defaults to standard error).
  using Log = std::function<void(const std::string& line)>;

  BlendExporter(Gather gather, Send send, Log log = {});

  // The scope in progress; none when idle.
  const std::optional<BlendScope>& busy() const { return busy_; }

  // Starts an export unless one is running or the scope is empty. Never throws:
  // failures go to the diagnostic output as "[exportar .blend] …".
  void exportToBlender(BlendScope scope);

 private:
  void setBusy(std::optional<BlendScope> next);
  void fail(const std::string& error);

  Gather gather_;
  Send send_;
  Log log_;
  std::optional<BlendScope> busy_;
};

}  // namespace mobris
