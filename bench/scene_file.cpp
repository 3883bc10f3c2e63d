// Writing and reading the scene file of a 1000-object scene.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "core/objects.h"
#include "core/scene_file.h"
#include "core/yaml_read.h"
#include "core/yaml_write.h"

namespace mobris {
namespace {

// A roll shaped like the built-in kinds': a choice from a fork, a dozen shape
// parameters from a fork named after it, materials from their own stream.
Config benchRoll(const std::string& seed, const Locks& locks) {
  Rng r = makeRng(seed);
  const std::string variant =
      pickedChoice(locks, "variant", {"tulipa", "cone", "bojo", "cilindro", "anfora"}, r, "estilo");
  // The shape stream is forked under the variant's name, so one seed gives a different set of
  // shape values under each variant.
  Rng shape = r.fork("forma/" + variant);
  Config c;
  c.set("variant", variant);
  c.set("radius", shape.range(0.08, 0.2, 0.005));
  c.set("height", shape.range(0.1, 0.4));
  c.set("wall", shape.range(0.004, 0.012));
  c.set("flutes", shape.integer(0, 24));
  c.set("twist", shape.range(-30, 30, 1));
  c.set("rim", shape.boolean());
  c.set("rimSize", shape.range(0.002, 0.01));
  c.set("foot", shape.range(0, 0.02));
  c.set("bulge", shape.range(-0.2, 0.4));
  // Material and colour come from new streams of the seed, not from r, so adding or removing shape
  // draws never shifts which material or colour a seed gets.
  Rng mat = makeRng(seed).fork("material");
  // A material lock is used unless it is "auto"; the colour stream is then forked under the chosen
  // material.
  const std::string material = lockValue(locks, "material") != "auto"
                                   ? lockValue(locks, "material")
                                   : mat.pick(std::vector<std::string>{"terracota", "concreto", "ceramica"});
  c.set("material", material);
  c.set("color", makeRng(seed).fork("cor/" + material).pick(std::vector<std::string>{"#c4673f", "#2b2d31", "#e8e2d6"}));
  return c;
}

// Registers a pot generator built on benchRoll under a pack with id "essentials", builds a
// 1000-object scene, and writes its text once for the reading benchmarks.
struct BenchScene {
  EditorContext ctx;
  SceneStore scene{ctx};
  ViewerSettings viewer;
  std::string text;

  BenchScene() {
    Generator g;
    g.kind = "pot";
    g.label = "Vaso";
    g.yaml = "vaso";
    g.generate = benchRoll;
    g.defaultLocks = Locks{{"variant", "auto"}, {"material", "auto"}};
    g.create = defineObject(ctx, "pot", benchRoll, g.defaultLocks);
    PackDescriptor pack;
    pack.manifest.id = "essentials";
    pack.manifest.version = "1.0.0";
    pack.generators.push_back(g);
    ctx.registry.registerPack(pack);

    // 100 groups of nine objects and 100 loose objects; a third locked and adjusted.
    SceneContent content;
    // n numbers the objects 1..1000 across groups and loose objects; name, position, rotation,
    // scale and lock all follow from it.
    int n = 0;
    auto object = [&](const std::optional<std::string>& parent) {
      auto node = std::make_shared<SceneNode>();
      node->id = newNodeId();
      node->name = "Vaso " + std::to_string(++n);
      node->parent = parent;
      node->pos = {n * 0.37, 0, -n * 0.11};
      // Rotation steps by π/4 and repeats every 8 objects; every fifth object is scaled by 1.25.
      node->rot = (n % 8) * std::numbers::pi / 4;
      if (n % 5 == 0) node->scale = 1.25;
      node->object = ctx.registry.generatorFor("pot")->create("s" + std::to_string(n));
      // Every third object (333 in all) locks the cone variant and sets its own height, for
      // example 0.3003 at n = 3.
      if (n % 3 == 0) {
        node->object->setLock("variant", "cone");
        node->object->set(Config{{"height", 0.3 + n * 1e-4}, {"color", "#aabbcc"}});
      }
      content.nodes[node->id] = node;
      return node->id;
    };
    // There are 100 groups of 9 objects, 900 in all, groups 1 apart along x, then 100 loose roots
    // below, for 1000 objects.
    for (int gi = 0; gi < 100; ++gi) {
      auto group = std::make_shared<SceneNode>();
      group->id = newNodeId();
      group->name = "Grupo " + std::to_string(gi + 1);
      group->kind = NodeKind::Group;
      group->pos = {gi * 1.0, 0, 0};
      for (int k = 0; k < 9; ++k) group->children.push_back(object(group->id));
      content.roots.push_back(group->id);
      content.nodes[group->id] = group;
    }
    for (int k = 0; k < 100; ++k) content.roots.push_back(object(std::nullopt));
    scene.replace(std::move(content));
    text = serializeScene(ctx, scene.doc(), viewer);
  }
};

// Built on the first call and shared by all four benchmarks, so building the scene is never timed.
BenchScene& fixture() {
  static BenchScene s;
  return s;
}

void BM_SerializeScene(benchmark::State& state) {
  BenchScene& s = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(serializeScene(s.ctx, s.scene.doc(), s.viewer));
  // Bytes use the length of the scene text each pass, so the report gives a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}
BENCHMARK(BM_SerializeScene)->Unit(benchmark::kMillisecond);

void BM_ParseScene(benchmark::State& state) {
  BenchScene& s = fixture();
  // Diagnostics are dropped, so reporting them adds no time.
  const DiagnosticSink quiet = [](const std::string&) {};
  for (auto _ : state) benchmark::DoNotOptimize(parseScene(s.ctx, s.text, quiet));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}
BENCHMARK(BM_ParseScene)->Unit(benchmark::kMillisecond);

void BM_YamlReadOnly(benchmark::State& state) {
  BenchScene& s = fixture();
  // Only the YAML is read here; the gap to BM_ParseScene is the cost of rebuilding the scene from
  // it.
  for (auto _ : state) benchmark::DoNotOptimize(parseYaml(s.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}
BENCHMARK(BM_YamlReadOnly)->Unit(benchmark::kMillisecond);

void BM_YamlWriteOnly(benchmark::State& state) {
  BenchScene& s = fixture();
  // The tree is parsed once, outside the loop, so only the writing is timed.
  const Value tree = parseYaml(s.text);
  for (auto _ : state) benchmark::DoNotOptimize(emitYaml(tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}
BENCHMARK(BM_YamlWriteOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mobris
