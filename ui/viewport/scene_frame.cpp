/*
 * Builds the renderer's input for one viewport frame from the scene document and its display
 * model. Each displayed object still in the document has its group tree walked from its node
 * matrix, each group's placement composed under its parent's. The objects' point lights are copied
 * over. Overlays are added next: a ring per selected node (the enclosing circle for groups, a part
 * ring for composites editing a part, otherwise a footprint ring), plus a ring and label for a
 * join target. Frame settings come last, from the document's box and grid and the viewer settings.
 */
#include "ui/viewport/scene_frame.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace mobris::viewport {

namespace {

// QMatrix4x4::rotate takes degrees, while the scene stores yaw in radians.
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Composes translate, then yaw about +Y, then uniform scale, so a point is scaled first, turned,
// then moved. A NaN, infinite, zero or negative scale falls back to 1 rather than collapsing or
// mirroring the meshes.
QMatrix4x4 placement(double x, double y, double z, double rot, double scale) {
  QMatrix4x4 m;
  m.translate(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  m.rotate(static_cast<float>(rot * kRadToDeg), 0, 1, 0);
  const float s = static_cast<float>(std::isfinite(scale) && scale > 0 ? scale : 1.0);
  m.scale(s);
  return m;
}

// Recursive: every child receives this group's accumulated matrix as its parent, so nested
// offsets, yaws and scales compound down the tree.
void addGroup(render::RenderList& list, const DisplayGroup& group, const QMatrix4x4& parent) {
  const QMatrix4x4 model =
      parent * placement(group.pos[0], group.pos[1], group.pos[2], group.rot, group.scale);
  for (const DisplayMesh& mesh : group.meshes) {
    // Meshes that are hidden or lack geometry or material are skipped, not drawn with defaults.
    if (!mesh.visible || !mesh.geometry || !mesh.material) continue;
    render::RenderItem item;
    item.geometry = mesh.geometry;
    item.material = mesh.material;
    item.model = model;
    // translate multiplies on the right, so the offset is in the group's own frame and is scaled
    // with it: mesh.y 0.1 under group scale 2 lifts the mesh 0.2.
    item.model.translate(0, static_cast<float>(mesh.y), 0);
    // Helper meshes neither cast nor receive shadows.
    item.castShadow = mesh.castShadow && !mesh.helper;
    item.receiveShadow = !mesh.helper;
    list.items.push_back(std::move(item));
  }
  for (const DisplayGroup& child : group.children) addGroup(list, child, model);
}

// Depth-first, each child tested before its subtree, so the shallowest-first match along the
// search order wins; the starting group itself is never tested. On success `model` holds the
// matrix down to the found group; on failure it is left unchanged.
const DisplayGroup* findPart(const DisplayGroup& group, const std::string& kind, QMatrix4x4& model) {
  for (const DisplayGroup& child : group.children) {
    QMatrix4x4 m = model * placement(child.pos[0], child.pos[1], child.pos[2], child.rot, child.scale);
    if (child.partKind == kind) {
      model = m;
      return &child;
    }
    if (const DisplayGroup* found = findPart(child, kind, m)) {
      model = m;
      return found;
    }
  }
  return nullptr;
}

// Size lookups prefer the document's recorded extents, then the shown mesh bounds, then a fallback
// (kDefaultRadius for radius, 0 for height).
double objectRadius(const SceneDoc& doc, const DisplayObject* shown, const std::string& id) {
  if (auto it = doc.extents.find(id); it != doc.extents.end()) return it->second.radius;
  if (shown && shown->mesh) return shown->mesh->bounds.radius;
  return kDefaultRadius;
}

double objectHeight(const SceneDoc& doc, const DisplayObject* shown, const std::string& id) {
  if (auto it = doc.extents.find(id); it != doc.extents.end()) return it->second.height;
  if (shown && shown->mesh) return shown->mesh->bounds.height;
  return 0;
}

// The highlight of the part of a composite being edited, in the composite's
// frame: the pot ringed on the floor around its footprint (hidden by nearer
// geometry), the plant ringed around its base at the pot's soil, drawn on top.
std::optional<render::Overlay> partRing(const ObjectState& object, const DisplayObject& shown,
                                        const QMatrix4x4& model) {
  const std::string part = object.selected();
  const auto* parts = object.parts();
  // Yields null when the kind is missing, its entry is null or it has no stats; it dereferences
  // `parts`, which the caller has already checked is non-null.
  auto statsOf = [&](const std::string& kind) -> const Stats* {
    auto it = parts->find(kind);
    return it != parts->end() && it->second && it->second->stats() ? &*it->second->stats() : nullptr;
  };
  const Stats* pot = statsOf("pot");
  double radius = 0, height = 0;
  bool onTop = false;
  if (part == "pot") {
    // The pot ring is 12% wider than the pot and lifted 0.0015 off the floor; with no pot stats it
    // uses kDefaultRadius.
    radius = 1.12 * (pot ? pot->bounds.radius : kDefaultRadius);
    height = 0.0015;
  } else if (part == "plant") {
    // Starts at the pot's socket radius; with plant stats it becomes 1.3 × the plant's slot radius
    // × the plant group's scale, at least 0.012. Example: slot radius 0.05, scale 2 gives 0.13.
    const double socket = pot ? pot->slot.num("radius", 0) : 0;
    radius = socket;
    if (const Stats* plant = statsOf("plant")) {
      QMatrix4x4 plantModel;
      const DisplayGroup* group = findPart(shown.root, "plant", plantModel);
      const double s = group && std::isfinite(group->scale) && group->scale > 0 ? group->scale : 1.0;
      radius = std::max(1.3 * plant->slot.num("radius", 0) * s, 0.012);
    }
    // The plant ring sits 0.004 above the pot's slot height and ignores depth, so the plant cannot
    // hide it.
    height = (pot ? pot->slot.num("y", 0) : 0) + 0.004;
    onTop = true;
  } else {
    return std::nullopt;
  }
  // Returning nothing makes the caller draw the ordinary whole-object ring instead.
  if (!std::isfinite(radius) || !std::isfinite(height)) return std::nullopt;
  render::Overlay ring = render::ringOverlay(static_cast<float>(radius), render::kSelectedObjectRing, model,
                                             static_cast<float>(height), 0.0025f);
  ring.opacity = 0.9f;
  ring.depthTest = !onTop;
  return ring;
}

}  // namespace

// Uses the document's world transform, so a node inside groups lands where its ancestors put it.
QMatrix4x4 nodeMatrix(const SceneDoc& doc, const std::string& id) {
  const WorldTransform w = doc.worldTransform(id);
  return placement(w.x, w.y, w.z, w.rot, w.scale);
}

SceneFrame buildSceneFrame(const SceneStore& scene, const DisplayModel& display,
                           const ViewerSettings& viewer) {
  SceneFrame frame;
  const SceneDoc& doc = scene.doc();

  for (const auto& [id, shown] : display.objects()) {
    // The display model can hold objects the document has since removed; those are not drawn.
    if (!doc.has(id)) continue;
    addGroup(frame.list, shown.root, nodeMatrix(doc, id));
  }
  // The objects' own point lights (lamps, candles); the renderer keeps the nearest few.
  for (const MeshLight& light : display.worldLights()) {
    render::PointLight p;
    p.position = QVector3D(static_cast<float>(light.position.x), static_cast<float>(light.position.y),
                           static_cast<float>(light.position.z));
    p.color = hexToLinear(light.color);
    p.intensity = static_cast<float>(light.intensity);
    p.range = static_cast<float>(light.range);
    p.decay = static_cast<float>(light.decay);
    frame.list.pointLights.push_back(p);
  }

  // Selection rings.
  for (const std::string& id : doc.selection) {
    const NodePtr node = doc.node(id);
    if (!node) continue;
    if (node->isGroup()) {
      const Circle circle = doc.enclosingCircle(id);
      QMatrix4x4 model = nodeMatrix(doc, id);
      // A group's ring is centred on its enclosing circle, offset within the group's own frame,
      // 0.02 beyond that circle.
      model.translate(static_cast<float>(circle.cx), 0, static_cast<float>(circle.cz));
      frame.list.overlays.push_back(render::ringOverlay(static_cast<float>(circle.radius + 0.02),
                                                        render::kSelectedGroupRing, model));
      continue;
    }
    const DisplayObject* shown = display.object(id);
    const QMatrix4x4 model = nodeMatrix(doc, id);
    // A composite editing one of its parts rings that part instead.
    const bool editingPart =
        node->object && node->object->parts() && node->object->selected() != node->object->kind();
    if (editingPart && shown) {
      if (auto ring = partRing(*node->object, *shown, model)) {
        frame.list.overlays.push_back(std::move(*ring));
        continue;
      }
    }
    const double radius = objectRadius(doc, shown, id);
    // Ring radius 1.12r + 0.01: an object of radius 0.5 gets 0.57.
    frame.list.overlays.push_back(render::ringOverlay(static_cast<float>(1.12 * radius + 0.01),
                                                      render::kSelectedObjectRing, model));
  }

  // Join target while a drag hovers a partner.
  if (doc.joinTarget && doc.has(*doc.joinTarget)) {
    const std::string& id = *doc.joinTarget;
    const DisplayObject* shown = display.object(id);
    const QMatrix4x4 model = nodeMatrix(doc, id);
    // The join ring is a little wider (1.2r + 0.02) than a selection ring; the label floats 0.05
    // above the target's height, mapped into world space.
    frame.list.overlays.push_back(render::ringOverlay(
        static_cast<float>(1.2 * objectRadius(doc, shown, id) + 0.02), render::kJoinTargetRing, model));
    const float top = static_cast<float>(objectHeight(doc, shown, id) + 0.05);
    frame.joinLabel = ViewLabel{model.map(QVector3D(0, top, 0)), kJoinLabel};
  }

  const SceneBox box = doc.sceneBox();
  // Copies only the StudioBox base part of the scene box.
  frame.settings.box = static_cast<const StudioBox&>(box);
  frame.settings.envIntensity = static_cast<float>(viewer.envIntensity());
  frame.settings.wireframe = viewer.wireframe();
  // Grid snapping forces the grid visible even when the viewer hides it; a non-positive grid size
  // draws 0.1 cells.
  frame.settings.grid.visible = doc.snap == Snap::Grid || viewer.showGrid();
  frame.settings.grid.cellSize = static_cast<float>(doc.grid > 0 ? doc.grid : 0.1);
  return frame;
}

void syncDisplay(DisplayModel& display, int rounds) {
  // Stops at the first round whose sync() returns false; a non-positive `rounds` does nothing.
  for (int i = 0; i < rounds; ++i)
    if (!display.sync()) break;
}

}  // namespace mobris::viewport
