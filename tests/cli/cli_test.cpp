/*
 * Runs the built mobris-cli through the shell and checks its exit codes, its stdout (configs,
 * statistics, resaved scenes), its stderr messages, the GLB files it writes and the studio JSON it
 * passes to Blender. Every run in one test process shares a single data folder, and stdout and
 * stderr are captured in files there. Each run overwrites those files, so run reads them back
 * before returning.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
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

// env is placed in front as shell variable assignments. args is pasted in unquoted, so callers
// quote their own paths. The data folder is never removed here.
CliRun run(const std::string& args, const std::string& env = "") {
  fs::path dir = fs::temp_directory_path() / ("mobris-cli-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = env + " MOBRIS_DATA_DIR='" + dir.string() + "' '" + cliPath().string() + "' " + args + " > '" +
                    (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
  CliRun r;
  int status = std::system(cmd.c_str());
  // A run ended by a signal reports -1.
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
  // Each kind is listed as key, scene-file name and label, separated by tabs, one per line.
  EXPECT_NE(r.out.find("pot\tvaso\tVaso\n"), std::string::npos) << r.out;
}

TEST(Cli, RollPrintsTheConfigInOrder) {
  CliRun r = run("roll pot --seed abc");
  ASSERT_EQ(r.code, 0) << r.err;
  // rfind at position 0 tests that the output starts with this prefix. That checks the field order
  // and the values that seed abc draws.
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
  // A GLB file opens with the four bytes "glTF".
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

// The Khronos validator's verdict on a GLB, or nothing when it is not installed.
std::optional<std::string> validatorErrors(const fs::path& glb) {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  if (!src) return std::nullopt;
  const fs::path tool = fs::path(src) / "tools/gltf-validate";
  if (!fs::exists(tool / "node_modules/gltf-validator")) return std::nullopt;
  const fs::path report = glb.string() + ".json";
  const std::string cmd =
      "node '" + (tool / "validate.mjs").string() + "' '" + glb.string() + "' > '" + report.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The report is returned only when the validator exits nonzero. An empty text means the GLB
  // passed.
  return rc == 0 ? std::string() : text;
}

TEST(Cli, HandEditedValuesBuildABoundedPot) {
  fs::path dir = fs::temp_directory_path() / ("mobris-cli-hostile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path glb = dir / "h.glb";
  // The last entry uses shell quoting to pass the JSON text "abc" for a number field.
  for (const char* set : {"height=1e300", "wall=1e9", "radius=-1", "height='\"abc\"'"}) {
    CliRun r = run("build pot --seed abc --set " + std::string(set) + " --glb '" + glb.string() + "'");
    ASSERT_EQ(r.code, 0) << set << ": " << r.err;
    const auto stats = r.out.find("\"height\":");
    ASSERT_NE(stats, std::string::npos) << r.out;
    // 9 is the length of "height": including both quotes and the colon, so strtod starts at the
    // number.
    const double height = std::strtod(r.out.c_str() + stats + 9, nullptr);
    EXPECT_TRUE(height > 0.01 && height < 1) << set << ": " << r.out;
    if (auto errors = validatorErrors(glb)) {
      EXPECT_EQ(*errors, "") << set;
    }
  }

  // A scene whose adjustments hold what YAML allows: exported whole, and
  // written back exactly as it was read.
  std::ofstream(dir / "cena.yaml") << "versao: 1\nobjetos:\n"
                                      "  - nome: Vaso 1\n    tipo: vaso\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n"
                                      "    ajustes:\n      height: .nan\n      wall: .inf\n      radius: -.inf\n"
                                      "  - nome: Vaso 2\n    tipo: vaso\n    posicao: [ 1, 0, 0 ]\n    seed: k2\n"
                                      "    ajustes:\n      height: abc\n      wall: 1000000000\n      radius: -1\n"
                                      "      soil: 1e+300\n      type: xyz\n";
  // The YAML .nan, .inf and -.inf values, and the out-of-range or wrong-typed ones in Vaso 2, must
  // not stop the export.
  CliRun exported = run("export '" + (dir / "cena.yaml").string() + "' --glb '" + glb.string() + "'");
  ASSERT_EQ(exported.code, 0) << exported.err;
  if (auto errors = validatorErrors(glb)) {
    EXPECT_EQ(*errors, "");
  }
  CliRun resaved = run("resave '" + (dir / "cena.yaml").string() + "'");
  ASSERT_EQ(resaved.code, 0) << resaved.err;
  for (const char* line : {"      height: .nan\n", "      wall: .inf\n", "      radius: -.inf\n", "      height: abc\n",
                           "      wall: 1000000000\n", "      radius: -1\n", "      soil: 1e+300\n", "      type: xyz\n"})
    EXPECT_NE(resaved.out.find(line), std::string::npos) << line << " missing from:\n" << resaved.out;
  std::ofstream(dir / "again.yaml") << resaved.out;
  CliRun again = run("resave '" + (dir / "again.yaml").string() + "'");
  // Resaving the resaved text must give the same text again, so the written form is a fixed point.
  EXPECT_EQ(again.out, resaved.out);
  fs::remove_all(dir);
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

// Runs `export --blend` with a stand-in for Blender that keeps the studio
// description it was given; returns that description.
nlohmann::json studioSent(const std::string& sceneYaml) {
  fs::path dir = fs::temp_directory_path() / ("mobris-cli-studio-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "cena.yaml") << sceneYaml;
  const fs::path fake = dir / "blender";
  // The script finds its second-to-last argument (the studio JSON) and its last (the output path)
  // by evaluating the positional index, copies the JSON aside and writes a marker into the output
  // file.
  std::ofstream(fake) << "#!/bin/sh\n"
                         "json=$(eval echo \\${$(($# - 1))})\n"
                         "out=$(eval echo \\${$#})\n"
                         "cp \"$json\" '" << (dir / "estudio.json").string() << "'\n"
                         "printf BLENDER > \"$out\"\n";
  // owner_all includes the execute bit the shell needs to run the script.
  fs::permissions(fake, fs::perms::owner_all);
  CliRun r = run("export '" + (dir / "cena.yaml").string() + "' --blend '" + (dir / "cena.blend").string() + "'",
                 "MOBRIS_BLENDER='" + fake.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  std::ifstream in(dir / "estudio.json");
  // With exceptions turned off, bad or missing JSON parses to a discarded value, and the callers'
  // is_object assertions catch it.
  nlohmann::json studio = nlohmann::json::parse(in, nullptr, false);
  fs::remove_all(dir);
  return studio;
}

TEST(Cli, ExportToBlendUsesTheViewportsThirtyDegreeCamera) {
  const std::string pot = "versao: 1\nobjetos:\n  - nome: Vaso 1\n    tipo: vaso\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n";
  // Without a stored pose: the viewport's first framing of the scene.
  nlohmann::json framed = studioSent(pot);
  ASSERT_TRUE(framed.is_object()) << framed;
  EXPECT_EQ(framed["camera"]["fov"], 30);
  const auto& p = framed["camera"]["position"];
  const auto& t = framed["camera"]["target"];
  const double d[3] = {p[0].get<double>() - t[0].get<double>(), p[1].get<double>() - t[1].get<double>(),
                       p[2].get<double>() - t[2].get<double>()};
  const double len = std::hypot(d[0], d[1], d[2]);
  const double start[3] = {0.45, 0.47, 1.1};  // the starting camera's direction
  const double startLen = std::hypot(start[0], start[1], start[2]);
  // Only the direction from target to camera is compared. The distance depends on the pot's size.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k] / len, start[k] / startLen, 1e-9);
  EXPECT_GT(t[1].get<double>(), 0);  // the middle of the pot, not its foot

  // With a stored pose: that pose, seen through the same lens.
  nlohmann::json posed = studioSent(pot + "camera:\n  posicao: [ 1, 2, 3 ]\n  alvo: [ 0, 0.2, 0 ]\n");
  ASSERT_TRUE(posed.is_object()) << posed;
  EXPECT_EQ(posed["camera"]["fov"], 30);
  // A stored pose is passed on exactly, with the lens still at 30 degrees.
  EXPECT_EQ(posed["camera"]["position"], nlohmann::json::parse("[1, 2, 3]"));
}

}  // namespace
