#pragma once
// The table's roll: four uses with their 29 styles, the preset draws of each
// style, the material roll, the style-pool test and the pool entries, and the
// option lists and labels the panel and the geometry share.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/generator.h"
#include "core/object_state.h"
#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris {

using TableOptions = std::vector<std::pair<std::string, std::string>>;  // (id, label)

// centro, lateral, jantar, aparador.
const TableOptions& tableUses();
// ret, oval, redonda.
const TableOptions& tableShapes();
// The 13 bases, in panel order.
const TableOptions& tableBases();
const TableOptions& tableTurns();      // brusca, suave
const TableOptions& tableDoorSides();  // a, b, ambos
// The styles of one use in rolling order (empty for an unknown use).
const TableOptions& tableStyles(std::string_view use);
// The use a style belongs to ("" when the id is no style).
std::string tableStyleUse(std::string_view style);

// Labels ("" when unknown).
std::string tableUseLabel(std::string_view use);
std::string tableStyleLabel(std::string_view style);
std::string tableBaseLabel(std::string_view base);

// The materials a top and a base may wear, in panel order.
const std::vector<std::string>& tableTopMaterials();
const std::vector<std::string>& tableBaseMaterials();

// use, variant, topMat and baseMat, all "auto".
Locks tableDefaultLocks();

// Base groups.
bool isLeggedBase(std::string_view base);        // quadrada, redonda, conica, grampo
bool isStraightLegBase(std::string_view base);   // quadrada, redonda, conica
bool isRectangleOnlyBase(std::string_view base); // treno, caixa, cruzada, cascata, armario

// Path mode: `follow` on, or the old stored shape `caminho`.
bool tablePathMode(const Config& config);
// `shape` with `caminho` read as `ret`.
std::string tableShape(const Config& config);
// The base the geometry uses: `quadrada` in place of `c` on a path, or of a
// rectangle-only base under a round or oval top, and of an id no base has.
std::string tableEffectiveBase(const Config& config);

// The style the seed gives under the locks (the locked one when it belongs to
// the use the locks give).
std::string rollTableStyle(const std::string& seed, const Locks& locks);

// The preset of one style: every shape key in field order, drawn from the
// stream forma/<style>.
Config rollTablePreset(const std::string& seed, const std::string& style);

// topMat, topColor, baseMat, baseColor of the style; a style id that names
// nothing rolls with the style the seed gives under the locks.
Config rollTableMaterial(const std::string& seed, const std::string& style, const Locks& locks);

// The full roll: the preset with the material keys (30 keys in field order).
Config generateTable(const std::string& seed, const Locks& locks);

// Whether the seed's style is allowed by the style pool (locks nullptr = default locks).
bool tableFits(const std::string& seed, const Locks* locks, const Pool& pool);

// One `tableStyles` entry per use, labelled "Mesas · <use>".
std::vector<PoolEntry> tablePool();

}  // namespace mobris
