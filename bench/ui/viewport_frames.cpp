// Frame times of the 3D view under the studio lighting (what the viewport
// draws each frame: the render list of the scene, shadows, environment,
// backdrop) at 1280 × 800: the full picture the view shows once still, and
// the quick frame it draws while the camera moves (no multisampling, each
// side divided by 2 or 4, the camera turning a little every frame). Also
// the time from nothing to the first framed frame, with the lighting
// environment computed (first start) or read from its cache (later starts).
// Needs an OpenGL 3.3 context: run under xvfb-run -a.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFramebufferObjectFormat>
#include <QDir>
#include <QMatrix4x4>
#include <QTemporaryDir>

#include "ui/render/renderer.h"
#include "ui/viewport/render_command.h"
#include "ui/viewport/scene_frame.h"
#include "export/headless.h"

namespace {

using namespace mobris;

const QSize kSize(1280, 800);

QGuiApplication* application() {
  static int argc = 1;
  static char name[] = "bench_viewport_frames";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    // Kept to the end of the process: destroying it during static
    // destruction, after Qt's own globals, crashes.
    new QGuiApplication(argc, argv);
  }
  return static_cast<QGuiApplication*>(QGuiApplication::instance());
}

// A GL context with a multisampled target the size of the view.
struct GlTarget {
  QOffscreenSurface surface;
  QOpenGLContext context;
  std::unique_ptr<QOpenGLFramebufferObject> fbo;
  render::Renderer renderer;
  std::string error;

  QSize size;

  // `samples` 4 is the full picture's target, 0 the quick frame's.
  explicit GlTarget(QSize targetSize = kSize, int samples = 4, bool synchronousTextures = true,
                    bool draftEnvironmentFirst = false)
      : size(targetSize) {
    context.setFormat(render::surfaceFormat());
    if (!context.create()) {
      error = "no OpenGL context";
      return;
    }
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
      error = "cannot make the context current";
      return;
    }
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(samples);
    fbo = std::make_unique<QOpenGLFramebufferObject>(size, format);
    renderer.textures().setSynchronous(synchronousTextures);
    renderer.setDraftEnvironmentFirst(draftEnvironmentFirst);
    if (!renderer.initialize()) error = renderer.errorText();
  }
  ~GlTarget() {
    if (context.makeCurrent(&surface)) {
      renderer.release();
      fbo.reset();
      context.doneCurrent();
    }
  }
  bool ok() const { return error.empty(); }
  // One frame, finished on the GPU.
  void frame(const viewport::SceneFrame& scene, const render::Camera& camera) {
    renderer.render(scene.list, camera, scene.settings, fbo->handle(), size);
    context.functions()->glFinish();
  }
};

void addPots(HeadlessEditor& editor, int count) {
  const int perRow = std::max(1, int(std::ceil(std::sqrt(double(count)))));
  for (int i = 0; i < count; ++i) {
    const double x = (i % perRow) * 0.6, z = (i / perRow) * 0.6;
    const auto id = editor.scene.add("pot", Pos3{x, 0, z}, false);
    if (id) editor.scene.node(*id)->object->setSeed("vaso" + std::to_string(i), false);
  }
  viewport::syncDisplay(editor.display, 6);
}

void BM_ViewportFrame(benchmark::State& state) {
  if (!application()) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  GlTarget gl;
  if (!gl.ok()) {
    state.SkipWithError(gl.error.c_str());
    return;
  }
  HeadlessEditor editor;
  addPots(editor, int(state.range(0)));
  const render::Camera camera = startCamera(editor.scene, double(kSize.width()) / kSize.height());
  // Warm up: uploads meshes and textures, draws the shadow map once.
  for (int i = 0; i < 3; ++i)
    gl.frame(viewport::buildSceneFrame(editor.scene, editor.display, editor.viewer), camera);

  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    gl.frame(viewport::buildSceneFrame(editor.scene, editor.display, editor.viewer), camera);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2] * 1000;
  state.counters["frames"] = double(times.size());
  state.counters["draw_calls"] = gl.renderer.stats().drawCalls;
  state.counters["triangles"] = double(gl.renderer.stats().triangles);

  // Where the time goes: a few more frames, each pass finished on its own
  // (outside the timed frames above).
  constexpr int kProfiled = 3;
  double passMs[render::RenderStats::PassCount] = {};
  gl.renderer.setProfiling(true);
  for (int i = 0; i < kProfiled; ++i) {
    gl.frame(viewport::buildSceneFrame(editor.scene, editor.display, editor.viewer), camera);
    for (int p = 0; p < render::RenderStats::PassCount; ++p) passMs[p] += gl.renderer.stats().passMs[p];
  }
  gl.renderer.setProfiling(false);
  const char* const names[render::RenderStats::PassCount] = {
      "prepare_ms", "shadow_ms", "backdrop_ms", "opaque_ms", "catcher_ms", "grid_ms", "blended_ms", "overlays_ms"};
  for (int p = 0; p < render::RenderStats::PassCount; ++p) state.counters[names[p]] = passMs[p] / kProfiled;
}
// 100 frames each; MOBRIS_BENCH_FRAMES overrides the count (slow software GL).
int framesPerRun() {
  const char* text = std::getenv("MOBRIS_BENCH_FRAMES");
  const int frames = text ? std::atoi(text) : 0;
  return frames > 0 ? frames : 100;
}
BENCHMARK(BM_ViewportFrame)
    ->Arg(1)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(framesPerRun())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// While the camera moves: the quick frame at 1/divisor of each side, no
// multisampling, coarse stand-ins for meshes of many triangles, the camera
// turning 0.5° about its target every frame (the shadow map stays, as
// nothing in the scene moved).
void BM_ViewportMovingFrame(benchmark::State& state) {
  if (!application()) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  const int divisor = int(state.range(1));
  GlTarget gl(QSize(kSize.width() / divisor, kSize.height() / divisor), 0);
  if (!gl.ok()) {
    state.SkipWithError(gl.error.c_str());
    return;
  }
  HeadlessEditor editor;
  addPots(editor, int(state.range(0)));
  render::Camera camera = startCamera(editor.scene, double(kSize.width()) / kSize.height());
  const auto turn = [&camera] {
    QMatrix4x4 r;
    r.rotate(0.5f, 0, 1, 0);
    camera.position = camera.target + r.map(camera.position - camera.target);
  };
  // As the view draws them: coarse stand-ins for meshes of many triangles.
  const auto quickFrame = [&] {
    viewport::SceneFrame frame = viewport::buildSceneFrame(editor.scene, editor.display, editor.viewer);
    frame.settings.coarse = true;
    return frame;
  };
  for (int i = 0; i < 3; ++i) {
    turn();
    gl.frame(quickFrame(), camera);
  }
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    turn();
    gl.frame(quickFrame(), camera);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2] * 1000;
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)] * 1000;
  }
  state.counters["triangles"] = double(gl.renderer.stats().triangles);
}
BENCHMARK(BM_ViewportMovingFrame)
    ->ArgsProduct({{1, 50, 200}, {2, 4}})
    ->ArgNames({"pots", "divisor"})
    ->Iterations(framesPerRun())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From nothing to the first framed picture of a one-pot scene: the editor,
// the object's build, the GL context and renderer, and the first frame,
// with textures baked in the background as the view does (the first frame
// shows the flat colours; the pictures follow). Argument 0: the first
// start ever, the lighting environment computed (a draft first, as the view
// does; `refined_ms` is the time until the frame with the full maps); 1: a
// later start, read from its cache in the data folder (a folder of the
// benchmark's own).
void BM_StartToFirstFramedFrame(benchmark::State& state) {
  if (!application()) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  const bool later = state.range(0) == 1;
  QTemporaryDir data;
  qputenv("MOBRIS_DATA_DIR", data.path().toUtf8());
  using Clock = std::chrono::steady_clock;
  double firstMs = 0, refinedMs = 0;
  const auto start = [&] {
    const auto t0 = Clock::now();
    HeadlessEditor editor;
    addPots(editor, 1);
    GlTarget gl(kSize, 4, false, true);
    if (!gl.ok()) return gl.error;
    const render::Camera camera = startCamera(editor.scene, double(kSize.width()) / kSize.height());
    const viewport::SceneFrame frame = viewport::buildSceneFrame(editor.scene, editor.display, editor.viewer);
    gl.frame(frame, camera);
    firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (gl.renderer.environmentDraft()) {
      gl.renderer.refineEnvironment();
      gl.frame(frame, camera);
    }
    refinedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return std::string();
  };
  if (later) start();  // fills the cache
  for (auto _ : state) {
    if (!later) {
      state.PauseTiming();
      QDir(data.path() + "/cache").removeRecursively();
      state.ResumeTiming();
    }
    const std::string error = start();
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(firstMs / 1000);
    state.counters["refined_ms"] = refinedMs;
  }
  qunsetenv("MOBRIS_DATA_DIR");
}
BENCHMARK(BM_StartToFirstFramedFrame)
    ->ArgName("later")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
