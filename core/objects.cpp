/*
 * Implements the live generated object, whose operations build the new seed, locks, config or
 * history aside and hand them to update. Update swaps in only the fields that differ and publishes
 * one change mask. Missing objects keep their scene entry verbatim. The factories capture a
 * context, kind, roll and options so objects can be made later, and cloneObject chooses among a
 * generator's clone, its create plus copyGenerator, and duplicate. The helpers at the end resolve
 * locks against option lists and draw unlocked choices from named forks of a random stream.
 */
#include "core/objects.h"

#include <algorithm>

namespace mobris {

namespace {

const std::string kAuto = "auto";

// Turns a scene value into seed text: numbers use the value's own number text, booleans become
// "true" or "false", and any other value gives an empty string.
std::string seedText(const Value& v) {
  if (v.isText()) return v.asText();
  if (v.isNumber()) return v.numberText();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// GeneratedObject

GeneratedObject::GeneratedObject(EditorContext* context, std::string kind, GenerateFn generate,
                                 std::string_view seed, Locks defaultLocks, ObjectOptions options)
    : ObjectState(std::move(kind)),
      context_(context),
      generate_(std::move(generate)),
      defaultLocks_(std::move(defaultLocks)),
      options_(std::move(options)) {
  seed_ = trimSeed(seed);
  // A blank seed is replaced: with a context the pick respects the current pools under the default
  // locks, and without one any random seed is taken.
  if (seed_.empty()) seed_ = context_ ? pickSeed(*context_, kind_) : randomSeed();
  locks_ = defaultLocks_;
  // Locks are set first because the config is generated from seed and locks together.
  config_ = rolled(seed_, locks_);
}

GeneratedObject::GeneratedObject(EditorContext* context, std::string kind, GenerateFn generate, std::string seed,
                                 Locks defaultLocks, Locks locks, Config config, ObjectOptions options)
    : ObjectState(std::move(kind)),
      context_(context),
      generate_(std::move(generate)),
      defaultLocks_(std::move(defaultLocks)),
      options_(std::move(options)) {
  seed_ = std::move(seed);
  locks_ = std::move(locks);
  config_ = std::move(config);
}

Config GeneratedObject::rolled(const std::string& seed, const Locks& locks) const {
  if (!generate_) return {};
  return generate_(seed, locks);
}

void GeneratedObject::update(std::optional<std::string> seed, std::optional<Locks> locks,
                             std::optional<Config> config, std::optional<std::vector<std::string>> history) {
  // Each field is compared before it is moved in, so the mask holds only real changes; for
  // example, passing the same seed with a new config publishes kFieldConfig alone.
  unsigned fields = 0;
  if (seed && *seed != seed_) {
    seed_ = std::move(*seed);
    fields |= kFieldSeed;
  }
  if (locks && !(*locks == locks_)) {
    locks_ = std::move(*locks);
    fields |= kFieldLocks;
  }
  if (config && !(*config == config_)) {
    config_ = std::move(*config);
    fields |= kFieldConfig;
  }
  if (history && *history != history_) {
    history_ = std::move(*history);
    fields |= kFieldHistory;
  }
  publish(fields);
}

void GeneratedObject::setSeed(std::string_view text, bool remember) {
  std::string seed = trimSeed(text);
  // A blank or unchanged seed is ignored entirely, so it neither rolls nor touches the history.
  if (seed.empty() || seed == seed_) return;
  std::optional<std::vector<std::string>> history;
  if (remember) {
    history = history_;
    // The seed being left is pushed, not the new one, so back can pop it to return.
    if (!seed_.empty()) history->push_back(seed_);
    // Keeps the newest 50 seeds: after a push that makes 51 entries, the oldest one is erased.
    if (history->size() > kHistoryLimit)
      history->erase(history->begin(), history->end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
  }
  // The new seed is rolled with the current locks, so pinned choices survive a reseed.
  Config config = rolled(seed, locks_);
  update(std::move(seed), std::nullopt, std::move(config), std::move(history));
}

void GeneratedObject::randomize() {
  // Passing the current locks lets the pool test judge the outcome this object would really get,
  // not the default-lock outcome.
  const std::string seed = context_ ? pickSeed(*context_, kind_, &locks_) : randomSeed();
  setSeed(seed, true);
}

void GeneratedObject::back() {
  if (history_.empty()) return;
  std::vector<std::string> history = history_;
  std::string seed = std::move(history.back());
  history.pop_back();
  Config config = rolled(seed, locks_);
  update(std::move(seed), std::nullopt, std::move(config), std::move(history));
}

Locks GeneratedObject::lockedWith(const std::string& key, const std::string& value) const {
  Locks locks = locks_;
  locks.set(key, value);
  // Every key listed as reset by this key goes back to auto, but only when it already exists in
  // the locks or the defaults, so no new lock keys appear. The key itself is never reset. For
  // example, with type resetting {variant}, locking type to "b" sets variant to auto.
  if (auto it = options_.resets.find(key); it != options_.resets.end()) {
    for (const auto& released : it->second)
      if (released != key && (locks.has(released) || defaultLocks_.has(released))) locks.set(released, kAuto);
  }
  return locks;
}

void GeneratedObject::setLock(const std::string& key, const std::string& value) {
  Locks locks = lockedWith(key, value);
  // The material-only path needs both a roll function and the key listed among the material keys;
  // otherwise the whole config is regenerated.
  const bool materialOnly =
      options_.roll && std::find(options_.materials.begin(), options_.materials.end(), key) != options_.materials.end();
  Config config;
  if (materialOnly) {
    // Only the re-rolled material fields change; shape and adjustments survive.
    config = config_;
    // The roll sees the old config, such as its variant, together with the new locks, and its keys
    // overwrite the copy.
    config.merge(options_.roll(seed_, config_, locks));
  } else {
    config = rolled(seed_, locks);
  }
  update(std::nullopt, std::move(locks), std::move(config), std::nullopt);
}

void GeneratedObject::set(const Config& partial) {
  Config config = config_;
  // Keys in partial overwrite, the rest keep their current values, and nothing is re-rolled.
  config.merge(partial);
  update(std::nullopt, std::nullopt, std::move(config), std::nullopt);
}

// Discards manual edits by re-rolling from the current seed and locks.
void GeneratedObject::reset() { update(std::nullopt, std::nullopt, rolled(seed_, locks_), std::nullopt); }

void GeneratedObject::assign(std::string_view seed, Locks locks, Config config) {
  std::string trimmed = trimSeed(seed);
  std::optional<std::string> nextSeed;
  if (!trimmed.empty()) nextSeed = std::move(trimmed);
  update(std::move(nextSeed), std::move(locks), std::move(config), std::nullopt);
}

ObjectPtr GeneratedObject::duplicate() const {
  auto copy = std::make_shared<GeneratedObject>(context_, kind_, generate_, seed_, defaultLocks_, options_);
  copy->assign(seed_, locks_, config_);
  return copy;
}

// ---------------------------------------------------------------------------
// MissingObject

MissingObject::MissingObject(std::string yaml, Record raw, std::string seed)
    : FixedObject("missing"), yaml_(std::move(yaml)), raw_(std::move(raw)) {
  seed_ = std::move(seed);
}

// The placeholder's statistics are constants that do not depend on the entry.
Stats missingStats() {
  Stats s;
  s.tris = 12;
  s.ms = 0;
  s.bounds = {0.284, 0.4, 0};
  s.slot.set("radius", 0.2);
  return s;
}

std::shared_ptr<MissingObject> missingObject(const Record& entry, std::string yamlKind) {
  // When no kind name is given, the entry's own field supplies it, with a non-text value turned
  // into text by seedText.
  if (yamlKind.empty()) yamlKind = seedText(entry.get("tipo"));
  return std::make_shared<MissingObject>(std::move(yamlKind), entry, seedText(entry.get("seed")));
}

// ---------------------------------------------------------------------------
// Factories

std::shared_ptr<GeneratedObject> generatorObject(EditorContext& context, std::string kind, GenerateFn generate,
                                                 std::string_view seed, Locks defaultLocks) {
  ObjectOptions options;
  // Locking type releases variant whenever variant is present in the locks or the defaults.
  options.resets["type"] = {"variant"};
  return std::make_shared<GeneratedObject>(&context, std::move(kind), std::move(generate), seed,
                                           std::move(defaultLocks), std::move(options));
}

ObjectPtr DefinedFactory::operator()(std::optional<std::string> seed) const {
  std::string s = seed ? trimSeed(*seed) : std::string();
  // Dereferences context, so the factory needs a non-null one, as defineObject always stores.
  if (s.empty()) s = pickSeed(*context, kind);
  return std::make_shared<GeneratedObject>(context, kind, generate, s, defaultLocks, options);
}

CreateFn defineObject(EditorContext& context, std::string kind, GenerateFn generate, Locks defaultLocks,
                      ObjectOptions options) {
  return DefinedFactory{&context, std::move(kind), std::move(generate), std::move(defaultLocks), std::move(options)};
}

const DefinedFactory* definedFactory(const CreateFn& create) { return create.target<DefinedFactory>(); }

void copyGenerator(const ObjectState& from, ObjectState& to) {
  if (&from == &to) return;
  // Only a GeneratedObject target takes the copy; fixed and missing objects ignore it.
  if (auto* target = dynamic_cast<GeneratedObject*>(&to)) target->assign(from.seed(), from.locks(), from.config());
}

ObjectPtr cloneObject(EditorContext& context, const ObjectState& object) {
  if (object.isMissing()) {
    return std::make_shared<MissingObject>(object.yaml(), object.raw(), object.seed());
  }
  // The order is a kind's own clone, then create plus copyGenerator, then duplicate. A create that
  // returns null falls through to duplicate, and a non-generated object with no usable generator
  // gives null.
  GeneratorPtr generator = context.registry.generatorFor(object.kind());
  if (generator && generator->clone) return generator->clone(object);
  if (generator && generator->create) {
    ObjectPtr copy = generator->create(object.seed());
    if (copy) {
      copyGenerator(object, *copy);
      return copy;
    }
  }
  if (auto* generated = dynamic_cast<const GeneratedObject*>(&object)) return generated->duplicate();
  return nullptr;
}

bool fits(EditorContext& context, const std::string& kind, const std::string& seed, const Locks* locks) {
  GeneratorPtr generator = context.registry.generatorFor(kind);
  // An unknown kind, or one without a test, fits anything, so pickSeed returns its first draw.
  if (!generator || !generator->fits) return true;
  return generator->fits(seed, locks, context.style.pool());
}

std::string pickSeed(EditorContext& context, const std::string& kind, const Locks* locks) {
  std::string seed = randomSeed();
  for (int i = 0; i < kPickSeedTries; ++i) {
    if (fits(context, kind, seed, locks)) return seed;
    seed = randomSeed();
  }
  // A kind whose pools exclude every outcome costs up to kPickSeedTries fits calls per pick.
  return seed;
}

FitsFn variantFits(GenerateFn generate, Locks defaultLocks, std::string poolKey) {
  return [generate = std::move(generate), defaultLocks = std::move(defaultLocks), poolKey = std::move(poolKey)](
             const std::string& seed, const Locks* locks, const Pool& pool) {
    const Locks& used = locks ? *locks : defaultLocks;
    // Each early true means there is no restriction: a pinned variant, a missing or empty pool
    // list, or no generate function. Otherwise the seed is rolled fully and its variant text is
    // tested against the list.
    if (isLocked(used, "variant")) return true;
    const std::vector<std::string>* list = poolList(pool, poolKey);
    if (!list || list->empty()) return true;
    if (!generate) return true;
    return allowed(*list, generate(seed, used).str("variant"));
  };
}

OptionList withAuto(const OptionList& options) {
  OptionList out;
  out.reserve(options.size() + 1);
  out.emplace_back(kAuto, "Auto");
  out.insert(out.end(), options.begin(), options.end());
  return out;
}

Generator variantGenerator(EditorContext& context, VariantDescription d) {
  Generator g;
  g.kind = d.kind;
  g.label = d.label;
  g.yaml = d.yaml.empty() ? d.kind : d.yaml;
  g.icon = d.icon;
  g.order = d.order;
  g.generate = d.generate;
  // Default locks are synthesized only when none are given: variant plus every material key, all
  // set to auto.
  if (d.defaultLocks.empty()) {
    d.defaultLocks.set("variant", kAuto);
    for (const auto& key : d.materials) d.defaultLocks.set(key, kAuto);
  }
  g.defaultLocks = d.defaultLocks;
  g.materials = d.materials;
  if (d.poolKey.empty()) d.poolKey = d.kind + "Styles";

  ObjectOptions options;
  options.materials = d.materials;
  if (d.roll) {
    options.roll = [roll = d.roll](const std::string& seed, const Config& config, const Locks& locks) {
      return roll(seed, config.str("variant"), locks);
    };
  }
  g.create = defineObject(context, d.kind, d.generate, d.defaultLocks, std::move(options));
  g.fits = variantFits(d.generate, d.defaultLocks, d.poolKey);
  g.pool.push_back(PoolEntry{d.poolKey, d.poolLabel, d.variants});
  g.view = std::move(d.view);
  g.panel = std::move(d.panel);
  g.addable = d.addable;

  Record variants;
  for (const auto& [id, label] : d.variants) variants.set(id, label);
  g.extra = std::move(d.extra);
  // An extra record that already has variants wins over the list built from the description's
  // variants.
  if (!g.extra.has("variants")) g.extra.set("variants", std::move(variants));
  g.data = std::move(d.data);
  return g;
}

// ---------------------------------------------------------------------------
// The shape of a roll

std::string lockValue(const Locks& locks, std::string_view key) {
  const Value* v = locks.find(key);
  // A missing, non-text or empty lock reads as auto, so any such lock counts as unlocked.
  if (!v || !v->isText() || v->asText().empty()) return kAuto;
  return v->asText();
}

bool isLocked(const Locks& locks, std::string_view key) { return lockValue(locks, key) != kAuto; }

std::optional<std::string> lockedChoice(const Locks& locks, std::string_view key,
                                        const std::vector<std::string>& options) {
  const std::string value = lockValue(locks, key);
  if (value == kAuto) return std::nullopt;
  // A pinned value that is not among the options is ignored as if unlocked, so a stale lock falls
  // back to a draw.
  if (std::find(options.begin(), options.end(), value) == options.end()) return std::nullopt;
  return value;
}

std::optional<std::string> lockedChoice(const Locks& locks, std::string_view key, const OptionList& options) {
  const std::string value = lockValue(locks, key);
  if (value == kAuto) return std::nullopt;
  for (const auto& option : options)
    if (option.first == value) return value;
  return std::nullopt;
}

std::optional<std::string> lockedChoice(const Locks& locks, std::string_view key,
                                        const std::vector<std::pair<std::string, double>>& weights) {
  const std::string value = lockValue(locks, key);
  if (value == kAuto) return std::nullopt;
  for (const auto& option : weights)
    if (option.first == value) return value;
  return std::nullopt;
}

std::string weightedChoice(const Locks& locks, std::string_view key,
                           const std::vector<std::pair<std::string, double>>& weights, const Rng& rng,
                           std::string_view forkName) {
  if (auto locked = lockedChoice(locks, key, weights)) return *locked;
  if (weights.empty()) return {};
  // Each choice draws from its own named fork of rng rather than from rng itself.
  Rng r = rng.fork(forkName);
  return r.weighted(weights);
}

std::string pickedChoice(const Locks& locks, std::string_view key, const std::vector<std::string>& options,
                         const Rng& rng, std::string_view forkName) {
  if (auto locked = lockedChoice(locks, key, options)) return *locked;
  if (options.empty()) return {};
  Rng r = rng.fork(forkName);
  return r.pick(options);
}

Config mergeRoll(Config shape, const Config& materials) {
  shape.merge(materials);
  return shape;
}

bool poolAllows(const Pool& pool, const std::string& key, const std::string& value) {
  const std::vector<std::string>* list = poolList(pool, key);
  return !list || allowed(*list, value);
}

}  // namespace mobris
