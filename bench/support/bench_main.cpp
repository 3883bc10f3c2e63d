// The benchmarks' main: the process is set up as the editor's own programs
// set themselves up, so the figures are the ones users get.
#include <benchmark/benchmark.h>

#include "core/heap_tuning.h"

int main(int argc, char** argv) {
  mobris::keepFreedMemoryForReuse();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
