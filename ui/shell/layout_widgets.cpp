/*
 * Places the editor's window pieces by hand. ViewportArea stretches its viewport over its whole
 * rect and floats the view bar, placement bar and corner buttons over it. It places them again on
 * every resize and every posted layout request, narrowing each bar through the caller's compact
 * callback until it fits. SidePanel stacks a header, a one-pixel rule and a content widget that
 * can be replaced. HeaderBar turns a left press into a window move handled by the system, and a
 * double click into maximise or restore.
 */
#include "ui/shell/layout_widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/shell/theme.h"

namespace mobris {

namespace {
// Room the viewport's axis indicator takes from the right edge, in pixels.
constexpr int kAxisCorner = 120;
}  // namespace

ViewportArea::ViewportArea(QWidget* parent) : QWidget(parent) { setMinimumWidth(360); }

void ViewportArea::setViewport(QWidget* viewport) {
  if (viewport_ == viewport) return;
  // deleteLater defers the old viewport's destruction to the event loop, so it stays valid for the
  // rest of the current event.
  if (viewport_) viewport_->deleteLater();
  viewport_ = viewport;
  if (viewport_) {
    viewport_->setParent(this);
    // Lowered so that the bars and buttons, which relayout raises, paint above it.
    viewport_->lower();
    viewport_->show();
  }
  relayout();
}

void ViewportArea::setViewBar(QWidget* bar, std::function<void(int)> compact) {
  viewBar_ = bar;
  compactView_ = std::move(compact);
  bar->setParent(this);
  relayout();
}

void ViewportArea::setPlacementBar(QWidget* bar, std::function<void(int)> compact) {
  placementBar_ = bar;
  compactPlacement_ = std::move(compact);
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
  // Gives a floating piece its hint size, capped at the area's width minus both margins. The piece
  // is centred horizontally unless x is given, and pinned 12 px from the top or bottom edge. For
  // example, in an 800 px wide area a 500 px bar goes to x = 150.
  auto place = [&](QWidget* w, bool top, int x = -1) {
    if (!w) return;
    w->adjustSize();
    const QSize size = w->sizeHint().expandedTo(w->minimumSizeHint());
    const int width = std::min(size.width(), std::max(0, r.width() - 2 * margin));
    if (x < 0) x = (r.width() - width) / 2;
    const int y = top ? margin : r.height() - size.height() - margin;
    w->setGeometry(x, y, width, size.height());
    w->raise();
  };
  if (viewBar_ && compactView_) {
    // Tries level 0 and then level 1, stopping at the first that fits. If neither fits, the bar
    // stays at level 1.
    for (int level = 0; level < 2; ++level) {
      compactView_(level);
      viewBar_->adjustSize();
      if (viewBar_->sizeHint().width() <= r.width() - 2 * margin) break;
    }
  }
  place(viewBar_, true);
  // The placement bar stays clear of the axis indicator in the bottom-right
  // corner: it takes the widest form that fits left of it (centred when it can,
  // else moved left); when even the narrowest does not, the indicator is lifted
  // above the bar.
  int lift = 0;
  if (placementBar_) {
    // The width left of the axis corner. For example, a 1000 px area gives room = 1000 − 120 − 12
    // = 868 px.
    const int room = r.width() - kAxisCorner - margin;
    int width = 0;
    // Without a compact callback, only the bar's current form is measured.
    for (int level = 0; level < (compactPlacement_ ? kPlacementCompactLevels : 1); ++level) {
      if (compactPlacement_) compactPlacement_(level);
      placementBar_->adjustSize();
      width = placementBar_->sizeHint().width();
      if (width <= room) break;
    }
    const int centred = (r.width() - width) / 2;
    // For example, with an area of 1000 px and a bar of 600 px: centred is 200, the right limit is
    // 1000 − 120 − 600 = 280, so x = max(12, min(200, 280)) = 200. A bar of 800 px gives centred
    // 100 and limit 80, so x = 80. When the bar is wider than room, x = −1 and place centres it
    // over the corner.
    place(placementBar_, false, width <= room ? std::max(margin, std::min(centred, r.width() - kAxisCorner - width)) : -1);
    const QRect bar = placementBar_->geometry();
    // When the bar reaches into the corner, lift is the distance from the area's bottom to 4 px
    // above the bar.
    if (bar.right() >= r.width() - kAxisCorner) lift = r.height() - bar.top() + 4;
  }
  // Trying the narrower forms asked for layout passes this one has just made.
  for (QWidget* bar : {viewBar_, placementBar_})
    if (bar) QCoreApplication::removePostedEvents(bar, QEvent::LayoutRequest);
  // The area's own pending request is dropped too; otherwise event() would run relayout again with
  // nothing changed.
  QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
  // The viewport reads the lift from its axisLift property, and it is repainted only when the
  // value changes.
  if (viewport_ && viewport_->property("axisLift").toInt() != lift) {
    viewport_->setProperty("axisLift", lift);
    viewport_->update();
  }
  if (leftButton_) {
    leftButton_->adjustSize();
    leftButton_->move(margin, margin);
    leftButton_->raise();
  }
  if (rightButton_) {
    rightButton_->adjustSize();
    rightButton_->move(r.width() - rightButton_->width() - margin, margin);
    rightButton_->raise();
  }
  // Open overlays (the asset browser) stay above the bars.
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w->isVisible() && w->property("viewportOverlay").toBool()) w->raise();
  }
}

void ViewportArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

bool ViewportArea::event(QEvent* event) {
  // Child size changes arrive as LayoutRequest events, so a bar whose contents grow is placed
  // again before the base class handles the event.
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

// The header comes first, then a 1 px rule, then the content with stretch 1. A blank content
// widget exists from the start, so setContent always has something to replace.
SidePanel::SidePanel(QWidget* header, QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
  setObjectName("Panel");
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(header);
  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet("background: #2A2B33;");
  layout_->addWidget(line);
  setContent(new QWidget(this));
}

void SidePanel::setContent(QWidget* content) {
  // The old content leaves the layout at once but is only deleted later by the event loop.
  if (content_) {
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = content;
  content_->setParent(this);
  layout_->addWidget(content_, 1);
  content_->show();
}

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Header");
  setFixedHeight(48);
  setAttribute(Qt::WA_StyledBackground);
}

void HeaderBar::mousePressEvent(QMouseEvent* event) {
  // startSystemMove hands the drag to the window system. Without a native window handle, the press
  // falls through to the base class.
  if (event->button() == Qt::LeftButton && window()->windowHandle()) {
    window()->windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void HeaderBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A left double click toggles between maximised and normal.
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
  // Drawing PE_Widget, together with WA_StyledBackground, lets the style sheet's background apply
  // to this plain QWidget subclass.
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
