#pragma once
// Real pointer and keyboard input for GUI test programs: an X server of the
// program's own (so nothing else on a shared display can take the events) and
// xdotool to move, press and type through it, as a user's hands would. The
// events reach the widgets the way the toolkit delivers them, not by sendEvent.
//
// Register the display first at namespace scope, before the GL environment, so
// that it is torn down after the application:
//   mobris::xinput::PrivateDisplay& gDisplay = mobris::xinput::privateDisplay();
// and skip a test with !gDisplay.ok() and gDisplay.reason().
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCursor>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "tests/ui/gl_test_support.h"

namespace mobris::xinput {

class PrivateDisplay : public ::testing::Environment {
 public:
  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }

  void SetUp() override {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
      reason_ = "Xvfb and xdotool are needed for real pointer input";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      reason_ = "no pipe for Xvfb";
      return;
    }
    server_ = fork();
    if (server_ == 0) {
      // -displayfd writes the display number the server chose once it is ready.
      close(fds[0]);
      // The server goes with the test program, even when a crash skips the
      // tear-down, and holds none of its output: a server left behind kept
      // the test runner waiting on a dead test's output for minutes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() == 1) _exit(127);
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(quiet);
      }
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (server_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (server_ <= 0 || number.empty()) {
      reason_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ok_ = true;
  }

  void TearDown() override {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }

 private:
  pid_t server_ = -1;
  bool ok_ = false;
  std::string reason_;
};

// The program's display, registered with GoogleTest on the first call.
inline PrivateDisplay& privateDisplay() {
  static PrivateDisplay* const display =
      static_cast<PrivateDisplay*>(::testing::AddGlobalTestEnvironment(new PrivateDisplay));
  return *display;
}

// Lets the application run for a while.
inline void settle(int ms) {
  testgl::waitFor([] { return false; }, ms);
}

// Runs xdotool with the given commands while the application keeps running.
inline bool xdotool(const QStringList& args) {
  if (args.isEmpty()) return true;
  QProcess p;
  p.start("xdotool", args);
  if (!p.waitForStarted(3000)) return false;
  // Generous: on a busy machine every step waits for the window to keep up.
  const bool done = testgl::waitFor([&] { return p.state() == QProcess::NotRunning; }, 120000);
  return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// xdotool's --sync waits for the pointer to move: a move onto the point it is
// already at would stall for many seconds, so that move is left out.
inline QStringList moveTo(QPoint at) {
  if (QCursor::pos() == at) return {};
  return {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())};
}

// Press on `from`, travel to `to` in small steps (as a hand does) and let go.
inline bool dragWithPointer(QPoint from, QPoint to) {
  QStringList args = moveTo(from);
  args << "sleep" << "0.2" << "mousedown" << "1" << "sleep" << "0.2";
  const int steps = 12;
  QPoint last = from;
  for (int i = 1; i <= steps; ++i) {
    const QPoint p = from + (to - from) * i / steps;
    if (p == last) continue;
    args << moveTo(p) << "sleep" << "0.05";
    last = p;
  }
  // A hand rests a moment before letting go: a drag between windows (the
  // library's tiles) answers the last move only after the drop target has.
  args << "sleep" << "0.8" << "mouseup" << "1";
  return xdotool(args);
}

// Moves there, rests a moment and clicks (`repeat` 2: a double-click).
inline bool clickWithPointer(QPoint at, int repeat = 1) {
  QStringList args = moveTo(at);
  args << "sleep" << "0.2" << "click" << "--repeat" << QString::number(repeat) << "--delay" << "60" << "1";
  return xdotool(args);
}

// The pointer jumps there and presses at once, with no motion in between.
inline bool jumpAndClick(QPoint at) {
  return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

inline bool typeKeys(const QString& text) { return xdotool({"type", "--delay", "40", text}); }
inline bool pressKeys(const QString& keys) { return xdotool({"key", "--delay", "40", keys}); }

}  // namespace mobris::xinput
