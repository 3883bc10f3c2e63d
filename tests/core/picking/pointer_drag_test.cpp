// The pointer rules driven with rays: selection by clicks, the drag threshold,
// grid snapping, stacking, joining, pulling a part out of a composite, clicks
// on empty space and new objects dropped from the library.
#include <cmath>

#include "tests/core/picking/picking_fixture.h"

namespace mobris::test {
namespace {

// Turns are in radians: kPi / 6 is a 30° yaw and kPi / 2 a quarter turn.
constexpr double kPi = 3.14159265358979323846;

// Each helper sets exactly one of the four modifier flags, so a case table can name the key that
// is held.
PointerModifiers shift() { return {true, false, false, false}; }
PointerModifiers ctrl() { return {false, true, false, false}; }
PointerModifiers meta() { return {false, false, true, false}; }
PointerModifiers alt() { return {false, false, false, true}; }

TEST_F(PickingTest, RepeatedClicksDrillFromTheOutermostGroupToTheObject) {
  SceneBuilder b;
  const auto outer = b.group("G1", {0.5, 0, 0});
  const auto inner = b.group("G2", {0.1, 0, 0}, outer);
  const auto pot = b.object("pot", "V", {0, 0, 0}, inner);
  const auto other = b.object("pot", "W", {2, 0, 0});
  load(b);

  // Pot V sits at world x 0.6 (0.5 + 0.1 + 0), so clicks there go to outer, then inner, then the
  // pot, and after that stay on the pot because nothing lies deeper.
  const IdList expected[] = {{outer}, {inner}, {pot}, {pot}};
  for (const IdList& selection : expected) {
    click(0.6, 0);
    EXPECT_EQ(store->selection(), selection);
  }
  // A click with any modifier held never drills down.
  store->select({outer});
  // Alt is not additive, so the press replaces the selection with the hit's root, which is outer
  // itself.
  click(0.6, 0, alt());
  EXPECT_EQ(store->selection(), IdList{outer});
  // A click on something else starts again from its root.
  click(2, 0);
  EXPECT_EQ(store->selection(), IdList{other});
  // Selecting other broke the drill, so this click starts at the outermost group again rather than
  // going on from inner.
  click(0.6, 0);
  EXPECT_EQ(store->selection(), IdList{outer});
}

TEST_F(PickingTest, AdditivePressesAddAtTheLevelOfTheFirstSelectedOrRemove) {
  SceneBuilder b;
  const auto root = b.object("pot", "A", {2, 0, 0});
  const auto g = b.group("G", {0, 0, 0});
  const auto member = b.object("pot", "B", {0, 0, 0}, g);
  const auto sibling = b.object("pot", "C", {0.5, 0, 0}, g);
  load(b);

  // Each case sets a selection, presses with the given modifiers and checks what the press reports
  // and what stays selected.
  struct Case {
    const char* name;
    IdList before;
    PointerModifiers mods;
    IdList after;
    PressOutcome outcome;
  };
  // Every press lands at (0, 0) on member B inside G. The level that is added follows the first
  // selected node: a root selected adds G, the member C adds B, and an empty selection adds the
  // root G.
  const Case cases[] = {
      {"shift with a root selected adds the group", {root}, shift(), {root, g}, PressOutcome::Captured},
      {"ctrl does the same", {root}, ctrl(), {root, g}, PressOutcome::Captured},
      {"the command key does the same", {root}, meta(), {root, g}, PressOutcome::Captured},
      {"with a member selected adds the member", {sibling}, shift(), {sibling, member}, PressOutcome::Captured},
      {"with nothing selected adds the root", {}, shift(), {g}, PressOutcome::Captured},
      {"on a selected chain member removes it", {root, g}, shift(), {root}, PressOutcome::Removed},
      {"on a selected member removes only it", {sibling, member}, ctrl(), {sibling}, PressOutcome::Removed},
      {"alt alone is not additive", {root}, alt(), {g}, PressOutcome::Captured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->select(c.before);
    EXPECT_EQ(drag->press(down(0, 0), px(0, 0), c.mods), c.outcome);
    // Only a Captured press starts a drag; a Removed press leaves no drag active.
    EXPECT_EQ(drag->active(), c.outcome == PressOutcome::Captured);
    // Released in every case, so the next case starts with no drag in progress.
    drag->release();
    EXPECT_EQ(store->selection(), c.after);
  }
}

TEST_F(PickingTest, DragThresholdSeparatesClicksFromMoves) {
  SceneBuilder b;
  const auto g = b.group("G", {0, 0, 0});
  const auto pot = b.object("pot", "V", {0, 0, 0}, g);
  load(b);
  // Free snapping lets a 0.1 move land exactly at 0.1, with no grid rounding.
  store->setSnap(Snap::Free);

  struct Case {
    double pixels;
    bool moved;
  };
  // The ray moves the same 10 cm in both cases, so the result depends only on screen travel: 3 px
  // stays a click and 5 px becomes a move.
  for (const Case c : {Case{3, false}, Case{5, true}}) {
    SCOPED_TRACE(c.pixels);
    // G goes back to the origin each round because the moving case shifts it.
    store->setPositions({{g, {0, 0, 0}}});
    store->select({g});
    // The ray lands 10 cm away, the screen says c.pixels.
    drag->press(down(0, 0), {100, 100}, {});
    // move reports whether the drag has passed the threshold, and moved() keeps that answer until
    // release.
    EXPECT_EQ(drag->move(down(0.1, 0), {100 + c.pixels, 100}, {}), c.moved);
    EXPECT_EQ(drag->moved(), c.moved);
    drag->release();
    // Below the threshold G stays at 0 even though the ray travelled 0.1.
    EXPECT_NEAR(world(g).x, c.moved ? 0.1 : 0, 1e-9);
    // A press on the selected group without a move is a click: one level deeper.
    EXPECT_EQ(store->selection(), c.moved ? IdList{g} : IdList{pot});
  }
}

TEST_F(PickingTest, GridSnapsTheLandingPointAndAltSwapsGridAndFree) {
  struct Case {
    Snap snap;
    PointerModifiers mods;
    double x;
  };
  // Free placement keeps the grab offset, so x = 0.03 + 0.234 = 0.264. On the 0.1 grid that lands
  // on 0.3, and z 0.01 lands on 0. Alt swaps the two modes in either direction.
  const Case cases[] = {
      {Snap::Grid, {}, 0.3},
      {Snap::Grid, alt(), 0.264},
      {Snap::Free, {}, 0.264},
      {Snap::Free, alt(), 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Each case builds a fresh scene, since every drag moves the pot.
    SceneBuilder b;
    const auto pot = b.object("pot", "V", {0.03, 0, 0.01});
    load(b);
    store->setSnap(c.snap);
    store->setGrid(0.1);
    store->select({pot});
    // Grabbed off its centre; the pointer travels 0.234 along x.
    dragTo(0.05, 0.02, 0.284, 0.02, c.mods);
    EXPECT_NEAR(world(pot).x, c.x, 1e-9);
    // z follows the same swap as x: snapped to 0 whenever grid placement applies, kept at 0.01
    // otherwise.
    EXPECT_NEAR(world(pot).z, c.snap == Snap::Grid ? (c.mods.alt ? 0.01 : 0.0) : (c.mods.alt ? 0.0 : 0.01), 1e-9);
    EXPECT_NEAR(world(pot).y, 0, 1e-9);
  }
}

TEST_F(PickingTest, StackingLiftsOntoSupportsButNotOntoPlants) {
  SceneBuilder b;
  const auto pot = b.object("pot", "V", {0, 0, 0});
  b.object("table", "T", {1, 0, 0});
  b.object("plant", "P", {-1, 0, 0});
  const auto plant = b.object("plant", "Q", {3, 0, 1});
  load(b);
  store->setSnap(Snap::Free);

  struct Case {
    const char* name;
    std::string node;
    double fromX, fromZ, toX, toZ;
    bool stack;
    bool join;
    double y;
  };
  // Each case drags one node from its start to the target point; y is the height it should land
  // at, with 0.75 being the table top.
  const Case cases[] = {
      {"pot onto the table", pot, 0, 0, 1.05, 0.02, true, true, 0.75},
      {"pot nudged does not climb onto itself", pot, 0, 0, 0.05, 0, true, true, 0},
      // Joining off, so the plant is not merely excluded as a partner.
      {"pot over a plant stays on the floor", pot, 0, 0, -1, 0, true, false, 0},
      {"pot with stacking off keeps its height", pot, 0, 0, 1.05, 0, false, true, 0},
      // The plant reaches 5 cm below its origin: it stands 5 cm above the surface.
      {"plant onto the table", plant, 3, 1, 1.1, 0.1, true, true, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->setStack(c.stack);
    store->setJoin(c.join);
    // Pot and plant Q go back to their start each round, because earlier cases move them; the
    // table and plant P never move.
    store->setPositions({{pot, {0, 0, 0}}, {plant, {3, 0, 1}}});
    store->select({c.node});
    dragTo(c.fromX, c.fromZ, c.toX, c.toZ);
    // Under Free snap x and z follow the pointer exactly; only y depends on what lies below.
    EXPECT_NEAR(world(c.node).x, c.toX, 1e-9);
    EXPECT_NEAR(world(c.node).z, c.toZ, 1e-9);
    EXPECT_NEAR(world(c.node).y, c.y, 1e-6);
  }
}

TEST_F(PickingTest, SnappingOnARotatedSupportUsesItsOwnGrid) {
  SceneBuilder b;
  const auto pot = b.object("pot", "V", {0, 0, 0});
  const auto table = b.object("table", "T", {1, 0, 0}, std::nullopt, kPi / 6);
  load(b);
  store->setGrid(0.1);
  store->select({pot});

  // The pointer lands at (0.13, 0.07) relative to the table's origin, over its top, so snapping
  // uses the table's turned grid.
  dragTo(0, 0, 1.13, 0.07);
  // In the table's frame the point (0.13, 0.07) turned by −30° rounds to (0.1, 0.1).
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  // Turning (0.1, 0.1) forward by 30° and adding the table origin gives x = 1 + 0.0866 + 0.05 ≈
  // 1.1366 and z = −0.05 + 0.0866 ≈ 0.0366.
  EXPECT_NEAR(world(pot).x, 1 + 0.1 * c + 0.1 * s, 1e-9);
  EXPECT_NEAR(world(pot).z, -0.1 * s + 0.1 * c, 1e-9);
  // Stacking also lifts the pot onto the 0.75 table top.
  EXPECT_NEAR(world(pot).y, 0.75, 1e-6);
  (void)table;

  // On the floor beside it, the floor's grid.
  dragTo(1 + 0.1 * c + 0.1 * s, -0.1 * s + 0.1 * c, 2.93, 0.07);
  // 2.93 and 0.07 round on the floor's axis-aligned 0.1 grid to 2.9 and 0.1, and the pot drops
  // back to floor height.
  EXPECT_NEAR(world(pot).x, 2.9, 1e-9);
  EXPECT_NEAR(world(pot).z, 0.1, 1e-9);
  EXPECT_NEAR(world(pot).y, 0, 1e-9);
}

TEST_F(PickingTest, SelectedNodesDragTogetherInTheirParentFrames) {
  SceneBuilder b;
  const auto root = b.object("pot", "A", {2, 0, 0});
  const auto g = b.group("G", {0, 0, 0}, std::nullopt, kPi / 2, 2.0);
  const auto member = b.object("pot", "B", {0, 0, 0.5}, g);  // world (1, 0, 0)
  load(b);
  store->setSnap(Snap::Free);
  store->select({root, member});

  // Both nodes move by the same world step (0.3, −0.1), even though they have different parents.
  dragTo(2, 0, 2.3, -0.1);
  EXPECT_NEAR(world(root).x, 2.3, 1e-9);
  EXPECT_NEAR(world(root).z, -0.1, 1e-9);
  EXPECT_NEAR(world(member).x, 1.3, 1e-9);
  EXPECT_NEAR(world(member).z, -0.1, 1e-9);
  // Stored in the group's turned and scaled frame.
  EXPECT_NEAR(store->node(member)->pos[0], 0.05, 1e-9);
  EXPECT_NEAR(store->node(member)->pos[2], 0.65, 1e-9);
  EXPECT_EQ(store->selection(), (IdList{root, member}));

  // A pointer ray parallel to the drag plane leaves everything in place.
  drag->press(down(2.3, -0.1), px(2.3, -0.1), {});
  // This ray runs along +x at height 0.2 and never crosses the drag plane; the move still counts
  // as a drag, yet no node is moved.
  EXPECT_TRUE(drag->move(PickRay{{0, 0.2, 0}, {1, 0, 0}}, {900, 900}, {}));
  drag->release();
  EXPECT_NEAR(world(root).x, 2.3, 1e-9);
  EXPECT_NEAR(world(member).x, 1.3, 1e-9);
}

TEST_F(PickingTest, DroppingAPlantOnAPotHighlightsAndFuses) {
  for (const bool join : {true, false}) {
    SCOPED_TRACE(join);
    SceneBuilder b;
    const auto plant = b.object("plant", "P", {-0.5, 0, 0});
    const auto pot = b.object("pot", "V", {0.5, 0, 0});
    load(b);
    store->setSnap(Snap::Free);
    store->setJoin(join);
    store->select({plant});

    drag->press(down(-0.5, 0), px(-0.5, 0), {});
    drag->move(down(0.5, 0), px(0.5, 0), {});
    // While the plant hovers over the pot, the pot is highlighted as a join target only when
    // joining is on.
    EXPECT_EQ(store->joinTarget(), join ? std::optional<std::string>(pot) : std::nullopt);
    drag->release();
    // Release clears the highlight in both modes.
    EXPECT_FALSE(store->joinTarget().has_value());
    if (join) {
      ASSERT_EQ(ofKind("combo").size(), 1u);
      // Fusing removes both source nodes and leaves one selected combo at x 0.5, where the pot
      // stood and the pointer let go.
      EXPECT_FALSE(store->doc().has(plant));
      EXPECT_FALSE(store->doc().has(pot));
      EXPECT_EQ(store->selection(), ofKind("combo"));
      EXPECT_NEAR(world(ofKind("combo")[0]).x, 0.5, 1e-9);
    } else {
      EXPECT_TRUE(ofKind("combo").empty());
      // Without joining the pot is an ordinary support.
      EXPECT_NEAR(world(plant).y, 0.2 + 0.05, 1e-6);  // mesh heights are floats
    }
  }
}

TEST_F(PickingTest, JoinHighlightFollowsThePointerAndNearness) {
  SceneBuilder b;
  const auto plant = b.object("plant", "P", {-0.5, 0, 0});
  const auto pot = b.object("pot", "V", {0.5, 0, 0});
  load(b);
  store->setSnap(Snap::Free);
  store->select({plant});

  // Grabbed 7 cm off its centre, so the pointer can pass beside the pot while
  // the plant itself comes near it.
  drag->press(down(-0.43, 0), px(-0.43, 0), {});
  struct Step {
    double pointerX;
    bool target;
  };
  // The plant trails the pointer by 7 cm. At 0.62 it is 5 cm from the pot and near enough; at 0.65
  // it is 8 cm away and the pointer misses the pot; at 0.45 the pointer is over the pot although
  // the plant is 12 cm off; at 1.5 neither holds.
  for (const Step step : {Step{0.62, true}, Step{0.65, false}, Step{0.45, true}, Step{1.5, false}}) {
    SCOPED_TRACE(step.pointerX);
    drag->move(down(step.pointerX, 0), px(step.pointerX, 0), {});
    EXPECT_EQ(store->joinTarget(), step.target ? std::optional<std::string>(pot) : std::nullopt);
  }
  // Released away from the pot: nothing fuses.
  drag->release();
  EXPECT_TRUE(ofKind("combo").empty());

  // A press and release on the plant without moving never fuses, even next to the pot.
  store->setPositions({{plant, {0.55, 0, 0}}});
  sync();
  // The highlight on the pot is set by hand, so the click must both clear it and refuse to fuse.
  store->setJoinTarget(pot);
  click(0.55, 0.05);
  EXPECT_TRUE(ofKind("combo").empty());
  EXPECT_FALSE(store->joinTarget().has_value());
}

TEST_F(PickingTest, ThreePressesPullAPartOutOfAComposite) {
  SceneBuilder b;
  const auto combo = b.object("combo", "C", {0, 0, 0});
  // Swaps the builder's plain object for the generator's composite, so the node carries pot and
  // plant parts.
  b.at(combo)->object = context.registry.generatorFor("combo")->create(std::nullopt);
  b.object("table", "T", {1, 0, 0});
  load(b);
  const ObjectPtr object = store->node(combo)->object;

  click(0, 0);  // the plant part is on top here
  EXPECT_EQ(store->selection(), IdList{combo});
  // The first click selects the node with the whole composite as the selected part.
  EXPECT_EQ(object->selected(), "combo");
  click(0, 0);
  EXPECT_EQ(store->selection(), IdList{combo});
  // The second click goes one level down into the plant part, while the node selection stays on
  // the composite.
  EXPECT_EQ(object->selected(), "plant");

  // Pressing on the selected part marks that part for detaching during the drag.
  ASSERT_EQ(drag->press(down(0, 0), px(0, 0), {}), PressOutcome::Captured);
  EXPECT_EQ(drag->state()->detach, "plant");
  drag->move(down(1, 0.02), px(1, 0.02), {});  // over the table
  drag->release();

  // The composite node is gone; its parts become separate plant and pot nodes, and only the plant
  // is selected.
  EXPECT_FALSE(store->doc().has(combo));
  ASSERT_EQ(ofKind("plant").size(), 1u);
  ASSERT_EQ(ofKind("pot").size(), 1u);
  const std::string plant = ofKind("plant")[0], pot = ofKind("pot")[0];
  EXPECT_EQ(store->selection(), IdList{plant});
  // Moved from where the composite stood, snapped, but not lifted onto the table.
  EXPECT_NEAR(world(plant).x, 1, 1e-9);
  EXPECT_NEAR(world(plant).z, 0, 1e-9);
  EXPECT_NEAR(world(plant).y, 0, 1e-9);
  // The pot part stays where the composite stood.
  EXPECT_NEAR(world(pot).x, 0, 1e-9);
  EXPECT_FALSE(store->joinTarget().has_value());
}

TEST_F(PickingTest, ClickOnEmptySpaceClearsTheSelectionUnlessHandlesAreBusy) {
  SceneBuilder b;
  const auto pot = b.object("pot", "V", {0, 0, 0});
  load(b);

  struct Case {
    double travel;
    bool busy;
    bool cleared;
  };
  // A release within 2 px of the press still clears, 3 px does not, and busy handles keep the
  // selection even with no travel.
  for (const Case c : {Case{0, false, true}, Case{2, false, true}, Case{3, false, false}, Case{0, true, false}}) {
    SCOPED_TRACE(c.travel);
    store->select({pot});
    // A press that hits nothing reports Missed and starts no drag, but it is remembered for
    // releaseEmpty.
    EXPECT_EQ(drag->press(down(5, 5), {10, 10}, {}), PressOutcome::Missed);
    EXPECT_FALSE(drag->active());
    EXPECT_EQ(drag->releaseEmpty({10 + c.travel, 10}, c.busy), c.cleared);
    EXPECT_EQ(store->selection().empty(), c.cleared);
  }
  // A release without a press on empty space does nothing.
  store->select({pot});
  // The loop's last releaseEmpty already used up its press, and this one has no press to pair
  // with, so nothing is cleared.
  EXPECT_FALSE(drag->releaseEmpty({10, 10}, false));
  EXPECT_EQ(store->selection(), IdList{pot});
}

}  // namespace
TEST_F(PickingTest, DroppedNewObjectLandsLikeADragEndingThere) {
  struct Case {
    const char* name;
    std::string kind;
    double x, z;
    Snap snap;
    PointerModifiers mods;
    bool stack, join;
    double wantX, wantZ, wantY;
    std::string landedKind;  // kind of the node holding the new object
  };
  // On the 0.1 grid 1.63, −0.47 lands on 1.6, −0.5. A drop at 0.03, 0.04 snaps to the pot's spot
  // 0, 0 and, with stacking, rests on its 0.2 top; 2.07, 0.12 becomes 2.1, 0.1 on the 0.75 table.
  const Case cases[] = {
      {"floor, snapped to the grid", "pot", 1.63, -0.47, Snap::Grid, {}, true, true, 1.6, -0.5, 0, "pot"},
      {"floor, Alt drops it freely", "pot", 1.63, -0.47, Snap::Grid, alt(), true, true, 1.63, -0.47, 0, "pot"},
      {"free placement", "table", -1.234, 2.018, Snap::Free, {}, true, true, -1.234, 2.018, 0, "table"},
      {"stacked on the pot", "pot", 0.03, 0.04, Snap::Grid, {}, true, true, 0, 0, 0.2, "pot"},
      {"on the pot with stacking off", "pot", 0.03, 0.04, Snap::Grid, {}, false, true, 0, 0, 0, "pot"},
      {"stacked on the table", "pot", 2.07, 0.12, Snap::Grid, {}, true, true, 2.1, 0.1, 0.75, "pot"},
      {"a plant on the pot fuses with it", "plant", 0.02, 0, Snap::Grid, {}, true, true, 0, 0, 0, "combo"},
      {"a plant on the pot without joining stands on it", "plant", 0.02, 0, Snap::Grid, {}, true, false, 0, 0, 0.2,
       "plant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneBuilder b;
    const auto pot = b.object("pot", "V", {0, 0, 0});
    b.object("table", "T", {2, 0, 0});
    load(b);
    store->setSnap(c.snap);
    store->setGrid(0.1);
    store->setStack(c.stack);
    store->setJoin(c.join);
    store->select({pot});
    // Counted first so each case can check that one node was added, or none when the plant fuses
    // into the existing pot.
    const std::size_t before = store->nodes().size();

    // The returned id is the node that holds the new object, which is the combo when the plant
    // fuses.
    const auto id = drag->dropNew(c.kind, down(c.x, c.z), c.mods);
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(drag->active());
    EXPECT_FALSE(store->joinTarget().has_value());
    // The dropped node replaces the pot as the whole selection.
    EXPECT_EQ(store->selection(), IdList{*id});
    EXPECT_EQ(store->node(*id)->nodeKind(), c.landedKind);
    // Fusing replaces the pot node with the combo, so the node count stays the same.
    EXPECT_EQ(store->nodes().size(), c.landedKind == "combo" ? before : before + 1);
    EXPECT_NEAR(world(*id).x, c.wantX, 1e-9);
    EXPECT_NEAR(world(*id).z, c.wantZ, 1e-9);
    EXPECT_NEAR(world(*id).y, c.wantY, 1e-6);
  }
}

TEST_F(PickingTest, DropThatMissesTheFloorAddsNothing) {
  SceneBuilder b;
  const auto pot = b.object("pot", "V", {0, 0, 0});
  load(b);
  store->select({pot});
  // Pointing at the sky, and an unknown kind.
  EXPECT_FALSE(drag->dropNew("pot", PickRay{{0, 1, 0}, {0, 1, 1}}, {}).has_value());
  EXPECT_FALSE(drag->dropNew("rocket", down(1, 1), {}).has_value());
  // Neither failed drop adds a node or changes the selection.
  EXPECT_EQ(store->nodes().size(), 1u);
  EXPECT_EQ(store->selection(), IdList{pot});
}

}  // namespace mobris::test
