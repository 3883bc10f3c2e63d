// The pot with a plant through the command line: listed after the plant,
// built as one GLB with the triangles of both parts, written back as just
// its seed, and a hand-edited hostile entry exported as a valid GLB.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/cli/cli_fixture.h"

namespace {

namespace fs = std::filesystem;
using mobris::clitest::Result;

// Fixture for the combo tests; `run` and `dir` are inherited from CliFixture, which is given the
// name combo-cli.
class ComboCli : public mobris::clitest::CliFixture {
 protected:
  ComboCli() : CliFixture("combo-cli") {}

  // Builds one kind on its own into dir/<kind>.glb and returns the "tris" count from the JSON that
  // `build` prints on standard output, or -1 when that key is absent.
  int trisOf(const std::string& kind, const std::string& seed) {
    // The seed is single-quoted for the shell because the part seeds contain a slash, as in
    // "abc/vaso".
    const Result r = run("build " + kind + " --seed '" + seed + "' --glb '" + (dir / (kind + ".glb")).string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false).value("tris", -1);
  }
};

TEST_F(ComboCli, ListedAfterThePlantAndBuiltFromBothParts) {
  const Result kinds = run("kinds");
  ASSERT_EQ(kinds.code, 0) << kinds.err;
  // `kinds` prints tab-separated rows of kind, scene-file name and label, so matching the plant
  // row directly followed by the combo row fixes their order.
  EXPECT_NE(kinds.out.find("plant\tplanta\tPlanta\ncombo\tconjunto\tConjunto\n"), std::string::npos) << kinds.out;

  const fs::path glb = dir / "conjunto.glb";
  const Result r = run("build conjunto --seed abc --glb '" + glb.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto stats = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(stats.is_discarded()) << r.out;
  // Pins the combo's seed rule: a combo built with seed abc must hold exactly the triangles of a
  // pot rolled with "abc/vaso" plus a plant rolled with "abc/planta".
  EXPECT_EQ(stats.value("tris", -1), trisOf("pot", "abc/vaso") + trisOf("plant", "abc/planta"));
  // When validatorErrors yields nothing, the structural check is skipped and only the build result
  // above is tested.
  if (auto errors = validatorErrors(glb)) {
    EXPECT_EQ(*errors, "");
  }
}

TEST_F(ComboCli, ResaveWritesJustTheSeedAndHostileEntriesExport) {
  // Three combos: one with only a seed, one with no seed, and a hostile one with an empty seed, a
  // bare number for the pot, an unknown plant type lock, a negative scale and an infinite sink.
  std::ofstream(dir / "cena.yaml") << "versao: 1\nobjetos:\n"
                                      "  - nome: Conjunto 1\n    tipo: conjunto\n    seed: abc\n"
                                      "  - nome: Sem seed\n    tipo: conjunto\n    posicao: [ 1, 0, 0 ]\n"
                                      "  - nome: Hostil\n    tipo: conjunto\n    posicao: [ 2, 0, 0 ]\n"
                                      "    seed: \"\"\n    vaso: 7\n    planta: {travas: {type: nada}}\n"
                                      "    encaixe: {scale: -2, sink: .inf}\n";
  // `resave` prints the rewritten scene on standard output.
  const Result resaved = run("resave '" + (dir / "cena.yaml").string() + "'");
  ASSERT_EQ(resaved.code, 0) << resaved.err;
  // The first entry gains its default position and keeps only its seed, since the next entry
  // starts right after it; the seedless one is written too.
  EXPECT_NE(resaved.out.find("  - nome: Conjunto 1\n    tipo: conjunto\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n"
                             "  - nome: Sem seed\n"),
            std::string::npos)
      << resaved.out;
  // The hostile entry's unknown plant lock is written back unchanged, nested under its plant part.
  EXPECT_NE(resaved.out.find("      travas:\n        type: nada\n"), std::string::npos) << resaved.out;

  const fs::path glb = dir / "cena.glb";
  // The same hostile file must still export with exit 0.
  const Result r = run("export '" + (dir / "cena.yaml").string() + "' --glb '" + glb.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  if (auto errors = validatorErrors(glb)) {
    EXPECT_EQ(*errors, "");
  }
}

}  // namespace
