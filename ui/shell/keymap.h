#pragma once
// The editor's keyboard map: which key press means which command, and where a
// key press is left to the focused control instead.
#include <optional>
#include <string>

#include <Qt>

class QWidget;

namespace mobris {

enum class KeyAction {
  Save,
  SaveCopy,
  Open,
  NewScene,
  ToggleLeft,
  ToggleRight,
  ToolSelect,
  ToolMove,
  ToolRotate,
  ToolScale,
  Shortcuts,
  Remove,
  Duplicate,
  Group,
  Ungroup,
  SelectAll,
  ClearSelection,
  Fit,
  ScaleDown,
  ScaleUp,
};

// The application listener handles files, panels and the shortcuts dialog; the scene
// listener everything that edits the scene or the tool (and also stays out of sliders).
enum class KeyListener { Application, Scene };

KeyListener listenerOf(KeyAction action);

// The command for a key press, or none. `text` is the character the press types.
// Control and the command key count alike; letters match in either case.
std::optional<KeyAction> keyAction(int key, Qt::KeyboardModifiers modifiers, const std::string& text);

// True when a key press with this focus belongs to the focused control: text boxes,
// lists, editable elements, menus and dialogs, and for the scene listener also sliders.
bool focusOwnsKeys(const QWidget* focus, KeyListener listener);

}  // namespace mobris
