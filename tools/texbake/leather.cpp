// Leathers: natural grain, aged brown hide and the synthetic leather.
#include <cmath>

#include "tools/texbake/noise.h"
#include "tools/texbake/recipes.h"

namespace mobris::texbake {

namespace {

// Pebble grain: rounded cells parted by fine creases, plus larger wrinkles.
float pebble(float u, float v, int n, std::uint32_t seed, float& crease) {
  // Both lookup coordinates are offset by fbm scaled to a quarter of one grain cell, so the cells
  // lose a regular lattice look.
  const float wu = u + 0.25f / n * fbm(u, v, n / 4, n / 4, 2, seed + 1);
  const float wv = v + 0.25f / n * fbm(u, v, n / 4, n / 4, 2, seed + 2);
  const Cell c = cellular(wu * n, wv * n, n, n, seed, 0.95f);
  // Crease is 1 where c.f2 equals c.f1 and falls to 0 once they differ by 0.12.
  crease = 1.0f - smoothstep(0.0f, 0.12f, c.f2 - c.f1);
  const float dome = 1.0f - smoothstep(0.0f, 0.9f, c.f1);
  // Height mixes a dome that falls with c.f1 and lifts away from the creases.
  return 0.6f * dome + 0.4f * (1.0f - crease);
}

void leatherWhite(float u, float v, Sample& s) {
  float crease = 0;
  const float grain = pebble(u, v, 72, 1101, crease);
  const float wrinkle = ridged(u, v, 4, 4, 4, 1102);
  const float tone = fbm(u, v, 3, 3, 4, 1103);
  Rgb c = mix(hex("#e6dfd2"), hex("#f3eee6"), clamp01(0.5f + 0.5f * tone));
  // Squaring the wrinkle makes only the deep folds darken noticeably.
  c = mix(c, hex("#b9ad9a"), crease * 0.45f + wrinkle * wrinkle * 0.15f);
  s.col = c;
  // Squared wrinkles are subtracted, so folds sink below the pebble grain.
  s.h = grain * 0.5f - 0.35f * wrinkle * wrinkle;
  s.rough = 0.55f + 0.2f * crease;
}

void brownLeather(float u, float v, Sample& s) {
  float crease = 0;
  const float grain = pebble(u, v, 96, 1111, crease);
  const float wrinkle = ridged(u, v, 5, 5, 4, 1112);
  // Wear is 0 below fbm 0.1 and 1 above 0.7.
  const float wear = smoothstep(0.1f, 0.7f, fbm(u, v, 3, 3, 5, 1113));
  const float patina = fbm(u, v, 12, 12, 3, 1114);
  Rgb c = mix(hex("#5a3118"), hex("#7e4a28"), clamp01(0.5f + 0.5f * patina));
  c = mix(c, hex("#a06a3e"), wear * 0.55f);  // rubbed lighter where worn
  c = mix(c, hex("#2a170c"), crease * 0.5f + wrinkle * wrinkle * 0.3f);
  s.col = c;
  s.h = grain * 0.45f - 0.4f * wrinkle * wrinkle;
  // Creases are rougher, and worn spots are smoother by up to 0.1.
  s.rough = 0.5f + 0.15f * crease - 0.1f * wear;
}

void syntheticLeather(float u, float v, Sample& s) {
  // Even embossed grain, no wear: the tell-tale of a coated fabric.
  float crease = 0;
  // The finest of the three grains (128 cells), with no wrinkle or wear layer.
  const float grain = pebble(u, v, 128, 1121, crease);
  const float tone = fbm(u, v, 2, 2, 3, 1122);
  Rgb c = mix(hex("#2c2a2a"), hex("#3a3736"), clamp01(0.5f + 0.4f * tone));
  c = mix(c, hex("#141313"), crease * 0.5f);
  s.col = c;
  s.h = grain * 0.45f;
  // Less rough overall than the two leathers above.
  s.rough = 0.45f + 0.15f * crease;
}

}  // namespace

// Appends the three leather recipes in this order.
void addLeatherRecipes(std::vector<Recipe>& out) {
  out.push_back({"leather_white", leatherWhite, 1.5f, 0.8f});
  out.push_back({"brown_leather", brownLeather, 1.5f, 0.8f});
  out.push_back({"fabric_leather_02", syntheticLeather, 1.3f, 0.8f});
}

}  // namespace mobris::texbake
