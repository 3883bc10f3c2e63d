// The display model facing kinds that misbehave (a build that throws, returns
// positions that are not numbers or far too many triangles, a composite with
// a part missing), parts that cast no shadow, and point lights placed in the
// floor frame and refreshed without a rebuild, and many objects built on
// several threads as they would be one by one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/display.h"
#include "core/objects.h"
#include "core/viewer_settings.h"
#include "procedural/mesh/primitives.h"
#include "tests/core/scene/scene_fixture.h"

namespace mobris::test {
namespace {

using ::testing::HasSubstr;

constexpr double kPi = std::numbers::pi;

// One 0.2 m box part named "corpo" standing on the floor.
GeneratedMesh boxBuild(double side = 0.2) {
  GeneratedMesh mesh;
  MeshPart part;
  part.name = "corpo";
  part.mat = "corpo";
  part.geometry = boxGeometry(side, side, side);
  part.geometry.translate(0, side / 2, 0);
  mesh.parts.push_back(std::move(part));
  mesh.bounds = {side * 0.7, side, 0};
  return mesh;
}

Config lampRoll(const std::string&, const Locks&) {
  return Config{{"size", 0.2}, {"lit", true}, {"power", 3.0}, {"color", "#ffcc88"}};
}

struct DisplayTest : ::testing::Test {
  EditorContext context;
  std::unique_ptr<SceneStore> store;
  ViewerSettings viewer;
  std::unique_ptr<DisplayModel> display;
  std::vector<std::string> log, notices;
  std::map<std::string, int> builds;  // build calls per kind
  std::mutex buildsMutex;              // builds may run on several threads
  std::map<std::string, std::set<std::thread::id>> buildThreads;  // per kind

  // A kind built by `build`, whose objects carry the lamp config above.
  Generator kind(const std::string& name, std::function<GeneratedMesh(const Config&)> build) {
    Generator g;
    g.kind = name;
    g.label = name;
    g.create = defineObject(context, name, lampRoll, Locks{});
    g.generate = lampRoll;
    g.build = [this, name, build](const Config& c, const Quality&) {
      {
        std::lock_guard lock(buildsMutex);
        ++builds[name];
        buildThreads[name].insert(std::this_thread::get_id());
      }
      return build(c);
    };
    g.mats = [](const Config&) { return SlotMaterials{{"corpo", MaterialSpec::vertex()}}; };
    return g;
  }

  void SetUp() override {
    PackDescriptor pack;
    pack.manifest.id = "teste";
    pack.generators.push_back(kind("box", [](const Config& c) { return boxBuild(c.num("size", 0.2)); }));
    pack.generators.push_back(kind("throws", [](const Config& c) -> GeneratedMesh {
      if (c.num("size") > 0) throw std::runtime_error("perfil sem pontos\nsegunda linha");
      return boxBuild();
    }));
    pack.generators.push_back(kind("nan", [](const Config&) {
      GeneratedMesh mesh = boxBuild();
      mesh.parts[0].geometry.position[4] = std::numeric_limits<float>::quiet_NaN();
      return mesh;
    }));
    pack.generators.push_back(kind("huge", [](const Config&) {
      // Indexed, so the budget is passed without megabytes of vertices.
      GeneratedMesh mesh = boxBuild();
      Geometry& g = mesh.parts[0].geometry;
      g.indices.assign(3 * (static_cast<std::size_t>(kTriangleBudget) + 1), 0);
      return mesh;
    }));
    pack.generators.push_back(kind("shadowless", [](const Config&) {
      GeneratedMesh mesh = boxBuild();
      MeshPart bulb = mesh.parts[0];
      bulb.name = "lampada";
      bulb.castShadow = false;
      mesh.parts.push_back(std::move(bulb));
      return mesh;
    }));
    // Lights returned by the build itself.
    pack.generators.push_back(kind("candle", [](const Config&) {
      GeneratedMesh mesh = boxBuild();
      mesh.pointLights.push_back(MeshLight{{0.1, 0.5, 0}, "#ff9900", 2, 1.5, 2});
      return mesh;
    }));
    // Lights from config fields kept out of the shape key.
    Generator lamp = kind("lamp", [](const Config& c) { return boxBuild(c.num("size", 0.2)); });
    lamp.shapeKey = [](const Config& c, const Quality&) { return Value(c.num("size")).serialize(); };
    lamp.lights = [](const Config& c, const GeneratedMesh& mesh) {
      std::vector<MeshLight> lights;
      if (c.flag("lit")) lights.push_back(MeshLight{{0, mesh.bounds.height, 0}, c.str("color"), c.num("power"), 0, 2});
      return lights;
    };
    pack.generators.push_back(lamp);
    pack.generators.push_back(comboGenerator());
    context.registry.registerPack(pack);

    store = std::make_unique<SceneStore>(context);
    display = std::make_unique<DisplayModel>(context, *store, viewer);
    display->setLog([this](const std::string& line) { log.push_back(line); });
    display->setNotice([this](const std::string& text) { notices.push_back(text); });
  }

  // A scene with the given kinds side by side, named after their kinds.
  std::vector<std::string> place(const std::vector<std::string>& kinds) {
    SceneBuilder b;
    std::vector<std::string> ids;
    double x = 0;
    for (const std::string& k : kinds) {
      std::string id = b.object(k, k, {x, 0, 0});
      b.at(id)->object = context.registry.generatorFor(k)->create(std::string("s"));
      ids.push_back(id);
      x += 1;
    }
    EXPECT_TRUE(store->replace(b.content()));
    sync();
    return ids;
  }
  void sync() {
    for (int i = 0; i < 4 && display->sync(); ++i) {
    }
  }
  ObjectPtr object(const std::string& id) { return store->doc().node(id)->object; }
  const DisplayObject& shown(const std::string& id) {
    const DisplayObject* d = display->object(id);
    EXPECT_NE(d, nullptr);
    return *d;
  }
  bool showsPlaceholder(const std::string& id) {
    const DisplayObject& d = shown(id);
    return d.root.meshes.size() == 1 && d.root.children.empty() && d.root.meshes[0].material &&
           d.root.meshes[0].material->name == missingBoxMaterial().name;
  }
};

TEST_F(DisplayTest, AFailingBuildShowsThePlaceholderForThatObjectOnly) {
  struct Case {
    std::string kind;
    std::string reason;  // part of the one-line reason
  };
  const Case cases[] = {
      {"throws", "erro ao gerar: perfil sem pontos"},
      {"nan", "a peça \"corpo\" tem coordenadas que não são números finitos"},
      {"huge", "a malha tem 2.000.001 triângulos, acima do limite de 2.000.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    log.clear();
    notices.clear();
    const auto ids = place({"box", c.kind, "box"});

    EXPECT_TRUE(showsPlaceholder(ids[1]));
    EXPECT_EQ(shown(ids[1]).fault, c.reason);
    // The placeholder's size stands for the object, so framing still happens.
    ASSERT_TRUE(object(ids[1])->stats());
    EXPECT_EQ(object(ids[1])->stats()->tris, missingStats().tris);
    ASSERT_TRUE(store->doc().extents.count(ids[1]));
    EXPECT_TRUE(store->doc().sceneBox().ready);
    // Its neighbours are built as usual.
    for (const std::string& other : {ids[0], ids[2]}) {
      EXPECT_FALSE(showsPlaceholder(other));
      EXPECT_TRUE(shown(other).fault.empty());
      ASSERT_TRUE(shown(other).mesh);
      EXPECT_EQ(shown(other).mesh->tris, 12);
    }
    // One line in the log and one notice, both naming the object; the
    // reason is a single line even when the kind's message is not.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], HasSubstr("[exibição] " + c.kind + " (" + c.kind + ", seed s): " + c.reason));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], HasSubstr("\"" + c.kind + "\""));
    EXPECT_THAT(notices[0], HasSubstr(c.reason));
    EXPECT_EQ(notices[0].find('\n'), std::string::npos);

    // Nothing changed: not built again, not told again.
    const int calls = builds[c.kind];
    sync();
    display->sync();
    EXPECT_EQ(builds[c.kind], calls);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(notices.size(), 1u);
  }
}

TEST_F(DisplayTest, AFailedObjectIsBuiltAgainOnceItsConfigChanges) {
  const auto ids = place({"throws"});
  ASSERT_TRUE(showsPlaceholder(ids[0]));
  const std::uint64_t revision = shown(ids[0]).geometryRevision;

  object(ids[0])->set(Config{{"size", 0.0}});
  sync();
  EXPECT_FALSE(showsPlaceholder(ids[0]));
  EXPECT_TRUE(shown(ids[0]).fault.empty());
  EXPECT_GT(shown(ids[0]).geometryRevision, revision);
  EXPECT_EQ(object(ids[0])->stats()->tris, 12);

  // Failing again is told again.
  object(ids[0])->set(Config{{"size", 0.3}});
  sync();
  EXPECT_TRUE(showsPlaceholder(ids[0]));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(DisplayTest, ACompositeWithAPartMissingShowsTheOthers) {
  SceneBuilder b;
  const std::string id = b.object("combo", "Conjunto", {0, 0, 0});
  auto pot = context.registry.generatorFor("box")->create(std::string("p"));
  b.at(id)->object = std::make_shared<TestComposite>(std::map<std::string, ObjectPtr>{{"pot", pot}, {"plant", nullptr}});
  ASSERT_TRUE(store->replace(b.content()));
  sync();

  const DisplayObject& d = shown(id);
  EXPECT_TRUE(d.fault.empty());
  ASSERT_EQ(d.root.children.size(), 2u);
  EXPECT_EQ(d.root.children[0].partKind, "pot");
  EXPECT_EQ(d.root.children[0].meshes.size(), 1u);
  EXPECT_EQ(d.root.children[1].partKind, "plant");
  EXPECT_TRUE(d.root.children[1].meshes.empty());
  // The part that is there gives the object its size.
  ASSERT_TRUE(store->doc().extents.count(id));
  EXPECT_DOUBLE_EQ(store->doc().extents.at(id).height, 0.2);
  EXPECT_TRUE(log.empty());
}

TEST_F(DisplayTest, PartsKeepTheirShadowFlag) {
  const auto ids = place({"shadowless"});
  const auto& meshes = shown(ids[0]).root.meshes;
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_TRUE(meshes[0].castShadow);
  EXPECT_FALSE(meshes[1].castShadow);
}

// Where a point of an object's frame lands in the floor frame, worked out by
// hand: scale, then turn by the yaw (x' = x cos θ + z sin θ, z' = −x sin θ + z cos θ), then move.
Vec3 placed(Vec3 p, Vec3 at, double yaw, double scale) {
  p = p * scale;
  return {at.x + p.x * std::cos(yaw) + p.z * std::sin(yaw), at.y + p.y,
          at.z - p.x * std::sin(yaw) + p.z * std::cos(yaw)};
}

void expectNear(Vec3 got, Vec3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

TEST_F(DisplayTest, LightsArePlacedInTheFloorFrameThroughGroups) {
  // A group at (1, 0, 2) turned 90° and scaled 2 holds a candle at (0.5, 0, 0)
  // turned 30° and scaled 1.5.
  SceneBuilder b;
  const std::string g = b.group("Grupo", {1, 0, 2}, std::nullopt, kPi / 2, 2.0);
  const std::string id = b.object("candle", "Vela", {0.5, 0, 0}, g, kPi / 6, 1.5);
  b.at(id)->object = context.registry.generatorFor("candle")->create(std::string("s"));
  ASSERT_TRUE(store->replace(b.content()));
  sync();

  const std::vector<MeshLight> lights = display->worldLights();
  ASSERT_EQ(lights.size(), 1u);
  const Vec3 inGroup = placed({0.1, 0.5, 0}, {0.5, 0, 0}, kPi / 6, 1.5);
  expectNear(lights[0].position, placed(inGroup, {1, 0, 2}, kPi / 2, 2.0));
  EXPECT_NEAR(lights[0].range, 1.5 * 3.0, 1e-12);  // reach grows with the total scale
  EXPECT_EQ(lights[0].color, "#ff9900");
  EXPECT_EQ(lights[0].intensity, 2);
  EXPECT_EQ(lights[0].decay, 2);

  // Moving the group moves the light without any rebuild.
  const int calls = builds["candle"];
  NodePatch patch;
  patch.pos = Pos3{-1, 0, 0};
  store->setNode(g, patch);
  sync();
  EXPECT_EQ(builds["candle"], calls);
  expectNear(display->worldLights().at(0).position, placed(inGroup, {-1, 0, 0}, kPi / 2, 2.0));

  // Objects that left the scene give off no light.
  store->replace(SceneContent{});
  sync();
  EXPECT_TRUE(display->worldLights().empty());
}

TEST_F(DisplayTest, LightFieldsRefreshTheLightsWithoutARebuild) {
  const auto ids = place({"lamp"});
  ASSERT_EQ(display->worldLights().size(), 1u);
  EXPECT_EQ(display->worldLights()[0].intensity, 3);
  const DisplayObject before = shown(ids[0]);
  const int calls = builds["lamp"];

  object(ids[0])->set(Config{{"power", 7.5}, {"color", "#88ccff"}});
  sync();
  EXPECT_EQ(builds["lamp"], calls);
  EXPECT_EQ(shown(ids[0]).geometryRevision, before.geometryRevision);
  EXPECT_GT(shown(ids[0]).lightRevision, before.lightRevision);
  ASSERT_EQ(display->worldLights().size(), 1u);
  EXPECT_EQ(display->worldLights()[0].intensity, 7.5);
  EXPECT_EQ(display->worldLights()[0].color, "#88ccff");
  expectNear(display->worldLights()[0].position, {0, 0.2, 0});

  object(ids[0])->set(Config{{"lit", false}});
  sync();
  EXPECT_TRUE(display->worldLights().empty());
  EXPECT_EQ(builds["lamp"], calls);

  // A shape change rebuilds, and the light follows the new top.
  object(ids[0])->set(Config{{"lit", true}, {"size", 0.5}});
  sync();
  EXPECT_EQ(builds["lamp"], calls + 1);
  ASSERT_EQ(display->worldLights().size(), 1u);
  expectNear(display->worldLights()[0].position, {0, 0.5, 0});
}

TEST_F(DisplayTest, ManyObjectsAreBuiltTogetherExactlyAsOneByOne) {
  // Boxes of different sizes, a kind that shares state of its own (built on
  // this thread only) and one whose build fails.
  Generator serial = kind("serial", [](const Config& c) { return boxBuild(c.num("size", 0.2) + 0.05); });
  serial.parallelBuild = false;
  PackDescriptor pack;
  pack.manifest.id = "mais";
  pack.generators.push_back(serial);
  context.registry.registerPack(pack);

  SceneBuilder b;
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) {
    const std::string k = i % 8 == 7 ? "throws" : (i % 4 == 3 ? "serial" : "box");
    std::string id = b.object(k, k + std::to_string(i), {i * 0.5, 0, 0});
    b.at(id)->object = context.registry.generatorFor(k)->create("s" + std::to_string(i));
    b.at(id)->object->set(Config{{"size", 0.1 + 0.01 * i}});
    ids.push_back(id);
  }
  ASSERT_TRUE(store->replace(b.content()));
  buildThreads.clear();
  const int before = builds["box"] + builds["serial"];
  sync();
  EXPECT_EQ(builds["box"] + builds["serial"] - before, 24 - 3) << "each object built once";
  EXPECT_EQ(buildThreads["serial"], std::set<std::thread::id>{std::this_thread::get_id()});

  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    const ObjectPtr o = object(ids[i]);
    if (o->kind() == "throws") {
      EXPECT_TRUE(showsPlaceholder(ids[i]));
      EXPECT_THAT(shown(ids[i]).fault, HasSubstr("perfil sem pontos"));
      continue;
    }
    ASSERT_TRUE(shown(ids[i]).mesh);
    const GeneratedMesh alone = context.registry.generatorFor(o->kind())->build(o->config(), Quality{});
    ASSERT_EQ(shown(ids[i]).mesh->parts.size(), alone.parts.size());
    EXPECT_EQ(shown(ids[i]).mesh->parts[0].geometry.position, alone.parts[0].geometry.position);
    ASSERT_TRUE(o->stats());
    EXPECT_EQ(o->stats()->tris, 12);
  }
  EXPECT_EQ(notices.size(), 3u) << "one notice per failed object";
  // Nothing left to build: the next pass builds nothing.
  const int after = builds["box"] + builds["serial"] + builds["throws"];
  display->sync();
  EXPECT_EQ(builds["box"] + builds["serial"] + builds["throws"], after);
}

TEST_F(DisplayTest, ADisplayPassReportsItsExtentsAsOneSceneChange) {
  // One change per object copied the whole document each time: a scene of
  // thousands of objects took minutes to show.
  SceneBuilder b;
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(b.object("box", "box", {double(i), 0, 0}));
    b.at(ids.back())->object = context.registry.generatorFor("box")->create(std::string("s") + std::to_string(i));
  }
  ASSERT_TRUE(store->replace(b.content()));
  int changes = 0;
  auto token = store->subscribe([&](const SceneChange& c) {
    if (c.has(kSceneExtents)) ++changes;
  });
  display->sync();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(store->doc().extents.size(), ids.size());
  EXPECT_GT(store->doc().extents.at(ids[7]).radius, 0);

  store->remove(IdList{ids[0], ids[1]});
  changes = 0;
  display->sync();
  EXPECT_LE(changes, 1);
  EXPECT_EQ(store->doc().extents.size(), ids.size() - 2);
  EXPECT_FALSE(store->doc().extents.count(ids[0]));
  store->unsubscribe(token);
}

}  // namespace
}  // namespace mobris::test
