#pragma once
// A started editor with small test kinds, its data folder in a fresh temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "core/objects.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/main_window.h"

namespace mobris::testing {

// Sends a key press and release to a widget as typing would (letters type their
// lower-case character unless Shift is held; Control types nothing).
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types a text of plain letters and digits.
void typeText(QWidget* widget, const QString& text);

// One application object for the whole test run (created on first use).
QApplication& testApp();

// Registers the test kinds "pot", "plant" and "combo" (the defaults of a new scene).
void registerTestKinds(EditorContext& context);

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts an editor on the current data folder (restarting replaces the previous one).
  void startShell();

  MainWindow& window() { return *shell_->window(); }
  SceneStore& scene() { return shell_->scene(); }
  // Empties the scene and adds `n` test pots; their ids.
  IdList addPots(int n);

  std::unique_ptr<QTemporaryDir> dataDir_;
  std::unique_ptr<EditorShell> shell_;
};

}  // namespace mobris::testing
