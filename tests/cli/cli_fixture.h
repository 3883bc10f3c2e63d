#pragma once
// Runs the built mobris-cli in a folder of the test's own, as a user's shell
// would, and checks GLB files with the Khronos validator when it is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace mobris::clitest {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CliFixture : public ::testing::Test {
 protected:
  // `name` tells the folders of different test programs apart.
  explicit CliFixture(const std::string& name)
      : dir(fs::temp_directory_path() / ("mobris-" + name + "-" + std::to_string(::getpid()))) {}
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  Result run(const std::string& args) {
    const char* build = std::getenv("MOBRIS_BUILD_DIR");
    const fs::path cli = fs::path(build ? build : "build") / "bin" / "mobris-cli";
    const std::string cmd = "MOBRIS_DATA_DIR='" + dir.string() + "' '" + cli.string() + "' " + args + " > '" +
                            (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
  }

  // The validator's complaints about a GLB ("" when none), or nothing when
  // the validator is not installed.
  std::optional<std::string> validatorErrors(const fs::path& glb) {
    const char* src = std::getenv("MOBRIS_SOURCE_DIR");
    if (!src) return std::nullopt;
    const fs::path tool = fs::path(src) / "tools/gltf-validate";
    if (!fs::exists(tool / "node_modules/gltf-validator")) return std::nullopt;
    const fs::path report = glb.string() + ".json";
    const std::string cmd =
        "node '" + (tool / "validate.mjs").string() + "' '" + glb.string() + "' > '" + report.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    return rc == 0 ? std::string() : slurp(report);
  }

  fs::path dir;
};

}  // namespace mobris::clitest
