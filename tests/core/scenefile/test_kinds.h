/*
 * Builds Generator descriptions for test kinds and registers them together as one pack through
 * registerTestKinds, whose flags add the composite and the stamp. The pot and plant rolls are pure
 * functions of seed and locks, and defineObject turns each one into the generator's create. The
 * composite's create looks up the pot and plant generators in ctx.registry on every call, so they
 * must be registered first. Its save and load agree on part seeds made by appending "/vaso" and
 * "/planta" to the composite seed. The composite's lambdas hold a pointer to ctx, so the
 * EditorContext must outlive the registered pack.
 */
#pragma once
// Small generators standing in for the real kinds in scene-file tests: a pot
// and a plant that roll like the real ones (choice from a fork, shape from a
// fork named after the choice), a kind with its own save/load, and a
// composite made of a pot and a plant.
#include <map>
#include <memory>
#include <string>

#include "core/objects.h"
#include "core/registry.h"
#include "core/scene_file.h"

namespace mobris::testing {

// The type comes from r or its lock before the shape fork is made, and the fork is named after
// both type and variant. So the same seed with another type or a locked variant rolls a different
// shape.
inline Config potRoll(const std::string& seed, const Locks& locks) {
  Rng r = makeRng(seed);
  const std::string type = pickedChoice(locks, "type", {"minimal", "classico", "cactos"}, r, "tipo");
  const std::string variant = isLocked(locks, "variant") ? lockValue(locks, "variant") : std::string("auto");
  Rng shape = r.fork("forma/" + type + "/" + variant);
  Config c;
  c.set("type", type);
  // When the variant is "auto" it is the first draw of the shape fork, ahead of radius, height and
  // rim.
  c.set("variant", variant == "auto" ? shape.pick(std::vector<std::string>{"tulipa", "cone", "bojo"}) : variant);
  c.set("radius", shape.range(0.08, 0.2, 0.005));
  c.set("height", shape.range(0.1, 0.4));
  c.set("rim", shape.boolean());
  // Material and color come from a fresh generator of the same seed, so they do not shift with how
  // many draws type and shape used.
  Rng mat = makeRng(seed).fork("material");
  c.set("material", mat.pick(std::vector<std::string>{"terracota", "concreto"}));
  c.set("color", mat.pick(std::vector<std::string>{"#c4673f", "#2b2d31"}));
  return c;
}

// Follows potRoll's pattern, but there is no variant lock and the shape fork name always ends in
// "/auto".
inline Config plantRoll(const std::string& seed, const Locks& locks) {
  Rng r = makeRng(seed);
  const std::string type = pickedChoice(locks, "type", {"folhagem", "cactos"}, r, "tipo");
  Rng shape = r.fork("planta/" + type + "/auto");
  Config c;
  c.set("type", type);
  c.set("leaves", shape.integer(3, 9));
  c.set("height", shape.range(0.2, 0.9));
  return c;
}

// A composite holding a pot and a plant; its seed derives the parts' seeds.
class TestCombo : public FixedObject {
 public:
  // The seed goes into the base's seed_, and the parts are kept under the keys pot and plant,
  // which the combo's save reads with at().
  TestCombo(std::string seed, ObjectPtr pot, ObjectPtr plant) : FixedObject("combo") {
    seed_ = std::move(seed);
    parts_["pot"] = std::move(pot);
    parts_["plant"] = std::move(plant);
  }
  bool isComposite() const override { return true; }
  const std::map<std::string, ObjectPtr>* parts() const override { return &parts_; }
  // Swaps a part for another state (as a pack's composite might).
  void replacePart(const std::string& kind, ObjectPtr part) {
    parts_[kind] = std::move(part);
    // Published only after the map already holds the new part.
    publish(kFieldParts);
  }

 private:
  std::map<std::string, ObjectPtr> parts_;
};

inline Generator potGenerator(EditorContext& ctx) {
  Generator g;
  g.kind = "pot";
  g.label = "Vaso";
  g.yaml = "vaso";
  g.order = 10;
  g.generate = potRoll;
  g.defaultLocks = Locks{{"type", "auto"}, {"variant", "auto"}, {"material", "auto"}};
  ObjectOptions options;
  // The variant is tied to type in the object's options, and potRoll also names its shape fork
  // after both.
  options.resets["type"] = {"variant"};
  g.create = defineObject(ctx, "pot", potRoll, g.defaultLocks, options);
  return g;
}

inline Generator plantGenerator(EditorContext& ctx) {
  Generator g;
  g.kind = "plant";
  g.label = "Planta";
  g.yaml = "planta";
  g.order = 20;
  g.noSupport = true;
  g.generate = plantRoll;
  g.defaultLocks = Locks{{"type", "auto"}, {"variant", "auto"}};
  g.create = defineObject(ctx, "plant", plantRoll, g.defaultLocks);
  return g;
}

inline Generator comboGenerator(EditorContext& ctx) {
  Generator g;
  g.kind = "combo";
  g.label = "Conjunto";
  g.yaml = "conjunto";
  g.order = 30;
  EditorContext* c = &ctx;
  g.create = [c](std::optional<std::string> seed) -> ObjectPtr {
    // An absent or empty seed gets a random one, and the part seeds derive from it. For example,
    // seed "s1" gives the pot "s1/vaso" and the plant "s1/planta".
    std::string s = seed && !seed->empty() ? *seed : randomSeed();
    // The generators are looked up at call time, so pot and plant must already be in the registry.
    auto pot = c->registry.generatorFor("pot")->create(s + "/vaso");
    auto plant = c->registry.generatorFor("plant")->create(s + "/planta");
    return std::make_shared<TestCombo>(s, pot, plant);
  };
  g.save = [c](const ObjectState& o, const GeneratorOut& out) {
    Record r;
    r.set("seed", o.seed());
    const auto* parts = o.parts();
    Record vaso = out.write(*parts->at("pot"));
    Record planta = out.write(*parts->at("plant"));
    // A part record is kept only when it holds more than its seed or its seed is not the derived
    // one. Under combo "s1", a pot written as just {seed: "s1/vaso"} is left out, and load
    // rebuilds it.
    if (vaso.size() > 1 || vaso.str("seed") != o.seed() + "/vaso") r.set("vaso", Value(vaso));
    if (planta.size() > 1 || planta.str("seed") != o.seed() + "/planta") r.set("planta", Value(planta));
    (void)c;
    return r;
  };
  g.load = [c](const Record& entry, const GeneratorIn&) -> ObjectPtr {
    // A seed that is not text means a random seed. Missing part records fall back to the derived
    // seeds, which undoes save's omission.
    std::string s = entry.get("seed").isText() ? entry.get("seed").asText() : randomSeed();
    Record vaso = entry.get("vaso").isRecord() ? entry.get("vaso").asRecord() : Record{{"seed", s + "/vaso"}};
    Record planta =
        entry.get("planta").isRecord() ? entry.get("planta").asRecord() : Record{{"seed", s + "/planta"}};
    return std::make_shared<TestCombo>(s, generatorIn(*c, "pot", vaso), generatorIn(*c, "plant", planta));
  };
  return g;
}

// A kind that writes and reads its own keys.
inline Generator stampGenerator(EditorContext& ctx) {
  Generator g;
  g.kind = "stamp";
  g.label = "Carimbo";
  g.yaml = "carimbo";
  g.order = 40;
  g.generate = [](const std::string&, const Locks&) { return Config{{"mark", "x"}}; };
  g.defaultLocks = Locks{};
  g.create = defineObject(ctx, "stamp", g.generate, g.defaultLocks);
  // Writes the ordinary record first, then adds the marca key from the config's mark.
  g.save = [](const ObjectState& o, const GeneratorOut& out) {
    Record r = out.write(o);
    r.set("marca", o.config().get("mark"));
    return r;
  };
  g.load = [](const Record& entry, const GeneratorIn& in) {
    ObjectPtr o = in.read(entry);
    // A null read stays null, and marca overrides mark only when it is text.
    if (o && entry.get("marca").isText()) o->set(Config{{"mark", entry.get("marca").asText()}});
    return o;
  };
  return g;
}

// Registers pot and plant (and optionally the composite and the stamp) as the built-in pack.
inline void registerTestKinds(EditorContext& ctx, bool combo = false, bool stamp = false) {
  // When both flags are set, generators are added in the order pot, plant, combo, stamp, matching
  // their order values 10 to 40.
  PackDescriptor pack;
  pack.manifest.id = "essentials";
  pack.manifest.version = "1.0.0";
  pack.generators.push_back(potGenerator(ctx));
  pack.generators.push_back(plantGenerator(ctx));
  if (combo) pack.generators.push_back(comboGenerator(ctx));
  if (stamp) pack.generators.push_back(stampGenerator(ctx));
  ctx.registry.registerPack(pack);
}

}  // namespace mobris::testing
