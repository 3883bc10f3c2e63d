/*
 * Tests the editor shell: interface state read from stored JSON and kept across restarts, the
 * side-panel divider and headers, the key map and which focused widgets keep keys, key presses
 * acting on the scene, status-bar texts and their number format, menu actions enabled by the
 * selection, the seed area, viewer and placement controls, the window's minimum size and start-up
 * without a resources folder. ShellTest cases get a fresh data folder and start the editor
 * themselves; plain TEST cases call the functions directly with no editor.
 */
#include <QLineEdit>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QDir>

#include "core/store.h"
#include "ui/shell/keymap.h"
#include "ui/shell/status_text.h"
#include "ui/shell/ui_state.h"
#include "export/blend_build.h"
#include "shell_fixture.h"

namespace mobris::testing {
namespace {

// ---------------------------------------------------------------------------
// Interface state

TEST(UiStateJson, UnreadableTextsGiveTheDefaults) {
  // Each entry is missing, unparsable, not an object, or has fields of the wrong type or an
  // unknown tab, and each must give the defaults: both panels open and tab "biblioteca".
  const std::optional<std::string> texts[] = {std::nullopt, "", "{", "nada", "[]", "42", "null",
                                              R"({"leftOpen":"no","rightOpen":1,"leftTab":"outra"})"};
  for (const auto& text : texts) {
    const UiValues v = uiStateFromJson(text);
    EXPECT_TRUE(v.leftOpen) << text.value_or("<none>");
    EXPECT_TRUE(v.rightOpen) << text.value_or("<none>");
    EXPECT_EQ(v.leftTab, "biblioteca") << text.value_or("<none>");
  }
  // A well-formed text is read field by field, including a closed left panel and the "cena" tab.
  const UiValues read = uiStateFromJson(R"({"leftOpen":false,"rightOpen":true,"leftTab":"cena"})");
  EXPECT_FALSE(read.leftOpen);
  EXPECT_TRUE(read.rightOpen);
  EXPECT_EQ(read.leftTab, "cena");
}

TEST_F(ShellTest, InvalidStoredInterfaceStartsWithBothPanelsAndTheLibrary) {
  {
    PersistentStore store;
    ASSERT_TRUE(store.set(kInterfaceKey, "{leftOpen: nao"));
  }
  startShell();
  EXPECT_TRUE(shell_->ui().leftOpen());
  EXPECT_TRUE(shell_->ui().rightOpen());
  EXPECT_EQ(shell_->ui().leftTab(), "biblioteca");
  // The defaults reach the layout, not only the state: both panels get a width above zero.
  EXPECT_GT(window().panelWidth(Side::Left), 0);
  EXPECT_GT(window().panelWidth(Side::Right), 0);
}

TEST_F(ShellTest, PanelsAndTabSurviveARestartButTheToolDoesNot) {
  startShell();
  // Tool, right panel and tab are changed before a restart; the restart keeps the panel and tab
  // but resets the tool to "select".
  shell_->ui().setTool("rotate");
  shell_->ui().setPanel(Side::Right, false);
  shell_->ui().setLeftTab("cena");
  EXPECT_EQ(window().panelWidth(Side::Right), 0);
  startShell();
  EXPECT_EQ(shell_->ui().tool(), "select");
  EXPECT_FALSE(shell_->ui().rightOpen());
  EXPECT_EQ(shell_->ui().leftTab(), "cena");
  EXPECT_EQ(window().panelWidth(Side::Right), 0);
  // Opening a panel closed at start gives it its default width.
  shell_->ui().setPanel(Side::Right, true);
  window().settle();
  EXPECT_EQ(window().panelWidth(Side::Right), 320);
}

TEST_F(ShellTest, DraggingADividerShutClosesThePanel) {
  startShell();
  QSplitter* splitter = window().splitter();
  QList<int> sizes = splitter->sizes();
  // Moves the whole left width into the middle pane, then emits splitterMoved by hand, since
  // QSplitter emits it only for moves made with the handle.
  splitter->setSizes({0, sizes[0] + sizes[1], sizes[2]});
  emit splitter->splitterMoved(0, 1);
  EXPECT_FALSE(shell_->ui().leftOpen());
  EXPECT_FALSE(window().menuAction("Painel da cena e biblioteca")->isChecked());
  // A shortcut brings it back.
  pressKey(&window(), Qt::Key_BracketLeft, Qt::ControlModifier);
  EXPECT_TRUE(shell_->ui().leftOpen());
  EXPECT_GT(window().panelWidth(Side::Left), 0);
}

TEST_F(ShellTest, PanelHeadersOfferToHideThePanel) {
  startShell();
  int found = 0;
  // Header buttons are found by accessible name; exactly two must match, each with a tooltip
  // starting with the same words.
  for (QToolButton* b : window().findChildren<QToolButton*>())
    if (b->accessibleName() == "Esconder painel") {
      ++found;
      EXPECT_TRUE(b->toolTip().startsWith("Esconder painel")) << b->toolTip().toStdString();
    }
  EXPECT_EQ(found, 2) << "one in each side panel's header";
}

// ---------------------------------------------------------------------------
// Keyboard

TEST(KeyMap, KeysAndModifiers) {
  // One row per key: its code, the modifiers, the text the event would carry, and the action
  // expected or none.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::string text;
    std::optional<KeyAction> expected;
  };
  // Plain letters ignore the text's case, Control and Meta act alike, Shift alone on S gives
  // nothing while Shift+F fits, and Alt+W or Ctrl+F give nothing, so the result depends on the
  // modifier set as a whole.
  const Case cases[] = {
      {Qt::Key_S, Qt::NoModifier, "s", KeyAction::ToolScale},
      {Qt::Key_S, Qt::NoModifier, "S", KeyAction::ToolScale},  // caps lock
      {Qt::Key_S, Qt::ControlModifier, "", KeyAction::Save},
      {Qt::Key_S, Qt::MetaModifier, "", KeyAction::Save},  // the command key
      {Qt::Key_S, Qt::ShiftModifier, "S", std::nullopt},
      {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "", KeyAction::SaveCopy},
      {Qt::Key_G, Qt::NoModifier, "g", KeyAction::ToolMove},
      {Qt::Key_G, Qt::ControlModifier, "", KeyAction::Group},
      {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, "", KeyAction::Ungroup},
      {Qt::Key_W, Qt::AltModifier, "", std::nullopt},
      {Qt::Key_F, Qt::ShiftModifier, "F", KeyAction::Fit},
      {Qt::Key_F, Qt::ControlModifier, "", std::nullopt},
      {Qt::Key_BracketLeft, Qt::NoModifier, "[", KeyAction::ScaleDown},
      {Qt::Key_BracketLeft, Qt::ControlModifier, "", KeyAction::ToggleLeft},
      {Qt::Key_BracketRight, Qt::ControlModifier, "", KeyAction::ToggleRight},
      {Qt::Key_Slash, Qt::ShiftModifier, "?", KeyAction::Shortcuts},
      {Qt::Key_Backspace, Qt::NoModifier, "", KeyAction::Remove},
      {Qt::Key_Escape, Qt::NoModifier, "", KeyAction::ClearSelection},
      {Qt::Key_A, Qt::ControlModifier, "", KeyAction::SelectAll},
      {Qt::Key_A, Qt::NoModifier, "a", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyAction(c.key, c.mods, c.text), c.expected) << "key " << c.key << " mods " << int(c.mods);
}

// A line edit keeps keys from both listeners, a slider only from the scene listener, and a plain
// widget or a null focus from neither.
TEST(KeyMap, FocusRules) {
  testApp();
  QWidget window;
  auto* line = new QLineEdit(&window);
  auto* slider = new QSlider(&window);
  auto* plain = new QWidget(&window);
  EXPECT_TRUE(focusOwnsKeys(line, KeyListener::Application));
  EXPECT_TRUE(focusOwnsKeys(line, KeyListener::Scene));
  EXPECT_FALSE(focusOwnsKeys(slider, KeyListener::Application));
  EXPECT_TRUE(focusOwnsKeys(slider, KeyListener::Scene));
  EXPECT_FALSE(focusOwnsKeys(plain, KeyListener::Scene));
  EXPECT_FALSE(focusOwnsKeys(nullptr, KeyListener::Scene));
}

TEST_F(ShellTest, SScalesCtrlSSavesShiftSDoesNothing) {
  startShell();
  QWidget* viewport = window().viewportWidget();
  // A change not yet written (no event is processed before Ctrl+S, so the
  // autosave delay cannot write it first, however slow the machine).
  addPots(2);
  // Baseline write count; each key below is judged by how far writes moves from it.
  const int writes = shell_->keeper().writes();

  // Shift+S maps to no action: neither a tool change nor a write.
  pressKey(viewport, Qt::Key_S, Qt::ShiftModifier);
  EXPECT_EQ(shell_->ui().tool(), "select");
  EXPECT_EQ(shell_->keeper().writes(), writes);

  // Ctrl+S writes exactly once before returning and shows the saved status, leaving the tool
  // alone.
  pressKey(viewport, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(shell_->ui().tool(), "select");
  EXPECT_EQ(shell_->keeper().writes(), writes + 1);
  EXPECT_EQ(window().statusSave(), "✓ Salvo neste computador");

  // Plain S switches to the scale tool and writes nothing more.
  pressKey(viewport, Qt::Key_S);
  EXPECT_EQ(shell_->ui().tool(), "scale");
  EXPECT_EQ(shell_->keeper().writes(), writes + 1);
}

TEST_F(ShellTest, GTypedInTheSeedBoxIsText) {
  startShell();
  const IdList ids = addPots(1);
  scene().select(ids);
  ASSERT_TRUE(window().seedAreaShown());
  QLineEdit* seed = window().seedField();
  seed->setFocus();
  seed->selectAll();
  // The seed field has focus, so "ab" and then G become text rather than the move tool; the
  // selected object's seed follows the field at once.
  typeText(seed, "ab");
  pressKey(seed, Qt::Key_G, Qt::NoModifier);
  EXPECT_EQ(seed->text(), "abg");
  EXPECT_EQ(shell_->ui().tool(), "select");
  EXPECT_EQ(scene().node(ids[0])->object->seed(), "abg");
  // Delete in the box edits the text, not the scene.
  pressKey(seed, Qt::Key_Backspace);
  EXPECT_EQ(scene().nodes().size(), 1u);
}

TEST_F(ShellTest, SceneKeysFollowTheirConditions) {
  startShell();
  const IdList ids = addPots(2);
  QWidget* viewport = window().viewportWidget();
  // Ctrl+A selects both pots, Ctrl+G merges them into one "group" root, and Ctrl+Shift+G splits it
  // back into two roots.
  pressKey(viewport, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(scene().selection(), ids);
  pressKey(viewport, Qt::Key_G, Qt::ControlModifier);
  ASSERT_EQ(scene().roots().size(), 1u);
  EXPECT_EQ(scene().doc().nodeKind(scene().roots()[0]), "group");
  pressKey(viewport, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(scene().roots().size(), 2u);
  pressKey(viewport, Qt::Key_Escape);
  EXPECT_TRUE(scene().selection().empty());
  pressKey(viewport, Qt::Key_Delete);  // nothing selected: nothing removed
  EXPECT_EQ(scene().nodes().size(), 2u);
  scene().select({ids[0]});
  pressKey(viewport, Qt::Key_Delete);
  EXPECT_EQ(scene().nodes().size(), 1u);
}

// ---------------------------------------------------------------------------
// Status bar and menus

TEST(StatusText, BrazilianNumbers) {
  // Triangles are shown in thousands rounded to one decimal with a comma and "." grouping,
  // dropping a zero decimal: 50 gives 0,05 and then "0,1", 49 gives "0", 2050 gives "2,1", 1000
  // gives "1", and 999960 gives 999,96 and then "1.000".
  const std::pair<long long, const char*> cases[] = {
      {0, "0 mil triângulos"},          {50, "0,1 mil triângulos"},     {49, "0 mil triângulos"},
      {12345, "12,3 mil triângulos"},   {1000, "1 mil triângulos"},     {1234567, "1.234,6 mil triângulos"},
      {999960, "1.000 mil triângulos"}, {2050, "2,1 mil triângulos"},
  };
  for (const auto& [tris, text] : cases) EXPECT_EQ(trianglesText(tris), text) << tris;
  EXPECT_EQ(objectCountText(1), "1 objeto");
  EXPECT_EQ(objectCountText(0), "0 objetos");
  EXPECT_EQ(selectedCountText(1), "1 selecionado");
  EXPECT_EQ(selectedCountText(2), "2 selecionados");
  // The grid size is given in metres and shown in centimetres: 0.25 gives "Grade de 25 cm".
  EXPECT_EQ(placementText(true, 0.25), "Grade de 25 cm");
  EXPECT_EQ(placementText(true, 0.05), "Grade de 5 cm");
  EXPECT_EQ(placementText(false, 0.25), "Posição livre");
}

TEST_F(ShellTest, AGroupOfThreePotsCountsThreeObjectsAndFourNodes) {
  startShell();
  const IdList ids = addPots(3);
  // Grouping three pots yields three objects but four nodes (the group and its pots) and leaves
  // the new group as the single selection.
  scene().group(ids);
  EXPECT_EQ(window().statusObjects(), "3 objetos");
  EXPECT_EQ(window().sceneTabText(), "Cena  4");
  EXPECT_EQ(window().statusSelection(), "1 selecionado");
  scene().select({});
  EXPECT_EQ(window().statusSelection(), "");
  addPots(1);
  EXPECT_EQ(window().statusObjects(), "1 objeto");
}

TEST_F(ShellTest, TriangleCountFollowsTheReportedExtents) {
  startShell();
  const IdList ids = addPots(1);
  EXPECT_EQ(window().statusTriangles(), "0 mil triângulos");
  // Setting the extent's last field to 50 moves the total from "0 mil" to "0,1 mil", as
  // trianglesText(50) gives.
  scene().setExtent(ids[0], Extent{0.1, 0.2, 0, 50});
  EXPECT_EQ(window().statusTriangles(), "0,1 mil triângulos");
  // Free placement shows "Posição livre" and disables the grid-size menu.
  scene().setSnap(Snap::Free);
  EXPECT_EQ(window().statusPlacement(), "Posição livre");
  EXPECT_FALSE(window().menuAction("Tamanho da grade")->isEnabled());
}

TEST_F(ShellTest, UngroupNeedsExactlyOneGroup) {
  startShell();
  const IdList ids = addPots(4);
  // Two groups of two pots; with both selected, "Desagrupar" stays disabled while grouping and
  // removing are allowed.
  const auto a = scene().group(IdList{ids[0], ids[1]});
  const auto b = scene().group(IdList{ids[2], ids[3]});
  ASSERT_TRUE(a && b);
  scene().select(IdList{*a, *b});
  EXPECT_FALSE(window().menuAction("Desagrupar")->isEnabled());
  EXPECT_TRUE(window().menuAction("Agrupar")->isEnabled());
  EXPECT_TRUE(window().menuAction("Remover")->isEnabled());
  scene().select(IdList{*a});
  EXPECT_TRUE(window().menuAction("Desagrupar")->isEnabled());
  scene().select({ids[0]});
  EXPECT_FALSE(window().menuAction("Desagrupar")->isEnabled());
  scene().select({});
  EXPECT_FALSE(window().menuAction("Remover")->isEnabled());
  EXPECT_FALSE(window().menuAction("Limpar seleção")->isEnabled());
  EXPECT_TRUE(window().menuAction("Selecionar tudo")->isEnabled());
  // No export service in this run.
  EXPECT_FALSE(window().menuAction("Exportar para o Blender")->isEnabled());
}

// The seed area shows only for a single selected object offering seed operations, and its field
// tracks that object's seed.
TEST_F(ShellTest, SeedAreaOnlyForOneObjectWithSeedOperations) {
  startShell();
  const IdList ids = addPots(3);
  scene().select({ids[0]});
  EXPECT_TRUE(window().seedAreaShown());
  EXPECT_EQ(window().seedField()->text().toStdString(), scene().node(ids[0])->object->seed());
  // The field follows the object.
  scene().node(ids[0])->object->setSeed("abc123");
  EXPECT_EQ(window().seedField()->text(), "abc123");

  scene().select({ids[0], ids[1]});
  EXPECT_FALSE(window().seedAreaShown());
  const auto g = scene().group(IdList{ids[0], ids[1]});
  ASSERT_TRUE(g);
  scene().select(IdList{*g});
  EXPECT_FALSE(window().seedAreaShown());

  // Replaces the third pot's object with one from missingObject; the seed area stays hidden for it
  // even though its record has a seed.
  scene().setObjects({{ids[2], missingObject(Record{{"tipo", Value("abajur")}, {"seed", Value("x")}})}});
  scene().select({ids[2]});
  EXPECT_FALSE(window().seedAreaShown());
}

TEST_F(ShellTest, ViewerAndPlacementControlsStayInStep) {
  startShell();
  // Menu, viewer and scene are bound both ways: triggering an action changes the model, and a
  // change made on the viewer updates the menu's check mark.
  window().menuAction("Wireframe")->trigger();
  EXPECT_TRUE(shell_->viewer().wireframe());
  shell_->viewer().set(Record{{"showSoil", Value(false)}});
  EXPECT_FALSE(window().menuAction("Terra nos vasos")->isChecked());
  window().menuAction("25 cm")->trigger();
  EXPECT_DOUBLE_EQ(scene().grid(), 0.25);
  EXPECT_EQ(window().statusPlacement(), "Grade de 25 cm");
  // Stacking is on at start, so one trigger of this action turns it off.
  window().menuAction("Apoiar sobre outros objetos")->trigger();
  EXPECT_FALSE(scene().stack());
}

// ---------------------------------------------------------------------------
// Window

TEST_F(ShellTest, WindowKeepsItsMinimumSize) {
  startShell();
  EXPECT_EQ(window().windowTitle(), "Mobris");
  // The minimum is 1100×680, so a resize to 600×400 leaves the window at least that large.
  EXPECT_EQ(window().minimumSize(), QSize(1100, 680));
  window().resize(600, 400);
  EXPECT_GE(window().width(), 1100);
  EXPECT_GE(window().height(), 680);
}

TEST_F(ShellTest, StartsWithoutAResourcesFolder) {
  QTemporaryDir exeDir;
  const std::filesystem::path exe = exeDir.path().toStdString();
  // With no "recursos" folder beside the executable the scripts folder is looked up elsewhere,
  // though still named "blend"; once the folder exists both paths are taken from it.
  const BlendResources dev = blendResources(exe);
  EXPECT_NE(dev.scripts, exe / "recursos" / "blend");
  EXPECT_EQ(dev.scripts.filename(), "blend");

  ASSERT_TRUE(QDir(exeDir.path()).mkpath("recursos"));
  const BlendResources beside = blendResources(exe);
  EXPECT_EQ(beside.scripts, exe / "recursos" / "blend");
  EXPECT_EQ(beside.hdri, exe / "recursos" / "hdri");

  // The test executable has no recursos beside it; the editor starts all the same.
  startShell();
  EXPECT_TRUE(shell_->started());
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(scene().roots().size(), 3u);  // the default objects of a new scene
}

}  // namespace
}  // namespace mobris::testing
