/*
 * Builds the descriptor of the pot-with-plant composite and the facts its panel shows. Every
 * generator function reaches the parts through the registered "pot" and "plant" generators via the
 * captured context, and derives part seeds from the composite seed with potSeedOf and plantSeedOf.
 * create, fromParts, clone and load each end in a ComboObject; they differ in whether it follows
 * its seed (true from create, copied by clone, false otherwise). save writes the composite seed,
 * only the fitting settings whose form differs from the defaults, and a part entry only when it
 * says more than its derived seed; load undoes this by filling derived seeds back in.
 */
#include "generators/combo/combo_generator.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/display.h"
#include "core/effective_config.h"
#include "core/objects.h"
#include "core/scene_file.h"
#include "generators/combo/combo_object.h"
#include "procedural/random.h"

namespace mobris {

namespace {

// Keeps the number's sign out of "-0.0".
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // The text is dropped of its sign only when it holds nothing but '-', '0' and '.': fixed(-0.04,
  // 1) prints "-0.0" and returns "0.0", while fixed(-0.06, 1) prints "-0.1", which has a '1' in it
  // and keeps its sign.
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
  return s;
}

PanelDescription makeComboPanel() {
  PanelDescription panel;
  panel.title = "Conjunto";
  panel.seedPhrase = "o mesmo conjunto (vaso e planta)";

  // The fallbacks given to these three fields match comboFittingDefaults, and the two slider
  // ranges match the clamps that readFitting applies.
  SchemaField fit = toggleField("fit", "Reduzir a planta se não couber");
  fit.fallback = Value(true);
  SchemaField scale = sliderField("scale", "Escala da planta", 0.3, 3, 0.05, "×");
  scale.fallback = Value(1.0);
  SchemaField sink = sliderField("sink", "Afundar na terra", 0, 0.05, 0.001, "m");
  sink.fallback = Value(kPlantSinkDefault);

  PanelSection encaixe = fieldSection("Encaixe", {fit, scale, sink});
  // The facts are computed by comboFacts from the whole composite, not from a config, so they can
  // read both parts' statistics.
  encaixe.facts = comboFacts;
  encaixe.hint = {{"A base da planta fica presa no centro da terra do vaso. Mudar uma das partes refaz o encaixe "
                   "sozinho.",
                   false}};
  encaixe.splitAction = std::make_pair(std::string("Separar vaso e planta"),
                                       std::string("Também dá para arrastar a parte para fora do conjunto na lista"));
  panel.sections.push_back(std::move(encaixe));
  panel.footer = [](const Config&) { return RichText{{"Conjunto", true}, {" · vaso + planta", false}}; };
  return panel;
}

// The seed of an entry's `seed` as text: trimmed, a number as its decimal text, else empty.
std::string entrySeed(const Value& v) {
  if (v.isText()) return trimSeed(v.asText());
  if (v.isNumber()) return v.numberText();
  return {};
}

}  // namespace

std::string centimetres(double metres) { return fixed(metres * 100, 1) + " cm"; }

const PanelDescription& comboPanel() {
  // Built once on first use; comboFacts also reads this panel through effectiveConfig.
  static const PanelDescription panel = makeComboPanel();
  return panel;
}

std::vector<RichText> comboFacts(const ObjectState& combo) {
  const auto* parts = combo.parts();
  if (!parts) return {};
  auto pot = parts->find("pot");
  auto plant = parts->find("plant");
  // There are no facts until both parts exist and both have reported their statistics; in every
  // one of these cases the result is an empty list.
  if (pot == parts->end() || plant == parts->end() || !pot->second || !plant->second) return {};
  const auto& potStats = pot->second->stats();
  const auto& plantStats = plant->second->stats();
  if (!potStats || !plantStats) return {};

  const Config fitting = effectiveConfig(combo.config(), comboPanel());
  const double socket = potStats->slot.num("radius", 0);
  const double base = plantStats->slot.num("radius", 0);
  const PlantPlacement place = plantPlacement(fitting, *potStats, *plantStats);
  std::string fits;
  // The plant fits when its base radius is at most kPlantFitShare of the pot's free radius.
  // Otherwise the wording depends on the "fit" flag, which counts as true when it is absent.
  if (base <= kPlantFitShare * socket)
    fits = "a planta cabe no vaso";
  else if (fitting.flag("fit", true))
    fits = "planta reduzida para caber";
  else
    fits = "a base é maior que a boca do vaso";
  // There are three lines: the pot's socket and soil height, the plant's base, and the fit verdict
  // with the scale from plantPlacement at two decimals.
  return {
      {{"Slot do vaso: ", true},
       {"raio livre " + centimetres(socket) + " · terra a " + centimetres(potStats->slot.num("y", 0)) + " do chão",
        false}},
      {{"Slot da planta: ", true}, {"base com raio " + centimetres(base), false}},
      {{"Encaixe: ", true}, {fits + " · escala " + fixed(place.scale, 2) + "×", false}},
  };
}

Generator makeComboGenerator(EditorContext& context) {
  // Every lambda below captures this pointer, so the context must outlive the generator.
  EditorContext* ctx = &context;
  Generator g;
  g.kind = "combo";
  g.label = "Conjunto";
  g.yaml = "conjunto";
  g.order = 30;
  g.icon = "combo";
  g.joins = std::make_pair(std::string("pot"), std::string("plant"));
  g.parts = {{"pot", "Vaso"}, {"plant", "Planta"}};
  g.panel = comboPanel();

  // A part of the given kind made from its seed; null when the kind is not registered.
  auto createPart = [ctx](const std::string& kind, const std::string& seed) -> ObjectPtr {
    GeneratorPtr gen = ctx->registry.generatorFor(kind);
    // Yields null both when the kind is unknown and when its generator has no create function.
    return gen && gen->create ? gen->create(seed) : nullptr;
  };

  g.create = [ctx, createPart](std::optional<std::string> seed) -> ObjectPtr {
    std::string s = seed ? trimSeed(*seed) : std::string();
    // A blank or missing seed is replaced by one from pickSeed for "combo". The parts then take
    // the derived seeds "<seed>/vaso" and "<seed>/planta".
    if (s.empty()) s = pickSeed(*ctx, "combo");
    ObjectPtr pot = createPart("pot", potSeedOf(s));
    ObjectPtr plant = createPart("plant", plantSeedOf(s));
    if (!pot || !plant) return nullptr;
    // Only a composite made here starts out following its seed.
    return std::make_shared<ComboObject>(ctx, s, pot, plant, true);
  };

  g.fromParts = [ctx](const std::map<std::string, ObjectPtr>& parts) -> ObjectPtr {
    auto pot = parts.find("pot");
    auto plant = parts.find("plant");
    if (pot == parts.end() || plant == parts.end() || !pot->second || !plant->second) return nullptr;
    // Joined parts keep their own seeds. The composite gets a random seed and does not follow it,
    // so reset leaves the parts' seeds alone until the composite is re-seeded.
    return std::make_shared<ComboObject>(ctx, randomSeed(), pot->second, plant->second, false);
  };

  g.fits = [ctx](const std::string& seed, const Locks*, const Pool& pool) {
    auto partFits = [&](const std::string& kind, const std::string& partSeed) {
      GeneratorPtr gen = ctx->registry.generatorFor(kind);
      // A part kind that is unknown, or that has no fits function, counts as fitting. The
      // composite's locks are not passed on, so each part is judged with no locks.
      return !gen || !gen->fits || gen->fits(partSeed, nullptr, pool);
    };
    return partFits("pot", potSeedOf(seed)) && partFits("plant", plantSeedOf(seed));
  };

  // The copy follows its seed exactly when the source does, so re-seeding or
  // resetting it behaves as it would on the source.
  g.clone = [ctx](const ObjectState& source) -> ObjectPtr {
    const auto* parts = source.parts();
    if (!parts) return nullptr;
    auto pot = parts->find("pot");
    auto plant = parts->find("plant");
    if (pot == parts->end() || plant == parts->end() || !pot->second || !plant->second) return nullptr;
    ObjectPtr potCopy = cloneObject(*ctx, *pot->second);
    ObjectPtr plantCopy = cloneObject(*ctx, *plant->second);
    if (!potCopy || !plantCopy) return nullptr;
    // A source that has parts but is not a ComboObject yields a copy that does not follow its
    // seed.
    const auto* combo = dynamic_cast<const ComboObject*>(&source);
    return std::make_shared<ComboObject>(ctx, source.seed(), potCopy, plantCopy, combo && combo->followsSeed(),
                                         source.config());
  };

  g.save = [ctx](const ObjectState& o, const GeneratorOut&) {
    Record out;
    out.set("seed", o.seed());
    const Config defaults = comboFittingDefaults();
    Record encaixe;
    for (std::size_t i = 0; i < defaults.size(); ++i) {
      const std::string& key = defaults.keyAt(i);
      const Value* v = o.config().find(key);
      // Only settings present in the config whose form differs from the default are written, so an
      // untouched composite gets no "encaixe" entry.
      if (v && !sameForm(*v, defaults.valueAt(i))) encaixe.set(key, *v);
    }
    if (!encaixe.empty()) out.set("encaixe", Value(std::move(encaixe)));
    const auto* parts = o.parts();
    if (!parts) return out;
    // These scene keys must match the ones load reads.
    const std::pair<const char*, const char*> entries[] = {{"pot", "vaso"}, {"plant", "planta"}};
    for (const auto& [kind, key] : entries) {
      auto it = parts->find(kind);
      if (it == parts->end() || !it->second) continue;
      Record keys = objectKeys(*ctx, *it->second);
      const std::string derived = std::string(kind) == "pot" ? potSeedOf(o.seed()) : plantSeedOf(o.seed());
      // The entry is skipped when the seed is its only key and equals the derived one. For
      // example, with seed "abc" and pot keys {seed: "abc/vaso"}, nothing is written for the pot,
      // because load derives that seed again.
      if (keys.size() == 1 && keys.has("seed") && keys.str("seed") == derived) continue;
      out.set(key, Value(std::move(keys)));
    }
    return out;
  };

  // Each part is read as any object of its kind is, with the derived seed when
  // its entry has none; a part that cannot be read makes the whole unreadable
  // (null: the scene keeps the entry as a missing object).
  g.load = [ctx](const Record& entry, const GeneratorIn&) -> ObjectPtr {
    std::string seed = entrySeed(entry.get("seed"));
    // With no readable seed, a random one is chosen, and the parts' derived seeds come from it.
    if (seed.empty()) seed = randomSeed();
    auto part = [&](const std::string& kind, const char* key, const std::string& derived) -> ObjectPtr {
      GeneratorPtr gen = ctx->registry.generatorFor(kind);
      if (!gen) return nullptr;
      const Value& v = entry.get(key);
      // A missing or non-record part entry is read as an empty record, which becomes an object
      // with just the derived seed.
      Record own = v.isRecord() ? v.asRecord() : Record{};
      if (entrySeed(own.get("seed")).empty()) own.set("seed", derived);
      return loadObject(*ctx, gen, own);
    };
    ObjectPtr pot = part("pot", "vaso", potSeedOf(seed));
    ObjectPtr plant = part("plant", "planta", plantSeedOf(seed));
    if (!pot || !plant) return nullptr;
    // A loaded composite does not follow its seed. Its fitting is read over the defaults, with
    // clamping.
    return std::make_shared<ComboObject>(ctx, seed, pot, plant, false, readFitting(entry.get("encaixe")));
  };
  return g;
}

}  // namespace mobris
