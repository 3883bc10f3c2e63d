// From a kind's build to the picture: a part built with its shadow flag off
// casts no shadow, and the object's point lights reach the render list where
// its meshes are drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "core/display.h"
#include "core/objects.h"
#include "core/viewer_settings.h"
#include "ui/viewport/scene_frame.h"
#include "procedural/mesh/primitives.h"
#include "tests/core/scene/scene_fixture.h"
#include "tests/ui/gl_test_support.h"

namespace mobris::test {
namespace {

using testgl::around;
using testgl::meanLuminance;
using testgl::project;

[[maybe_unused]] const auto& gGl = testgl::environment(/*widgets=*/false);

constexpr double kBall = 0.1;  // radius of the ball, resting on the floor

Config ballRoll(const std::string&, const Locks&) { return Config{{"shadow", true}}; }

// A ball whose part casts a shadow as its config says, with a light above it.
Generator ballKind(EditorContext& context) {
  Generator g;
  g.kind = "ball";
  g.label = "Bola";
  g.generate = ballRoll;
  g.create = defineObject(context, "ball", ballRoll, Locks{});
  g.build = [](const Config& c, const Quality&) {
    GeneratedMesh mesh;
    MeshPart part;
    part.name = "bola";
    part.mat = "bola";
    part.geometry = sphereGeometry(kBall, 48, 32);
    part.geometry.translate(0, kBall, 0);
    part.castShadow = c.flag("shadow", true);
    mesh.parts.push_back(std::move(part));
    mesh.bounds = {kBall, 2 * kBall, 0};
    mesh.pointLights.push_back(MeshLight{{0.05, 0.3, 0.02}, "#ffeecc", 1.5, 2, 2});
    return mesh;
  };
  g.mats = [](const Config&) { return SlotMaterials{{"bola", MaterialSpec::vertex()}}; };
  return g;
}

struct ObjectFrameTest : ::testing::Test {
  EditorContext context;
  std::unique_ptr<SceneStore> store;
  ViewerSettings viewer;
  std::unique_ptr<DisplayModel> display;
  std::string id;

  void SetUp() override {
    PackDescriptor pack;
    pack.manifest.id = "teste";
    pack.generators.push_back(ballKind(context));
    context.registry.registerPack(pack);
    store = std::make_unique<SceneStore>(context);
    display = std::make_unique<DisplayModel>(context, *store, viewer);
  }
  // One ball placed by the given node transform inside a turned, scaled group.
  void placeBall(Pos3 at, double rot, double scale) {
    SceneBuilder b;
    const std::string group = b.group("Grupo", {0.3, 0, -0.2}, std::nullopt, std::numbers::pi / 3, 1.25);
    id = b.object("ball", "Bola", at, group, rot, scale);
    b.at(id)->object = context.registry.generatorFor("ball")->create(std::string("s"));
    ASSERT_TRUE(store->replace(b.content()));
    viewport::syncDisplay(*display);
  }
};

TEST_F(ObjectFrameTest, ObjectLightsAreDrawnWhereTheObjectIs) {
  placeBall({0.4, 0, 0.1}, 0.7, 1.6);
  const viewport::SceneFrame frame = viewport::buildSceneFrame(*store, *display, viewer);
  ASSERT_EQ(frame.list.items.size(), 1u);
  ASSERT_EQ(frame.list.pointLights.size(), 1u);
  const render::PointLight& light = frame.list.pointLights[0];
  // The light's object-frame place goes through the same matrix as the ball's mesh.
  const QVector3D expected = frame.list.items[0].model.map(QVector3D(0.05f, 0.3f, 0.02f));
  EXPECT_NEAR(light.position.x(), expected.x(), 1e-5);
  EXPECT_NEAR(light.position.y(), expected.y(), 1e-5);
  EXPECT_NEAR(light.position.z(), expected.z(), 1e-5);
  EXPECT_NEAR(light.range, 2 * 1.6 * 1.25, 1e-5);
  EXPECT_FLOAT_EQ(light.intensity, 1.5f);
  EXPECT_EQ(light.color, hexToLinear("#ffeecc"));
}

TEST_F(ObjectFrameTest, APartWithItsShadowOffCastsNone) {
  REQUIRE_GL(gl);
  placeBall({0, 0, 0}, 0, 1);
  // Seen from above; the studio's main light throws the ball's shadow beside it.
  const render::Camera camera = [] {
    render::Camera c;
    c.position = {0.3f, 1.5f, -0.15f};
    c.target = {0.3f, 0.0f, -0.2f};
    c.nearPlane = 0.01f;
    c.farPlane = 100.0f;
    return c;
  }();
  const QSize size(200, 200);

  auto shadowPixel = [&](const viewport::SceneFrame& frame) {
    const StudioLighting rig = studioLighting(frame.settings.box);
    const auto& from = rig.lights[0].position;
    const QVector3D toLight =
        QVector3D(static_cast<float>(from[0]), static_cast<float>(from[1]), static_cast<float>(from[2])).normalized();
    const QVector3D centre = frame.list.items[0].model.map(QVector3D(0, static_cast<float>(kBall), 0));
    const QVector3D onFloor = centre - toLight * (centre.y() / toLight.y());
    const QVector3D beside =
        onFloor - QVector3D(toLight.x(), 0, toLight.z()).normalized() * static_cast<float>(0.8 * kBall);
    return project(camera, size, beside);
  };
  // How much the main light's shadows darken the floor where the ball's shadow falls.
  auto darkening = [&]() {
    viewport::SceneFrame frame = viewport::buildSceneFrame(*store, *display, viewer);
    frame.list.pointLights.clear();  // the main light alone
    const QPoint p = shadowPixel(frame);
    const double with = meanLuminance(gl->render(frame.list, camera, frame.settings, size), around(p));
    frame.settings.shadows = false;
    const double without = meanLuminance(gl->render(frame.list, camera, frame.settings, size), around(p));
    return without - with;
  };

  EXPECT_GT(darkening(), 4.0);  // the ball as built casts a shadow there

  store->doc().node(id)->object->set(Config{{"shadow", false}});
  viewport::syncDisplay(*display);
  ASSERT_FALSE(viewport::buildSceneFrame(*store, *display, viewer).list.items.at(0).castShadow);
  EXPECT_NEAR(darkening(), 0.0, 1.0);
}

}  // namespace
}  // namespace mobris::test
