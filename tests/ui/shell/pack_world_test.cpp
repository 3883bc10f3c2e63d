// Pack code in a started editor reads that editor's scene and viewer settings.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "packs/pack_runtime.h"
#include "packs/pack_sdk.h"
#include "tests/ui/shell/shell_fixture.h"

namespace mobris::testing {
namespace {

// Opens a runtime named "mundo", pushes the pack API bound to the given editor context and runs
// the code inside protect; returns the PackRunError text, or an empty string on success, so a
// failing Lua assert shows its message in the test output.
std::string runIn(EditorContext& context, const std::string& code) {
  auto rt = PackRuntime::open("mundo");
  try {
    rt->protect([&](lua_State* L) {
      pushPackApi(L, &context);
      rt->runChunk(L, code);
    });
  } catch (const PackRunError& e) {
    return e.what();
  }
  return "";
}

TEST_F(ShellTest, PackCodeSeesTheEditorsSceneAndViewerSettings) {
  startShell();
  const IdList pots = addPots(3);
  ASSERT_EQ(pots.size(), 3u);
  // Turns wireframe on in this editor's viewer so the Lua code can read it back through useScene()
  // alongside the three pots.
  shell_->viewer().set(Record{{"wireframe", true}});
  EXPECT_EQ(runIn(shell_->context(), R"(
    local w = mobris.sdk.useWorld()
    assert(w and w.objects == 3 and #w.nodes == 3, 'the scene of this editor')
    assert(w.nodes[1].kind == 'pot')
    assert(mobris.sdk.useScene().wireframe == true)
  )"),
            "");
}

}  // namespace
}  // namespace mobris::testing
