#pragma once
// The controls every properties panel is made of: collapsible sections, the
// value slider, switches, segmented choices, colour fields and the thumbnail
// picker. They know nothing about objects; binders wire them to a state.
#include <QFrame>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/panel_schema.h"
#include "core/scene_store.h"
#include "procedural/style.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class QGridLayout;

namespace mobris::panels {

// ---------------------------------------------------------------------------
// Slider arithmetic.

// Decimals of a slider's value text: 0 for a step of 1 or more, otherwise
// ceil(-log10 step) kept within 1 to 4.
int sliderDecimals(double step);
// Position (0..1) to value, linear or logarithmic.
double sliderValueAt(double t, double min, double max, bool log);
// Value to position (0..1).
double sliderPosition(double value, double min, double max, bool log);
// Linear values snap to the nearest multiple of the step counted from min;
// every value is clamped to [min, max].
double sliderClamp(double value, double min, double max, double step, bool log);
// A typed number: a comma counts as the decimal point; nothing when not a number.
std::optional<double> parseTypedNumber(const QString& text);
// "1,25 m", "0,5×", "45°": the value in Brazilian format with the step's decimals and the unit suffix.
std::string sliderText(double value, double step, const std::string& unitSuffix);
// The unit as shown after a value: glued when it starts with ×, % or °, else after a blank.
std::string unitSuffix(const std::string& unit);

// A patch built by a setter (keeps designated-initialiser noise out of call sites).
template <class Patch, class Fn>
Patch makePatch(Fn&& fn) {
  Patch p;
  fn(p);
  return p;
}
template <class Fn>
auto nodePatch(Fn&& fn) {
  return makePatch<NodePatch>(std::forward<Fn>(fn));
}
template <class Fn>
auto stylePatch(Fn&& fn) {
  return makePatch<StylePatch>(std::forward<Fn>(fn));
}

// A text with bold runs as rich text for a QLabel.
QString richText(const RichText& text);
QString htmlEscape(const std::string& text);

// A hint line under a section's controls.
QLabel* hintLabel(const QString& html, QWidget* parent = nullptr);

// ---------------------------------------------------------------------------

// A collapsible section: a title row in capitals (with optional action
// buttons at the right) and a body; open at first.
class Section : public QWidget {
 public:
  explicit Section(const QString& title, QWidget* parent = nullptr);

  QVBoxLayout* body() const { return bodyLayout_; }
  void addWidget(QWidget* w);
  void addAction(QWidget* w);
  void setOpen(bool open);
  bool isOpen() const { return open_; }
  QString title() const { return title_; }
  QToolButton* header() const { return header_; }

 private:
  QString title_;
  QToolButton* header_;
  QHBoxLayout* actions_;
  QWidget* bodyWidget_;
  QVBoxLayout* bodyLayout_;
  bool open_ = true;
};

// The value slider: label at the left, value text at the right, the bar
// filled up to the value. Press jumps, drag follows (Shift: one tenth, with
// re-anchoring), arrow keys step, double-click or Enter types a value.
class Slider : public QWidget {
 public:
  struct Options {
    QString label;
    double min = 0;
    double max = 1;
    double step = 0.01;
    std::string unit = "m";
    bool log = false;
    // The value text; empty means the number with the unit.
    std::function<std::string(double)> format;
  };

  explicit Slider(Options options, QWidget* parent = nullptr);

  // Shows a value without writing it.
  void setValue(double value);
  double value() const { return value_; }
  QString valueText() const;
  QString label() const { return options_.label; }
  const Options& options() const { return options_; }
  void setLabel(const QString& label);
  void setStep(double step) { options_.step = step; }

  // Called with every written value (already snapped and clamped).
  std::function<void(double)> onChange;
  // Turns a written value into what is stored (transform rounding); identity when empty.
  std::function<double(double)> adjust;

  // The text box while typing (null when closed).
  QLineEdit* editor() const { return editor_; }
  void openEditor();
  // Writes a value as the user would (snap, clamp, adjust, onChange).
  void write(double value);

  QSize sizeHint() const override { return {220, 30}; }
  QSize minimumSizeHint() const override { return {120, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double positionOf(double x) const;
  void closeEditor(bool commit);
  void fineSwitch(bool fine, double x);

  Options options_;
  double value_ = 0;
  bool dragging_ = false;
  bool fine_ = false;
  double anchorX_ = 0;
  double anchorT_ = 0;
  double lastX_ = 0;
  QLineEdit* editor_ = nullptr;
};

// An on/off switch with its label.
class Switch : public QWidget {
 public:
  explicit Switch(const QString& label, QWidget* parent = nullptr);
  void setChecked(bool on);
  bool isChecked() const { return on_; }
  std::function<void(bool)> onToggle;
  void toggle();
  QSize sizeHint() const override { return {220, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString label_;
  bool on_ = false;
};

struct SegmentOption {
  SegmentOption(std::string id_, std::string label_, bool disabled_ = false, std::string title_ = {})
      : id(std::move(id_)), label(std::move(label_)), disabled(disabled_), title(std::move(title_)) {}
  std::string id;
  std::string label;
  bool disabled = false;
  std::string title;  // tooltip
};

// A row of buttons, one checked (the value); the option equal to `picked` is
// tinted in the accent colour when it is not the value.
class Segmented : public QWidget {
 public:
  explicit Segmented(QWidget* parent = nullptr);
  void setOptions(const std::vector<SegmentOption>& options);
  // Buttons per row (0: chosen from the label lengths); the buttons shown move
  // to their new places.
  void setColumns(int columns);
  // The widest button's natural width (0 without options).
  int widestButton() const;
  void setValue(const std::string& id);
  void setPicked(const std::string& id);
  const std::string& value() const { return value_; }
  const std::string& picked() const { return picked_; }
  QPushButton* button(const std::string& id) const;
  std::vector<std::string> ids() const;
  std::function<void(const std::string&)> onChoose;

 private:
  void restyle();
  void placeButtons();
  std::vector<SegmentOption> options_;
  std::vector<QPushButton*> buttons_;
  QGridLayout* grid_;
  std::string value_;
  std::string picked_;
  int columns_ = 0;
};

// A colour swatch with its hexadecimal text in capitals; a click opens the
// system colour chooser.
class ColorField : public QWidget {
 public:
  explicit ColorField(const QString& label, QWidget* parent = nullptr);
  void setColor(const std::string& hex);
  void setLabel(const QString& label);
  QString hexText() const;
  std::function<void(const std::string&)> onPick;
  // Opens the chooser (the tests skip this).
  void choose();

 private:
  QLabel* label_;
  QPushButton* swatch_;
  std::string color_;
};

struct PickerOption {
  std::string id;
  std::string label;
  QColor color;  // plain colour shown until the thumbnail is ready
};

class PickerPopup;

// A button with a thumbnail, the chosen option's label and a sub-line ("Auto
// · …" or "Fixado"); opens a pop-up with an "Auto" entry and a two-column grid.
class Picker : public QWidget {
 public:
  explicit Picker(const QString& label, QWidget* parent = nullptr);
  ~Picker() override;

  void setOptions(std::vector<PickerOption> options);
  // value: the option shown; lock: "auto" or the pinned id.
  void setState(const std::string& value, const std::string& lock);
  void setAutoText(const QString& text, const QString& hint);
  // Thumbnails by option id (the plain colour shows when absent).
  std::function<QImage(const std::string& id)> thumbnail;
  std::function<void(const std::string& id)> onChoose;

  void openPopup();
  QWidget* popup() const;
  bool popupOpen() const;
  void refreshThumbnails();
  QString subtitle() const;
  QString buttonLabel() const;
  const std::vector<PickerOption>& options() const { return options_; }
  const std::string& lock() const { return lock_; }

 private:
  friend class PickerPopup;
  void choose(const std::string& id);
  QIcon iconFor(const std::string& id, int size) const;

  QLabel* caption_;
  QPushButton* button_;
  QLabel* thumb_;
  QLabel* name_;
  QLabel* sub_;
  std::vector<PickerOption> options_;
  std::string value_;
  std::string lock_ = "auto";
  QString autoText_ = "Auto";
  QString autoHint_;
  PickerPopup* popup_ = nullptr;
};

}  // namespace mobris::panels
