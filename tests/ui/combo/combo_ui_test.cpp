// The pot with a plant in the editor: the ring around the part being edited,
// and the panel's "O que editar" choice, facts, fitting controls and split
// button, on the real kinds.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/display.h"
#include "core/viewer_settings.h"
#include "ui/panels/object_panel.h"
#include "ui/viewport/scene_frame.h"
#include "generators/combo/combo_object.h"
#include "generators/essentials.h"
#include "tests/ui/gl_test_support.h"

namespace mobris {
namespace {

testgl::GlEnvironment& gEnvironment = testgl::environment(/*widgets=*/true);

struct ComboUiTest : ::testing::Test {
  EditorContext context;
  ViewerSettings viewer;
  std::unique_ptr<SceneStore> scene;
  std::unique_ptr<DisplayModel> display;
  std::string id;
  ObjectPtr combo;

  void SetUp() override {
    if (!gEnvironment.application()) GTEST_SKIP() << gEnvironment.skipReason();
    registerEssentials(context);
    scene = std::make_unique<SceneStore>(context);
    display = std::make_unique<DisplayModel>(context, *scene, viewer);
    id = *scene->add("combo", Pos3{1, 0, 0}, true);
    combo = scene->node(id)->object;
    combo->setSeed("abc");
    viewport::syncDisplay(*display);
  }

  // The selection rings of the current frame.
  std::vector<render::Overlay> rings() {
    std::vector<render::Overlay> out;
    for (const auto& o : viewport::buildSceneFrame(*scene, *display, viewer).list.overlays)
      if (o.color == render::kSelectedObjectRing) out.push_back(o);
    return out;
  }

  const Stats& stats(const std::string& part) { return *combo->parts()->at(part)->stats(); }
};

// Inner radius and height of a ring in its model's frame, and where its centre lands in the scene.
struct RingShape {
  double inner, outer, y;
  QVector3D centre;
};
RingShape shapeOf(const render::Overlay& ring) {
  double inner = 1e9, outer = 0;
  for (std::size_t i = 0; i + 2 < ring.positions.size(); i += 3) {
    const double r = std::hypot(ring.positions[i], ring.positions[i + 2]);
    inner = std::min(inner, r);
    outer = std::max(outer, r);
  }
  return {inner, outer, ring.positions.at(1), ring.model.map(QVector3D(0, 0, 0))};
}

TEST_F(ComboUiTest, TheEditedPartIsRingedWhereItIs) {
  ASSERT_EQ(rings().size(), 1u);  // the whole: the ordinary selection ring

  combo->select("pot");
  auto pot = rings();
  ASSERT_EQ(pot.size(), 1u);
  RingShape s = shapeOf(pot[0]);
  const double r = 1.12 * stats("pot").bounds.radius;
  EXPECT_NEAR(s.inner, r, 1e-5);
  EXPECT_NEAR(s.outer - s.inner, std::max(0.0025, 0.035 * r), 1e-4);
  EXPECT_NEAR(s.y, 0.0015, 1e-6);
  EXPECT_TRUE(pot[0].depthTest);
  EXPECT_FLOAT_EQ(pot[0].opacity, 0.9f);
  EXPECT_NEAR(s.centre.x(), 1, 1e-6);

  combo->select("plant");
  auto plant = rings();
  ASSERT_EQ(plant.size(), 1u);
  s = shapeOf(plant[0]);
  const double scale = plantPlacement(comboFittingDefaults(), stats("pot"), stats("plant")).scale;
  EXPECT_NEAR(s.inner, std::max(1.3 * stats("plant").slot.num("radius") * scale, 0.012), 1e-5);
  EXPECT_NEAR(s.y, stats("pot").slot.num("y") + 0.004, 1e-5);
  EXPECT_FALSE(plant[0].depthTest);  // drawn over the pot's rim and the leaves
}

TEST_F(ComboUiTest, PanelOffersThePartsFactsAndSplit) {
  auto panel = std::make_unique<panels::ObjectPanel>(panels::PanelServices{context, *scene}, id);
  ASSERT_TRUE(panel->partChoice());
  EXPECT_EQ(panel->partChoice()->ids(), (std::vector<std::string>{"combo", "pot", "plant"}));
  EXPECT_EQ(panel->partChoice()->value(), "combo");
  EXPECT_EQ(panel->titleText(), "Conjunto");
  EXPECT_TRUE(panel->footerText().contains("vaso + planta"));
  ASSERT_TRUE(panel->slider("Escala da planta"));
  ASSERT_TRUE(panel->slider("Afundar na terra"));
  bool facts = false;
  for (QLabel* l : panel->findChildren<QLabel*>())
    facts = facts || (l->text().contains("Slot do vaso") && l->text().contains(" cm"));
  EXPECT_TRUE(facts);

  // The slider writes the fitting settings.
  panel->slider("Escala da planta")->onChange(1.5);
  EXPECT_DOUBLE_EQ(combo->config().num("scale"), 1.5);

  // Choosing a part edits that part, with its own seed section and no split button.
  panel->partChoice()->onChoose("plant");
  EXPECT_EQ(combo->selected(), "plant");
  auto part = std::make_unique<panels::ObjectPanel>(panels::PanelServices{context, *scene}, id);
  EXPECT_EQ(part->bound(), combo->parts()->at("plant"));
  EXPECT_EQ(part->partChoice()->value(), "plant");
  EXPECT_FALSE(part->splitButton());
  part.reset();
  combo->select("combo");

  ASSERT_TRUE(panel->splitButton());
  EXPECT_EQ(panel->splitButton()->text(), "Separar vaso e planta");
  ObjectPtr plant = combo->parts()->at("plant");
  panel->splitButton()->click();
  ASSERT_EQ(scene->roots().size(), 2u);
  EXPECT_EQ(scene->doc().nodeKind(scene->roots()[0]), "pot");
  EXPECT_EQ(scene->node(scene->roots()[1])->object, plant);
  EXPECT_EQ(scene->selection(), IdList{scene->roots()[1]});
}

TEST_F(ComboUiTest, NoSplitButtonWithOthersSelected) {
  const std::string other = *scene->add("pot", Pos3{3, 0, 0}, false);
  scene->select({id, other});
  panels::ObjectPanel panel(panels::PanelServices{context, *scene}, id);
  EXPECT_FALSE(panel.splitButton());
}

}  // namespace
}  // namespace mobris
