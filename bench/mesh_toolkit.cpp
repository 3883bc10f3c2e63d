// Timings of the mesh toolkit's heavier builders.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "procedural/mesh/geometry.h"
#include "procedural/mesh/kit.h"
#include "procedural/mesh/primitives.h"

namespace {

using namespace mobris;

// The profile has 40 points rising 0.01 per step, from (0.1, 0) to about (0.15, 0.39); the radius
// stays between 0.05 and 0.15, so it never reaches the axis. The lathe turns it in 64 steps.
void BM_Lathe64x40(benchmark::State& state) {
  std::vector<Vec2> profile;
  for (int j = 0; j < 40; ++j) profile.push_back({0.1 + 0.05 * std::sin(j * 0.2), 0.01 * j});
  for (auto _ : state) {
    Geometry g = latheGeometry(profile, 64);
    benchmark::DoNotOptimize(g.position.data());
  }
  // The triangle count comes from a fresh build after the timed loop, so counting it costs no
  // measured time.
  state.counters["tris"] = static_cast<double>(latheGeometry(profile, 64).triangleCount());
}
BENCHMARK(BM_Lathe64x40);

void BM_KitTube8Points(benchmark::State& state) {
  std::vector<Vec3> pts;
  // Eight points circle the vertical axis at radius 0.3, turning 0.7 radians and rising 0.1 per
  // point, so the last point is at angle 4.9 and height 0.7.
  for (int k = 0; k < 8; ++k) pts.push_back({0.3 * std::cos(k * 0.7), 0.1 * k, 0.3 * std::sin(k * 0.7)});
  Kit k;
  for (auto _ : state) {
    Geometry g = k.tube(pts, 0.01);
    benchmark::DoNotOptimize(g.position.data());
  }
  state.counters["tris"] = static_cast<double>(k.tube(pts, 0.01).triangleCount());
}
BENCHMARK(BM_KitTube8Points);

void BM_KitRoundedBox(benchmark::State& state) {
  Kit k;
  for (auto _ : state) {
    Geometry g = k.box(0.8, 0.04, 0.5, 0, 0.7, 0, 0.01);
    benchmark::DoNotOptimize(g.position.data());
  }
  state.counters["tris"] = static_cast<double>(k.box(0.8, 0.04, 0.5, 0, 0.7, 0, 0.01).triangleCount());
}
BENCHMARK(BM_KitRoundedBox);

void BM_CreasedNormals100k(benchmark::State& state) {
  // Unindexed before timing, as the comparison harness does; like the peer's
  // call on an unindexed mesh, each pass works on the mesh itself, handed
  // over and back, rather than on a copy of it.
  Geometry sphere = toNonIndexed(sphereGeometry(0.5, 224, 224));  // 99 904 triangles
  for (auto _ : state) {
    // The mesh is moved in and assigned back, so each pass reuses the same buffers. From the
    // second pass on, the input already carries the creased normals of the pass before.
    sphere = creasedNormals(std::move(sphere), 0.6);
    benchmark::DoNotOptimize(sphere.normal.data());
  }
  state.counters["tris"] = static_cast<double>(sphere.triangleCount());
  // Items are iterations times about 100 000 triangles, so the report shows triangles per second.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(sphere.triangleCount()));
}
BENCHMARK(BM_CreasedNormals100k)->Unit(benchmark::kMillisecond);

void BM_Merge200Boxes(benchmark::State& state) {
  std::vector<Geometry> boxes;
  for (int i = 0; i < 200; ++i) {
    Geometry box = boxGeometry(0.1, 0.1, 0.1);
    // The boxes are 0.1 wide and 0.2 apart along x, so none overlap; each is unindexed before
    // merging.
    box.translate(0.2 * i, 0, 0);
    boxes.push_back(toNonIndexed(box));
  }
  for (auto _ : state) {
    Geometry g = merge(boxes);
    benchmark::DoNotOptimize(g.position.data());
  }
  state.counters["tris"] = static_cast<double>(merge(boxes).triangleCount());
}
BENCHMARK(BM_Merge200Boxes);

void BM_KitFinishTable(benchmark::State& state) {
  for (auto _ : state) {
    // A new Kit each pass, so each finish sees only this pass's five parts.
    Kit k;
    k.add("top", k.box(1.2, 0.04, 0.7, 0, 0.71, 0));
    // Bit 0 of i picks x = ±0.5 and bit 1 picks z = ±0.28, so i = 0..3 covers the four corners.
    // For example, i = 3 gives (0.5, 0.28) with offset {0.05, 0.05}.
    for (int i = 0; i < 4; ++i)
      k.add("legs", k.leg(0.025, 0.018, 0.71, (i & 1 ? 0.5 : -0.5), 0.71, (i & 2 ? 0.28 : -0.28),
                          {i & 1 ? 0.05 : -0.05, i & 2 ? 0.05 : -0.05}));
    GeneratedMesh m = k.finish(1.2, 0.7);
    benchmark::DoNotOptimize(m.tris);
  }
}
BENCHMARK(BM_KitFinishTable);

}  // namespace
