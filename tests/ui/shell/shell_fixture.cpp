/*
 * Supplies the shell tests with one QApplication for the whole process, key events built the way
 * typing sends them, and three test kinds registered as one pack named "essentials". SetUp points
 * MOBRIS_DATA_DIR at a fresh temporary folder; startShell then builds an editor with the test
 * kinds, no interactive prompts, and save-file and open-URL services that do nothing. TearDown
 * destroys the editor before clearing the variable, and addPots resets the scene to a known number
 * of pots.
 */
#include "shell_fixture.h"

#include <QKeyEvent>
#include <cstdlib>

#include "core/scene_file.h"

namespace mobris::testing {

// argc and argv are static because QApplication keeps references to them for its whole life; the
// application is created once and never deleted.
QApplication& testApp() {
  static int argc = 1;
  static char name[] = "test_ui_shell";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  QString text;
  // With Control or Meta held the event carries no text, as for a shortcut; otherwise letters,
  // digits and brackets carry their character, e.g. Key_S with Shift gives "S" and without it "s".
  const bool ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  if (!ctrl) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
      text = QChar((modifiers & Qt::ShiftModifier) ? 'A' + (key - Qt::Key_A) : 'a' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
      text = QChar('0' + (key - Qt::Key_0));
    else if (key == Qt::Key_BracketLeft)
      text = "[";
    else if (key == Qt::Key_BracketRight)
      text = "]";
  }
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    const QChar up = c.toUpper();
    // Maps each character to a key code: '7' gives Key_0 + 7 and 'b' gives Key_A + 1, with Shift
    // added for upper case; only plain letters and digits map correctly.
    const int key = up.isDigit() ? Qt::Key_0 + (up.unicode() - '0') : Qt::Key_A + (up.unicode() - 'A');
    pressKey(widget, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
  }
}

void registerTestKinds(EditorContext& context) {
  PackDescriptor pack;
  pack.manifest.id = "essentials";
  for (const char* kind : {"pot", "plant", "combo"}) {
    Generator g;
    g.kind = kind;
    g.label = kind;
    g.yaml = kind;
    // The generated config's size is the seed's length, e.g. seed "abc" gives size 3.
    g.generate = [](const std::string& seed, const Locks&) { return Config{{"size", Value(double(seed.size()))}}; };
    g.create = defineObject(context, kind, g.generate, Locks{});
    pack.generators.push_back(g);
  }
  context.registry.registerPack(pack);
}

void ShellTest::SetUp() {
  testApp();
  dataDir_ = std::make_unique<QTemporaryDir>();
  ASSERT_TRUE(dataDir_->isValid());
  setenv("MOBRIS_DATA_DIR", dataDir_->path().toLocal8Bit().constData(), 1);
}

void ShellTest::TearDown() {
  shell_.reset();
  unsetenv("MOBRIS_DATA_DIR");
}

void ShellTest::startShell() {
  // The previous editor is destroyed before the new one is built, so only one exists at a time.
  shell_.reset();
  ShellOptions options;
  options.registerPacks = registerTestKinds;
  options.interactive = false;
  options.services.saveFile = [](QWidget*, const SaveFileRequest&) {};
  options.services.openUrl = [](const std::string&) {};
  shell_ = std::make_unique<EditorShell>(options);
  shell_->start();
  // Shows and settles the window before returning, so tests can read layout and status at once.
  window().show();
  window().settle();
}

IdList ShellTest::addPots(int n) {
  // All roots are removed first, so the returned ids are the only pots; pot i stands at x = i.
  scene().remove(scene().roots());
  IdList ids;
  for (int i = 0; i < n; ++i) ids.push_back(*scene().add("pot", Pos3{double(i), 0, 0}, false));
  return ids;
}

}  // namespace mobris::testing
