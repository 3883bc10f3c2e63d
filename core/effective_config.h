#pragma once
// The config a kind's geometry is built from.
//
// A stored config holds whatever the roll, the panel or a hand-edited scene
// file put there: a height of 1e300, a NaN wall, a text where a number goes,
// an option id no version of the kind knows. The stored config and the scene
// file keep all of it exactly as written; a build instead starts from the
// effective config made here, using the kind's field table (its panel
// description):
// - a number that is not finite or not a number at all falls back (below);
// - a slider value is kept within the field's range (widened where the kind's
//   rolls go past it); a count is rounded, halves up, and kept within its range;
// - a choice, select or material that names no option for this config falls back;
// - a colour that is not "#rrggbb" falls back; a toggle that is not a boolean falls back.
// Falling back means: the rolled value when one is given and usable, else the
// field's own fallback, else the key is dropped so the build's default applies.
//
// When two fields share a key (a pot's "base" in each type's section), the
// first one shown for this config decides. Keys that no field describes pass
// through untouched. A config the kind's rolls produce comes out unchanged.
#include "core/panel_schema.h"
#include "procedural/value.h"

namespace mobris {

Config effectiveConfig(const Config& stored, const PanelDescription& fields, const Config* rolled = nullptr);

// True for "#" followed by six hexadecimal digits.
bool isHexColor(const Value& value);

}  // namespace mobris
