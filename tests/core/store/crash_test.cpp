// A process autosaving in a loop is killed at arbitrary moments; the stored
// scene must always be a whole document, one of the versions written, never
// a mix of two and never empty. MOBRIS_CRASH_ROUNDS sets the number of kills
// (100 by default; scripts/crash-autosave runs a long series).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/autosave.h"
#include "tests/core/scenefile/test_kinds.h"

namespace mobris {
namespace {

class NoTimer : public Timer {
 public:
  void start(int, std::function<void()>) override {}
  void stop() override {}
  bool active() const override { return false; }
};

// The note written with height i: the two fields of one save belong together.
std::size_t noteLength(long i) { return static_cast<std::size_t>(i * 97 % 20000); }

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
    pot->set(Config{{"height", static_cast<double>(i)}, {"nota", std::string(noteLength(i), 'a')}});
    keeper.saveNow();
    if (keeper.writes() == 0) _exit(5);
    if (i == 0) {
      char byte = 1;
      if (write(readyFd, &byte, 1) != 1) _exit(6);
    }
  }
}

int roundsAsked() {
  const char* text = std::getenv("MOBRIS_CRASH_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 100;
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
  const int rounds = roundsAsked();
  int broken = 0;
  for (int round = 0; round < rounds; ++round) {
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

    // Whatever is wrong with the store after this kill, counted once.
    std::string fault;
    PersistentStore store(file);
    std::optional<std::string> text;
    if (!store.ok()) fault = "the store does not open: " + store.lastError();
    else if (!(text = store.get(kSceneKey))) fault = "no scene in the store";
    if (fault.empty()) {
      EditorContext ctx;
      testing::registerTestKinds(ctx, true);
      SceneData data;
      try {
        data = parseScene(ctx, *text, [](const std::string&) {});
      } catch (const std::exception& e) {
        fault = std::string("the scene does not read: ") + e.what();
      }
      int pots = 0;
      if (fault.empty() && data.content.roots.size() != 3) fault = "the scene lost objects";
      for (const auto& [id, node] : data.content.nodes) {
        if (!fault.empty() || node->object->kind() != "pot") continue;
        ++pots;
        const double height = node->object->config().num("height", -1);
        const std::string note = node->object->config().str("nota");
        if (height < 0 || height != std::floor(height) || note.size() != noteLength(static_cast<long>(height)))
          fault = "the pot mixes two saves (height " + std::to_string(height) + ", note of " +
                  std::to_string(note.size()) + ")";
      }
      if (fault.empty() && pots != 1) fault = "the adjusted pot is missing";
    }
    EXPECT_EQ(fault, "");
    if (!fault.empty()) ++broken;
  }
  std::printf("%d kills during autosave, %d broken stores\n", rounds, broken);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mobris
