#pragma once
// The material library: forty named materials (a texture set or a special
// kind, a tile size, a palette), the soil and the default wood, the slot
// material declarations generators make, the three surface modes and the
// resolution of a slot to a physically based material.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "procedural/image.h"
#include "procedural/materials/color.h"
#include "procedural/materials/material.h"
#include "procedural/value.h"

namespace mobris {

// One row of the library.
struct MaterialDef {
  std::string_view id;
  std::string_view label;
  std::string_view tex;   // texture set id; empty for special kinds
  std::string_view kind;  // "glass", "glaze", "metal", "paint", "paper", "plastic"; empty for textured rows
  double tile = 0.3;      // metres covered by one repeat of the texture
  bool useMap = false;    // the colour texture is applied
  bool recolor = false;   // the colour texture is recoloured to average to the chosen colour
  double roughness = 1;
  double normalScale = 1;
  bool metal = false;      // metalness from the set's metal channel, base metalness 1
  std::string_view solid;  // colour used instead of the chosen one when no texture set is applied
  bool furniture = false;  // upholstery and furniture lists rather than pot lists
  std::span<const std::string_view> palette;  // the first is the representative colour

  bool special() const { return !kind.empty(); }
  std::string_view firstColor() const { return palette.empty() ? std::string_view("#ffffff") : palette[0]; }
};

// The library in its fixed order (pickers, catalogs and pools list materials so).
extern const std::array<MaterialDef, 40> MATERIALS;

// The row of a material id, or null.
const MaterialDef* findMaterial(std::string_view id);

// The twenty pot materials (rows without `furniture`), in library order.
std::vector<std::string_view> potMaterialIds();
// The twenty furniture materials (rows with `furniture`), in library order.
std::vector<std::string_view> furnitureMaterialIds();
// Every material id in library order.
std::vector<std::string_view> materialIds();

struct SoilDef {
  std::string_view tex;
  double tile;
  std::string_view color;
};
// The potting soil: set farm_soil, tile 0.22 m, colour #5a4030.
extern const SoilDef SOIL;
// The default wood (pot stands): the `madeira` row.
extern const MaterialDef& WOOD;

// Surface modes of the style.
inline constexpr std::string_view kSurfaceTexturas = "texturas";
inline constexpr std::string_view kSurfaceCores = "cores";
inline constexpr std::string_view kSurfaceArgila = "argila";
inline constexpr std::string_view kDefaultClayColor = "#d8d2c8";
// Short label of a surface mode in the viewport bar ("Texturas", "Cores", "Argila").
std::string surfaceShortLabel(std::string_view surface);

// Asset path of a texture set image ("textures/<set>/<file>").
std::string textureSetPath(std::string_view set, std::string_view file);
// Paths of a leaf texture pair.
std::string leafColorPath(std::string_view name);
std::string leafNormalPath(std::string_view name);
// The picture whose average an AverageColorProvider answers for a key: the
// colour image of a texture set, or for "leaves/<name>" that leaf's colour image.
std::string averagePicturePath(std::string_view key);
// A path relative to the editor's page: the path prefixed by "./".
std::string assetUrl(std::string_view path);

// A loaded texture set as the material builders need it: its id and the
// average linear colour of its colour image.
struct TextureSetInfo {
  std::string id;
  LinearRgb avg;
};

// Average linear colour of a picture: scaled down to 16 x 16 with area
// smoothing, every pixel taken from 8-bit sRGB to linear, the mean of the
// 256 pixels per channel. Nothing for an empty or malformed picture.
std::optional<LinearRgb> averageColor(const Image& image);

// The average colour of a texture set when it is loaded, nothing otherwise
// (not requested yet, still loading, or failed). The renderer, the command
// line and tests each supply their own.
using AverageColorProvider = std::function<std::optional<LinearRgb>(std::string_view set)>;

// Material builders. A colour that is not a "#rrggbb" text stands for the
// row's first palette colour.
PbrMaterial texturedMaterial(const MaterialDef& row, std::string_view color,
                             const TextureSetInfo* set);
// The special-kind material of a kind row (any texture set ignored).
PbrMaterial specialMaterial(const MaterialDef& row, std::string_view color);
// Special-kind rows give their special material, the others the textured one.
PbrMaterial makePotMaterial(std::string_view id, std::string_view color, const TextureSetInfo* set);
PbrMaterial makeSoilMaterial(const TextureSetInfo* set);
PbrMaterial makeWoodMaterial(std::string_view color, const TextureSetInfo* set);
PbrMaterial makeClayMaterial(std::string_view color, bool twoSided = false);
// The lamp material "Lâmpada": base and emissive colour = glow, roughness 0.3.
PbrMaterial makeLampMaterial(std::string_view glow, double intensity = 2);

// Paints a picture of the given size (pre-filled transparent black).
using CanvasDraw = std::function<void(Image&)>;

// What a generator declares for one material slot.
struct MaterialSpec {
  enum class Form {
    Library,  // a library material in a colour, with options
    Lamp,     // the glowing lamp material
    Vertex,   // coloured by the geometry's vertex colours
    Canvas,   // a picture painted by code is the colour texture
    Soil,     // the potting soil
    Clay,     // the clay material in a colour of its own (`color`)
  };
  Form form = Form::Library;

  // Library form.
  std::string material;  // library material id
  std::string color;     // chosen colour (lamp form: the glow colour)
  bool doubleSided = false;           // option side = "double"
  std::optional<double> opacity;      // below 1: transparent without depth writes
  std::optional<std::string> glow;    // emissive colour
  double glowIntensity = 0.4;

  // Lamp form.
  double intensity = 2;

  // Vertex (default 0.85) and canvas (default 0.9) forms.
  std::optional<double> roughness;

  // Vertex form in the texture mode: a leaf or petal texture (procedural/
  // materials/leaf_textures.h) whose picture multiplies the vertex colours,
  // or a bark texture set repeated every `barkTile` metres of coordinates in
  // units of 0.1 m, shown once the set is loaded. Empty for none.
  std::string leafTexture;
  std::string barkSet;
  double barkTile = 0;

  // Canvas form.
  CanvasDraw draw;
  int width = 512;
  int height = 512;
  std::string canvasKey;  // identifies the picture for change detection

  // Name for the vertex and canvas forms (their generators name them).
  std::string name;

  static MaterialSpec library(std::string id, std::string color);
  static MaterialSpec lamp(std::string glow, double intensity = 2);
  static MaterialSpec vertex(std::optional<double> roughness = std::nullopt);
  static MaterialSpec canvas(CanvasDraw draw, int width = 512, int height = 512,
                             std::optional<double> roughness = std::nullopt);
  static MaterialSpec soil();
  static MaterialSpec clay(std::string color, bool twoSided = false);
  MaterialSpec& twoSided(bool on = true) {
    doubleSided = on;
    return *this;
  }
  MaterialSpec& withOpacity(double o) {
    opacity = o;
    return *this;
  }
  MaterialSpec& glowing(std::string c, double i = 0.4) {
    glow = std::move(c);
    glowIntensity = i;
    return *this;
  }
  MaterialSpec& withLeafTexture(std::string id) {
    leafTexture = std::move(id);
    return *this;
  }
  MaterialSpec& withBark(std::string set, double tile) {
    barkSet = std::move(set);
    barkTile = tile;
    return *this;
  }
  MaterialSpec& named(std::string n) {
    name = std::move(n);
    return *this;
  }
};

// Text identifying everything that changes the resolved material (the
// material is rebuilt when it changes).
std::string specKey(const MaterialSpec& spec);

// A spec from data: a list [id, colour, options] (options side, opacity,
// glow, glowIntensity), or a record {glow, intensity}, {vertex: true,
// roughness}, {soil: true} or {clay: colour, side}. Nothing for anything else (the canvas form needs code).
std::optional<MaterialSpec> materialSpecFromValue(const Value& value);

// Slot id -> spec, in declaration order (the first is the fallback).
using SlotMaterials = std::vector<std::pair<std::string, MaterialSpec>>;
// Slot specs from a record of slot -> spec value; malformed entries are
// skipped and their slot ids listed in `skipped` when given.
SlotMaterials slotMaterialsFromRecord(const Record& record, std::vector<std::string>* skipped = nullptr);

// Style settings that decide how slots resolve.
struct SurfaceSettings {
  std::string surface = std::string(kSurfaceTexturas);
  std::string clay = std::string(kDefaultClayColor);
  // Loaded texture sets; when absent or answering nothing, materials stay plain.
  AverageColorProvider average;
};

// The texture set a spec would use in this surface mode (to request its load),
// or nothing.
std::optional<std::string> textureSetFor(const MaterialSpec& spec, std::string_view surface);

// The material of one slot declaration under the given settings.
PbrMaterial resolveMaterial(const MaterialSpec& spec, const SurfaceSettings& settings);

using ResolvedSlots = std::vector<std::pair<std::string, MaterialPtr>>;
ResolvedSlots resolveSlots(const SlotMaterials& slots, const SurfaceSettings& settings);
// The material of a slot; a slot without a declaration gets the first one
// (null only when there is none at all).
MaterialPtr materialForSlot(const ResolvedSlots& slots, std::string_view slot);

}  // namespace mobris
