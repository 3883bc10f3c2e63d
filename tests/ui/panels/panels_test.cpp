/*
 * Exercises the editor panels against a small registered pack of test kinds: slider arithmetic and
 * keys, library search, tiles and collapsed sections kept in the store, scene tree drops, pointer
 * drags, renaming and selection, and the properties panel's transform fields, style sliders and
 * modes. It also covers panels built from a description, the picker popup, material preview
 * caching and the asset browser. PanelsTest gives each test its own temporary data folder, an
 * EditorContext holding the test kinds and a SceneStore; widgets are built over these and events
 * are sent with sendEvent, so each effect can be checked right after the call. The single themed
 * QApplication is made on first use and kept for the whole run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/objects.h"
#include "core/store.h"
#include "ui/panels/asset_browser.h"
#include "ui/panels/controls.h"
#include "ui/panels/library_panel.h"
#include "ui/panels/material_previews.h"
#include "ui/panels/object_panel.h"
#include "ui/panels/properties_panel.h"
#include "ui/panels/scene_tree.h"
#include "ui/shell/theme.h"
#include "generators/essentials.h"
#include "procedural/materials/catalog.h"
#include "tests/support/test_objects.h"

namespace mobris::panels {
namespace {

// The lambda runs once, on the first call, through static initialisation; the application is
// themed right after it is made and is never deleted.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test_ui_panels";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    auto* created = new QApplication(argc, argv);
    theme::apply(*created);
    return created;
  }();
  return *a;
}

// Sends the press and then the release directly to the widget, so the key's effect has happened
// before the call returns.
void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, m);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, m);
  QApplication::sendEvent(w, &release);
}

// Makes a kind whose objects are test objects seeded with the given seed, or with "s" when none is
// given.
Generator plainKind(const std::string& kind, const std::string& label) {
  Generator g;
  g.kind = kind;
  g.label = label;
  g.create = [kind](std::optional<std::string> seed) -> ObjectPtr {
    return std::make_shared<test::TestObject>(kind, seed.value_or("s"));
  };
  return g;
}

// Registers four plain kinds plus "combo", which joins a pot and a plant. That makes five library
// tiles and lets a plant dropped on a pot combine.
void registerKinds(EditorContext& context) {
  PackDescriptor pack;
  pack.manifest.id = "essentials";
  pack.manifest.name = "Essenciais";
  pack.generators.push_back(plainKind("pot", "Vaso"));
  pack.generators.push_back(plainKind("plant", "Planta"));
  pack.generators.push_back(plainKind("chair", "Cadeira"));
  pack.generators.push_back(plainKind("table", "Mesa"));
  Generator combo = plainKind("combo", "Vaso com planta");
  combo.joins = std::make_pair(std::string("pot"), std::string("plant"));
  combo.parts = {{"pot", "Vaso"}, {"plant", "Planta"}};
  // Rebuilds the composite from parts that have been split or joined; create makes a fresh
  // pot-and-plant pair.
  combo.fromParts = [](const std::map<std::string, ObjectPtr>& parts) -> ObjectPtr {
    return std::make_shared<test::TestComposite>(parts);
  };
  combo.create = [](std::optional<std::string>) -> ObjectPtr {
    return std::make_shared<test::TestComposite>(std::map<std::string, ObjectPtr>{
        {"pot", std::make_shared<test::TestObject>("pot", "p")}, {"plant", std::make_shared<test::TestObject>("plant", "q")}});
  };
  pack.generators.push_back(combo);
  context.registry.registerPack(pack);
}

class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application comes first, and the data folder variable is set before the scene and the
    // panels are made.
    app();
    ASSERT_TRUE(dir_.isValid());
    qputenv("MOBRIS_DATA_DIR", dir_.path().toUtf8());
    registerKinds(context_);
    scene_ = std::make_unique<SceneStore>(context_);
  }

  std::string add(const std::string& kind, double x = 0) {
    // Adds on the floor at the given x; a failed add fails the test and returns an empty id.
    auto id = scene_->add(kind, Pos3{x, 0, 0}, false);
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  std::string kindOf(const std::string& id) const { return scene_->doc().nodeKind(id); }

  QTemporaryDir dir_;
  EditorContext context_;
  ViewerSettings viewer_;
  std::unique_ptr<SceneStore> scene_;
};

// ---------------------------------------------------------------------------
// Slider arithmetic and input.

TEST(SliderMath, DecimalsFollowTheStep) {
  // Decimals follow the step's size: 0.005 gives 3. A step of 0 gives 0, and 0.00001 gives only 4.
  const std::pair<double, int> cases[] = {{1, 0}, {15, 0}, {0.5, 1}, {0.05, 2}, {0.01, 2}, {0.005, 3}, {0.00001, 4}, {0, 0}};
  for (auto [step, d] : cases) EXPECT_EQ(sliderDecimals(step), d) << step;
}

TEST(SliderMath, ValueTextUsesBrazilianFormatAndUnitRules) {
  // Uses a comma for decimals and dots for thousands. A unit made of letters is set off by a
  // space, while "×" and "°" follow the number directly.
  EXPECT_EQ(sliderText(0.25, 0.005, unitSuffix("m")), "0,250 m");
  EXPECT_EQ(sliderText(1.5, 0.05, unitSuffix("×")), "1,50×");
  EXPECT_EQ(sliderText(45, 5, unitSuffix("°")), "45°");
  EXPECT_EQ(sliderText(1234.5, 0.1, unitSuffix("mm")), "1.234,5 mm");
  EXPECT_EQ(sliderText(0.9, 0.01, unitSuffix("")), "0,90");
  // Values far outside any range, as a hand-edited scene file may hold, are
  // written out whole instead of overflowing the count of decimals.
  EXPECT_EQ(sliderText(1e19, 0.001, unitSuffix("m")), "10.000.000.000.000.000.000,000 m");
  EXPECT_EQ(sliderText(-2.5e20, 1, unitSuffix("")), "-250.000.000.000.000.000.000");
  const std::string huge = sliderText(1e300, 0.001, unitSuffix("m"));
  EXPECT_EQ(huge.substr(0, 6), "1.000.");
  // 1e300 has 301 digits, grouped by 100 dots, followed by ",000" and " m".
  EXPECT_EQ(huge.size(), 301 + 100 + 4 + 2u);  // digits, dots, ",000", " m"
}

TEST(SliderMath, SnapsLinearValuesFromMinAndClamps) {
  // Snapping counts from min: (0.33 − 0.2) / 0.05 = 2.6 rounds to 3 steps, giving 0.35; (7.2 − 1)
  // / 3 ≈ 2.07 rounds to 2, giving 7. On a log scale, position 0.5 between 0.1 and 10 is their
  // geometric mean, 1.
  EXPECT_DOUBLE_EQ(sliderClamp(0.33, 0.2, 2, 0.05, false), 0.35);
  EXPECT_DOUBLE_EQ(sliderClamp(7.2, 1, 10, 3, false), 7);  // multiples of 3 counted from 1
  EXPECT_DOUBLE_EQ(sliderClamp(-4, 0, 1, 0.01, false), 0);
  EXPECT_DOUBLE_EQ(sliderClamp(0.634, 0.1, 10, 0.01, true), 0.634);  // log scales are not snapped
  EXPECT_NEAR(sliderValueAt(0.5, 0.1, 10, true), 1, 1e-12);
  EXPECT_NEAR(sliderPosition(1, 0.1, 10, true), 0.5, 1e-12);
}

TEST(SliderMath, TypedNumbersTakeACommaAndRejectText) {
  EXPECT_EQ(parseTypedNumber(" 2,5 "), 2.5);
  EXPECT_EQ(parseTypedNumber("-0.75"), -0.75);
  EXPECT_FALSE(parseTypedNumber("abc"));
  EXPECT_FALSE(parseTypedNumber(""));
}

TEST_F(PanelsTest, SliderKeysStepAndTypedValuesAreWritten) {
  // Range 0.2 to 2 with step 0.05 and unit "×", on a linear scale.
  Slider s({"Detalhe", 0.2, 2, 0.05, "×", false, {}});
  std::vector<double> written;
  s.onChange = [&](double v) { written.push_back(v); };
  s.setValue(1);
  // Right adds one step (1.05). Shift+Up adds ten steps (1.55), Down takes one away (1.5), and
  // Shift+Right stops at max 2. Each change calls onChange, four in all.
  key(&s, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(s.value(), 1.05);
  key(&s, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(s.value(), 1.55);
  key(&s, Qt::Key_Down);
  EXPECT_DOUBLE_EQ(s.value(), 1.5);
  key(&s, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(s.value(), 2);  // clamped at max
  EXPECT_EQ(written.size(), 4u);

  // Enter opens the box holding the value with one more decimal, all selected.
  key(&s, Qt::Key_Return);
  ASSERT_TRUE(s.editor());
  EXPECT_EQ(s.editor()->text(), "2");
  EXPECT_TRUE(s.editor()->hasSelectedText());
  // The typed value uses a comma, as in the displayed text.
  s.editor()->setText("1,25");
  key(s.editor(), Qt::Key_Return);
  EXPECT_FALSE(s.editor());
  EXPECT_DOUBLE_EQ(s.value(), 1.25);
  EXPECT_EQ(s.valueText(), "1,25×");

  // Not a number: ignored. Escape: nothing written.
  s.openEditor();
  s.editor()->setText("muito");
  key(s.editor(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(s.value(), 1.25);
  s.openEditor();
  s.editor()->setText("0,5");
  key(s.editor(), Qt::Key_Escape);
  EXPECT_FALSE(s.editor());
  EXPECT_DOUBLE_EQ(s.value(), 1.25);
  // Five writes: the four key presses and the typed 1.25. The rejected text and the Escape write
  // nothing.
  EXPECT_EQ(written.size(), 5u);
}

TEST_F(PanelsTest, SliderWithoutStepMovesAHundredthOfTheRange) {
  // With step 0, one key moves 1/100 of the 0–4 range, 0.04, so 1 becomes 0.96.
  Slider s({"Livre", 0, 4, 0, "", false, {}});
  s.setValue(1);
  key(&s, Qt::Key_Left);
  EXPECT_NEAR(s.value(), 0.96, 1e-12);
}

// ---------------------------------------------------------------------------
// Library.

TEST_F(PanelsTest, SearchingCadShowsOnlyTheChairAndFiltersAssetCounts) {
  LibraryPanel lib(context_, *scene_, nullptr, {});
  // Five tiles, one per registered kind. The query's spaces are trimmed, and "cad" matches only
  // "Cadeira".
  EXPECT_EQ(lib.tileLabels().size(), 5);
  lib.setQuery("  cad ");
  EXPECT_EQ(lib.tileLabels(), QStringList{"Cadeira"});
  EXPECT_EQ(lib.packTitles(), QStringList{"Essenciais"});
  EXPECT_FALSE(lib.noMatch()->isVisibleTo(&lib));
  for (const CatalogSection* sec : catalogSections()) {
    const QStringList rows = lib.assetRows(sec->id);
    ASSERT_EQ(rows.size(), static_cast<int>(sec->categories.size()) + 1);
    EXPECT_EQ(rows[0], "Todos");
    for (std::size_t i = 0; i < sec->categories.size(); ++i) {
      const auto& cat = sec->categories[i];
      const int n = static_cast<int>(filterCatalog(*sec, cat.id, "cad").size());
      EXPECT_EQ(rows[static_cast<int>(i) + 1], QString::fromStdString(cat.label) + "   " + QString::number(n));
    }
  }
  lib.setQuery("xyz");
  EXPECT_TRUE(lib.tileLabels().isEmpty());
  EXPECT_TRUE(lib.noMatch()->isVisibleTo(&lib));
  EXPECT_EQ(lib.noMatch()->text(), QString::fromUtf8("Nenhum gerador com “xyz”."));
}

TEST_F(PanelsTest, LibraryTileAddsAndCollapsedSectionsPersist) {
  // The store sits in the data folder named by MOBRIS_DATA_DIR.
  PersistentStore store(storePath(dataDir()));
  ASSERT_TRUE(store.ok());
  {
    LibraryPanel lib(context_, *scene_, &store, {});
    auto tiles = lib.tiles();
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles[0]->toolTip(), "Adicionar vaso à cena");
    tiles[0]->click();
    ASSERT_EQ(scene_->roots().size(), 1u);
    EXPECT_EQ(scene_->selection(), scene_->roots());
    lib.toggleSection("ativos-texturas");
    lib.toggleSection("essentials");
  }
  // Closed sections are saved as a JSON array, in the order they were toggled.
  EXPECT_EQ(store.get(kClosedLibraryKey).value_or(""), R"(["ativos-texturas","essentials"])");
  LibraryPanel again(context_, *scene_, &store, {});
  EXPECT_FALSE(again.sectionOpen("essentials"));
  EXPECT_TRUE(again.sectionOpen("ativos-materiais"));
  // Text that is not JSON yields no closed sections.
  EXPECT_TRUE(parseClosedSections("não é json").empty());
}

// A pack with a very long name: its header is cut short with "…", and every
// tile of every pack stays inside the panel.
TEST_F(PanelsTest, ALongPackNameKeepsTheTilesInsideThePanel) {
  PackDescriptor pack;
  pack.manifest.id = "longo";
  pack.manifest.name = std::string(70, 'm');
  // A sixth kind comes from a second pack whose name is 70 characters long.
  pack.generators.push_back(plainKind("prateleira-longa", "Prateleira"));
  context_.registry.registerPack(pack);
  LibraryPanel lib(context_, *scene_, nullptr, {});
  lib.resize(292, 900);
  lib.show();
  QApplication::processEvents();
  ASSERT_EQ(lib.tiles().size(), 6u);
  for (QToolButton* tile : lib.tiles()) {
    const int right = tile->mapTo(&lib, QPoint(tile->width(), 0)).x();
    EXPECT_LE(right, lib.width()) << tile->text().toStdString() << " runs past the panel";
  }
  bool cut = false;
  for (QToolButton* b : lib.findChildren<QToolButton*>())
    if (b->toolTip() == QString(70, 'm')) cut = b->text().startsWith("mmm") && b->text().contains(QChar(0x2026));
  EXPECT_TRUE(cut) << "the long name is shown cut short, whole in its tooltip";
}

// ---------------------------------------------------------------------------
// Scene tree drops.

TEST_F(PanelsTest, DroppingAGroupOnItsOwnMemberDoesNothing) {
  const std::string a = add("pot", 0), b = add("pot", 1);
  scene_->select({a, b});
  const std::string g = scene_->group().value_or("");
  ASSERT_FALSE(g.empty());
  const auto before = scene_->snapshot();
  // Dropping the group on its own member is refused at the top, middle and bottom of the row.
  for (double f : {0.1, 0.5, 0.9})
    EXPECT_EQ(dropPlaceFor(scene_->doc(), context_.registry, {g, ""}, a, f), DropPlace::None);
  SceneTreePanel tree(context_, *scene_);
  tree.beginDrag({g, ""});
  tree.drop(tree.rowFor(a), 0.5);
  // The panel's drop also leaves the scene exactly as it was before.
  EXPECT_EQ(scene_->snapshot(), before);
}

TEST_F(PanelsTest, PlantDroppedMidPotFusesAndNearTheTopMovesBefore) {
  const std::string chair = add("chair", -1), pot = add("pot", 0), plant = add("plant", 1);
  const auto& doc = scene_->doc();
  // Where a drop lands depends on the height within the row: mid-height on the pot combines them,
  // near the top goes before and near the bottom after. On the chair, which has no combined kind
  // with a plant, the middle counts as after.
  EXPECT_EQ(dropPlaceFor(doc, context_.registry, {plant, ""}, pot, 0.5), DropPlace::Combine);
  EXPECT_EQ(dropPlaceFor(doc, context_.registry, {plant, ""}, pot, 0.1), DropPlace::Before);
  EXPECT_EQ(dropPlaceFor(doc, context_.registry, {plant, ""}, pot, 0.9), DropPlace::After);
  EXPECT_EQ(dropPlaceFor(doc, context_.registry, {plant, ""}, chair, 0.5), DropPlace::After);

  {
    SceneTreePanel tree(context_, *scene_);
    tree.beginDrag({plant, ""});
    tree.hover(tree.rowFor(pot), 0.5);
    EXPECT_EQ(tree.rowFor(pot)->badge(), "+ conjunto");
    // A drop at 0.1 is "Before", so the plant moves ahead of the pot: chair, plant, pot.
    tree.drop(tree.rowFor(pot), 0.1);
  }
  EXPECT_EQ(scene_->roots(), (IdList{chair, plant, pot}));

  SceneTreePanel tree(context_, *scene_);
  tree.beginDrag({plant, ""});
  tree.drop(tree.rowFor(pot), 0.5);
  ASSERT_EQ(scene_->roots().size(), 2u);
  EXPECT_EQ(scene_->roots()[0], chair);
  // The combined object takes the pot's place among the roots, and both parts leave the scene.
  EXPECT_EQ(kindOf(scene_->roots()[1]), "combo");  // where the pot stood
  EXPECT_FALSE(scene_->node(pot));
  EXPECT_FALSE(scene_->node(plant));
}

// Pointer events as the window delivers them: to the pressed row, with global
// positions, the rows being children of a scroll area inside the panel.
TEST_F(PanelsTest, PointerDragOfARowAndClicksOnTheEmptyAreaGoThroughTheRows) {
  const std::string a = add("pot", 0), b = add("pot", 1), c = add("chair", 2);
  scene_->select({b, c});
  const std::string g = scene_->group().value_or("");
  ASSERT_FALSE(g.empty());
  QWidget window;
  window.resize(320, 480);
  auto* tree = new SceneTreePanel(context_, *scene_, &window);
  tree->resize(320, 480);
  window.show();
  QCoreApplication::processEvents();
  // Press and release carry the left button; moves carry no button, with the held buttons given
  // separately, as a window delivers them.
  auto send = [](QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    const QPoint local = to->mapFromGlobal(global);
    QMouseEvent e(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(to, &e);
  };
  TreeRow* from = tree->rowFor(a);
  TreeRow* group = tree->rowFor(g);
  ASSERT_TRUE(from && group);
  const QPoint start = from->mapToGlobal(from->rect().center());
  const QPoint target = group->mapToGlobal(group->rect().center());
  send(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Six moves carry the pointer from the row to the group's center, well past a drag threshold,
  // and the group row must then show an inside drop.
  for (int i = 1; i <= 6; ++i) send(from, QEvent::MouseMove, start + (target - start) * i / 6, Qt::LeftButton);
  EXPECT_EQ(group->dropShown(), DropPlace::Inside);
  send(from, QEvent::MouseButtonRelease, target, Qt::NoButton);
  // Deletions posted during the drop are run before the scene is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(scene_->node(a)->parent, std::optional<std::string>(g));

  // A press on the empty part of the list clears the selection.
  scene_->select({b});
  QWidget* list = tree->findChild<QWidget*>("treeList");
  ASSERT_TRUE(list);
  // A point 5 px above the list's bottom edge, below the few rows.
  const QPoint empty = list->mapToGlobal(QPoint(list->width() / 2, list->height() - 5));
  send(list, QEvent::MouseButtonPress, empty, Qt::LeftButton);
  send(list, QEvent::MouseButtonRelease, empty, Qt::NoButton);
  EXPECT_TRUE(scene_->selection().empty());
}

TEST_F(PanelsTest, DraggingThePlantPartOutLeavesTwoRootsPlantLast) {
  const std::string pot = add("pot", 0), plant = add("plant", 1);
  // Combines the plant with the pot into one object, so the plant can be shown as a part row.
  const std::string combo = scene_->combine(plant, pot).value_or("");
  ASSERT_FALSE(combo.empty());
  SceneTreePanel tree(context_, *scene_);
  TreeRow* part = tree.rowFor(combo, "plant");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->name(), "Planta");
  EXPECT_EQ(part->badge(), "parte");
  EXPECT_EQ(part->toolTip(), "Arraste para fora do conjunto para separar");
  // Over its own composite: refused.
  EXPECT_EQ(dropPlaceFor(scene_->doc(), context_.registry, {combo, "plant"}, combo, 0.5), DropPlace::None);
  tree.beginDrag({combo, "plant"});
  // A drop on no row splits the part out: the pot stays first and the plant comes last among the
  // roots.
  tree.drop(nullptr, 0);
  ASSERT_EQ(scene_->roots().size(), 2u);
  EXPECT_EQ(kindOf(scene_->roots()[0]), "pot");
  EXPECT_EQ(kindOf(scene_->roots()[1]), "plant");
}

TEST_F(PanelsTest, RenamingTrimsAndBlanksOrEscapeKeepTheName) {
  const std::string pot = add("pot");
  const std::string original = scene_->node(pot)->name;
  SceneTreePanel tree(context_, *scene_);
  struct Case {
    QString typed;
    bool escape;
    std::string expected;
  };
  // A blank name and Escape both keep the old name; typed text is trimmed before it is stored.
  const Case cases[] = {{"   ", false, original}, {"Outro", true, original}, {"  Vaso grande ", false, "Vaso grande"}};
  for (const auto& c : cases) {
    TreeRow* row = tree.rowFor(pot);
    ASSERT_TRUE(row);
    row->startRename();
    ASSERT_TRUE(row->renameEditor());
    row->renameEditor()->setText(c.typed);
    key(row->renameEditor(), c.escape ? Qt::Key_Escape : Qt::Key_Return);
    EXPECT_FALSE(row->renameEditor());
    EXPECT_EQ(scene_->node(pot)->name, c.expected) << c.typed.toStdString();
    // The closed editor is deleted before the next case looks the row up again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(PanelsTest, TreeShowsEmptyTextAndClickSelection) {
  SceneTreePanel tree(context_, *scene_);
  EXPECT_TRUE(tree.emptyText()->isVisibleTo(&tree));
  EXPECT_FALSE(tree.bottomHint()->isVisibleTo(&tree));
  const std::string a = add("pot", 0), b = add("chair", 1);
  EXPECT_FALSE(tree.emptyText()->isVisibleTo(&tree));
  tree.rowFor(a)->click();
  // Ctrl-click adds to the selection. Shift-click on the already selected a leaves only b, and a
  // click on the empty area clears it.
  tree.rowFor(b)->click(Qt::ControlModifier);
  EXPECT_EQ(scene_->selection(), (IdList{a, b}));
  tree.rowFor(a)->click(Qt::ShiftModifier);
  EXPECT_EQ(scene_->selection(), (IdList{b}));
  tree.clickEmpty();
  EXPECT_TRUE(scene_->selection().empty());
}

// ---------------------------------------------------------------------------
// Right panel.

TEST_F(PanelsTest, RotationShowsTheYawWithinAFullTurn) {
  // Yaw in radians is shown in degrees within 0–360: −π/6 reads 330 and 2π reads 0.
  EXPECT_DOUBLE_EQ(rotationDegrees(-std::numbers::pi / 6), 330);
  EXPECT_DOUBLE_EQ(rotationDegrees(2 * std::numbers::pi), 0);
  const std::string pot = add("pot");
  scene_->setNode(pot, nodePatch([](NodePatch& p) { p.rot = -std::numbers::pi / 6; }));
  TransformSection t({context_, *scene_, nullptr}, pot);
  EXPECT_EQ(t.rotation()->valueText(), "330°");
  // Writing 90 degrees stores π/2 radians.
  t.rotation()->write(90);
  EXPECT_NEAR(scene_->node(pot)->rot, std::numbers::pi / 2, 1e-12);
}

TEST_F(PanelsTest, ScaleInGridPlacementRoundsToTheGridSteps) {
  const std::string pot = add("pot");
  TransformSection t({context_, *scene_, nullptr}, pot);
  ASSERT_EQ(scene_->snap(), Snap::Grid);
  // In grid placement, scale is rounded to grid steps, with small values raised: 0.63→0.65, 2.1→2,
  // 0.04→0.1, 9.9→10. The text shows the last one as 1000%.
  const std::pair<double, double> grid[] = {{0.63, 0.65}, {2.1, 2}, {0.04, 0.1}, {9.9, 10}};
  for (auto [chosen, stored] : grid) {
    t.scale()->write(chosen);
    EXPECT_DOUBLE_EQ(scene_->node(pot)->scaleOr1(), stored) << chosen;
  }
  EXPECT_EQ(t.scale()->valueText(), "1000%");
  scene_->setSnap(Snap::Free);
  // In free placement, scale is kept to three decimals (0.6344→0.634) and shown as a whole
  // percentage, 63%.
  t.scale()->write(0.6344);
  EXPECT_DOUBLE_EQ(scene_->node(pot)->scaleOr1(), 0.634);
  EXPECT_EQ(t.scale()->valueText(), "63%");
}

TEST_F(PanelsTest, PositionFieldsKeepYOnTheFloorAndIgnoreText) {
  const std::string pot = add("pot");
  TransformSection t({context_, *scene_, nullptr}, pot);
  // setText does not emit textEdited, so it is emitted by hand. The second field ignores −2 and
  // stays on the floor, and "x" is ignored.
  t.field(0)->setText("1,5");
  emit t.field(0)->textEdited("1,5");
  t.field(1)->setText("-2");
  emit t.field(1)->textEdited("-2");
  t.field(2)->setText("x");
  emit t.field(2)->textEdited("x");
  const Pos3 p = scene_->node(pot)->pos;
  EXPECT_DOUBLE_EQ(p[0], 1.5);
  EXPECT_DOUBLE_EQ(p[1], 0);
  EXPECT_DOUBLE_EQ(p[2], 0);
  EXPECT_EQ(t.hint()->text(), "Posição no chão da cena, em metros.");
}

TEST_F(PanelsTest, BevelReadsVivasAtZeroAndMillimetresOtherwise) {
  PropertiesPanel props({context_, *scene_, nullptr}, viewer_);
  Slider* bevel = props.slider("Chanfro das quinas");
  ASSERT_TRUE(bevel);
  // A bevel of 0 reads "vivas". A written 2.5 mm is stored in metres as 0.0025.
  EXPECT_EQ(bevel->valueText(), "vivas");
  bevel->write(2.5);
  EXPECT_DOUBLE_EQ(context_.style.bevel(), 0.0025);
  EXPECT_EQ(bevel->valueText(), "2,5 mm");
  Slider* env = props.slider("Ambiente (HDRI)");
  ASSERT_TRUE(env);
  // A written 0.93 is stored as 0.95.
  env->write(0.93);
  EXPECT_DOUBLE_EQ(viewer_.envIntensity(), 0.95);
}

TEST_F(PanelsTest, SceneHeaderCountsRootNodes) {
  PropertiesPanel props({context_, *scene_, nullptr}, viewer_);
  IdList pots{add("pot", 0), add("pot", 1), add("pot", 2)};
  // The header counts root nodes: three pots make "3 objetos", and after they are grouped one root
  // is left, "1 objeto".
  EXPECT_EQ(props.headerText(), "3 objetos");
  scene_->select(pots);
  ASSERT_TRUE(scene_->group());
  EXPECT_EQ(props.mode(), "grupo");
  scene_->select({});
  EXPECT_EQ(props.mode(), "cena");
  EXPECT_EQ(props.headerText(), "1 objeto");
}

TEST_F(PanelsTest, PanelFollowsTheSelection) {
  PropertiesPanel props({context_, *scene_, nullptr}, viewer_);
  const std::string a = add("pot", 0), b = add("chair", 1);
  scene_->select({a, b});
  EXPECT_EQ(props.mode(), "multi");
  EXPECT_EQ(props.headerText(), "2 selecionados");
  scene_->select({a});
  EXPECT_EQ(props.mode(), "objeto");
  ASSERT_TRUE(props.objectPanel());
  // Stands in an object of a kind that is not installed, described by its record, so the panel
  // switches to the missing mode.
  auto missing = missingObject(Record{{"tipo", Value("rack-tv")}});
  scene_->setObjects({{b, missing}});
  scene_->select({b});
  EXPECT_EQ(props.mode(), "faltando");
  auto* panel = dynamic_cast<MissingPanel*>(props.current());
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->bodyText().endsWith("(<b>Modern Cozy Living Room</b>)."));
  EXPECT_EQ(panel->footerText(), "<b>rack-tv</b> · pacote não instalado");
}

TEST_F(PanelsTest, PoolChipsKeepOtherEntriesValues) {
  // toggledPool adds an id that is absent and removes one that is present. clearedPool removes
  // only this entry's ids and keeps the others, such as "x" and "y".
  const std::vector<std::pair<std::string, std::string>> entry{{"a", "A"}, {"b", "B"}};
  EXPECT_EQ(toggledPool({"x", "a"}, "b"), (std::vector<std::string>{"x", "a", "b"}));
  EXPECT_EQ(toggledPool({"x", "a"}, "a"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(clearedPool({"x", "a", "b", "y"}, entry), (std::vector<std::string>{"x", "y"}));
}

// ---------------------------------------------------------------------------
// Generator panel from a description.

TEST_F(PanelsTest, DescribedPanelBindsFieldsAndShowRules) {
  PackDescriptor pack;
  pack.manifest.id = "extra";
  Generator g;
  g.kind = "box";
  g.label = "Caixa";
  // The variant comes from its lock, and "auto" gives "alta"; height and round are fixed.
  g.generate = [](const std::string&, const Locks& locks) {
    return Config{{"variant", Value(lockValue(locks, "variant") == "auto" ? "alta" : lockValue(locks, "variant"))},
                  {"height", Value(0.5)},
                  {"round", Value(false)}};
  };
  g.create = defineObject(context_, "box", g.generate, Locks{{"variant", Value("auto")}});
  PanelDescription d;
  d.title = "Caixa";
  PanelSection type;
  type.title = "Tipo";
  ChoiceField form;
  form.lock = form.key = "variant";
  form.label = "Forma";
  form.options = {{"alta", "Alta"}, {"baixa", "Baixa"}};
  type.choices = {form};
  type.hint = autoChoiceHint();
  d.sections.push_back(type);
  d.sections.push_back(fieldSection("Dimensões", {sliderField("height", "Altura", 0.1, 1, 0.005),
                                                  sliderField("radius", "Raio", 0, 1, 0.01, "m",
                                                              [](const Config& c) { return c.flag("round"); })}));
  d.footer = [](const Config& c) { return RichText{{c.str("variant"), true}}; };
  g.panel = d;
  pack.generators.push_back(g);
  context_.registry.registerPack(pack);
  const std::string box = add("box");
  ObjectPanel panel({context_, *scene_, nullptr}, box);
  Slider* h = panel.slider("Altura");
  ASSERT_TRUE(h);
  // A step of 0.005 gives three decimals.
  EXPECT_EQ(h->valueText(), "0,500 m");
  h->write(0.7);
  EXPECT_DOUBLE_EQ(scene_->node(box)->object->config().num("height"), 0.7);
  // A value far out of range (a hand-edited file) shows as the build uses it,
  // brought into the range; the stored value is left as it is.
  scene_->node(box)->object->set(Config{{"height", Value(1e300)}});
  panel.refresh();
  EXPECT_EQ(h->valueText(), "1,000 m");
  EXPECT_EQ(scene_->node(box)->object->config().num("height"), 1e300);
  ASSERT_TRUE(panel.slider("Raio"));
  EXPECT_FALSE(panel.slider("Raio")->isVisibleTo(&panel));
  EXPECT_EQ(panel.footerText(), "<b>alta</b>");
  Segmented* seg = nullptr;
  for (auto* w : panel.findChildren<QWidget*>())
    if (!seg) seg = dynamic_cast<Segmented*>(w);
  ASSERT_TRUE(seg);
  // The segmented control shows the lock, "auto", and separately marks the value the config
  // picked, "alta".
  EXPECT_EQ(seg->value(), "auto");
  EXPECT_EQ(seg->picked(), "alta");
  // Clicking an option writes the lock, and the footer follows the rebuilt config.
  seg->button("baixa")->click();
  EXPECT_EQ(lockValue(scene_->node(box)->object->locks(), "variant"), "baixa");
  EXPECT_EQ(panel.footerText(), "<b>baixa</b>");
}

TEST_F(PanelsTest, PickerPopupClosesOnChoiceAndEscape) {
  Picker picker("Material");
  picker.setOptions({{"terracota", "Terracota", QColor("#c4673f")}, {"concreto", "Concreto", QColor("#999999")}});
  picker.setAutoText("Auto · escolhido pela seed", "a seed escolhe");
  // With an "auto" lock the subtitle is the auto text; after a fixed choice it becomes "Fixado".
  picker.setState("terracota", "auto");
  EXPECT_EQ(picker.subtitle(), "Auto · escolhido pela seed");
  std::string chosen;
  picker.onChoose = [&](const std::string& id) { chosen = id; };
  picker.show();
  picker.openPopup();
  ASSERT_TRUE(picker.popupOpen());
  // Escape closes the popup without calling onChoose.
  key(picker.popup(), Qt::Key_Escape);
  EXPECT_FALSE(picker.popupOpen());
  EXPECT_TRUE(chosen.empty());
  picker.openPopup();
  QPushButton* concrete = nullptr;
  for (auto* b : picker.popup()->findChildren<QPushButton*>())
    if (b->text() == "Concreto") concrete = b;
  ASSERT_TRUE(concrete);
  concrete->click();
  EXPECT_EQ(chosen, "concreto");
  EXPECT_FALSE(picker.popupOpen());
  picker.setState("concreto", "concreto");
  EXPECT_EQ(picker.subtitle(), "Fixado");
}

TEST_F(PanelsTest, PickerPopupStaysOnScreenAndScrollsALongList) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect avail = screen->availableGeometry();
  std::vector<PickerOption> options;
  // Taller than the whole screen, whichever side the list opens on.
  for (int i = 0; i < 80; ++i)
    options.push_back({"m" + std::to_string(i), "Material " + std::to_string(i), QColor(20 + i * 2, 90, 120)});
  // A picker near the bottom of the screen and one at the top: the list opens where
  // there is room and never runs past the screen.
  for (const int y : {avail.bottom() - 120, avail.top() + 10}) {
    Picker picker("Material");
    picker.setOptions(options);
    picker.setState("m0", "auto");
    picker.move(avail.left() + 40, y);
    picker.resize(260, 70);
    picker.show();
    picker.openPopup();
    ASSERT_TRUE(picker.popupOpen());
    QWidget* popup = picker.popup();
    EXPECT_TRUE(avail.contains(popup->geometry())) << y;
    auto* scroll = popup->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "eighty options are taller than the room left";
    // The wheel scrolls the list.
    const QPoint at = scroll->viewport()->rect().center();
    // A wheel turn of 5 × 120 downward must move the scroll bar off 0.
    QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * 5), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
    picker.popup()->close();
  }
}

// ---------------------------------------------------------------------------
// Previews and the browser.

TEST_F(PanelsTest, PreviewCacheIsEmptiedOnceAfter301Previews) {
  // The preview callback counts its drawings. Each get of a new colour returns a null image and
  // queues the preview until flush.
  int drawn = 0;
  MaterialPreviews previews([&](const std::string&, const std::string&) {
    ++drawn;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    return img;
  });
  for (int i = 0; i < 301; ++i) EXPECT_TRUE(previews.get("terracota", "#" + std::to_string(100000 + i)).isNull());
  EXPECT_EQ(previews.pending(), 301u);
  previews.flush();
  EXPECT_EQ(drawn, 301);
  // After the 301 previews are drawn, the cache has been emptied once and holds only the last one,
  // #100300, so that lookup now returns an image.
  EXPECT_EQ(previews.cache().clears(), 1u);
  EXPECT_EQ(previews.cache().size(), 1u);
  EXPECT_FALSE(previews.get("terracota", "#100300").isNull());
}

TEST_F(PanelsTest, FailedPreviewKeepsThePlainColour) {
  // A drawer that returns a null image stands for a failed preview.
  MaterialPreviews previews([](const std::string&, const std::string&) { return QImage(); });
  previews.get("vidro", "#ffffff");
  previews.flush();
  EXPECT_TRUE(previews.get("vidro", "#ffffff").isNull());
  EXPECT_EQ(previews.pending(), 0u);  // not queued again
}

TEST_F(PanelsTest, BrowserFiltersByTagAndClosesOnEscape) {
  QWidget viewport;
  viewport.resize(900, 600);
  AssetBrowser browser(nullptr, &viewport);
  bool closed = false;
  browser.onClosed = [&] { closed = true; };
  browser.open("materiais", "");
  EXPECT_EQ(browser.title(), "Navegador de materiais");
  // The browser fills the viewport with a 12 px margin: 900 − 24 = 876 wide and 600 − 24 = 576
  // high.
  EXPECT_EQ(browser.geometry(), QRect(12, 12, 876, 576));
  EXPECT_EQ(browser.itemLabels().size(), static_cast<int>(materialCatalog().count()));
  browser.search()->setText("zzzz");
  EXPECT_TRUE(browser.itemLabels().isEmpty());
  EXPECT_TRUE(browser.emptyText()->isVisibleTo(&browser));
  browser.search()->setText("");
  browser.mark("terracota");
  EXPECT_TRUE(browser.footerText().contains("Uso"));
  // Escape closes the browser and calls onClosed.
  key(&browser, Qt::Key_Escape);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(browser.isVisibleTo(&viewport));

  // Escape also closes it when a control inside (a tile, after a click) has the keyboard,
  // and long labels wrap between words instead of losing their middle.
  closed = false;
  viewport.show();
  browser.open("materiais", "ceramica");
  QToolButton* glazed = nullptr;
  for (auto* b : browser.findChildren<QToolButton*>())
    if (b->property("label").toString() == QString::fromUtf8("Cerâmica esmaltada")) glazed = b;
  ASSERT_TRUE(glazed);
  // The two-word label is split onto two lines at the space.
  EXPECT_EQ(glazed->text(), QString::fromUtf8("Cerâmica\nesmaltada"));
  glazed->setFocus();
  key(glazed, Qt::Key_Escape);
  EXPECT_TRUE(closed);
}

TEST_F(PanelsTest, BrowserTabsShowWholeLabelsAtEveryViewWidth) {
  // From the narrowest view (the smallest window with both panels open) up:
  // the category tabs take as many rows as they need and never cut a label.
  for (int width : {380, 600, 1400}) {
    for (const char* section : {"materiais", "texturas"}) {
      SCOPED_TRACE(std::to_string(width) + " px, " + section);
      QWidget viewport;
      viewport.resize(width, 560);
      AssetBrowser browser(nullptr, &viewport);
      viewport.show();
      browser.open(section, "");
      QCoreApplication::processEvents();
      const auto ids = browser.tabs()->ids();
      ASSERT_GT(ids.size(), 4u);
      // A new row starts wherever a tab's top differs from the previous tab's.
      int rows = 0, lastTop = -1;
      for (const auto& id : ids) {
        QPushButton* b = browser.tabs()->button(id);
        ASSERT_TRUE(b);
        // Each tab must be at least as wide as its size hint, so no label is cut, and must end
        // inside the browser.
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_LE(b->mapTo(&browser, QPoint(b->width(), 0)).x(), browser.width()) << b->text().toStdString();
        if (b->y() != lastTop) {
          ++rows;
          lastTop = b->y();
        }
      }
      // At 1400 px, eight tabs fit on each row, so the rows needed are ⌈n/8⌉, written as (n + 7) /
      // 8.
      if (width >= 1400) EXPECT_EQ(rows, (int(ids.size()) + 7) / 8) << "eight to a row when there is room";
    }
  }
}

// Pictures of the panels for a visual check when MOBRIS_PANELS_SHOTS names a folder.
TEST_F(PanelsTest, Screenshots) {
  const QString out = qEnvironmentVariable("MOBRIS_PANELS_SHOTS");
  // The screenshots are skipped unless the folder is named, so normal runs write nothing.
  if (out.isEmpty()) GTEST_SKIP() << "MOBRIS_PANELS_SHOTS not set";
  QDir().mkpath(out);
  const std::string pot = add("pot", 0), plant = add("plant", 1), chair = add("chair", 2);
  scene_->combine(plant, pot);
  scene_->select({chair, scene_->roots()[1]});
  scene_->group();
  LibraryPanel lib(context_, *scene_, nullptr, {});
  lib.resize(300, 760);
  lib.grab().save(out + "/library.png");
  SceneTreePanel tree(context_, *scene_);
  tree.resize(300, 400);
  tree.grab().save(out + "/tree.png");
  scene_->select({});
  PropertiesPanel props({context_, *scene_, nullptr}, viewer_);
  props.resize(320, 760);
  props.grab().save(out + "/scene.png");
  scene_->select({scene_->roots()[0]});
  props.grab().save(out + "/object.png");
  QWidget viewport;
  viewport.resize(900, 600);
  viewport.setStyleSheet("background: #202127;");
  AssetBrowser browser(nullptr, &viewport);
  browser.open("materiais", "");
  browser.mark("terracota");
  viewport.grab().save(out + "/browser.png");

  // The pot's own panel, its material thumbnails drawn.
  EditorContext real;
  registerEssentials(real);
  SceneStore realScene(real);
  ViewerSettings viewer;
  auto potId = realScene.add("pot");
  ASSERT_TRUE(potId);
  MaterialPreviews& previews = MaterialPreviews::shared();
  PropertiesPanel potProps({real, realScene, &previews}, viewer);
  potProps.resize(330, 1500);
  // Queued previews are drawn and events processed before the grab, so the thumbnails appear in
  // the picture.
  previews.flush();
  QCoreApplication::processEvents();
  potProps.grab().save(out + "/pot.png");
}

}  // namespace
}  // namespace mobris::panels
