// Every member of the pack API that takes a list, called from pack code with
// lists from empty to far past any limit: each call answers, or fails with
// its message, whatever the length (the native side must not grow the Lua
// stack by one slot an item).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstddef>
#include <limits>
#include <string>

#include "packs/pack_mats.h"
#include "packs/pack_runtime.h"
#include "packs/pack_sdk.h"

namespace mobris {
namespace {

// What the harness reads from `__mobpack` once the code has run.
enum class Read { Nothing, Mats, Mesh };

// `list(f)` is {f(1), …, f(n)}; `chain()` a path of n points in a row, 10 mm
// apart; `ring()` n points on the unit circle; `band()` a band from footprint.
const char* const kPrelude = R"(
local sdk = mobris.sdk
local function list(f) local t = {} for i = 1, n do t[i] = f(i) end return t end
local function chain() return list(function(i) return {(i - 1) * 0.01, 0, i - 2} end) end
local function ring()
  return list(function(i) local a = 2 * math.pi * i / n return {math.cos(a), math.sin(a)} end)
end
local function band() return sdk.footprint({width = 1, depth = 0.4, turn = 'suave', curve = 0.2}) end
)";

// Runs the prelude and `code` with `n` set; answers the error message, or ""
// when the call and what the harness reads from its result went through.
std::string runWithList(const std::string& code, std::size_t n, Read read) {
  auto rt = PackRuntime::open("listas");
  SlotMaterials slots;
  try {
    rt->protect([&](lua_State* L) {
      pushPackApi(L, nullptr);
      rt->runChunk(L, "local n = " + std::to_string(n) + "\n" + kPrelude + code);
      if (read == Read::Nothing) return;
      lua_pushglobaltable(L);
      lua_pushstring(L, "__mobpack");
      lua_rawget(L, -2);
      if (read == Read::Mats) slots = readSlotMaterials(L, -1, rt, "listas", {});
      else readFinishedMesh(L, -1);
    });
    for (const auto& [slot, spec] : slots) {
      if (!spec.draw) continue;
      Image picture(spec.width, spec.height, 0, 0, 0, 0);
      spec.draw(picture);
    }
  } catch (const PackRunError& e) {
    return e.what();
  }
  return "";
}

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

struct ListCase {
  const char* member;
  const char* code;  // after the prelude
  std::size_t fewest = 0, most = kAny;
  const char* tooFew = "";   // the message for a list shorter than `fewest`
  const char* tooMany = "";  // … and longer than `most`
  Read read = Read::Nothing;
};

TEST(PackSdkLists, EveryListTakingMemberAnswersForAnyLength) {
  const ListCase cases[] = {
      // Geometry and random draws.
      {"sdk.merge",
       "local g = sdk.kit():sphere(0.1) local m = sdk.merge(list(function() return g end)) "
       "assert(m:vertices() == n * g:vertices())",
       0, 1000, "", "a construção passou do limite de 4000000 vértices"},
      {"libs.geometry.merge",
       "local none = mobris.libs.geometry.merge({}) "
       "assert(mobris.libs.geometry.merge(list(function() return none end)):vertices() == 0)"},
      {"Rng:pick", "local l = list(function(i) return i end) local v = sdk.makeRng('s'):pick(l) "
                   "assert(v == nil and n == 0 or l[v] == v)"},
      {"Rng:weighted", "local v = sdk.makeRng('s'):weighted(list(function(i) return {i, 1} end)) "
                       "assert(v == nil and n == 0 or v >= 1 and v <= n)"},
      {"Kit:lathe", "sdk.kit():lathe(list(function(i) return {0.1, i / n} end), 0, 0, 0, 3)", 2, 4096,
       "lathe: o perfil precisa de pelo menos 2 pontos", "lathe: pontos demais (máximo 4096)"},
      {"Kit:tube", "sdk.kit():tube(list(function(i) return {0, i * 0.001, 0} end), 0.01, 4)", 0, 256, "",
       "tube: pontos demais (máximo"},
      // Helpers and panel pieces.
      {"sdk.record", "local r = sdk.record(list(function(i) return {'k' .. i, i} end)) "
                     "assert(n == 0 or r.k1 == 1 and r['k' .. n] == n)"},
      {"sdk.allowed", "local l = list(function(i) return i end) "
                      "assert(sdk.allowed(l, n) and sdk.allowed(l, -1) == (n == 0))"},
      {"sdk.withAuto", "assert(#sdk.withAuto(list(function(i) return {'v' .. i, 'V'} end)) == n + 1)", 0, 4096, "",
       "withAuto: lista grande demais"},
      {"sdk.Icon", "sdk.Icon(list(function() return {type = 'circle', cx = 12, cy = 12, r = 2} end))", 0, 64, "",
       "Icon: formas demais (máximo 64)"},
      {"sdk.defineObject", "sdk.defineObject('coisa', function() return {} end, {}, "
                           "{materials = list(function(i) return 'm' .. i end)})"},
      {"sdk.variantFits", "local fits = sdk.variantFits(function() return {variant = 'v1'} end, nil, 'variant') "
                          "assert(fits('s', nil, {variant = list(function(i) return 'v' .. i end)}))"},
      // Paths and bands.
      {"sdk.footprint",
       "local b = sdk.footprint({path = chain(), depth = 0.2}) assert(#b.path == (n >= 2 and n <= 1000 and n or 2))"},
      {"sdk.legSpots (path)", "local b = band() b.path = chain() sdk.legSpots(b, 0.1, 0.1, true)", 2, 1000,
       "legSpots: o caminho da faixa passa dos limites", "legSpots: pontos demais (máximo 4096)"},
      {"sdk.legSpots (arcs)",
       "local b = band() b.arcs = list(function() return {v = -1, c = {0, 0}, r = 0.1, out = {1, 0}, half = 0.5} end) "
       "sdk.legSpots(b, 0.1, 0.1, true)",
       0, 4096, "", "legSpots: arcos demais"},
      {"sdk.legSpots (center)",
       "local b = band() b.center = list(function(i) return {{0, i * 0.001}, {0.1, i * 0.001}} end) "
       "sdk.legSpots(b, 0.1, 0.1, true)",
       0, 8192, "", "legSpots: linhas centrais com pontos demais"},
      {"sdk.pedestalSpots", "local b = band() b.path = chain() sdk.pedestalSpots(b)", 2, 1000,
       "pedestalSpots: o caminho da faixa passa dos limites", "pedestalSpots: pontos demais (máximo 4096)"},
      {"sdk.stations", "local b = band() b.path = chain() sdk.stations(b, 0.1)", 2, 1000,
       "stations: o caminho da faixa passa dos limites", "stations: pontos demais (máximo 4096)"},
      {"sdk.shrink", "sdk.shrink(ring(), 0.01)", 0, 4096, "", "shrink: pontos demais (máximo 4096)"},
      {"sdk.aroundOutline", "assert(#sdk.aroundOutline(ring(), ring()) == n)", 0, 4096, "",
       "aroundOutline: pontos demais (máximo 4096)"},
      {"sdk.movePoint", "assert(#sdk.movePoint(chain(), 0, 0, 0.5) == n)", 1, 4096,
       "movePoint: índice 0 fora do caminho", "movePoint: pontos demais (máximo 4096)"},
      {"sdk.branchFrom", "sdk.branchFrom(chain(), 0, 0, 0.5)", 1, 4096, "branchFrom: índice 0 fora do caminho",
       "branchFrom: pontos demais (máximo 4096)"},
      {"sdk.splitEdge", "sdk.splitEdge(chain(), 0, 0, 0.5)", 1, 4096, "splitEdge: índice 0 fora do caminho",
       "splitEdge: pontos demais (máximo 4096)"},
      {"sdk.removePoint", "sdk.removePoint(chain(), 0)", 1, 4096, "removePoint: índice 0 fora do caminho",
       "removePoint: pontos demais (máximo 4096)"},
      // What a view hands back: its materials, a canvas drawing, a finished mesh.
      {"mats", "local m = {} for i = 1, n do m['s' .. i] = {'madeira', '#ffffff'} end __mobpack = m", 0, 256, "",
       "materiais demais (máximo 256)", Read::Mats},
      {"Painter:path", "__mobpack = {q = {size = 8, canvas = function(p) p:path(ring(), true) end}}", 2, 4096,
       "path: o traçado precisa de pelo menos 2 pontos", "path: pontos demais (máximo 4096)", Read::Mats},
      {"kit:finish lights",
       "local k = sdk.kit() k:add('a', k:box(0.1, 0.1, 0.1)) local m = k:finish(1, 1) "
       "m.lights = list(function(i) return {0, i * 0.001, 0} end) __mobpack = m",
       0, 4096, "", "lights: pontos demais (máximo 4096)", Read::Mesh},
  };
  for (const ListCase& c : cases) {
    for (const std::size_t n : {0, 20, 100, 1000, 100000}) {
      SCOPED_TRACE(std::string(c.member) + " with " + std::to_string(n) + " items");
      const std::string expected = n < c.fewest ? c.tooFew : n > c.most ? c.tooMany : "";
      const std::string got = runWithList(c.code, n, c.read);
      if (expected.empty())
        EXPECT_EQ(got, "");
      else
        EXPECT_NE(got.find(expected), std::string::npos) << "got: " << got;
    }
  }
}

}  // namespace
}  // namespace mobris
