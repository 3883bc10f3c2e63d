#pragma once
// The renderer-neutral physically based material (metallic-roughness model)
// that a material slot resolves to. The viewport renderer, the glTF writer and
// the thumbnail renderer all read this record; none of it depends on a
// graphics library.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "procedural/image.h"
#include "procedural/materials/color.h"

namespace mobris {

// Which channels of an image a map reads.
enum class TextureChannel {
  Rgb,  // colour, normal or emission maps
  R,    // ambient occlusion in a packed map (unused by the library)
  G,    // roughness in a packed map (multiplies the roughness factor)
  B,    // metalness in a packed map (multiplies the metalness factor)
};

enum class ColorSpace { Srgb, Linear };

// One texture map: an asset image by path, or an image painted by code.
struct TextureRef {
  // Asset path relative to the asset root, e.g. "textures/oak_veneer_01/diff.jpg";
  // empty for images painted by code.
  std::string path;
  // The image itself when painted by code (canvas materials); null for asset images.
  ImagePtr image;
  TextureChannel channel = TextureChannel::Rgb;
  ColorSpace space = ColorSpace::Linear;
  // The image repeats in both directions (wrap mode "repeat"); otherwise clamped.
  bool wrap = true;
  // Texture coordinate scale (repeats per unit of the geometry's coordinates).
  double repeatU = 1;
  double repeatV = 1;
  int anisotropy = 8;

  bool present() const { return !path.empty() || image != nullptr; }
  bool operator==(const TextureRef&) const = default;
};

struct PbrMaterial {
  // Material name (it becomes the material name in exports), e.g. "Terracota #c4673f".
  std::string name;

  // Base colour factor in linear RGB. Recoloured textured materials may carry
  // channels above 1 (up to 8): the colour texture's average times this factor
  // gives the chosen colour.
  LinearRgb color{1, 1, 1};
  // The sRGB text the colour came from (the chosen or solid colour; "#ffffff" for glass).
  std::string colorText = "#ffffff";

  double roughness = 1;
  double metalness = 0;

  TextureRef colorMap;      // sRGB colour texture, multiplied by `color`
  TextureRef normalMap;     // tangent-space normal map (linear)
  double normalScale = 1;   // strength on both axes
  TextureRef roughnessMap;  // green channel multiplies `roughness`
  TextureRef metalnessMap;  // blue channel multiplies `metalness`

  double clearcoat = 0;
  double clearcoatRoughness = 0;

  double transmission = 0;
  double ior = 1.5;
  double thickness = 0;
  LinearRgb attenuationColor{1, 1, 1};
  double attenuationDistance = std::numeric_limits<double>::infinity();

  LinearRgb emissive{0, 0, 0};
  std::string emissiveText = "#000000";
  double emissiveIntensity = 1;
  TextureRef emissiveMap;  // sRGB, multiplied by `emissive`

  bool doubleSided = false;
  double opacity = 1;
  bool transparent = false;
  bool depthWrite = true;

  // The colour comes from the geometry's vertex colours (times `color`).
  bool vertexColors = false;

  // Picture painted by code for canvas materials; `colorMap.image` points to it too.
  ImagePtr canvas;

  // True when the material emits light (a glowing slot or a lamp material).
  bool glows() const {
    return emissiveIntensity > 0 && (emissive.r > 0 || emissive.g > 0 || emissive.b > 0);
  }
  // True when any map refers to an asset image (the material has a textured form).
  bool textured() const {
    return colorMap.present() || normalMap.present() || roughnessMap.present() ||
           metalnessMap.present();
  }
  bool operator==(const PbrMaterial&) const = default;
};

using MaterialPtr = std::shared_ptr<const PbrMaterial>;

}  // namespace mobris
