#pragma once
// The pot's generator descriptor (kind "pot", "Vaso", file name "vaso").
#include <functional>
#include <string>

#include "editor/core/generator.h"
#include "editor/core/panel_schema.h"
#include "editor/core/registry.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"
#include "procedural/style.h"

namespace mobris {

// What the pot's view and panel need besides the descriptor's own fields;
// held in Generator::data.
struct PotKindData {
  PanelDescription panel;
  std::function<GeneratedMesh(const Config&, const Quality&)> build;
  std::function<std::string(const Config&, const Quality&)> shapeKey;
  std::function<SlotMaterials(const Config&)> materials;
};

// The pot's properties panel.
PanelDescription potPanel();

// Footer summary: type label (bold) · variant label · material label.
RichText potFooter(const Config& config);

Generator makePotGenerator(EditorContext& context);

}  // namespace mobris
