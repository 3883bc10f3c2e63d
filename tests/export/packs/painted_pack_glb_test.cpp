// A pack kind with a picture painted by its code and a top that follows a
// floor path, exported as the editor exports any object.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "export/headless.h"
#include "packs/pack_loader.h"
#include "tests/support/glb_read.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

// Reads the fixture pack from the source tree named by MOBRIS_SOURCE_DIR, or relative to the
// working directory when that variable is unset. A file that cannot be opened gives no text rather
// than an error, so a wrong path shows up later as a failed load or add.
std::string packText() {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  std::ifstream in(fs::path(src ? src : ".") / "tests/packs/fixtures/mats_table.mobpack");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing::readGlb;

// Linear search that returns the first material with that name, or nullptr when none matches. The
// pointer points into m.materials, so it is valid only while the model lives and its vector is
// unchanged.
const tinygltf::Material* materialNamed(const tinygltf::Model& m, const std::string& name) {
  for (const auto& mat : m.materials)
    if (mat.name == name) return &mat;
  return nullptr;
}

// Gives each test process its own data folder under the system temp directory, keyed by process
// id. SetUp points MOBRIS_DATA_DIR at it before any editor is built, and TearDown deletes the
// whole tree.
class PaintedPackGlb : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = fs::temp_directory_path() / ("mobris-painted-glb-" + std::to_string(::getpid()));
    fs::create_directories(dataDir_);
    // The overwrite flag 1 replaces any value inherited from the environment, so editors created
    // afterwards see this folder.
    setenv("MOBRIS_DATA_DIR", dataDir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dataDir_); }

  // Two tables of one seed share the painted picture.
  std::vector<std::string> addTables(HeadlessEditor& ed) {
    loadPack(ed.context, packText(), LoadOptions{.scene = &ed.scene});
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
      // Places the tables 3 units apart along x, at 0 and at 3.
      auto id = ed.scene.add("mats-table", Pos3{i * 3.0, 0, 0}, false);
      // EXPECT rather than ASSERT, because ASSERT only compiles in functions that return void.
      EXPECT_TRUE(id.has_value());
      // Both tables get the same seed, so both draw the same picture. The first test relies on
      // this when it expects exactly one image in the file.
      ed.scene.node(*id)->object->setSeed("abc");
      ids.push_back(*id);
    }
    return ids;
  }

  fs::path dataDir_;
};

TEST_F(PaintedPackGlb, ThePaintedTopIsOnePngTextureAndTheLegsKeepTheirColours) {
  HeadlessEditor ed;
  const std::vector<std::string> ids = addTables(ed);
  GlbResult r = ed.exportGlb(ids);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);

  // Only one image appears in the whole file, not one per table.
  ASSERT_EQ(m.images.size(), 1u) << "one picture, shared by both tables";
  EXPECT_EQ(m.images[0].mimeType, "image/png");
  const tinygltf::Material* top = materialNamed(m, "Tampo pintado");
  ASSERT_NE(top, nullptr);
  EXPECT_GE(top->pbrMetallicRoughness.baseColorTexture.index, 0);
  EXPECT_NEAR(top->pbrMetallicRoughness.roughnessFactor, 0.9, 1e-6);
  const tinygltf::Material* legs = materialNamed(m, "Pernas");
  ASSERT_NE(legs, nullptr);
  EXPECT_LT(legs->pbrMetallicRoughness.baseColorTexture.index, 0);

  // Pointer difference gives the material's position in m.materials, which is the index that
  // primitives store in prim.material.
  const int legIndex = static_cast<int>(legs - m.materials.data());
  int painted = 0;
  for (const auto& mesh : m.meshes)
    for (const auto& prim : mesh.primitives)
      if (prim.material == legIndex) {
        EXPECT_TRUE(prim.attributes.count("COLOR_0")) << mesh.name;
        ++painted;
      }
  // With two tables, exactly two primitives use the legs material, and each must carry vertex
  // colours.
  EXPECT_EQ(painted, 2);

  // Under clay nothing is painted into the file.
  StylePatch clay;
  // Switching the style's surface to "argila" and exporting again must drop every image and use a
  // material named "Argila".
  clay.surface = "argila";
  ed.context.style.set(clay);
  tinygltf::Model plain = readGlb(ed.exportGlb(ids).bytes);
  EXPECT_TRUE(plain.images.empty());
  EXPECT_NE(materialNamed(plain, "Argila"), nullptr);
}

TEST_F(PaintedPackGlb, KhronosValidatorReportsNoErrors) {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  // Skips rather than fails when the source tree is unknown, because the validator script lives
  // there.
  if (!src) GTEST_SKIP() << "MOBRIS_SOURCE_DIR not set";
  const fs::path tool = fs::path(src) / "tools/gltf-validate";
  // Needs both the installed validator package and a working node on PATH. Otherwise the test is
  // skipped.
  if (!fs::exists(tool / "node_modules/gltf-validator") || std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "glTF validator not installed (scripts/test installs it)";
  HeadlessEditor ed;
  GlbResult r = ed.exportGlb(addTables(ed));
  ASSERT_TRUE(r.ok()) << r.error;
  const fs::path file = dataDir_ / "painted.glb";
  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete before node reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
  const fs::path report = dataDir_ / "report.json";
  // Paths are single-quoted for the shell. Both stdout and stderr go to the report, so its text
  // can be printed when the exit code is nonzero.
  const std::string cmd =
      "node '" + (tool / "validate.mjs").string() + "' '" + file.string() + "' > '" + report.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream rep(report);
  const std::string text((std::istreambuf_iterator<char>(rep)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << text;
}

// Pack code sees the average colours of the texture sets the editor has
// loaded (here from the baked assets), and nothing once the editor is gone.
TEST_F(PaintedPackGlb, PackCodeReadsTheLoadedTextureSetsAverageColours) {
  // The generator sets loaded to true only when both averageColor and the average of
  // loadTextureSet return a value. It sets r to the red channel, or to -1 when there is no
  // average.
  const std::string code =
      "local sdk = mobris.sdk\n"
      "__mobpack = {id = 'media', generators = {sdk.defineGenerator {kind = 'media-cor', label = 'Cor', yaml = 'media-cor',\n"
      "  generate = function(seed, locks)\n"
      "    local c = sdk.record()\n"
      "    local avg = sdk.averageColor('bamboo_veneer')\n"
      "    local set = sdk.loadTextureSet('bamboo_veneer')\n"
      "    c.loaded = avg ~= nil and set.avg ~= nil\n"
      "    c.r = avg and avg.r or -1\n"
      "    return c\n"
      "  end,\n"
      "  build = function(c, q) local k = sdk.kit(q); k:add('a', k:box(0.1, 0.1, 0.1, 0, 0, 0)); return k:finish(0.1, 0.1) end}}}";
  // Dumping the Lua source as a JSON string escapes its quotes and newlines, so the code survives
  // inside the pack document.
  const std::string text = R"({"mobpack":1,"manifest":{"id":"media"},"code":)" + nlohmann::json(code).dump() + "}";
  HeadlessEditor ed;
  loadPack(ed.context, text, LoadOptions{.scene = &ed.scene});
  auto id = ed.scene.add("media-cor", Pos3{0, 0, 0}, false);
  ASSERT_TRUE(id.has_value());
  const auto& config = ed.scene.node(*id)->object->config();
  // When the assets give no average for bamboo_veneer, the pack code could only see nil, so the
  // test is skipped instead of failed.
  if (!ed.assets.averageProvider()("bamboo_veneer")) GTEST_SKIP() << "texture sets not baked in the assets folder";
  EXPECT_TRUE(config.flag("loaded"));
  const double r = config.num("r", -1);
  // A red value strictly between 0 and 1 proves a real average was read, not the -1 fallback.
  EXPECT_GT(r, 0.0);
  EXPECT_LT(r, 1.0);
}

}  // namespace
}  // namespace mobris
