#pragma once
// Another process holding an exclusive write transaction on a store file, as
// a second running editor in the middle of a save would: taken when made,
// let go by release() (or after 60 s, should the test never get there).
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace mobris::testing {

class StoreLockHolder {
 public:
  explicit StoreLockHolder(const std::string& file) {
    int locked[2], release[2];
    if (pipe(locked) != 0) return;
    if (pipe(release) != 0) {
      close(locked[0]);
      close(locked[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(locked[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) _exit(2);
      if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
      char byte = 1;
      if (write(locked[1], &byte, 1) != 1) _exit(4);
      alarm(60);
      while (read(release[0], &byte, 1) > 0) {
      }
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      _exit(0);
    }
    close(locked[1]);
    close(release[0]);
    release_ = release[1];
    char byte = 0;
    locked_ = pid_ > 0 && read(locked[0], &byte, 1) == 1;
    close(locked[0]);
  }
  ~StoreLockHolder() { release(); }
  StoreLockHolder(const StoreLockHolder&) = delete;
  StoreLockHolder& operator=(const StoreLockHolder&) = delete;

  // Whether the other process holds the lock.
  bool locked() const { return locked_; }

  // Lets go of the lock; true when the other process ended cleanly.
  bool release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

}  // namespace mobris::testing
