#pragma once
// A view's `mats` result as the editor's slot declarations. Each slot takes
// any form the built-in generators declare:
//   {id, colour, options}        a library material (options side, opacity,
//                                glow, glowIntensity)
//   {glow = c, intensity = 2}    the lamp material
//   {vertex = true, roughness, side, leaf, bark, barkTile, name}
//   {soil = true}                the potting soil
//   {clay = c, side}             the clay material in its own colour
//   {canvas = fn, size, roughness, key, name}
// and the read-only declarations the SDK's material constructors make. A
// colour text that is not "#rrggbb" falls back as in the editor's own
// materials (the first palette colour, white for glows); a value of the
// wrong type, a number out of range or an unknown form is refused.
//
// A canvas picture is painted by `fn(painter, width, height)` on a cairo
// image (software rasteriser, fixed options, so the same code paints the same
// pixels) of `size` (a number for a square, or {w, h}; 512 by default, at
// most 4096 a side), under the pack's instruction budget. The picture is kept
// per pack under its key (`key`, or the whole config when absent), so one key
// is painted once; it becomes the slot's colour texture like the editor's
// other baked pictures. The painter: fill(c[, a]) / fill(nil), stroke(c[, w[,
// a]]) / stroke(nil), alpha(a), clear(c), rect(x, y, w, h), circle(x, y, r),
// ellipse(x, y, rx, ry), line(x1, y1, x2, y2), path({{x, y}, …}, closed),
// bezier(x1, y1, c1x, c1y, c2x, c2y, x2, y2), radial(x, y, r, inner, outer),
// size(); it stops working once the picture is finished.
#include <memory>
#include <string>

#include "packs/pack_runtime.h"
#include "procedural/materials/library.h"
#include "procedural/value.h"

struct lua_State;

namespace mobris {

inline constexpr int kMaxCanvasSide = 4096;
inline constexpr int kMaxMaterialSlots = 256;
// Shapes one canvas may draw, and pixels they may cover in all.
inline constexpr long kMaxCanvasShapes = 100'000;
inline constexpr double kMaxCanvasCoverage = double(1u << 28);

// Reads the `mats` result at `index`; inside `runtime`'s protect. Throws
// PackRunError "mats: …" for anything that is not a slot declaration.
SlotMaterials readSlotMaterials(lua_State* L, int index, const std::shared_ptr<PackRuntime>& runtime,
                                const std::string& kind, const Config& config);

// Pictures the runtime's canvases have painted so far (for tests).
std::size_t paintedCanvasCount(const std::shared_ptr<PackRuntime>& runtime);

}  // namespace mobris
