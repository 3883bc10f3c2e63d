// Every registered kind built from a fuzzed config: the bytes pick a kind,
// a seed, a quality, and a value for any of its panel's fields (numbers in
// and far out of range, not-a-number, infinities, texts, booleans, ids no
// option has). The build must finish with finite positions within the
// triangle budget, whatever the config holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/panel_schema.h"
#include "fuzz/fuzz_input.h"
#include "generators/essentials.h"

namespace {

struct Kinds {
  mobris::EditorContext context;
  std::vector<mobris::GeneratorPtr> list;
  Kinds() {
    mobris::registerEssentials(context);
    for (const mobris::GeneratorPtr& g : context.registry.sortedGenerators())
      if (g->build && g->create) list.push_back(g);
  }
};

Kinds& kinds() {
  static Kinds* k = new Kinds;
  return *k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mobris;
  fuzz::Input in(data, size);
  const auto& list = kinds().list;
  if (list.empty()) return 0;
  const GeneratorPtr& gen = list[in.below(list.size())];
  ObjectPtr object = gen->create("fuzz" + in.text(6));
  if (!object) std::abort();

  Config adjust;
  for (const PanelFieldRef& ref : fieldsOf(gen->panel)) {
    const std::string& key = ref.configKey();
    double lo = 0, hi = 1;
    if (const auto* const* f = std::get_if<const SchemaField*>(&ref.field)) {
      lo = (*f)->min;
      hi = (*f)->max;
    }
    switch (in.byte() % 6) {
      case 0: case 1: break;  // as rolled
      case 2: adjust.set(key, in.number(lo, hi)); break;
      case 3: adjust.set(key, in.text(8)); break;
      case 4: adjust.set(key, in.byte() % 2 == 0); break;
      default: adjust.set(key, "nada"); break;
    }
  }
  object->set(adjust);

  static constexpr double kDetails[] = {0.3, 1, 2};
  const Quality quality{kDetails[in.byte() % 3], in.byte() % 2 ? 0.002 : 0.0, in.byte() % 2 == 1};
  const GeneratedMesh mesh = gen->build(object->config(), quality);
  std::size_t tris = 0;
  for (const MeshPart& part : mesh.parts) {
    tris += part.geometry.triangleCount();
    if (!std::isfinite(part.y)) std::abort();
    for (float v : part.geometry.position)
      if (!std::isfinite(v)) std::abort();
  }
  if (tris > static_cast<std::size_t>(kTriangleBudget)) std::abort();
  return 0;
}
