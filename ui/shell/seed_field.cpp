/*
 * A line edit for the seed that, while unfocused and too wide for its box, paints the start of its
 * text with a trailing ellipsis in place of the base class's scrolled view, and puts the whole
 * text in its tooltip. cut() decides the mode from focus, font width and textArea(); paintEvent,
 * shownText and refreshTip all follow it, so each event that can change it (text, size, focus)
 * calls refreshTip.
 */
#include "ui/shell/seed_field.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace mobris {

namespace {
// The line edit's own inset of its text from the contents rectangle.
constexpr int kTextInset = 2;
}  // namespace

SeedField::SeedField(QWidget* parent) : QLineEdit(parent) {
  // Text width decides cut(), so each edit re-evaluates the tooltip and repaints.
  QObject::connect(this, &QLineEdit::textChanged, this, [this] {
    refreshTip();
    update();
  });
}

QRect SeedField::textArea() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  const QMargins margins = textMargins();
  // Mirrors where QLineEdit places its text: the style's contents rectangle, less the text
  // margins, less kTextInset on the left and right.
  return contents.marginsRemoved(margins).adjusted(kTextInset, 0, -kTextInset, 0);
}

bool SeedField::cut() const {
  // With focus the base class paints, so typing scrolls as usual.
  return !hasFocus() && fontMetrics().horizontalAdvance(text()) > textArea().width();
}

QString SeedField::shownText() const {
  if (!cut()) return text();
  return fontMetrics().elidedText(text(), Qt::ElideRight, textArea().width());
}

void SeedField::refreshTip() { setToolTip(cut() ? text() : QString()); }

void SeedField::paintEvent(QPaintEvent* event) {
  if (!cut()) return QLineEdit::paintEvent(event);
  QPainter p(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  p.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void SeedField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  refreshTip();
}

void SeedField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  refreshTip();
}

void SeedField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The box shows the start of the seed again.
  setCursorPosition(0);
  refreshTip();
}

}  // namespace mobris
