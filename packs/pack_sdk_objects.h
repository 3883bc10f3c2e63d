#pragma once
// The pack API's objects, shared state and panel pieces, as the rest of the
// editor meets them.
//
// Shared state: pack code reads snapshots of the editor's state (useWorld,
// useScene, useStyle, useGeometryStyle, useObject). The style comes from the
// editor context; the scene and the viewer settings an editor shows are
// linked to its context with a PackSceneLink for as long as that object
// lives (without one, useWorld() and useScene() give nil).
#include <map>
#include <string>
#include <vector>

#include "core/objects.h"
#include "procedural/value.h"

struct lua_State;

namespace mobris {

class SceneStore;
class ViewerSettings;
struct EditorContext;

class PackSceneLink {
 public:
  PackSceneLink(EditorContext& context, const SceneStore* scene, const ViewerSettings* viewer);
  ~PackSceneLink();
  PackSceneLink(const PackSceneLink&) = delete;
  PackSceneLink& operator=(const PackSceneLink&) = delete;

 private:
  const EditorContext* context_;
};

// The numbers each command of an icon's path takes: 2 for M/L, 1 for H/V, 6
// for C, 4 for Q, 7 for A (either case), -1 for Z (close), 0 for a letter
// outside that subset.
int iconPathArity(char c);

namespace sdk_support {

// The snapshot of an object handed to pack code: an ordered record {kind,
// seed, locks, config, history, stats?} (missing objects add `yaml`).
Record objectSnapshot(const ObjectState& object);

// The rolling options of a factory's option table at `index` (nil or a
// table): `materials` and `resets` read and checked; whether it has a `roll`
// function (pushed by the caller when needed). Throws PackRunError.
struct FactoryOptions {
  std::vector<std::string> materials;
  std::map<std::string, std::vector<std::string>> resets;
  bool roll = false;
};
FactoryOptions factoryOptions(lua_State* L, int index, const char* what);

// The pool as pack code sees it: an ordered record of pool key -> list of ids.
Record poolRecord(const Pool& pool);

// Keeps a kind's panel (a table, or a function of the object) for sdk.Panel.
void rememberPanel(lua_State* L, const std::string& kind, int index);

// Pushes the panel tree of the object at `index` (an object or its snapshot):
// its kind's panel, called with the object bound when it is a function; nil
// when the kind has none. Throws PackRunError.
void pushPanelFor(lua_State* L, int index);

}  // namespace sdk_support
}  // namespace mobris
