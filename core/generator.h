#pragma once
// The descriptor a pack contributes for one kind of object.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/object_state.h"
#include "core/panel_schema.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"
#include "procedural/style.h"

namespace mobris {

// The most triangles one object may have; a bigger build is shown as a
// placeholder box instead.
inline constexpr int kTriangleBudget = 2'000'000;

struct PoolEntry {
  std::string key;
  std::string label;
  std::vector<std::pair<std::string, std::string>> options;  // (id, label)
};

using GenerateFn = std::function<Config(const std::string& seed, const Locks& locks)>;
using CreateFn = std::function<ObjectPtr(std::optional<std::string> seed)>;
// (seed, locks or nullptr for the default locks, current pools)
using FitsFn = std::function<bool(const std::string& seed, const Locks* locks, const Pool& pool)>;

// Default scene-file reader/writer of a generated object, handed to kinds with their own save/load.
struct GeneratorOut {
  std::function<Record(const ObjectState&)> write;
};
struct GeneratorIn {
  std::function<ObjectPtr(const Record& entry)> read;
};

struct Generator {
  std::string kind;
  std::string label;
  std::string yaml;  // defaults to kind
  double order = 100;
  std::string icon;  // icon id; the UI layer draws it
  GenerateFn generate;
  CreateFn create;
  std::any view;   // filled by the display layer
  // How the view builds the object: the mesh for (config, quality), the shape
  // key (the mesh is rebuilt only when it changes) and the slot materials.
  std::function<GeneratedMesh(const Config&, const Quality&)> build;
  std::function<std::string(const Config&, const Quality&)> shapeKey;
  std::function<SlotMaterials(const Config&)> mats;
  // Whether `build` may run on several threads at once (a pure function of its
  // arguments). Builds that share state of their own (a script interpreter)
  // clear it and are built one at a time on the calling thread.
  bool parallelBuild = true;
  // Point lights of a built object, for kinds whose lights depend on config
  // fields outside the shape key (on/off, power, colour): asked again whenever
  // `lightKey` changes, without rebuilding the mesh. Without it the build's own
  // `pointLights` are shown as they are.
  std::function<std::vector<MeshLight>(const Config&, const GeneratedMesh&)> lights;
  // What `lights` depends on; defaults to the whole config.
  std::function<std::string(const Config&)> lightKey;
  // The properties panel, and the field table the effective config of a
  // build is made from (core/effective_config.h).
  PanelDescription panel;
  FitsFn fits;
  std::vector<PoolEntry> pool;
  bool noSupport = false;
  std::function<bool(const Config&)> editPath;
  std::optional<std::pair<std::string, std::string>> joins;
  std::function<ObjectPtr(const std::map<std::string, ObjectPtr>&)> fromParts;
  std::vector<std::pair<std::string, std::string>> parts;  // (part kind, label)
  std::function<ObjectPtr(const ObjectState&)> clone;
  std::function<Record(const ObjectState&, const GeneratorOut&)> save;
  std::function<ObjectPtr(const Record& entry, const GeneratorIn&)> load;
  bool addable = true;
  std::string pack;  // set by the registry

  Locks defaultLocks;                  // lock keys in order, all "auto" unless stated
  std::vector<std::string> materials;  // lock keys whose change only re-rolls materials
  Record extra;                        // further data fields (variants, ...), kept untouched
  std::any data;                       // further native data of the kind (panel schema, builders)
};

using GeneratorPtr = std::shared_ptr<const Generator>;

}  // namespace mobris
