#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

fs::path cliPath() {
  const char* build = std::getenv("MOBRIS_BUILD_DIR");
  return fs::path(build ? build : "build") / "bin" / "mobris-cli";
}

CliRun run(const std::string& args, const std::string& env = "") {
  fs::path dir = fs::temp_directory_path() / ("mobris-cli-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = env + " MOBRIS_DATA_DIR='" + dir.string() + "' '" + cliPath().string() + "' " + args + " > '" +
                    (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
  CliRun r;
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  r.out = slurp(dir / "out");
  r.err = slurp(dir / "err");
  return r;
}

TEST(Cli, KindsListsThePot) {
  CliRun r = run("kinds");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("pot\tvaso\tVaso\n"), std::string::npos) << r.out;
}

TEST(Cli, RollPrintsTheConfigInOrder) {
  CliRun r = run("roll pot --seed abc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"type\":\"minimal\",\"variant\":\"tulipa\",\"radius\":0.085", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"color\":\"#2b2d31\""), std::string::npos);
  CliRun locked = run("roll pot --seed abc --lock material=terracota");
  ASSERT_EQ(locked.code, 0) << locked.err;
  EXPECT_NE(locked.out.find("\"material\":\"terracota\""), std::string::npos) << locked.out;
}

TEST(Cli, BuildWritesGlbAndPrintsStatistics) {
  fs::path glb = fs::temp_directory_path() / ("mobris-cli-" + std::to_string(::getpid()) + ".glb");
  CliRun r = run("build pot --seed abc --detail 0.5 --surface cores --glb '" + glb.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"tris\":", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"bounds\":{\"radius\":"), std::string::npos);
  std::ifstream in(glb, std::ios::binary);
  std::array<char, 4> magic{};
  in.read(magic.data(), 4);
  EXPECT_EQ(std::string(magic.data(), 4), "glTF");
  fs::remove(glb);
}

TEST(Cli, BadInputExitsWithTwoAndOneLine) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "uso"},
      {"frobnicate", "comando desconhecido"},
      {"roll sofa-voador --seed a", "tipo desconhecido"},
      {"roll pot", "falta --seed"},
      {"build pot --seed a", "falta --glb"},
      {"build pot --seed a --detail 9 --glb x.glb", "--detail"},
      {"build pot --seed a --surface neon --glb x.glb", "--surface"},
      {"build pot --seed a --set 'radius=[1' --glb x.glb", "JSON"},
      {"roll pot --seed a --bogus", "opção desconhecida"},
      {"resave /nonexistent/cena.yaml", "Não consegui abrir cena.yaml"},
  };
  for (const auto& c : cases) {
    CliRun r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " -> " << r.err;
  }
}

TEST(Cli, ExportToBlendReportsAMissingBlender) {
  fs::path dir = fs::temp_directory_path() / ("mobris-cli-blend-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "cena.yaml") << "versao: 1\nobjetos:\n  - nome: Vaso 1\n    tipo: vaso\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n";
  CliRun r = run("export '" + (dir / "cena.yaml").string() + "' --blend '" + (dir / "cena.blend").string() +
                 "'", "MOBRIS_BLENDER='" + (dir / "sem-blender").string() + "'");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("Blender não encontrado"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "cena.blend"));
  fs::remove_all(dir);
}

}  // namespace
