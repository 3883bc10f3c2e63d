// A scene of 10 000 objects of the built-in kinds, in groups five levels deep,
// loads and writes back to the same text; a smaller scene of the same shape
// is built and exported as one GLB holding every object (building 10 000
// objects takes minutes: bench/big_scene measures that). The times are
// printed for the record, not checked here. Chains of groups deeper than the
// scene file allows fail with the reader's message on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cli_fixture.h"
#include "core/scene_file.h"
#include "export/headless.h"
#include "tests/support/big_scene.h"

namespace mobris {
namespace {

using ::testing::HasSubstr;

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

template <class F>
double secondsOf(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Scale, TenThousandObjectsLoadAndWriteBackTheSameText) {
  const testing::BigSceneShape shape;
  const std::string text = testing::bigSceneText(shape);

  HeadlessEditor editor;
  const double load = secondsOf([&] { editor.loadScene(text); });
  std::size_t objects = 0, groups = 0;
  for (const auto& [id, node] : editor.scene.nodes()) {
    if (node->isGroup()) {
      ++groups;
    } else {
      ++objects;
      EXPECT_FALSE(node->object->isMissing()) << node->name;
    }
  }
  EXPECT_EQ(objects, shape.objects);
  EXPECT_EQ(groups, shape.towers * shape.levels);

  std::string saved;
  const double save = secondsOf([&] { saved = serializeScene(editor.context, editor.scene.doc(), editor.viewer); });
  EXPECT_EQ(countOf(saved, "tipo: grupo"), shape.towers * shape.levels);
  for (const char* kind : {"tipo: vaso", "tipo: planta", "tipo: conjunto", "tipo: mesa"})
    EXPECT_EQ(countOf(saved, kind), shape.objects / 4) << kind;
  HeadlessEditor again;
  const double reload = secondsOf([&] { again.loadScene(saved); });
  EXPECT_EQ(serializeScene(again.context, again.scene.doc(), again.viewer), saved);

  std::printf("[ escala ] %zu objetos, %zu grupos: leitura %.2f s, gravação %.2f s, releitura %.2f s\n", objects,
              groups, load, save, reload);
}

TEST(Scale, AScaledDownBigSceneBuildsAndExportsEveryObject) {
  testing::BigSceneShape shape;
  shape.objects = 200;
  shape.towers = 4;
  const std::string text = testing::bigSceneText(shape);
  HeadlessEditor editor;
  editor.loadScene(text);

  GlbResult glb;
  const double build = secondsOf([&] { editor.sync(); });
  const double exportTime = secondsOf([&] { glb = editor.exportScene(); });
  ASSERT_TRUE(glb.ok()) << glb.error;
  ASSERT_GT(glb.bytes.size(), 12u);
  EXPECT_EQ(std::memcmp(glb.bytes.data(), "glTF", 4), 0);
  // Every object is a named node of the file, and so is every group.
  const std::string bytes(glb.bytes.begin(), glb.bytes.end());
  for (std::size_t i = 1; i <= shape.objects; ++i)
    ASSERT_EQ(countOf(bytes, "\"Objeto " + std::to_string(i) + "\""), 1u) << i;
  EXPECT_EQ(countOf(bytes, "\"Grupo 4.5\""), 1u);

  std::printf("[ escala ] %zu objetos: construção %.2f s, GLB %.2f s (%.1f MB)\n", shape.objects, build, exportTime,
              glb.bytes.size() / 1e6);
}

class DeepGroups : public clitest::CliFixture {
 protected:
  DeepGroups() : CliFixture("deep-groups") {}

  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return "'" + (dir / name).string() + "'";
  }
};

TEST_F(DeepGroups, AChainPastTheReadersNestingLimitIsRefusedWithItsMessage) {
  const clitest::Result r = run("resave " + write("fundo.yaml", testing::groupChainText(200)));
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, HasSubstr("Não consegui abrir fundo.yaml: "));
  EXPECT_THAT(r.err, HasSubstr("níveis aninhados demais (mais de 256)"));
  EXPECT_EQ(r.out, "");
}

TEST_F(DeepGroups, TheDeepestChainTheEditorMakesReadsAndWritesBack) {
  const clitest::Result first = run("resave " + write("funda.yaml", testing::groupChainText(kMaxGroupDepth)));
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(countOf(first.out, "tipo: grupo"), static_cast<std::size_t>(kMaxGroupDepth));
  const clitest::Result second = run("resave " + write("de-novo.yaml", first.out));
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
}

}  // namespace
}  // namespace mobris
