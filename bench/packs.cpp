// Timings of packs: loading and installing, a script build against the same
// build in native code, a script `generate`, and what the budget hook costs.
// Each figure is the median and 95th percentile of the samples of a run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <lua.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_stats.h"
#include "core/store.h"
#include "generators/essentials.h"
#include "packs/pack_loader.h"
#include "packs/pack_runtime.h"
#include "procedural/mesh/kit.h"

namespace mobris {
namespace {

using bench::percentile;
using bench::sampled;

// Forty boxes in 8 columns and 5 rows, 0.12 apart, then four cylinders at the corners of a 0.84 ×
// 0.48 rectangle. Lua's // floors like the integer / of the native twin, so i = 39 falls in column
// 7, row 4 in both.
const char* const kBuild40 =
    "function(c, q) local k = mobris.sdk.kit(q) "
    "for i = 0, 39 do k:add('tampo', k:box(0.1, 0.02, 0.1, (i % 8) * 0.12, 0.5, (i // 8) * 0.12)) end "
    "for i = 0, 3 do k:add('pes', k:cylinder(0.015, 0.015, 0.5, (i % 2) * 0.84, 0, (i // 2) * 0.48)) end "
    "return k:finish(1, 0.6) end";

// A pack with `kinds` kinds, each a table of 40 boxes and 4 legs.
std::string packWithKinds(int kinds) {
  // One generate and one build are shared. The loop registers kinds k1..kN with the same code, so
  // load time grows with the number of kinds, not with the amount of code.
  std::string code =
      "local sdk = mobris.sdk local build = " + std::string(kBuild40) +
      " local function generate(seed) local r = sdk.makeRng(seed) local c = sdk.record() "
      "c.width = r:range(0.5, 1.5, 0.01) c.depth = r:range(0.4, 0.8, 0.01) c.color = r:fork('cor'):pick({'#aa8855', '#333333'}) "
      "return c end local gens = {} for i = 1, " +
      std::to_string(kinds) +
      " do gens[i] = sdk.defineGenerator{kind = 'k' .. i, yaml = 'k' .. i, label = 'Tipo ' .. i, generate = generate,"
      " view = sdk.GeneratedView{build = build, mats = function(c) return {tampo = {'madeira', c.color}} end}} end "
      "__mobpack = {id = 'bench', generators = gens}";
  // quoteJson turns the Lua source into the JSON string of the pack's code field.
  return R"({"mobpack":1,"manifest":{"id":"bench","name":"Bench"},"code":)" + quoteJson(code) + "}";
}

void BM_LoadPack(benchmark::State& state) {
  const std::string text = packWithKinds(static_cast<int>(state.range(0)));
  sampled(state, [&] {
    // Each sample starts from a new context with the essentials registered, so that registration
    // is part of every measured load.
    EditorContext context;
    registerEssentials(context);
    loadPack(context, text);
    benchmark::DoNotOptimize(context.registry.generators().size());
  });
}
BENCHMARK(BM_LoadPack)->Arg(1)->Arg(12)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_InstallPack(benchmark::State& state) {
  const std::string text = packWithKinds(static_cast<int>(state.range(0)));
  // The directory name carries the process id, so two runs at once do not share a store file.
  const auto dir = std::filesystem::temp_directory_path() / ("mobris-bench-packs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    PersistentStore store(dir / "store.db");
    sampled(state, [&] {
      EditorContext context;
      registerEssentials(context);
      installPack(context, store, text, nullptr, {});
    });
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_InstallPack)->Arg(1)->Arg(12)->Arg(100)->Unit(benchmark::kMillisecond);

// The pack is loaded and one config is rolled for seed "bench" once, in the constructor, so the
// benchmarks using it time only build or generate.
struct OneKind {
  EditorContext context;
  GeneratorPtr kind;
  Config config;
  OneKind() {
    registerEssentials(context);
    loadPack(context, packWithKinds(1));
    kind = context.registry.generatorFor("k1");
    config = kind->generate("bench", {});
  }
};

void BM_ScriptBuild40Boxes4Cylinders(benchmark::State& state) {
  OneKind pack;
  sampled(state, [&] { benchmark::DoNotOptimize(pack.kind->build(pack.config, Quality{}).tris); });
}
BENCHMARK(BM_ScriptBuild40Boxes4Cylinders)->Unit(benchmark::kMicrosecond);

// The same 44 parts as kBuild40, in C++; comparing with the script build gives the cost of going
// through Lua.
void BM_NativeBuild40Boxes4Cylinders(benchmark::State& state) {
  sampled(state, [&] {
    Kit k{Quality{}};
    for (int i = 0; i < 40; ++i) k.add("tampo", k.box(0.1, 0.02, 0.1, (i % 8) * 0.12, 0.5, (i / 8) * 0.12));
    for (int i = 0; i < 4; ++i) k.add("pes", k.cylinder(0.015, 0.015, 0.5, (i % 2) * 0.84, 0, (i / 2) * 0.48));
    benchmark::DoNotOptimize(k.finish(1, 0.6).tris);
  });
}
BENCHMARK(BM_NativeBuild40Boxes4Cylinders)->Unit(benchmark::kMicrosecond);

void BM_ScriptGenerate(benchmark::State& state) {
  OneKind pack;
  int i = 0;
  // The seed changes each sample (s1, s2, ...), so no two samples roll the same seed.
  sampled(state, [&] { benchmark::DoNotOptimize(pack.kind->generate("s" + std::to_string(++i), {}).size()); });
}
BENCHMARK(BM_ScriptGenerate)->Unit(benchmark::kMicrosecond);

// 10 million loop instructions in the pack runtime (hook every 10 000
// instructions) against a bare interpreter without any hook.
const char* const kLoop = "local s = 0 for i = 1, 2500000 do s = s + i % 7 end __mobpack = s";

// Runs the loop chunk through the pack runtime, which carries the budget hook.
void BM_LoopWithBudgetHook(benchmark::State& state) {
  auto rt = PackRuntime::open("bench");
  sampled(state, [&] {
    rt->protect([&](lua_State* L) {
      lua_pushnil(L);
      rt->runChunk(L, kLoop);
    });
  });
}
BENCHMARK(BM_LoopWithBudgetHook)->Unit(benchmark::kMillisecond);

void BM_LoopWithoutHook(benchmark::State& state) {
  // A bare interpreter with the standard libraries and no hook. The chunk is loaded and called
  // anew each sample, so the gap to the hooked run is the hook's cost.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  sampled(state, [&] {
    luaL_loadstring(L, kLoop);
    lua_call(L, 0, 0);
  });
  lua_close(L);
}
BENCHMARK(BM_LoopWithoutHook)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mobris
