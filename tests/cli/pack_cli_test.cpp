// Packs through the command line: checking, installing and listing, and
// every command seeing the installed packs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/cli_fixture.h"

namespace {

namespace fs = std::filesystem;
using mobris::clitest::Result;

// Fixture for pack commands, named pack-cli.
class PackCli : public mobris::clitest::CliFixture {
 protected:
  PackCli() : CliFixture("pack-cli") {}

  // Returns the shell-quoted path of the tiny fixture pack under MOBRIS_SOURCE_DIR, or under the
  // working directory when that variable is unset.
  std::string tiny() const {
    const char* src = std::getenv("MOBRIS_SOURCE_DIR");
    return "'" + (fs::path(src ? src : ".") / "tests/packs/fixtures/tiny.mobpack").string() + "'";
  }
  // A pack file in the test folder.
  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the returned path reaches a command.
    std::ofstream(dir / name) << text;
    // The path is single-quoted so the shell passes it as one argument.
    return "'" + (dir / name).string() + "'";
  }
};

TEST_F(PackCli, CheckListsThePackAndStoresNothing) {
  Result check = run("pack check " + tiny());
  ASSERT_EQ(check.code, 0) << check.err;
  // The report gives the manifest, one tab-separated row per kind, and a test build with seed
  // mobris at detail 1 showing the triangle count.
  EXPECT_EQ(check.out,
            "id: tiny\nnome: Tiny\nversão: 1.0.0\ntipos:\n  tiny-box\tcaixinha\tCaixinha\n"
            "teste (seed mobris, detalhe 1):\n  tiny-box\t348 triângulos\n");
  // An empty list after a check shows that `pack check` installs nothing.
  Result list = run("pack list");
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "");
}

TEST_F(PackCli, InstalledPacksReachEveryCommand) {
  // Before installing, the pack's kind is unknown.
  EXPECT_EQ(run("kinds").out.find("tiny-box"), std::string::npos);
  Result install = run("pack install " + tiny());
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.out, "instalado: tiny 1.0.0\n");
  EXPECT_NE(run("kinds").out.find("tiny-box\tcaixinha\tCaixinha\n"), std::string::npos);
  // Each list row holds the id, the version and the pack's state.
  EXPECT_EQ(run("pack list").out, "tiny\t1.0.0\tativo\n");
  Result roll = run("roll caixinha --seed 12");
  ASSERT_EQ(roll.code, 0) << roll.err;
  // `rfind(prefix, 0) == 0` checks that the output starts with the prefix, meaning `roll` printed
  // the rolled record as JSON.
  EXPECT_EQ(roll.out.rfind("{\"width\":", 0), 0u) << roll.out;
  Result build = run("build caixinha --seed 12 --glb '" + (dir / "c.glb").string() + "'");
  ASSERT_EQ(build.code, 0) << build.err;
  EXPECT_TRUE(fs::exists(dir / "c.glb"));
}

TEST_F(PackCli, APackGivenForOneRunIsNotKept) {
  // `--pack` loads the pack for this run only; the next line checks that nothing stayed installed.
  Result kinds = run("kinds --pack " + tiny());
  ASSERT_EQ(kinds.code, 0) << kinds.err;
  EXPECT_NE(kinds.out.find("tiny-box"), std::string::npos);
  EXPECT_EQ(run("kinds").out.find("tiny-box"), std::string::npos);
}

TEST_F(PackCli, BrokenAndHostilePacksExitWithTheirMessage) {
  // Each case is a pack text that must make `pack check` exit 2 with exactly the given message on
  // standard error; the 100000 open brackets get the same message as plainly invalid JSON.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"not json", "{", "mobris-cli: não é um arquivo .mobpack (JSON inválido)\n"},
      {"version", R"j({"mobpack":2})j", "mobris-cli: formato de pacote desconhecido (2)\n"},
      {"id", R"j({"mobpack":1,"manifest":{"id":"My-Pack"},"code":"x"})j", "mobris-cli: manifesto sem id válido\n"},
      {"built-in", R"j({"mobpack":1,"manifest":{"id":"essentials","name":"Essentials"},"code":"x"})j",
       "mobris-cli: pacote essentials: Essentials já vem com o app\n"},
      {"no generators", R"j({"mobpack":1,"manifest":{"id":"a"},"code":"local x = 1"})j",
       "mobris-cli: pacote a: o código do pacote não devolveu geradores\n"},
      {"endless loop", R"j({"mobpack":1,"manifest":{"id":"a"},"code":"while true do end"})j",
       "mobris-cli: pacote a: o código passou do limite de instruções\n"},
      {"memory bomb", R"j({"mobpack":1,"manifest":{"id":"a"},"code":"local t = {} while true do t[#t + 1] = {} end"})j",
       "mobris-cli: pacote a: memória esgotada\n"},
      {"io", R"j({"mobpack":1,"manifest":{"id":"a"},"code":"io.open('/etc/passwd')"})j",
       "mobris-cli: pacote a: a:1: variável global não declarada: io\n"},
      {"deep JSON", std::string(100000, '['), "mobris-cli: não é um arquivo .mobpack (JSON inválido)\n"},
      {"sdk NaN", R"j({"mobpack":1,"manifest":{"id":"a","sdk":"NaN"},"code":"x"})j",
       "mobris-cli: versão de SDK inválida no manifesto: NaN\n"},
      {"sdk Infinity", R"j({"mobpack":1,"manifest":{"id":"a","sdk":"Infinity"},"code":"x"})j",
       "mobris-cli: versão de SDK inválida no manifesto: Infinity\n"},
      {"newline in a file name",
       R"j({"mobpack":1,"manifest":{"id":"a"},"code":"local sdk = mobris.sdk __mobpack = sdk.definePack { id = 'a', generators = { sdk.defineGenerator { kind = 'a-b', label = 'B', yaml = 'linha\\nnova', generate = function() return sdk.record() end, view = sdk.GeneratedView { build = function(c, q) return sdk.kit(q):finish(0.1, 0.1) end } } } }"})j",
       "mobris-cli: pacote a: o tipo ou o nome de arquivo de um gerador tem caracteres de controle\n"},
  };
  // Every case overwrites the same p.mobpack before it is checked.
  for (const auto& c : cases) {
    Result r = run("pack check " + write("p.mobpack", c.text));
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
  }
  // A path with no file behind it also exits 2, with a read error.
  Result absent = run("pack check '" + (dir / "absent.mobpack").string() + "'");
  EXPECT_EQ(absent.code, 2);
  EXPECT_NE(absent.err.find("não foi possível ler o pacote"), std::string::npos);
}

TEST_F(PackCli, AFailingInstalledPackIsListedWithItsErrorAndCommandsGoOn) {
  // A working copy of tiny must be installed first, so the broken copy below replaces something.
  ASSERT_EQ(run("pack install " + tiny()).code, 0);
  // A newer copy that fails keeps the working one stored.
  Result broken = run("pack install " + write("t.mobpack", R"j({"mobpack":1,"manifest":{"id":"tiny"},"code":"error('x', 0)"})j"));
  // The failing copy is refused with exit 2. The Lua call `error('x', 0)` uses level 0, which adds
  // no position, so the message ends in just x.
  EXPECT_EQ(broken.code, 2);
  EXPECT_EQ(broken.err, "mobris-cli: pacote tiny: x\n");
  // The stored 1.0.0 stays listed as active.
  EXPECT_EQ(run("pack list").out, "tiny\t1.0.0\tativo\n");
}

// An installed pack can always be taken out again (a broken one too), and an
// install over it says what it replaces.
TEST_F(PackCli, RemoveTakesAnInstalledPackOut) {
  ASSERT_EQ(run("pack install " + tiny()).code, 0);
  // Installing the same pack again reports the replacement before the install line.
  Result again = run("pack install " + tiny());
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "substitui tiny 1.0.0 por 1.0.0\ninstalado: tiny 1.0.0\n");
  // Removing reports the id and the version taken out; afterwards the list is empty and the kind
  // is gone.
  Result removed = run("pack remove tiny");
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "removido: tiny 1.0.0\n");
  EXPECT_EQ(run("pack list").out, "");
  EXPECT_EQ(run("kinds").out.find("tiny-box"), std::string::npos);
  // Each removal that must be refused with exit 2: an id no longer installed, and a built-in pack.
  const struct {
    const char* id;
    const char* message;
  } refused[] = {
      {"tiny", "mobris-cli: nenhum pacote instalado com o id tiny\n"},
      {"essentials", "mobris-cli: o pacote essentials vem com o app e não pode ser removido\n"},
  };
  for (const auto& c : refused) {
    Result r = run(std::string("pack remove ") + c.id);
    EXPECT_EQ(r.code, 2) << c.id;
    EXPECT_EQ(r.err, c.message) << c.id;
  }
}

// A kind whose build fails: `build` writes nothing and exits 1 with the
// reason; `export` writes the scene with a box in its place, names it on
// standard error and exits 3.
TEST_F(PackCli, FailedBuildsAreNotReportedAsSuccess) {
  // A pack whose generator produces a record but whose view's build raises a Lua error every time
  // it runs.
  const std::string pack = write("quebra.mobpack", R"j({"mobpack":1,"manifest":{"id":"quebra","name":"Quebra","version":"1.0.0"},
    "code":"local sdk = mobris.sdk local function generate(seed, locks) local c = sdk.record() c.width = 0.4 return c end local view = sdk.GeneratedView { build = function(c, q) error('a peça quebrou') end, mats = function(c) return {} end } __mobpack = sdk.definePack { id = 'quebra', name = 'Quebra', version = '1.0.0', generators = { sdk.defineGenerator { kind = 'quebra-box', label = 'Quebradiça', yaml = 'quebradica', order = 500, generate = generate, view = view, panel = { title = 'Quebradiça' } } } }"})j");
  // Checking the pack already shows the error, with its line.
  Result check = run("pack check " + pack);
  // The check exits 1, not 2: the pack loads, and only its test build fails. The row names the
  // kind, the failing function and the Lua position quebra:1.
  EXPECT_EQ(check.code, 1) << check.err;
  EXPECT_NE(check.out.find("  quebra-box\terro: pacote quebra: quebra-box.build: quebra:1: a peça quebrou\n"),
            std::string::npos)
      << check.out;
  const fs::path glb = dir / "q.glb";
  // The kind is addressed by its scene-file name quebradica, and the pack is given for this run
  // only.
  Result build = run("build quebradica --seed 1 --pack " + pack + " --glb '" + glb.string() + "'");
  EXPECT_EQ(build.code, 1) << build.err;
  EXPECT_NE(build.err.find("mobris-cli: a construção falhou: Quebradiça 1: "), std::string::npos) << build.err;
  EXPECT_NE(build.err.find("a peça quebrou"), std::string::npos) << build.err;
  // A failed build leaves no GLB behind and prints no statistics.
  EXPECT_FALSE(fs::exists(glb));
  EXPECT_EQ(build.out, "");

  // One object of the failing kind beside an ordinary pot.
  std::ofstream(dir / "cena.yaml") << "versao: 1\nobjetos:\n"
                                      "  - nome: Prateleira\n    tipo: quebradica\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n"
                                      "  - nome: Vaso 1\n    tipo: vaso\n    posicao: [ 1, 0, 0 ]\n    seed: abc\n";
  const fs::path scene = dir / "cena.glb";
  Result exported = run("export '" + (dir / "cena.yaml").string() + "' --pack " + pack + " --glb '" + scene.string() + "'");
  // Export exits 3 but still writes the file, and only the failing object is named on standard
  // error.
  EXPECT_EQ(exported.code, 3) << exported.err;
  EXPECT_TRUE(fs::exists(scene));
  EXPECT_NE(exported.err.find("mobris-cli: não consegui construir Prateleira: "), std::string::npos) << exported.err;
  EXPECT_EQ(exported.err.find("Vaso 1"), std::string::npos) << exported.err;
  // Without the failing object the same command succeeds.
  Result alone = run("export '" + (dir / "cena.yaml").string() + "' --pack " + pack + " --selection 'Vaso 1' --glb '" +
                     scene.string() + "'");
  // With `--selection` limited to the pot, the failing object is left out and the export exits 0.
  EXPECT_EQ(alone.code, 0) << alone.err;
}

// The Blender export loads its scene into an editor with the installed packs
// and the --pack ones, as the other commands do: a pack's object goes out as
// its own mesh, not as the placeholder box of a missing kind.
TEST_F(PackCli, ExportToBlendSeesThePacks) {
  // A scene with one object of the tiny pack's kind.
  std::ofstream(dir / "cena.yaml")
      << "versao: 1\nobjetos:\n  - nome: Caixinha 1\n    tipo: caixinha\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n";
  const fs::path fake = dir / "blender";
  std::ofstream(fake) << "#!/bin/sh\n"
                         "json=$(eval echo \\${$(($# - 1))})\n"
                         "out=$(eval echo \\${$#})\n"
                         "cp \"$(dirname \"$json\")/cena.glb\" '" << (dir / "sent.glb").string() << "'\n"
                         "printf BLENDER > \"$out\"\n";
  // owner_all makes the script executable; the next line points MOBRIS_BLENDER at it.
  fs::permissions(fake, fs::perms::owner_all);
  ::setenv("MOBRIS_BLENDER", fake.c_str(), 1);
  // Removes any earlier sent.glb first, so each result comes only from that run.
  auto exportScene = [&](const std::string& extra) {
    fs::remove(dir / "sent.glb");
    Result r = run("export '" + (dir / "cena.yaml").string() + "' --blend '" + (dir / "cena.blend").string() + "'" + extra);
    EXPECT_EQ(r.code, 0) << r.err;
    return mobris::clitest::slurp(dir / "sent.glb");
  };
  const std::string withPack = exportScene(" --pack " + tiny());
  const std::string without = exportScene("");
  ASSERT_EQ(run("pack install " + tiny()).code, 0);
  const std::string installed = exportScene("");
  ::unsetenv("MOBRIS_BLENDER");
  // "corpo" is expected in the GLB only when the pack's kind builds its own mesh: present when the
  // pack is given with `--pack`, absent when it is not.
  EXPECT_NE(withPack.find("corpo"), std::string::npos);
  EXPECT_EQ(without.find("corpo"), std::string::npos);
  // An installed pack must give byte-for-byte the same GLB as one passed with `--pack`.
  EXPECT_EQ(installed, withPack);
}

}  // namespace
