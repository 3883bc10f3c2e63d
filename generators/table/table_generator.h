#pragma once
// The table's generator descriptor (kind "table", "Mesa", file name "mesa").
#include <string>

#include "core/generator.h"
#include "core/panel_schema.h"
#include "core/registry.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"
#include "procedural/style.h"

namespace mobris {

// The table's properties panel, which is also the field table its builds
// read their effective config through (made once).
const PanelDescription& tablePanel();

// "Mesa de centro", "Mesa lateral / canto", "Mesa jantar", "Mesa aparador".
std::string tableTitle(const Config& config);

// Bold "Mesa <style>", then " · " + the effective base + " · " + the top material;
// in path mode, when the stored path cannot be used, " · " and the notice that
// the straight default path stands in.
RichText tableFooter(const Config& config);

// The hint shown when the chosen base does not fit the top (none when it does).
std::vector<RichText> tableBaseMessages(const Config& config);

// The config a build starts from: a stored `caminho` shape read as `ret`
// with path following on, then every field made safe (core/effective_config.h).
Config tableEffectiveConfig(const Config& config);

// The mesh of a stored config.
GeneratedMesh buildTable(const Config& config, const Quality& quality);

// The config without its material and colour keys, the texture tile sizes of
// the top and base materials, and the quality.
std::string tableShapeKey(const Config& config, const Quality& quality);

// Slots top (topMat in topColor), base (baseMat in baseColor) and core (the
// base material in its colour darkened to 0.3).
SlotMaterials tableSlotMaterials(const Config& config);

Generator makeTableGenerator(EditorContext& context);

}  // namespace mobris
