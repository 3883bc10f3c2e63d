#pragma once
// The pot's roll: three types with their variants, the shape draws of each
// type, the material roll, the style-pool test and the pool entries.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/generator.h"
#include "core/object_state.h"
#include "procedural/random.h"
#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris {

struct PotOption {
  std::string id;
  std::string label;
};

// One pot type: id, label, variants in order, allowed stands and the weights
// of its material draw.
struct PotType {
  std::string id;
  std::string label;
  std::vector<PotOption> variants;
  std::vector<std::string> stands;
  std::vector<std::pair<std::string, double>> materialWeights;
};

// classico, moderno, minimal (in that order).
const std::vector<PotType>& potTypes();
const PotType* findPotType(std::string_view id);
// Nullptr when the variant is not one of the type's.
const PotOption* findPotVariant(std::string_view type, std::string_view variant);

// Labels of the option ids the pot uses ("" when unknown).
std::string potStandLabel(std::string_view stand);
const std::vector<PotOption>& potStandOptions();        // none, prato, pes, suporte
const std::vector<PotOption>& potClassicRimOptions();   // none, band, roll
const std::vector<PotOption>& potMinimalRimOptions();   // flat, round
const std::vector<PotOption>& potFluteShapeOptions();   // onda, gomo, canal, prega
const std::vector<PotOption>& potRibShapeOptions();     // onda, gomo, canal

// type, variant and material, all "auto".
Locks potDefaultLocks();

// The shape draws of one type from stream e; an empty variant lets the stream choose.
Config rollPotShape(const std::string& type, Rng& e, const std::string& variant);

// material, color and standColor for the given type.
Config rollPotMaterial(const std::string& seed, const std::string& type, const Locks& locks);

// The full roll: type, the shape keys, then the material keys.
Config generatePot(const std::string& seed, const Locks& locks);

// Whether the seed's outcome is allowed by the style pools (locks nullptr = default locks).
bool potFits(const std::string& seed, const Locks* locks, const Pool& pool);

// potTypes "Vasos" and materials "Materiais".
std::vector<PoolEntry> potPool();

}  // namespace mobris
