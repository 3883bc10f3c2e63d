#pragma once
// The material, painting and path members of the pack API, and what the
// editor around a pack may hand them: the average colours of loaded texture
// sets and the marked point of the path editor. Both are optional; without
// them `averageColor` answers nothing and `usePathEdit` reads as unmarked.
#include <functional>
#include <optional>

#include "core/path_edit.h"
#include "procedural/materials/library.h"

struct lua_State;

namespace mobris {

struct EditorContext;

struct PackEditorHooks {
  AverageColorProvider average;          // loaded texture sets' average colours
  std::function<PathMark()> pathMark;    // the path editor's marked point
};

// Installs (or, with empty hooks, removes) the hooks the SDK members of the
// packs run for `context` use. Safe from any thread.
void setPackEditorHooks(const EditorContext* context, PackEditorHooks hooks);
PackEditorHooks packEditorHooks(const EditorContext* context);
// The same for one of the two, keeping the other.
void setPackAverageColors(const EditorContext& context, AverageColorProvider average);
void setPackPathMark(const EditorContext& context, std::function<PathMark()> pathMark);

namespace sdk_support {

// Path-following members (footprint, legSpots, …) and path editing (currentPath, …).
void addPathMembers(lua_State* L, EditorContext* context);

// Pushes a read-only view of the table on top of the stack (replacing it):
// reads, `pairs` (in the table's own order), `ipairs` and `#` go to the
// table, writes fail. Nested tables are left as they are.
void makeReadOnlyData(lua_State* L);
// Pushes the table a read-only view stands for, or the value at `index` itself.
void pushPlainTable(lua_State* L, int index);

}  // namespace sdk_support
}  // namespace mobris
