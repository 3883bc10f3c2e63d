// The pack API as pack code sees it: each check is an assertion in Lua.
#include "packs/pack_sdk.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "packs/pack_runtime.h"

namespace mobris {
namespace {

// Each call runs the chunk in a fresh runtime with the API bound to no editor context. It gives
// the error message, or "" when the chunk succeeds.
std::string runWithApi(const std::string& code) {
  auto rt = PackRuntime::open("sdk");
  try {
    rt->protect([&](lua_State* L) {
      pushPackApi(L, nullptr);
      rt->runChunk(L, code);
    });
  } catch (const PackRunError& e) {
    return e.what();
  }
  return "";
}

// The exact numbers tie the pack's seeded streams to the editor's. An empty pick or weighted call
// still draws, so stream a advances twice, like b after its two next calls, and their next values
// match.
TEST(PackSdk, SeededStreamsMatchTheEditorsAndEmptyListsAreSafe) {
  EXPECT_EQ(runWithApi(R"(
    local sdk = mobris.sdk
    local r = sdk.makeRng('abc')
    assert(r:next() == 0.8865935776848346 and r:next() == 0.5006652397569269)
    assert(sdk.makeRng(''):next() == 0.9757088038604707)
    assert(sdk.makeRng(12):seed() == '12' and sdk.makeRng(12.5):seed() == '12.5')
    assert(sdk.makeRng('abc'):fork('x'):seed() == 'abc/x')
    local a, b = sdk.makeRng('s'), sdk.makeRng('s')
    assert(a:pick({}) == nil and a:weighted({}) == nil)
    b:next() b:next()
    assert(a:next() == b:next(), 'an empty pick still draws one number')
    local w = sdk.makeRng('w')
    assert(w:weighted({{'x', 0}, {'y', 1}}) == 'y')
    local i = sdk.makeRng('i'):int(1, 6) assert(math.type(i) == 'integer' and i >= 1 and i <= 6)
  )"),
            "");
}

// The kit keeps the detail and bevel it was given, and flat defaults to false. At detail 0.3, segs
// turns 24 into 7 and 5 into 3. sdk.record keeps keys in insertion order, z, a, m, including keys
// added later.
TEST(PackSdk, KitMembersGeometryAndHelpers) {
  EXPECT_EQ(runWithApi(R"(
    local sdk = mobris.sdk
    local k = sdk.kit({detail = 0.3, bevel = 0.004})
    assert(k.detail == 0.3 and k.bevel == 0.004 and k.flat == false)
    assert(k:segs(24) == 7 and k:segs(5) == 3)
    local g = k:box(0.5, 0.5, 0.5)
    local r = g:reversed()
    assert(r:vertices() == r:triangles() * 3 and r:triangles() == g:triangles())
    assert(g:move(1, 0, 0) == g)
    local m = sdk.merge({k:box(1, 1, 1), k:box(1, 1, 1)})
    assert(m:vertices() == 2 * k:box(1, 1, 1):vertices())
    assert(sdk.decimals(1) == 0 and sdk.decimals(0.01) == 2 and sdk.decimals(0.001) == 3)
    assert(sdk.assetUrl('packs/x.mobpack') == './packs/x.mobpack')
    assert(sdk.allowed(nil, 'a') and sdk.allowed({}, 'a') and sdk.allowed({'a'}, 'a') and not sdk.allowed({'b'}, 'a'))
    local opts = sdk.withAuto({{'a', 'A'}})
    assert(opts[1][1] == 'auto' and opts[2][1] == 'a')
    assert(sdk.KINDS.select == 'Select' and sdk.SDK_VERSION == 1)
    assert(sdk.shade('#808080', 1) == '#808080')
    local s = sdk.Slider{k = 'w'} assert(s.type == 'Slider')
    local rec = sdk.record({{'z', 1}, {'a', 2}}) rec.m = 3
    local keys = {} for key in pairs(rec) do keys[#keys + 1] = key end
    assert(table.concat(keys, ',') == 'z,a,m')
  )"),
            "");
}

// Each case must fail with a message containing the given text, covering invalid numbers,
// out-of-range limits, wrong types and attempts to change the protected SDK tables.
TEST(PackSdk, BadArgumentsAndProtectedTablesFailWithAMessage) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"mobris.sdk.kit():box(0/0, 1, 1)", "box: número inválido"},
      {"mobris.sdk.kit():sphere(1, 0, 0, 0, 1e9)", "sphere: número de segmentos fora do limite"},
      {"mobris.sdk.kit():lathe({{1, 0}})", "lathe: o perfil precisa de pelo menos 2 pontos"},
      {"mobris.sdk.kit():tube({{0, 0, 0}, {0, 1, 0}}, 1/0)", "tube: número inválido"},
      {"mobris.sdk.kit({detail = 1e9})", "kit: detail fora do limite"},
      {"local k = mobris.sdk.kit() for i = 1, 2000 do k:sphere(1, 0, 0, 0, 1024) end", "limite de 4000000 vértices"},
      {"mobris.sdk.merge({1})", "mobris.Geometry expected"},
      {"mobris.sdk.makeRng({})", "makeRng: a seed deve ser um texto ou um número"},
      {"mobris.sdk.makeRng('a'):weighted({{'x', 0/0}})", "weighted: número inválido"},
      {"mobris.sdk.kit = nil", "a tabela do SDK não pode ser alterada"},
      {"setmetatable(mobris.sdk, {})", "protected metatable"},
      {"getmetatable(mobris.sdk.kit()).__index = nil", "attempt to index"},
      {"mobris.sdk.shade('red', 1)", "shade: cor inválida"},
  };
  for (const auto& c : cases) {
    const std::string message = runWithApi(c.code);
    // A chunk that succeeds returns "", which fails the substring match.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.code << ": " << message;
  }
}

}  // namespace
}  // namespace mobris
