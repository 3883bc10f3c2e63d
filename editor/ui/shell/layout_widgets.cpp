/*
 * Shell widgets of the editor window. ViewportArea fills itself with a viewport widget and floats
 * overlay bars and corner buttons above it. relayout recomputes their places whenever the area
 * resizes or a child asks for layout. SidePanel stacks a header, a one-pixel rule and a
 * replaceable content widget. HeaderBar behaves as the window's title bar and paints its
 * stylesheet background, while LogoMark and barSeparator are small pieces used on the bars.
 */
#include "editor/ui/shell/layout_widgets.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWindow>

#include "editor/ui/shell/theme.h"

namespace mobris {

ViewportArea::ViewportArea(QWidget* parent) : QWidget(parent) { setMinimumWidth(360); }

// The old viewport is scheduled for deletion, not deleted at once, because it may still be
// handling an event.
void ViewportArea::setViewport(QWidget* viewport) {
  if (viewport_ == viewport) return;
  if (viewport_) viewport_->deleteLater();
  viewport_ = viewport;
  if (viewport_) {
    viewport_->setParent(this);
    // Lowering the viewport keeps the bars and buttons drawn above it.
    viewport_->lower();
    viewport_->show();
  }
  relayout();
}

void ViewportArea::setViewBar(QWidget* bar) {
  viewBar_ = bar;
  bar->setParent(this);
  relayout();
}

void ViewportArea::setPlacementBar(QWidget* bar) {
  placementBar_ = bar;
  bar->setParent(this);
  relayout();
}

void ViewportArea::setCornerButtons(QWidget* left, QWidget* right) {
  leftButton_ = left;
  rightButton_ = right;
  left->setParent(this);
  right->setParent(this);
  relayout();
}

void ViewportArea::relayout() {
  const QRect r = rect();
  if (viewport_) viewport_->setGeometry(r);
  const int margin = 12;
  // Centres a bar horizontally, capped to the area minus both margins. In a 400-pixel area, a bar
  // wanting 500 pixels gets width 376 at x = 12. Top bars sit 12 pixels below the top edge and
  // bottom bars 12 pixels above the bottom edge.
  auto centre = [&](QWidget* w, bool top) {
    if (!w) return;
    w->adjustSize();
    const QSize s = w->sizeHint().expandedTo(w->minimumSizeHint());
    const int width = std::min(s.width(), std::max(0, r.width() - 2 * margin));
    const int x = (r.width() - width) / 2;
    const int y = top ? margin : r.height() - s.height() - margin;
    w->setGeometry(x, y, width, s.height());
    w->raise();
  };
  centre(viewBar_, true);
  centre(placementBar_, false);
  if (leftButton_) {
    leftButton_->adjustSize();
    leftButton_->move(margin, margin);
    leftButton_->raise();
  }
  if (rightButton_) {
    rightButton_->adjustSize();
    // The right button is placed from its own width, so it stays 12 pixels from the right edge.
    rightButton_->move(r.width() - rightButton_->width() - margin, margin);
    rightButton_->raise();
  }
}

void ViewportArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

bool ViewportArea::event(QEvent* event) {
  // LayoutRequest arrives when a child's size hint changes, so bars are re-placed when their
  // contents change.
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

SidePanel::SidePanel(QWidget* header, QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
  setObjectName("Panel");
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(header);
  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet("background: #2A2B33;");
  layout_->addWidget(line);
  // An empty placeholder keeps content_ non-null from construction onward.
  setContent(new QWidget(this));
}

void SidePanel::setContent(QWidget* content) {
  if (content_) {
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = content;
  content_->setParent(this);
  // Stretch 1 gives the content all height left under the header.
  layout_->addWidget(content_, 1);
  content_->show();
}

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Header");
  setFixedHeight(48);
  // A plain QWidget paints its stylesheet background only with this attribute and the PE_Widget
  // drawing in paintEvent.
  setAttribute(Qt::WA_StyledBackground);
}

void HeaderBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && window()->windowHandle()) {
    // The drag is handed to the window system, which moves the frameless window.
    window()->windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void HeaderBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Double-clicking toggles between maximized and normal.
    window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
    event->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void HeaderBar::paintEvent(QPaintEvent*) {
  QStyleOption opt;
  opt.initFrom(this);
  QPainter p(this);
  style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

LogoMark::LogoMark(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }

void LogoMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  theme::appIcon().paint(&p, rect());
}

QWidget* barSeparator(QWidget* parent) {
  auto* s = new QFrame(parent);
  s->setObjectName("BarSeparator");
  s->setFixedSize(1, 20);
  return s;
}

}  // namespace mobris
