/*
 * Tests PersistentStore directly: whole texts kept under keys, values shared between connections
 * and kept after they close, pack records returned in id order, and how a broken file or an
 * uncreatable folder is reported. Each StoreTest gets its own folder, made by freshDir and removed
 * by the destructor, so no test sees another's database. The last test checks how dataDir and
 * storePath follow the environment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/store.h"

namespace mobris {
namespace {

using ::testing::ElementsAre;

// The folder goes under MOBRIS_DATA_DIR when it is set and non-empty, else under the system temp
// folder. mkdtemp replaces the XXXXXX with a unique suffix; if it fails, the root itself is
// returned.
std::filesystem::path freshDir(const char* name) {
  const char* base = std::getenv("MOBRIS_DATA_DIR");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  std::string pattern = (root / (std::string(name) + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : root;
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : dir(freshDir("store")) {}
  ~StoreTest() override {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

TEST_F(StoreTest, KeepsWholeTextsUnderTheirKeys) {
  PersistentStore store(storePath(dir));
  ASSERT_TRUE(store.ok()) << store.lastError();
  EXPECT_EQ(store.get(kSceneKey), std::nullopt);

  // The cases are the empty text, multibyte UTF-8, an embedded NUL (the length-3 constructor keeps
  // it) and 1 MiB. Each one overwrites the last under the same key.
  const std::string texts[] = {"", "objetos: []\n", "ação — 🌱", std::string("a\0b", 3),
                               std::string(1 << 20, 'x')};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(store.set(kSceneKey, text));
    EXPECT_EQ(store.get(kSceneKey), text);
  }
  // Keys are data, never SQL.
  const std::string odd = "x'); DROP TABLE configuracoes; --";
  EXPECT_TRUE(store.set(odd, "1"));
  EXPECT_TRUE(store.set(kInterfaceKey, "{\"leftOpen\":true}"));
  EXPECT_EQ(store.get(odd), "1");
  EXPECT_TRUE(store.remove(odd));
  EXPECT_EQ(store.get(odd), std::nullopt);
  EXPECT_EQ(store.get(kInterfaceKey), "{\"leftOpen\":true}");
}

// a and b are open at the same time, so each must see the other's write. again opens after both
// are gone at the end of the block.
TEST_F(StoreTest, ValuesOutliveTheConnectionAndAreSharedBetweenConnections) {
  {
    PersistentStore a(storePath(dir));
    ASSERT_TRUE(a.set(kClosedLibraryKey, "[\"essentials\"]"));
    PersistentStore b(storePath(dir));
    EXPECT_EQ(b.get(kClosedLibraryKey), "[\"essentials\"]");
    ASSERT_TRUE(b.set(kClosedLibraryKey, "[]"));
    EXPECT_EQ(a.get(kClosedLibraryKey), "[]");
  }
  PersistentStore again(storePath(dir));
  EXPECT_EQ(again.get(kClosedLibraryKey), "[]");
}

TEST_F(StoreTest, PackRecordsComeInAscendingIdOrder) {
  PersistentStore store(storePath(dir));
  EXPECT_TRUE(store.storedPacks().empty());
  ASSERT_TRUE(store.storePack("modern-cozy", "{\"v\":1}"));
  ASSERT_TRUE(store.storePack("aaa", "{}"));
  // Storing an existing id replaces its record. That is why the list holds two records, with "aaa"
  // first although it was stored second.
  ASSERT_TRUE(store.storePack("modern-cozy", "{\"v\":2}"));
  EXPECT_THAT(store.storedPacks(),
              ElementsAre(PackRecord{"aaa", "{}"}, PackRecord{"modern-cozy", "{\"v\":2}"}));
  EXPECT_EQ(store.get("aaa"), std::nullopt);  // the two stores are separate
}

TEST_F(StoreTest, ACorruptFileGivesDefaultsAndRefusesWrites) {
  {
    // The block closes the stream, so all 4096 bytes are on disk before the store opens the file.
    std::ofstream out(storePath(dir), std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 37) & 0xff));
  }
  PersistentStore store(storePath(dir));
  EXPECT_FALSE(store.ok());
  EXPECT_FALSE(store.lastError().empty());
  EXPECT_EQ(store.get(kSceneKey), std::nullopt);
  EXPECT_FALSE(store.set(kSceneKey, "x"));
  EXPECT_FALSE(store.storePack("a", "b"));
  EXPECT_TRUE(store.storedPacks().empty());
  // The broken file is left as it was for the user to inspect.
  EXPECT_EQ(std::filesystem::file_size(storePath(dir)), 4096u);
}

TEST_F(StoreTest, AFolderThatCannotBeCreatedGivesDefaults) {
  // A regular file named arquivo stands where the store's parent folder would have to be created.
  std::ofstream(dir / "arquivo") << "x";
  PersistentStore store(storePath(dir / "arquivo" / "mobris"));
  EXPECT_FALSE(store.ok());
  EXPECT_THAT(store.lastError(), ::testing::HasSubstr("não consegui criar a pasta"));
  EXPECT_EQ(store.get(kSceneKey), std::nullopt);
  EXPECT_FALSE(store.set(kSceneKey, "x"));
}

// Sets an environment variable for the lifetime of the object.
class EnvVar {
 public:
  // The old value is saved so the destructor can restore it, or unset the variable if there was
  // none. A null value unsets it, and name_ keeps the caller's pointer.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The cases are: MOBRIS_DATA_DIR wins over XDG_DATA_HOME; an empty MOBRIS_DATA_DIR counts as
// unset, giving XDG_DATA_HOME/mobris; with neither set, HOME/.local/share/mobris is used. At the
// end of each block the EnvVars are destroyed in reverse order, restoring the variables.
TEST(DataDir, FollowsTheEnvironment) {
  {
    EnvVar own("MOBRIS_DATA_DIR", "/tmp/proprio");
    EnvVar xdg("XDG_DATA_HOME", "/tmp/xdg");
    EXPECT_EQ(dataDir(), std::filesystem::path("/tmp/proprio"));
    EXPECT_EQ(storePath(), std::filesystem::path("/tmp/proprio/mobris.db"));
  }
  {
    EnvVar own("MOBRIS_DATA_DIR", "");
    EnvVar xdg("XDG_DATA_HOME", "/tmp/xdg");
    EXPECT_EQ(dataDir(), std::filesystem::path("/tmp/xdg/mobris"));
  }
  {
    EnvVar own("MOBRIS_DATA_DIR", nullptr);
    EnvVar xdg("XDG_DATA_HOME", nullptr);
    EnvVar home("HOME", "/tmp/casa");
    EXPECT_EQ(dataDir(), std::filesystem::path("/tmp/casa/.local/share/mobris"));
  }
}

}  // namespace
}  // namespace mobris
