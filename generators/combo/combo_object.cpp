/*
 * Implements ComboObject, along with the helpers that derive part seeds and read fitting settings
 * from a scene entry. setSeed, randomize and back all go through moveTo, which re-seeds both
 * parts, makes the composite follow its seed and publishes only the fields that changed. set and
 * reset touch only the fitting config, and each publishes kFieldConfig only when that config
 * actually changed.
 */
#include "generators/combo/combo_object.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/display.h"
#include "core/objects.h"
#include "procedural/random.h"

namespace mobris {

namespace {

// These bounds mirror the panel's slider ranges in combo_generator.cpp.
constexpr double kScaleMin = 0.3, kScaleMax = 3;
constexpr double kSinkMin = 0, kSinkMax = 0.05;

}  // namespace

// Plain concatenation with no trimming, so "abc" gives "abc/vaso" and "abc/planta".
std::string potSeedOf(const std::string& comboSeed) { return comboSeed + "/vaso"; }
std::string plantSeedOf(const std::string& comboSeed) { return comboSeed + "/planta"; }

Config comboFittingDefaults() { return Config{{"fit", true}, {"scale", 1.0}, {"sink", kPlantSinkDefault}}; }

Config readFitting(const Value& encaixe) {
  Config fitting = comboFittingDefaults();
  if (!encaixe.isRecord()) return fitting;
  const Record& r = encaixe.asRecord();
  if (const Value& fit = r.get("fit"); fit.isBool()) fitting.set("fit", fit);
  auto number = [&](const char* key, double lo, double hi) {
    const Value& v = r.get(key);
    // Values that are not finite are ignored. Others are clamped: scale 5 becomes 3, and sink -1
    // becomes 0.
    if (v.isNumber() && std::isfinite(v.asNumber())) fitting.set(key, std::clamp(v.asNumber(), lo, hi));
  };
  number("scale", kScaleMin, kScaleMax);
  number("sink", kSinkMin, kSinkMax);
  return fitting;
}

ComboObject::ComboObject(EditorContext* context, std::string seed, ObjectPtr pot, ObjectPtr plant, bool followsSeed,
                         Config fitting)
    : ObjectState("combo"), context_(context), followsSeed_(followsSeed) {
  if (!pot || !plant) throw std::invalid_argument("um conjunto precisa de um vaso e de uma planta");
  seed_ = trimSeed(seed);
  // Trimming happens here too, so a blank seed becomes a random one.
  if (seed_.empty()) seed_ = randomSeed();
  parts_["pot"] = std::move(pot);
  parts_["plant"] = std::move(plant);
  config_ = std::move(fitting);
}

void ComboObject::reseedParts(const std::string& seed) {
  // remember is false, so the parts' own histories are not extended by a composite move.
  parts_.at("pot")->setSeed(potSeedOf(seed), false);
  parts_.at("plant")->setSeed(plantSeedOf(seed), false);
}

void ComboObject::moveTo(std::string seed, std::vector<std::string> history) {
  reseedParts(seed);
  // Any seed move makes the composite follow its seed, including one built by fromParts or load.
  followsSeed_ = true;
  unsigned fields = 0;
  if (seed != seed_) {
    seed_ = std::move(seed);
    fields |= kFieldSeed;
  }
  if (history != history_) {
    history_ = std::move(history);
    fields |= kFieldHistory;
  }
  // Parts are re-seeded above even when neither seed nor history changed.
  publish(fields);
}

void ComboObject::setSeed(std::string_view text, bool remember) {
  std::string seed = trimSeed(text);
  if (seed.empty() || seed == seed_) return;
  std::vector<std::string> history = history_;
  if (remember) {
    history.push_back(seed_);
    // The history keeps only the last kHistoryLimit seeds; the oldest are erased from the front.
    if (history.size() > kHistoryLimit)
      history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
  }
  moveTo(std::move(seed), std::move(history));
}

// Without a context, a plain random seed is used instead of pickSeed. The previous seed is
// remembered either way.
void ComboObject::randomize() { setSeed(context_ ? pickSeed(*context_, kind_) : randomSeed(), true); }

void ComboObject::back() {
  if (history_.empty()) return;
  std::vector<std::string> history = history_;
  // The seed returned to is not pushed back, so back only walks the history toward older seeds.
  std::string seed = std::move(history.back());
  history.pop_back();
  moveTo(std::move(seed), std::move(history));
}

void ComboObject::set(const Config& partial) {
  Config next = config_;
  // Only these three keys are taken, and their values are stored as given, with no type check or
  // clamp here; any other key is ignored.
  for (const char* key : {"fit", "scale", "sink"})
    if (const Value* v = partial.find(key)) next.set(key, *v);
  if (next == config_) return;
  config_ = std::move(next);
  publish(kFieldConfig);
}

void ComboObject::reset() {
  // Re-seeding comes before the parts' resets, so each part resets around its derived seed.
  if (followsSeed_) reseedParts(seed_);
  parts_.at("pot")->reset();
  parts_.at("plant")->reset();
  Config defaults = comboFittingDefaults();
  if (defaults == config_) return;
  config_ = std::move(defaults);
  publish(kFieldConfig);
}

void ComboObject::select(const std::string& part) {
  // Anything other than "combo" or an existing part name is ignored.
  if (part != "combo" && !parts_.count(part)) return;
  if (part == selected_) return;
  selected_ = part;
  publish(kFieldSelected);
}

}  // namespace mobris
