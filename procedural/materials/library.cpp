/*
 * Turns material declarations into PBR material descriptions. Slot declarations parsed from Values
 * become MaterialSpecs, and textureSetFor names the texture set whose average a spec's resolution
 * would ask for. resolveSlots resolves each spec against the surface settings into a shared
 * material, which materialForSlot hands out. In clay mode, every form except lamps is painted in
 * one clay colour. In textured mode, a set's maps are attached only once the settings' average
 * callback knows that set's average colour, which averageColor computes from a picture. The
 * builders share colorOr, setColor and setMap, so colour texts and map paths are formed the same
 * way everywhere.
 */
#include "procedural/materials/library.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "procedural/materials/leaf_textures.h"
#include "procedural/materials/texture_sets.h"

namespace mobris {

// Linear scan of MATERIALS: the first row with the id wins, and unknown ids give null.
const MaterialDef* findMaterial(std::string_view id) {
  for (const auto& d : MATERIALS)
    if (d.id == id) return &d;
  return nullptr;
}

// Rows without the furniture flag, in table order.
std::vector<std::string_view> potMaterialIds() {
  std::vector<std::string_view> out;
  for (const auto& d : MATERIALS)
    if (!d.furniture) out.push_back(d.id);
  return out;
}

std::vector<std::string_view> furnitureMaterialIds() {
  std::vector<std::string_view> out;
  for (const auto& d : MATERIALS)
    if (d.furniture) out.push_back(d.id);
  return out;
}

std::vector<std::string_view> materialIds() {
  std::vector<std::string_view> out;
  for (const auto& d : MATERIALS) out.push_back(d.id);
  return out;
}

// Any text other than the two known surface modes is labelled as textures.
std::string surfaceShortLabel(std::string_view surface) {
  if (surface == kSurfaceCores) return "Cores";
  if (surface == kSurfaceArgila) return "Argila";
  return "Texturas";
}

std::string textureSetPath(std::string_view set, std::string_view file) {
  std::string out = "textures/";
  out += set;
  out += '/';
  out += file;
  return out;
}

// Keys under "leaves/" name leaf pictures, so "leaves/ficus" gives
// "textures/leaves/ficus_diff.jpg". Any other key is a texture set whose colour file is used.
std::string averagePicturePath(std::string_view key) {
  constexpr std::string_view kLeaves = "leaves/";
  if (key.substr(0, kLeaves.size()) == kLeaves) return leafColorPath(key.substr(kLeaves.size()));
  return textureSetPath(key, kTextureSetColorFile);
}

std::string leafColorPath(std::string_view name) {
  return "textures/leaves/" + std::string(name) + "_diff.jpg";
}

std::string leafNormalPath(std::string_view name) {
  return "textures/leaves/" + std::string(name) + "_nor.jpg";
}

std::string assetUrl(std::string_view path) { return "./" + std::string(path); }

// ---------------------------------------------------------------------------
// Average colour

std::optional<LinearRgb> averageColor(const Image& image) {
  // Averages in two steps. First the picture is area-resampled to 16 × 16 in its stored sRGB
  // values. Then each cell is rounded to a byte and made linear, and the 256 cells are averaged.
  constexpr int kSide = 16;
  if (image.empty() || !image.valid()) return std::nullopt;
  const int w = image.width;
  const int h = image.height;

  // Area-weighted resampling, separable: for each output cell, the source
  // pixels it covers with their coverage.
  struct Tap {
    int index;
    double weight;
  };
  auto taps = [](int source) {
    std::vector<std::vector<Tap>> out(kSide);
    // Output cell o covers the source span [o·scale, (o+1)·scale). A width of 40 gives scale 2.5,
    // so cell 0 takes pixels 0, 1 and 2 with weights 0.4, 0.4 and 0.2 after normalising.
    const double scale = static_cast<double>(source) / kSide;
    for (int o = 0; o < kSide; ++o) {
      const double a = o * scale;
      const double b = (o + 1) * scale;
      int first = static_cast<int>(std::floor(a));
      // Pictures narrower than 16 let several cells share one pixel: a width of 4 gives cell 1
      // pixel 0 alone, with weight 1.
      int last = std::min(source - 1, static_cast<int>(std::ceil(b)) - 1);
      double total = 0;
      for (int s = first; s <= last; ++s) {
        double wgt = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (wgt <= 0) continue;
        out[o].push_back({s, wgt});
        total += wgt;
      }
      // Normalised so that each cell's weights sum to 1.
      for (auto& t : out[o]) t.weight /= total;
    }
    return out;
  };
  const auto xs = taps(w);
  const auto ys = taps(h);

  double sum[3] = {0, 0, 0};
  for (int oy = 0; oy < kSide; ++oy) {
    for (int ox = 0; ox < kSide; ++ox) {
      double acc[3] = {0, 0, 0};
      for (const auto& ty : ys[oy]) {
        for (const auto& tx : xs[ox]) {
          const std::uint8_t* p = image.at(tx.index, ty.index);
          const double wgt = tx.weight * ty.weight;
          for (int c = 0; c < 3; ++c) acc[c] += p[c] * wgt;
        }
      }
      // The scaled picture holds 8-bit sRGB values.
      for (int c = 0; c < 3; ++c) {
        // Rounded and clamped like a stored byte, then made linear, so the final mean is of linear
        // values rather than encoded ones.
        double byte = std::clamp(std::floor(acc[c] + 0.5), 0.0, 255.0);
        sum[c] += srgbChannelToLinear(byte / 255.0);
      }
    }
  }
  constexpr double n = kSide * kSide;
  return LinearRgb{sum[0] / n, sum[1] / n, sum[2] / n};
}

// ---------------------------------------------------------------------------
// Material builders

namespace {

std::string colorOr(std::string_view color, std::string_view fallback) {
  // Falls back to the second text, then to white, so the result is always a valid colour text.
  if (isHexColor(color)) return std::string(color);
  if (isHexColor(fallback)) return std::string(fallback);
  return "#ffffff";
}

TextureRef setMap(std::string_view set, std::string_view file, TextureChannel channel,
                  ColorSpace space) {
  TextureRef t;
  t.path = textureSetPath(set, file);
  t.channel = channel;
  t.space = space;
  t.wrap = true;
  t.anisotropy = 8;
  return t;
}

// Keeps the colour text and its linear value in step. An invalid text gives white through
// hexToLinear's default.
void setColor(PbrMaterial& m, const std::string& text) {
  m.colorText = text;
  m.color = hexToLinear(text);
}

// Divides the base colour by the map's average, so map × colour averages back to b. Averages under
// 0.02 count as 0.02, and the result is capped at 8: b 0.5 over avg 0.25 gives 2, and over avg
// 0.001 gives 8.
double recolorChannel(double b, double avg) { return std::min(b / std::max(avg, 0.02), 8.0); }

}  // namespace

PbrMaterial texturedMaterial(const MaterialDef& row, std::string_view color,
                             const TextureSetInfo* set) {
  // The name always shows the chosen colour, even when the row's solid colour replaces it below
  // because no set is loaded.
  const std::string chosen = colorOr(color, row.firstColor());
  PbrMaterial m;
  m.name = std::string(row.label) + " " + chosen;
  setColor(m, !set && !row.solid.empty() ? std::string(row.solid) : chosen);
  m.roughness = row.roughness;
  m.metalness = 0;
  if (!set) return m;

  // With a set, the packed file gives roughness in its green channel and, for metal rows,
  // metalness in its blue channel.
  m.normalMap = setMap(set->id, kTextureSetNormalFile, TextureChannel::Rgb, ColorSpace::Linear);
  m.normalScale = row.normalScale;
  m.roughnessMap = setMap(set->id, kTextureSetPackedFile, TextureChannel::G, ColorSpace::Linear);
  if (row.metal) {
    m.metalnessMap = setMap(set->id, kTextureSetPackedFile, TextureChannel::B, ColorSpace::Linear);
    m.metalness = 1;
  }
  if (row.useMap) {
    m.colorMap = setMap(set->id, kTextureSetColorFile, TextureChannel::Rgb, ColorSpace::Srgb);
    // Only recoloured rows rescale the colour. Other rows multiply the map by the chosen colour
    // unchanged.
    if (row.recolor) {
      m.color = {recolorChannel(m.color.r, set->avg.r), recolorChannel(m.color.g, set->avg.g),
                 recolorChannel(m.color.b, set->avg.b)};
    }
  }
  return m;
}

PbrMaterial specialMaterial(const MaterialDef& row, std::string_view color) {
  const std::string c = colorOr(color, row.firstColor());
  PbrMaterial m;
  m.name = std::string(row.label) + " " + c;
  setColor(m, c);
  m.metalness = 0;
  // Glass gets a white base colour and carries the chosen colour as its attenuation colour over
  // 0.02 instead.
  if (row.kind == "glass") {
    setColor(m, "#ffffff");
    m.roughness = 0.04;
    m.transmission = 1;
    m.ior = 1.5;
    m.thickness = 0.012;
    m.attenuationColor = hexToLinear(c);
    m.attenuationDistance = 0.02;
  } else if (row.kind == "metal") {
    m.roughness = 0.22;
    m.metalness = 1;
  } else if (row.kind == "paint") {
    m.roughness = 0.55;
    m.clearcoat = 0.35;
    m.clearcoatRoughness = 0.45;
  } else if (row.kind == "paper") {
    m.roughness = 0.95;
  } else if (row.kind == "plastic") {
    m.roughness = 0.38;
    m.clearcoat = 0.25;
    m.clearcoatRoughness = 0.4;
  } else if (row.kind == "glaze") {
    m.roughness = 0.24;
    m.clearcoat = 1;
    m.clearcoatRoughness = 0.06;
  } else {
    // Kinds not listed above keep the row's own roughness.
    m.roughness = row.roughness;
  }
  return m;
}

PbrMaterial makePotMaterial(std::string_view id, std::string_view color, const TextureSetInfo* set) {
  const MaterialDef* row = findMaterial(id);
  if (!row) {
    // An id the library does not know: a plain surface in the chosen colour.
    PbrMaterial m;
    const std::string c = colorOr(color, "#ffffff");
    m.name = std::string(id) + " " + c;
    setColor(m, c);
    return m;
  }
  // Special rows ignore the set.
  if (row->special()) return specialMaterial(*row, color);
  return texturedMaterial(*row, color, set);
}

PbrMaterial makeSoilMaterial(const TextureSetInfo* set) {
  PbrMaterial m;
  m.name = "Terra";
  m.roughness = 1;
  // Without a set the soil uses its flat colour. With one, a white base leaves the colour map
  // unchanged.
  if (!set) {
    setColor(m, std::string(SOIL.color));
    return m;
  }
  setColor(m, "#ffffff");
  m.colorMap = setMap(set->id, kTextureSetColorFile, TextureChannel::Rgb, ColorSpace::Srgb);
  m.normalMap = setMap(set->id, kTextureSetNormalFile, TextureChannel::Rgb, ColorSpace::Linear);
  m.normalScale = 1;
  m.roughnessMap = setMap(set->id, kTextureSetPackedFile, TextureChannel::G, ColorSpace::Linear);
  return m;
}

PbrMaterial makeWoodMaterial(std::string_view color, const TextureSetInfo* set) {
  return texturedMaterial(WOOD, color, set);
}

PbrMaterial makeClayMaterial(std::string_view color, bool twoSided) {
  PbrMaterial m;
  m.name = "Argila";
  // An invalid colour falls back to kDefaultClayColor, then to white.
  setColor(m, colorOr(color, kDefaultClayColor));
  m.roughness = 0.85;
  m.metalness = 0;
  m.doubleSided = twoSided;
  return m;
}

PbrMaterial makeLampMaterial(std::string_view glow, double intensity) {
  PbrMaterial m;
  m.name = "Lâmpada";
  const std::string c = colorOr(glow, "#ffffff");
  setColor(m, c);
  // The glow uses the base colour, scaled by intensity.
  m.emissive = m.color;
  m.emissiveText = c;
  m.emissiveIntensity = intensity;
  m.roughness = 0.3;
  m.metalness = 0;
  return m;
}

// ---------------------------------------------------------------------------
// Slot declarations

MaterialSpec MaterialSpec::library(std::string id, std::string color) {
  MaterialSpec s;
  s.form = Form::Library;
  s.material = std::move(id);
  s.color = std::move(color);
  return s;
}

MaterialSpec MaterialSpec::lamp(std::string glow, double intensity) {
  MaterialSpec s;
  s.form = Form::Lamp;
  s.color = std::move(glow);
  s.intensity = intensity;
  return s;
}

MaterialSpec MaterialSpec::vertex(std::optional<double> roughness) {
  MaterialSpec s;
  s.form = Form::Vertex;
  s.roughness = roughness;
  return s;
}

MaterialSpec MaterialSpec::canvas(CanvasDraw draw, int width, int height,
                                  std::optional<double> roughness) {
  MaterialSpec s;
  s.form = Form::Canvas;
  // The callback is only stored here and runs later, in resolveCanvas.
  s.draw = std::move(draw);
  s.width = width;
  s.height = height;
  s.roughness = roughness;
  return s;
}

MaterialSpec MaterialSpec::soil() {
  MaterialSpec s;
  s.form = Form::Soil;
  return s;
}

MaterialSpec MaterialSpec::clay(std::string color, bool twoSided) {
  MaterialSpec s;
  s.form = Form::Clay;
  s.color = std::move(color);
  s.doubleSided = twoSided;
  return s;
}

std::string specKey(const MaterialSpec& spec) {
  // Joins the fields that shape each form with "|", writing "-" for an absent value, and appends
  // the name when it is set. library("x", "#aabbcc") gives "mat|x|#aabbcc|front|-|-".
  std::string k;
  auto num = [&](double v) { k += formatNumber(v); };
  auto opt = [&](const std::optional<double>& v) {
    if (v) num(*v);
    else k += '-';
  };
  switch (spec.form) {
    case MaterialSpec::Form::Library:
      k = "mat|" + spec.material + "|" + spec.color + "|";
      k += spec.doubleSided ? "double|" : "front|";
      opt(spec.opacity);
      k += '|';
      if (spec.glow) {
        k += *spec.glow + "|";
        num(spec.glowIntensity);
      } else {
        k += '-';
      }
      break;
    case MaterialSpec::Form::Lamp:
      k = "lamp|" + spec.color + "|";
      num(spec.intensity);
      break;
    case MaterialSpec::Form::Vertex:
      k = "vertex|";
      opt(spec.roughness);
      k += spec.doubleSided ? "|double|" : "|front|";
      k += spec.name + "|" + spec.leafTexture + "|" + spec.barkSet + "|";
      num(spec.barkTile);
      break;
    case MaterialSpec::Form::Canvas:
      // The drawing function is not part of the key, only canvasKey and the requested size.
      k = "canvas|" + spec.canvasKey + "|" + std::to_string(spec.width) + "x" +
          std::to_string(spec.height) + "|";
      opt(spec.roughness);
      break;
    case MaterialSpec::Form::Soil:
      k = "soil";
      break;
    case MaterialSpec::Form::Clay:
      k = "clay|" + spec.color + (spec.doubleSided ? "|double" : "|front");
      break;
  }
  if (!spec.name.empty()) k += "|" + spec.name;
  return k;
}

std::optional<MaterialSpec> materialSpecFromValue(const Value& value) {
  // Array form: [material id, colour text, options record]. Only the id is required.
  if (value.isArray()) {
    const Array& a = value.asArray();
    if (a.empty() || !a[0].isText()) return std::nullopt;
    MaterialSpec s = MaterialSpec::library(a[0].asText(), a.size() > 1 ? a[1].asText() : std::string());
    if (a.size() > 2 && a[2].isRecord()) {
      const Record& o = a[2].asRecord();
      // side must be exactly "double" for two faces; any other text gives front faces.
      s.doubleSided = o.get("side").asText() == "double";
      if (o.get("opacity").isNumber()) s.opacity = o.get("opacity").asNumber();
      if (o.get("glow").isText()) s.glow = o.get("glow").asText();
      if (o.get("glowIntensity").isNumber()) s.glowIntensity = o.get("glowIntensity").asNumber();
    }
    return s;
  }
  if (value.isRecord()) {
    const Record& r = value.asRecord();
    // Record forms are tried in the order glow, vertex, soil, clay, so a record with a glow text
    // is a lamp whatever else it holds. Intensity defaults to 2.
    if (r.get("glow").isText())
      return MaterialSpec::lamp(r.get("glow").asText(), r.num("intensity", 2));
    if (r.get("vertex").asBool(false)) {
      std::optional<double> rough;
      if (r.get("roughness").isNumber()) rough = r.get("roughness").asNumber();
      return MaterialSpec::vertex(rough);
    }
    if (r.get("soil").asBool(false)) return MaterialSpec::soil();
    if (r.get("clay").isText()) return MaterialSpec::clay(r.get("clay").asText(), r.get("side").asText() == "double");
  }
  // Other value kinds and unrecognised records give nothing.
  return std::nullopt;
}

SlotMaterials slotMaterialsFromRecord(const Record& record, std::vector<std::string>* skipped) {
  SlotMaterials out;
  // Keeps the record's key order. Keys whose values give no spec are reported through skipped when
  // it is not null.
  for (std::size_t i = 0; i < record.size(); ++i) {
    auto spec = materialSpecFromValue(record.valueAt(i));
    if (spec) out.emplace_back(record.keyAt(i), std::move(*spec));
    else if (skipped) skipped->push_back(record.keyAt(i));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Resolution

namespace {

bool clayMode(const SurfaceSettings& s) { return s.surface == kSurfaceArgila; }
// Any other mode text counts as "texturas", the default.
bool texturedMode(const SurfaceSettings& s) {
  return s.surface != kSurfaceArgila && s.surface != kSurfaceCores;
}

// The set with its average colour when textures apply and the set is loaded.
std::optional<TextureSetInfo> loadedSet(std::string_view id, const SurfaceSettings& settings) {
  // Gives nothing until the average callback knows the set, so a set that is still loading
  // resolves as an untextured material.
  if (!texturedMode(settings) || id.empty() || !settings.average) return std::nullopt;
  auto avg = settings.average(id);
  if (!avg) return std::nullopt;
  return TextureSetInfo{std::string(id), *avg};
}

// The texture of a vertex-coloured slot: the picture averages to 1 once
// multiplied by the base colour, so the vertex colours show through.
void applyVertexTextures(PbrMaterial& m, const MaterialSpec& spec, const SurfaceSettings& settings) {
  // Tries a drawn leaf picture, then a photographic leaf pair other than "lisa", then a bark set.
  // The first that applies ends the search.
  if (!texturedMode(settings)) return;
  if (auto drawn = drawnLeafTexture(spec.leafTexture)) {
    m.colorMap.image = drawn->color;
    m.colorMap.space = ColorSpace::Srgb;
    m.normalMap.image = drawn->normal;
    m.normalMap.space = ColorSpace::Linear;
    m.normalScale = 1;
    // The grey gain turns the drawn picture's average to 1, so the vertex colours set the average
    // hue.
    m.color = {drawn->gain, drawn->gain, drawn->gain};
    return;
  }
  if (const LeafTextureDef* photo = findLeafTexture(spec.leafTexture);
      photo && photo->kind == LeafTextureDef::Kind::Photo && photo->id != "lisa") {
    // The gain needs the picture's average, known once the loader has read it.
    const std::string key = "leaves/" + std::string(photo->id);
    // Until the average is known, no maps are attached. The bark set is not tried either, because
    // of the return below.
    if (auto avg = settings.average ? settings.average(key) : std::nullopt) {
      m.colorMap.path = leafColorPath(photo->id);
      m.colorMap.space = ColorSpace::Srgb;
      m.colorMap.repeatU = m.colorMap.repeatV = photo->repeat;
      m.normalMap.path = leafNormalPath(photo->id);
      m.normalMap.space = ColorSpace::Linear;
      m.normalMap.repeatU = m.normalMap.repeatV = photo->repeat;
      m.normalScale = photo->bump;
      // Each channel gets 1 / average, capped at 8, so the photo's own average colour cancels out.
      m.color = {recolorChannel(1, avg->r), recolorChannel(1, avg->g), recolorChannel(1, avg->b)};
    }
    return;
  }
  // The negated test also rejects a NaN tile size.
  if (spec.barkSet.empty() || !(spec.barkTile > 0)) return;
  auto set = loadedSet(spec.barkSet, settings);
  if (!set) return;
  // The repeat is 0.1 / barkTile, so a tile of 0.05 gives repeat 2.
  const double repeat = 0.1 / spec.barkTile;
  m.colorMap = setMap(set->id, kTextureSetColorFile, TextureChannel::Rgb, ColorSpace::Srgb);
  m.normalMap = setMap(set->id, kTextureSetNormalFile, TextureChannel::Rgb, ColorSpace::Linear);
  m.roughnessMap = setMap(set->id, kTextureSetPackedFile, TextureChannel::G, ColorSpace::Linear);
  for (TextureRef* ref : {&m.colorMap, &m.normalMap, &m.roughnessMap}) ref->repeatU = ref->repeatV = repeat;
  m.roughness = 1;
  // A grey gain: the mean of the per-channel gains keeps the vertex colours' hue.
  const double grey =
      (recolorChannel(1, set->avg.r) + recolorChannel(1, set->avg.g) + recolorChannel(1, set->avg.b)) / 3;
  m.color = {grey, grey, grey};
}

PbrMaterial resolveLibrary(const MaterialSpec& spec, const SurfaceSettings& settings) {
  const MaterialDef* row = findMaterial(spec.material);
  PbrMaterial m;
  // Special and unknown rows go through makePotMaterial without a set.
  if (row && !row->special()) {
    auto set = loadedSet(row->tex, settings);
    m = texturedMaterial(*row, spec.color, set ? &*set : nullptr);
  } else {
    m = makePotMaterial(spec.material, spec.color, nullptr);
  }
  m.doubleSided = spec.doubleSided;
  // Only opacity below 1 makes the material transparent. The value is clamped at 0, and depth
  // writes are turned off.
  if (spec.opacity && *spec.opacity < 1) {
    m.opacity = std::max(0.0, *spec.opacity);
    m.transparent = true;
    m.depthWrite = false;
  }
  if (spec.glow) {
    const std::string g = colorOr(*spec.glow, "#ffffff");
    m.emissive = hexToLinear(g);
    m.emissiveText = g;
    m.emissiveIntensity = spec.glowIntensity;
    // When a colour map is present, the glow follows the map's pattern.
    if (m.colorMap.present()) m.emissiveMap = m.colorMap;
  }
  return m;
}

PbrMaterial resolveCanvas(const MaterialSpec& spec) {
  PbrMaterial m;
  m.name = spec.name;
  m.roughness = spec.roughness.value_or(0.9);
  m.metalness = 0;
  // Guard against absurd sizes from faulty callers: at most 4096 pixels a side.
  const int w = std::clamp(spec.width, 1, 4096);
  const int h = std::clamp(spec.height, 1, 4096);
  auto image = std::make_shared<Image>(w, h, 0, 0, 0, 0);
  // The callback paints into the blank image. Only std::exception is caught, and the material is
  // then returned without a picture.
  if (spec.draw) {
    try {
      spec.draw(*image);
    } catch (const std::exception&) {
      return m;  // the plain form stays when the painting fails
    }
  }
  // An invalid or empty image also leaves the material without a picture.
  if (!image->valid() || image->empty()) return m;
  m.canvas = image;
  m.colorMap.image = image;
  m.colorMap.space = ColorSpace::Srgb;
  m.colorMap.channel = TextureChannel::Rgb;
  // Canvas maps do not repeat, unlike set maps.
  m.colorMap.wrap = false;
  m.colorMap.anisotropy = 4;
  return m;
}

}  // namespace

std::optional<std::string> textureSetFor(const MaterialSpec& spec, std::string_view surface) {
  // Names the set whose average resolveMaterial would ask for, under the same conditions. The two
  // untextured surface modes need none.
  if (surface == kSurfaceArgila || surface == kSurfaceCores) return std::nullopt;
  if (spec.form == MaterialSpec::Form::Soil) return std::string(SOIL.tex);
  if (spec.form == MaterialSpec::Form::Vertex && !spec.barkSet.empty() && spec.barkTile > 0) return spec.barkSet;
  if (spec.form != MaterialSpec::Form::Library) return std::nullopt;
  const MaterialDef* row = findMaterial(spec.material);
  if (!row || row->special() || row->tex.empty()) return std::nullopt;
  return std::string(row->tex);
}

PbrMaterial resolveMaterial(const MaterialSpec& spec, const SurfaceSettings& settings) {
  // Clay mode replaces every form except lamps with one clay material in the settings' colour.
  // Only Library, Vertex and Clay specs keep their two-sidedness.
  if (clayMode(settings) && spec.form != MaterialSpec::Form::Lamp) {
    const bool twoSided = (spec.form == MaterialSpec::Form::Library || spec.form == MaterialSpec::Form::Vertex ||
                           spec.form == MaterialSpec::Form::Clay) &&
                          spec.doubleSided;
    return makeClayMaterial(settings.clay, twoSided);
  }
  switch (spec.form) {
    case MaterialSpec::Form::Library:
      return resolveLibrary(spec, settings);
    case MaterialSpec::Form::Lamp:
      return makeLampMaterial(spec.color, spec.intensity);
    case MaterialSpec::Form::Vertex: {
      PbrMaterial m;
      m.name = spec.name;
      m.vertexColors = true;
      m.doubleSided = spec.doubleSided;
      // Vertex-coloured slots default to roughness 0.85 before textures are applied.
      m.roughness = spec.roughness.value_or(0.85);
      m.metalness = 0;
      applyVertexTextures(m, spec, settings);
      return m;
    }
    case MaterialSpec::Form::Canvas:
      return resolveCanvas(spec);
    case MaterialSpec::Form::Soil: {
      auto set = loadedSet(SOIL.tex, settings);
      return makeSoilMaterial(set ? &*set : nullptr);
    }
    case MaterialSpec::Form::Clay:
      return makeClayMaterial(spec.color, spec.doubleSided);
  }
  // Reached only for a form value outside the enumerators, and gives a default material.
  return PbrMaterial{};
}

ResolvedSlots resolveSlots(const SlotMaterials& slots, const SurfaceSettings& settings) {
  ResolvedSlots out;
  // Each slot is resolved once into a shared const material, in the given order.
  out.reserve(slots.size());
  for (const auto& [slot, spec] : slots)
    out.emplace_back(slot, std::make_shared<const PbrMaterial>(resolveMaterial(spec, settings)));
  return out;
}

MaterialPtr materialForSlot(const ResolvedSlots& slots, std::string_view slot) {
  for (const auto& [id, m] : slots)
    if (id == slot) return m;
  // An unknown slot falls back to the first material. The result is null only when there are no
  // slots.
  return slots.empty() ? nullptr : slots.front().second;
}

}  // namespace mobris
