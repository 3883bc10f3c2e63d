#pragma once
// The studio lighting shared by the viewport and the Blender export: image
// based lighting, ambient light, three directional lights, the main light's
// shadows, the shadow catcher and the backdrop, sized from the scene box.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "procedural/materials/color.h"

namespace mobris {

// The scene box as the studio needs it (the scene's extent). An empty scene
// counts as 0.3 tall, standing on the floor, with a reach of 0.3.
struct StudioBox {
  double cx = 0;
  double cz = 0;
  double span = 0.6;
  double height = 0.3;
  double minY = 0;
  double reach = 0.3;
};

using Vec3d = std::array<double, 3>;

struct StudioLight {
  std::string name;       // "Principal", "Preenchimento", "Contraluz"
  Vec3d position{};       // the light shines from here toward the origin
  Vec3d target{0, 0, 0};
  double intensity = 1;
  std::string colorText;  // sRGB text
  LinearRgb color;
  bool castShadow = false;
};

struct StudioShadow {
  int mapSize = 2048;
  double bias = -0.0004;
  double normalBias = 0;
  double blurRadius = 5;
  // Orthographic shadow camera.
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  double near = 0;
  double far = 0;
};

// A horizontal disc that shows only the shadows it receives.
struct ShadowCatcher {
  double radius = 0;
  int segments = 48;
  double y = 0;
  double opacity = 0.3;
  bool pickable = false;
};

struct GradientStop {
  double offset;
  std::string_view color;
};

// A square radial gradient picture used as the viewport background.
struct StudioBackdrop {
  int size = 256;
  double centerX = 128;
  double centerY = 107;
  double radius = 196;
  std::array<GradientStop, 3> stops{{{0, "#4b4d57"}, {0.45, "#34363e"}, {1, "#202127"}}};
};

struct StudioEnvironment {
  std::string file = "studio_small_08_1k.hdr";  // in the hdri folder
  std::string path = "hdri/studio_small_08_1k.hdr";
  double intensity = 0.6;    // never shown as background
};

// The viewer setting for the environment strength.
inline constexpr double kEnvIntensityDefault = 0.6;
inline constexpr double kEnvIntensityMin = 0;
inline constexpr double kEnvIntensityMax = 1.5;
inline constexpr double kEnvIntensityStep = 0.05;
inline constexpr std::string_view kEnvIntensityLabel = "Ambiente (HDRI)";
inline constexpr std::string_view kLightSectionLabel = "Luz";
inline constexpr double kStudioAmbient = 0.25;

struct StudioLighting {
  double size = 0.3;  // s
  double y0 = 0;      // lowest point
  double ambient = kStudioAmbient;
  std::array<StudioLight, 3> lights;  // Principal, Preenchimento, Contraluz
  StudioShadow shadow;                // of Principal
  ShadowCatcher catcher;
  StudioBackdrop backdrop;
  StudioEnvironment env;
  // Filmic (ACES) tone mapping with sRGB output.
  std::string_view toneMapping = "ACES";
};

// s = max(height - minY, 2 x reach) of a scene box.
double studioSize(const StudioBox& box);

// The studio for a scene box; without any box, s = 0.3 and y0 = 0 (a
// degenerate box of size 0 or with broken numbers is lit the same way). A
// non-number environment strength gives the default.
StudioLighting studioLighting(const std::optional<StudioBox>& box,
                              double envIntensity = kEnvIntensityDefault);

// The studio for a size and lowest point directly.
StudioLighting studioLightingFor(double size, double y0, double envIntensity = kEnvIntensityDefault);

}  // namespace mobris
