// Timings of the pack objects' rolling: a new object of a pack kind whose
// fits test (written in Lua) meets a style pool that allows one style in
// three, and the worst case of pickSeed, 500 refused draws through Lua.
// Each figure is the median and 95th percentile of the samples of a run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/support/bench_stats.h"
#include "core/objects.h"
#include "packs/pack_loader.h"

namespace mobris {
namespace {

using bench::percentile;
using bench::sampled;

// A kind with three styles, its fits test made by sdk.variantFits.
const char* const kShelfPack =
    R"({"mobpack":1,"manifest":{"id":"shelf"},"code":"local sdk = mobris.sdk )"
    R"(local function generate(seed, locks) local r = sdk.makeRng(seed) local c = sdk.record() )"
    R"(c.variant = r:fork('estilo'):pick({'baixa', 'alta', 'larga'}) )"
    R"(if locks.variant and locks.variant ~= 'auto' then c.variant = locks.variant end )"
    R"(c.width = r:range(0.6, 1.2, 0.01) return c end )"
    R"(local LOCKS = {variant = 'auto'} )"
    R"(__mobpack = {id = 'shelf', generators = {{kind = 'shelf', generate = generate, defaultLocks = LOCKS, )"
    R"(fits = sdk.variantFits(generate, LOCKS, 'shelfStyles')}}}"})";

void BM_CreatePackObjectUnderAPool(benchmark::State& state) {
  EditorContext context;
  loadPack(context, kShelfPack);
  context.style.setPool("shelfStyles", {"alta"});
  GeneratorPtr shelf = context.registry.generatorFor("shelf");
  sampled(state, [&] { benchmark::DoNotOptimize(shelf->create(std::nullopt)); });
}
BENCHMARK(BM_CreatePackObjectUnderAPool);

void BM_PickSeedEveryDrawRefused(benchmark::State& state) {
  EditorContext context;
  loadPack(context, R"({"mobpack":1,"manifest":{"id":"never"},"code":"__mobpack = {id = 'never', generators = {)"
                    R"({kind = 'never', generate = function() return {} end, fits = function() return false end}}}"})");
  sampled(state, [&] { benchmark::DoNotOptimize(pickSeed(context, "never")); });
}
BENCHMARK(BM_PickSeedEveryDrawRefused);

}  // namespace
}  // namespace mobris
