// A store that refuses the scene: the status bar says so, and never shows the
// scene as saved while it is not, not even once the notice is closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/store.h"
#include "shell_fixture.h"
#include "tests/support/store_lock.h"

namespace mobris::testing {
namespace {

const QString kFailure = "Não consegui salvar a cena neste computador (";

class SaveFailure : public ShellTest {
 protected:
  std::filesystem::path storeFile() const { return storePath(dataDir_->path().toStdString()); }
};

TEST_F(SaveFailure, AStoreFileOfGarbageShowsTheFailureInTheStatusBar) {
  {
    std::ofstream out(storeFile(), std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 37) & 0xff));
  }
  startShell();
  addPots(3);
  shell_->keeper().saveNow();
  EXPECT_TRUE(window().statusSave().startsWith(kFailure)) << window().statusSave().toStdString();
  EXPECT_EQ(scene().roots().size(), 3u);

  shell_->keeper().status().dismissNotice();
  EXPECT_EQ(window().statusSave(), "");
  EXPECT_EQ(std::filesystem::file_size(storeFile()), 4096u);
}

TEST_F(SaveFailure, ALockedStoreAfterASaveNoLongerShowsTheSceneAsSaved) {
  startShell();
  addPots(2);
  shell_->keeper().saveNow();
  ASSERT_EQ(window().statusSave(), "✓ Salvo neste computador");

  // Another process holds the store's write lock until its pipe closes.
  StoreLockHolder holder(storeFile().string());
  ASSERT_TRUE(holder.locked());

  addPots(4);
  shell_->keeper().saveNow();
  EXPECT_TRUE(window().statusSave().startsWith(kFailure)) << window().statusSave().toStdString();
  shell_->keeper().status().dismissNotice();
  EXPECT_EQ(window().statusSave(), "");

  EXPECT_TRUE(holder.release());
  shell_->keeper().saveNow();
  EXPECT_EQ(window().statusSave(), "✓ Salvo neste computador");
  EXPECT_EQ(scene().roots().size(), 4u);
}

}  // namespace
}  // namespace mobris::testing
