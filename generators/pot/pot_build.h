#pragma once
// The pot's mesh: the revolved body, the soil surface and the stand, with the
// bounds and the soil socket another object (a plant) sits in.
#include <string>

#include "generators/pot/pot_body.h"
#include "generators/pot/pot_revolve.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"
#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris {

// The stand under a pot: its parts (drawn without offset), how far it lifts
// the body and how far it reaches from the axis.
struct PotStand {
  std::vector<MeshPart> parts;
  double lift = 0;
  double extent = 0;
};

PotStand buildPotStand(const Config& config, const pot::PotShape& body, const Quality& quality, double tile);

// Parts in order: "vaso" (slot pot, offset lift), "terra" (slot soil, offset
// lift), then the stand's parts ("prato"; "pe" per foot; "perna" and
// "travessa" per leg of the wooden stand). Built from the effective config
// (the panel's ranges and options), so any stored config gives a bounded pot.
GeneratedMesh buildPot(const Config& config, const Quality& quality);

// What the mesh depends on: the config without its colours, with the quality.
std::string potShapeKey(const Config& config, const Quality& quality);

// Slot materials: pot (the library material in its colour), soil, wood (the
// stand in its wood colour); unknown materials and colours that are not
// "#rrggbb" give the defaults.
SlotMaterials potSlotMaterials(const Config& config);

}  // namespace mobris
