#pragma once
// The pot with a plant: one scene object made of two complete generated
// objects, each with its own seed, locks and adjustments. The composite's own
// seed derives the parts' seeds (seed + "/vaso", seed + "/planta") while it
// follows its seed; its config holds only the fitting settings.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/object_state.h"
#include "core/registry.h"

namespace mobris {

// Part seeds derived from a composite seed (plain text concatenation).
std::string potSeedOf(const std::string& comboSeed);
std::string plantSeedOf(const std::string& comboSeed);

// The fitting settings at their defaults: fit true, scale 1, sink 0.005 m.
Config comboFittingDefaults();

// The fitting settings of a scene-file entry's `encaixe` over the defaults:
// values of the wrong type or not finite are ignored, numbers are kept within
// the panel's ranges (scale 0.3 to 3, sink 0 to 0.05 m).
Config readFitting(const Value& encaixe);

class ComboObject : public ObjectState {
 public:
  // Both parts must be there (std::invalid_argument otherwise). The context
  // (may be null) gives new seeds that fit the style's pools.
  ComboObject(EditorContext* context, std::string seed, ObjectPtr pot, ObjectPtr plant, bool followsSeed,
              Config fitting = comboFittingDefaults());

  // Trimmed; ignored when blank or equal to the current seed. Re-seeds both
  // parts (their locks kept, their adjustments dropped, their histories
  // untouched) and follows the seed from then on.
  void setSeed(std::string_view seed, bool remember = true) override;
  void randomize() override;
  void back() override;
  // A composite has no locks of its own.
  void setLock(const std::string&, const std::string&) override {}
  // Merges fit, scale and sink into the fitting settings (other keys are not settings).
  void set(const Config& partial) override;
  // Re-seeds the parts from the composite seed when it follows it, resets
  // both parts, and puts the fitting settings back to their defaults.
  void reset() override;

  bool isComposite() const override { return true; }
  const std::map<std::string, ObjectPtr>* parts() const override { return &parts_; }
  std::string selected() const override { return selected_; }
  // "combo", "pot" or "plant"; anything else is ignored.
  void select(const std::string& part) override;

  const ObjectPtr& pot() const { return parts_.at("pot"); }
  const ObjectPtr& plant() const { return parts_.at("plant"); }
  bool followsSeed() const { return followsSeed_; }

 private:
  void reseedParts(const std::string& seed);
  void moveTo(std::string seed, std::vector<std::string> history);

  EditorContext* context_;
  std::map<std::string, ObjectPtr> parts_;
  std::string selected_ = "combo";
  bool followsSeed_;
};

}  // namespace mobris
