/*
 * Turns scene nodes into display meshes and materials for the viewer, rebuilding only what
 * changed. sync walks every non-group node, calls syncObject for each, then drops the display
 * entries and scene extents of nodes that are gone. syncObject rebuilds geometry when a shape key
 * changes, and redoes meshes and materials when a key made from the surface style, the
 * average-colour revision, the slot specs and soil visibility changes; it bumps geometryRevision
 * or materialRevision to match. Objects whose pack is missing get a fixed translucent box, and
 * composites get one child group per part, with the plant scaled and raised into the pot's socket.
 * Build stats and extents go back to the object and the scene store.
 */
#include "editor/core/display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "editor/core/registry.h"
#include "editor/core/scene_store.h"
#include "editor/core/viewer_settings.h"
#include "procedural/mesh/primitives.h"

namespace mobris {

namespace {

// Part names the viewer's "show soil" setting hides.
bool isSoilPart(const std::string& name) { return name == "terra"; }

// Detail, bevel and flat are serialised as one array, so any change of quality changes every shape
// key built with it.
std::string qualityKey(const Quality& q) {
  return Value(Array{q.detail, q.bevel, q.flat}).serialize();
}

// Colour-valued text is skipped, so changing only a hex colour leaves this key, and therefore the
// built mesh, as it is.
std::string defaultShapeKey(const Config& config, const Quality& q) {
  // Without a kind-specific rule, every config key counts except colours.
  Record shape;
  for (std::size_t i = 0; i < config.size(); ++i) {
    const Value& v = config.valueAt(i);
    if (v.isText() && isHexColor(v.asText())) continue;
    shape.set(config.keyAt(i), v);
  }
  return Value(shape).serialize() + "|" + qualityKey(q);
}

Stats statsOf(const GeneratedMesh& mesh, int ms) {
  Stats s;
  s.tris = mesh.tris;
  s.ms = ms;
  s.bounds = {mesh.bounds.radius, mesh.bounds.height, mesh.bounds.minY};
  s.slot = mesh.slot;
  return s;
}

}  // namespace

// Grey, translucent (opacity 0.22) and without depth writes, so the placeholder does not hide what
// stands behind it.
PbrMaterial missingBoxMaterial() {
  PbrMaterial m;
  m.name = "Faltando";
  m.color = hexToLinear("#9aa3b5");
  m.colorText = "#9aa3b5";
  m.roughness = 1;
  m.opacity = 0.22;
  m.transparent = true;
  m.depthWrite = false;
  return m;
}

DisplayModel::DisplayModel(EditorContext& context, SceneStore& scene, ViewerSettings& viewer)
    : context_(context), scene_(scene), viewer_(viewer) {}

// Providers cannot be compared, so the revision counter goes into every surfaceKey instead, and
// each object's material key differs at the next sync.
void DisplayModel::setAverageColors(AverageColorProvider provider) {
  average_ = std::move(provider);
  ++averageRevision_;
}

SurfaceSettings DisplayModel::surfaceSettings() const {
  SurfaceSettings s;
  s.surface = context_.style.surface();
  s.clay = context_.style.clay();
  s.average = average_;
  return s;
}

const DisplayObject* DisplayModel::object(const std::string& nodeId) const {
  auto it = objects_.find(nodeId);
  return it == objects_.end() ? nullptr : &it->second;
}

// Recurses into composite parts and asks each generator's slot materials for a texture set under
// the current surface style; the std::set removes duplicates and returns them sorted.
std::vector<std::string> DisplayModel::wantedTextureSets() const {
  std::set<std::string> sets;
  const std::string surface = context_.style.surface();
  std::function<void(const ObjectPtr&)> visit = [&](const ObjectPtr& obj) {
    if (!obj) return;
    if (const auto* parts = obj->parts()) {
      for (const auto& [kind, part] : *parts) visit(part);
      return;
    }
    GeneratorPtr gen = context_.registry.generatorFor(obj->kind());
    if (!gen || !gen->mats) return;
    for (const auto& [slot, spec] : gen->mats(obj->config()))
      if (auto set = textureSetFor(spec, surface)) sets.insert(*set);
  };
  for (const auto& [id, node] : scene_.nodes())
    if (!node->isGroup()) visit(node->object);
  return {sets.begin(), sets.end()};
}

// Returns true when any object was rebuilt, rematerialised, newly created or removed.
bool DisplayModel::sync() {
  bool changed = false;
  std::set<std::string> alive;
  // Copy the ids first: reporting extents notifies observers, which may read the scene.
  std::vector<std::pair<std::string, ObjectPtr>> todo;
  for (const auto& [id, node] : scene_.nodes())
    if (!node->isGroup()) todo.emplace_back(id, node->object);
  for (const auto& [id, object] : todo) {
    alive.insert(id);
    if (syncObject(id, object)) changed = true;
  }
  // Entries whose node no longer exists lose their scene extent as well as their cached meshes.
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (!alive.count(it->first)) {
      scene_.dropExtent(it->first);
      it = objects_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed;
}

bool DisplayModel::syncObject(const std::string& nodeId, const ObjectPtr& object) {
  if (!object) return false;
  // operator[] creates the entry on first sight. An entry counts as fresh when it is new (empty
  // nodeId) or the node now holds a different object; it is then reset so no cache from the old
  // object is reused.
  DisplayObject& d = objects_[nodeId];
  const bool fresh = d.nodeId.empty() || d.object != object;
  if (fresh) {
    d = DisplayObject{};
    d.nodeId = nodeId;
    d.object = object;
    d.kind = object->kind();
  }
  const Quality quality = context_.style.quality();
  const SurfaceSettings surface = surfaceSettings();
  const bool showSoil = viewer_.showSoil();
  const std::string surfaceKey = surface.surface + "|" + surface.clay + "|" + std::to_string(averageRevision_);

  // Placeholder for objects whose pack is not installed.
  if (object->isMissing()) {
    // The placeholder is built only once per fresh entry; later syncs of the same missing object
    // report no change.
    if (!fresh) return false;
    Geometry box = boxGeometry(0.4, 0.4, 0.4);
    // The 0.4 cube is raised by half its height so it rests on y = 0. Its radius of 0.284 is close
    // to half the diagonal of the 0.4 square (0.2·√2 ≈ 0.283), and 12 triangles are its six faces
    // times two.
    box.translate(0, 0.2, 0);
    DisplayMesh m;
    m.name = "";
    m.geometry = std::make_shared<const Geometry>(std::move(box));
    m.material = std::make_shared<const PbrMaterial>(missingBoxMaterial());
    m.castShadow = false;
    d.root.meshes = {m};
    d.geometryRevision++;
    d.materialRevision++;
    Stats s;
    s.tris = 12;
    s.ms = 0;
    s.bounds = {0.284, 0.4, 0};
    s.slot = Record{{"radius", 0.2}};
    object->setStats(s);
    scene_.setExtent(nodeId, Extent{0.284, 0.4, 0, 12});
    return true;
  }

  // Builds (or reuses) the meshes of one generated object into a group.
  auto buildInto = [&](const ObjectPtr& obj, DisplayGroup& group, std::string& shapeKeyOut,
                       std::string& matKeyOut, std::shared_ptr<const GeneratedMesh>& meshOut,
                       bool hideSoil, bool& rebuilt, bool& rematerialised) -> bool {
    GeneratorPtr gen = context_.registry.generatorFor(obj->kind());
    // Without a generator or build function nothing is shown, and a non-composite object then
    // reports no change.
    if (!gen || !gen->build) return false;
    const std::string key = gen->shapeKey ? gen->shapeKey(obj->config(), quality)
                                          : defaultShapeKey(obj->config(), quality);
    // Rebuild when there is no mesh yet or the shape key moved; clearing matKeyOut forces the
    // material step below to run too.
    if (!meshOut || key != shapeKeyOut) {
      auto t0 = std::chrono::steady_clock::now();
      GeneratedMesh built = gen->build(obj->config(), quality);
      built.tris = built.countTriangles();
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
      meshOut = std::make_shared<const GeneratedMesh>(std::move(built));
      shapeKeyOut = key;
      obj->setStats(statsOf(*meshOut, static_cast<int>(ms)));
      rebuilt = true;
      matKeyOut.clear();
    }
    SlotMaterials slots = gen->mats ? gen->mats(obj->config()) : SlotMaterials{};
    std::string matKey = surfaceKey;
    for (const auto& [slot, spec] : slots) matKey += "|" + slot + "=" + specKey(spec);
    // The soil flag is part of the key, so toggling soil only redoes the mesh list and materials,
    // never the geometry.
    const std::string visKey = matKey + (hideSoil ? "|nosoil" : "|soil");
    // rebuilt is the caller's flag and is shared by all parts of a composite, so once any part
    // rebuilds, every later part also redoes its mesh list.
    if (visKey != matKeyOut || rebuilt) {
      ResolvedSlots resolved = resolveSlots(slots, surface);
      group.meshes.clear();
      for (const MeshPart& part : meshOut->parts) {
        DisplayMesh m;
        m.name = part.name;
        m.slot = part.mat;
        // Aliasing shared_ptr: each part's geometry shares ownership of the whole GeneratedMesh,
        // keeping it alive while any part mesh is in use.
        m.geometry = std::shared_ptr<const Geometry>(meshOut, &part.geometry);
        m.material = materialForSlot(resolved, part.mat);
        m.y = part.y;
        m.visible = !(hideSoil && isSoilPart(part.name));
        group.meshes.push_back(std::move(m));
      }
      matKeyOut = visKey;
      rematerialised = true;
    }
    return true;
  };

  bool rebuilt = false, rematerialised = false;
  if (const auto* parts = object->parts()) {
    // Composite: one tagged group per part, in the generator's part order.
    GeneratorPtr gen = context_.registry.generatorFor(object->kind());
    // Parts the generator lists come first, in its order; any other part the object holds is
    // appended after them in the parts map's order.
    std::vector<std::string> order;
    if (gen)
      for (const auto& [kind, label] : gen->parts) order.push_back(kind);
    for (const auto& [kind, part] : *parts)
      if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
    // Child groups are recreated only when the number of parts changes; otherwise the existing
    // groups and their meshes stay for buildInto to update.
    if (d.root.children.size() != order.size()) {
      d.root.children.assign(order.size(), DisplayGroup{});
      for (std::size_t i = 0; i < order.size(); ++i) d.root.children[i].partKind = order[i];
    }
    auto& cache = d.partCaches;
    std::map<std::string, Stats> partStats;
    for (std::size_t i = 0; i < order.size(); ++i) {
      auto it = parts->find(order[i]);
      // A part the generator lists but the object lacks is skipped, and its group stays empty.
      if (it == parts->end()) continue;
      DisplayPartCache& pc = cache[order[i]];
      // A plant inside a composite never shows its own soil.
      bool hide = order[i] != "pot" || !showSoil;
      buildInto(it->second, d.root.children[i], pc.shapeKey, pc.matKey, pc.mesh, hide, rebuilt, rematerialised);
      if (it->second->stats()) partStats[order[i]] = *it->second->stats();
    }
    // Placement of the plant in the pot's socket.
    auto potIt = partStats.find("pot");
    auto plantIt = partStats.find("plant");
    // The plant is placed only when both pot and plant have stats.
    if (potIt != partStats.end() && plantIt != partStats.end() && order.size() >= 2) {
      const Config& cfg = object->config();
      const Stats& pot = potIt->second;
      const Stats& plant = plantIt->second;
      const double potSocket = pot.slot.num("radius", 0);
      const double plantBase = plant.slot.num("radius", 0);
      double s = cfg.num("scale", 1);
      // Fitting only ever shrinks the plant. Example: socket radius 0.1 and plant base 0.2 give
      // 0.85·0.1/0.2 = 0.425, so the plant is drawn at scale × 0.425.
      if (cfg.flag("fit", true) && potSocket > 0 && plantBase > 0)
        s *= std::min(1.0, 0.85 * potSocket / plantBase);
      // The plant's base goes to the socket height, lowered by the optional sink.
      const double yp = pot.slot.num("y", 0) - cfg.num("sink", 0);
      for (auto& child : d.root.children) {
        if (child.partKind == "plant") {
          child.pos[1] = yp;
          child.scale = s;
        }
      }
      Stats combined;
      combined.tris = pot.tris + plant.tris;
      combined.ms = pot.ms + plant.ms;
      // Bounds cover the pot and the scaled, raised plant. Example: pot height 0.3, yp 0.25, plant
      // height 0.5 at s 0.425 gives max(0.3, 0.25 + 0.2125) = 0.4625.
      combined.bounds.radius = std::max(pot.bounds.radius, plant.bounds.radius * s);
      combined.bounds.height = std::max(pot.bounds.height, yp + plant.bounds.height * s);
      combined.bounds.minY = std::min(0.0, yp + plant.bounds.minY * s);
      combined.slot = Record{{"radius", pot.bounds.radius}};
      // Stats and extent are pushed only when they differ, so unchanged composites send no extent
      // notification.
      if (!object->stats() || !(*object->stats() == combined)) {
        object->setStats(combined);
        scene_.setExtent(nodeId, Extent{combined.bounds.radius, combined.bounds.height,
                                        combined.bounds.minY, combined.tris});
      }
    }
  } else {
    if (!buildInto(object, d.root, d.shapeKey, d.materialKey, d.mesh, !showSoil, rebuilt, rematerialised))
      return false;
    // The extent of a single object is reported only after a rebuild, since materials do not
    // change bounds.
    if (rebuilt && d.mesh) {
      const auto& b = d.mesh->bounds;
      scene_.setExtent(nodeId, Extent{b.radius, b.height, b.minY, d.mesh->tris});
    }
  }
  d.showSoil = showSoil;
  if (rebuilt) d.geometryRevision++;
  if (rematerialised) d.materialRevision++;
  return rebuilt || rematerialised || fresh;
}

}  // namespace mobris
