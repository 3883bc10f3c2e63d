// The store failing under the editor: a full disk, a read-only data folder, a
// store file that is not a database, a store locked by another process, and
// two editors autosaving into one folder. Each time the save says it failed,
// the scene in memory stays as it was, a copy written to a .yaml file still
// holds it, and the stored scene is the last one saved, never half of one.
//
// Faults that need a process of their own (a file-size limit, other user
// rights, a second connection holding a lock) run in a forked child that
// reports the first failed check through a pipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/autosave.h"
#include "tests/core/scenefile/test_kinds.h"
#include "tests/support/store_lock.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class NoTimer : public Timer {
 public:
  void start(int, std::function<void()>) override {}
  void stop() override {}
  bool active() const override { return false; }
};

fs::path freshDir(const char* name) {
  const char* base = std::getenv("MOBRIS_DATA_DIR");
  fs::path root = base && *base ? base : fs::temp_directory_path();
  fs::create_directories(root);
  std::string pattern = (root / (std::string(name) + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  return made ? fs::path(made) : root;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeGarbage(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 8192; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xff));
}

// The text a scene file reads back to, or the reader's message.
std::string reread(const std::string& text) {
  EditorContext ctx;
  testing::registerTestKinds(ctx, true);
  SceneStore scene(ctx);
  ViewerSettings viewer;
  try {
    applyScene(ctx, scene, viewer, text, [](const std::string&) {});
  } catch (const std::exception& e) {
    return std::string("erro: ") + e.what();
  }
  return serializeScene(ctx, scene.doc(), viewer);
}

// An editor's scene, kept by a keeper over the store at `file`; "Salvar cópia
// em .yaml…" writes to `copy`.
struct Editor {
  explicit Editor(const fs::path& file, fs::path copyTo = {})
      : store(file), copy(std::move(copyTo)) {
    testing::registerTestKinds(ctx, true);
    SceneHooks hooks;
    hooks.log = [](const std::string&) {};
    hooks.saveFile = [this](const SaveFileRequest& r) {
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      out << r.bytes;
      out.close();
      copyWritten = static_cast<bool>(out);
    };
    keeper = std::make_unique<SceneKeeper>(ctx, scene, viewer, &store, std::make_unique<NoTimer>(), hooks);
  }

  // Changes that make the document noticeably bigger, so a write needs new pages.
  void growScene(int pots) {
    for (int i = 0; i < pots; ++i) scene.add("pot", Pos3{double(i % 20), 0, double(i / 20)}, false);
    for (const auto& [id, node] : scene.nodes())
      if (node->object && node->object->kind() == "pot") {
        node->object->set(Config{{"nota", std::string(64 * 1024, 'n')}});
        break;
      }
  }

  EditorContext ctx;
  SceneStore scene{ctx};
  ViewerSettings viewer;
  PersistentStore store;
  fs::path copy;
  bool copyWritten = false;
  std::unique_ptr<SceneKeeper> keeper;
};

// Saves the grown scene while the store refuses it; the first failed check, or
// nothing when the failure was handled as it should be.
std::string failedSaveProblem(Editor& e) {
  e.growScene(150);
  const std::string inMemory = e.keeper->currentText();
  const int writes = e.keeper->writes();
  e.keeper->saveNow();
  const SaveStatus& s = e.keeper->saveStatus();
  if (e.keeper->writes() != writes) return "a gravação recusada contou como feita";
  if (s.error.empty()) return "sem erro no estado";
  if (s.notice.rfind("Não consegui salvar a cena neste computador (", 0) != 0)
    return "aviso inesperado: " + s.notice;
  if (s.status == "saved") return "o estado ainda diz salvo";
  if (e.keeper->currentText() != inMemory) return "a cena na memória mudou";
  e.keeper->saveCopy();
  if (!e.copyWritten) return "a cópia não foi escrita";
  if (readFile(e.copy) != inMemory) return "a cópia não é a cena";
  if (reread(readFile(e.copy)) != inMemory) return "a cópia não lê de volta a mesma cena";
  return "";
}

// The stored scene as a fresh connection sees it.
std::optional<std::string> storedScene(const fs::path& file) {
  PersistentStore store(file);
  return store.get(kSceneKey);
}

// A forked child running `body`; its answer comes back through a pipe.
struct Child {
  pid_t pid = -1;
  int answerFd = -1;
};

Child startChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exceção: ") + e.what();
    }
    answer = "=" + answer;
    const ssize_t done = write(fds[1], answer.data(), answer.size());
    close(fds[1]);
    _exit(done == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// The child's answer ("" for success), or what went wrong with the child.
std::string finishChild(const Child& child) {
  if (child.pid < 0) return "sem processo";
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = read(child.answerFd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  close(child.answerFd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (WIFSIGNALED(status)) return "o processo morreu com o sinal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "o processo saiu com " + std::to_string(WEXITSTATUS(status));
  if (answer.empty() || answer[0] != '=') return "sem resposta do processo";
  return answer.substr(1);
}

std::string inChild(const std::function<std::string()>& body) { return finishChild(startChild(body)); }

class StoreFaults : public ::testing::Test {
 protected:
  StoreFaults() : dir(freshDir("faults")), file(storePath(dir)), copy(dir / "copia.yaml") {}
  ~StoreFaults() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }

  // A store holding a saved scene; its text.
  std::string savedScene() {
    Editor e(file);
    e.keeper->restoreScene();
    e.keeper->startAutosave(true);
    e.keeper->saveNow();
    EXPECT_EQ(e.keeper->writes(), 1);
    return *e.keeper->lastWritten();
  }

  fs::path dir, file, copy;
};

TEST_F(StoreFaults, AFullDiskFailsTheSaveKeepsTheStoredSceneAndLetsALaterSaveThrough) {
  const std::string saved = savedScene();
  const std::string problem = inChild([&]() -> std::string {
    Editor e(file, copy);
    if (!e.keeper->restoreScene()) return "a cena guardada não voltou";
    e.keeper->startAutosave(false);
    // No file may grow past the biggest one in the folder now, as on a disk
    // with no room left; the write fails instead of the process being stopped.
    signal(SIGXFSZ, SIG_IGN);
    rlimit open{};
    getrlimit(RLIMIT_FSIZE, &open);
    std::uintmax_t biggest = 0;
    for (const auto& entry : fs::directory_iterator(dir)) biggest = std::max(biggest, entry.file_size());
    rlimit full = open;
    full.rlim_cur = biggest;
    if (setrlimit(RLIMIT_FSIZE, &full) != 0) return "sem limite de tamanho";
    e.growScene(150);
    const std::string inMemory = e.keeper->currentText();
    e.keeper->saveNow();
    const SaveStatus& s = e.keeper->saveStatus();
    if (e.keeper->writes() != 0) return "a gravação recusada contou como feita";
    if (s.error.empty()) return "sem erro no estado";
    if (s.notice.rfind("Não consegui salvar a cena neste computador (", 0) != 0) return "aviso: " + s.notice;
    if (s.status == "saved") return "o estado ainda diz salvo";
    if (e.keeper->currentText() != inMemory) return "a cena na memória mudou";
    if (storedScene(file) != saved) return "a cena guardada mudou";
    // The copy goes to another disk, one with room.
    setrlimit(RLIMIT_FSIZE, &open);
    e.keeper->saveCopy();
    if (!e.copyWritten || readFile(copy) != inMemory) return "a cópia não é a cena";
    if (reread(readFile(copy)) != inMemory) return "a cópia não lê de volta a mesma cena";
    // Room again: the next save goes through.
    e.keeper->saveNow();
    if (e.keeper->writes() != 1 || !e.keeper->saveStatus().error.empty())
      return "a gravação seguinte falhou: " + e.keeper->saveStatus().error;
    if (storedScene(file) != inMemory) return "a gravação seguinte não ficou guardada";
    return "";
  });
  EXPECT_EQ(problem, "");
  const std::optional<std::string> stored = storedScene(file);
  ASSERT_TRUE(stored);
  EXPECT_THAT(reread(*stored), ::testing::Not(StartsWith("erro")));
}

TEST_F(StoreFaults, AReadOnlyDataFolderRestoresTheSceneAndReportsEverySave) {
  const std::string saved = savedScene();
  const fs::path copies = freshDir("copias");
  fs::permissions(copies, fs::perms::all);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const auto& entry : fs::directory_iterator(dir))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.parent_path(), fs::perms::others_exec, fs::perm_options::add);

  const std::string problem = inChild([&]() -> std::string {
    // Root writes through any permission: run as an ordinary user when possible.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: root sem outro usuário";
    const fs::path probe = dir / "sonda";
    if (std::ofstream(probe)) {
      fs::remove(probe);
      return "skip: a pasta sem permissão de escrita ainda aceita arquivos";
    }
    Editor e(file, copies / "copia.yaml");
    if (!e.keeper->restoreScene()) return "a cena guardada não voltou: " + e.keeper->saveStatus().error;
    if (e.keeper->currentText() != saved) return "a cena restaurada difere";
    e.keeper->startAutosave(false);
    return failedSaveProblem(e);
  });
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::directory_iterator(dir)) fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(copies, ec);
  if (problem.rfind("skip: ", 0) == 0) GTEST_SKIP() << problem.substr(6);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(storedScene(file), saved);
}

TEST_F(StoreFaults, AStoreFileOfGarbageAtStartIsReportedAndLeftAsItWas) {
  writeGarbage(file);
  Editor e(file, copy);
  EXPECT_FALSE(e.keeper->restoreScene());
  EXPECT_FALSE(e.keeper->saveStatus().error.empty());
  e.keeper->startAutosave(true);
  EXPECT_EQ(failedSaveProblem(e), "");
  EXPECT_EQ(fs::file_size(file), 8192u);
}

TEST_F(StoreFaults, AStoreFileReplacedByGarbageWhileOpenIsReported) {
  savedScene();
  Editor e(file, copy);
  ASSERT_TRUE(e.keeper->restoreScene());
  e.keeper->startAutosave(false);
  // Another program puts a file of its own where the store was.
  const fs::path other = dir / "outro";
  writeGarbage(other);
  fs::rename(other, file);
  EXPECT_EQ(failedSaveProblem(e), "");
  EXPECT_EQ(fs::file_size(file), 8192u);
}

TEST_F(StoreFaults, AStoreFileDeletedWhileOpenIsMadeAgainByTheNextSave) {
  savedScene();
  Editor e(file, copy);
  ASSERT_TRUE(e.keeper->restoreScene());
  e.keeper->startAutosave(false);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  e.growScene(10);
  e.keeper->saveNow();
  EXPECT_EQ(e.keeper->writes(), 1);
  EXPECT_EQ(e.keeper->saveStatus().status, "saved");
  EXPECT_EQ(storedScene(file), e.keeper->currentText());
}

TEST_F(StoreFaults, AStoreLockedByAnotherProcessFailsTheSaveUntilTheLockIsGone) {
  const std::string saved = savedScene();
  testing::StoreLockHolder holder(file.string());
  ASSERT_TRUE(holder.locked()) << "the other process did not take the lock";

  Editor e(file, copy);
  ASSERT_TRUE(e.keeper->restoreScene());  // readers are not held up
  e.keeper->startAutosave(false);
  EXPECT_EQ(failedSaveProblem(e), "");
  EXPECT_THAT(e.keeper->saveStatus().error, HasSubstr("locked"));
  EXPECT_EQ(storedScene(file), saved);

  EXPECT_TRUE(holder.release());
  e.keeper->saveNow();
  EXPECT_EQ(e.keeper->writes(), 1);
  EXPECT_TRUE(e.keeper->saveStatus().error.empty());
  EXPECT_EQ(e.keeper->saveStatus().status, "saved");
  EXPECT_EQ(storedScene(file), e.keeper->currentText());
}

TEST_F(StoreFaults, TwoEditorsAutosavingIntoOneFolderLeaveAWholeStore) {
  savedScene();
  auto autosaveFor = [&](int who) {
    return [&, who]() -> std::string {
      Editor e(file);
      e.keeper->restoreScene();
      e.keeper->startAutosave(false);
      ObjectPtr pot;
      for (const auto& [id, node] : e.scene.nodes())
        if (node->object && node->object->kind() == "pot") pot = node->object;
      if (!pot) return "sem vaso";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      int written = 0;
      for (long i = 0; std::chrono::steady_clock::now() < end; ++i) {
        pot->set(Config{{"height", double(i)}, {"nota", std::string(std::size_t(i * 131 % 9000), char('a' + who))}});
        if (i % 7 == 0) e.scene.add("plant", Pos3{double(i % 5), 0, double(who)}, false);
        e.keeper->saveNow();
        written = e.keeper->writes();
      }
      return written > 0 ? "" : "nenhuma gravação passou";
    };
  };
  const Child first = startChild(autosaveFor(1));
  const Child second = startChild(autosaveFor(2));
  EXPECT_EQ(finishChild(first), "");
  EXPECT_EQ(finishChild(second), "");

  PersistentStore store(file);
  ASSERT_TRUE(store.ok()) << store.lastError();
  const std::optional<std::string> stored = store.get(kSceneKey);
  ASSERT_TRUE(stored);
  EXPECT_EQ(reread(*stored), *stored);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

}  // namespace
}  // namespace mobris
