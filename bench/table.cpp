// Table figures:
//  - the band of a 20-point path with two branches (`footprint` at detail 1),
//    with sharp (`brusca`) and rounded (`suave`) turns; 500 timed runs each,
//    median and 95th percentile reported as counters (microseconds), both as
//    elapsed time and as the thread's own processor time (which a busy
//    machine does not inflate).
//  - roll + build of every style at detail 1 (the style locked, 200 seeds):
//    median and 95th percentile in milliseconds; the goal is a median of at
//    most 10 ms per style;
//  - a table on the branched path rebuilt after one drag move of a point
//    (sharp and rounded turns), 300 moves: the goal is a 95th percentile of at
//    most 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "core/path_edit.h"
#include "generators/shared/path_band.h"
#include "generators/table/table_generator.h"
#include "generators/table/table_roll.h"
#include "bench/support/bench_stats.h"

namespace mobris {
namespace {

using bench::percentile;
using bench::threadCpuMicros;

// A winding 14-point run with a 3-point branch off its 4th point and another
// off its 10th: 20 points, two junctions, corners of several angles.
Config branchedPathConfig(const std::string& turn) {
  Array path;
  auto add = [&](double x, double z, int parent) {
    Array node;
    node.emplace_back(x);
    node.emplace_back(z);
    node.emplace_back(parent);
    path.emplace_back(std::move(node));
  };
  for (int i = 0; i < 14; ++i) add(0.45 * i, (i % 4 == 1 || i % 4 == 2) ? 0.5 : 0.0, i - 1);
  add(1.35, -0.6, 3);
  add(1.6, -1.2, 14);
  add(2.2, -1.4, 15);
  add(4.05, 1.1, 9);
  add(4.2, 1.8, 17);
  add(4.9, 2.0, 18);
  return Config{{"width", 1.2}, {"depth", 0.6},     {"turn", turn},   {"curve", 0.25},
                {"shape", "ret"}, {"corner", 0.02}, {"path", Value(path)}};
}

void footprintFigures(benchmark::State& state, const std::string& turn) {
  const Config config = branchedPathConfig(turn);
  if (currentPath(config).size() != 20) {
    state.SkipWithError("the bench path is not a usable path");
    return;
  }
  std::vector<double> us, cpu;
  std::size_t points = 0;
  for (auto _ : state) {
    us.clear();
    cpu.clear();
    for (int i = 0; i < 500; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      double c0 = threadCpuMicros();
      furniture::PathBand band = furniture::footprint(config, 1);
      cpu.push_back(threadCpuMicros() - c0);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      points = band.polygon ? band.polygon->size() : 0;
      benchmark::DoNotOptimize(band.polygon);
    }
  }
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p95_us"] = percentile(us, 0.95);
  state.counters["cpu_median_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p95_us"] = percentile(cpu, 0.95);
  state.counters["outline_points"] = static_cast<double>(points);
}

void BM_Footprint20PointsTwoBranchesBrusca(benchmark::State& state) { footprintFigures(state, "brusca"); }
BENCHMARK(BM_Footprint20PointsTwoBranchesBrusca)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Footprint20PointsTwoBranchesSuave(benchmark::State& state) { footprintFigures(state, "suave"); }
BENCHMARK(BM_Footprint20PointsTwoBranchesSuave)->Unit(benchmark::kMillisecond)->Iterations(1);

// Elapsed and thread processor times of one call, in milliseconds.
template <class F>
void timeOnce(std::vector<double>& ms, std::vector<double>& cpu, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = threadCpuMicros();
  f();
  cpu.push_back((threadCpuMicros() - c0) / 1000);
  ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

void report(benchmark::State& state, const std::vector<double>& ms, const std::vector<double>& cpu) {
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
}

void styleFigures(benchmark::State& state, const std::string& use, const std::string& style) {
  const Locks locks{{"use", use}, {"variant", style}, {"topMat", "auto"}, {"baseMat", "auto"}};
  const Quality quality{1, 0, false};
  std::vector<double> ms, cpu;
  double tris = 0;
  for (auto _ : state) {
    ms.clear();
    cpu.clear();
    for (int i = 0; i < 200; ++i) {
      const std::string seed = "b" + std::to_string(i);
      timeOnce(ms, cpu, [&] {
        GeneratedMesh mesh = buildTable(generateTable(seed, locks), quality);
        tris += mesh.tris;
        benchmark::DoNotOptimize(mesh.parts);
      });
    }
  }
  report(state, ms, cpu);
  state.counters["mean_tris"] = tris / std::max<std::size_t>(1, ms.size());
}

void rebuildFigures(benchmark::State& state, const std::string& turn) {
  Config config = generateTable("abc", tableDefaultLocks());
  config.merge(branchedPathConfig(turn));
  config.set("follow", true);
  config.set("width", 1.2);
  const FloorPath start = currentPath(config);
  if (start.size() != 20) {
    state.SkipWithError("the bench path is not a usable path");
    return;
  }
  const Quality quality{1, 0, false};
  std::vector<double> ms, cpu;
  for (auto _ : state) {
    ms.clear();
    cpu.clear();
    for (int i = 0; i < 300; ++i) {
      // One step of a drag: the end of a branch follows the pointer.
      const PathPoint& p = start[16];
      config.set("path", pathValue(movePoint(start, 16, p.x + 0.002 * (i % 50), p.z - 0.001 * (i % 50))));
      timeOnce(ms, cpu, [&] {
        GeneratedMesh mesh = buildTable(config, quality);
        benchmark::DoNotOptimize(mesh.parts);
      });
    }
  }
  report(state, ms, cpu);
}

void BM_TableRebuildOnBranchedPathBrusca(benchmark::State& state) { rebuildFigures(state, "brusca"); }
BENCHMARK(BM_TableRebuildOnBranchedPathBrusca)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TableRebuildOnBranchedPathSuave(benchmark::State& state) { rebuildFigures(state, "suave"); }
BENCHMARK(BM_TableRebuildOnBranchedPathSuave)->Unit(benchmark::kMillisecond)->Iterations(1);

// One roll-and-build figure per style, named after it.
const bool kStyleBenchmarks = [] {
  for (const auto& [use, useLabel] : tableUses())
    for (const auto& [style, label] : tableStyles(use))
      benchmark::RegisterBenchmark(("BM_TableRollBuild/" + style).c_str(),
                                   [use = use, style = style](benchmark::State& s) { styleFigures(s, use, style); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  return true;
}();

}  // namespace
}  // namespace mobris
