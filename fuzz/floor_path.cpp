// Floor paths as a mouse (or a hand-edited file) may leave them: a fuzzed tree
// of points read as a stored path, edited by a fuzzed series of point moves,
// branches, splits and removals, then turned into the band a table stands on.
// Nothing may crash or hang; an edit of a usable path leaves a usable path;
// the band's outline is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/path_edit.h"
#include "fuzz/fuzz_input.h"
#include "generators/shared/path_band.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mobris;
  fuzz::Input in(data, size);

  // The stored form: [x, z, parent] triples, with any values at all.
  Array stored;
  const std::size_t points = in.below(40);
  for (std::size_t i = 0; i < points; ++i) {
    Array p;
    p.emplace_back(in.number(-3, 3));
    p.emplace_back(in.number(-3, 3));
    p.emplace_back(static_cast<double>(static_cast<int>(in.below(points + 2)) - 1));
    stored.emplace_back(std::move(p));
  }
  FloorPath path = currentPath(Config{{"path", Value(stored)}});
  if (!isUsablePath(path)) std::abort();  // a bad stored path gives way to the default

  for (int step = 0; step < 12 && !in.empty(); ++step) {
    const int i = static_cast<int>(in.below(path.size() + 2)) - 1;
    const double x = in.number(-3, 3), z = in.number(-3, 3);
    switch (in.byte() % 4) {
      case 0: path = movePoint(path, i, x, z); break;
      case 1: path = branchFrom(path, i, x, z); break;
      case 2: path = splitEdge(path, i, x, z); break;
      default: path = removePoint(path, i); break;
    }
    if (!isUsablePath(path)) std::abort();
  }

  static const char* kTurns[] = {"brusca", "suave", "?"};
  static const char* kShapes[] = {"ret", "redonda", "oval", "?"};
  // The band's own settings as a table's effective config gives them.
  Config config{{"depth", in.within(0.2, 1.2)},
                {"turn", kTurns[in.byte() % 3]},
                {"curve", in.within(0, 0.6)},
                {"shape", kShapes[in.byte() % 4]},
                {"corner", in.within(0, 0.1)},
                {"path", pathValue(path)}};
  const furniture::PathBand band = furniture::footprint(config, in.byte() % 2 ? 1.0 : 0.3);
  if (band.polygon)
    for (const Vec2& p : *band.polygon)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
  return 0;
}
