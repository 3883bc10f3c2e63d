// Woven, knitted and pile fabrics. Warp threads run down the image (v),
// weft threads across it (u).
#include <cmath>

#include "tools/texbake/noise.h"
#include "tools/texbake/recipes.h"

namespace mobris::texbake {

namespace {

// Elliptic cross-section of a thread: 1 on its axis, 0 at its edge.
float threadProfile(float t, float halfWidth) {
  // d is the signed distance from the thread axis in half-widths, e.g. halfWidth 0.44 and t 0.72
  // give d 0.5 and a profile of about 0.87.
  const float d = (t - 0.5f) / halfWidth;
  return d >= 1.0f ? 0.0f : std::sqrt(1.0f - d * d);
}

struct WeavePoint {
  // Filled by weave: h rises towards 1 on the middle of a long float; bulge makes its ends about
  // 0.35 + 0.65·0.55.
  float h = 0;        // relief, 0 in the gaps, about 1 on top of a float
  // After weave returns, this tells which thread is visible at the point, not only which one lies
  // on top at the crossing.
  bool warpTop = false;
  // Indices of the crossing cell, taken from floor(u·n) and floor(v·n) through wrapIndex.
  int col = 0, row = 0;
  float gap = 0;      // 1 where neither thread covers (open weave)
};

// A woven structure with n threads per tile each way; over(col, row) tells
// whether the warp thread lies on top. Floats bulge over their whole length.
template <class Over>
WeavePoint weave(float u, float v, int n, Over over, float warpHalf, float weftHalf) {
  WeavePoint w;
  const float x = u * n, y = v * n;
  w.col = wrapIndex(static_cast<int>(std::floor(x)), n);
  w.row = wrapIndex(static_cast<int>(std::floor(y)), n);
  const float fx = fract(x), fy = fract(y);
  // The pattern function is called with column first, then row.
  w.warpTop = over(w.col, w.row);
  // Length of the float through this cell and the position along it.
  int before = 0, after = 0;
  // Counts neighbouring crossings where the same thread stays on top, up to six each way, so a
  // float spans 1 to 13 cells. A warp float is followed along its column, a weft float along its
  // row.
  if (w.warpTop) {
    while (before < 6 && over(w.col, wrapIndex(w.row - before - 1, n))) ++before;
    while (after < 6 && over(w.col, wrapIndex(w.row + after + 1, n))) ++after;
  } else {
    while (before < 6 && !over(wrapIndex(w.col - before - 1, n), w.row)) ++before;
    while (after < 6 && !over(wrapIndex(w.col + after + 1, n), w.row)) ++after;
  }
  const float len = static_cast<float>(before + after + 1);
  // Position along the whole float in [0,1]. E.g. in denim's 3/1 twill, the middle of a three-cell
  // warp float has before = after = 1, so fy 0.5 gives along 0.5 and bulge 1.
  const float along = ((w.warpTop ? fy : fx) + before) / len;
  // Bulge is 0.55 at the ends of a float and 1 at its middle, so long floats dome.
  const float bulge = 0.55f + 0.45f * std::sin(kPi * along);
  const float warpP = threadProfile(fx, warpHalf);
  const float weftP = threadProfile(fy, weftHalf);
  // Where the top thread's profile is zero, the relief falls to the under thread at 0.3 scale.
  if (w.warpTop) {
    w.h = warpP > 0 ? 0.35f + 0.65f * warpP * bulge : 0.3f * weftP;
    // warpTop is reset to the thread actually seen at this point, which recipes use to choose warp
    // or weft colour.
    w.warpTop = warpP > 0 || weftP <= 0;
  } else {
    w.h = weftP > 0 ? 0.35f + 0.65f * weftP * bulge : 0.3f * warpP;
    w.warpTop = !(weftP > 0) && warpP > 0;
  }
  // Gap is 1 only where neither profile covers the point.
  w.gap = (warpP <= 0 && weftP <= 0) ? 1.0f : 0.0f;
  return w;
}

// Plain weave: the warp lies on top wherever column + row is even, a checkerboard.
auto plain = [](int c, int r) { return ((c + r) & 1) == 0; };

// Slub: slow thickness and tone change along one thread.
float slub(int thread, float along, int period, std::uint32_t seed) {
  // The thread index is the second noise coordinate, so each thread samples its own line of noise
  // along its length.
  return valueNoise(along * period, static_cast<float>(thread), period, 1 << 20, seed);
}

void roughLinen(float u, float v, Sample& s) {
  constexpr int n = 96;
  const WeavePoint w = weave(u, v, n, plain, 0.44f, 0.44f);
  // A warp point belongs to its column and a weft point to its row; along follows the same choice.
  const int thread = w.warpTop ? w.col : w.row;
  const float along = w.warpTop ? v : u;
  // Weft indices are offset by 4096 so that warp thread k and weft thread k get different slubs.
  const float sl = smoothstep(0.3f, 0.8f, slub(thread + (w.warpTop ? 0 : 4096), along, 6, 901));
  const float tone = hash01(thread, w.warpTop ? 1 : 2, 902);
  Rgb c = mix(hex("#bfb39c"), hex("#e4ddd0"), clamp01(0.35f * tone + 0.65f * sl));
  // Low relief (gaps and under-threads) darkens towards the shadow tone by up to 30%.
  c = mix(c, hex("#8c8170"), (1.0f - w.h) * 0.3f);
  s.col = c * (0.95f + 0.08f * fbm(u, v, 4, 4, 2, 903));
  s.h = w.h * (0.8f + 0.4f * sl);
  s.rough = 0.95f;
}

void denim(float u, float v, Sample& s) {
  constexpr int n = 128;
  // 3/1 twill: the indigo warp floats over three weft picks.
  auto over = [](int c, int r) { return ((c + r) & 3) != 3; };
  const WeavePoint w = weave(u, v, n, over, 0.46f, 0.4f);
  const float fade = fbm(u, v, 3, 3, 4, 911);
  // Slub is taken per warp column along v, so only the indigo threads vary along their length.
  const float sl = slub(w.col, v, 10, 912);
  Rgb warp = mix(hex("#2a3f66"), hex("#4d6d99"), clamp01(0.4f * sl + 0.5f + 0.35f * fade));
  // The weft colour is fixed per row by a hash.
  Rgb weft = mix(hex("#c8c6bc"), hex("#e4e2da"), hash01(w.row, 0, 913));
  Rgb c = w.warpTop ? warp : weft;
  c = mix(c, hex("#1a2338"), (1.0f - w.h) * 0.5f);
  s.col = c;
  s.h = w.h;
  s.rough = 0.95f;
}

void hessian(float u, float v, Sample& s) {
  constexpr int n = 40;
  // Both lookup coordinates get a small fbm offset, so the coarse 40-thread weave does not run
  // perfectly straight.
  const float wu = u + 0.004f * fbm(u, v, 8, 8, 2, 921);
  const float wv = v + 0.004f * fbm(u, v, 8, 8, 2, 922);
  // Half-widths below 0.5 leave open gaps between threads; the gaps are then darkened, sunk and
  // occluded.
  const WeavePoint w = weave(wu, wv, n, plain, 0.36f, 0.34f);
  const int thread = w.warpTop ? w.col : w.row;
  const float sl = slub(thread + (w.warpTop ? 0 : 4096), w.warpTop ? v : u, 8, 923);
  const float hair = fbm(u, v, 256, 256, 2, 924);
  Rgb c = mix(hex("#9c7c50"), hex("#c4a676"), clamp01(0.5f * sl + 0.3f * hash01(thread, 5, 925)));
  c = mix(c, hex("#5e4a32"), (1.0f - w.h) * 0.6f);
  c = mix(c, hex("#2e2418"), w.gap * 0.85f);
  s.col = c * (0.93f + 0.1f * hair);
  s.h = w.h * (0.8f + 0.3f * sl) + 0.05f * hair - 0.2f * w.gap;
  s.rough = 1.0f;
  s.ao = 1.0f - 0.4f * w.gap;
}

void herringbone(float u, float v, Sample& s) {
  constexpr int n = 128;
  constexpr int stripe = 8;
  // 2/2 twill whose diagonal flips every 8 columns. Adding 4 and taking % 4 again keeps the
  // remainder non-negative when dir·c is negative, e.g. c = 3, r = 0 gives (−3 % 4 + 4) % 4 = 1,
  // so the warp is on top.
  auto over = [](int c, int r) {
    const int dir = ((c / stripe) & 1) ? 1 : -1;
    return (((r + dir * c) % 4 + 4) % 4) < 2;
  };
  const WeavePoint w = weave(u, v, n, over, 0.46f, 0.46f);
  const float heather = fbm(u, v, 64, 256, 2, 931);
  Rgb warp = mix(hex("#4a4c50"), hex("#5e5f62"), clamp01(0.5f + heather));
  Rgb weft = mix(hex("#aaa59c"), hex("#c4bfb5"), clamp01(0.5f + heather));
  Rgb c = w.warpTop ? warp : weft;
  c = mix(c, hex("#2e2f31"), (1.0f - w.h) * 0.45f);
  s.col = c * (0.95f + 0.07f * fbm(u, v, 6, 6, 3, 932));
  s.h = w.h + 0.05f * heather;
  s.rough = 0.95f;
}

// Knitted stockinette: columns of V-shaped stitches pointing down.
float knitStitch(float u, float v, int cols, int rows, int& stitchCol, int& stitchRow, float& legAlong) {
  // Each stitch is two elliptical legs in a cols × rows grid. The legs reach past their own row,
  // so the rows above and below are also tested, and the highest leg sets the returned height,
  // stitchRow and legAlong; stitchCol always comes from the point's own column.
  const float x = u * cols, y = v * rows;
  const int ix = static_cast<int>(std::floor(x));
  const int iy = static_cast<int>(std::floor(y));
  const float fx = x - ix;
  float best = 0;
  stitchCol = wrapIndex(ix, cols);
  stitchRow = wrapIndex(iy, rows);
  legAlong = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    const float fy = y - (iy + dy);  // position relative to that row's cell
    for (int leg = 0; leg < 2; ++leg) {
      const float side = leg == 0 ? -1.0f : 1.0f;
      // Leg from the top outer corner to the bottom centre, longer than a row.
      const float cx = 0.5f + side * 0.22f, cy = 0.55f;
      // As y grows downwards, the left leg (side −1) slants right and the right leg slants left,
      // so the pair forms a V pointing down.
      const float ax = -side * 0.42f, ay = 0.9f;
      const float al = std::sqrt(ax * ax + ay * ay);
      const float px = fx - cx, py = fy - cy;
      const float along = (px * ax + py * ay) / al;
      const float across = (-px * ay + py * ax) / al;
      // Ellipse test with semi-axes of 0.62 along the leg and 0.24 across it, in cell units; e
      // below 1 is inside.
      const float e = (along / 0.62f) * (along / 0.62f) + (across / 0.24f) * (across / 0.24f);
      if (e < 1.0f) {
        // Dome height, 1 on the leg axis and 0 at its rim.
        const float hgt = std::sqrt(1.0f - e);
        if (hgt > best) {
          best = hgt;
          stitchRow = wrapIndex(iy + dy, rows);
          legAlong = along;
        }
      }
    }
  }
  return best;
}

void jerseyMelange(float u, float v, Sample& s) {
  int col = 0, row = 0;
  float along = 0;
  // A fine gauge of 96 columns by 128 rows per tile.
  const float k = knitStitch(u, v, 96, 128, col, row, along);
  // Heather: fibres of dark and light yarn twisted together.
  const float fib = valueNoise(u * 1024, v * 1024, 1024, 1024, 941);
  const float fib2 = fbm(u, v, 192, 256, 2, 942);
  // Mixes 1024-per-tile fibre noise with a coarser fbm to blend the dark and light yarn tones.
  const float mixv = clamp01(0.5f + 0.9f * (fib - 0.5f) + 0.6f * fib2);
  Rgb c = mix(hex("#6a6c70"), hex("#b4b3b0"), mixv);
  c = mix(c, hex("#3e3f42"), (1.0f - k) * 0.5f);
  s.col = c;
  s.h = k * 0.8f + 0.1f * fib2;
  s.rough = 0.95f;
}

void knittedFleece(float u, float v, Sample& s) {
  int col = 0, row = 0;
  float along = 0;
  const float k = knitStitch(u, v, 14, 20, col, row, along);
  const float fuzz = fbm(u, v, 256, 256, 2, 951);
  // A sine along each leg, with a phase hashed per stitch, draws twisted ply ridges; they are
  // scaled by k, so they vanish between the legs.
  const float twist = 0.5f + 0.5f * std::sin(along * 22.0f + hash01(col, row, 952) * 6.0f);
  Rgb c = mix(hex("#d8cfc0"), hex("#f0ebe2"), clamp01(k * 0.8f + 0.15f * twist));
  // Gaps between the legs, where k is under 0.35, darken by up to 70%.
  c = mix(c, hex("#8e8576"), (1.0f - smoothstep(0.0f, 0.35f, k)) * 0.7f);
  s.col = c * (0.96f + 0.06f * fuzz);
  s.h = k + 0.12f * twist * k + 0.06f * fuzz;
  s.rough = 1.0f;
}

void velvet(float u, float v, Sample& s) {
  // Crushed pile: soft, broad light and dark drifts; almost no relief.
  const float crush = fbm(u, v, 3, 3, 5, 961);
  const float dir = fbm(u, v, 6, 6, 3, 962);
  const float pile = fbm(u, v, 384, 384, 2, 963);
  const float sheen = clamp01(0.5f + 0.45f * crush + 0.2f * dir);
  s.col = mix(hex("#2f5f58"), hex("#5f968c"), sheen) * (0.97f + 0.05f * pile);
  s.h = 0.25f * crush + 0.02f * pile;
  // Darker, crushed areas get rougher: roughness runs from 0.85 at full sheen to 1.0 at none.
  s.rough = 0.85f + 0.15f * (1.0f - sheen);
}

void suede(float u, float v, Sample& s) {
  const float nap = fbm(u, v, 512, 512, 1, 971);
  const float patch = fbm(u, v, 4, 4, 4, 972);
  const float brushed = fbm(u, v, 8, 24, 3, 973);
  s.col = mix(hex("#7a5c44"), hex("#9c7c60"), clamp01(0.5f + 0.5f * patch + 0.25f * brushed)) *
          (0.96f + 0.05f * nap);
  s.h = 0.04f * nap + 0.1f * patch;
  // Roughness is lowered by up to 0.08 where the stretched 8 × 24 fbm is positive.
  s.rough = 0.95f - 0.08f * clamp01(brushed);
}

void caban(float u, float v, Sample& s) {
  // Boiled wool: a felted surface with a faint twill underneath.
  const float felt = fbm(u, v, 16, 16, 5, 981);
  const float fibres = fbm(u, v, 256, 96, 2, 982);
  // A diagonal sine with 64 whole periods across the tile in u and v, so it repeats at the tile
  // edges.
  const float twill = std::sin(kTau * (u * 64 + v * 64));
  const float heather = valueNoise(u * 512, v * 512, 512, 512, 983);
  Rgb c = mix(hex("#4e535a"), hex("#6a7078"), clamp01(0.5f + 0.5f * felt + 0.3f * (heather - 0.5f)));
  s.col = c * (0.96f + 0.05f * fibres + 0.02f * twill);
  s.h = 0.3f * felt + 0.08f * fibres + 0.04f * twill;
  s.rough = 1.0f;
}

void boucle(float u, float v, Sample& s) {
  // Looped yarn: rings of yarn of different sizes heaped together.
  float h = 0;
  float loopId = 0;
  // Three cellular layers of 18, 24 and 30 cells, each offset. Every cell draws a Gaussian ring of
  // width 0.075 at a radius set by c.id. Lower layers are weighted down by 25% per layer, and the
  // highest value keeps its loop's id for tinting.
  for (int layer = 0; layer < 3; ++layer) {
    const int n = 18 + 6 * layer;
    const Cell c = cellular(u * n + 0.3f * layer, v * n + 0.6f * layer, n, n, 991 + layer * 7u, 0.9f);
    const float radius = 0.22f + 0.14f * c.id;
    const float ring = std::exp(-((c.f1 - radius) / 0.075f) * ((c.f1 - radius) / 0.075f));
    const float top = ring * (1.0f - 0.25f * layer);
    if (top > h) {
      h = top;
      loopId = c.id;
    }
  }
  const float fuzz = fbm(u, v, 256, 256, 2, 995);
  Rgb c = mix(hex("#b3a794"), hex("#f1ebe0"), smoothstep(0.05f, 0.8f, h));
  c = mix(c, hex("#e2d8c6"), loopId * 0.3f);
  s.col = c * (0.96f + 0.05f * fuzz);
  s.h = h + 0.05f * fuzz;
  s.rough = 1.0f;
}

void teddy(float u, float v, Sample& s) {
  // Curly pile: the fleece parts into soft clumps, each made of small tight curls.
  const Cell clump = cellular(u * 16, v * 16, 16, 16, 1001, 0.9f);
  // Clump height falls from 1 to 0 as c.f1 goes from 0.2 to 0.85.
  const float dome = 1.0f - smoothstep(0.2f, 0.85f, clump.f1);
  float curl = 0;
  for (int layer = 0; layer < 2; ++layer) {
    const int n = 56 + 16 * layer;
    const Cell c = cellular(u * n + 0.5f * layer, v * n + 0.25f * layer, n, n, 1002 + layer * 5u, 0.9f);
    const float radius = 0.2f + 0.12f * c.id;
    const float ring = std::exp(-((c.f1 - radius) / 0.1f) * ((c.f1 - radius) / 0.1f));
    // Two layers of small curl rings; the taller one wins at each point.
    curl = std::max(curl, ring * (1.0f - 0.2f * layer));
  }
  const float fuzz = fbm(u, v, 384, 384, 1, 1005);
  const float h = 0.55f * dome + 0.45f * curl;
  Rgb c = mix(hex("#c2b29a"), hex("#f2ece0"), smoothstep(0.1f, 0.85f, h));
  s.col = c * (0.97f + 0.04f * fuzz);
  s.h = h + 0.04f * fuzz;
  s.rough = 1.0f;
}

void corduroy(float u, float v, Sample& s) {
  constexpr int n = 28;
  const float x = u * n;
  const float fx = fract(x);
  // Each of the 28 wales is a sine hump across u; the 0.6 power flattens its top, e.g. fx 0.25
  // gives 0.707^0.6 ≈ 0.81.
  const float wale = std::pow(std::max(0.0f, std::sin(kPi * fx)), 0.6f);
  const float pile = fbm(u, v, 512, 128, 2, 1011);
  const float wear = fbm(u, v, 3, 3, 4, 1012);
  Rgb c = mix(hex("#5e6650"), hex("#9aa584"), clamp01(wale * 0.85f + 0.2f * wear));
  s.col = c * (0.95f + 0.06f * pile);
  s.h = wale + 0.04f * pile;
  // Valleys between wales are rougher than crests.
  s.rough = 0.9f + 0.1f * (1.0f - wale);
}

void waffle(float u, float v, Sample& s) {
  constexpr int n = 20;
  const float fx = fract(u * n), fy = fract(v * n);
  // Distance to the nearest grid line of the 20 × 20 pocket grid, in cell units.
  const float dx = std::min(fx, 1.0f - fx), dy = std::min(fy, 1.0f - fy);
  const float ridge = 1.0f - smoothstep(0.05f, 0.2f, std::min(dx, dy));
  // Pockets sink towards their centre.
  const float bowl = (dx + dy) * 0.5f;
  // A fine 240-thread plain weave adds thread texture only, through its relief.
  const WeavePoint w = weave(u, v, 240, plain, 0.5f, 0.5f);
  // On a grid line h is 0.8; at a pocket centre dx = dy = 0.5, so bowl is 0.5 and h = 0.3 − 0.25 =
  // 0.05.
  const float h = ridge * 0.8f + (1.0f - ridge) * (0.3f - bowl * 0.5f);
  Rgb c = mix(hex("#c8bfae"), hex("#f2eee6"), clamp01(h * 1.2f + 0.2f));
  c = mix(c, hex("#a8a090"), (1.0f - w.h) * 0.25f);
  s.col = c;
  s.h = h + 0.06f * w.h;
  s.rough = 0.98f;
}

// Jacquard ground: a fine satin-like twill whose face colour comes from the motif.
void jacquardWeave(float u, float v, bool motif, Rgb ground, Rgb figure, Sample& s, std::uint32_t seed) {
  constexpr int n = 200;  // a multiple of the five-thread repeat
  // Ground: the warp is on top at four crossings in five. The figure lambda is its exact inverse,
  // so inside the motif the faces swap.
  auto groundOver = [](int c, int r) { return ((c + 2 * r) % 5) != 0; };   // warp-faced
  auto figureOver = [](int c, int r) { return ((c + 2 * r) % 5) == 0; };   // weft-faced
  const WeavePoint w = motif ? weave(u, v, n, figureOver, 0.5f, 0.5f) : weave(u, v, n, groundOver, 0.5f, 0.5f);
  const float sheen = fbm(u, v, 8, 8, 2, seed);
  Rgb c = motif ? figure : ground;
  c = c * (0.93f + 0.1f * w.h + 0.04f * sheen);
  s.col = c;
  // Motif areas are lifted by 0.35, so the figure stands out in relief.
  s.h = w.h * 0.5f + (motif ? 0.35f : 0.0f);
  s.rough = motif ? 0.8f : 0.95f;
}

void quatrefoil(float u, float v, Sample& s) {
  // Quatrefoils on a lattice of 5 × 5 per tile, joined by a fine diamond trellis.
  constexpr int n = 5;
  // Position within one of the 5 × 5 cells, in [−0.5,0.5) on each axis.
  const float px = fract(u * n) - 0.5f, py = fract(v * n) - 0.5f;
  const float r = 0.16f;
  float d = 1e9f;
  const float cs[4][2] = {{r, 0}, {-r, 0}, {0, r}, {0, -r}};
  // Signed distance to the union of four circles of radius 0.16 whose centres lie 0.16 from the
  // cell centre, so all four touch at the centre.
  for (const auto& cc : cs) d = std::min(d, std::hypot(px - cc[0], py - cc[1]) - r);
  const float outline = 1.0f - smoothstep(0.018f, 0.03f, std::fabs(d));
  const float centre = 1.0f - smoothstep(0.045f, 0.06f, std::hypot(px, py));
  // Distance to the diamond |px| + |py| = 0.5, which passes through the midpoints of the cell
  // edges and so joins with its neighbours into one trellis.
  const float diag = std::min(std::fabs(std::fabs(px) + std::fabs(py) - 0.5f), 1.0f);
  const float trellis = 1.0f - smoothstep(0.015f, 0.028f, diag);
  const bool motif = outline > 0.5f || centre > 0.5f || trellis > 0.5f;
  jacquardWeave(u, v, motif, hex("#b59c70"), hex("#e2d4b2"), s, 1021);
}

void floral(float u, float v, Sample& s) {
  // Stylised flowers on a half-drop repeat with two leaves each.
  constexpr int n = 4;
  float best = 0;
  for (int k = 0; k < 2; ++k) {
    // The second flower (k = 1) is shifted half a cell in both u and v: the half-drop.
    const float ox = k * 0.5f, oy = k * 0.5f;
    const float px = fract(u * n + ox) - 0.5f, py = fract(v * n + oy) - 0.5f;
    const float a = std::atan2(py, px);
    const float rr = std::hypot(px, py);
    // |cos(2.5a)| has five lobes around the circle, so the rosette has five petals, with radii
    // between 0.11 and 0.2.
    const float petals = 0.2f * (0.55f + 0.45f * std::fabs(std::cos(2.5f * a + k)));
    float m = rr < petals ? 1.0f : 0.0f;
    // The ring between radius 0.03 and 0.05 stays ground, leaving a dot inside an open ring at the
    // centre.
    if (rr < 0.05f) m = 0.0f;  // open centre
    if (rr < 0.03f) m = 1.0f;
    // Two leaves: ellipses pointing out from the flower.
    for (int l = 0; l < 2; ++l) {
      const float ang = (l == 0 ? 0.8f : 3.9f) + k * 0.5f;
      const float lx = std::cos(ang), ly = std::sin(ang);
      // Each leaf ellipse is centred 0.3 from the flower along angle ang.
      const float qx = px - lx * 0.3f, qy = py - ly * 0.3f;
      const float along = qx * lx + qy * ly, across = -qx * ly + qy * lx;
      const float e = (along / 0.11f) * (along / 0.11f) + (across / 0.045f) * (across / 0.045f);
      // The thin strip where |across| is 0.006 or less stays ground, drawing a midrib line down
      // each leaf.
      if (e < 1.0f && std::fabs(across) > 0.006f) m = 1.0f;
    }
    best = std::max(best, m);
  }
  jacquardWeave(u, v, best > 0.5f, hex("#a39478"), hex("#d9ccb2"), s, 1031);
}

}  // namespace

// Appends the fabric recipes in a fixed order, each with its name, sampler and two constants.
void addFabricRecipes(std::vector<Recipe>& out) {
  out.push_back({"rough_linen", roughLinen, 1.2f, 1.0f});
  out.push_back({"velour_velvet", velvet, 0.8f, 0.3f});
  out.push_back({"wool_boucle", boucle, 2.5f, 1.5f});
  out.push_back({"denim_fabric", denim, 1.0f, 0.8f});
  out.push_back({"ribbed_corduroy", corduroy, 2.0f, 1.2f});
  out.push_back({"hessian_230", hessian, 1.2f, 1.0f});
  out.push_back({"poly_wool_herringbone", herringbone, 1.0f, 0.8f});
  out.push_back({"scuba_suede", suede, 0.5f, 0.3f});
  out.push_back({"curly_teddy_natural", teddy, 2.5f, 1.5f});
  out.push_back({"caban", caban, 0.8f, 0.5f});
  out.push_back({"knitted_fleece", knittedFleece, 2.5f, 1.5f});
  out.push_back({"quatrefoil_jacquard_fabric", quatrefoil, 0.8f, 0.8f});
  out.push_back({"floral_jacquard", floral, 0.8f, 0.8f});
  out.push_back({"waffle_pique_cotton", waffle, 2.0f, 1.0f});
  out.push_back({"jersey_melange", jerseyMelange, 1.0f, 0.8f});
}

}  // namespace mobris::texbake
