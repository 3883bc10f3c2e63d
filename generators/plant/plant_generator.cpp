/*
 * Defines the plant kind: a panel built from the species list, the thumbnails of its texture
 * pickers, the mesh builder, the shape key, the slot materials and the factory that wires them
 * into a Generator. buildPlant reads the config through the panel and lets the chosen species grow
 * into a PlantMesh with an RNG seeded from seed and type. It then turns each material slot into a
 * part and adds a soil disc sized from the plant's base radius, publishing that radius as the slot
 * record the combo's fitting reads. PlantObject changes how the two texture locks behave, so
 * re-rolling a texture leaves every other setting as it was.
 */
#include "generators/plant/plant_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/effective_config.h"
#include "core/objects.h"
#include "generators/plant/plant_roll.h"
#include "generators/plant/plant_species.h"
#include "generators/plant/plant_toolkit.h"
#include "procedural/materials/preview.h"
#include "procedural/mesh/primitives.h"
#include "procedural/mesh/shape_key.h"
#include "procedural/portable_math.h"

namespace mobris {

using plant::findSpecies;
using plant::plantSpecies;
using plant::Species;

namespace {

constexpr double kPi = std::numbers::pi;

SchemaOptions toOptions(const std::vector<std::pair<std::string, std::string>>& list) {
  return SchemaOptions(list.begin(), list.end());
}

// The leaf picture's thumbnail: one white leaf sheet, 2.4 long and 1.55 wide,
// standing up the stage and facing it.
std::shared_ptr<const Geometry> previewLeaf() {
  // The sheet is built once and shared by every thumbnail. If the mesh yields no "leaf" slot, an
  // empty geometry is used.
  static const std::shared_ptr<const Geometry> leafSheet = [] {
    plant::PlantMesh mesh(1, false);
    plant::LeafOptions o;
    o.L = 2.4;
    o.W = 1.55;
    o.shape = [](double u) { return plant::spow(pmath::sin(kPi * plant::spow(u, 0.8)), 0.7); };
    o.nu = 28;
    o.nv = 6;
    o.fold = 0.1;
    o.curl = 0.12;
    o.bend = 0.2;
    o.color = plant::flatColor({1, 1, 1});
    plant::leaf(mesh, plant::frame({0, -1.2, 0}, {0, 1, 0}, {0, 0, 1}), o);
    for (auto& [slot, g] : mesh.build())
      if (slot == "leaf") return std::make_shared<const Geometry>(std::move(g));
    return std::make_shared<const Geometry>();
  }();
  return leafSheet;
}

// The bark picture's thumbnail: the stage's sphere, white, its texture
// coordinates stretched to (4u, 2v).
std::shared_ptr<const Geometry> previewBarkSphere() {
  static const std::shared_ptr<const Geometry> sphere = [] {
    const PreviewStage stage;
    Geometry g = sphereGeometry(stage.sphereRadius, stage.sphereWidthSegments, stage.sphereHeightSegments);
    // The texture coordinates are interleaved pairs: even indices are u, odd indices are v.
    for (std::size_t i = 0; i + 1 < g.uv.size(); i += 2) {
      g.uv[i] *= 4;
      g.uv[i + 1] *= 2;
    }
    // One white value per position component, so the preview's tint alone sets the colour.
    g.color.assign(g.position.size(), 1.0f);
    return std::make_shared<const Geometry>(std::move(g));
  }();
  return sphere;
}

PreviewScene leafPreview(const std::string& id, const std::string& color) {
  PreviewScene s;
  s.geometry = previewLeaf();
  // "lisa" stands for the untextured leaf and maps to an empty texture id.
  s.material = MaterialSpec::vertex(0.5).twoSided().withLeafTexture(id == "lisa" ? std::string() : id);
  s.tint = color;
  s.yaw = -0.3;
  return s;
}

PreviewScene barkPreview(const std::string& id, const std::string& color) {
  PreviewScene s;
  s.geometry = previewBarkSphere();
  s.material = MaterialSpec::vertex(0.9).withBark(id, plantBarkTile(id));
  s.tint = color;
  s.yaw = -0.6;
  return s;
}

// A texture picker over the options, its thumbnails drawn by `scene` in the colour `color`.
ChoiceField texturePicker(const std::string& lock, const std::string& heading, SchemaOptions options,
                          std::string preview, PreviewSceneFn scene, ConfigText color) {
  ChoiceField f;
  f.lock = f.key = lock;
  f.label = f.heading = heading;
  f.options = std::move(options);
  ChoicePicker p;
  p.preview = std::move(preview);
  p.scene = std::move(scene);
  p.color = std::move(color);
  p.autoText = "Auto · textura deste tipo de planta";
  p.autoHint = "a do tipo de planta";
  f.picker = std::move(p);
  return f;
}

PanelDescription makePlantPanel() {
  PanelDescription panel;
  panel.title = "Planta";
  panel.seedPhrase = "a mesma planta";

  {
    PanelSection s;
    s.title = "Tipo";
    ChoiceField type;
    type.lock = type.key = "type";
    type.label = "Tipo de planta";
    for (const Species& sp : plantSpecies()) type.options.emplace_back(sp.id, sp.label);
    ChoiceField variant;
    variant.lock = variant.key = "variant";
    variant.label = "Forma";
    variant.heading = "Forma";
    // The options come from the chosen species; an unknown type gives none. The field is shown
    // only when the species has more than one variant.
    variant.optionsFn = [](const Config& c) {
      const Species* sp = findSpecies(c.str("type"));
      return sp ? toOptions(sp->variants) : SchemaOptions{};
    };
    variant.show = [](const Config& c) {
      const Species* sp = findSpecies(c.str("type"));
      return sp && sp->variants.size() > 1;
    };
    s.choices = {type, variant};
    s.hint = autoChoiceHint();
    panel.sections.push_back(std::move(s));
  }
  {
    PanelSection s;
    s.title = "Material";
    ChoiceField leaf = texturePicker("leafTex", "Folhas", toOptions(plantLeafTextures()), "folha", leafPreview,
                                     [](const Config& c) { return c.str(c.str("type") == "galhos" ? "color2" : "color", "#5a8a4a"); });
    ChoiceField bark = texturePicker("barkTex", "Tronco", toOptions(plantBarkTextures()), "casca", barkPreview,
                                     [](const Config& c) {
                                       // An explicit bark colour wins. Otherwise only "galhos"
                                       // reads its colour from color, and every other type shows
                                       // the fixed brown.
                                       if (c.has("bark")) return c.str("bark");
                                       if (c.str("type") == "galhos") return c.str("color", "#6b4a30");
                                       return std::string("#6b4a30");
                                     });
    bark.show = [](const Config& c) { return c.flag("hasBark"); };
    s.choices = {leaf, bark};
    s.hint = {{"Cada tipo de planta tem a sua textura; a cor continua vindo dos controles abaixo.", false}};
    panel.sections.push_back(std::move(s));
  }
  for (const Species& sp : plantSpecies()) {
    for (PanelSection s : sp.sections) {
      const std::string id = sp.id;
      // The species id is copied into the lambda, so each species' sections appear only while that
      // type is selected.
      s.show = [id](const Config& c) { return c.str("type") == id; };
      panel.sections.push_back(std::move(s));
    }
  }
  panel.footer = plantFooter;
  return panel;
}

Geometry soilDisc(double base) {
  // The radius is at least 0.04: a base of 0.02 gives 0.04, and a base of 0.1 gives 0.15.
  const double p = std::max(0.04, 1.5 * base);
  constexpr int kSegments = 48;
  Geometry g;
  g.color.clear();
  // The dome height falls from 0.06·p at the centre to zero at the rim; for p = 0.15 the centre
  // sits at 0.009 and the rim at 0.
  auto dome = [p](double d) { return 0.06 * p * (1 - (d / p) * (d / p)); };
  g.addVertex({0, dome(0), 0}, {0, 1, 0}, {0, 0});
  for (int k = 0; k < kSegments; ++k) {
    const double a = 2 * kPi * k / kSegments;
    const double x = p * pmath::cos(a), z = p * pmath::sin(a);
    // Texture coordinates are position divided by 0.22, so the soil texture repeats every 0.22
    // units.
    g.addVertex({x, dome(p), z}, {0, 1, 0}, {x / 0.22, z / 0.22});
  }
  for (int k = 0; k < kSegments; ++k)
    g.addTriangle(0, static_cast<std::uint32_t>(1 + (k + 1) % kSegments), static_cast<std::uint32_t>(1 + k));
  computeVertexNormals(g);
  return g;
}

// A plant object: changing a texture lock re-rolls only that texture and keeps every adjustment.
class PlantObject : public GeneratedObject {
 public:
  using GeneratedObject::GeneratedObject;

  void setLock(const std::string& key, const std::string& value) override {
    if (key != "leafTex" && key != "barkTex") {
      GeneratedObject::setLock(key, value);
      return;
    }
    // Only the changed texture key is taken from a fresh roll under the new locks. Every other
    // config value stays as adjusted.
    Locks locks = lockedWith(key, value);
    Config config = config_;
    config.set(key, rolled(seed_, locks).get(key));
    update(std::nullopt, std::move(locks), std::move(config), std::nullopt);
  }

  ObjectPtr duplicate() const override {
    auto copy = std::make_shared<PlantObject>(context_, kind_, generate_, seed_, defaultLocks_, options_);
    // The copy keeps seed, locks and config, so its adjustments survive the duplication.
    copy->assign(seed_, locks_, config_);
    return copy;
  }
};

}  // namespace

RichText plantFooter(const Config& c) {
  const Species* sp = findSpecies(c.str("type"));
  // An unknown type shows its raw text in bold.
  if (!sp) return {{c.str("type"), true}};
  RichText t{{sp->label, true}};
  if (sp->variants.size() > 1) {
    std::string label = c.str("variant");
    // The variant id is swapped for its label; an id with no match is shown as it is.
    for (const auto& [id, l] : sp->variants)
      if (id == label) label = l;
    t.push_back({" · " + label, false});
  }
  return t;
}

const PanelDescription& plantPanel() {
  static const PanelDescription panel = makePlantPanel();
  return panel;
}

GeneratedMesh buildPlant(const Config& config, const Quality& quality) {
  const Config c = effectiveConfig(config, plantPanel());
  const std::string type = c.str("type");
  const Species* sp = findSpecies(type);
  // A non-finite detail becomes 1, and any detail is kept between 0.05 and 4.
  plant::PlantMesh mesh(std::clamp(std::isfinite(quality.detail) ? quality.detail : 1.0, 0.05, 4.0), quality.flat);
  double base = 0.05;
  if (sp) {
    // The RNG depends only on seed and type, so the same config always grows the same mesh.
    Rng M = makeRng(c.str("seed") + "/malha/" + type);
    // Only a finite, positive base from grow replaces the 0.05 default; the clamp then keeps it
    // between 0.001 and 10.
    if (auto b = sp->grow(c, mesh, M); b && std::isfinite(*b) && *b > 0) base = *b;
  }
  base = std::clamp(base, 0.001, 10.0);

  GeneratedMesh out;
  // The bounds start from these floors, so even an empty mesh reports a radius and height of 0.02.
  double reach = 0.02, top = 0.02, low = 0;
  for (auto& [slot, geometry] : mesh.build()) {
    const Box3 box = geometry.boundingBox();
    if (!box.empty) {
      reach = std::max({reach, std::fabs(box.min.x), std::fabs(box.max.x), std::fabs(box.min.z), std::fabs(box.max.z)});
      top = std::max(top, box.max.y);
      low = std::min(low, box.min.y);
    }
    out.tris += static_cast<int>(geometry.triangleCount());
    MeshPart part;
    part.name = slot;
    part.mat = slot;
    part.geometry = std::move(geometry);
    out.parts.push_back(std::move(part));
  }
  MeshPart soil;
  soil.name = "terra";
  soil.mat = "soil";
  soil.geometry = quality.flat ? facet(soilDisc(base)) : soilDisc(base);
  // The soil's triangles are also left out of out.tris, which sums only the slot geometries above.
  soil.counted = false;
  out.parts.push_back(std::move(soil));
  out.bounds.radius = reach;
  out.bounds.height = top;
  out.bounds.minY = low;
  // The plant's base radius; comboFacts reads it as the plant's slot radius.
  out.slot = Record{{"radius", base}};
  return out;
}

std::string plantShapeKey(const Config& config, const Quality& quality) {
  // The texture and bark keys are left out of the shape key, so changing them keeps the same key.
  return shapeKey(config, quality,
                  [](std::string_view key) { return key == "leafTex" || key == "barkTex" || key == "hasBark"; });
}

SlotMaterials plantSlotMaterials(const Config& config) {
  const Config c = effectiveConfig(config, plantPanel());
  const Species* sp = findSpecies(c.str("type"));
  const std::string label = sp ? " · " + sp->label : std::string();
  const double gloss = sp ? sp->gloss : 0.5;
  const std::string leafTex = c.str("leafTex", sp ? sp->leafTex : std::string("lisa"));
  const std::string barkTex = c.str("barkTex", "lisa");
  // "lisa" leaves both the leaves and the petals untextured, and the petals otherwise always use
  // "petala".
  const bool plain = leafTex == "lisa";
  return {{"leaf", MaterialSpec::vertex(gloss).twoSided().named("Folhas" + label).withLeafTexture(plain ? "" : leafTex)},
          {"petal", MaterialSpec::vertex(0.6).twoSided().named("Pétalas" + label).withLeafTexture(plain ? "" : "petala")},
          {"bark", MaterialSpec::vertex(0.9).named("Caule" + label).withBark(barkTex, plantBarkTile(barkTex))},
          {"soil", MaterialSpec::soil()}};
}

Generator makePlantGenerator(EditorContext& context) {
  Generator g;
  g.kind = "plant";
  g.label = "Planta";
  g.yaml = "planta";
  g.order = 20;
  g.icon = "plant";
  g.noSupport = true;
  g.generate = generatePlant;
  g.defaultLocks = plantDefaultLocks();

  ObjectOptions options;
  // Changing the type resets the variant.
  options.resets = {{"type", {"variant"}}};
  EditorContext* ctx = &context;
  g.create = [ctx, options](std::optional<std::string> seed) -> ObjectPtr {
    std::string s = seed ? trimSeed(*seed) : std::string();
    if (s.empty()) s = pickSeed(*ctx, "plant");
    // The factory makes a PlantObject, so the texture-lock behaviour above applies to every plant
    // it creates.
    return std::make_shared<PlantObject>(ctx, "plant", generatePlant, s, plantDefaultLocks(), options);
  };
  g.fits = plantFits;
  g.pool = plantPool();

  g.panel = plantPanel();
  g.build = buildPlant;
  g.shapeKey = plantShapeKey;
  g.mats = plantSlotMaterials;
  return g;
}

}  // namespace mobris
