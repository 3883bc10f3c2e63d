// Pot generation and export figures:
//  - roll + build of one pot at detail 1 over 1000 seeds, with the median and
//    95th percentile per pot type reported as counters (microseconds), as
//    elapsed time and, for all pots, as the thread's own processor time
//    (`cpu_`), which a busy machine does not inflate;
//  - writing the GLB of a scene of 100 pots.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "export/headless.h"
#include "generators/pot/pot_build.h"
#include "generators/pot/pot_roll.h"
#include "bench/support/bench_stats.h"

namespace mobris {
namespace {

using bench::percentile;
using bench::threadCpuMicros;

void BM_PotRollAndBuild1000Seeds(benchmark::State& state) {
  std::map<std::string, std::vector<double>> perType;
  std::vector<double> all, cpu;
  for (auto _ : state) {
    perType.clear();
    all.clear();
    cpu.clear();
    for (int i = 0; i < 1000; ++i) {
      const std::string seed = "bench" + std::to_string(i);
      const double c0 = threadCpuMicros();
      auto t0 = std::chrono::steady_clock::now();
      Config config = generatePot(seed, Locks{});
      GeneratedMesh mesh = buildPot(config, Quality{1, 0, false});
      benchmark::DoNotOptimize(mesh.parts.data());
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      cpu.push_back(threadCpuMicros() - c0);
      perType[config.str("type")].push_back(us);
      all.push_back(us);
    }
  }
  state.counters["all_median_us"] = percentile(all, 0.5);
  state.counters["all_p95_us"] = percentile(all, 0.95);
  state.counters["cpu_median_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p95_us"] = percentile(cpu, 0.95);
  for (const auto& [type, v] : perType) {
    state.counters[type + "_median_us"] = percentile(v, 0.5);
    state.counters[type + "_p95_us"] = percentile(v, 0.95);
    state.counters[type + "_n"] = static_cast<double>(v.size());
  }
}
BENCHMARK(BM_PotRollAndBuild1000Seeds)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GlbWrite100Pots(benchmark::State& state) {
  HeadlessEditor ed;
  for (int i = 0; i < 100; ++i) {
    auto id = ed.scene.add("pot", std::nullopt, false);
    ed.scene.node(*id)->object->setSeed("glb" + std::to_string(i));
  }
  ed.sync();
  std::size_t bytes = 0;
  for (auto _ : state) {
    GlbResult r = ed.exportScene();
    bytes = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["glb_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GlbWrite100Pots)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mobris
