// GLB export of a scene of 100 pots of mixed materials (the twenty pot
// materials in turn, colours and shapes from the seeds): file size and time.
//  - Cold: no picture encoded yet (the first export after the editor starts);
//  - Warm: the pictures of an earlier export are reused (every later export).
// The objects are built before timing starts: only building the export tree
// and writing the file are measured.
#include <benchmark/benchmark.h>

#include <string>

#include "export/headless.h"

namespace mobris {
namespace {

const char* const kPotMaterials[] = {"terracota", "concreto", "madeira", "vidro",    "esmaltada",
                                     "fosca",     "corten",   "cimento", "fibra",    "pedra",
                                     "arenito",   "nogueira", "bambu",   "metal",    "pintado",
                                     "teca",      "cerejeira", "carvalho", "compensado", "reboco"};

void fillScene(HeadlessEditor& ed) {
  constexpr int kMaterials = sizeof(kPotMaterials) / sizeof(kPotMaterials[0]);
  for (int i = 0; i < 100; ++i) {
    auto id = ed.scene.add("pot", std::nullopt, false);
    auto object = ed.scene.node(*id)->object;
    object->setLock("material", kPotMaterials[i % kMaterials]);
    object->setSeed("glb" + std::to_string(i));
  }
  ed.sync();
}

void exportLoop(benchmark::State& state, bool cold) {
  HeadlessEditor ed;
  fillScene(ed);
  std::size_t bytes = 0;
  if (!cold) bytes = ed.exportScene().bytes.size();  // fills the picture cache
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      ed.assets.clearEncoded();
      state.ResumeTiming();
    }
    GlbResult r = ed.exportScene();
    if (!r.ok()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    bytes = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["glb_bytes"] = static_cast<double>(bytes);
  state.counters["glb_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_GlbExport100PotsCold(benchmark::State& state) { exportLoop(state, true); }
void BM_GlbExport100PotsWarm(benchmark::State& state) { exportLoop(state, false); }

BENCHMARK(BM_GlbExport100PotsCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GlbExport100PotsWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace mobris
