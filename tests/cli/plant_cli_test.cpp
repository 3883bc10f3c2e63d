// The plant through the command line: listed after the pot, the rolls of
// known seeds, and every species built as a GLB the Khronos validator accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "tests/cli/cli_fixture.h"

namespace {

namespace fs = std::filesystem;
using mobris::clitest::Result;
using mobris::clitest::slurp;

// Fixture for plant tests, named plant-cli.
class PlantCli : public mobris::clitest::CliFixture {
 protected:
  PlantCli() : CliFixture("plant-cli") {}
};

TEST_F(PlantCli, ListedAfterThePotAndRolled) {
  const Result kinds = run("kinds");
  ASSERT_EQ(kinds.code, 0) << kinds.err;
  // The pot row must come directly before the plant row.
  EXPECT_NE(kinds.out.find("pot\tvaso\tVaso\nplant\tplanta\tPlanta\n"), std::string::npos) << kinds.out;

  struct Case {
    const char* seed;
    const char* prefix;
  };
  // Each case pairs a seed with the start of the JSON that `roll` must print; the last case, with
  // the seed a combo uses for its plant, pins only the first fields.
  const Case cases[] = {
      {"abc",
       "{\"type\":\"flores\",\"seed\":\"abc\",\"variant\":\"lavanda\",\"height\":0.38,\"flowers\":37,"
       "\"flowerSize\":0.065,\"petals\":24,\"leaves\":8,\"spread\":0.38,\"double\":true,\"color\":\"#7f9a7a\","
       "\"flowerColor\":\"#7a5ac0\",\"centerColor\":\"#5a3a1a\",\"hasBark\":false,\"leafTex\":\"flores\","
       "\"barkTex\":\"lisa\"}"},
      {"a",
       "{\"type\":\"rafis\",\"seed\":\"a\",\"variant\":\"comum\",\"height\":1.4000000000000001,\"canes\":3,"
       "\"fans\":3,\"fingers\":8,\"leafLen\":0.19,\"leafW\":0.045,\"span\":3.1,\"color\":\"#2f6b34\","
       "\"bark\":\"#5c4a34\",\"hasBark\":true,\"leafTex\":\"rafis\",\"barkTex\":\"palm_tree_bark\"}"},
      {"abc/planta", "{\"type\":\"samambaia\",\"seed\":\"abc/planta\",\"variant\":\"americana\",\"height\":0.32,"
                     "\"fronds\":46,"},
  };
  // The seed is quoted because it may contain a slash.
  for (const Case& c : cases) {
    const Result r = run(std::string("roll plant --seed '") + c.seed + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // A match at position 0 means the output starts with the expected prefix.
    EXPECT_EQ(r.out.rfind(c.prefix, 0), 0u) << c.seed << ": " << r.out;
  }
}

TEST_F(PlantCli, EverySpeciesAtThreeDetailsGivesAValidGlb) {
  // Twelve species, each locked in turn below.
  const char* species[] = {"costela", "ficus",      "rafis",  "espada", "jiboia", "samambaia",
                           "zamioculca", "cactos", "suculentas", "bonsai", "flores", "galhos"};
  // Records whether the validator ran at least once; if it never did, the test ends as skipped
  // instead of passing without any validation.
  bool validated = false;
  for (const char* type : species) {
    // Three detail levels per species, so 36 builds in all.
    for (const char* detail : {"0.3", "1", "2"}) {
      const fs::path glb = dir / (std::string(type) + "-" + detail + ".glb");
      // `--lock type=` forces the species whatever the seed rolls.
      const Result r = run(std::string("build plant --seed k --lock type=") + type + " --detail " + detail +
                           " --glb '" + glb.string() + "'");
      ASSERT_EQ(r.code, 0) << type << " " << detail << ": " << r.err;
      ASSERT_TRUE(fs::exists(glb)) << type << " " << detail;
      if (auto errors = validatorErrors(glb)) {
        validated = true;
        EXPECT_EQ(*errors, "") << type << " at detail " << detail;
      }
    }
  }
  // Reached only when every build succeeded but validatorErrors gave no result for any of them.
  if (!validated) GTEST_SKIP() << "glTF validator not installed (cd tools/gltf-validate && npm ci)";
}

// A hand-edited scene: every species with out-of-range adjustments, and a
// plant of a species nobody knows. It exports as a valid GLB and is written
// back with the adjustments as they were.
TEST_F(PlantCli, HostileSceneExportsAndKeepsItsValues) {
  // The same twelve species as the test above.
  const char* species[] = {"costela", "ficus",      "rafis",  "espada", "jiboia", "samambaia",
                           "zamioculca", "cactos", "suculentas", "bonsai", "flores", "galhos"};
  // Out-of-range adjustments shared by every plant: a huge level count and fluff, zero sizes, and
  // a NaN height.
  const std::string hostile =
      "    ajustes:\n      levels: 99\n      fluff: 1000000000\n      gap: 0\n      span: 0\n"
      "      leafSize: 0\n      height: .nan\n";
  std::string scene = "versao: 1\nobjetos:\n";
  int i = 0;
  for (const char* type : species) {
    ++i;
    // Each plant locks one species, carries the hostile adjustments, and sits one metre further
    // along x than the last.
    scene += "  - nome: Planta " + std::to_string(i) + "\n    tipo: planta\n    posicao: [ " + std::to_string(i) +
             ", 0, 0 ]\n    seed: f\n    travas:\n      type: " + type + "\n" + hostile;
  }
  // A final plant whose adjustments name the unknown type nada.
  scene += "  - nome: Planta nada\n    tipo: planta\n    posicao: [ 0, 0, 2 ]\n    seed: f\n"
           "    ajustes:\n      type: nada\n";
  std::ofstream(dir / "cena.yaml") << scene;
  const fs::path glb = dir / "cena.glb";
  const Result r = run("export '" + (dir / "cena.yaml").string() + "' --glb '" + glb.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::exists(glb));
  if (auto errors = validatorErrors(glb)) {
    EXPECT_EQ(*errors, "");
  }
  // Resaving the same file must keep the stored values exactly as they were.
  const Result resaved = run("resave '" + (dir / "cena.yaml").string() + "'");
  ASSERT_EQ(resaved.code, 0) << resaved.err;
  // The checked lines are 99, 0, .nan, the unknown nada, and the last species lock written,
  // galhos.
  for (const char* line : {"      levels: 99\n", "      gap: 0\n", "      height: .nan\n", "      type: nada\n",
                           "      type: galhos\n"})
    EXPECT_NE(resaved.out.find(line), std::string::npos) << line << " missing from:\n" << resaved.out;
}

}  // namespace
