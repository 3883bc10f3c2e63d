/*
 * Builds the studio lighting from a size s and a lowest point y0. Every light position, the shadow
 * camera extents, the normal bias and the catcher radius scale linearly with s, while intensities,
 * colours and counts stay fixed. studioLighting derives s and y0 from an optional scene box and
 * falls back to s = 0.3 and y0 = 0 when the box is missing or its numbers are unusable, then hands
 * both to studioLightingFor.
 */
#include "procedural/materials/studio.h"

#include <algorithm>
#include <cmath>

namespace mobris {

double studioSize(const StudioBox& box) {
  // Example: height 1.2, minY 0.2 and reach 0.8 give max(1.0, 1.6) = 1.6, so a flat but wide box
  // still gets a usable size from its reach.
  return std::max(box.height - box.minY, 2 * box.reach);
}

namespace {

constexpr double kNoBoxSize = 0.3;

StudioLight light(std::string name, Vec3d position, double intensity, std::string color,
                  bool shadow) {
  StudioLight l;
  l.name = std::move(name);
  l.position = position;
  l.intensity = intensity;
  l.colorText = std::move(color);
  // The linear colour is computed from the same text kept in colorText, so the two always describe
  // one colour.
  l.color = hexToLinear(l.colorText);
  l.castShadow = shadow;
  return l;
}

}  // namespace

StudioLighting studioLightingFor(double s, double y0, double envIntensity) {
  StudioLighting st;
  st.size = s;
  st.y0 = y0;
  st.ambient = kStudioAmbient;
  // With s = 0.3 and y0 = 0, Principal sits at (0.42, 0.78, 0.66). It is the only light with
  // shadows, which matches the single shadow setup below.
  st.lights = {
      light("Principal", {1.4 * s, y0 + 2.6 * s, 2.2 * s}, 1.7, "#fff4ea", true),
      light("Preenchimento", {-2 * s, 1.1 * s, 1.2 * s}, 0.45, "#cfdcff", false),
      light("Contraluz", {-0.8 * s, 1.8 * s, -2.4 * s}, 0.8, "#ffe2c4", false),
  };
  st.shadow.mapSize = 2048;
  st.shadow.bias = -0.0004;
  st.shadow.normalBias = 0.012 * s;
  st.shadow.blurRadius = 5;
  st.shadow.left = -1.6 * s;
  st.shadow.right = 1.6 * s;
  st.shadow.top = 2 * s;
  st.shadow.bottom = -2 * s;
  st.shadow.near = 0.1 * s;
  st.shadow.far = 10 * s;
  st.catcher.radius = 8 * s;
  st.catcher.segments = 48;
  // The catcher sits just below y0 so it does not share a plane with faces lying exactly at the
  // lowest point.
  st.catcher.y = y0 - 0.0004;
  st.catcher.opacity = 0.3;
  st.catcher.pickable = false;
  // NaN or infinity falls back to the default. Finite values are passed through unclamped, even
  // outside the viewer's min/max range.
  st.env.intensity = std::isfinite(envIntensity) ? envIntensity : kEnvIntensityDefault;
  return st;
}

StudioLighting studioLighting(const std::optional<StudioBox>& box, double envIntensity) {
  if (!box) return studioLightingFor(kNoBoxSize, 0, envIntensity);
  double s = studioSize(*box);
  double y0 = box->minY;
  // A degenerate box (nothing with a size, or broken numbers) would put every
  // light at the origin; light it like a scene without a box instead.
  if (!std::isfinite(s) || s < 1e-6) s = kNoBoxSize;
  // A broken y0 alone is reset to 0 and a valid s is kept.
  if (!std::isfinite(y0)) y0 = 0;
  return studioLightingFor(s, y0, envIntensity);
}

}  // namespace mobris
