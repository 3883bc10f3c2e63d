// A process autosaving in a loop is killed at arbitrary moments; the stored
// scene must always be a whole document, old or new.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "editor/core/autosave.h"
#include "tests/editor/core/scenefile/test_kinds.h"

namespace mobris {
namespace {

class NoTimer : public Timer {
 public:
  void start(int, std::function<void()>) override {}
  void stop() override {}
  bool active() const override { return false; }
};

// Runs in the child: saves a changing scene for ever, telling the parent after the first write.
[[noreturn]] void autosaveForever(const std::filesystem::path& file, int readyFd) {
  EditorContext ctx;
  testing::registerTestKinds(ctx, true);
  SceneStore scene(ctx);
  ViewerSettings viewer;
  PersistentStore store(file);
  if (!store.ok()) _exit(3);
  SceneHooks hooks;
  hooks.log = [](const std::string&) {};
  SceneKeeper keeper(ctx, scene, viewer, &store, std::make_unique<NoTimer>(), hooks);
  keeper.restoreScene();
  keeper.startAutosave(true);
  ObjectPtr pot;
  for (const auto& [id, n] : scene.nodes())
    if (n->object && n->object->kind() == "pot") pot = n->object;
  if (!pot) _exit(4);
  for (long i = 0;; ++i) {
    // Texts of varying length, so writes touch a varying number of pages.
    pot->set(Config{{"height", static_cast<double>(i)}, {"nota", std::string(static_cast<std::size_t>(i * 97 % 20000), 'a')}});
    keeper.saveNow();
    if (keeper.writes() == 0) _exit(5);
    if (i == 0) {
      char byte = 1;
      if (write(readyFd, &byte, 1) != 1) _exit(6);
    }
  }
}

TEST(StoreCrash, KilledWritersLeaveAWholeScene) {
  const char* base = std::getenv("MOBRIS_DATA_DIR");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  std::string pattern = (root / "crash-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir(pattern);
  const std::filesystem::path file = storePath(dir);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  int pots = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      autosaveForever(file, fds[1]);
    }
    close(fds[1]);
    char byte = 0;
    const bool started = read(fds[0], &byte, 1) == 1;
    close(fds[0]);
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the writer stopped before its first save (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    PersistentStore store(file);
    ASSERT_TRUE(store.ok()) << store.lastError();
    std::optional<std::string> text = store.get(kSceneKey);
    ASSERT_TRUE(text);
    EditorContext ctx;
    testing::registerTestKinds(ctx, true);
    SceneData data;
    ASSERT_NO_THROW(data = parseScene(ctx, *text, [](const std::string&) {}));
    ASSERT_EQ(data.content.roots.size(), 3u);
    // The adjusted pot of some save, with both of its adjustments.
    for (const auto& [id, node] : data.content.nodes) {
      if (node->object->kind() != "pot") continue;
      ++pots;
      EXPECT_GE(node->object->config().num("height", -1), 0);
      EXPECT_TRUE(node->object->config().has("nota"));
    }
  }
  EXPECT_EQ(pots, 30);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mobris
