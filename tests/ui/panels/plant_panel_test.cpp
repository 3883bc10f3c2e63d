// The plant's panel as the editor draws it: the leaf and bark textures are
// pickers with pictures, the bark picker and the "Forma" choice only where
// the species has them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/panels/controls.h"
#include "ui/panels/material_previews.h"
#include "ui/panels/object_panel.h"
#include "tests/ui/panels/panel_test_support.h"

namespace mobris::panels {
namespace {

class PlantPanelTest : public paneltest::KindPanelTest {
 protected:
  PlantPanelTest() : KindPanelTest("plant") {}

  void SetUp() override {
    KindPanelTest::SetUp();
    if (HasFatalFailure()) return;
    object()->setLock("type", "costela");
    // Every picture asked for is recorded and drawn as a flat square at once.
    previews_ = std::make_unique<MaterialPreviews>([this](const std::string& key, const std::string&) {
      drawn_.push_back(key);
      QImage img(16, 16, QImage::Format_RGB32);
      img.fill(Qt::darkGreen);
      return img;
    });
    panel_ = std::make_unique<ObjectPanel>(PanelServices{context_, *scene_, previews_.get()}, id_);
    panel_->show();
  }

  Picker* picker(const QString& heading) const {
    // The controls have no meta-object of their own: findChildren gives every widget.
    for (QWidget* w : panel_->findChildren<QWidget*>()) {
      auto* p = dynamic_cast<Picker*>(w);
      if (!p) continue;
      for (QLabel* l : p->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->text() == heading) return p;
    }
    return nullptr;
  }
  bool shown(QWidget* w) const { return w && w->isVisibleTo(panel_.get()); }
  bool drawn(const std::string& key) const { return std::find(drawn_.begin(), drawn_.end(), key) != drawn_.end(); }
  void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  std::unique_ptr<MaterialPreviews> previews_;
  std::vector<std::string> drawn_;
  std::unique_ptr<ObjectPanel> panel_;
};

TEST_F(PlantPanelTest, LeafTexturesArePickedFromPictures) {
  Picker* leaves = picker("Folhas");
  ASSERT_TRUE(leaves);
  EXPECT_TRUE(shown(leaves));
  EXPECT_EQ(leaves->subtitle().toStdString(), "Auto · textura deste tipo de planta");
  EXPECT_EQ(leaves->buttonLabel().toStdString(), "Costela-de-adão");
  ASSERT_GE(leaves->options().size(), 12u);
  EXPECT_EQ(leaves->options().front().id, "lisa");

  // The pictures are the leaf previews in the plant's leaf colour.
  const std::string color = object()->config().str("color");
  leaves->openPopup();
  ASSERT_TRUE(leaves->popupOpen());
  settle();
  EXPECT_TRUE(drawn("folha/costela/" + color));
  EXPECT_TRUE(drawn("folha/rafis/" + color));
  EXPECT_TRUE(drawn("folha/lisa/" + color));

  // Choosing pins the texture and keeps the hand-made adjustments.
  object()->set(Config{{"leaves", 9.0}});
  QPushButton* ficus = nullptr;
  for (auto* b : leaves->popup()->findChildren<QPushButton*>())
    if (b->text() == "Ficus") ficus = b;
  ASSERT_TRUE(ficus);
  ficus->click();
  EXPECT_EQ(lockValue(object()->locks(), "leafTex"), "ficus");
  EXPECT_EQ(object()->config().str("leafTex"), "ficus");
  EXPECT_EQ(object()->config().num("leaves"), 9.0);
  EXPECT_EQ(leaves->subtitle().toStdString(), "Fixado");
}

TEST_F(PlantPanelTest, BarkPickerAndFormOnlyWhereTheSpeciesHasThem) {
  Picker* bark = picker("Tronco");
  ASSERT_TRUE(bark);
  struct Case {
    std::string type;
    bool bark;
    bool form;
  } cases[] = {{"costela", false, true}, {"ficus", true, true}, {"rafis", true, false}, {"zamioculca", false, false}};
  for (const Case& c : cases) {
    object()->setLock("type", c.type);
    settle();
    EXPECT_EQ(shown(bark), c.bark) << c.type;
    bool form = false;
    for (QWidget* w : panel_->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<Segmented*>(w); s && shown(s) && s->button("auto") && !s->button(c.type)) form = true;
    EXPECT_EQ(form, c.form) << c.type;
  }
  // The bark pictures are drawn in the bark colour.
  object()->setLock("type", "ficus");
  bark->openPopup();
  ASSERT_TRUE(bark->popupOpen());
  settle();
  const Config& c = object()->config();
  EXPECT_TRUE(drawn("casca/bark_willow/" + (c.has("bark") ? c.str("bark") : std::string("#6b4a30"))));
}

}  // namespace
}  // namespace mobris::panels
