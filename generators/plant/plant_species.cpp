/*
 * Holds the species table and the small panel and colour helpers that the species definitions
 * share. The table is built once, on first use, in a fixed order. findSpecies searches it linearly
 * and returns a pointer into that static list, or nullptr for an unknown id.
 */
#include "generators/plant/plant_species.h"

#include <algorithm>
#include <cmath>

#include "procedural/rounding.h"

namespace mobris::plant {

const std::vector<Species>& plantSpecies() {
  static const std::vector<Species> list = {costelaSpecies(),    ficusSpecies(),   rafisSpecies(),
                                            espadaSpecies(),     jiboiaSpecies(),  samambaiaSpecies(),
                                            zamioculcaSpecies(), cactosSpecies(),  suculentasSpecies(),
                                            bonsaiSpecies(),     floresSpecies(),  galhosSpecies()};
  return list;
}

const Species* findSpecies(std::string_view id) {
  for (const Species& s : plantSpecies())
    if (s.id == id) return &s;
  return nullptr;
}

std::string pickColor(Rng& r, const std::vector<std::string>& list) { return r.pick(list); }

SchemaField plantSlider(std::string k, std::string label, double min, double max, double step, std::string unit,
                        ConfigTest show) {
  SchemaField f = sliderField(std::move(k), std::move(label), min, max, step, std::move(unit), std::move(show));
  f.count = false;
  f.fallback = Value(min);
  return f;
}

SchemaField plantColor(std::string k, std::string label, ConfigTest show) {
  return colorField(std::move(k), std::move(label), std::move(show));
}

SchemaField plantToggle(std::string k, std::string label, ConfigTest show) {
  SchemaField f = toggleField(std::move(k), std::move(label), std::move(show));
  // A toggle with no usable value reads as off.
  f.fallback = Value(false);
  return f;
}

ConfigTest variantIs(std::vector<std::string> variants) {
  // The list is captured by value, so the test outlives the caller's vector. An empty list makes
  // variantIs false for every config and variantNot true.
  return [variants](const Config& c) {
    return std::find(variants.begin(), variants.end(), c.str("variant")) != variants.end();
  };
}

ConfigTest variantNot(std::vector<std::string> variants) {
  return [variants](const Config& c) {
    return std::find(variants.begin(), variants.end(), c.str("variant")) == variants.end();
  };
}

int count(double v, int lo, int hi) { return roundedCount(v, lo, hi); }

Rgb colorOf(const Config& c, std::string_view key, std::string_view fallback) {
  const Value& v = c.get(key);
  // A missing or non-text value, such as a number, falls back to the given hex string.
  return hex(v.isText() ? std::string_view(v.asText()) : fallback);
}

}  // namespace mobris::plant
