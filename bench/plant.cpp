// Plant generation figures:
//  - roll + build at detail 1 over 200 seeds per species (the species
//    locked, the variant left to the seed): median and 95th percentile in
//    microseconds of elapsed time and of the thread's own processor time
//    (`cpu_`, which a busy machine does not inflate), with the median and
//    largest triangle counts;
//  - every species with every slider at its maximum at detail 2: build time
//    and triangles;
//  - drawing each drawn leaf picture (512 × 512, colour and normals);
//  - the pot with a plant: creation from a seed and the build of both parts
//    as the editor's display makes it (parts on two threads, placement and
//    combined statistics), over 100 seeds: median and 95th percentile in
//    microseconds, median and largest triangle counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "generators/essentials.h"
#include "generators/plant/plant_generator.h"
#include "generators/plant/plant_roll.h"
#include "generators/plant/plant_species.h"
#include "procedural/materials/leaf_textures.h"
#include "bench/support/bench_stats.h"

namespace mobris {
namespace {

using bench::percentile;
using bench::threadCpuMicros;

Locks typeLock(const std::string& type) {
  Locks l = plantDefaultLocks();
  l.set("type", type);
  return l;
}

void BM_PlantRollAndBuild200Seeds(benchmark::State& state, const std::string& type) {
  std::vector<double> us, cpu, tris;
  for (auto _ : state) {
    us.clear();
    cpu.clear();
    tris.clear();
    const Locks locks = typeLock(type);
    for (int i = 0; i < 200; ++i) {
      const std::string seed = "bench" + std::to_string(i);
      const double c0 = threadCpuMicros();
      const auto t0 = std::chrono::steady_clock::now();
      const Config config = generatePlant(seed, locks);
      const GeneratedMesh mesh = buildPlant(config, Quality{1, 0, false});
      benchmark::DoNotOptimize(mesh.parts.data());
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      cpu.push_back(threadCpuMicros() - c0);
      tris.push_back(mesh.tris);
    }
  }
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p95_us"] = percentile(us, 0.95);
  state.counters["cpu_median_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p95_us"] = percentile(cpu, 0.95);
  state.counters["median_tris"] = percentile(tris, 0.5);
  state.counters["max_tris"] = percentile(tris, 1);
}

void BM_PlantAllMaxDetail2(benchmark::State& state, const std::string& type) {
  const plant::Species* sp = plant::findSpecies(type);
  double tris = 0;
  for (auto _ : state) {
    tris = 0;
    for (const auto& [variant, label] : sp->variants) {
      Locks locks = typeLock(type);
      locks.set("variant", variant);
      Config config = generatePlant("max", locks);
      for (const PanelSection& s : sp->sections)
        for (const SchemaField& f : s.fields)
          if (f.kind == FieldKind::Slider) config.set(f.k, f.max);
      const GeneratedMesh mesh = buildPlant(config, Quality{2, 0, false});
      benchmark::DoNotOptimize(mesh.parts.data());
      tris = std::max(tris, static_cast<double>(mesh.tris));
    }
  }
  state.counters["max_tris"] = tris;
}

void BM_DrawnLeafTextureBake(benchmark::State& state, const std::string& id) {
  for (auto _ : state) {
    auto t = drawLeafTexture(id);
    benchmark::DoNotOptimize(t.get());
  }
}

void BM_ComboCreateAndBuild100Seeds(benchmark::State& state) {
  EditorContext context;
  registerEssentials(context);
  SceneStore scene(context);
  ViewerSettings viewer;
  DisplayModel display(context, scene, viewer);
  GeneratorPtr combo = context.registry.generatorFor("combo");
  std::vector<double> us, tris;
  for (auto _ : state) {
    us.clear();
    tris.clear();
    for (int i = 0; i < 100; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      SceneContent content;
      auto node = std::make_shared<SceneNode>();
      node->id = newNodeId();
      node->kind = NodeKind::Object;
      node->object = combo->create("bench" + std::to_string(i));
      content.roots = {node->id};
      content.nodes[node->id] = node;
      scene.replace(std::move(content));
      display.sync();
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      tris.push_back(node->object->stats() ? node->object->stats()->tris : 0);
    }
  }
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p95_us"] = percentile(us, 0.95);
  state.counters["median_tris"] = percentile(tris, 0.5);
  state.counters["max_tris"] = percentile(tris, 1);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_ComboCreateAndBuild100Seeds", BM_ComboCreateAndBuild100Seeds)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  for (const char* id : {"rafis", "espada", "cactos", "suculentas", "galhos", "petala"}) {
    benchmark::RegisterBenchmark((std::string("BM_DrawnLeafTextureBake/") + id).c_str(), BM_DrawnLeafTextureBake,
                                 std::string(id))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (const plant::Species& sp : plant::plantSpecies()) {
    benchmark::RegisterBenchmark(("BM_PlantRollAndBuild200Seeds/" + sp.id).c_str(), BM_PlantRollAndBuild200Seeds,
                                 sp.id)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  for (const plant::Species& sp : plant::plantSpecies()) {
    benchmark::RegisterBenchmark(("BM_PlantAllMaxDetail2/" + sp.id).c_str(), BM_PlantAllMaxDetail2, sp.id)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
}  // namespace mobris
