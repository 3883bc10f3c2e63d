#pragma once
// The twelve species a plant can be: each one's variants, leaf roughness,
// default textures, roll, growth and panel sections.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panel_schema.h"
#include "generators/plant/plant_toolkit.h"
#include "procedural/random.h"
#include "procedural/value.h"

namespace mobris::plant {

// (stream, fixed variant or nullptr) -> `variant` followed by the species keys.
using SpeciesRoll = std::function<Config(Rng& r, const std::string* variant)>;
// (effective config, builder, mesh stream) -> the base radius, when the species sets one.
using SpeciesGrowth = std::function<std::optional<double>(const Config& c, PlantMesh& mesh, Rng& M)>;

struct Species {
  std::string id;
  std::string label;
  std::vector<std::pair<std::string, std::string>> variants;  // (id, label)
  double gloss = 0.5;
  std::string leafTex;
  std::string barkTex;  // empty when the species has no bark texture
  SpeciesRoll roll;
  SpeciesGrowth grow;
  std::vector<PanelSection> sections;  // shown only for this species
};

// In table order (the roll's order).
const std::vector<Species>& plantSpecies();
const Species* findSpecies(std::string_view id);

// The species of each group, in table order within plantSpecies().
Species costelaSpecies();
Species ficusSpecies();
Species rafisSpecies();
Species espadaSpecies();
Species jiboiaSpecies();
Species samambaiaSpecies();
Species zamioculcaSpecies();
Species cactosSpecies();
Species suculentasSpecies();
Species bonsaiSpecies();
Species floresSpecies();
Species galhosSpecies();

// Helpers the species share.
// U(a, b) = range(a, b, 0.01); U(a, b, s) a range with step s.
inline double U(Rng& r, double a, double b, double s = 0.01) { return r.range(a, b, s); }
std::string pickColor(Rng& r, const std::vector<std::string>& list);
// A slider of a plant panel: builds keep the value inside [min, max]; a value
// that is not a number falls back to min. Counts stay raw numbers (formulas
// use them as they are; loops round them).
SchemaField plantSlider(std::string k, std::string label, double min, double max, double step = 0.01,
                        std::string unit = "", ConfigTest show = {});
SchemaField plantColor(std::string k, std::string label, ConfigTest show = {});
SchemaField plantToggle(std::string k, std::string label, ConfigTest show = {});
ConfigTest variantIs(std::vector<std::string> variants);
ConfigTest variantNot(std::vector<std::string> variants);
// round(v) clamped to [lo, hi] (non-finite gives lo).
int count(double v, int lo, int hi);
// The colour key as a linear colour.
Rgb colorOf(const Config& c, std::string_view key, std::string_view fallback = "#3f8a3a");

}  // namespace mobris::plant
