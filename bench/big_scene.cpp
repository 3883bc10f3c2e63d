// A scene of many objects (the built-in kinds by turns, groups five levels
// deep, the least detail) through what the editor does with it: reading the
// scene file, writing it back, building every object and exporting one GLB.
// Counters in seconds (and the GLB's size in MB); the argument is the number
// of objects. The 10 000-object run takes minutes, most of it building.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/scene_file.h"
#include "bench/support/bench_stats.h"
#include "export/headless.h"
#include "tests/support/big_scene.h"

namespace {

using namespace mobris;

using bench::secondsOf;

void BM_BigScene(benchmark::State& state) {
  testing::BigSceneShape shape;
  shape.objects = static_cast<std::size_t>(state.range(0));
  const std::string text = testing::bigSceneText(shape);
  for (auto _ : state) {
    HeadlessEditor editor;
    const double load = secondsOf([&] { editor.loadScene(text); });
    std::string saved;
    const double save = secondsOf([&] { saved = serializeScene(editor.context, editor.scene.doc(), editor.viewer); });
    const double build = secondsOf([&] { editor.sync(); });
    GlbResult glb;
    const double exportTime = secondsOf([&] { glb = editor.exportScene(); });
    if (!glb.ok()) state.SkipWithError(glb.error.c_str());
    state.counters["load_s"] = load;
    state.counters["save_s"] = save;
    state.counters["build_s"] = build;
    state.counters["glb_s"] = exportTime;
    state.counters["glb_mb"] = glb.bytes.size() / 1e6;
  }
}
BENCHMARK(BM_BigScene)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
