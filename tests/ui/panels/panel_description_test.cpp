// The generator panel drawn from a description: what the coming kinds need
// beyond the pot's panel, shown with a small kind of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "core/objects.h"
#include "ui/panels/controls.h"
#include "ui/panels/object_panel.h"
#include "ui/shell/theme.h"
#include "tests/ui/panels/panel_test_support.h"

namespace mobris::panels {
namespace {

using paneltest::startApplication;

// Fixes every value but the variant: the variant lock is used as it stands, and "auto" turns into
// "alta". The other two locks are not read.
Config rollBox(const std::string&, const Locks& locks) {
  const std::string variant = lockValue(locks, "variant") == "auto" ? "alta" : lockValue(locks, "variant");
  return Config{{"variant", variant},         {"mount", "chao"},          {"height", 0.5},
                {"topMat", "carvalho"},       {"topColor", "#aa0000"},    {"baseMat", "metal"},
                {"baseColor", "#00bb00"}};
}

// A box whose panel uses a title and a hint that follow the config, a choice
// without "Auto" with a disabled option, messages, interleaved material and
// colour rows and a path place.
PanelDescription boxPanel() {
  PanelDescription d;
  // The title is computed from the config, so it reads "Caixa alta" under the auto lock and
  // follows a change of the variant lock.
  d.titleFn = [](const Config& c) { return "Caixa " + c.str("variant"); };

  PanelSection where;
  where.title = "Onde fica";
  ChoiceField mount = plainChoice("mount", "Onde a caixa fica", {{"chao", "Chão"}, {"mesa", "Mesa"}, {"parede", "Parede"}});
  // "parede" stays listed but is disabled, with "Em breve" as its reason; the test shows it as a
  // disabled button carrying that tooltip.
  mount.disabled = [](const Config&) { return DisabledOptions{{"parede", "Em breve"}}; };
  where.choices = {mount};
  d.sections.push_back(where);

  PanelSection style;
  style.title = "Estilo";
  // Unlike the mount choice from plainChoice, this choice names a lock, which makes it offer
  // "Auto" first, as the test checks.
  ChoiceField variant;
  variant.lock = variant.key = "variant";
  variant.label = "Estilo da caixa";
  variant.options = {{"alta", "Alta"}, {"baixa", "Baixa"}};
  style.choices = {variant};
  // The hint appears only above a height of 0.8; at the generated 0.5 it is empty and hidden.
  style.hintFn = [](const Config& c) {
    return c.num("height") > 0.8 ? RichText{{"Alta", true}, {" demais para um estilo baixo.", false}} : RichText{};
  };
  d.sections.push_back(style);

  PanelSection path;
  path.title = "Caminho";
  // A path place whose last member is empty; the test expects this whole section to be hidden.
  path.path = PathPlace{"a caixa", "no tampo", {}};
  d.sections.push_back(path);

  d.sections.push_back(fieldSection("Medidas", {sliderField("height", "Altura", 0.1, 1.2, 0.005)}));

  PanelSection notes;
  // Messages come in a fixed order, height first and mount second, whichever condition turned true
  // first.
  notes.messages = [](const Config& c) {
    std::vector<RichText> out;
    if (c.num("height") > 0.8) out.push_back({{"A tampa fica alta demais.", false}});
    if (c.str("mount") == "mesa") out.push_back({{"Mesa", true}, {" pede uma caixa baixa.", false}});
    return out;
  };
  d.sections.push_back(notes);

  PanelSection mats;
  mats.title = "Materiais";
  MaterialField top;
  top.lock = top.key = "topMat";
  top.colorKey = "topColor";
  top.label = "Tampo";
  top.materials = {"carvalho", "vidro"};
  // base starts as a copy of top, then gets its own key, lock, colour key, label and materials.
  MaterialField base = top;
  base.lock = base.key = "baseMat";
  base.colorKey = "baseColor";
  base.label = "Base";
  base.materials = {"metal", "carvalho"};
  // Material pickers and colour fields alternate; the test checks that the panel keeps this order.
  mats.rows = {top, colorField("topColor", "Cor do tampo"), base, colorField("baseColor", "Cor da base")};
  d.sections.push_back(mats);
  return d;
}

// Registers a pack "extra" holding only "caixa", built by rollBox with auto locks on variant,
// topMat and baseMat. One box is added, and its panel is made for each test.
class PanelDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startApplication();
    ASSERT_TRUE(dir_.isValid());
    qputenv("MOBRIS_DATA_DIR", dir_.path().toUtf8());
    PackDescriptor pack;
    pack.manifest.id = "extra";
    Generator g;
    g.kind = "caixa";
    g.label = "Caixa";
    g.generate = rollBox;
    g.create = defineObject(context_, "caixa", rollBox,
                            Locks{{"variant", "auto"}, {"topMat", "auto"}, {"baseMat", "auto"}});
    g.panel = boxPanel();
    pack.generators.push_back(g);
    context_.registry.registerPack(pack);
    scene_ = std::make_unique<SceneStore>(context_);
    id_ = scene_->add("caixa", Pos3{0, 0, 0}, false).value_or("");
    // Setup stops here if the kind could not be added, since every test needs the object.
    ASSERT_FALSE(id_.empty());
    panel_ = std::make_unique<ObjectPanel>(PanelServices{context_, *scene_, nullptr}, id_);
  }

  ObjectPtr object() const { return scene_->node(id_)->object; }

  Section* section(const QString& title) const {
    for (Section* s : panel_->sections())
      if (s->title() == title) return s;
    return nullptr;
  }

  // (The controls carry no meta-object of their own, so findChildren cannot tell them apart.)
  Segmented* segmentedIn(QWidget* w) const {
    // The first matching descendant in findChildren order is returned.
    for (auto* child : w->findChildren<QWidget*>())
      if (auto* seg = dynamic_cast<Segmented*>(child)) return seg;
    return nullptr;
  }

  // Texts of the message paragraphs, in order.
  QStringList messages() const {
    QStringList out;
    auto* box = panel_->findChild<QWidget*>("messages");
    // A missing or hidden message box counts as no messages.
    if (!box || !box->isVisibleTo(panel_.get())) return out;
    for (int i = 0; i < box->layout()->count(); ++i)
      if (auto* l = qobject_cast<QLabel*>(box->layout()->itemAt(i)->widget())) out << l->text();
    return out;
  }

  QTemporaryDir dir_;
  EditorContext context_;
  std::unique_ptr<SceneStore> scene_;
  std::string id_;
  std::unique_ptr<ObjectPanel> panel_;
};

TEST_F(PanelDescriptionTest, TitleFollowsTheConfig) {
  EXPECT_EQ(panel_->titleText(), "Caixa alta");
  // Changing the lock through the object alone updates the title, with no refresh call, so the
  // panel follows the object's changes.
  object()->setLock("variant", "baixa");
  EXPECT_EQ(panel_->titleText(), "Caixa baixa");
}

TEST_F(PanelDescriptionTest, ChoiceWithoutAutoWritesTheConfigAndKeepsDisabledOptionsOut) {
  Section* where = section("Onde fica");
  ASSERT_TRUE(where);
  Segmented* seg = segmentedIn(where);
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->ids(), (std::vector<std::string>{"chao", "mesa", "parede"}));
  EXPECT_EQ(seg->value(), "chao");
  QPushButton* wall = seg->button("parede");
  ASSERT_TRUE(wall);
  EXPECT_FALSE(wall->isEnabled());
  EXPECT_EQ(wall->toolTip(), "Em breve");
  // Clicking the disabled wall button changes nothing, so mount stays "chao".
  wall->click();
  EXPECT_EQ(object()->config().str("mount"), "chao");
  seg->button("mesa")->click();
  EXPECT_EQ(object()->config().str("mount"), "mesa");
  EXPECT_EQ(seg->value(), "mesa");
  // A choice without a lock writes the config value and leaves no lock behind.
  EXPECT_FALSE(object()->locks().has("mount"));
  // A lockable choice still offers "Auto" first.
  Segmented* style = segmentedIn(section("Estilo"));
  ASSERT_TRUE(style);
  EXPECT_EQ(style->ids().front(), "auto");
}

TEST_F(PanelDescriptionTest, HintAndMessagesFollowTheConfigInOrder) {
  Section* style = section("Estilo");
  ASSERT_TRUE(style);
  auto hintText = [&] {
    QString text;
    for (auto* l : style->findChildren<QLabel*>())
      if (l->isVisibleTo(style) && l->text().contains("demais")) text = l->text();
    return text;
  };
  EXPECT_EQ(hintText(), "");
  EXPECT_TRUE(messages().isEmpty());
  // set changes only the keys it is given: after the next set, height is still 0.9, so both
  // messages appear.
  object()->set(Config{{"height", 0.9}});
  EXPECT_EQ(hintText(), "<b>Alta</b> demais para um estilo baixo.");
  EXPECT_EQ(messages(), QStringList{"A tampa fica alta demais."});
  object()->set(Config{{"mount", "mesa"}});
  EXPECT_EQ(messages(), (QStringList{"A tampa fica alta demais.", "<b>Mesa</b> pede uma caixa baixa."}));
  object()->set(Config{{"height", 0.5}});
  EXPECT_EQ(messages(), QStringList{"<b>Mesa</b> pede uma caixa baixa."});
  EXPECT_EQ(hintText(), "");
}

TEST_F(PanelDescriptionTest, MaterialAndColourRowsKeepTheirOrder) {
  Section* mats = section("Materiais");
  ASSERT_TRUE(mats);
  std::vector<std::string> order;
  // Walks the section body's layout in order and records each picker by its first option and each
  // colour field by its hex text.
  for (int i = 0; i < mats->body()->count(); ++i) {
    QWidget* w = mats->body()->itemAt(i)->widget();
    if (auto* p = dynamic_cast<Picker*>(w)) order.push_back("picker " + p->options().front().id);
    if (auto* c = dynamic_cast<ColorField*>(w)) order.push_back("color " + c->hexText().toStdString());
  }
  // Colours come back as upper-case hex, while the config held lower case.
  EXPECT_EQ(order, (std::vector<std::string>{"picker carvalho", "color #AA0000", "picker metal", "color #00BB00"}));
}

TEST_F(PanelDescriptionTest, AnUnfilledPathPlaceShowsNothing) {
  Section* path = section("Caminho");
  ASSERT_TRUE(path);
  // The empty path section is hidden, while the slider section after it stays visible, so only the
  // unfilled place drops out.
  EXPECT_FALSE(path->isVisibleTo(panel_.get()));
  EXPECT_TRUE(section("Medidas")->isVisibleTo(panel_.get()));
}

}  // namespace
}  // namespace mobris::panels
