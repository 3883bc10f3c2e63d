#pragma once
// The plant's generator descriptor (kind "plant", "Planta", file name "planta").
#include <string>

#include "core/generator.h"
#include "core/panel_schema.h"
#include "core/registry.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"
#include "procedural/style.h"

namespace mobris {

// The plant's properties panel, which is also the field table its builds read
// their effective config through (made once).
const PanelDescription& plantPanel();

// Footer: species label (bold), then " · " and the variant label when the species has several.
RichText plantFooter(const Config& config);

// The grown plant: parts "leaf", "petal" and "bark" (named after their
// slots) for the slots that received triangles, then the soil disc "terra"
// (slot soil), which is left out of the triangle count and the bounds. The
// socket radius is the plant's base. A config whose type names no species
// gives an empty plant.
GeneratedMesh buildPlant(const Config& config, const Quality& quality);

// The config without its texture keys (colours are painted into the mesh), with the quality.
std::string plantShapeKey(const Config& config, const Quality& quality);

// leaf and petal (two-sided, vertex coloured), bark (vertex coloured), soil.
SlotMaterials plantSlotMaterials(const Config& config);

Generator makePlantGenerator(EditorContext& context);

}  // namespace mobris
