/*
 * Draws 512 × 512 grey colour and normal pictures for the leaf textures defined by code, using a
 * hashed lattice with value and cellular noise. draw fills a height field and a brightness field
 * per texel and flattens the corner. It then encodes brightness as sRGB grey, derives normals from
 * height differences and sets the gain. drawnLeafTexture keeps each picture in a mutex-guarded
 * cache, while drawLeafTexture draws anew on every call.
 */
#include "procedural/materials/leaf_textures.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>

namespace mobris {

namespace {

using Kind = LeafTextureDef::Kind;
constexpr int kSize = 512;
constexpr double kPi = std::numbers::pi;

// Tileable lattice hash in 0..1.
double hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  // Mixing uses unsigned 32-bit wrap-around, so negative coordinates also work. Dividing by 2^32 −
  // 1 maps the result onto 0..1 inclusive.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    seed * 1274126177u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>(h ^ (h >> 16)) / 4294967295.0;
}

// Gives a non-negative remainder for negative v as well: wrap(-1, 8) is 7. p must be positive.
std::int64_t wrap(std::int64_t v, std::int64_t p) { return ((v % p) + p) % p; }

double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise with integer period p.
double valueNoise(double x, double y, std::int64_t p, std::uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  auto h = [&](std::int64_t a, std::int64_t b) { return hash(wrap(ix + a, p), wrap(iy + b, p), seed); };
  const double top = h(0, 0) + (h(1, 0) - h(0, 0)) * tx;
  const double bottom = h(0, 1) + (h(1, 1) - h(0, 1)) * tx;
  return top + (bottom - top) * ty;
}

double octaves(double x, double y, double f, std::uint32_t seed) {
  // Three octaves weighted 0.6, 0.28 and 0.12 (summing to 1). Each doubles the frequency and the
  // period and takes the next seed. The period is f truncated to an integer.
  const auto p = static_cast<std::int64_t>(f);
  return 0.6 * valueNoise(x * f, y * f, p, seed) + 0.28 * valueNoise(2 * x * f, 2 * y * f, 2 * p, seed + 1) +
         0.12 * valueNoise(4 * x * f, 4 * y * f, 4 * p, seed + 2);
}

// Distance to the nearest feature point of a cellular pattern with period p.
double cellular(double x, double y, std::int64_t p, std::uint32_t seed) {
  const auto cx = static_cast<std::int64_t>(std::floor(x)), cy = static_cast<std::int64_t>(std::floor(y));
  // Checks the 3 × 3 neighbouring cells. Each cell holds one feature point placed by two hashes of
  // its wrapped index, and distances are in cell units.
  double best = 1e9;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const std::int64_t gx = cx + dx, gy = cy + dy;
      const std::int64_t wx = wrap(gx, p), wy = wrap(gy, p);
      const double px = gx + hash(wx, wy, seed), py = gy + hash(wx, wy, seed + 1);
      best = std::min(best, pmath::hypot(px - x, py - y));
    }
  return best;
}

double smoothstep(double e0, double e1, double x) {
  // With e0 > e1 the curve runs backwards: smoothstep(0.22, 0.04, d) is 1 for d ≤ 0.04 and 0 for d
  // ≥ 0.22.
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

std::shared_ptr<const DrawnLeafTexture> draw(const LeafTextureDef& def) {
  std::vector<double> h(kSize * kSize), b(kSize * kSize);
  constexpr std::int64_t kPeriod = 1 << 20;
  const double L = def.lines, S = def.strength, F = def.fine;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
      double hv = 0, bv = 1;
      if (def.kind == Kind::Parallel) {
        // mid is 0 on the centre line and 1 at either edge, and r is a narrow ridge there. a is
        // the distance to the nearest of the L vein lines in line spacings (0..0.5), and o is a
        // narrow ridge on each line.
        const double mid = std::fabs(u - 0.5) * 2;
        const double r = pmath::exp(-(mid * mid) / (0.035 * 0.035));
        const double a = std::fabs(u * L - std::round(u * L));
        const double o = pmath::exp(-((a / L) * (a / L)) / (0.0045 * 0.0045));
        const double s = 0.6 * valueNoise(150 * u, 7 * v, kPeriod, 5) + 0.4 * valueNoise(310 * u, 13 * v, kPeriod, 6);
        const double c = std::max(r, o);
        // The cosine term is 0 on a vein and 1 midway between veins, so veins and the centre ridge
        // sit lower. Brightness rises on them by up to 0.08 × strength.
        hv = S * (0.4 * (0.5 - 0.5 * pmath::cos(2 * kPi * a)) - 0.6 * c) + 0.22 * F * s;
        bv = 0.92 + 0.08 * c * S - 0.08 * F * (s - 0.5);
      } else {
        // i is 1 within 0.04 cell of a feature point. There it raises the height and darkens the
        // brightness by up to 0.07 × strength.
        const auto cells = static_cast<std::int64_t>(std::max(1.0, L));
        const double d = cellular(u * L, v * L, cells, 3);
        const double i = smoothstep(0.22, 0.04, d);
        const double a = octaves(u, v, 6, 11);
        hv = 0.5 * a + 0.5 * S * i;
        bv = 0.93 + 0.07 * a - 0.07 * i * S;
      }
      h[y * kSize + x] = hv;
      b[y * kSize + x] = std::clamp(bv, 0.0, 1.0);
    }
  double mean = 0;
  for (double v : b) mean += v;
  // The mean is taken before the corner is flattened, so the corner receives the average of the
  // drawn pattern.
  mean /= b.size();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      h[y * kSize + x] = 0;
      b[y * kSize + x] = mean;
    }
  auto color = std::make_shared<Image>(kSize, kSize);
  auto normal = std::make_shared<Image>(kSize, kSize);
  const double f = def.bump * kSize * 0.02;
  auto H = [&](int x, int y) { return h[((y + kSize) % kSize) * kSize + ((x + kSize) % kSize)]; };
  // Pictures are sampled with their top row at v = 1: texel (x, y) of the
  // pattern, sampled at v = (y + 0.5) / 512, is stored in row 511 − y.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int row = kSize - 1 - y;
      // Brightness is encoded with a 1/2.2 power: 0.92 gives 245.5, stored as 246.
      const auto g = static_cast<std::uint8_t>(std::lround(255 * pmath::pow(b[y * kSize + x], 1 / 2.2)));
      std::uint8_t* c = color->at(x, row);
      c[0] = c[1] = c[2] = g;
      const double dx = -(H(x + 1, y) - H(x - 1, y)) * f, dy = -(H(x, y + 1) - H(x, y - 1)) * f;
      // The normal is (dx, dy, 1) normalised, with each component mapped from −1..1 to 0..255. A
      // flat texel stores (128, 128, 255).
      const double len = std::sqrt(dx * dx + dy * dy + 1);
      std::uint8_t* n = normal->at(x, row);
      n[0] = static_cast<std::uint8_t>(std::clamp(std::lround(dx / len * 127.5 + 127.5), 0L, 255L));
      n[1] = static_cast<std::uint8_t>(std::clamp(std::lround(dy / len * 127.5 + 127.5), 0L, 255L));
      n[2] = static_cast<std::uint8_t>(std::clamp(std::lround(1 / len * 127.5 + 127.5), 0L, 255L));
    }
  auto out = std::make_shared<DrawnLeafTexture>();
  out->color = color;
  out->normal = normal;
  // Gain brings the mean brightness to 1 but is capped at 1.4: mean 0.9 gives about 1.11, and mean
  // 0.5 gives 1.4.
  out->gain = mean > 0 ? std::min(1.4, 1 / mean) : 1;
  return out;
}

}  // namespace

const std::vector<LeafTextureDef>& leafTextureDefs() {
  static const std::vector<LeafTextureDef> list = {
      {"lisa", "Lisa (sem textura)", Kind::Photo, 0, 1, 0, 0, 0, ""},
      {"costela", "Costela-de-adão", Kind::Photo, 1, 1, 0, 0, 0, "LeafSet018"},
      {"ficus", "Ficus", Kind::Photo, 1, 1, 0, 0, 0, "LeafSet024"},
      {"jiboia", "Jiboia", Kind::Photo, 0.8, 1, 0, 0, 0, "LeafSet023"},
      {"samambaia", "Samambaia", Kind::Photo, 1, 1, 0, 0, 0, "LeafSet001"},
      {"zamioculca", "Zamioculca", Kind::Photo, 0.6, 1, 0, 0, 0, "LeafSet022"},
      {"bonsai", "Bonsai (copa)", Kind::Photo, 1.5, 1.6, 0, 0, 0, "Moss003"},
      {"flores", "Flores (folha)", Kind::Photo, 1, 1, 0, 0, 0, "LeafSet014"},
      {"rafis", "Palmeira-ráfis", Kind::Parallel, 1.8, 1, 8, 1, 0.3, ""},
      {"espada", "Espada-de-são-jorge", Kind::Parallel, 0.8, 1, 22, 0.3, 0.7, ""},
      {"cactos", "Cacto", Kind::Pores, 0.5, 1, 36, 0.7, 0, ""},
      {"suculentas", "Suculenta", Kind::Pores, 0.3, 1, 28, 0.3, 0, ""},
      {"galhos", "Palha seca", Kind::Parallel, 1.5, 1, 34, 0.6, 1, ""},
      {"petala", "Pétala", Kind::Parallel, 0.7, 1, 14, 0.35, 0.25, ""},
  };
  return list;
}

const LeafTextureDef* findLeafTexture(std::string_view id) {
  for (const auto& d : leafTextureDefs())
    if (d.id == id) return &d;
  return nullptr;
}

std::shared_ptr<const DrawnLeafTexture> drawLeafTexture(std::string_view id) {
  const LeafTextureDef* def = findLeafTexture(id);
  // Photo kinds, including "lisa", and unknown ids return null.
  if (!def || def->kind == Kind::Photo) return nullptr;
  return draw(*def);
}

std::shared_ptr<const DrawnLeafTexture> drawnLeafTexture(std::string_view id) {
  const LeafTextureDef* def = findLeafTexture(id);
  if (!def || def->kind == Kind::Photo) return nullptr;
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const DrawnLeafTexture>, std::less<>> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(id); it != cache.end()) return it->second;
  }
  // Drawing happens outside the lock, so two threads may draw the same id at once. emplace keeps
  // the first entry stored, and every caller receives that one.
  auto drawn = draw(*def);
  std::lock_guard<std::mutex> lock(mutex);
  return cache.emplace(std::string(id), std::move(drawn)).first->second;
}

}  // namespace mobris
