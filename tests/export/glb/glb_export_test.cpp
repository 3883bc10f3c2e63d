/*
 * Tests GLB export through a headless editor: pots are added with fixed seeds, exported by id
 * list, by scope or as the whole scene, and read back with tinygltf. The checks cover node names,
 * hidden parts, world and local transforms, material sharing, and a clean run of the external glTF
 * validator. The fixture gives each process its own data directory through MOBRIS_DATA_DIR before
 * any editor is made, and deletes it afterwards. isJpegAddress is checked on its own with a table
 * of addresses.
 */
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

#include "export/headless.h"
#include "export/export_tree.h"
#include "tests/support/glb_read.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

using testing::readGlb;

// Collects only nodes that carry a mesh, so group and root nodes are skipped. Because it is a set,
// repeated names count once.
std::set<std::string> meshNodeNames(const tinygltf::Model& m) {
  std::set<std::string> names;
  for (const auto& n : m.nodes)
    if (n.mesh >= 0) names.insert(n.name);
  return names;
}

class GlbExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs from sharing a folder. Overwrite is on, so each test
    // replaces the value left by the last one, and the value is set before the test body builds
    // its editor.
    dataDir_ = fs::temp_directory_path() / ("mobris-glb-" + std::to_string(::getpid()));
    fs::create_directories(dataDir_);
    setenv("MOBRIS_DATA_DIR", dataDir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dataDir_); }

  // Fixing the seed makes the pot's pieces repeatable, so later checks can rely on the same parts
  // every time.
  std::string addPot(HeadlessEditor& ed, const std::string& seed) {
    auto id = ed.scene.add("pot", std::nullopt, false);
    EXPECT_TRUE(id.has_value());
    ed.scene.node(*id)->object->setSeed(seed);
    return *id;
  }

  fs::path dataDir_;
};

TEST_F(GlbExport, PotMeshesAreNamedAfterTheObjectAndItsPieces) {
  HeadlessEditor ed;
  std::string id = addPot(ed, "abc");  // rolls a pot on feet ("pes")
  GlbResult r = ed.exportGlb({id});
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  ASSERT_EQ(m.scenes.size(), 1u);
  // One root named after the object. Below it, mesh nodes are named "<object><separator><piece>".
  EXPECT_EQ(m.scenes[0].name, "AuxScene");
  ASSERT_EQ(m.scenes[0].nodes.size(), 1u);
  EXPECT_EQ(m.nodes[m.scenes[0].nodes[0]].name, "Vaso 1");
  auto names = meshNodeNames(m);
  EXPECT_TRUE(names.count("Vaso 1 \xC2\xB7 Corpo")) << "mesh names: " << names.size();
  EXPECT_TRUE(names.count("Vaso 1 \xC2\xB7 Terra"));
  // rfind with position 0 is a starts-with test: every mesh node must begin with the object name
  // and the separator.
  for (const auto& n : names) EXPECT_EQ(n.rfind("Vaso 1 \xC2\xB7 ", 0), 0u) << n;
}

TEST_F(GlbExport, HiddenSoilIsLeftOut) {
  HeadlessEditor ed;
  std::string id = addPot(ed, "abc");
  // Turning off the viewer option showSoil drops the "Terra" mesh but keeps the body.
  ed.viewer.set(Record{{"showSoil", false}});
  tinygltf::Model m = readGlb(ed.exportGlb({id}).bytes);
  EXPECT_FALSE(meshNodeNames(m).count("Vaso 1 \xC2\xB7 Terra"));
  EXPECT_TRUE(meshNodeNames(m).count("Vaso 1 \xC2\xB7 Corpo"));
}

TEST_F(GlbExport, SelectionUsesWorldTransformSceneKeepsGroups) {
  HeadlessEditor ed;
  std::string a = addPot(ed, "abc");
  std::string b = addPot(ed, "xyz");
  auto g = ed.scene.group(IdList{a, b});
  ASSERT_TRUE(g.has_value());
  NodePatch patch;
  patch.rot = std::numbers::pi / 2;
  patch.scale = 2;
  patch.pos = Pos3{1, 0, 0};
  ed.scene.setNode(*g, patch);

  // The member alone: one root carrying its world transform.
  ed.scene.select({a});
  // A member exported alone becomes a root carrying its world transform. Entries 12 and 14 of the
  // column-major matrix are the x and z translation. The hypot of entries 0 and 2 recovers the
  // group's scale of 2 despite the quarter turn.
  tinygltf::Model sel = readGlb(ed.exportGlb(exportRoots(ed.scene, ExportScope::Selection)).bytes);
  ASSERT_EQ(sel.scenes[0].nodes.size(), 1u);
  const auto& root = sel.nodes[sel.scenes[0].nodes[0]];
  EXPECT_EQ(root.name, "Vaso 1");
  WorldTransform w = ed.scene.doc().worldTransform(a);
  ASSERT_EQ(root.matrix.size(), 16u);
  EXPECT_NEAR(root.matrix[12], w.x, 1e-9);
  EXPECT_NEAR(root.matrix[14], w.z, 1e-9);
  EXPECT_NEAR(std::hypot(root.matrix[0], root.matrix[2]), 2.0, 1e-9);  // world scale

  // The whole scene: the group with its own transform, members local below it.
  tinygltf::Model all = readGlb(ed.exportScene().bytes);
  // The scene export keeps the group as the only root, with its own transform. Members stay local
  // below it: scale 1, and a translation equal to the node's own pos.
  ASSERT_EQ(all.scenes[0].nodes.size(), 1u);
  const auto& group = all.nodes[all.scenes[0].nodes[0]];
  EXPECT_EQ(group.name, ed.scene.node(*g)->name);
  ASSERT_EQ(group.children.size(), 2u);
  const auto& member = all.nodes[group.children[0]];
  EXPECT_EQ(member.name, "Vaso 1");
  const auto& local = ed.scene.node(a)->pos;
  ASSERT_EQ(member.matrix.size(), 16u);
  EXPECT_NEAR(member.matrix[12], local[0], 1e-9);
  EXPECT_NEAR(std::hypot(member.matrix[0], member.matrix[2]), 1.0, 1e-9);
}

// Two pots with the same seed produce equal materials, which are written once. Meshes are not
// shared, so their count doubles.
TEST_F(GlbExport, EqualMaterialsAreWrittenOnce) {
  HeadlessEditor ed;
  std::string a = addPot(ed, "abc");
  std::string b = addPot(ed, "abc");
  tinygltf::Model one = readGlb(ed.exportGlb({a}).bytes);
  tinygltf::Model two = readGlb(ed.exportGlb({a, b}).bytes);
  EXPECT_EQ(two.materials.size(), one.materials.size());
  EXPECT_EQ(two.meshes.size(), 2 * one.meshes.size());
}

// Matches a .jpg or .jpeg ending in any letter case, ignores a query after '?', and requires a
// real extension, not a name that merely ends in jpg.
TEST(JpegAddress, EndingsAndQueries) {
  struct Case {
    const char* address;
    bool jpeg;
  } cases[] = {
      {"textures/oak/diff.jpg", true},   {"textures/oak/DIFF.JPG", true},
      {"a/b.jpeg?v=2", true},            {"a/b.JPEG?x", true},
      {"a/b.png", false},                {"a/b.jpg.png", false},
      {"", false},                       {"a/jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isJpegAddress(c.address), c.jpeg) << c.address;
}

// Skips unless the source folder, the validator package and node are all present. For each surface
// style, five pots are written to a file and validated; a non-zero exit code fails the test and
// prints the report.
TEST_F(GlbExport, KhronosValidatorReportsNoErrors) {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "MOBRIS_SOURCE_DIR not set";
  fs::path tool = fs::path(src) / "tools/gltf-validate";
  if (!fs::exists(tool / "node_modules/gltf-validator") || std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "glTF validator not installed (scripts/test installs it)";
  for (const char* surface : {"texturas", "cores", "argila"}) {
    HeadlessEditor ed;
    StylePatch p;
    p.surface = surface;
    ed.context.style.set(p);
    std::vector<std::string> ids;
    for (const char* seed : {"abc", "a", "vidro1", "k2", "zz9"}) ids.push_back(addPot(ed, seed));
    GlbResult r = ed.exportGlb(ids);
    ASSERT_TRUE(r.ok());
    fs::path file = dataDir_ / (std::string("scene-") + surface + ".glb");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(r.bytes.data()),
                                                static_cast<std::streamsize>(r.bytes.size()));
    std::string cmd = "node '" + (tool / "validate.mjs").string() + "' '" + file.string() + "' > '" +
                      (dataDir_ / "report.json").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream rep(dataDir_ / "report.json");
    std::string report((std::istreambuf_iterator<char>(rep)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << surface << ": " << report;
  }
}

}  // namespace
}  // namespace mobris
