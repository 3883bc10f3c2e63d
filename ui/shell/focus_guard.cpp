#include "ui/shell/focus_guard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace mobris {

FocusGuard::FocusGuard(QWidget* window, std::function<QWidget*()> home)
    : QObject(window), window_(window), home_(std::move(home)) {
  qApp->installEventFilter(this);
  QObject::connect(qApp, &QApplication::focusChanged, this,
                   [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
}

bool FocusGuard::takesText(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
      return true;
    if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
    if (w->isWindow()) break;
  }
  return false;
}

bool FocusGuard::inWindow(const QWidget* w) const { return w && w->window() == window_; }

bool FocusGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish: {
      // A click on a button acts; it does not leave the keyboard on the button
      // (where the button's own deletion would pass it on). Tab still reaches it.
      auto* button = qobject_cast<QAbstractButton*>(watched);
      if (button && inWindow(button) && (button->focusPolicy() & Qt::ClickFocus))
        button->setFocusPolicy(Qt::TabFocus);
      break;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab) tabPressed_.start();
      break;
    }
    case QEvent::FocusOut:
      if (auto* w = qobject_cast<QWidget*>(watched); w && inWindow(w)) leaving_ = w;
      break;
    case QEvent::FocusIn: {
      auto* w = qobject_cast<QWidget*>(watched);
      auto* focus = static_cast<QFocusEvent*>(event);
      if (!w || !inWindow(w)) break;
      if (focus->reason() != Qt::TabFocusReason && focus->reason() != Qt::BacktabFocusReason) break;
      // The Tab key itself, or a move that leaves the previous widget in
      // place, is the user's; a handover leaves it hidden or gone.
      if (tabPressed_.isValid() && tabPressed_.elapsed() < 250) break;
      const QWidget* before = leaving_.data();
      if (before && before != w && before->isVisible()) break;
      QMetaObject::invokeMethod(
          this, [this, target = QPointer<QWidget>(w)] {
            if (target && target->hasFocus() && target != home()) sendHome();
          },
          Qt::QueuedConnection);
      break;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void FocusGuard::focusChanged(QWidget*, QWidget* now) {
  if (now || homePending_) return;
  // The keyboard went nowhere: when the window is still the active one (no
  // dialog, menu or other program took it), it goes back to the view.
  homePending_ = true;
  QMetaObject::invokeMethod(
      this, [this] {
        homePending_ = false;
        if (QApplication::focusWidget() || QApplication::activeWindow() != window_ ||
            QApplication::activePopupWidget() || QApplication::activeModalWidget())
          return;
        sendHome();
      },
      Qt::QueuedConnection);
}

QWidget* FocusGuard::home() const {
  QWidget* home = home_ ? home_() : nullptr;
  return home && home->isVisible() ? home : window_;
}

void FocusGuard::sendHome() { home()->setFocus(Qt::OtherFocusReason); }

}  // namespace mobris
