#pragma once
// Keeps the keyboard where the user put it. The toolkit hands the keyboard to
// the next control in the tab chain when the focused control is hidden or
// deleted (a panel rebuilt under a clicked button, the asset browser closed
// with Escape, a picker closing over a panel that changed): that next control
// is often a text box, and the next shortcut key then overwrites its text (a
// seed, a search). The guard sends such handovers, and a keyboard left with no
// widget at all, to the 3D view instead, so a control only takes the keyboard
// from a click, a Tab key, or code that asks for it. Buttons inside the window
// do not take the keyboard when clicked.
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace mobris {

class FocusGuard : public QObject {
 public:
  // `window` is the editor's main window; `home` gives the widget that takes
  // the keyboard back (the 3D view; the window itself when it returns null).
  FocusGuard(QWidget* window, std::function<QWidget*()> home);

  // True for the controls that read typed text.
  static bool takesText(const QWidget* w);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void focusChanged(QWidget* old, QWidget* now);
  QWidget* home() const;
  void sendHome();
  bool inWindow(const QWidget* w) const;

  QWidget* window_;
  std::function<QWidget*()> home_;
  QPointer<QWidget> leaving_;  // the last widget in the window that lost the keyboard
  QElapsedTimer tabPressed_;
  bool homePending_ = false;
};

}  // namespace mobris
