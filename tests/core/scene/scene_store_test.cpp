// Editing operations of the scene document.
#include <cmath>
#include <numbers>

#include "scene_fixture.h"

namespace mobris::test {
namespace {

// Rotations are in radians, so one eighth turn is kPi / 4.
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------
// Ids, defaults, naming, adding

TEST(SceneIds, AreBase36AndGrowAcrossStores) {
  // Checks the leading 'n' and reads the rest as base 36, so ids compare as numbers: "na" gives 10
  // and "n10" gives 36.
  auto value = [](const std::string& id) {
    EXPECT_EQ(id[0], 'n');
    return std::stoull(id.substr(1), nullptr, 36);
  };
  // The id sequence is shared by every store. `a`, `b` and `c` are consecutive even though `first`
  // and `second` have separate contexts and registries.
  const std::string a = newNodeId();
  for (char c : a.substr(1)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << a;
  EditorContext one, two;
  registerKinds(one.registry, {"pot"});
  registerKinds(two.registry, {"pot"});
  SceneStore first(one), second(two);
  // Each add takes exactly one id from the shared sequence, whichever store makes it.
  const std::string b = *first.add("pot");
  const std::string c = *second.add("pot");
  EXPECT_EQ(value(b), value(a) + 1);
  EXPECT_EQ(value(c), value(a) + 2);
}

// With only "pot" registered, seedDefaults skips the other default kinds. The pot still gets its
// default x of 0.5 and is not moved to the free spot.
TEST(SceneDefaults, OnlyRegisteredKindsAreAddedAndNothingIsSelected) {
  EditorContext context;
  registerKinds(context.registry, {"pot"});
  SceneStore store(context);
  Recorder rec(store);
  store.seedDefaults();
  ASSERT_EQ(store.roots().size(), 1u);
  const SceneNode& pot = *store.node(store.roots()[0]);
  EXPECT_EQ(pot.nodeKind(), "pot");
  EXPECT_EQ(pot.name, "Vaso 1");
  EXPECT_EQ(pot.pos, (Pos3{0.5, 0, 0}));
  EXPECT_TRUE(store.selection().empty());
  // Seeding sends one change whose field mask ORs nodes, roots and counts, not one change per
  // node.
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0].fields, unsigned(kSceneNodes | kSceneRoots | kSceneCounts));
}

// The fixture's store places the defaults at fixed x values: combo at 0, pot to its right, plant
// to its left.
TEST_F(SceneTest, DefaultsComeInOrderComboPotPlant) {
  store->seedDefaults();
  ASSERT_EQ(store->roots().size(), 3u);
  const char* kinds[] = {"combo", "pot", "plant"};
  const double xs[] = {0, 0.5, -0.5};
  const char* names[] = {"Conjunto 1", "Vaso 1", "Planta 1"};
  for (int i = 0; i < 3; ++i) {
    const SceneNode& n = node(store->roots()[i]);
    EXPECT_EQ(n.nodeKind(), kinds[i]);
    EXPECT_EQ(n.pos, (Pos3{xs[i], 0, 0}));
    EXPECT_EQ(n.name, names[i]);
  }
}

TEST_F(SceneTest, NamingContinuesFromTheCountersAReplaceInstalls) {
  // The scene file reader counts Vaso 2 and Vaso 9 (and not the custom name) as pot 9.
  SceneBuilder b;
  b.object("pot", "Vaso 2", {0, 0, 0});
  b.object("pot", "Vaso 9", {1, 0, 0});
  b.object("pot", "Meu vaso 40", {2, 0, 0});
  // The map passed to `load` sets the kind counters. The next pot is numbered counter + 1, so 9
  // gives "Vaso 10".
  load(b, {{"pot", 9}});
  EXPECT_EQ(node(*store->add("pot")).name, "Vaso 10");

  // Labels: group, missing, registered kinds, and the kind text for anything else.
  EXPECT_EQ(store->nameFor("group"), "Grupo 1");
  // Every nameFor call advances its kind's counter, as the second group label shows. Asking for a
  // name uses up a number.
  EXPECT_EQ(store->nameFor("group"), "Grupo 2");
  EXPECT_EQ(store->nameFor("missing"), "Faltando 1");
  EXPECT_EQ(store->nameFor("chair"), "Cadeira 1");
  EXPECT_EQ(store->nameFor("rack-tv"), "rack-tv 1");
  // The add above moved the pot counter from 9 to 10. The nameFor calls for other kinds left it
  // alone.
  EXPECT_EQ(store->counts().at("pot"), 10);

  // A new scene starts the counters again.
  load(SceneBuilder{});
  // Loading without a counter map starts every counter from zero, so the first pot is number 1
  // again.
  EXPECT_EQ(node(*store->add("pot")).name, "Vaso 1");
}

TEST_F(SceneTest, AddPlacesAtTheFreeSpotAndSelectsTheNewObject) {
  // Empty scene: the origin.
  const std::string first = *store->add("pot");
  EXPECT_EQ(node(first).pos, (Pos3{0, 0, 0}));
  EXPECT_EQ(store->selection(), IdList{first});
  // A new node has no scale (unset, not 1) and zero rotation.
  EXPECT_FALSE(node(first).scale);
  EXPECT_EQ(node(first).rot, 0);

  // Beside a lone pot of radius 0.2: 0.2 + 0.08 + 0.15 = 0.43, rounded up to the 0.1 grid.
  store->setExtent(first, {0.2, 0.3, 0, 50});
  // Grid snap rounds the computed x up to the next 0.1 step, so 0.43 becomes 0.5.
  EXPECT_DOUBLE_EQ(store->freeSpot()[0], 0.5);
  store->setSnap(Snap::Free);
  EXPECT_NEAR(store->freeSpot()[0], 0.43, 1e-12);
  // Grid snap is restored so that the next add lands on the rounded spot.
  store->setSnap(Snap::Grid);

  // No position asks for the free spot. The third argument `false` adds the node without selecting
  // it.
  const std::string second = *store->add("plant", std::nullopt, false);
  EXPECT_EQ(node(second).pos, (Pos3{0.5, 0, 0}));
  EXPECT_EQ(store->selection(), IdList{first});  // not selected

  // A given position is used as it is and skips the free-spot search.
  const std::string third = *store->add("chair", Pos3{-2, 0, 3});
  EXPECT_EQ(node(third).pos, (Pos3{-2, 0, 3}));

  // Unregistered kinds are refused without any change.
  Recorder rec(*store);
  // A refused kind gives an empty optional. "missing" is refused too, even though nameFor has a
  // label for it.
  EXPECT_FALSE(store->add("sofa"));
  EXPECT_FALSE(store->add("missing"));
  EXPECT_TRUE(rec.changes.empty());
}

TEST_F(SceneTest, FreeSpotOfAGroupUsesItsCircleUnrotatedAndUnscaled) {
  SceneBuilder b;
  // The group's quarter-turn rotation and scale of 3 would move its members' world circle. The
  // test expects neither to be applied.
  auto g = b.group("Grupo 1", {1, 0, 0}, std::nullopt, kPi / 2, 3.0);
  b.object("pot", "Vaso 1", {0.2, 0, 0}, g);
  b.object("pot", "Vaso 2", {0.6, 0, 0}, g);
  load(b);
  // Free snap keeps 1.98 exact; on the 0.1 grid it would round up to 2.0.
  store->setSnap(Snap::Free);
  // Circle: centre 0.4, radius 0.2 + 0.15; right edge 1 + 0.4 + 0.35 = 1.75; + 0.23.
  EXPECT_NEAR(store->freeSpot()[0], 1.98, 1e-12);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(SceneTest, SelectionKeepsOrderDropsUnknownIdsAndToggles) {
  SceneBuilder b;
  auto a = b.object("pot", "Vaso 1", {0, 0, 0});
  auto c = b.object("pot", "Vaso 2", {1, 0, 0});
  load(b);
  Recorder rec(*store);
  // The list is deduplicated by first appearance, and ids not in the scene are dropped: {c,
  // "nope", a, c} gives {c, a}.
  store->select({c, "nope", a, c});
  EXPECT_EQ(store->selection(), (IdList{c, a}));
  store->select({c, a});  // same selection: no notification
  store->toggle(c);
  EXPECT_EQ(store->selection(), IdList{a});
  store->toggle(c);
  EXPECT_EQ(store->selection(), (IdList{a, c}));
  store->toggle("nope");
  // Three changes come in: the first select and the two toggles of `c`. Re-selecting the same set
  // and toggling an unknown id send nothing.
  ASSERT_EQ(rec.changes.size(), 3u);
  for (const auto& ch : rec.changes) EXPECT_EQ(ch.fields, unsigned(kSceneSelection));
}

TEST_F(SceneTest, ACompositeLeavingTheSelectionGoesBackToEditingTheWhole) {
  SceneBuilder b;
  auto pot = b.object("pot", "Vaso 1", {0, 0, 0});
  auto plant = b.object("plant", "Planta 1", {1, 0, 0});
  auto other = b.object("chair", "Cadeira 1", {2, 0, 0});
  load(b);
  // The second argument is the node whose place the composite takes; see the combine test below.
  // The composite's object keeps its own selected part.
  const std::string combo = *store->combine(plant, pot);
  ObjectPtr object = node(combo).object;
  object->select("plant");

  store->select({combo, other});  // still selected: keeps editing the plant
  EXPECT_EQ(object->selected(), "plant");
  // Once the composite leaves the selection, its object goes back to "combo".
  store->select({other});
  EXPECT_EQ(object->selected(), "combo");
}

// ---------------------------------------------------------------------------
// Transforms

TEST_F(SceneTest, RescaleClampsAndRoundsTopLevelNodesOnce) {
  struct Case {
    std::optional<double> scale;
    double factor;
    double expected;
  };
  // A missing scale counts as 1. The product is clamped to [0.1, 10] and rounded to three
  // decimals. Examples: 10 × 1.25 = 12.5 gives 10; 0.1 × 0.8 = 0.08 gives 0.1; 1 × 1.23456 gives
  // 1.235; 1.5 × -1 = -1.5 gives 0.1.
  const Case cases[] = {
      {10.0, 1.25, 10}, {0.1, 0.8, 0.1}, {std::nullopt, 1.23456, 1.235}, {2.0, 0.5, 1}, {1.5, -1, 0.1},
  };
  for (const auto& c : cases) {
    SceneBuilder b;
    auto id = b.object("pot", "Vaso 1", {0, 0, 0}, std::nullopt, 0, c.scale);
    load(b);
    // A fresh builder and load for each case, so each one starts from its own scale.
    store->rescale(c.factor, IdList{id});
    ASSERT_TRUE(node(id).scale);
    EXPECT_DOUBLE_EQ(*node(id).scale, c.expected) << c.factor;
  }

  // A group selected together with one of its members is scaled once; the member keeps its scale.
  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0});
  auto m = b.object("pot", "Vaso 1", {0, 0, 0}, g);
  load(b);
  // `m` lies inside `g`, so only `g` counts as a top-level node. A rescale with no ids uses the
  // selection.
  store->select({m, g});
  store->rescale(2);
  EXPECT_DOUBLE_EQ(*node(g).scale, 2);
  EXPECT_FALSE(node(m).scale);

  Recorder rec(*store);
  // A NaN factor, a factor of 1 and an unknown id each leave every node as it was and send no
  // change.
  store->rescale(std::nan(""));
  store->rescale(1);  // nothing changes
  store->rescale(2, IdList{"nope"});
  EXPECT_TRUE(rec.changes.empty());
}

TEST_F(SceneTest, RotateAddsEighthTurnsWithoutNormalising) {
  SceneBuilder b;
  auto a = b.object("pot", "Vaso 1", {0, 0, 0}, std::nullopt, 0.1);
  load(b);
  store->rotate(9, IdList{a});
  // The count is in eighth turns. Nine adds 9π/4, and the angle is not wrapped back into one turn.
  EXPECT_DOUBLE_EQ(node(a).rot, 0.1 + 9 * kPi / 4);
  store->select({a});
  // With no ids the selection is rotated: 0.1 + 9π/4 − 12π/4 = 0.1 − 3π/4.
  store->rotate(-12);
  EXPECT_NEAR(node(a).rot, 0.1 - 3 * kPi / 4, 1e-12);
}

TEST_F(SceneTest, SetNodeMergesFieldsAndKeepsUserScalesInRange) {
  SceneBuilder b;
  auto a = b.object("pot", "Vaso 1", {0, 0, 0});
  load(b);
  NodePatch patch;
  patch.name = "Vaso da sala";
  patch.scale = 42;
  // Only the fields set in the patch change. Position stays, and the scale of 42 is clamped to the
  // upper limit of 10.
  store->setNode(a, patch);
  EXPECT_EQ(node(a).name, "Vaso da sala");
  EXPECT_DOUBLE_EQ(*node(a).scale, 10);
  EXPECT_EQ(node(a).pos, (Pos3{0, 0, 0}));

  NodePatch bad;
  // One non-finite coordinate makes setNode refuse the whole patch.
  bad.pos = Pos3{std::nan(""), 0, 0};
  Recorder rec(*store);
  store->setNode(a, bad);
  store->setNode("nope", patch);
  // A patch that matches the node's current values is not treated as a change.
  store->setNode(a, patch);  // same values again
  store->setPositions({{"nope", {1, 1, 1}}});
  EXPECT_TRUE(rec.changes.empty());

  // setPositions skips unknown ids but applies the rest, and sends one nodes-only change for the
  // batch.
  store->setPositions({{a, {1, 0, 2}}, {"nope", {1, 1, 1}}});
  EXPECT_EQ(node(a).pos, (Pos3{1, 0, 2}));
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0].fields, unsigned(kSceneNodes));
}

TEST_F(SceneTest, SetObjectsSwapsObjectsInPlaceWithOneNotification) {
  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0}, std::nullopt, 0.3);
  auto a = b.object("missing", "Faltando 1", {1, 0, 0}, g, 0.5, 2.0);
  auto c = b.object("missing", "Faltando 2", {2, 0, 0});
  load(b);
  auto revivedA = std::make_shared<TestObject>("chair", "x");
  auto revivedC = std::make_shared<TestObject>("chair", "y");
  Recorder rec(*store);
  // Only nodes that already hold an object are swapped. The entry for group `g` and the one for an
  // unknown id are skipped. Name, parent and scale stay as they were.
  store->setObjects({{a, revivedA}, {c, revivedC}, {g, revivedA}, {"nope", revivedA}});
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0].fields, unsigned(kSceneNodes));
  EXPECT_EQ(node(a).object, revivedA);
  EXPECT_EQ(node(c).object, revivedC);
  EXPECT_EQ(node(a).name, "Faltando 1");
  EXPECT_EQ(node(a).parent, g);
  EXPECT_EQ(node(a).scale, 2.0);
  EXPECT_FALSE(node(g).object);
  rec.clear();
  // A null object is not installed, and setting the object a node already holds is not a change.
  store->setObjects({{a, nullptr}});
  store->setObjects({{c, revivedC}});  // already there
  EXPECT_TRUE(rec.changes.empty());
}

// ---------------------------------------------------------------------------
// Duplicate, group, ungroup

TEST_F(SceneTest, DuplicatingAGroupOfTwoCopiesItBesideItselfWithFreshNames) {
  SceneBuilder b;
  auto before = b.object("chair", "Cadeira 1", {-3, 0, 0});
  auto g = b.group("Sala", {1, 0, 0});
  auto a = b.object("pot", "Vaso 1", {-0.2, 0, 0}, g);
  auto c = b.object("plant", "Minha planta", {0.2, 0, 0}, g);
  auto after = b.object("chair", "Cadeira 2", {3, 0, 0});
  // The counters are pot 1 and group 4, with no plant counter. That is why the copies become
  // "Grupo 5", "Vaso 2" and "Planta 1".
  load(b, {{"pot", 1}, {"group", 4}});
  store->setExtent(a, {0.1, 0.3, 0, 10});
  store->setExtent(c, {0.1, 0.3, 0, 10});

  // Returns the ids of the top-level copies. Each copy goes into the roots right after its source
  // and is selected.
  const IdList copies = store->duplicate(IdList{g});
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = copies[0];
  EXPECT_EQ(store->roots(), (IdList{before, g, copy, after}));
  EXPECT_EQ(store->selection(), copies);

  const SceneNode& gc = node(copy);
  EXPECT_TRUE(gc.isGroup());
  EXPECT_EQ(gc.name, "Grupo 5");
  // Circle radius 0.3 -> diameter 0.6 + 0.05 = 0.65, rounded up to 0.7 on the 0.1 grid.
  EXPECT_NEAR(gc.pos[0], 1.7, 1e-12);
  ASSERT_EQ(gc.children.size(), 2u);
  const SceneNode& ac = node(gc.children[0]);
  const SceneNode& cc = node(gc.children[1]);
  EXPECT_EQ(ac.name, "Vaso 2");
  EXPECT_EQ(cc.name, "Planta 1");  // custom names are never copied
  EXPECT_EQ(ac.parent, copy);
  EXPECT_EQ(ac.pos, node(a).pos);
  EXPECT_NE(ac.id, a);
  EXPECT_NE(ac.object, node(a).object);  // cloned, not shared
  EXPECT_EQ(ac.object->seed(), node(a).object->seed());
  // Extents are not copied; the copy has none until one is set for it.
  EXPECT_FALSE(store->extents().count(ac.id));

  // In free mode the offset is not rounded; a scaled object uses its scaled radius.
  store->setSnap(Snap::Free);
  NodePatch twice;
  twice.scale = 2;
  store->setNode(after, twice);
  const std::string chairCopy = store->duplicate(IdList{after})[0];
  // Traced: 3 + 2 × 0.15 × 2 + 0.05 = 3 + 0.6 + 0.05 = 3.65. Free mode does not round this, and
  // the copy keeps scale 2.
  EXPECT_NEAR(node(chairCopy).pos[0], 3 + 2 * 0.15 * 2 + 0.05, 1e-12);
  EXPECT_DOUBLE_EQ(*node(chairCopy).scale, 2);
}

TEST_F(SceneTest, DuplicateChangesNothingWhenAnObjectCannotBeCopied) {
  // A group holding an object whose kind nothing provides any more and that no generic copy covers.
  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0});
  b.object("pot", "Vaso 1", {0, 0, 0}, g);
  b.object("sofa", "Sofá 1", {1, 0, 0}, g);
  // "sofa" is not registered. Copying the group fails as a whole: nothing is added, and the group
  // counter stays at 1.
  load(b, {{"group", 1}});
  Recorder rec(*store);
  EXPECT_TRUE(store->duplicate(IdList{g}).empty());
  EXPECT_TRUE(rec.changes.empty());
  EXPECT_EQ(store->nodes().size(), 3u);
  EXPECT_EQ(store->counts().at("group"), 1);
}

TEST_F(SceneTest, GroupingWrapsTopLevelNodesOfOneParent) {
  SceneBuilder b;
  auto x = b.object("pot", "Vaso 1", {4, 0.5, 2});
  auto g = b.group("Grupo 1", {0, 0, 0});
  auto m = b.object("pot", "Vaso 2", {1, 0, 0}, g);
  auto h = b.group("Grupo 2", {0, 0, 0});
  auto hm = b.object("pot", "Vaso 3", {1, 0, 0}, h);
  load(b, {{"group", 2}});

  // Two nodes under different parents cannot be grouped.
  Recorder rec(*store);
  // Grouping needs at least two existing nodes that share one parent.
  EXPECT_FALSE(store->canGroup(IdList{m, x}));
  EXPECT_FALSE(store->group(IdList{m, x}));
  EXPECT_FALSE(store->group(IdList{m, hm}));
  EXPECT_FALSE(store->group(IdList{x, "nope"}));  // one existing node is not enough
  EXPECT_TRUE(rec.changes.empty());

  // A group listed with its own member counts once; members keep their list order.
  store->select({m, x, g});
  ASSERT_TRUE(store->canGroup());
  rec.clear();
  const std::string ng = *store->group();
  EXPECT_EQ(store->roots(), (IdList{ng, h}));
  const SceneNode& n = node(ng);
  EXPECT_EQ(n.name, "Grupo 3");
  EXPECT_EQ(n.children, (IdList{x, g}));
  // The new group's x and z are the midpoint of its members: (4 + 0) / 2 = 2 and (2 + 0) / 2 = 1.
  // Each member is then stored relative to it, so `x` becomes (2, 0.5, 1) and `g` becomes (−2, 0,
  // −1).
  EXPECT_EQ(n.pos, (Pos3{2, 0, 1}));
  EXPECT_EQ(node(x).pos, (Pos3{2, 0.5, 1}));
  EXPECT_EQ(node(g).pos, (Pos3{-2, 0, -1}));
  EXPECT_EQ(node(g).children, IdList{m});
  EXPECT_EQ(node(x).parent, ng);
  EXPECT_EQ(store->selection(), IdList{ng});
  ASSERT_EQ(rec.changes.size(), 1u);
}

TEST_F(SceneTest, UngroupingARotatedScaledGroupKeepsWorldTransforms) {
  SceneBuilder b;
  auto first = b.object("chair", "Cadeira 1", {-5, 0, 0});
  auto g = b.group("Grupo 1", {1, 0.2, -1}, std::nullopt, kPi / 2, 2.0);
  auto a = b.object("pot", "Vaso 1", {0.3, 0.1, 0.4}, g, 0.3);
  auto c = b.object("plant", "Planta 1", {-0.5, 0, 0.1}, g, -1.0, 1.5);
  auto last = b.object("chair", "Cadeira 2", {5, 0, 0});
  load(b);
  // World transforms are taken before the ungroup so they can be compared with the same nodes
  // afterwards.
  const WorldTransform wa = store->doc().worldTransform(a);
  const WorldTransform wc = store->doc().worldTransform(c);

  ASSERT_TRUE(store->ungroup(g));
  EXPECT_FALSE(store->node(g));
  // The members take the group's place in the roots, in their own order, and become the selection.
  EXPECT_EQ(store->roots(), (IdList{first, a, c, last}));
  EXPECT_EQ(store->selection(), (IdList{a, c}));
  EXPECT_FALSE(node(a).parent);
  expectSameWorld(store->doc().worldTransform(a), wa);
  expectSameWorld(store->doc().worldTransform(c), wc);
  // Traced: the plant's 1.5 times the group's 2.0 gives 3.
  EXPECT_DOUBLE_EQ(*node(c).scale, 3);  // multiplied, not clamped

  // Objects are not ungrouped.
  Recorder rec(*store);
  EXPECT_FALSE(store->ungroup(a));
  EXPECT_FALSE(store->ungroup("nope"));
  EXPECT_TRUE(rec.changes.empty());
}

// ---------------------------------------------------------------------------
// Move, remove, pruning

TEST_F(SceneTest, MoveRefusesImpossibleRequests) {
  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0});
  auto inner = b.group("Grupo 2", {0, 0, 0}, g);
  auto m = b.object("pot", "Vaso 1", {0, 0, 0}, inner);
  auto x = b.object("pot", "Vaso 2", {1, 0, 0});
  load(b);
  Recorder rec(*store);
  // A null target means the end of the node's current parent. It still needs the node itself to
  // exist.
  EXPECT_FALSE(store->move("nope", std::nullopt));
  EXPECT_FALSE(store->move(x, std::string("nope"), MovePlace::Before));
  EXPECT_FALSE(store->move(g, g, MovePlace::Inside));
  EXPECT_FALSE(store->move(g, inner, MovePlace::Inside));  // a group into its own member
  // `m` lies inside `g`, so placing `g` beside `m` would put `g` inside itself.
  EXPECT_FALSE(store->move(g, m, MovePlace::After));
  EXPECT_FALSE(store->move(x, m, MovePlace::Inside));  // not a group
  EXPECT_TRUE(rec.changes.empty());
}

TEST_F(SceneTest, MoveKeepsTheWorldPlaceAndPrunesTheEmptiedChain) {
  SceneBuilder b;
  auto x = b.object("pot", "Vaso 1", {3, 0, 0});
  auto g = b.group("Grupo 1", {1, 0, 1}, std::nullopt, kPi / 2, 2.0);
  auto inner = b.group("Grupo 2", {0.5, 0.1, 0}, g, 0.4, 0.5);
  auto m = b.object("pot", "Vaso 2", {0.2, 0, 0.3}, inner, 0.2, 1.5);
  auto t = b.group("Grupo 3", {-2, 0, 0}, std::nullopt, -0.7, 4.0);
  auto tm = b.object("chair", "Cadeira 1", {0, 0, 0}, t);
  load(b);
  // The world transform is taken once and checked after each of the moves below.
  const WorldTransform wm = store->doc().worldTransform(m);

  // Into another group, after its member: same world transform, local frame of the group.
  ASSERT_TRUE(store->move(m, tm, MovePlace::After));
  EXPECT_EQ(node(t).children, (IdList{tm, m}));
  EXPECT_EQ(node(m).parent, t);
  expectSameWorld(store->doc().worldTransform(m), wm);
  // The only member left: its group and the group above it are gone.
  EXPECT_FALSE(store->node(inner));
  EXPECT_FALSE(store->node(g));
  EXPECT_EQ(store->roots(), (IdList{x, t}));
  EXPECT_EQ(store->selection(), IdList{m});

  // Out to the floor before a root: yaw and scale become the world ones.
  ASSERT_TRUE(store->move(m, x, MovePlace::Before));
  EXPECT_EQ(store->roots(), (IdList{m, x, t}));
  EXPECT_FALSE(node(m).parent);
  expectSameWorld(store->doc().worldTransform(m), wm);
  EXPECT_NEAR(node(m).rot, wm.rot, 1e-12);

  // Reordering under the same parent leaves the local transform as it is.
  const SceneNode beforeMove = node(m);
  // A null target moves the node to the end of its current parent's list, here the roots.
  ASSERT_TRUE(store->move(m, std::nullopt));
  EXPECT_EQ(store->roots(), (IdList{x, t, m}));
  EXPECT_EQ(node(m).pos, beforeMove.pos);
  EXPECT_EQ(node(m).scale, beforeMove.scale);
}

TEST_F(SceneTest, RemovePrunesTheChainButNotAnUnrelatedEmptyGroup) {
  SceneBuilder b;
  auto outer = b.group("Grupo 1", {0, 0, 0});
  auto keep = b.object("pot", "Vaso 1", {1, 0, 0}, outer);
  auto mid = b.group("Grupo 2", {0, 0, 0}, outer);
  auto deep = b.group("Grupo 3", {0, 0, 0}, mid);
  auto leaf = b.object("pot", "Vaso 2", {0, 0, 0}, deep);
  auto empty = b.group("Grupo 4", {5, 0, 0});  // loaded empty from a file
  load(b);
  store->setExtent(leaf, {0.1, 0.1, 0, 4});
  // Extent, join target and selection all refer to `leaf`, so the test can check that removal
  // clears each of them.
  store->setJoinTarget(leaf);
  store->select({leaf, keep});

  store->remove(IdList{leaf});
  EXPECT_FALSE(store->node(leaf));
  EXPECT_FALSE(store->node(deep));
  EXPECT_FALSE(store->node(mid));
  ASSERT_TRUE(store->node(outer));  // still holds a pot
  EXPECT_EQ(node(outer).children, IdList{keep});
  EXPECT_TRUE(store->node(empty));
  // The whole selection is cleared, even though `keep` survives.
  EXPECT_TRUE(store->selection().empty());
  EXPECT_FALSE(store->extents().count(leaf));
  EXPECT_FALSE(store->joinTarget());
  // Left: `outer`, `keep` and `empty`.
  EXPECT_EQ(store->nodes().size(), 3u);

  // Removing a group and one of its members removes the group once, with everything in it.
  store->select({keep, outer});
  store->remove();
  EXPECT_EQ(store->roots(), IdList{empty});
  EXPECT_EQ(store->nodes().size(), 1u);

  Recorder rec(*store);
  // An unknown id and an empty list both leave the scene alone and send nothing.
  store->remove(IdList{"nope"});
  store->remove(IdList{});
  EXPECT_TRUE(rec.changes.empty());
}

// ---------------------------------------------------------------------------
// Combine and split

TEST_F(SceneTest, CombineStandsWhereTheTargetStoodAndSplitGivesThePartsBack) {
  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0});
  auto before = b.object("chair", "Cadeira 1", {-1, 0, 0}, g);
  auto pot = b.object("pot", "Vaso 1", {1, 0, 2}, g, 0.5, 1.5);
  auto after = b.object("chair", "Cadeira 2", {4, 0, 0}, g);
  auto plantGroup = b.group("Grupo 2", {0, 0, 0});
  auto plant = b.object("plant", "Planta 1", {2, 0, 2}, plantGroup);
  load(b, {{"pot", 1}, {"plant", 1}});
  const ObjectPtr potObject = node(pot).object;
  const ObjectPtr plantObject = node(plant).object;

  Recorder rec(*store);
  // Refused: the same node twice, a group, a pair no composite joins, an unknown id. split is also
  // refused for anything that is not a composite.
  EXPECT_FALSE(store->combine(plant, plant));
  EXPECT_FALSE(store->combine(plant, g));        // a group
  EXPECT_FALSE(store->combine(before, pot));     // nothing joins a chair and a pot
  EXPECT_FALSE(store->combine("nope", pot));
  EXPECT_FALSE(store->split(pot));               // not a composite
  EXPECT_FALSE(store->split(g));
  EXPECT_TRUE(rec.changes.empty());

  // The second argument is the target. The composite takes its parent, its index among the
  // siblings, its position, rotation and scale.
  const std::string combo = *store->combine(plant, pot);
  ASSERT_EQ(rec.changes.size(), 1u);
  const SceneNode& c = node(combo);
  EXPECT_EQ(c.name, "Conjunto 1");
  EXPECT_EQ(c.parent, g);
  EXPECT_EQ(c.pos, (Pos3{1, 0, 2}));
  EXPECT_EQ(c.rot, 0.5);
  EXPECT_EQ(c.scale, 1.5);
  EXPECT_EQ(node(g).children, (IdList{before, combo, after}));
  EXPECT_FALSE(store->node(pot));
  EXPECT_FALSE(store->node(plant));
  EXPECT_FALSE(store->node(plantGroup));  // the plant's emptied group is pruned
  EXPECT_EQ(store->selection(), IdList{combo});
  EXPECT_EQ(c.object->parts()->at("pot"), potObject);  // parts reused, not copied
  EXPECT_EQ(c.object->parts()->at("plant"), plantObject);

  // Split: d = 2 × 0.22 + 0.05 = 0.49, rounded up to 0.5 on the grid (the node's scale is ignored).
  store->setExtent(combo, {0.22, 0.6, 0, 300});
  // Returns each part's name mapped to its new node id. The pot part takes the composite's place;
  // the plant part is offset along x.
  const auto parts = *store->split(combo);
  ASSERT_EQ(parts.size(), 2u);
  const SceneNode& p = node(parts.at("pot"));
  const SceneNode& q = node(parts.at("plant"));
  EXPECT_EQ(p.pos, (Pos3{1, 0, 2}));
  EXPECT_NEAR(q.pos[0], 1.5, 1e-12);
  EXPECT_EQ(q.pos[2], 2);
  EXPECT_EQ(p.rot, 0.5);
  EXPECT_EQ(q.scale, 1.5);
  // The names come from the counters, which combine did not reset. Pot 1 and plant 1 give "Vaso 2"
  // and "Planta 2".
  EXPECT_EQ(p.name, "Vaso 2");
  EXPECT_EQ(q.name, "Planta 2");
  EXPECT_EQ(p.object, potObject);
  EXPECT_EQ(q.object, plantObject);
  EXPECT_EQ(node(g).children, (IdList{before, p.id, q.id, after}));
  // Only the offset part, the plant, ends up selected, and the composite's extent is dropped.
  EXPECT_EQ(store->selection(), IdList{q.id});
  EXPECT_FALSE(store->node(combo));
  EXPECT_FALSE(store->extents().count(combo));

  // Either order of the pair joins; in free mode the split offset is not rounded.
  const std::string again = *store->combine(p.id, q.id);
  store->setSnap(Snap::Free);
  store->setExtent(again, {0.22, 0.6, 0, 300});
  const auto freeParts = *store->split(again);
  // Unrounded, the offset is 2 × 0.22 + 0.05 = 0.49.
  EXPECT_NEAR(node(freeParts.at("plant")).pos[0] - node(freeParts.at("pot")).pos[0], 0.49, 1e-12);
}

// ---------------------------------------------------------------------------
// Replace, settings and notification sets

TEST_F(SceneTest, ReplaceInstallsADocumentAndRefusesBrokenOnes) {
  store->add("pot");
  store->setExtent(store->roots()[0], {0.2, 0.2, 0, 1});
  store->setSnap(Snap::Free);
  Recorder rec(*store);

  SceneBuilder b;
  auto g = b.group("Grupo 1", {0, 0, 0});
  b.object("pot", "Vaso 1", {0, 0, 0}, g);
  SceneContent content = b.content({{"pot", 1}});
  content.grid = 0.25;
  content.camera = CameraRecord{{1, 2, 3}, {0, 0, 0}};
  // One change covers everything replace resets.
  ASSERT_TRUE(store->replace(content));
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0].fields, unsigned(kSceneNodes | kSceneRoots | kSceneSelection | kSceneExtents |
                                             kSceneGrid | kSceneCamera | kScenePendingCamera | kSceneFitTick));
  // Snap was not given in the content, so it is kept, while the grid and camera come from the
  // content.
  EXPECT_EQ(store->snap(), Snap::Free);  // not given: kept
  EXPECT_EQ(store->grid(), 0.25);
  EXPECT_EQ(store->pendingCamera(), store->camera());
  // fitTick rises by one on each replace.
  EXPECT_EQ(store->fitTick(), 1);  // one per replace
  EXPECT_TRUE(store->extents().empty());
  EXPECT_TRUE(store->selection().empty());
  // Clears only the pending camera request; the camera itself stays.
  store->clearPendingCamera();
  EXPECT_FALSE(store->pendingCamera());
  EXPECT_TRUE(store->camera());

  // Broken content changes nothing.
  rec.clear();
  // Each case starts from a fresh content from the same builder, spoils it, and tries to install
  // it.
  auto broken = [&](auto&& spoil) {
    SceneContent c = b.content();
    spoil(c);
    return store->replace(c);
  };
  // The builder's nodes are shared pointers. The node is copied before editing so that later cases
  // still see the builder's version unchanged.
  auto edited = [](SceneContent& c, const std::string& id) -> SceneNode& {
    auto copy = std::make_shared<SceneNode>(*c.nodes.at(id));
    c.nodes[id] = copy;
    return *copy;
  };
  const std::string member = b.content().nodes.at(g)->children[0];
  // Rejected: an unknown root, a root listed twice, a member listed as a root, nodes that no root
  // reaches, a member without a parent, an object node without an object, and a cycle of groups.
  EXPECT_FALSE(broken([&](SceneContent& c) { c.roots.push_back("nope"); }));
  EXPECT_FALSE(broken([&](SceneContent& c) { c.roots.push_back(g); }));  // listed twice
  EXPECT_FALSE(broken([&](SceneContent& c) { c.roots.push_back(member); }));
  EXPECT_FALSE(broken([&](SceneContent& c) { c.roots.clear(); }));  // nodes nobody lists
  EXPECT_FALSE(broken([&](SceneContent& c) { edited(c, member).parent.reset(); }));
  EXPECT_FALSE(broken([&](SceneContent& c) { edited(c, member).object.reset(); }));
  EXPECT_FALSE(broken([&](SceneContent& c) {
    // Two groups holding each other, away from the roots.
    auto p = std::make_shared<SceneNode>();
    auto q = std::make_shared<SceneNode>();
    p->id = "cycle-p";
    q->id = "cycle-q";
    p->kind = q->kind = NodeKind::Group;
    p->parent = q->id;
    q->parent = p->id;
    p->children = {q->id};
    q->children = {p->id};
    c.nodes[p->id] = p;
    c.nodes[q->id] = q;
  }));
  EXPECT_TRUE(rec.changes.empty());
  // The store still holds the group and pot installed by the first replace.
  EXPECT_EQ(store->nodes().size(), 2u);
}

TEST_F(SceneTest, SettingsNotifyOnlyWhenTheyChange) {
  auto id = *store->add("pot");
  Recorder rec(*store);
  auto expectOne = [&](unsigned fields) {
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(rec.changes[0].fields, fields);
    // Every change carries distinct before and after snapshots, and its after snapshot matches the
    // store's current one.
    EXPECT_NE(rec.changes[0].before, rec.changes[0].after);
    EXPECT_EQ(rec.changes[0].after, store->snapshot());
    rec.clear();
  };
  auto expectNone = [&] {
    EXPECT_TRUE(rec.changes.empty());
    rec.clear();
  };

  // Each call either repeats the current value or is refused: a grid of zero or less, an unknown
  // join target, an extent for an unknown id, dropping an extent never set. None of them notifies.
  store->setSnap(Snap::Grid);
  store->setGrid(0.1);
  store->setGrid(0);
  store->setGrid(-1);
  store->setStack(true);
  store->setJoin(true);
  store->setJoinTarget(std::nullopt);
  store->setJoinTarget(std::string("nope"));
  store->dropExtent(id);
  store->setExtent("nope", {0.1, 0.1, 0, 1});
  expectNone();

  store->setSnap(Snap::Free);
  expectOne(kSceneSnap);
  store->setGrid(0.05);
  expectOne(kSceneGrid);
  store->setStack(false);
  expectOne(kSceneStack);
  store->setJoin(false);
  expectOne(kSceneJoin);
  store->setJoinTarget(id);
  expectOne(kSceneJoinTarget);
  store->setJoinTarget(id);
  expectNone();
  store->setExtent(id, {0.1, 0.2, 0, 8});
  expectOne(kSceneExtents);
  store->setExtent(id, {0.1, 0.2, 0, 8});
  expectNone();
  store->dropExtent(id);
  expectOne(kSceneExtents);
  store->setCamera({{1, 1, 1}, {0, 0, 0}});
  expectOne(kSceneCamera);
  store->clearPendingCamera();
  expectNone();
  store->fit();
  expectOne(kSceneFitTick);
  store->nameFor("pot");
  // Asking for a name raises a counter, so it is reported as a counts change.
  expectOne(kSceneCounts);
  store->duplicate(IdList{id});
  // Duplicating changes nodes, roots, selection and counts in one change.
  expectOne(kSceneNodes | kSceneRoots | kSceneSelection | kSceneCounts);
}

}  // namespace
}  // namespace mobris::test
