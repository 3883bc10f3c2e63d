// Leaf images (256 × 512): one leaf filling the sheet, tip at the top, midrib
// down the middle, on a dark green ground that continues the leaf's margin.
// The sheet spans u in [0, 1) across and v in [0, 1) along (twice as long).
#include <cmath>

#include "tools/texbake/noise.h"
#include "tools/texbake/recipes.h"

namespace mobris::texbake {

namespace {

struct LeafStyle {
  Rgb blade;       // main leaf colour
  Rgb blade2;      // second tone for mottling
  Rgb vein;        // veins and midrib
  Rgb ground;      // background around the leaf
  int veins;       // lateral vein pairs along the leaf
  float veinSlope; // how steeply veins rise towards the tip
  float fullness;  // 0: lanceolate, 1: broad and round-shouldered
  float heart;     // notch at the base
  float gloss;     // highlight mottling strength
  std::uint32_t seed;
};

// Half width of the leaf at t (0 at the base, 1 at the tip), as a share of the sheet.
float halfWidth(const LeafStyle& s, float t) {
  if (t <= 0.0f || t >= 1.0f) return 0.0f;
  const float lance = std::pow(std::sin(kPi * std::pow(t, 0.85f)), 0.8f);
  const float broad = std::pow(std::sin(kPi * std::pow(t, 0.7f)), 0.35f);
  return 0.47f * lerp(lance, broad, s.fullness);
}

// Shared leaf painter; returns the leaf mask so recipes can add features.
float paintLeaf(const LeafStyle& st, float u, float v, Sample& s) {
  const float t = 1.0f - (v - 0.03f) / 0.94f;  // along the leaf, base at the bottom
  const float x = u - 0.5f;                   // across, 0 on the midrib
  const float ax = std::fabs(x);
  const float hw = halfWidth(st, t);
  const float edge = hw - ax;
  const float inside = smoothstep(-0.004f, 0.004f, edge);
  // Heart-shaped base: the lobes extend below the stalk.
  const float lobe = st.heart > 0 ? st.heart * (1.0f - smoothstep(0.0f, 0.12f, t)) : 0.0f;
  const float mask = clamp01(inside + lobe * smoothstep(0.02f, 0.1f, ax) * smoothstep(-0.05f, 0.0f, t));

  const float midrib = std::exp(-(x / 0.011f) * (x / 0.011f)) * smoothstep(-0.02f, 0.05f, t) *
                       (1.0f - smoothstep(0.85f, 1.0f, t));
  // Lateral veins leave the midrib and curve towards the tip near the margin.
  const float rel = hw > 1e-3f ? clamp01(ax / hw) : 1.0f;
  const float phase = t * st.veins - ax * st.veinSlope * 2.0f * (1.0f - 0.35f * rel) + 0.3f * fbm(u, v, 2, 4, 2, st.seed);
  const float vd = std::fabs(fract(phase) - 0.5f);
  const float vein = (1.0f - smoothstep(0.03f, 0.07f, vd)) * smoothstep(0.015f, 0.04f, ax) * (1.0f - 0.5f * rel);
  // Fine reticulate veinlets between the main veins.
  const Cell net = cellular(u * 40, v * 80, 40, 80, st.seed + 3, 0.9f);
  const float veinlet = 1.0f - smoothstep(0.0f, 0.08f, net.f2 - net.f1);
  const float mottle = fbm(u, v, 6, 12, 4, st.seed + 1);
  const float glossy = fbm(u, v, 3, 6, 3, st.seed + 2);

  Rgb c = mix(st.blade, st.blade2, clamp01(0.5f + 0.6f * mottle));
  c = mix(c, st.vein, clamp01(0.8f * midrib + 0.55f * vein + 0.12f * veinlet));
  c = c * (1.0f + st.gloss * 0.12f * glossy);
  // Slightly darker rim just inside the margin.
  c = c * (0.85f + 0.15f * smoothstep(0.0f, 0.03f, edge));
  s.col = mix(st.ground, c, mask);
  // Veins are sunk into the blade; the midrib stands proud underneath but reads as a groove on top.
  const float blister = 0.2f * smoothstep(0.07f, 0.3f, vd);
  s.h = mask * (0.35f + blister - 0.35f * vein - 0.5f * midrib - 0.08f * veinlet + 0.05f * mottle);
  s.rough = 0.5f;
  return mask;
}

void costela(float u, float v, Sample& s) {
  static const LeafStyle st{hex("#2f5a2a"), hex("#25491f"), hex("#6f9248"), hex("#1c2c16"), 9, 1.2f, 1.0f, 0.6f, 1.0f, 2101};
  paintLeaf(st, u, v, s);
  // Deep splits from the margin towards the midrib, between the veins.
  const float t = 1.0f - (v - 0.03f) / 0.94f;
  const float ax = std::fabs(u - 0.5f);
  const float phase = t * st.veins - ax * st.veinSlope * 2.0f * 0.8f + 0.3f * fbm(u, v, 2, 4, 2, st.seed) + 0.5f;
  const float d = std::fabs(fract(phase) - 0.5f);
  const float split = (1.0f - smoothstep(0.02f, 0.04f, d)) * smoothstep(0.22f, 0.3f, ax) * smoothstep(0.1f, 0.2f, t);
  // A row of oval holes nearer the midrib.
  const float hole = (1.0f - smoothstep(0.03f, 0.05f, std::hypot((ax - 0.16f) * 1.0f, d * 0.11f))) * smoothstep(0.1f, 0.2f, t) *
                     (1.0f - smoothstep(0.8f, 0.9f, t));
  const float cut = std::max(split, hole);
  s.col = mix(s.col, hex("#1c2c16"), cut);
  s.h *= 1.0f - cut;
}

void ficus(float u, float v, Sample& s) {
  static const LeafStyle st{hex("#2d4f22"), hex("#24421b"), hex("#8aa060"), hex("#1a2a14"), 16, 0.5f, 0.45f, 0.0f, 1.4f, 2201};
  paintLeaf(st, u, v, s);
}

void jiboia(float u, float v, Sample& s) {
  static const LeafStyle st{hex("#3f6b2a"), hex("#355c22"), hex("#7a9a4a"), hex("#1e3016"), 6, 1.6f, 0.9f, 0.7f, 1.2f, 2301};
  const float mask = paintLeaf(st, u, v, s);
  // Golden variegation in streaks that follow the veins.
  const float streak = fbm(u, v, 14, 4, 3, 2302) + 0.5f * fbm(u, v, 40, 10, 2, 2303);
  const float gold = smoothstep(0.35f, 0.7f, streak) * mask;
  s.col = mix(s.col, hex("#d6cf78"), gold * 0.85f);
}

void zamioculca(float u, float v, Sample& s) {
  static const LeafStyle st{hex("#2a4a1e"), hex("#22401a"), hex("#3e6228"), hex("#16240f"), 10, 1.0f, 0.6f, 0.0f, 2.0f, 2401};
  paintLeaf(st, u, v, s);
  s.h *= 0.4f;  // thick waxy leaflet: hardly any relief
}

void flores(float u, float v, Sample& s) {
  static const LeafStyle st{hex("#4a7a34"), hex("#3e6a2c"), hex("#8cb064"), hex("#22361a"), 7, 2.2f, 0.25f, 0.0f, 0.8f, 2501};
  paintLeaf(st, u, v, s);
}

void samambaia(float u, float v, Sample& s) {
  // A fern frond: alternate pinnae along a central rachis, each toothed.
  const float t = 1.0f - (v - 0.02f) / 0.96f;
  const float x = u - 0.5f, ax = std::fabs(x);
  const float side = x < 0 ? 0.0f : 0.5f;
  const float reach = 0.47f * std::pow(std::sin(kPi * std::pow(clamp01(t), 0.8f)), 0.6f);
  constexpr int kPinnae = 18;
  const float p = t * kPinnae - ax * 2.2f + side;  // pinnae sweep towards the tip
  const float cell = fract(p) - 0.5f;
  const float along = reach > 1e-3f ? ax / reach : 2.0f;
  const float width = 0.36f * (1.0f - along * 0.85f);
  const float tooth = 0.06f * std::fabs(std::sin(ax * 180.0f));
  const float pinna = (1.0f - smoothstep(width - tooth - 0.03f, width - tooth, std::fabs(cell))) *
                      (1.0f - smoothstep(0.95f, 1.0f, along)) * smoothstep(0.0f, 0.01f, t) * (1.0f - smoothstep(0.99f, 1.0f, t));
  const float rachis = std::exp(-(x / 0.009f) * (x / 0.009f)) * smoothstep(-0.02f, 0.0f, t) * (1.0f - smoothstep(0.97f, 1.0f, t));
  const float costa = (1.0f - smoothstep(0.0f, 0.04f, std::fabs(cell))) * pinna;
  const float mottle = fbm(u, v, 6, 12, 3, 2601);
  Rgb c = mix(hex("#3f7a2e"), hex("#4e8a38"), clamp01(0.5f + 0.6f * mottle));
  c = mix(c, hex("#7aa052"), costa * 0.6f);
  c = c * (0.8f + 0.2f * smoothstep(0.0f, 0.15f, width - std::fabs(cell)));
  const float mask = std::max(pinna, rachis);
  s.col = mix(hex("#1c3016"), mix(c, hex("#6a8a40"), rachis), mask);
  s.h = 0.4f * pinna + 0.3f * rachis - 0.2f * costa;
  s.rough = 0.6f;
}

void bonsai(float u, float v, Sample& s) {
  // Dense foliage/moss cushion, tiling both ways (the plant repeats it).
  float h = 0, shade = 0;
  for (int layer = 0; layer < 3; ++layer) {
    const int n = 10 + 8 * layer;
    const Cell c = cellular(u * n, v * 2 * n, n, 2 * n, 2701 + layer * 11u, 0.9f);
    const float dome = (1.0f - smoothstep(0.0f, 0.75f, c.f1)) * (1.0f - 0.2f * layer);
    if (dome > h) {
      h = dome;
      shade = c.id;
    }
  }
  const float needles = fbm(u, v, 128, 256, 2, 2710);
  const float tips = smoothstep(0.3f, 0.9f, needles * 0.5f + 0.5f);
  Rgb c = mix(hex("#1e3a16"), hex("#4a7a2a"), smoothstep(0.0f, 0.9f, h));
  c = mix(c, hex("#7a9a3a"), tips * h * 0.5f + shade * 0.15f);
  s.col = c;
  s.h = h + 0.25f * needles;
  s.rough = 0.8f;
}

}  // namespace

void addLeafRecipes(std::vector<Recipe>& out) {
  out.push_back({"costela", costela, 1.5f, 0});
  out.push_back({"ficus", ficus, 1.2f, 0});
  out.push_back({"jiboia", jiboia, 1.2f, 0});
  out.push_back({"zamioculca", zamioculca, 1.0f, 0});
  out.push_back({"samambaia", samambaia, 1.5f, 0});
  out.push_back({"flores", flores, 1.2f, 0});
  out.push_back({"bonsai", bonsai, 2.0f, 0});
}

}  // namespace mobris::texbake
