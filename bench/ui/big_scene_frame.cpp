// One picture of a scene of many objects (the built-in kinds, groups five
// levels deep, the least detail; the argument is the number of objects),
// drawn offscreen as the render command draws it. Counters: seconds to read the scene file, to build every object, to make
// the render list, to draw the first frame (meshes uploaded) and a second one.
// Run under an X server (xvfb-run -a or tests/support/own-xvfb).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include <QGuiApplication>

#include "ui/render/offscreen.h"
#include "ui/viewport/render_command.h"
#include "ui/viewport/scene_frame.h"
#include "bench/support/bench_stats.h"
#include "export/headless.h"
#include "tests/support/big_scene.h"

namespace {

using namespace mobris;

QGuiApplication* application() {
  static int argc = 1;
  static char name[] = "bench_big_scene_frame";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    // Kept to the end of the process, like the other GL benchmarks.
    new QGuiApplication(argc, argv);
  }
  return static_cast<QGuiApplication*>(QGuiApplication::instance());
}

using bench::secondsOf;

void BM_BigSceneFrame(benchmark::State& state) {
  if (!application()) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  render::OffscreenRenderer gl(4);
  if (!gl.ok()) {
    state.SkipWithError(gl.errorText().c_str());
    return;
  }
  const QSize size(1280, 800);
  testing::BigSceneShape shape;
  shape.objects = static_cast<std::size_t>(state.range(0));
  const std::string text = testing::bigSceneText(shape);
  for (auto _ : state) {
    HeadlessEditor editor;
    const double load = secondsOf([&] { editor.loadScene(text); });
    const double build = secondsOf([&] { viewport::syncDisplay(editor.display); });
    viewport::SceneFrame frame;
    const double list = secondsOf([&] { frame = viewport::buildSceneFrame(editor.scene, editor.display, editor.viewer); });
    const render::Camera camera = startCamera(editor.scene, double(size.width()) / size.height());
    QImage first, second;
    const double firstFrame = secondsOf([&] { first = gl.render(frame.list, camera, frame.settings, size); });
    const double secondFrame = secondsOf([&] { second = gl.render(frame.list, camera, frame.settings, size); });
    if (first.isNull() || second.isNull()) state.SkipWithError("no picture");
    state.counters["load_s"] = load;
    state.counters["build_s"] = build;
    state.counters["render_list_s"] = list;
    state.counters["first_frame_s"] = firstFrame;
    state.counters["second_frame_s"] = secondFrame;
  }
}
BENCHMARK(BM_BigSceneFrame)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
