/*
 * Builds the pot's mesh from its config, resolved through the pot panel. The body from potBody is
 * revolved, a soil disc is laid at a fraction of the inner height, and buildPotStand adds a
 * saucer, feet or a wooden stand. The stand's lift raises the body and soil parts, while the stand
 * parts keep offset 0. The bounds join the stand's extent with the widest modulated profile
 * radius, and the slot records the narrowest soil radius and its height.
 */
#include "generators/pot/pot_build.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/effective_config.h"
#include "generators/pot/pot_generator.h"
#include "procedural/mesh/primitives.h"
#include "procedural/rounding.h"
#include "procedural/mesh/shape_key.h"
#include "procedural/portable_math.h"

namespace mobris {

using namespace pot;

namespace {

constexpr double kPi = std::numbers::pi;


// Unknown ids fall back to a texture tile of 0.3.
double materialTile(std::string_view id) {
  const MaterialDef* def = findMaterial(id);
  return def ? def->tile : 0.3;
}

}  // namespace

// Stands "prato", "pes" and "suporte" add parts. Any other value, the default "none" included,
// returns no parts, lift 0 and extent G.
PotStand buildPotStand(const Config& c, const PotShape& body, const Quality& q, double tile) {
  PotStand st;
  const std::string stand = c.str("stand", "none");
  const double d = q.detail;
  const double H = body.H;
  const double r = std::max(0.001, c.num("radius", 0.12));
  const double G0 = body.groundR;
  // G is the footprint at height fraction 0, widened by the largest sampled modulation, so flutes
  // or corners at the base are covered.
  const double G = G0 * maxModulation(body.mod, 0);
  const int N = roundedCount(c.num("legs", 3), 1, 64);
  // Scales a base segment count by detail with a floor of 5. Detail 0.5 turns l(20) into 10;
  // detail 0.2 gives max(5, 4) = 5.
  auto l = [d](double x) { return std::max(5, static_cast<int>(roundHalfUp(x * d))); };
  st.extent = G;

  if (stand == "prato") {
    // The saucer reaches 28% past the base plus 8 mm; G = 0.1 gives t = 0.136.
    const double t = 1.28 * G + 0.008;
    const double a = std::clamp(0.07 * H, 0.012, 0.035);
    // The saucer's wall thickness is also its floor height (closeProfile defaults the floor to w),
    // which is why the lift below equals o. With the defaults: 0.8 · 0.07 · 0.12 ≈ 0.0067.
    const double o = std::max(0.004, 0.8 * c.num("wall", 0.07) * r);
    const ClosedProfile saucer = closeProfile({{0, 0}, {0.86 * t, 0}, {t, a}}, {}, o, std::nullopt, Rim::Round, false);
    RevolveOptions ro;
    ro.segments = std::max(8, static_cast<int>(roundHalfUp(48 * d)));
    ro.H = a;
    ro.tile = tile;
    ro.detail = d;
    ro.bevel = q.bevel;
    st.parts.push_back({"prato", "pot", revolveProfile(saucer.points, ro), 0});
    st.lift = o;
    st.extent = t;
  } else if (stand == "pes") {
    const double h = std::clamp(0.2 * c.num("legH", 0.3) * H, 0.006, 0.06);
    const double fr = std::clamp(0.13 * G0, 0.006, 0.03);
    for (int i = 0; i < N; ++i) {
      // The half-step offset puts feet between the sample angles; with N = 3 they sit at 60°, 180°
      // and 300°.
      const double phi = kPi / N + 2 * kPi * i / N;
      Geometry g = cylinderGeometry(fr, 0.78 * fr, h, l(20));
      g.translate(pmath::cos(phi) * 0.66 * G0, h / 2, pmath::sin(phi) * 0.66 * G0);
      boxProjectUv(g, tile);
      st.parts.push_back({"pe", "pot", std::move(g), 0});
    }
    st.lift = h;
  } else if (stand == "suporte") {
    // Unlike the feet, this height is not clamped.
    const double h = c.num("legH", 0.3) * H;
    const double n = 0.22 * H;
    const double th = std::clamp(0.17 * r, 0.012, 0.032);
    double R = 0;
    // R is the widest modulated body radius within the lowest 22% of the height, the band the ring
    // must clear.
    for (const P2& p : body.body)
      if (p.y <= n) R = std::max(R, p.r * maxModulation(body.mod, std::clamp(p.y / H, 0.0, 1.0)));
    const double top = h + n;
    const double ring = R + 0.55 * th;
    // Example: h = 0.09, R = 0.1, th = 0.02 gives ring 0.111 and foot about 0.131, so the legs
    // splay outward.
    const double foot = 1.1 * ring + 0.1 * h;
    // On a very low stand the crossbars would sink into the floor: they rest on it instead.
    const double m = std::max(h - 0.4 * th, 0.4 * th);
    const double woodTile = WOOD.tile;
    for (int i = 0; i < N; ++i) {
      const double phi = kPi / N + 2 * kPi * i / N;
      const double cx = pmath::cos(phi), sz = pmath::sin(phi);
      Geometry leg = straightPiece({foot * cx, 0, foot * sz}, {ring * cx, top, ring * sz}, 0.34 * th, 0.5 * th, l(12));
      // The leg leans, so its square-cut end would dip through the floor: it stands on it instead.
      for (std::size_t k = 1; k < leg.position.size(); k += 3) leg.position[k] = std::max(leg.position[k], 0.0f);
      boxProjectUv(leg, woodTile);
      st.parts.push_back({"perna", "wood", std::move(leg), 0});
      // Interpolates the leg's radius at bar height m so the bar ends on the leg. The top > 0 test
      // avoids dividing by zero.
      const double reach = top > 0 ? foot + (ring - foot) * (m / top) : foot;
      Geometry bar = straightPiece({0, m, 0}, {reach * cx, m, reach * sz}, 0.4 * th, 0.4 * th, l(10));
      boxProjectUv(bar, woodTile);
      st.parts.push_back({"travessa", "wood", std::move(bar), 0});
    }
    st.lift = h;
    st.extent = foot + th;
  }
  return st;
}

GeneratedMesh buildPot(const Config& config, const Quality& q) {
  // Every read below goes through the panel's ranges and defaults.
  const Config c = effectiveConfig(config, potPanel());
  const double tile = materialTile(c.str("material"));
  const PotShape body = potBody(c);
  const double H = body.H;

  RevolveOptions ro;
  ro.segments = segmentsForDetail(body.segments, body.segUnit, body.segFixed, q.detail);
  ro.mod = body.mod;
  ro.twist = body.twist;
  ro.H = H;
  ro.tile = tile;
  ro.crease = body.crease;
  ro.detail = q.detail;
  ro.bevel = q.bevel;

  const double yf = body.inner.empty() ? 0 : body.inner.front().y;
  // The soil fraction runs from the floor to the top. For yf = 0.02, H = 0.3 and 0.85: ys = 0.258.
  const double ys = yf + (H - yf) * c.num("soil", 0.85);

  PotStand stand = buildPotStand(c, body, q, tile);

  GeneratedMesh mesh;
  mesh.parts.push_back({"vaso", "pot", revolveProfile(body.profile, ro), stand.lift});
  mesh.parts.push_back({"terra", "soil", soilSurface(body.inner, ys, ro, SOIL.tile), stand.lift});
  for (auto& p : stand.parts) mesh.parts.push_back(std::move(p));
  // Flat shading facets every part, stand included.
  if (q.flat)
    for (auto& p : mesh.parts) p.geometry = facet(p.geometry);

  // The reach starts at the stand's extent so a wide saucer or splayed legs set the radius.
  double reach = stand.extent, top = 0;
  for (const P2& p : body.profile) {
    reach = std::max(reach, p.r * maxModulation(body.mod, std::clamp(p.y / H, 0.0, 1.0)));
    top = std::max(top, p.y);
  }
  mesh.bounds.radius = reach;
  mesh.bounds.height = stand.lift + top;
  mesh.bounds.minY = 0;
  // The narrowest sampled radius keeps a placed object inside fluted or polygonal mouths.
  const double free = radiusAt(body.inner, ys) * minModulation(body.mod, std::clamp(ys / H, 0.0, 1.0));
  mesh.slot = Record{{"radius", free}, {"y", stand.lift + ys}};
  mesh.tris = 0;
  for (const auto& p : mesh.parts) mesh.tris += static_cast<int>(p.geometry.triangleCount());
  return mesh;
}

std::string potShapeKey(const Config& config, const Quality& quality) {
  // Colours are left out of the key, so recolouring reuses the same mesh.
  return shapeKey(config, quality, [](std::string_view key) { return key == "color" || key == "standColor"; });
}

SlotMaterials potSlotMaterials(const Config& config) {
  const Config c = effectiveConfig(config, potPanel());
  const std::string material = c.str("material", "terracota");
  const MaterialDef* def = findMaterial(material);
  // An unknown material takes "#ffffff" as its default colour.
  const std::string color = c.str("color", def ? std::string(def->firstColor()) : std::string("#ffffff"));
  return {{"pot", MaterialSpec::library(material, color)},
          {"soil", MaterialSpec::soil()},
          {"wood", MaterialSpec::library("madeira", c.str("standColor", std::string(WOOD.firstColor())))}};
}

}  // namespace mobris
