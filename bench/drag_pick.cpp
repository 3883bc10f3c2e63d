// Cost of one pointer move while dragging: the pointer ray cast, the snapping
// probe, five stacking probes per dragged node and the single position update,
// for five pots dragged over a scene of 200 pots (grid placement, stacking and
// joining on). Median and worst move are reported as counters in microseconds,
// both wall-clock and this thread's processor time (the latter is not
// disturbed by other work on a busy machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "core/pointer_drag.h"
#include "export/headless.h"

namespace mobris {
namespace {

PickRay down(double x, double z) { return PickRay{{x, 10, z}, {0, -1, 0}}; }

double threadMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void BM_DragFivePotsOver200(benchmark::State& state) {
  HeadlessEditor ed;
  IdList pots;
  for (int i = 0; i < 200; ++i) {
    const double x = (i % 20) * 0.45, z = (i / 20) * 0.45;
    auto id = ed.scene.add("pot", Pos3{x, 0, z}, false);
    ed.scene.node(*id)->object->setSeed("drag" + std::to_string(i));
    pots.push_back(*id);
  }
  ed.sync();
  const IdList dragged(pots.begin(), pots.begin() + 5);
  ed.scene.select(dragged);

  PointerDrag drag(ed.context.registry, ed.scene, ed.display);
  const WorldTransform first = ed.scene.doc().worldTransform(dragged.front());
  if (drag.press(down(first.x, first.z), {0, 0}, {}) != PressOutcome::Captured) {
    state.SkipWithError("the press did not catch the pot");
    return;
  }
  // Warm-up move: builds the ray-cast hierarchies of every pot mesh once.
  drag.move(down(first.x + 0.3, first.z + 0.3), {300, 300}, {});

  std::vector<double> us, cpu;
  int step = 0;
  for (auto _ : state) {
    // A slow loop over the field of pots, so the probes meet pots to stand on.
    const double a = 0.01 * step++;
    const double x = 4 + 3.5 * std::cos(a), z = 2 + 1.8 * std::sin(a);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadMicros();
    drag.move(down(x, z), {x * 1000, z * 1000}, {});
    cpu.push_back(threadMicros() - c0);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  drag.release();
  std::sort(us.begin(), us.end());
  std::sort(cpu.begin(), cpu.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["worst_us"] = us.back();
    state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_us"] = cpu.back();
  }
}
BENCHMARK(BM_DragFivePotsOver200)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace mobris
