#pragma once
// Building blocks of the window layout: the viewport area with its floating
// bars, the side panel frame and the draggable header.
#include <QFrame>
#include <QWidget>
#include <functional>

class QToolButton;
class QVBoxLayout;

namespace mobris {

// The viewport's place: the viewport fills it, the bars and buttons float over it.
class ViewportArea : public QWidget {
 public:
  explicit ViewportArea(QWidget* parent = nullptr);

  void setViewport(QWidget* viewport);
  QWidget* viewport() const { return viewport_; }
  // `compact(level)` as for the placement bar, with levels 0 and 1.
  void setViewBar(QWidget* bar, std::function<void(int)> compact = {});
  // `compact(level)` makes the bar narrower step by step (0 = full, up to
  // kPlacementCompactLevels - 1) when it does not fit beside the axis indicator.
  // It must leave the bar's layouts up to date.
  void setPlacementBar(QWidget* bar, std::function<void(int)> compact = {});
  static constexpr int kPlacementCompactLevels = 4;
  void setCornerButtons(QWidget* left, QWidget* right);
  // Places the floating pieces again (after a size change of one of them).
  void relayout();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* viewport_ = nullptr;
  QWidget* viewBar_ = nullptr;
  QWidget* placementBar_ = nullptr;
  std::function<void(int)> compactPlacement_;
  std::function<void(int)> compactView_;
  QWidget* leftButton_ = nullptr;
  QWidget* rightButton_ = nullptr;
};

// A rounded side panel: a header row and a content stack.
class SidePanel : public QFrame {
 public:
  SidePanel(QWidget* header, QWidget* parent = nullptr);
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

 private:
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
};

// The header strip: dragging its empty part moves the window.
class HeaderBar : public QWidget {
 public:
  explicit HeaderBar(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// A small painted logo mark.
class LogoMark : public QWidget {
 public:
  explicit LogoMark(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A thin vertical line between groups of a floating bar.
QWidget* barSeparator(QWidget* parent = nullptr);

}  // namespace mobris
