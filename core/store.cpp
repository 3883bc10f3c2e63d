/*
 * Keeps the program's settings and installed packs in one SQLite file with two text tables, one
 * keyed by setting name and one by pack id. The constructor opens the file, creating its folder,
 * the tables and the schema version, and falls back to a read-only connection when the file cannot
 * be written. Every write first checks that the path still names the same file, reopening it if
 * not, and is refused on a read-only store. Each call leaves a message in error_ on failure and
 * clears it on success. With no open database, reads return empty results and writes return false.
 */
#include "core/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace mobris {

namespace {

// Written into user_version only when the file reads 0 there, which is the case for a fresh file;
// a file carrying any other number is left as it is.
constexpr int kSchemaVersion = 1;
// How long a statement waits for a lock held by another connection before failing as busy.
constexpr int kBusyTimeoutMs = 3000;

// An unset variable and an empty one both give an empty string, so callers treat both as absent.
std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A prepared statement that finalises itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, which ok() reports; finalising a null statement does
  // nothing, so the destructor needs no check.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  bool bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not outlive the bind;
    // the explicit length means it need not end in a null byte.
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
  }
  int step() { return sqlite3_step(stmt_); }
  std::string column(int index) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    int n = sqlite3_column_bytes(stmt_, index);
    // A NULL column gives an empty string; the byte count keeps any embedded null bytes.
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }
  std::string error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

// Lookup order: MOBRIS_DATA_DIR as given, then XDG_DATA_HOME/mobris, then
// HOME/.local/share/mobris, else ".mobris" under the working directory. For example, with only
// HOME=/home/u set, the result is /home/u/.local/share/mobris.
std::filesystem::path dataDir() {
  std::string own = envText("MOBRIS_DATA_DIR");
  if (!own.empty()) return own;
  std::string xdg = envText("XDG_DATA_HOME");
  if (!xdg.empty()) return std::filesystem::path(xdg) / "mobris";
  std::string home = envText("HOME");
  if (!home.empty()) return std::filesystem::path(home) / ".local" / "share" / "mobris";
  return std::filesystem::path(".mobris");
}

std::filesystem::path storePath(const std::filesystem::path& dir) { return dir / "mobris.db"; }

PersistentStore::PersistentStore(const std::filesystem::path& file) : file_(file) { open(); }

void PersistentStore::open() {
  const std::filesystem::path& file = file_;
  // open also runs again from stillTheFile, so the flag is reset before every attempt.
  readOnly_ = false;
  std::error_code ec;
  if (file.has_parent_path()) {
    // On failure db_ stays null, so every later get or set fails without touching a file.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      error_ = "não consegui criar a pasta " + file.parent_path().string() + ": " + ec.message();
      return;
    }
  }
  if (sqlite3_open_v2(file.string().c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error_ = "não consegui abrir " + file.string() + ": " +
             (db_ ? sqlite3_errmsg(db_) : "sem memória");
    // sqlite3_open_v2 can return a handle even when it fails, and that handle must be closed; a
    // null handle means there was no memory.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Write-ahead log: a commit is one append, readers never see half a value,
  // and a killed process leaves the last committed state. FULL makes each
  // commit durable against power loss too; the writes are small and rare.
  // The schema statements also find a file that is not a database.
  bool ready = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL") &&
               exec("CREATE TABLE IF NOT EXISTS configuracoes ("
                    "chave TEXT PRIMARY KEY NOT NULL, valor TEXT NOT NULL)") &&
               exec("CREATE TABLE IF NOT EXISTS pacotes ("
                    "id TEXT PRIMARY KEY NOT NULL, text TEXT NOT NULL)");
  if (ready) {
    Statement version(db_, "PRAGMA user_version");
    if (version.ok() && version.step() == SQLITE_ROW && version.column(0) == "0")
      ready = exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  }
  // The error code is read before the connection is closed, because it belongs to that connection.
  const int code = ready ? SQLITE_OK : sqlite3_errcode(db_);
  if (!ready) {
    std::string why = error_;
    sqlite3_close(db_);
    db_ = nullptr;
    error_ = why;
    // A store the user may not write (a read-only folder or file) is still
    // read, so the saved scene comes back and can be saved elsewhere.
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM) openReadOnly();
  } else {
    error_.clear();
    struct stat st {};
    // Device and inode identify the opened file, letting stillTheFile notice later that the path
    // now names another file.
    if (::stat(file.c_str(), &st) == 0) {
      device_ = static_cast<std::uint64_t>(st.st_dev);
      inode_ = static_cast<std::uint64_t>(st.st_ino);
    }
  }
}

void PersistentStore::openReadOnly() {
  // A closed store has no write-ahead log files next to it, and a read-only
  // folder cannot take them: the file is then read as it is ("immutable").
  std::string uri = "file:";
  // The path is escaped for the three characters that would end or break a URI file name, so
  // "a?b.db" becomes "file:a%3fb.db".
  for (char c : file_.string()) {
    if (c == '%') uri += "%25";
    else if (c == '?') uri += "%3f";
    else if (c == '#') uri += "%23";
    else uri += c;
  }
  // The plain path is tried first; if that connection cannot read the table, the immutable URI is
  // tried next. Each failed attempt closes its handle, so db_ is null if both fail.
  for (const std::string& name : {file_.string(), uri + "?immutable=1"}) {
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                        nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      // Opening can succeed without reading anything, so this query checks that the file really
      // holds the settings table.
      Statement check(db_, "SELECT count(*) FROM configuracoes");
      if (check.ok() && check.step() == SQLITE_ROW) {
        readOnly_ = true;
        error_ = readOnlyMessage();
        struct stat st {};
        if (::stat(file_.c_str(), &st) == 0) {
          device_ = static_cast<std::uint64_t>(st.st_dev);
          inode_ = static_cast<std::uint64_t>(st.st_ino);
        }
        return;
      }
    }
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

std::string PersistentStore::readOnlyMessage() const {
  return "o armazenamento em " + file_.string() + " só pode ser lido (a pasta ou o arquivo não aceita gravação)";
}

// If the reopen lands on a read-only store, it still returns true; the callers' following
// readOnly_ check then refuses the write.
bool PersistentStore::stillTheFile() {
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device_ &&
      static_cast<std::uint64_t>(st.st_ino) == inode_)
    return true;
  // Deleted or replaced while open: writing on would go to a file nobody sees
  // again. Open what is at the path now (a new store when nothing is).
  sqlite3_close(db_);
  db_ = nullptr;
  open();
  if (!db_) return fail("o arquivo " + file_.string() + " foi trocado por outro programa (" + error_ + ")");
  return true;
}

PersistentStore::~PersistentStore() { sqlite3_close(db_); }

bool PersistentStore::fail(const std::string& what) {
  error_ = what;
  return false;
}

bool PersistentStore::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    // Messages from sqlite3_exec must be freed with sqlite3_free; when there is none, the
    // connection's last error is used instead.
    error_ = "armazenamento em " + file_.string() + ": " + (msg ? msg : sqlite3_errmsg(db_));
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// A missing key returns none with error_ cleared, so callers tell absence from failure by whether
// error_ is empty.
std::optional<std::string> PersistentStore::get(std::string_view key) {
  if (!db_) return std::nullopt;
  Statement st(db_, "SELECT valor FROM configuracoes WHERE chave = ?1");
  if (!st.ok() || !st.bind(1, key)) {
    fail("armazenamento: " + st.error());
    return std::nullopt;
  }
  int rc = st.step();
  if (rc == SQLITE_ROW) {
    error_.clear();
    return st.column(0);
  }
  if (rc != SQLITE_DONE) fail("armazenamento: " + st.error());
  else error_.clear();
  return std::nullopt;
}

bool PersistentStore::set(std::string_view key, std::string_view text) {
  if (!db_) return false;
  // The checks run in this order on purpose: stillTheFile may reopen the store and set readOnly_,
  // so the read-only test must follow it.
  if (!stillTheFile()) return false;
  if (readOnly_) return fail(readOnlyMessage());
  // One statement is one transaction: the old value stays until the new one is committed.
  Statement st(db_,
               "INSERT INTO configuracoes (chave, valor) VALUES (?1, ?2) "
               "ON CONFLICT(chave) DO UPDATE SET valor = excluded.valor");
  if (!st.ok() || !st.bind(1, key) || !st.bind(2, text)) return fail("armazenamento: " + st.error());
  if (st.step() != SQLITE_DONE) return fail("armazenamento: " + st.error());
  error_.clear();
  return true;
}

bool PersistentStore::remove(std::string_view key) {
  if (!db_) return false;
  if (!stillTheFile()) return false;
  if (readOnly_) return fail(readOnlyMessage());
  Statement st(db_, "DELETE FROM configuracoes WHERE chave = ?1");
  if (!st.ok() || !st.bind(1, key)) return fail("armazenamento: " + st.error());
  if (st.step() != SQLITE_DONE) return fail("armazenamento: " + st.error());
  error_.clear();
  return true;
}

std::vector<PackRecord> PersistentStore::storedPacks() {
  std::vector<PackRecord> out;
  if (!db_) return out;
  Statement st(db_, "SELECT id, text FROM pacotes ORDER BY id ASC");
  if (!st.ok()) {
    fail("armazenamento: " + st.error());
    return out;
  }
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) out.push_back({st.column(0), st.column(1)});
  // A step error in the middle of the loop discards the rows read so far and returns an empty
  // list.
  if (rc != SQLITE_DONE) {
    fail("armazenamento: " + st.error());
    return {};
  }
  error_.clear();
  return out;
}

bool PersistentStore::storePack(std::string_view id, std::string_view text) {
  if (!db_) return false;
  if (!stillTheFile()) return false;
  if (readOnly_) return fail(readOnlyMessage());
  Statement st(db_,
               "INSERT INTO pacotes (id, text) VALUES (?1, ?2) "
               "ON CONFLICT(id) DO UPDATE SET text = excluded.text");
  if (!st.ok() || !st.bind(1, id) || !st.bind(2, text)) return fail("armazenamento: " + st.error());
  if (st.step() != SQLITE_DONE) return fail("armazenamento: " + st.error());
  error_.clear();
  return true;
}

bool PersistentStore::removePack(std::string_view id, bool* found) {
  // found is cleared first so that it reads false on every failure path; on success,
  // sqlite3_changes tells whether a row with that id existed.
  if (found) *found = false;
  if (!db_) return false;
  if (!stillTheFile()) return false;
  if (readOnly_) return fail(readOnlyMessage());
  Statement st(db_, "DELETE FROM pacotes WHERE id = ?1");
  if (!st.ok() || !st.bind(1, id)) return fail("armazenamento: " + st.error());
  if (st.step() != SQLITE_DONE) return fail("armazenamento: " + st.error());
  if (found) *found = sqlite3_changes(db_) > 0;
  error_.clear();
  return true;
}

}  // namespace mobris
