// Plasters, concrete, stone, clay tiles, rust and soil.
#include <cmath>

#include "tools/texbake/noise.h"
#include "tools/texbake/recipes.h"

namespace mobris::texbake {

namespace {

// The floor of u·2 picks the tile, so u = 0.26 gives x = 0.52, tx = 0 and fx = 0.52. edge is the
// distance to the nearest tile border, and grout shows where it is below about 0.012.
void clayTiles(float u, float v, Sample& s) {
  // Square terracotta tiles, two by two per repeat, in a sandy grout.
  constexpr int n = 2;
  const float x = u * n, y = v * n;
  const int tx = wrapIndex(static_cast<int>(std::floor(x)), n), ty = wrapIndex(static_cast<int>(std::floor(y)), n);
  const float fx = fract(x), fy = fract(y);
  const float edge = std::min(std::min(fx, 1.0f - fx), std::min(fy, 1.0f - fy));
  const float tileMask = smoothstep(0.012f, 0.022f, edge);
  const float bevel = smoothstep(0.012f, 0.05f, edge);
  const float id = hash01(tx, ty, 1201);
  // Each of the four tiles gets its own mottle seed, 1202 + tx + 2·ty, which spans 1202 to 1205.
  const float mottle = fbm(u, v, 6, 6, 5, 1202 + static_cast<std::uint32_t>(tx + ty * n));
  const float fire = fbm(u, v, 2, 2, 3, 1203);
  const float pits = smoothstep(0.75f, 0.9f, vfbm(u, v, 128, 128, 2, 1204));
  Rgb c = mix(hex("#b85a35"), hex("#d0804e"), clamp01(0.35f + 0.6f * id + 0.3f * mottle));
  c = mix(c, hex("#8e3f22"), smoothstep(0.2f, 0.8f, fire) * 0.35f);
  c = mix(c, hex("#6e3a24"), pits * 0.5f);
  const Rgb grout = mix(hex("#9a8c7a"), hex("#b6a894"), clamp01(0.5f + mottle));
  s.col = mix(grout, c, tileMask);
  s.h = 0.5f * bevel + 0.08f * mottle - 0.25f * pits * tileMask + 0.04f * (id - 0.5f) * tileMask;
  // Tiles are rougher inside their pits, and the grout is uniformly rough.
  s.rough = tileMask > 0.5f ? 0.82f + 0.1f * pits : 0.95f;
}

void clayPlaster(float u, float v, Sample& s) {
  // Earth plaster: trowel strokes, sand grains and chopped straw.
  // Each trowel pass runs one of two ways; neighbouring passes overlap at their edges.
  const float way = smoothstep(-0.25f, 0.25f, fbm(u, v, 3, 3, 3, 1309));
  // way blends between noise stretched along v (3 by 24) and noise stretched along u (24 by 3), so
  // neighbouring patches are trowelled in crossing directions.
  const float stroke = lerp(fbm(u, v, 3, 24, 3, 1302), fbm(u, v, 24, 3, 3, 1306), way);
  const float strokeW = fbm(u, v, 4, 4, 3, 1303);
  const float trowel = 0.6f * stroke + 0.4f * strokeW;
  const float sand = fbm(u, v, 256, 256, 2, 1304);
  const Cell st = cellular(u * 40, v * 40, 40, 40, 1305, 1.0f);
  // The distance from the sample to a line through the nearest feature point, with direction (cos
  // 20·id, sin 20·id); the cross product gives it because the direction has unit length.
  const float strawLine = std::fabs(st.dx * std::sin(st.id * 20) - st.dy * std::cos(st.id * 20));
  // Only cells with id below 0.12 carry straw, and the fibre fades out past 0.15 to 0.3 cell units
  // from the point.
  const float straw = st.id < 0.12f ? (1.0f - smoothstep(0.008f, 0.02f, strawLine)) * (1.0f - smoothstep(0.15f, 0.3f, st.f1)) : 0.0f;
  Rgb col = mix(hex("#8e6c4c"), hex("#c0a282"), clamp01(0.5f + 0.9f * trowel));
  col = mix(col, hex("#d2b98c"), straw * 0.7f);
  s.col = col * (0.97f + 0.04f * sand);
  s.h = 0.2f * trowel + 0.1f * sand + 0.15f * straw;
  s.rough = 0.95f;
}

void whitePlaster(float u, float v, Sample& s) {
  const float broad = fbm(u, v, 3, 3, 5, 1401);
  const float trowel = ridged(u, v, 4, 4, 4, 1402);
  const float fine = fbm(u, v, 192, 192, 2, 1403);
  // Only near-peak ridges, above 0.93, become hairline cracks, which darken and lower the relief.
  const float hair = smoothstep(0.93f, 0.99f, ridged(u, v, 6, 6, 5, 1404));
  Rgb c = mix(hex("#dedbd3"), hex("#f0eee8"), clamp01(0.55f + 0.5f * broad));
  // Squaring the trowel ridges keeps weak ridges close to zero, so only strong ones darken.
  c = mix(c, hex("#c9c4b8"), trowel * trowel * 0.25f + hair * 0.3f);
  s.col = c * (0.98f + 0.03f * fine);
  s.h = 0.2f * broad + 0.12f * trowel * trowel + 0.03f * fine - 0.1f * hair;
  s.rough = 0.85f + 0.1f * fine;
}

void whiteStucco(float u, float v, Sample& s) {
  // Knock-down stucco: flattened blobs with crisp edges.
  const float blobs = fbm(u, v, 10, 10, 4, 1501);
  // Blob tops flatten into plateaus above about 0.25, which gives the crisp knock-down edges.
  const float top = smoothstep(0.05f, 0.25f, blobs);
  const float grains = fbm(u, v, 160, 160, 2, 1502);
  Rgb c = mix(hex("#d6d2c8"), hex("#f2f0ea"), 0.4f + 0.6f * top);
  s.col = c * (0.97f + 0.04f * grains);
  s.h = 0.6f * top + 0.2f * blobs + 0.06f * grains;
  s.rough = 0.92f;
}

void brushedConcrete(float u, float v, Sample& s) {
  const float mottle = fbm(u, v, 3, 3, 5, 1601);
  const float brush = fbm(u, v, 6, 320, 2, 1602);  // fine lines across, dragged along u
  const float aggregate = fbm(u, v, 48, 48, 3, 1603);
  const Cell p = cellular(u * 90, v * 90, 90, 90, 1604, 1.0f);
  // A quarter of the cells hold a pore. Scaling f1 by 0.6 + 2·id makes low-id pores larger: id
  // 0.05 stays fully open up to f1 ≈ 0.086, while id 0.2 does so only up to 0.06.
  const float pore = p.id < 0.25f ? 1.0f - smoothstep(0.06f, 0.16f, p.f1 * (0.6f + p.id * 2.0f)) : 0.0f;
  Rgb c = mix(hex("#6c6b67"), hex("#8e8c86"), clamp01(0.5f + 0.6f * mottle + 0.15f * aggregate));
  c = mix(c, hex("#3c3b39"), pore * 0.7f);
  s.col = c * (0.96f + 0.06f * brush);
  s.h = 0.15f * brush + 0.1f * aggregate - 0.6f * pore;
  s.rough = 0.9f - 0.08f * mottle + 0.08f * pore;
}

void tigerRock(float u, float v, Sample& s) {
  // Banded stone: warped layers of brown, grey and black.
  const float warp = fbm(u, v, 2, 2, 4, 1701);
  // Gives five bands down each tile. The warp noise is periodic, so the bands still line up across
  // the tile seam.
  const float t = v * 5 + u * 0 + 0.9f * warp + 0.15f * fbm(u, v, 8, 8, 3, 1702);
  const float band = fract(t);
  const float layer = std::sin(kTau * t * 3) * 0.5f + 0.5f;
  const float grain = fbm(u, v, 200, 200, 2, 1703);
  Rgb c = mix(hex("#5a4032"), hex("#9a7a5e"), smoothstep(0.2f, 0.6f, band));
  c = mix(c, hex("#77736e"), smoothstep(0.55f, 0.75f, band) * (1.0f - smoothstep(0.85f, 0.95f, band)));
  // Each band starts with a dark seam over its first 0.08.
  c = mix(c, hex("#2a2624"), (1.0f - smoothstep(0.0f, 0.08f, band)) * 0.8f + layer * 0.1f);
  s.col = c * (0.92f + 0.12f * grain);
  s.h = 0.1f * layer + 0.08f * grain + 0.15f * warp;
  s.rough = 0.7f + 0.15f * grain;
}

void sandstoneCracks(float u, float v, Sample& s) {
  // The warped coordinates may leave [0, 1); cellular still tiles because it wraps cell indices by
  // its period of 5 or 13.
  const float wu = u + 0.02f * fbm(u, v, 6, 6, 3, 1801);
  const float wv = v + 0.02f * fbm(u, v, 6, 6, 3, 1802);
  const Cell c = cellular(wu * 5, wv * 5, 5, 5, 1803, 0.9f);
  // f2 − f1 is small only near cell borders, which draws the crack lines about 0.035 cell units
  // wide.
  const float crack = 1.0f - smoothstep(0.0f, 0.035f, c.f2 - c.f1);
  const Cell c2 = cellular(wu * 13, wv * 13, 13, 13, 1804, 0.9f);
  // The finer crack network appears only where the low-frequency mask noise is high, so it shows
  // in patches.
  const float fine = (1.0f - smoothstep(0.0f, 0.03f, c2.f2 - c2.f1)) * smoothstep(0.4f, 0.7f, fbm(u, v, 4, 4, 2, 1805) * 0.5f + 0.5f);
  const float sand = fbm(u, v, 320, 320, 2, 1806);
  const float layer = fbm(u, v, 2, 12, 3, 1807);
  Rgb col = mix(hex("#b08a5c"), hex("#c9ab80"), clamp01(0.5f + 0.5f * layer + 0.2f * (c.id - 0.5f)));
  col = mix(col, hex("#4a3526"), crack * 0.85f + fine * 0.5f);
  s.col = col * (0.93f + 0.1f * sand);
  s.h = 0.15f * layer + 0.1f * sand - 0.8f * crack - 0.35f * fine + 0.1f * c.id;
  s.rough = 0.95f;
}

void rust(float u, float v, Sample& s) {
  // Weathered (corten) steel: a dense, dull oxide layer mottled from dark
  // purplish brown to powdery orange, with a fine granular speckle, faint
  // streaks where water ran down, a few pits, and rare flecks where a scale
  // came off and the bare steel shows.
  const float blotch = fbm(u, v, 3, 3, 5, 1901);
  const float patch = fbm(u, v, 9, 9, 4, 1902);
  const float grain = fbm(u, v, 192, 192, 2, 1903);
  const float speck = vfbm(u, v, 128, 128, 2, 1909);
  const float streak = fbm(u, v, 28, 2, 4, 1906);
  const Cell pit = cellular(u * 48, v * 48, 48, 48, 1904, 1.0f);
  // Pits sit in 30% of the 48-per-tile cells.
  const float pits = pit.id < 0.3f ? 1.0f - smoothstep(0.04f, 0.16f, pit.f1) : 0.0f;
  const Cell scale = cellular(u * 18, v * 18, 18, 18, 1905, 0.9f);
  const float ragged = 0.3f * fbm(u, v, 40, 40, 3, 1907);
  // Bare steel shows in 8% of the scale cells; the ragged noise added to f1 roughens the edge of
  // each flake.
  const float bare = scale.id < 0.08f ? 1.0f - smoothstep(0.16f, 0.24f, scale.f1 + ragged) : 0.0f;
  const float powder = smoothstep(0.55f, 0.85f, speck);

  Rgb c = mix(hex("#45251a"), hex("#7a3e22"), clamp01(0.5f + 1.1f * blotch));
  c = mix(c, hex("#a65a2a"), smoothstep(-0.05f, 0.5f, patch) * 0.7f);
  c = mix(c, hex("#b86a32"), powder * 0.55f);
  c = mix(c, hex("#3c2119"), smoothstep(0.15f, 0.75f, streak) * 0.3f);
  c = mix(c, hex("#27150f"), pits * 0.7f);
  c = c * (0.9f + 0.16f * grain);
  s.col = mix(c, hex("#3e3834") * (0.9f + 0.2f * grain), bare * 0.85f);
  s.h = 0.3f * blotch + 0.2f * patch + 0.3f * speck + 0.1f * grain - 0.45f * pits - 0.25f * bare;
  // Powder raises roughness from 0.86 towards 1, and bare steel pulls it towards 0.5, where it
  // also becomes metallic.
  s.rough = lerp(lerp(0.86f, 1.0f, powder), 0.5f, bare);
  s.metal = bare;
}

void farmSoil(float u, float v, Sample& s) {
  // Loose dark earth: crumbs, clods, small pebbles and bits of straw.
  const Cell clod = cellular(u * 14, v * 14, 14, 14, 2001, 1.0f);
  const float clodH = 1.0f - smoothstep(0.1f, 0.7f, clod.f1);
  const Cell crumb = cellular(u * 70, v * 70, 70, 70, 2002, 1.0f);
  const float crumbH = 1.0f - smoothstep(0.05f, 0.6f, crumb.f1);
  const Cell peb = cellular(u * 24, v * 24, 24, 24, 2003, 0.8f);
  // Pebbles sit in 10% of the cells, so peb.id stays below 0.1 wherever pebble is non-zero.
  const float pebble = peb.id < 0.1f ? 1.0f - smoothstep(0.12f, 0.2f, peb.f1) : 0.0f;
  const float moist = fbm(u, v, 3, 3, 4, 2004);
  const float fine = fbm(u, v, 256, 256, 2, 2005);
  // Dark gaps follow the crumb borders, where f2 − f1 is small.
  const float gaps = 1.0f - smoothstep(0.0f, 0.12f, crumb.f2 - crumb.f1);
  const float dry = smoothstep(0.55f, 0.9f, crumb.id) * crumbH;
  Rgb c = mix(hex("#2e1f16"), hex("#6a4c36"), clamp01(0.2f + 0.35f * clodH + 0.35f * crumbH + 0.2f * moist));
  c = mix(c, hex("#8a6c50"), dry * 0.5f);
  c = mix(c, hex("#1a110c"), gaps * 0.3f);
  // Because peb.id is below 0.1 here, peb.id·5.5 ranges from 0 to 0.55 between the two pebble
  // greys.
  c = mix(c, mix(hex("#5e5044"), hex("#857560"), peb.id * 5.5f), pebble);
  s.col = c * (0.92f + 0.1f * fine);
  s.h = 0.45f * clodH + 0.3f * crumbH + 0.5f * pebble + 0.05f * fine - 0.1f * gaps;
  s.rough = pebble > 0.5f ? 0.7f : 0.95f - 0.1f * moist;
}

}  // namespace

// Appends the nine mineral sets in a fixed order. The two numbers are each recipe's normalStrength
// and cavity.
void addMineralRecipes(std::vector<Recipe>& out) {
  out.push_back({"clay_floor_001", clayTiles, 1.5f, 1.5f});
  out.push_back({"clay_plaster", clayPlaster, 1.0f, 0.8f});
  out.push_back({"white_plaster_02", whitePlaster, 0.6f, 0.5f});
  out.push_back({"white_stucco", whiteStucco, 1.5f, 1.0f});
  out.push_back({"brushed_concrete", brushedConcrete, 1.0f, 1.0f});
  out.push_back({"tiger_rock", tigerRock, 0.8f, 0.8f});
  out.push_back({"sandstone_cracks", sandstoneCracks, 2.0f, 1.5f});
  out.push_back({"rust_coarse_01", rust, 1.5f, 1.2f});
  out.push_back({"farm_soil", farmSoil, 2.5f, 1.5f});
}

}  // namespace mobris::texbake
