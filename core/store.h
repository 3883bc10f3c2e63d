#pragma once
// The editor's persistent storage: one SQLite database in the user's data
// folder holding the key-value settings (`mobris.cena.yaml`,
// `mobris.interface`, `mobris.biblioteca-fechada`) and the installed-pack
// records (`pacotes`: id -> {id, text}).
//
// Every write is one transaction replacing one whole value, so a process
// killed at any moment leaves either the old or the new text. The store never
// throws: when the folder cannot be created, the file is not a database or a
// write fails, reads give nothing, writes report false, and `lastError()`
// tells what happened so the interface can say so. A store file deleted or
// replaced by another program while open is opened again before the next
// write, so a write never goes to a file that is no longer there.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace mobris {

// Keys of the settings store.
inline constexpr std::string_view kSceneKey = "mobris.cena.yaml";
inline constexpr std::string_view kInterfaceKey = "mobris.interface";
inline constexpr std::string_view kClosedLibraryKey = "mobris.biblioteca-fechada";

// The user's data folder: $MOBRIS_DATA_DIR when set and not empty, else
// $XDG_DATA_HOME/mobris, else ~/.local/share/mobris.
std::filesystem::path dataDir();

// The database file inside a data folder.
std::filesystem::path storePath(const std::filesystem::path& dir = dataDir());

struct PackRecord {
  std::string id;
  std::string text;
  bool operator==(const PackRecord&) const = default;
};

class PersistentStore {
 public:
  // Opens (creating when needed) the database at `file`; the folder is created too.
  explicit PersistentStore(const std::filesystem::path& file = storePath());
  ~PersistentStore();
  PersistentStore(const PersistentStore&) = delete;
  PersistentStore& operator=(const PersistentStore&) = delete;

  // False when the database could not be opened or prepared.
  bool ok() const { return db_ != nullptr; }
  // True when the database could only be opened for reading: reads work,
  // writes report false.
  bool readOnly() const { return readOnly_; }
  const std::filesystem::path& file() const { return file_; }
  // The message of the last failure (empty after a success).
  const std::string& lastError() const { return error_; }

  // Settings store.
  std::optional<std::string> get(std::string_view key);
  bool set(std::string_view key, std::string_view text);
  bool remove(std::string_view key);

  // Installed-pack store: every record in ascending order of id (empty when
  // the store cannot be read), and add-or-replace of one record.
  std::vector<PackRecord> storedPacks();
  bool storePack(std::string_view id, std::string_view text);
  // Takes one record out; `found` tells whether there was one. False on a
  // failure to write (lastError says why).
  bool removePack(std::string_view id, bool* found = nullptr);

 private:
  void open();
  void openReadOnly();
  std::string readOnlyMessage() const;
  bool fail(const std::string& what);
  bool exec(const char* sql);
  bool stillTheFile();

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  // The file the connection was opened on (device and inode numbers).
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool readOnly_ = false;
  std::string error_;
};

}  // namespace mobris
