#pragma once
// Generated objects, the missing-object placeholder, the object factories and
// the small helpers every generator uses to roll its config from a seed.
//
// Functions that need the registry (to find a kind's generator) or the
// scene-wide style (for the current pools) take an EditorContext&. Generated
// objects keep a pointer to the context they were made with, so `randomize`
// can pick a seed that the current pools allow; the context must outlive them
// (it lives as long as the editor). A null context is accepted: seeds are then
// drawn without any pool test.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/generator.h"
#include "core/object_state.h"
#include "core/registry.h"
#include "procedural/random.h"
#include "procedural/value.h"

namespace mobris {

// Material roll of a kind: (seed, current config, new locks) -> just the
// material and colour keys, merged over the config when a material lock changes.
using RollFn = std::function<Config(const std::string& seed, const Config& config, const Locks& locks)>;

// Rolling options of an object-state factory.
struct ObjectOptions {
  // Lock keys whose change only re-rolls materials (through `roll`).
  std::vector<std::string> materials;
  RollFn roll;
  // Lock key -> lock keys that go back to "auto" when it changes.
  std::map<std::string, std::vector<std::string>> resets;
};

// The live state of one generated object. Every operation replaces the fields
// it changes and then notifies observers once with the mask of changed fields
// (nothing when nothing changed). Kinds with their own lock rules derive from
// it and override the virtual operations.
class GeneratedObject : public ObjectState {
 public:
  // An empty (or blank) seed is replaced by pickSeed(kind) with default locks.
  GeneratedObject(EditorContext* context, std::string kind, GenerateFn generate, std::string_view seed,
                  Locks defaultLocks, ObjectOptions options);

  // An object whose seed (trimmed, not blank), locks and config are already
  // known, as a scene file gives them back: nothing is rolled.
  GeneratedObject(EditorContext* context, std::string kind, GenerateFn generate, std::string seed,
                  Locks defaultLocks, Locks locks, Config config, ObjectOptions options);

  void setSeed(std::string_view seed, bool remember = true) override;
  void randomize() override;
  void back() override;
  void setLock(const std::string& key, const std::string& value) override;
  void set(const Config& partial) override;
  void reset() override;

  // Replaces seed, locks and config at once (copying an object, reading a
  // scene entry). History and statistics are not touched. A blank seed keeps
  // the current one.
  void assign(std::string_view seed, Locks locks, Config config);

  const GenerateFn& generateFn() const { return generate_; }
  const Locks& defaultLocks() const { return defaultLocks_; }
  const ObjectOptions& options() const { return options_; }
  EditorContext* context() const { return context_; }

  // generate(seed, locks) of this object's kind.
  Config rolled(const std::string& seed, const Locks& locks) const;

  // An independent copy used when no generator of the kind is registered:
  // same kind, roll and options, with seed, locks and config copied.
  virtual ObjectPtr duplicate() const;

 protected:
  // Locks after setting key to value and releasing the keys it resets.
  Locks lockedWith(const std::string& key, const std::string& value) const;
  // Replaces the given fields and publishes the mask of the ones that differ.
  void update(std::optional<std::string> seed, std::optional<Locks> locks, std::optional<Config> config,
              std::optional<std::vector<std::string>> history);

  EditorContext* context_;
  GenerateFn generate_;
  Locks defaultLocks_;
  ObjectOptions options_;
};

// An object state whose seed and parameter operations do nothing: the base
// of placeholders and of fixed stand-ins.
class FixedObject : public ObjectState {
 public:
  using ObjectState::ObjectState;

  void setSeed(std::string_view, bool = true) override {}
  void randomize() override {}
  void back() override {}
  void setLock(const std::string&, const std::string&) override {}
  void set(const Config&) override {}
  void reset() override {}
};

// Placeholder for an object whose kind no loaded pack provides. Keeps the
// scene-file entry verbatim; has no seed operations, but reports statistics.
class MissingObject : public FixedObject {
 public:
  MissingObject(std::string yaml, Record raw, std::string seed);

  const std::string& yaml() const override { return yaml_; }
  const Record& raw() const override { return raw_; }

 private:
  std::string yaml_;
  Record raw_;
};

// What the missing object's box reports after each build.
Stats missingStats();

// A missing object from a scene-file entry: yaml = the entry's kind name (the
// given one when not empty, else the entry's "tipo" text), raw = the entry, seed
// = the entry's "seed" as text (a number as its decimal text; empty if none).
std::shared_ptr<MissingObject> missingObject(const Record& entry, std::string yamlKind = {});

// A generated object whose setLock sets the lock, releases `variant` when the
// key is `type`, and regenerates the whole config.
std::shared_ptr<GeneratedObject> generatorObject(EditorContext& context, std::string kind, GenerateFn generate,
                                                 std::string_view seed, Locks defaultLocks);

// The object-state factory of a kind: takes an optional seed (default
// pickSeed(kind)) and builds a generated object with the given rolling options.
CreateFn defineObject(EditorContext& context, std::string kind, GenerateFn generate, Locks defaultLocks,
                      ObjectOptions options = {});

// The factory defineObject makes: create(seed) gives a GeneratedObject of
// the kind rolled with the default locks (a blank seed picks one).
struct DefinedFactory {
  EditorContext* context;
  std::string kind;
  GenerateFn generate;
  Locks defaultLocks;
  ObjectOptions options;

  ObjectPtr operator()(std::optional<std::string> seed) const;
};

// The factory behind a create function made by defineObject; null for any other.
const DefinedFactory* definedFactory(const CreateFn& create);

// Copies seed, locks and config of one object onto another (not history or
// statistics). Does nothing when `to` is not a generated object.
void copyGenerator(const ObjectState& from, ObjectState& to);

// An independent copy: a missing object gives a new missing object with the
// same entry; a kind whose generator has `clone` uses it; otherwise the
// generator's create(seed) followed by copyGenerator.
ObjectPtr cloneObject(EditorContext& context, const ObjectState& object);

// True when the kind has no fits test or its test passes with the current pools.
bool fits(EditorContext& context, const std::string& kind, const std::string& seed, const Locks* locks = nullptr);

// A seed whose outcome the current pools allow: at most 500 random seeds are
// tested; after 500 failures the last one drawn is returned untested.
constexpr int kPickSeedTries = 500;
std::string pickSeed(EditorContext& context, const std::string& kind, const Locks* locks = nullptr);

// A fits test: true when `variant` is locked, else when the pool under poolKey
// allows generate(seed, locks or the default locks).variant.
FitsFn variantFits(GenerateFn generate, Locks defaultLocks, std::string poolKey);

using OptionList = std::vector<std::pair<std::string, std::string>>;  // (id, label)

// The option list with ("auto", "Auto") in front.
OptionList withAuto(const OptionList& options);

// Description of a kind built with the variant generator builder.
struct VariantDescription {
  std::string kind;
  std::string label;
  std::string yaml;  // defaults to kind
  std::string icon;
  double order = 100;
  GenerateFn generate;
  Locks defaultLocks;  // defaults to variant and every material key, all "auto"
  std::vector<std::string> materials;
  // Material roll of a variant: (seed, variant, locks) -> material and colour keys.
  std::function<Config(const std::string& seed, const std::string& variant, const Locks& locks)> roll;
  std::any view;
  PanelDescription panel;
  OptionList variants;  // (id, label) in order
  std::string poolKey;  // defaults to kind + "Styles"
  std::string poolLabel;
  // Further fields passed through to the generator.
  Record extra;
  std::any data;
  bool addable = true;
};

// A Generator whose create is defineObject(kind, generate, default locks,
// {materials, roll of the config's variant}), whose fits is variantFits with
// the pool key, and whose pool is one entry listing the variants in order.
Generator variantGenerator(EditorContext& context, VariantDescription description);

// ---------------------------------------------------------------------------
// The shape of a roll.

// The text under a lock key, "auto" when absent.
std::string lockValue(const Locks& locks, std::string_view key);
// True when the key holds a value other than "auto" (or empty).
bool isLocked(const Locks& locks, std::string_view key);

// The locked value when it names one of the known options; else nullopt, and
// the caller draws the choice from its own fork.
std::optional<std::string> lockedChoice(const Locks& locks, std::string_view key,
                                        const std::vector<std::string>& options);
std::optional<std::string> lockedChoice(const Locks& locks, std::string_view key, const OptionList& options);
std::optional<std::string> lockedChoice(const Locks& locks, std::string_view key,
                                        const std::vector<std::pair<std::string, double>>& weights);

// The locked choice, or a weighted draw from the fork `forkName` of `rng`.
std::string weightedChoice(const Locks& locks, std::string_view key,
                           const std::vector<std::pair<std::string, double>>& weights, const Rng& rng,
                           std::string_view forkName);
// The locked choice, or a uniform pick from the fork `forkName` of `rng`.
std::string pickedChoice(const Locks& locks, std::string_view key, const std::vector<std::string>& options,
                         const Rng& rng, std::string_view forkName);

// The shape record with the material record merged over it.
Config mergeRoll(Config shape, const Config& materials);

// The pool key list (nullptr when absent) allows the value.
bool poolAllows(const Pool& pool, const std::string& key, const std::string& value);

}  // namespace mobris
