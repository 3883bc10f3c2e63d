/*
 * Tests how SceneKeeper saves, restores, opens and copies scenes. The fixture drives it with a
 * hand-moved FakeTimer and FakeClock, a PersistentStore in a fresh temporary folder, and hooks
 * that record every confirm question, message box, save-copy request and log line. A change to
 * what the scene file holds starts the keeper's timer, and each later change starts it again.
 * FakeTimer::advance moves the clock one millisecond at a time, so a save fires at exactly its due
 * millisecond; the tests then read `writes()`, `saveStatus()` and the stored text to see whether,
 * when and what was written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/autosave.h"
#include "tests/core/scenefile/test_kinds.h"

namespace mobris {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Milliseconds read by the keeper through `hooks.now` and moved only by FakeTimer::advance.
struct FakeClock {
  std::int64_t now = 1'700'000'000'000;
};

// A single-shot timer driven by hand.
class FakeTimer : public Timer {
 public:
  explicit FakeTimer(FakeClock& clock) : clock_(clock) {}
  // A new start replaces any pending due time, so each restart pushes the save later. `starts`
  // counts the calls.
  void start(int ms, std::function<void()> fire) override {
    due_ = clock_.now + ms;
    fire_ = std::move(fire);
    ++starts;
  }
  void stop() override { due_.reset(); }
  bool active() const override { return due_.has_value(); }
  // Moves time forward in steps of one millisecond, firing when due.
  void advance(int ms) {
    for (int i = 0; i < ms; ++i) {
      ++clock_.now;
      // Fires on the millisecond when the clock reaches the due time, not earlier.
      if (due_ && *due_ <= clock_.now) {
        // The due time is cleared before the callback runs, so the callback may start the timer
        // again. Calling a copy means a start() made inside the callback cannot overwrite the
        // function while it runs.
        due_.reset();
        auto fire = fire_;
        fire();
      }
    }
  }
  int starts = 0;

 private:
  FakeClock& clock_;
  std::optional<std::int64_t> due_;
  std::function<void()> fire_;
};

// A fresh data folder for each test.
std::filesystem::path freshDataDir() {
  // MOBRIS_DATA_DIR, if set and not empty, is used as the base folder instead of the system
  // temporary folder.
  const char* base = std::getenv("MOBRIS_DATA_DIR");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  std::string pattern = (root / "autosave-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place. If it fails, the base folder itself is returned.
  char* made = mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : root;
}

class AutosaveTest : public ::testing::Test {
 protected:
  // `dir` is declared before `store`, so it is ready when storePath(dir) runs.
  AutosaveTest() : dir(freshDataDir()), store(storePath(dir)) {
    testing::registerTestKinds(ctx, true);
    auto t = std::make_unique<FakeTimer>(clock);
    // A raw pointer is kept to drive the timer after ownership moves into the keeper. It is valid
    // only while `keeper` lives.
    timer = t.get();
    SceneHooks hooks;
    // Records each question and returns `answer`, which tests set to false to decline.
    hooks.confirm = [this](const std::string& q) {
      questions.push_back(q);
      return answer;
    };
    hooks.messageBox = [this](const std::string& m) { boxes.push_back(m); };
    hooks.saveFile = [this](const SaveFileRequest& r) { copies.push_back(r); };
    hooks.now = [this] { return clock.now; };
    hooks.log = [this](const std::string& l) { diag.push_back(l); };
    keeper = std::make_unique<SceneKeeper>(ctx, scene, viewer, &store, std::move(t), hooks);
  }
  ~AutosaveTest() override {
    // The keeper refers to the fixture's scene, store and viewer, so it is destroyed before the
    // folder is deleted.
    keeper.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Gives an empty string when nothing is stored under the scene key.
  std::string stored() { return store.get(kSceneKey).value_or(""); }
  ObjectPtr objectOf(const std::string& kind) {
    for (const auto& [id, n] : scene.nodes())
      if (!n->isGroup() && n->object->kind() == kind) return n->object;
    return nullptr;
  }
  std::string writeFile(const std::string& name, const std::string& text) {
    auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  FakeClock clock;
  std::filesystem::path dir;
  PersistentStore store;
  EditorContext ctx;
  SceneStore scene{ctx};
  ViewerSettings viewer;
  FakeTimer* timer = nullptr;
  bool answer = true;
  std::vector<std::string> questions, boxes, diag;
  std::vector<SaveFileRequest> copies;
  std::unique_ptr<SceneKeeper> keeper;
};

TEST_F(AutosaveTest, SavingTwiceWithoutChangesWritesOnce) {
  scene.seedDefaults();
  keeper->startAutosave(true);
  // The second call finds the text already written, so `writes` stays at 1.
  keeper->saveNow();
  keeper->saveNow();
  EXPECT_EQ(keeper->writes(), 1);
  EXPECT_EQ(stored(), keeper->currentText());
  EXPECT_EQ(keeper->saveStatus().status, "saved");
  EXPECT_EQ(keeper->saveStatus().where, "navegador");
  EXPECT_EQ(keeper->saveStatus().at, clock.now);
}

TEST_F(AutosaveTest, ContinuousChangesWriteOnceAfterTheLastOne) {
  scene.seedDefaults();
  keeper->startAutosave(false);
  ObjectPtr pot = objectOf("pot");
  // Each change every 20 ms restarts the 400 ms timer. The last change is at t = 1980, with height
  // 0.1 + 1980 / 10000 = 0.298.
  for (int t = 0; t < 2000; t += 20) {  // a slider dragged for two seconds
    pot->set(Config{{"height", 0.1 + t / 10000.0}});
    timer->advance(20);
  }
  EXPECT_EQ(keeper->writes(), 0);
  // Together with the loop's last 20 ms this is 399 ms, one short of the due time.
  timer->advance(379);  // 399 ms after the last change
  EXPECT_EQ(keeper->writes(), 0);
  timer->advance(1);
  EXPECT_EQ(keeper->writes(), 1);
  EXPECT_THAT(stored(), HasSubstr("height: 0.2980"));
  timer->advance(5000);
  EXPECT_EQ(keeper->writes(), 1);
}

TEST_F(AutosaveTest, StartingWithoutSaveFirstWritesOnlyAfterAChange) {
  scene.seedDefaults();
  keeper->startAutosave(false);
  timer->advance(1000);
  EXPECT_EQ(keeper->writes(), 0);
  EXPECT_EQ(keeper->saveStatus().status, "idle");
  // Without an initial save the keeper writes only after a change, even when asked to save now.
  keeper->saveNow();  // nothing changed since the start
  EXPECT_EQ(keeper->writes(), 0);
}

TEST_F(AutosaveTest, OnlyWhatTheFileHoldsSchedulesASave) {
  scene.seedDefaults();
  keeper->startAutosave(false);
  const std::string potId = scene.roots().at(1);
  struct Case {
    const char* what;
    std::function<void()> change;
    bool saves;
  };
  const std::vector<Case> cases = {
      {"selection", [&] { scene.select({potId}); }, false},
      {"extent", [&] { scene.setExtent(potId, Extent{0.2, 0.3, 0, 100}); }, false},
      {"join target", [&] { scene.setJoinTarget(potId); }, false},
      {"fit", [&] { scene.fit(); }, false},
      {"stats", [&] { objectOf("pot")->setStats(Stats{}); }, false},
      {"camera", [&] { scene.setCamera(CameraRecord{{1, 2, 3}, {0, 0, 0}}); }, true},
      {"grid", [&] { scene.setGrid(0.25); }, true},
      {"snap", [&] { scene.setSnap(Snap::Free); }, true},
      {"position", [&] { scene.setPositions({{potId, Pos3{2, 0, 0}}}); }, true},
      {"viewer", [&] { viewer.set(Record{{"wireframe", true}}); }, true},
      {"style", [&] { ctx.style.apply("lowpoly"); }, true},
      {"object lock", [&] { objectOf("pot")->setLock("type", "cactos"); }, true},
      {"composite part",
       [&] { objectOf("combo")->parts()->at("plant")->set(Config{{"leaves", 42}}); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = keeper->writes();
    c.change();
    // Only changes to what the file holds start the timer. Selection, extents, join target, fit
    // and stats do not.
    EXPECT_EQ(timer->active(), c.saves);
    // Lets any pending save finish, so the next case starts with the timer idle.
    timer->advance(400);
    EXPECT_EQ(keeper->writes(), before + (c.saves ? 1 : 0));
  }
}

TEST_F(AutosaveTest, ObjectsAreObservedWhileTheyAreInTheScene) {
  scene.seedDefaults();
  keeper->startAutosave(false);
  const std::string potId = scene.roots().at(1);
  ObjectPtr pot = scene.node(potId)->object;
  const auto watchers = pot->observerCount();
  scene.remove(IdList{potId});
  // Removing the pot was a change, so this lets that save run. The keeper also stops watching the
  // pot.
  timer->advance(400);
  EXPECT_EQ(pot->observerCount(), watchers - 1);
  const int writes = keeper->writes();
  pot->set(Config{{"height", 3}});  // no longer in the scene
  EXPECT_FALSE(timer->active());

  // A composite that swaps a part: the new part is observed, the old one is not.
  auto* combo = dynamic_cast<testing::TestCombo*>(objectOf("combo").get());
  ASSERT_NE(combo, nullptr);
  ObjectPtr oldPlant = combo->parts()->at("plant");
  ObjectPtr newPlant = ctx.registry.generatorFor("plant")->create("nova");
  // Swapping a part is itself a saved change. The keeper moves its watch from the old part to the
  // new one.
  combo->replacePart("plant", newPlant);
  timer->advance(400);
  EXPECT_EQ(keeper->writes(), writes + 1);
  oldPlant->set(Config{{"leaves", 1}});
  EXPECT_FALSE(timer->active());
  newPlant->set(Config{{"leaves", 1}});
  EXPECT_TRUE(timer->active());
}

TEST_F(AutosaveTest, RestoreAppliesTheStoredScene) {
  EXPECT_EQ(keeper->saveStatus().status, "idle");
  store.set(kSceneKey, "objetos:\n  - {tipo: vaso, nome: Vaso 7, seed: abc}\n");
  EXPECT_TRUE(keeper->restoreScene());
  ASSERT_EQ(scene.roots().size(), 1u);
  EXPECT_EQ(scene.node(scene.roots()[0])->name, "Vaso 7");
  // A restored scene counts as already saved in the browser store.
  EXPECT_EQ(keeper->saveStatus().status, "saved");
  EXPECT_EQ(keeper->saveStatus().where, "navegador");
  EXPECT_TRUE(keeper->saveStatus().notice.empty());
}

TEST_F(AutosaveTest, NothingStoredStartsTheDefaultScene) {
  for (const char* text : {"", "  \n\t"}) {
    if (*text) store.set(kSceneKey, text);
    // Each call that finds nothing usable seeds the defaults, so two calls leave the three
    // defaults twice.
    EXPECT_FALSE(keeper->restoreScene());
    EXPECT_TRUE(keeper->saveStatus().notice.empty());
  }
  EXPECT_EQ(scene.roots().size(), 6u);  // combo, pot and plant, twice
}

TEST_F(AutosaveTest, UnreadableStoredSceneIsReplacedByANewOne) {
  store.set(kSceneKey, "objetos:\n  a: 1\n");
  EXPECT_FALSE(keeper->restoreScene());
  EXPECT_EQ(keeper->saveStatus().notice,
            "A cena do navegador tem um erro (o arquivo não tem a lista \"objetos\"); ela foi ignorada. "
            "Comecei uma cena nova.");
  // The same reason goes to the log once, through `hooks.log`.
  EXPECT_THAT(diag, ElementsAre("Não consegui ler a cena (navegador): o arquivo não tem a lista \"objetos\""));
  EXPECT_EQ(scene.roots().size(), 3u);
  keeper->startAutosave(true);
  timer->advance(400);
  EXPECT_EQ(stored(), keeper->currentText());

  // Only the first line of a longer message is quoted.
  keeper->status().dismissNotice();
  store.set(kSceneKey, "objetos: [\n");
  keeper->restoreScene();
  EXPECT_THAT(keeper->saveStatus().notice, StartsWith("A cena do navegador tem um erro (linha"));
  EXPECT_THAT(keeper->saveStatus().notice, HasSubstr("); ela foi ignorada. Comecei uma cena nova."));
}

// The stored scene that could not be opened is not lost to the first save:
// its text is kept in a file beside the store, and the user is told where.
TEST_F(AutosaveTest, AStoredSceneThatWasNotRestoredIsCopiedBeforeItIsWrittenOver) {
  const std::string broken = "objetos:\n  a: 1\n# feito à mão\n";
  store.set(kSceneKey, broken);
  EXPECT_FALSE(keeper->restoreScene());
  keeper->status().dismissNotice();
  keeper->startAutosave(true);
  timer->advance(400);
  EXPECT_EQ(stored(), keeper->currentText());
  // The copy's file name carries the clock time of the save that replaced the stored text.
  const auto copy = dir / ("cena-guardada-" + std::to_string(clock.now) + ".yaml");  // the time of the save
  ASSERT_TRUE(std::filesystem::exists(copy));
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
  EXPECT_EQ(keeper->saveStatus().notice,
            "A cena guardada antes não pôde ser aberta; uma cópia dela ficou em " + copy.string() + ".");
  EXPECT_EQ(keeper->saveStatus().status, "saved");

  // Only once: later saves write over the new scene alone.
  scene.add("pot");
  timer->advance(400);
  std::size_t copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    copies += e.path().filename().string().rfind("cena-guardada-", 0) == 0;
  EXPECT_EQ(copies, 1u);

  // A scene that was restored is written over without a copy.
  keeper->restoreScene();
  scene.add("pot");
  timer->advance(400);
  copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    copies += e.path().filename().string().rfind("cena-guardada-", 0) == 0;
  EXPECT_EQ(copies, 1u);
}

TEST_F(AutosaveTest, ClosingWritesPendingChangesWithoutStatus) {
  scene.seedDefaults();
  keeper->startAutosave(false);
  // Nothing pending, so closing writes nothing.
  keeper->windowClosing();
  EXPECT_EQ(keeper->writes(), 0);
  scene.setGrid(0.5);
  // A pending change is written at once on close, the timer stops, and the status is left at
  // "idle".
  keeper->windowClosing();
  EXPECT_EQ(keeper->writes(), 1);
  EXPECT_EQ(keeper->saveStatus().status, "idle");
  EXPECT_FALSE(timer->active());
}

TEST_F(AutosaveTest, OpeningAFileAsksReplacesAndIsRecorded) {
  scene.seedDefaults();
  keeper->startAutosave(false);
  const std::string path = writeFile("sala.yaml", "objetos:\n  - {tipo: planta, seed: abc}\n");

  answer = false;
  // A declined question leaves the scene as it was and returns false.
  EXPECT_FALSE(keeper->openSceneFile(path));
  EXPECT_THAT(questions, ElementsAre("Abrir sala.yaml? A cena atual será substituída (salve um .yaml antes "
                                     "se quiser guardá-la)."));
  EXPECT_EQ(scene.roots().size(), 3u);

  answer = true;
  EXPECT_TRUE(keeper->openSceneFile(path));
  ASSERT_EQ(scene.roots().size(), 1u);
  EXPECT_EQ(scene.node(scene.roots()[0])->name, "Planta");
  timer->advance(400);
  EXPECT_EQ(stored(), keeper->currentText());
}

TEST_F(AutosaveTest, AnUnreadableFileLeavesTheSceneUntouched) {
  scene.seedDefaults();
  const std::string before = keeper->currentText();
  struct Case {
    std::string path;
    std::string notice;
  };
  const Case cases[] = {
      {writeFile("ruim.yml", "objetos: {}\n"), "Não consegui abrir ruim.yml: o arquivo não tem a lista \"objetos\""},
      {(dir / "nada.yaml").string(), "Não consegui abrir nada.yaml: o arquivo não existe"},
      {writeFile("binario.yaml", std::string("\x00\xff\xfe objetos", 10)), "Não consegui abrir binario.yaml: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(keeper->openSceneFile(c.path));
    EXPECT_THAT(keeper->saveStatus().notice, StartsWith(c.notice));
    // A failed open leaves the scene text exactly as it was.
    EXPECT_EQ(keeper->currentText(), before);
  }
}

TEST_F(AutosaveTest, NewSceneKeepsSettingsAndSeedsTheDefaults) {
  keeper->restoreScene();
  scene.setGrid(0.25);
  scene.setCamera(CameraRecord{{1, 1, 1}, {0, 0, 0}});
  viewer.set(Record{{"wireframe", true}});
  ctx.style.apply("suave");
  scene.add("pot");
  EXPECT_TRUE(keeper->newScene());
  EXPECT_THAT(questions, ElementsAre("Começar uma cena nova? A cena atual será substituída (salve um .yaml "
                                     "antes se quiser guardá-la)."));
  EXPECT_EQ(scene.roots().size(), 3u);
  // The counters start again. The grid, viewer and style are kept, and the camera is cleared.
  EXPECT_EQ(scene.node(scene.roots()[1])->name, "Vaso 1");  // counters start again
  EXPECT_DOUBLE_EQ(scene.grid(), 0.25);
  EXPECT_FALSE(scene.camera());
  EXPECT_TRUE(viewer.wireframe());
  EXPECT_EQ(ctx.style.preset(), "suave");
}

TEST_F(AutosaveTest, TemplatesAskAndReportErrorsInAMessageBox) {
  scene.seedDefaults();
  SceneTemplate bad{"ruim", "Sala ruim", "", "objetos: 3\n", "sala"};
  EXPECT_FALSE(keeper->openTemplate(bad));
  EXPECT_THAT(questions, ElementsAre("Abrir o modelo \"Sala ruim\"? A cena atual será substituída (salve um "
                                     ".yaml antes se quiser guardá-la)."));
  // A template error goes to a message box through `hooks.messageBox`, not to the status notice.
  EXPECT_THAT(boxes, ElementsAre("O modelo tem um erro: o arquivo não tem a lista \"objetos\""));
  EXPECT_EQ(scene.roots().size(), 3u);
  SceneTemplate good{"boa", "Sala boa", "", "objetos:\n  - {tipo: vaso, seed: a}\n", "sala"};
  EXPECT_TRUE(keeper->openTemplate(good));
  EXPECT_EQ(scene.roots().size(), 1u);
}

TEST_F(AutosaveTest, SaveCopyHandsTheDocumentToTheHost) {
  scene.seedDefaults();
  keeper->saveCopy();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].suggestedName, "cena.yaml");
  EXPECT_EQ(copies[0].bytes, keeper->currentText());
  EXPECT_EQ(copies[0].filterName, "Cena do Mobris");
  EXPECT_THAT(copies[0].extensions, ElementsAre("yaml", "yml"));
  // Handing a copy to the host does not write the store or change the save status.
  EXPECT_EQ(keeper->saveStatus().status, "idle");
}

TEST(AutosaveFailure, AFailingStoreIsReportedAndRetried) {
  // A data folder that cannot be created: its parent is a regular file.
  std::filesystem::path dir = freshDataDir();
  std::ofstream(dir / "arquivo") << "x";
  // `dir / "arquivo"` is a regular file, so the store's folder under it cannot be created.
  PersistentStore broken(storePath(dir / "arquivo" / "dados"));
  ASSERT_FALSE(broken.ok());

  EditorContext ctx;
  testing::registerTestKinds(ctx);
  SceneStore scene(ctx);
  ViewerSettings viewer;
  FakeClock clock;
  auto t = std::make_unique<FakeTimer>(clock);
  FakeTimer* timer = t.get();
  SceneHooks hooks;
  hooks.log = [](const std::string&) {};
  SceneKeeper keeper(ctx, scene, viewer, &broken, std::move(t), hooks);
  EXPECT_FALSE(keeper.restoreScene());
  EXPECT_FALSE(keeper.saveStatus().error.empty());
  keeper.startAutosave(true);
  timer->advance(400);
  EXPECT_EQ(keeper.writes(), 0);
  EXPECT_EQ(keeper.saveStatus().status, "idle");  // never shown as saved
  EXPECT_THAT(keeper.saveStatus().notice, StartsWith("Não consegui salvar a cena neste computador ("));
  keeper.status().dismissNotice();
  scene.setGrid(0.5);
  timer->advance(400);
  // The notice is not raised again for the same failure. `lastWritten` stays empty, so every later
  // save tries to write again.
  EXPECT_TRUE(keeper.saveStatus().notice.empty());  // the same failure is not raised again
  EXPECT_FALSE(keeper.lastWritten());               // so the next save tries again
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mobris
