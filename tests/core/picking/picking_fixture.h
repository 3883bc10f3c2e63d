#pragma once
// Kinds with real meshes for the picking and dragging tests, and a scene with
// its display model built from them. Rays are cast straight down, so a point
// on the floor plan is both where the pointer is and where it lands.
//
//   pot    0.2 × 0.2 × 0.2 box standing on the floor, socket at y 0.18
//   plant  0.16 wide, 0.35 tall, reaching 0.05 below its origin; never a support
//   table  a 0.8 × 0.6 slab whose top is at 0.75
//   combo  pot + plant composite (joins pot and plant)
//   shelf  a 0.2 box whose centre sits 0.3 to the side of the object's origin
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/display.h"
#include "core/pointer_drag.h"
#include "core/scene_pick.h"
#include "core/viewer_settings.h"
#include "procedural/mesh/primitives.h"
#include "tests/core/scene/scene_fixture.h"

namespace mobris::test {

// A box of the given size whose bottom centre is at (cx, bottom, cz).
inline GeneratedMesh boxMesh(double w, double h, double d, double cx, double bottom, double cz,
                             MeshBounds bounds, Record slot = {}) {
  GeneratedMesh mesh;
  MeshPart part;
  part.name = "corpo";
  part.mat = "corpo";
  part.geometry = boxGeometry(w, h, d);
  part.geometry.translate(cx, bottom + h / 2, cz);
  mesh.parts.push_back(std::move(part));
  mesh.bounds = bounds;
  mesh.slot = std::move(slot);
  return mesh;
}

inline Generator shapedGenerator(const std::string& kind, const std::string& label, GeneratedMesh mesh) {
  Generator g = simpleGenerator(kind, label);
  g.build = [mesh](const Config&, const Quality&) { return mesh; };
  g.mats = [](const Config&) { return SlotMaterials{{"corpo", MaterialSpec::vertex()}}; };
  return g;
}

inline void registerShapedKinds(PackRegistry& registry) {
  PackDescriptor pack;
  pack.manifest.id = "formas";
  pack.generators.push_back(shapedGenerator(
      "pot", "Vaso", boxMesh(0.2, 0.2, 0.2, 0, 0, 0, {0.1, 0.2, 0}, Record{{"radius", 0.08}, {"y", 0.18}})));
  Generator plant = shapedGenerator("plant", "Planta", boxMesh(0.16, 0.35, 0.16, 0, -0.05, 0, {0.08, 0.3, -0.05}));
  plant.noSupport = true;
  pack.generators.push_back(plant);
  pack.generators.push_back(shapedGenerator("table", "Mesa", boxMesh(0.8, 0.05, 0.6, 0, 0.7, 0, {0.5, 0.75, 0})));
  pack.generators.push_back(shapedGenerator("shelf", "Prateleira", boxMesh(0.2, 0.1, 0.2, 0.3, 0, 0, {0.4, 0.1, 0})));
  pack.generators.push_back(comboGenerator());
  registry.registerPack(pack);
}

inline PickRay down(double x, double z) { return PickRay{{x, 10, z}, {0, -1, 0}}; }
// Screen position of a floor point: one millimetre per pixel.
inline ScreenPoint px(double x, double z) { return {x * 1000, z * 1000}; }

struct PickingTest : ::testing::Test {
  EditorContext context;
  std::unique_ptr<SceneStore> store;
  ViewerSettings viewer;
  std::unique_ptr<DisplayModel> display;
  std::unique_ptr<PointerDrag> drag;

  void SetUp() override {
    registerShapedKinds(context.registry);
    store = std::make_unique<SceneStore>(context);
    display = std::make_unique<DisplayModel>(context, *store, viewer);
    drag = std::make_unique<PointerDrag>(context.registry, *store, *display);
  }
  void load(const SceneBuilder& b) {
    ASSERT_TRUE(store->replace(b.content()));
    sync();
  }
  // Builds what changed, as the viewport does before drawing.
  void sync() {
    for (int i = 0; i < 4 && display->sync(); ++i) {
    }
  }
  ScenePicker picker() const { return ScenePicker(context.registry, store->doc(), *display); }

  // Press and release without moving.
  void click(double x, double z, PointerModifiers mods = {}) {
    drag->press(down(x, z), px(x, z), mods);
    drag->release();
  }
  // Press at one floor point, move to another (one move) and release.
  void dragTo(double x0, double z0, double x1, double z1, PointerModifiers mods = {}) {
    ASSERT_EQ(drag->press(down(x0, z0), px(x0, z0), mods), PressOutcome::Captured);
    drag->move(down(x1, z1), px(x1, z1), mods);
    drag->release();
  }
  WorldTransform world(const std::string& id) const { return store->doc().worldTransform(id); }
  // Ids of the nodes whose object is of the given kind.
  IdList ofKind(const std::string& kind) const {
    IdList ids;
    for (const auto& [id, n] : store->nodes())
      if (n->nodeKind() == kind) ids.push_back(id);
    return ids;
  }
};

}  // namespace mobris::test
