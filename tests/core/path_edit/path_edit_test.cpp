/*
 * Tests the editing of a floor path, a tree of points stored as x, z and a parent index, with -1
 * marking the root. Each edit takes a path and returns a new one, leaving the input as it was. An
 * edit that cannot apply returns the path unchanged. A path stored in a config is read back only
 * if it is usable; otherwise the width-based straight default is used, and the user is told why.
 * The editor writes paths rounded to millimetres, and a mark state notifies subscribers once per
 * real change.
 */
#include "tests/support/time_bounds.h"
#include "core/path_edit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace mobris {
namespace {

// Lets case tables write a path inline as a braced list of {x, z, parent} points.
FloorPath P(std::vector<PathPoint> points) { return points; }

// Renders each point as [x,z,parent] through formatNumber, so a failed comparison shows the paths
// readably, e.g. "[0,0,-1][1,0,0]".
std::string show(const FloorPath& path) {
  std::string s;
  for (const PathPoint& p : path)
    s += "[" + formatNumber(p.x) + "," + formatNumber(p.z) + "," + std::to_string(p.parent) + "]";
  return s;
}

// The path is set only when one is given, so the default yields a config with no path key at all,
// which differs from a key holding null.
Config tableConfig(double width, Value path = Value()) {
  Config c{{"width", width}, {"depth", 0.6}};
  if (!path.isNull()) c.set("path", std::move(path));
  return c;
}

// Builds one stored [x, z, parent] entry from Values, so a case can put text or a non-whole number
// into any slot.
Value entry(Value x, Value z, Value parent) { return Array{std::move(x), std::move(z), std::move(parent)}; }

// A two-point path and an out-of-range index come back unchanged. Removing the root promotes its
// first child to root. Later parent indexes drop by one, and children of the removed point hang
// from its parent: removing index 1 of [root, a(0), b(1), c(1)] gives [root, b(0), c(0)].
TEST(PathEdit, RemovePointCases) {
  struct Case {
    const char* name;
    FloorPath path;
    int index;
    FloorPath want;
  };
  const FloorPath twoPoints = P({{0, 0, -1}, {1, 0, 0}});
  const FloorPath chain = P({{0, 0, -1}, {1, 0, 0}, {2, 0, 1}});
  // In the case where the root is stored after its child, removing index 1 makes the index-0 child
  // the root, and {2,0,0} keeps parent 0 while moving to index 1.
  const std::vector<Case> cases = {
      {"two points stay", twoPoints, 1, twoPoints},
      {"two points keep their root", twoPoints, 0, twoPoints},
      {"root with two children: first child is the root, second hangs from it",
       P({{0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}), 0, P({{1, 0, -1}, {-1, 0, 0}})},
      {"middle of a chain joins its neighbours", chain, 1, P({{0, 0, -1}, {2, 0, 0}})},
      {"end of a chain", chain, 2, P({{0, 0, -1}, {1, 0, 0}})},
      {"later parents shift down", P({{0, 0, -1}, {1, 0, 0}, {2, 0, 1}, {0, 1, 0}}), 2,
       P({{0, 0, -1}, {1, 0, 0}, {0, 1, 0}})},
      {"children of a removed branch point hang from its parent",
       P({{0, 0, -1}, {1, 0, 0}, {2, 0, 1}, {1, 1, 1}}), 1, P({{0, 0, -1}, {2, 0, 0}, {1, 1, 0}})},
      {"root stored after its child", P({{1, 0, 1}, {0, 0, -1}, {2, 0, 0}}), 1,
       P({{1, 0, -1}, {2, 0, 0}})},
      {"root with three children", P({{0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}), 0,
       P({{1, 0, -1}, {-1, 0, 0}, {0, 1, 0}})},
      {"negative index", chain, -1, chain},
      {"index past the end", chain, 3, chain},
  };
  for (const Case& c : cases) {
    // The copy lets the second check prove removePoint did not change the path it was given.
    FloorPath before = c.path;
    EXPECT_EQ(show(removePoint(c.path, c.index)), show(c.want)) << c.name;
    EXPECT_EQ(c.path, before) << c.name << ": the given path is left alone";
  }
}

// Rounding is to three decimals, with halves going toward positive: 0.0625 becomes 0.063 but
// -0.0625 becomes -0.062. A result of zero must never carry a negative sign.
TEST(PathEdit, MoveRoundsToMillimetres) {
  struct Case {
    double in;
    double want;
  };
  const std::vector<Case> cases = {
      {0.12345, 0.123}, {0.0625, 0.063}, {-0.0625, -0.062}, {-0.0004, 0},
      {-1.2346, -1.235}, {1.0, 1.0}, {-0.0, 0}, {2.0004999, 2.0},
  };
  const FloorPath path = P({{0, 0, -1}, {1, 0, 0}});
  for (const Case& c : cases) {
    FloorPath moved = movePoint(path, 1, c.in, c.in);
    EXPECT_DOUBLE_EQ(moved[1].x, c.want) << c.in;
    // Both coordinates receive the same input, so z is checked for negative zero while x is
    // checked for value.
    EXPECT_FALSE(std::signbit(moved[1].z) && moved[1].z == 0) << c.in << " gave a negative zero";
    EXPECT_EQ(moved[1].parent, 0);
    EXPECT_EQ(moved[0], path[0]);
  }
  EXPECT_DOUBLE_EQ(roundMillimetres(-0.0001), 0);
  EXPECT_FALSE(std::signbit(roundMillimetres(-0.0001)));
}

// What the editor writes is in millimetres, the points it did not move too.
TEST(PathEdit, WrittenPathsAreInMillimetres) {
  // Each expected string is the serialized pathValue output. A start point of -0.47500000000000003
  // that was not moved is still written as -0.475.
  struct Case {
    const char* name;
    FloorPath path;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"default of a 0.95 m slider width", defaultPath(tableConfig(0.9500000000000001)),
       "[[-0.475,0,-1],[0.475,0,0]]"},
      {"default of an odd width", defaultPath(tableConfig(1.23456)), "[[-0.617,0,-1],[0.617,0,0]]"},
      {"one bend, the start untouched", movePoint(P({{-0.47500000000000003, 0, -1}, {0.475, 0, 0}}), 1, 0.2, 0.3),
       "[[-0.475,0,-1],[0.2,0.3,0]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathValue(c.path).serialize(), c.want) << c.name;
}

TEST(PathEdit, MoveBranchAndSplitKeepTheTree) {
  const FloorPath path = P({{0, 0, -1}, {1, 0, 0}});
  // Dragged onto each other: allowed, nothing breaks.
  EXPECT_EQ(show(movePoint(path, 1, 0, 0)), "[0,0,-1][0,0,0]");

  EXPECT_EQ(show(branchFrom(path, 1, 1.2004, 0.5)), "[0,0,-1][1,0,0][1.2,0.5,1]");
  EXPECT_EQ(show(branchFrom(path, 0, 0, -0.3)), "[0,0,-1][1,0,0][0,-0.3,0]");

  // The segment from point 1 to its parent now bends at the new point.
  EXPECT_EQ(show(splitEdge(path, 1, 0.5, 0.25)), "[0,0,-1][1,0,2][0.5,0.25,0]");
  const FloorPath chain = P({{0, 0, -1}, {1, 0, 0}, {2, 0, 1}});
  EXPECT_EQ(show(splitEdge(chain, 2, 1.5, 1)), "[0,0,-1][1,0,0][2,0,3][1.5,1,1]");
}

TEST(PathEdit, ImpossibleEditsChangeNothing) {
  const FloorPath path = P({{0, 0, -1}, {1, 0, 0}});
  const double nan = std::nan("");
  struct Case {
    const char* name;
    FloorPath got;
  };
  FloorPath full;
  full.push_back({0, 0, -1});
  // Fills the path to exactly kPathMaxPoints as a chain 1 mm apart, so any added point would
  // exceed the count.
  for (int i = 1; i < kPathMaxPoints; ++i) full.push_back({0.001 * i, 0, i - 1});
  const std::vector<Case> cases = {
      {"move: bad index", movePoint(path, 2, 0.5, 0.5)},
      {"move: negative index", movePoint(path, -1, 0.5, 0.5)},
      {"move: NaN", movePoint(path, 1, nan, 0)},
      {"move: infinity", movePoint(path, 1, 0, INFINITY)},
      {"branch: bad index", branchFrom(path, 5, 0, 0)},
      {"branch: NaN", branchFrom(path, 0, nan, nan)},
      {"split: the root has no segment", splitEdge(path, 0, 0.5, 0)},
      {"split: bad index", splitEdge(path, 7, 0.5, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.got), show(path)) << c.name;
  // No room for a point more, nor for more than 200 m of segments.
  EXPECT_EQ(branchFrom(full, 3, 0, 1).size(), full.size());
  // The segment lengths are 100 m plus about 90.006 m. A branch from (-40,1) to (-40,12) adds 11 m
  // and passes 200 m, so it is refused; one to (-40,10) adds 9 m and is kept.
  FloorPath zigzag = P({{-50, 0, -1}, {50, 0, 0}, {-40, 1, 1}});  // 190 m
  ASSERT_TRUE(isUsablePath(zigzag));
  EXPECT_EQ(show(branchFrom(zigzag, 2, -40, 12)), show(zigzag)) << "201 m of segments";
  EXPECT_EQ(branchFrom(zigzag, 2, -40, 10).size(), 4u) << "199 m of segments";
  // A point pulled far away stops at the 50 m edge of the usable area.
  EXPECT_EQ(show(movePoint(path, 1, 1e300, -1e300)), "[0,0,-1][50,-50,0]");
}

// Every case falls back to the default for width 1.2, i.e. ±0.6. Wrong shapes (not a list, an
// entry that is not three numbers) are Unreadable. Well-formed values breaking a limit are
// OutOfLimits: fewer than two points, a non-finite value, beyond ±50 m, a parent that is not whole
// or is out of range, a point that is its own parent, no root or two roots, a cycle, too many
// points, or too much length.
TEST(PathEdit, CurrentPathTakesOnlyUsableTrees) {
  const FloorPath fallback = P({{-0.6, 0, -1}, {0.6, 0, 0}});
  Array hundredThousand;
  for (int i = 0; i < 100000; ++i) hundredThousand.push_back(entry(0.0, 0.0, i - 1));
  Array tooLong;  // 300 m of segments inside the ±50 m square
  tooLong.push_back(entry(-50.0, 0.0, -1));
  tooLong.push_back(entry(50.0, 0.0, 0));
  tooLong.push_back(entry(-50.0, 1.0, 1));
  const PathFault U = PathFault::Unreadable, L = PathFault::OutOfLimits;
  struct Case {
    const char* name;
    Value path;
    PathFault fault;  // what the user is told
  };
  const std::vector<Case> cases = {
      {"not a list", Value("reto"), U},
      {"a record", Value(Record{{"x", 1}}), U},
      {"empty", Value(Array{}), L},
      {"one point", Array{entry(0.0, 0.0, -1)}, L},
      {"an entry that is not a list", Array{entry(0.0, 0.0, -1), Value(3)}, U},
      {"an entry of two numbers", Array{entry(0.0, 0.0, -1), Array{Value(1.0), Value(0.0)}}, U},
      {"an entry with text", Array{entry(0.0, 0.0, -1), entry("1", 0.0, 0)}, U},
      {"NaN", Array{entry(0.0, 0.0, -1), entry(std::nan(""), 0.0, 0)}, L},
      {"1e300", Array{entry(0.0, 0.0, -1), entry(1e300, 0.0, 0)}, L},
      {"just past 50 m", Array{entry(0.0, 0.0, -1), entry(0.0, -50.001, 0)}, L},
      {"parent 1.5", Array{entry(0.0, 0.0, -1), entry(1.0, 0.0, 1.5)}, L},
      {"parent 99", Array{entry(0.0, 0.0, -1), entry(1.0, 0.0, 99)}, L},
      {"parent itself", Array{entry(0.0, 0.0, -1), entry(1.0, 0.0, 1)}, L},
      {"parent -2", Array{entry(0.0, 0.0, -1), entry(1.0, 0.0, -2)}, L},
      {"two roots", Array{entry(0.0, 0.0, -1), entry(1.0, 0.0, -1)}, L},
      {"no root", Array{entry(0.0, 0.0, 1), entry(1.0, 0.0, 0)}, L},
      {"mutual parents beside a root",
       Array{entry(0.0, 0.0, -1), entry(1.0, 0.0, 2), entry(2.0, 0.0, 1)}, L},
      {"100 000 points", Value(hundredThousand), L},
      {"more than 200 m", Value(tooLong), L},
  };
  for (const Case& c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(show(currentPath(tableConfig(1.2, c.path))), show(fallback)) << c.name;
    EXPECT_FALSE(readPath(c.path).has_value()) << c.name;
    // Each case must finish within test::kTimeBoundFactor seconds, so the 100 000-point input has
    // to be rejected without costly work.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), test::kTimeBoundFactor)
        << c.name;
    EXPECT_EQ(pathFault(c.path), c.fault) << c.name;
  }
  // A usable path is read as stored (no rounding), parents from whole numbers;
  // the editor writes it back in millimetres.
  Value stored = Array{entry(0.0, 0.0, -1), entry(1.23456, -0.5, 0.0), entry(1.5, 0.5, 1)};
  // Reading keeps 1.23456 exactly; only pathValue rounds it to 1.235, and a parent stored as 0.0
  // is accepted as 0.
  EXPECT_EQ(show(currentPath(tableConfig(1.2, stored))), "[0,0,-1][1.23456,-0.5,0][1.5,0.5,1]");
  EXPECT_EQ(pathValue(currentPath(tableConfig(1.2, stored))).serialize(), "[[0,0,-1],[1.235,-0.5,0],[1.5,0.5,1]]");
  // A thousand points and exactly 50 m are fine.
  Array thousand;
  // Exactly kPathMaxPoints points at z = 50 sit on both limits and are still accepted.
  for (int i = 0; i < kPathMaxPoints; ++i) thousand.push_back(entry(0.01 * i, 50.0, i - 1));
  EXPECT_EQ(currentPath(tableConfig(1.2, thousand)).size(), 1000u);
}

// The user is told when a stored path stands aside for the default, and why;
// a path left out on purpose (none, null) or a usable one says nothing.
TEST(PathEdit, NoticeOfAnUnusedPath) {
  // The notice is the fault's message, followed by the subject passed in and this fallback text.
  // No path, a null path and a usable path each yield an empty notice.
  const std::string fallback = "a mesa usa o caminho reto padrão.";
  EXPECT_EQ(pathNotice(tableConfig(1.2), "a mesa"), "");
  EXPECT_EQ(pathNotice(Config{{"path", Value()}}, "a mesa"), "");
  EXPECT_EQ(pathFault(Value()), PathFault::None);
  const Value usable = Array{entry(0.0, 0.0, -1), entry(50.0, 0.0, 0)};
  EXPECT_EQ(pathFault(usable), PathFault::None);
  EXPECT_EQ(pathNotice(tableConfig(1.2, usable), "a mesa"), "");
  // A coordinate of 50.5 passes the ±50 m limit, giving the out-of-limits message.
  EXPECT_EQ(pathNotice(tableConfig(1.2, Array{entry(0.0, 0.0, -1), entry(50.5, 0.0, 0)}), "a mesa"),
            "Caminho fora dos limites (2 a 1000 pontos, ±50 m, até 200 m, em árvore): " + fallback);
  EXPECT_EQ(pathNotice(tableConfig(1.2, Value("xyz")), "o sofá"),
            "Caminho ilegível (cada ponto é [x, z, pai] em números): o sofá usa o caminho reto padrão.");
}

// The default runs from -width/2 to +width/2 along x at z 0, clamped to ±50. A NaN or missing
// width puts both points at the origin, and a negative width still gives a usable path.
TEST(PathEdit, DefaultPathFollowsTheWidth) {
  EXPECT_EQ(show(defaultPath(tableConfig(1.2))), "[-0.6,0,-1][0.6,0,0]");
  EXPECT_EQ(show(currentPath(tableConfig(0.9))), "[-0.45,0,-1][0.45,0,0]");
  EXPECT_EQ(show(defaultPath(tableConfig(std::nan("")))), "[0,0,-1][0,0,0]");
  EXPECT_EQ(show(defaultPath(tableConfig(1e300))), "[-50,0,-1][50,0,0]");
  EXPECT_EQ(show(defaultPath(Config{})), "[0,0,-1][0,0,0]");
  EXPECT_TRUE(isUsablePath(defaultPath(tableConfig(-1))));
}

// The target lies 0.6 to the left of the incoming direction. From (0,0) to (1,0) that is (1,0.6).
// The root uses the direction from its first child back to itself, (-1,0), giving (0,-0.6). A
// point on its parent has no direction, so the target is the point itself.
TEST(PathEdit, BranchTargetTurnsLeftOfTheIncomingDirection) {
  const FloorPath path = P({{0, 0, -1}, {1, 0, 0}, {1, 0, 1}});
  struct Case {
    int index;
    Vec2 want;
  };
  const std::vector<Case> cases = {
      {1, {1, 0.6}},    // from its parent (0, 0)
      {0, {0, -0.6}},   // the root looks back from its first child
      {2, {1, 0}},      // on top of its parent: no direction, no offset
  };
  for (const Case& c : cases) {
    auto got = branchTarget(path, c.index);
    ASSERT_TRUE(got) << c.index;
    EXPECT_NEAR(got->x, c.want.x, 1e-12) << c.index;
    EXPECT_NEAR(got->y, c.want.y, 1e-12) << c.index;
  }
  EXPECT_FALSE(branchTarget(path, 3));
  EXPECT_FALSE(branchTarget(path, -1));
}

// Setting the same mark twice notifies once. Setting index -1 clears the mark and notifies. A
// clear() with nothing marked adds no notification, so two are seen in all.
TEST(PathEdit, MarkNotifiesOncePerChange) {
  PathEditState state;
  std::vector<PathMarkChange> seen;
  state.subscribe([&](const PathMarkChange& c) { seen.push_back(c); });
  state.set("n1", 2);
  state.set("n1", 2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].before.object);
  EXPECT_EQ(seen[0].after.object, "n1");
  EXPECT_EQ(seen[0].after.index, 2);
  EXPECT_TRUE(state.marks("n1"));
  EXPECT_FALSE(state.marks("n2"));
  state.set("n1", -1);
  EXPECT_FALSE(state.marked());
  EXPECT_FALSE(state.index());
  state.clear();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace mobris
