// Wood veneers, plywood and bamboo. The grain runs down the image (v).
#include <cmath>

#include "tools/texbake/noise.h"
#include "tools/texbake/recipes.h"

namespace mobris::texbake {

namespace {

struct WoodStyle {
  Rgb early;        // light springwood
  Rgb late;         // darker summerwood band
  Rgb pore;         // pores and fibre streaks
  int rings;        // growth rings across one tile
  float warp;       // slow wobble of the rings
  float figure;     // large-scale flame figure
  float contrast;   // share of the late colour in the bands
  float pores;      // strength of the open pores
  float rough;      // base roughness
  std::uint32_t seed;
  float wiggle = 0.15f;  // small waves in the rings
};

void wood(const WoodStyle& w, float u, float v, Sample& s) {
  const std::uint32_t sd = w.seed;
  const float wobble = fbm(u, v, 3, 1, 2, sd);
  const float flame = fbm(u, v, 1, 1, 2, sd + 7);
  const float t = u * w.rings + w.warp * wobble + w.figure * flame + w.wiggle * fbm(u, v, 24, 3, 2, sd + 11);
  const float p = fract(t);
  // Late wood: a sharp rise then a soft fall into the next ring.
  const float late = smoothstep(0.45f, 0.82f, p) * (1.0f - smoothstep(0.86f, 1.0f, p));
  // Long fibres: many cells across, few along the grain.
  const float fibre = fbm(u, v, 192, 3, 3, sd + 3);
  const float pore = smoothstep(0.62f, 0.85f, vfbm(u, v, 384, 12, 2, sd + 5)) * w.pores;
  const float tone = 1.0f + 0.07f * fbm(u, v, 2, 2, 2, sd + 9);
  Rgb c = mix(w.early, w.late, clamp01(late * w.contrast + 0.12f * fibre));
  c = mix(c, w.pore, clamp01(pore * 0.8f + std::max(0.0f, fibre) * 0.12f));
  s.col = c * tone;
  s.h = -0.35f * late - 0.9f * pore + 0.08f * fibre;
  s.rough = w.rough + 0.12f * pore - 0.06f * late;
}

void oak(float u, float v, Sample& s) {
  static const WoodStyle w{hex("#c89a5e"), hex("#8f6233"), hex("#5e3d1f"), 7, 0.6f, 1.6f, 0.75f, 0.8f, 0.62f, 101};
  wood(w, u, v, s);
}
void whiteOak(float u, float v, Sample& s) {
  static const WoodStyle w{hex("#cdbda2"), hex("#9d8b70"), hex("#8a7a64"), 9, 0.5f, 1.2f, 0.7f, 0.55f, 0.66f, 202, 0.08f};
  wood(w, u, v, s);
}
void walnut(float u, float v, Sample& s) {
  static const WoodStyle w{hex("#6e4632"), hex("#3b2418"), hex("#24160f"), 7, 0.7f, 1.4f, 0.85f, 0.5f, 0.55f, 303, 0.06f};
  wood(w, u, v, s);
}
void teak(float u, float v, Sample& s) {
  static const WoodStyle w{hex("#b9844c"), hex("#7c5128"), hex("#4f3218"), 12, 0.35f, 0.7f, 0.6f, 0.45f, 0.55f, 404, 0.05f};
  wood(w, u, v, s);
  // Teak's dark mineral streaks along the grain.
  const float streak = smoothstep(0.55f, 0.8f, fbm(u, v, 10, 1, 3, 405) * 0.5f + 0.5f);
  s.col = mix(s.col, hex("#5a3a1c"), streak * 0.45f);
}
void cherry(float u, float v, Sample& s) {
  static const WoodStyle w{hex("#c98a5c"), hex("#9a5634"), hex("#6e3a22"), 11, 0.3f, 0.55f, 0.55f, 0.25f, 0.5f, 505, 0.04f};
  wood(w, u, v, s);
}
void plywood(float u, float v, Sample& s) {
  // Rotary-cut birch face: broad, soft, irregular figure.
  static const WoodStyle w{hex("#d6b488"), hex("#b58c5e"), hex("#8f6a44"), 3, 1.4f, 2.6f, 0.45f, 0.15f, 0.7f, 606};
  wood(w, u, v, s);
  // Small dark knots, the occasional plug patch.
  const Cell k = cellular(u * 3, v * 3, 3, 3, 607, 0.8f);
  if (k.id < 0.35f) {
    const float knot = 1.0f - smoothstep(0.02f, 0.05f, k.f1 * (0.8f + k.id));
    s.col = mix(s.col, hex("#6b4a2c"), knot * 0.8f);
    s.h -= knot * 0.3f;
  }
}
void bamboo(float u, float v, Sample& s) {
  // Vertical strips glued side by side, each with its own nodes.
  constexpr int kStrips = 10;
  const float x = u * kStrips;
  const int strip = static_cast<int>(x) % kStrips;
  const float fx = fract(x);
  const float shade = hash01(strip, 0, 701);
  Rgb c = mix(hex("#d8bd8a"), hex("#c49a5e"), shade);
  const float fibre = fbm(u, v, 256, 2, 3, 703);
  c = mix(c, hex("#9a7442"), clamp01(0.25f + 0.35f * fibre) * 0.35f);
  // Node ring: a narrow darker band with a slight ridge, two per strip.
  float node = 0;
  for (int j = 0; j < 2; ++j) {
    const float nv = fract(hash01(strip, j + 1, 702) * 0.5f + j * 0.5f);
    float d = fract(v - nv);
    d = std::min(d, 1.0f - d);
    node = std::max(node, 1.0f - smoothstep(0.004f, 0.018f, d));
  }
  c = mix(c, hex("#8a6334"), node * 0.7f);
  const float edge = 1.0f - smoothstep(0.0f, 0.02f, std::min(fx, 1.0f - fx));
  c = mix(c, hex("#6e4e2a"), edge * 0.8f);
  s.col = c;
  s.h = 0.25f * node - 0.6f * edge + 0.06f * fibre;
  s.rough = 0.5f + 0.1f * node;
}

}  // namespace

void addWoodRecipes(std::vector<Recipe>& out) {
  out.push_back({"oak_veneer_01", oak, 1.2f, 2.0f});
  out.push_back({"white_oak_veneer", whiteOak, 1.2f, 2.0f});
  out.push_back({"dark_wood", walnut, 1.0f, 2.0f});
  out.push_back({"teak_veneer", teak, 1.0f, 2.0f});
  out.push_back({"cherry_veneer", cherry, 0.8f, 2.0f});
  out.push_back({"bamboo_veneer", bamboo, 1.5f, 2.0f});
  out.push_back({"plywood", plywood, 0.8f, 2.0f});
}

}  // namespace mobris::texbake
