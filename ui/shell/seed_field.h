#pragma once
// The placement bar's seed box. A seed longer than the box shows its start
// and an ellipsis while the box is not being typed in (a plain line edit
// would show the end, cut at the front), with the whole seed as its tooltip.
#include <QLineEdit>

namespace mobris {

class SeedField : public QLineEdit {
 public:
  explicit SeedField(QWidget* parent = nullptr);
  // The text as the box shows it now.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect textArea() const;
  bool cut() const;
  void refreshTip();
};

}  // namespace mobris
