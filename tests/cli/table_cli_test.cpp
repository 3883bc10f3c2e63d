// The table through the command line: listing, rolling, a path-following
// build, and a scene of hand-edited tables exported whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/cli/cli_fixture.h"

namespace {

namespace fs = std::filesystem;
using mobris::clitest::Result;
using mobris::clitest::slurp;

// Fixture for table tests, named table-cli.
class TableCli : public mobris::clitest::CliFixture {
 protected:
  TableCli() : CliFixture("table-cli") {}
};

TEST_F(TableCli, ListedAndRolled) {
  Result kinds = run("kinds");
  ASSERT_EQ(kinds.code, 0) << kinds.err;
  // The table row must follow the pot, plant and combo rows in that order.
  EXPECT_NE(kinds.out.find("pot\tvaso\tVaso\nplant\tplanta\tPlanta\ncombo\tconjunto\tConjunto\ntable\tmesa\tMesa\n"), std::string::npos) << kinds.out;
  Result roll = run("roll mesa --seed abc");
  ASSERT_EQ(roll.code, 0) << roll.err;
  // The rolled record for seed abc starts with these fields. Depth 0.7000000000000001 shows that
  // numbers are printed at full round-trip precision, not rounded.
  EXPECT_EQ(roll.out.rfind("{\"variant\":\"industrial\",\"use\":\"centro\",\"shape\":\"ret\",\"follow\":false,"
                           "\"path\":null,\"width\":0.9,\"depth\":0.7000000000000001,",
                           0),
            0u)
      << roll.out;
  // Locking use=jantar steers the roll to a dining variant.
  Result dining = run("roll table --seed abc --lock use=jantar");
  ASSERT_EQ(dining.code, 0) << dining.err;
  EXPECT_NE(dining.out.find("\"variant\":\"jan_cascata\""), std::string::npos) << dining.out;
}

TEST_F(TableCli, PathTableBuildsAValidGlb) {
  const fs::path glb = dir / "t.glb";
  // Path points are [x, z, parent]. The first point is the root with parent -1, the next two form
  // a chain, and the fourth branches from the first, making a tree.
  Result r = run("build table --seed abc --set follow=true --set 'path=[[0,0,-1],[1,0,0],[1,0.8,1],[-0.6,0,0]]' --glb '" +
                 glb.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // A table following a path reports a slot in its statistics.
  EXPECT_NE(r.out.find("\"slot\":{\"radius\":"), std::string::npos) << r.out;
  if (auto errors = validatorErrors(glb)) {
    EXPECT_EQ(*errors, "");
  }
}

// A path the build cannot use still builds (along the straight default), and
// standard error says why; a usable path, or a table not following one, says
// nothing there.
TEST_F(TableCli, UnusedPathIsReported) {
  // The two warnings the build may print when it falls back to the straight path.
  const std::string limits =
      "mobris-cli: aviso: Caminho fora dos limites (2 a 1000 pontos, ±50 m, até 200 m, em árvore): "
      "a mesa usa o caminho reto padrão.\n";
  const std::string unreadable =
      "mobris-cli: aviso: Caminho ilegível (cada ponto é [x, z, pai] em números): a mesa usa o caminho reto padrão.\n";
  struct Case {
    const char* name;
    std::string path;
    std::string err;
  };
  // Invalid paths: x = 60 is beyond ±50 m; three segments of about 90 m add up to about 270 m;
  // points 1 and 2 name each other as parent; a coordinate is a string. The usable path must print
  // nothing.
  const Case cases[] = {
      {"too far", "[[0,0,-1],[60,0,0]]", limits},
      {"too long", "[[-45,0,-1],[45,0,0],[-45,1,1],[45,2,2]]", limits},
      {"a cycle", "[[0,0,-1],[1,0,2],[1,1,1]]", limits},
      {"not numbers", "[[0,0,-1],[\"1\",0,0]]", unreadable},
      {"usable", "[[0,0,-1],[1,0,0],[1,0.8,1]]", ""},
  };
  const fs::path glb = dir / "t.glb";
  // Baseline: following with no path given uses the straight default silently, and its statistics
  // are compared below.
  Result straight = run("build table --seed abc --set follow=true --glb '" + glb.string() + "'");
  ASSERT_EQ(straight.code, 0) << straight.err;
  EXPECT_EQ(straight.err, "");
  for (const Case& k : cases) {
    Result r = run("build table --seed abc --set follow=true --set 'path=" + k.path + "' --glb '" + glb.string() + "'");
    ASSERT_EQ(r.code, 0) << k.name << ": " << r.err;
    EXPECT_EQ(r.err, k.err) << k.name;
    EXPECT_TRUE(fs::exists(glb)) << k.name;
    // The same statistics as the straight default's.
    if (!k.err.empty()) {
      // From "bounds" onward, a rejected path's statistics must equal the straight default's.
      EXPECT_EQ(r.out.substr(r.out.find("\"bounds\"")), straight.out.substr(straight.out.find("\"bounds\""))) << k.name;
    }
    // With follow=false the same path is ignored without any warning.
    Result off = run("build table --seed abc --set follow=false --set 'path=" + k.path + "' --glb '" + glb.string() + "'");
    ASSERT_EQ(off.code, 0) << k.name << ": " << off.err;
    EXPECT_EQ(off.err, "") << k.name;
  }
}

// Every kind of damage a hand-edited scene file can carry, in one scene.
TEST_F(TableCli, HandEditedTablesExportWhole) {
  // A 100000-point path on a grid 100 points wide with 0.01 steps, each point's parent the one
  // before it, far past the 1000-point limit.
  std::ostringstream many;
  many << "[";
  for (int i = 0; i < 100000; ++i) many << (i ? ", " : "") << "[" << (i % 100) * 0.01 << ", " << (i / 100) * 0.01 << ", " << i - 1 << "]";
  many << "]";
  // Damage cases: unreadable text, NaN, 1e300, fractional and out-of-range parents, two roots, two
  // points naming each other as parent, the huge path, and out-of-range or unknown sizes, counts
  // and names.
  const std::string adjustments[] = {
      "follow: true\n      path: xyz",
      "follow: true\n      path: [ [ 0, 0, -1 ], [ .nan, 0, 0 ] ]",
      "follow: true\n      path: [ [ 0, 0, -1 ], [ 1e300, 0, 0 ] ]",
      "follow: true\n      path: [ [ 0, 0, 1.5 ], [ 1, 0, 99 ], [ 2, 0, 2 ] ]",
      "follow: true\n      path: [ [ 0, 0, -1 ], [ 1, 0, -1 ] ]",
      "follow: true\n      path: [ [ 0, 0, 1 ], [ 1, 0, 0 ] ]",
      "follow: true\n      legs: armario\n      path: " + many.str(),
      "width: -1\n      legThick: 0\n      legCount: 1000000000\n      splay: 90",
      "legs: armario\n      doors: 1000000000",
      "legs: xyz\n      variant: xyz",
      "shape: caminho\n      legs: ripas\n      legThick: 0",
  };
  std::ostringstream scene;
  scene << "versao: 1\nobjetos:\n";
  int i = 0;
  for (const std::string& a : adjustments) {
    ++i;
    // Each table is placed 2 m further along x.
    scene << "  - nome: Mesa " << i << "\n    tipo: mesa\n    posicao: [ " << 2 * i << ", 0, 0 ]\n    seed: abc\n"
          << "    ajustes:\n      " << a << "\n";
  }
  std::ofstream(dir / "cena.yaml") << scene.str();
  const fs::path glb = dir / "cena.glb";
  Result r = run("export '" + (dir / "cena.yaml").string() + "' --glb '" + glb.string() + "'");
  // The whole damaged scene must export with exit 0 and produce a file.
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::exists(glb));
  if (auto errors = validatorErrors(glb)) {
    EXPECT_EQ(*errors, "");
  }
}

}  // namespace
