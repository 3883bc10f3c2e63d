// Timings of the pack material and path members: a canvas picture painted
// from Lua (stripes and discs, at several sizes), a kept picture handed out
// again, and the band of an L path taken to Lua and back for its legs.
// Each figure is the median and 95th percentile of the samples of a run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <lua.hpp>
#include <string>
#include <vector>

#include "bench/support/bench_stats.h"
#include "packs/pack_mats.h"
#include "packs/pack_runtime.h"
#include "packs/pack_sdk.h"

namespace mobris {
namespace {

using bench::percentile;
using bench::sampled;

// The `mats` of a painted slot: 40 stripes, 100 discs and a border.
SlotMaterials paintedSlot(const std::shared_ptr<PackRuntime>& rt, int side, const std::string& key) {
  SlotMaterials out;
  rt->protect([&](lua_State* L) {
    pushPackApi(L, nullptr);
    rt->runChunk(L, "__mobpack = {q = {size = " + std::to_string(side) + ", key = '" + key + R"(', canvas = function(p, w, h)
      p:clear('#f0eee9')
      p:fill('#c8553d')
      for i = 0, 39 do p:rect(i * w / 40, 0, w / 80, h) end
      p:fill('#2f4a5c', 0.6)
      for i = 0, 99 do p:circle((i % 10 + 0.5) * w / 10, (i // 10 + 0.5) * h / 10, w / 25) end
      p:fill(nil):stroke('#1d1e20', 4):rect(2, 2, w - 4, h - 4)
    end}})");
    lua_getglobal(L, "__mobpack");
    out = readSlotMaterials(L, -1, rt, "bench", Config{});
  });
  return out;
}

void BM_CanvasPaint(benchmark::State& state) {
  auto rt = PackRuntime::open("bench");
  const int side = static_cast<int>(state.range(0));
  int n = 0;
  sampled(state, [&] {
    const SlotMaterials slots = paintedSlot(rt, side, "k" + std::to_string(n++));
    benchmark::DoNotOptimize(resolveMaterial(slots[0].second, SurfaceSettings{}));
  });
}
BENCHMARK(BM_CanvasPaint)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CanvasKept(benchmark::State& state) {
  auto rt = PackRuntime::open("bench");
  const SlotMaterials slots = paintedSlot(rt, 1024, "same");
  resolveMaterial(slots[0].second, SurfaceSettings{});
  sampled(state, [&] { benchmark::DoNotOptimize(resolveMaterial(slots[0].second, SurfaceSettings{})); });
}
BENCHMARK(BM_CanvasKept)->Unit(benchmark::kMicrosecond);

void BM_BandRoundTrip(benchmark::State& state) {
  auto rt = PackRuntime::open("bench");
  sampled(state, [&] {
    rt->protect([&](lua_State* L) {
      pushPackApi(L, nullptr);
      rt->runChunk(L, R"(
        local sdk = mobris.sdk
        local c = {depth = 0.6, turn = 'suave', curve = 0.3, path = {{0, 0, -1}, {1.5, 0, 0}, {1.5, 1.2, 1}, {-1, 0, 0}}}
        local band = sdk.footprint(c, 1)
        local n = #sdk.legSpots(band, band.hw - 0.05, 0.06, true) + #sdk.stations(band, 0.1, false)
        assert(n > 0)
      )");
    });
  });
}
BENCHMARK(BM_BandRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mobris
