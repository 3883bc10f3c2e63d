// Tree barks for trunks and branches; the trunk runs down the image (v).
#include <cmath>

#include "tools/texbake/noise.h"
#include "tools/texbake/recipes.h"

namespace mobris::texbake {

namespace {

// Common brown bark: long vertical ridges split by deep furrows.
void brownBark(float u, float v, Sample& s) {
  // Warping u with noise before the cellular lookup makes the furrows between cells waver instead
  // of running straight.
  const float wx = u + 0.04f * fbm(u, v, 4, 2, 3, 801);
  // Scaling u by 9 and v by 3 packs three times as many cells across as down, stretching them
  // along the trunk.
  const Cell c = cellular(wx * 9, v * 3, 9, 3, 802, 0.9f, 1.0f, 0.25f);
  const float edge = c.f2 - c.f1;
  const float ridge = smoothstep(0.0f, 0.35f, edge);
  const float rough = fbm(u, v, 24, 12, 4, 803);
  const float fine = fbm(u, v, 96, 48, 2, 804);
  // Height adds the ridge, coarse and fine noise and a per-cell offset; render turns it into
  // normals and cavity occlusion.
  s.h = ridge * (0.8f + 0.2f * rough) + 0.12f * fine + 0.05f * c.id;
  Rgb top = mix(hex("#7a5a42"), hex("#8e735c"), clamp01(0.5f + 0.5f * rough));
  top = mix(top, hex("#5e4535"), c.id * 0.4f);
  // Low ridge values keep the dark furrow colour, which fades into the top colour as the ridge
  // rises.
  s.col = mix(hex("#2a1c14"), top, smoothstep(0.05f, 0.6f, ridge)) * (0.92f + 0.1f * fine);
  s.rough = 0.9f - 0.05f * ridge;
}

// Willow: a diamond net of deep interlacing furrows, grey-brown.
void willowBark(float u, float v, Sample& s) {
  const float wx = u + 0.03f * fbm(u, v, 3, 3, 3, 811);
  // Two |sin| bands slanted in opposite directions by the ±v term; their minimum is near zero
  // wherever either band crosses zero, which draws both families of crossing furrows.
  const float a = std::fabs(std::sin(kPi * (wx * 12 + v * 2 + 0.9f * fbm(u, v, 6, 2, 3, 812))));
  const float b = std::fabs(std::sin(kPi * (wx * 12 - v * 2 + 0.9f * fbm(u, v, 6, 2, 3, 813))));
  const float furrow = std::min(a, b);
  const float ridge = smoothstep(0.05f, 0.55f, furrow);
  const float n = fbm(u, v, 32, 8, 4, 814);
  s.h = ridge * (0.85f + 0.15f * n) + 0.08f * fbm(u, v, 128, 32, 2, 815);
  const Rgb top = mix(hex("#8a8070"), hex("#6e6152"), clamp01(0.5f + 0.6f * n));
  s.col = mix(hex("#2b241e"), top, smoothstep(0.0f, 0.7f, ridge));
  s.rough = 0.92f;
}

// Pine: thick reddish plates, flaking in layers, separated by black cracks.
void pineBark(float u, float v, Sample& s) {
  const float wx = u + 0.03f * fbm(u, v, 4, 4, 3, 821);
  const float wy = v + 0.03f * fbm(u, v, 4, 4, 3, 822);
  const Cell c = cellular(wx * 6, wy * 4, 6, 4, 823, 0.9f, 1.0f, 0.55f);
  const float edge = c.f2 - c.f1;
  const float plate = smoothstep(0.0f, 0.12f, edge);
  // Layered flakes: terraces inside each plate.
  const float layer = fract((c.f1 * 2.2f + 0.3f * fbm(u, v, 16, 16, 2, 824)) * 3.0f);
  const float n = fbm(u, v, 48, 32, 3, 825);
  s.h = plate * (0.7f + 0.2f * layer + 0.1f * n) + 0.3f * c.id * plate;
  Rgb face = mix(hex("#8a5236"), hex("#b07650"), c.id);
  face = mix(face, hex("#6a3f2a"), layer * 0.35f);
  face = mix(face, hex("#9a8a7c"), smoothstep(0.3f, 0.8f, n) * 0.25f);  // grey weathering
  s.col = mix(hex("#1e1410"), face, plate);
  s.rough = 0.9f;
}

// Palm: rings of old leaf bases with crossing fibres.
void palmBark(float u, float v, Sample& s) {
  constexpr int kRows = 8;
  const float y = v * kRows + 0.15f * fbm(u, v, 4, 2, 2, 831);
  const float row = fract(y);
  // For negative y, ri % 2 is -1, and the -0.5 offset lands on the same fract as +0.5, so the row
  // alternation holds on both sides of zero.
  const int ri = static_cast<int>(std::floor(y));
  // Leaf bases: scallops offset on alternate rows.
  const float x = u * 5 + (ri % 2) * 0.5f;
  const float fx = fract(x) - 0.5f;
  // fx runs from -0.5 to 0.5 across each scallop, so the threshold is 0.55 at its centre and 0 at
  // its edges, which rounds its lower edge.
  const float scallop = row - 0.55f * (1.0f - 4.0f * fx * fx);
  // The second factor fades the base out over the last 15% of each row, leaving a gap before the
  // next ring.
  const float base = smoothstep(-0.15f, 0.25f, scallop) * (1.0f - smoothstep(0.85f, 1.0f, row));
  // Criss-cross fibre mesh.
  const float f1 = std::fabs(std::sin(kPi * (u * 60 + v * 30)));
  const float f2 = std::fabs(std::sin(kPi * (u * 60 - v * 30)));
  // Starting at 0.8, the smoothstep keeps only the tops of each |sin|, thin diagonal lines; max
  // joins the two slants into a mesh.
  const float fibre = std::max(smoothstep(0.8f, 1.0f, f1), smoothstep(0.8f, 1.0f, f2));
  const float n = fbm(u, v, 16, 16, 3, 832);
  s.h = 0.7f * base + 0.25f * fibre * (1.0f - base) + 0.1f * n;
  Rgb c = mix(hex("#4a3a2c"), hex("#8c7660"), base);
  c = mix(c, hex("#a08a70"), fibre * (1.0f - base) * 0.6f);
  s.col = c * (0.9f + 0.15f * n);
  s.rough = 0.9f;
}

// Cherry (sakura): smooth, reddish grey with horizontal lenticels.
void sakuraBark(float u, float v, Sample& s) {
  const float band = fbm(u, v, 1, 16, 3, 841);
  const float n = fbm(u, v, 8, 8, 4, 842);
  const Cell c = cellular(u * 10, v * 28, 10, 28, 843, 0.9f, 0.25f, 1.0f);
  const float lenticel = 1.0f - smoothstep(0.1f, 0.2f, c.f1 * (0.7f + c.id));
  const float ring = smoothstep(0.3f, 0.9f, band * 0.5f + 0.5f);
  Rgb col = mix(hex("#6e4a40"), hex("#8a6a60"), clamp01(0.5f + 0.5f * n));
  col = mix(col, hex("#5a3a32"), ring * 0.35f);
  col = mix(col, hex("#b8a898"), smoothstep(0.4f, 0.9f, fbm(u, v, 4, 6, 3, 844)) * 0.35f);
  col = mix(col, hex("#3a2a24"), lenticel * 0.8f);
  s.col = col;
  // Lenticels subtract up to 0.5 from the height, so they bake as pits that are also darker and
  // rougher.
  s.h = 0.2f * n + 0.3f * ring - 0.5f * lenticel + 0.05f * fbm(u, v, 128, 64, 2, 845);
  s.rough = 0.6f + 0.2f * lenticel;
}

}  // namespace

// Appends in a fixed order; the names are the keys bakeSet looks up, and the sakura recipe gets
// smaller tuning numbers than the other four.
void addBarkRecipes(std::vector<Recipe>& out) {
  out.push_back({"bark_brown_02", brownBark, 4.0f, 1.5f});
  out.push_back({"bark_willow", willowBark, 4.0f, 1.5f});
  out.push_back({"pine_bark", pineBark, 4.0f, 1.5f});
  out.push_back({"palm_tree_bark", palmBark, 4.0f, 1.5f});
  out.push_back({"sakura_bark", sakuraBark, 1.5f, 1.0f});
}

}  // namespace mobris::texbake
