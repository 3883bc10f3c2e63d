/*
 * Turns a key press into an editor command and decides whether the focused control keeps the press
 * instead. keyAction tests the press against groups in a fixed order: the question mark, Control
 * chords, bare letters, keys without Control, and finally Delete, Backspace and Escape with any
 * modifiers. The first group that matches decides the command. listenerOf splits the commands into
 * application and scene ones, and focusOwnsKeys uses that split so that a focused slider keeps
 * only the scene keys.
 */
#include "ui/shell/keymap.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace mobris {

// Only the file, panel and shortcuts-dialog commands are application ones. Any command not listed
// here falls to Scene through the default branch.
KeyListener listenerOf(KeyAction action) {
  switch (action) {
    case KeyAction::Save:
    case KeyAction::SaveCopy:
    case KeyAction::Open:
    case KeyAction::NewScene:
    case KeyAction::ToggleLeft:
    case KeyAction::ToggleRight:
    case KeyAction::Shortcuts:
      return KeyListener::Application;
    default:
      return KeyListener::Scene;
  }
}

std::optional<KeyAction> keyAction(int key, Qt::KeyboardModifiers modifiers, const std::string& text) {
  // Either the Control or the Meta bit makes a chord, so Meta+S gives Save just as Ctrl+S does.
  const bool ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool alt = modifiers & Qt::AltModifier;
  const bool plain = !ctrl && !shift && !alt;

  // This is checked before any modifier test, because typing a question mark usually needs Shift.
  // For example, Shift+/ with text "?" opens the shortcuts dialog.
  if (text == "?" || key == Qt::Key_Question) return KeyAction::Shortcuts;

  // Alt rules out every chord. Ctrl+Alt+S skips this switch, is not plain and has Control, so only
  // Delete, Backspace or Escape can still match it.
  if (ctrl && !alt) {
    switch (key) {
      case Qt::Key_S: return shift ? KeyAction::SaveCopy : KeyAction::Save;
      case Qt::Key_O: return shift ? std::nullopt : std::optional(KeyAction::Open);
      case Qt::Key_N: return shift ? std::nullopt : std::optional(KeyAction::NewScene);
      // The bracket toggles ignore Shift, so Ctrl+Shift+[ also toggles the left panel.
      case Qt::Key_BracketLeft: return KeyAction::ToggleLeft;
      case Qt::Key_BracketRight: return KeyAction::ToggleRight;
      case Qt::Key_D: return shift ? std::nullopt : std::optional(KeyAction::Duplicate);
      case Qt::Key_G: return shift ? KeyAction::Ungroup : KeyAction::Group;
      case Qt::Key_A: return shift ? std::nullopt : std::optional(KeyAction::SelectAll);
      default: break;
    }
  }

  // Each tool has two bare keys; for example, both V and Q give ToolSelect. Plain S is ToolScale,
  // while Ctrl+S has already returned Save above.
  if (plain) {
    switch (key) {
      case Qt::Key_V:
      case Qt::Key_Q: return KeyAction::ToolSelect;
      case Qt::Key_G:
      case Qt::Key_W: return KeyAction::ToolMove;
      case Qt::Key_R:
      case Qt::Key_E: return KeyAction::ToolRotate;
      case Qt::Key_S: return KeyAction::ToolScale;
      default: break;
    }
  }

  // Shift or Alt may be held here, so Shift+F still fits and Alt+] scales up. Ctrl+[ never gets
  // here, because the Control switch already returned ToggleLeft.
  if (!ctrl) {
    switch (key) {
      case Qt::Key_F: return KeyAction::Fit;
      case Qt::Key_BracketLeft: return KeyAction::ScaleDown;
      case Qt::Key_BracketRight: return KeyAction::ScaleUp;
      default: break;
    }
  }

  // This switch is reached with any modifiers, so Ctrl+Delete or Shift+Escape also match.
  switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace: return KeyAction::Remove;
    case Qt::Key_Escape: return KeyAction::ClearSelection;
    default: return std::nullopt;
  }
}

bool focusOwnsKeys(const QWidget* focus, KeyListener listener) {
  // Walks from the focus through every ancestor, so a widget nested inside a list, combo box or
  // dialog counts as that control. A null focus skips the loop and gives false.
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QMenu*>(w) || qobject_cast<const QMenuBar*>(w) || qobject_cast<const QDialog*>(w))
      return true;
    if (listener == KeyListener::Scene && qobject_cast<const QAbstractSlider*>(w)) return true;
    // Any widget or ancestor with the mobrisEditable property set to true keeps the keys too,
    // whatever its class.
    if (w->property("mobrisEditable").toBool()) return true;
  }
  return false;
}

}  // namespace mobris
