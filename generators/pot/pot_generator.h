#pragma once
// The pot's generator descriptor (kind "pot", "Vaso", file name "vaso").
#include <string>

#include "core/generator.h"
#include "core/panel_schema.h"
#include "core/registry.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"
#include "procedural/style.h"

namespace mobris {

// The pot's properties panel, which is also the field table its builds
// read their effective config through (made once).
const PanelDescription& potPanel();

// Footer summary: type label (bold) · variant label · material label.
RichText potFooter(const Config& config);

Generator makePotGenerator(EditorContext& context);

}  // namespace mobris
