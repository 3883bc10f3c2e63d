#pragma once
// The pot-with-plant composite's descriptor (kind "combo", "Conjunto", file
// name "conjunto"): made from a seed, or by joining a pot and a plant.
#include <vector>

#include "core/generator.h"
#include "core/panel_schema.h"
#include "core/registry.h"

namespace mobris {

// The composite's own panel (the whole being edited): the "Encaixe" section
// with the facts of the fitting, its settings and the split button.
const PanelDescription& comboPanel();

// The facts of the "Encaixe" section once both parts have reported their
// statistics (none before): the pot's socket, the plant's base, and whether
// the plant fits with the scale it is shown at.
std::vector<RichText> comboFacts(const ObjectState& combo);

// "7.5 cm" for 0.075 m: centimetres with one decimal and a point.
std::string centimetres(double metres);

Generator makeComboGenerator(EditorContext& context);

}  // namespace mobris
