#pragma once
// The pack API handed to a pack's code as `mobris`: `sdk` (the editor
// functions a pack may call) and `libs`.
//
// Native functions check their arguments (numbers must be finite, counts are
// capped) and bound their work: a build may make at most kMaxBuildVertices
// vertices. Userdata and the SDK tables have protected metatables.
#include <cstddef>

#include "procedural/mesh/geometry.h"

struct lua_State;

namespace mobris {

class PackRuntime;
struct EditorContext;

inline constexpr std::size_t kMaxBuildVertices = 4'000'000;
inline constexpr int kMaxSegments = 1024;
inline constexpr std::size_t kMaxPathPoints = 4096;

// Pushes the pack API table. `context` may be null (nothing that needs the
// registry is then offered).
void pushPackApi(lua_State* L, EditorContext* context);

// The finished mesh a build handed back (the table made by `kit:finish`,
// with its editable `bounds`, `lights` and `flames`). Throws PackRunError.
GeneratedMesh readFinishedMesh(lua_State* L, int index);

// Starts a fresh vertex count for one build.
void resetBuildWork(lua_State* L);

}  // namespace mobris
