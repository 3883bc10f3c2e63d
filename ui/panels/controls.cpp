/*
 * Provides the panel's controls and the helpers behind them. Pure functions convert between a
 * slider's 0..1 position, its value and its displayed text, which uses a decimal comma. The
 * widgets are a collapsible Section, a Slider (drag, keys or typed entry), a Switch, a Segmented
 * button grid, a ColorField and a Picker with its PickerPopup. User actions reach the owner only
 * through the callbacks (onChange, onToggle, onChoose, onPick); setters such as setValue,
 * setChecked, setColor and setState only update the display, so programmatic updates never echo
 * back. The Picker holds at most one popup, which deletes itself when hidden.
 */
#include "ui/panels/controls.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QScrollArea>
#include <algorithm>
#include <cmath>

#include "ui/shell/status_text.h"
#include "ui/shell/theme.h"

namespace mobris::panels {

// Decimals needed to show a step: 0.01 gives ceil(2 - 1e-9) = 2 and 0.25 gives ceil(0.602) = 1.
// The 1e-9 keeps an exact power of ten whose log comes out a hair above the integer from gaining a
// digit. Steps of zero, negative, NaN or 1 and above give 0, and the result is held to 1..4, so
// 0.00001 shows 4.
int sliderDecimals(double step) {
  if (!(step > 0) || step >= 1) return 0;
  const int d = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return std::clamp(d, 1, 4);
}

// Maps a position to a value. A log slider is geometric: min 1, max 100, t 0.5 gives 10. It falls
// back to linear whenever either bound is not positive.
double sliderValueAt(double t, double min, double max, bool log) {
  t = std::clamp(t, 0.0, 1.0);
  if (log && min > 0 && max > 0) return min * std::pow(max / min, t);
  return min + t * (max - min);
}

// Inverse of sliderValueAt: value 10 on a log slider from 1 to 100 gives 0.5. An empty or inverted
// range gives 0, and a non-positive value on a log slider uses the linear formula.
double sliderPosition(double value, double min, double max, bool log) {
  if (!(max > min)) return 0;
  double t;
  if (log && min > 0 && max > 0 && value > 0)
    t = std::log(value / min) / std::log(max / min);
  else
    t = (value - min) / (max - min);
  // A NaN value, or a zero-width log range, would otherwise paint and drag from a NaN position.
  if (!std::isfinite(t)) return 0;
  return std::clamp(t, 0.0, 1.0);
}

// Non-finite input becomes min. Linear sliders snap to a grid anchored at min, not at zero: min
// 0.05, step 0.1 and value 0.32 give 0.05 + round(2.7) * 0.1 = 0.35. Log sliders are only clamped.
// The final clamp also catches a snap that lands past max when the range is not a whole number of
// steps.
double sliderClamp(double value, double min, double max, double step, bool log) {
  if (!std::isfinite(value)) value = min;
  if (!log && step > 0) {
    value = min + std::round((value - min) / step) * step;
    // Clean the binary noise of the multiplication (0.1 * 3 = 0.30000000000000004).
    value = std::round(value * 1e9) / 1e9;
  }
  return std::clamp(value, min, max);
}

// Accepts a comma or a dot as the decimal mark, so "1,5" and " 1.5 " both give 1.5. Empty text,
// unparsable text, infinity or NaN give nullopt, and the caller then keeps the old value.
std::optional<double> parseTypedNumber(const QString& text) {
  QString t = text.trimmed();
  t.replace(',', '.');
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A temporary SchemaField reuses that type's suffix formatting for a bare unit string.
std::string unitSuffix(const std::string& unit) {
  SchemaField f;
  f.unit = unit;
  return f.unitSuffix();
}

// Rounds to the step's decimals, then pads the fraction with zeros. With step 0.01, a formatted
// "0,5" has one digit after the comma and gets one more zero; a formatted "1" gets "," plus two
// zeros, giving "1,00".
std::string sliderText(double value, double step, const std::string& suffix) {
  const int d = sliderDecimals(step);
  // Keep the step's decimals even when they are zeros ("0,50 m" for step 0.01).
  const double rounded = std::round(value * std::pow(10.0, d)) / std::pow(10.0, d);
  std::string s = brazilianNumber(rounded, d);
  if (d > 0) {
    auto comma = s.find(',');
    int have = comma == std::string::npos ? 0 : static_cast<int>(s.size() - comma - 1);
    if (comma == std::string::npos) s += ',';
    s.append(static_cast<std::size_t>(d - have), '0');
  }
  // Rounding a small negative to whole numbers can produce a signed zero, which would show as
  // "-0".
  if (s == "-0") s = "0";
  return s + suffix;
}

QString htmlEscape(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// Each run's text is escaped before bold runs are wrapped in <b>, so markup characters in the text
// show literally.
QString richText(const RichText& text) {
  QString out;
  for (const auto& run : text) {
    if (run.bold)
      out += "<b>" + htmlEscape(run.text) + "</b>";
    else
      out += htmlEscape(run.text);
  }
  return out;
}

// The label renders rich text, so callers pass already-escaped HTML such as the output of
// richText.
QLabel* hintLabel(const QString& html, QWidget* parent) {
  auto* l = new QLabel(html, parent);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  l->setObjectName("panelHint");
  l->setStyleSheet(QString("color: %1; font-size: 11px; padding: 2px 0 4px 0;").arg(theme::kMuted.name()));
  return l;
}

// ---------------------------------------------------------------------------

Section::Section(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  // Header row: the title button on the left, a stretch, then actions_ on the right for addAction
  // widgets. Only bodyWidget_ below holds addWidget content, and only it is hidden by setOpen.
  setObjectName("panelSection");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 4, 0, 8);
  v->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  header_ = new QToolButton(this);
  header_->setText(title.toUpper());
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::DownArrow);
  header_->setAutoRaise(true);
  header_->setCursor(Qt::PointingHandCursor);
  header_->setStyleSheet(QString("QToolButton { color: %1; font-size: 10px; font-weight: 600; letter-spacing: 1px;"
                                 " border: none; padding: 2px 0; background: transparent; }"
                                 "QToolButton:hover { color: %2; }")
                             .arg(theme::kMuted.name(), theme::kText.name()));
  row->addWidget(header_);
  row->addStretch(1);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(2);
  row->addLayout(actions_);
  v->addLayout(row);
  bodyWidget_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(bodyWidget_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(6);
  v->addWidget(bodyWidget_);
  // Clicking the title toggles the body.
  QObject::connect(header_, &QToolButton::clicked, this, [this] { setOpen(!open_); });
}

void Section::addWidget(QWidget* w) { bodyLayout_->addWidget(w); }
void Section::addAction(QWidget* w) { actions_->addWidget(w); }

// Only the body is hidden; the header and its action widgets stay visible. The arrow points right
// while closed.
void Section::setOpen(bool open) {
  open_ = open;
  header_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  bodyWidget_->setVisible(open);
}

// ---------------------------------------------------------------------------

Slider::Slider(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  // StrongFocus lets arrow keys, Shift and Enter reach keyPressEvent after a click or Tab.
  setFocusPolicy(Qt::StrongFocus);
  setToolTip("Arraste · Shift fino · duplo clique para digitar");
  setFixedHeight(30);
  setCursor(Qt::SizeHorCursor);
  // The value stays at min until setValue is called.
  value_ = options_.min;
}

void Slider::setLabel(const QString& label) {
  if (label == options_.label) return;
  options_.label = label;
  update();
}

// Repaints without onChange and without clamping; an out-of-range value is drawn at the clamped
// position.
void Slider::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  update();
}

QString Slider::valueText() const {
  // A caller-supplied format replaces the default number and unit text.
  if (options_.format) return QString::fromStdString(options_.format(value_));
  return QString::fromStdString(sliderText(value_, options_.step, unitSuffix(options_.unit)));
}

// The single path for user changes: clamp and snap, then the optional adjust hook, then store,
// repaint and onChange. adjust's result is not clamped again.
void Slider::write(double v) {
  v = sliderClamp(v, options_.min, options_.max, options_.step, options_.log);
  if (adjust) v = adjust(v);
  value_ = v;
  update();
  if (onChange) onChange(v);
}

double Slider::positionOf(double x) const {
  // At least 1 avoids dividing by zero while the widget has no width yet.
  const double w = std::max(1, width());
  return std::clamp(x / w, 0.0, 1.0);
}

void Slider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(r, 6, 6);
  p.fillPath(clip, theme::kRaised);
  // The fill covers the fraction t of the width, and a 2 px accent edge marks its end.
  const double t = sliderPosition(value_, options_.min, options_.max, options_.log);
  p.save();
  p.setClipPath(clip);
  QColor fill = theme::kAccent;
  // The fill is brighter while focused, matching the accent border drawn below.
  fill.setAlpha(hasFocus() ? 90 : 64);
  p.fillRect(QRectF(r.left(), r.top(), r.width() * t, r.height()), fill);
  QColor edge = theme::kAccent;
  p.fillRect(QRectF(r.left() + r.width() * t - 1.5, r.top(), 2, r.height()), edge);
  p.restore();
  p.setPen(QPen(hasFocus() ? theme::kAccent : theme::kBorder, 1));
  p.drawPath(clip);
  QFont f = font();
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(theme::kText);
  const QRectF text = r.adjusted(10, 0, -10, 0);
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, options_.label);
  // While the editor is open it covers the right half, so the value text is not drawn under it.
  if (!editor_) {
    p.setPen(theme::kMuted);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignRight, valueText());
  }
}

// Ignores other buttons and presses while typing. A plain press jumps the value to the click
// point; a Shift press keeps the value and starts a fine drag from it. grabMouse keeps move events
// coming when the pointer leaves the widget.
void Slider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || editor_) return QWidget::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  dragging_ = true;
  const double x = e->position().x();
  lastX_ = x;
  fine_ = e->modifiers() & Qt::ShiftModifier;
  anchorX_ = x;
  anchorT_ = sliderPosition(value_, options_.min, options_.max, options_.log);
  if (!fine_) write(sliderValueAt(positionOf(x), options_.min, options_.max, options_.log));
  grabMouse();
}

// Re-anchors at the current x and value when the mode changes, so pressing or releasing Shift
// mid-drag continues from where the value is instead of jumping.
void Slider::fineSwitch(bool fine, double x) {
  if (fine == fine_) return;
  fine_ = fine;
  anchorX_ = x;
  anchorT_ = sliderPosition(value_, options_.min, options_.max, options_.log);
}

// In fine mode a drag across the full width moves t by only 0.1. With width 200, anchor t 0.5 and
// 40 px to the right, t = 0.5 + 40 / 200 / 10 = 0.52.
void Slider::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  const double x = e->position().x();
  lastX_ = x;
  fineSwitch(e->modifiers() & Qt::ShiftModifier, x);
  double t;
  if (fine_)
    t = anchorT_ + (x - anchorX_) / std::max(1, width()) / 10.0;
  else
    t = positionOf(x);
  write(sliderValueAt(std::clamp(t, 0.0, 1.0), options_.min, options_.max, options_.log));
}

// Only the left button ends the drag started in mousePressEvent.
void Slider::mouseReleaseEvent(QMouseEvent* e) {
  if (dragging_ && e->button() == Qt::LeftButton) {
    dragging_ = false;
    releaseMouse();
  }
}

// The first press of the double click has already jumped the value to the click point; the drag is
// ended so the mouse grab does not outlive the editor.
void Slider::mouseDoubleClickEvent(QMouseEvent*) {
  if (dragging_) {
    dragging_ = false;
    releaseMouse();
  }
  openEditor();
}

void Slider::keyPressEvent(QKeyEvent* e) {
  // Shift alone emits no mouse move, so switching to fine mode here uses the last known x.
  if (dragging_ && e->key() == Qt::Key_Shift) {
    fineSwitch(true, lastX_);
    return;
  }
  // One arrow press moves by step, or by 1% of the range when step is 0; Shift multiplies by 10.
  // With step 0.1, Shift+Right adds 1.0. Everything passes through write, so the result is snapped
  // and clamped.
  const double unit = options_.step > 0 ? options_.step : (options_.max - options_.min) / 100.0;
  const double n = (e->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      write(value_ + n * unit);
      return;
    case Qt::Key_Left:
    case Qt::Key_Down:
      write(value_ - n * unit);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      openEditor();
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void Slider::keyReleaseEvent(QKeyEvent* e) {
  if (dragging_ && e->key() == Qt::Key_Shift) {
    fineSwitch(false, lastX_);
    return;
  }
  QWidget::keyReleaseEvent(e);
}

// Keeps an open editor over the right half when the slider resizes.
void Slider::resizeEvent(QResizeEvent*) {
  if (editor_) editor_->setGeometry(rect().adjusted(width() / 2, 3, -4, -3));
}

namespace {
// Closes the slider's text box on Escape without writing.
class SliderEditor : public QLineEdit {
 public:
  // close_ receives true to commit the text and false to discard it.
  SliderEditor(QWidget* parent, std::function<void(bool)> close) : QLineEdit(parent), close_(std::move(close)) {}
  std::function<void(bool)> close_;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      // Calls a copy because closeEditor clears close_ on this object, and clearing the callable
      // that is running would destroy it mid-call.
      auto c = close_;
      c(false);
      return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      auto c = close_;
      c(true);
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  // Losing focus commits, so clicking elsewhere keeps the typed value. close_ is already null once
  // closeEditor has run, which stops a second close while the editor is torn down.
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    if (close_) {
      auto c = close_;
      c(true);
    }
  }
};
}  // namespace

// Shows one more decimal than the step's display: step 0.1 gives 2, so 0.35 is offered as "0,35".
void Slider::openEditor() {
  if (editor_) return;
  const int d = sliderDecimals(options_.step) + 1;
  const double scale = std::pow(10.0, d);
  const double shown = std::round(value_ * scale) / scale;
  auto* ed = new SliderEditor(this, [this](bool commit) { closeEditor(commit); });
  editor_ = ed;
  // Any dots are removed so that the only separator parseTypedNumber sees is the comma it turns
  // into a decimal point.
  ed->setText(QString::fromStdString(brazilianNumber(shown, d)).remove('.'));
  ed->setAlignment(Qt::AlignRight);
  ed->setGeometry(rect().adjusted(width() / 2, 3, -4, -3));
  ed->show();
  ed->setFocus(Qt::OtherFocusReason);
  ed->selectAll();
  update();
}

// close_ is cleared first so the focus-out caused by hiding cannot re-enter. editor_ is cleared
// before write so the repaint shows the value again. deleteLater is needed because this can run
// inside the editor's own key or focus handler. A commit whose text does not parse leaves the
// value unchanged.
void Slider::closeEditor(bool commit) {
  if (!editor_) return;
  auto* ed = static_cast<SliderEditor*>(editor_);
  ed->close_ = nullptr;
  const QString text = ed->text();
  editor_ = nullptr;
  ed->hide();
  ed->deleteLater();
  if (commit) {
    if (auto v = parseTypedNumber(text)) write(*v);
  }
  // Focus returns to the slider so arrow keys keep working after typing.
  setFocus(Qt::OtherFocusReason);
  update();
}

// ---------------------------------------------------------------------------

Switch::Switch(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(28);
}

// Repaints only; onToggle is reserved for user toggles.
void Switch::setChecked(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

// The only place onToggle fires, reached by a left press or Space/Return/Enter.
void Switch::toggle() {
  on_ = !on_;
  update();
  if (onToggle) onToggle(on_);
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(theme::kText);
  p.drawText(rect().adjusted(2, 0, -44, 0), Qt::AlignVCenter | Qt::AlignLeft, label_);
  // A 34×18 track inset 4 px from the right edge; the label's rectangle stops 44 px short of it.
  const QRectF track(width() - 38, height() / 2.0 - 9, 34, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? theme::kAccent : theme::kRaised);
  p.drawRoundedRect(track, 9, 9);
  if (!on_) {
    p.setPen(QPen(theme::kBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track, 9, 9);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? QColor(Qt::white) : theme::kMuted);
  // The knob sits 9 px (half the track height) inside whichever end matches the state.
  const double cx = on_ ? track.right() - 9 : track.left() + 9;
  p.drawEllipse(QPointF(cx, track.center().y()), 6.5, 6.5);
  if (hasFocus()) {
    p.setPen(QPen(theme::kAccent, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 11, 11);
  }
}

void Switch::mousePressEvent(QMouseEvent* e) {
  // Toggles on press, not on release.
  if (e->button() == Qt::LeftButton) toggle();
}

void Switch::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    toggle();
  else
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------

Segmented::Segmented(QWidget* parent) : QWidget(parent) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(3);
}

// Rebuilds only when an id, label or disabled flag differs, or when no buttons exist yet. A
// changed title alone keeps the old tooltips. Old buttons go through deleteLater.
void Segmented::setOptions(const std::vector<SegmentOption>& options) {
  bool same = options.size() == options_.size();
  for (std::size_t i = 0; same && i < options.size(); ++i)
    same = options[i].id == options_[i].id && options[i].label == options_[i].label &&
           options[i].disabled == options_[i].disabled;
  if (same && !buttons_.empty()) return;
  for (auto* b : buttons_) b->deleteLater();
  buttons_.clear();
  options_ = options;
  for (const auto& o : options_) {
    auto* b = new QPushButton(QString::fromStdString(o.label), this);
    b->setCheckable(true);
    b->setEnabled(!o.disabled);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    if (!o.title.empty()) b->setToolTip(QString::fromStdString(o.title));
    b->setMinimumHeight(26);
    const std::string id = o.id;
    // After onChoose, restyle resets each button's checked state from value_. A click therefore
    // looks selected only if onChoose changed the value, for example by calling setValue.
    QObject::connect(b, &QPushButton::clicked, this, [this, id] {
      if (onChoose) onChoose(id);
      restyle();
    });
    buttons_.push_back(b);
  }
  placeButtons();
  restyle();
}

// Zero or a negative value restores automatic columns.
void Segmented::setColumns(int columns) {
  if (columns == columns_) return;
  columns_ = columns;
  placeButtons();
}

int Segmented::widestButton() const {
  int widest = 0;
  for (auto* b : buttons_) widest = std::max(widest, b->sizeHint().width());
  return widest;
}

// Row width follows the longest label in characters: a longest label of 8 gives 3 per row, so 7
// buttons fill rows of 3, 3 and 1. Buttons are removed and re-added so a new column count takes
// effect.
void Segmented::placeButtons() {
  // Short labels share a row of up to four; longer ones take two or three per row.
  qsizetype longest = 0;
  for (const auto& o : options_) longest = std::max(longest, QString::fromStdString(o.label).size());
  const int perRow = columns_ > 0 ? columns_ : longest <= 6 ? 4 : longest <= 11 ? 3 : 2;
  for (auto* b : buttons_) grid_->removeWidget(b);
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    grid_->addWidget(buttons_[i], int(i) / perRow, int(i) % perRow);
}

void Segmented::setValue(const std::string& id) {
  value_ = id;
  restyle();
}

void Segmented::setPicked(const std::string& id) {
  picked_ = id;
  restyle();
}

// Relies on buttons_ being index-parallel to options_, which setOptions maintains.
QPushButton* Segmented::button(const std::string& id) const {
  for (std::size_t i = 0; i < options_.size(); ++i)
    if (options_[i].id == id) return buttons_[i];
  return nullptr;
}

std::vector<std::string> Segmented::ids() const {
  std::vector<std::string> out;
  for (const auto& o : options_) out.push_back(o.id);
  return out;
}

// Three looks: the value is solid accent; a non-empty picked id that differs from the value is
// tinted; all others are plain and greyed when disabled.
void Segmented::restyle() {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    auto* b = buttons_[i];
    const bool on = options_[i].id == value_;
    const bool picked = !on && !picked_.empty() && options_[i].id == picked_;
    b->setChecked(on);
    b->setProperty("picked", picked);
    QString css;
    if (on)
      css = QString("QPushButton { background: %1; color: #10121a; border: 1px solid %1; border-radius: 6px;"
                    " font-size: 12px; font-weight: 600; padding: 3px 6px; }")
                .arg(theme::kAccent.name());
    else if (picked)
      css = QString("QPushButton { background: rgba(124,156,255,0.16); color: %1; border: 1px solid rgba(124,156,255,0.55);"
                    " border-radius: 6px; font-size: 12px; padding: 3px 6px; }")
                .arg(theme::kAccent.lighter(115).name());
    else
      css = QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                    " font-size: 12px; padding: 3px 6px; } QPushButton:hover { border-color: %4; }"
                    " QPushButton:disabled { color: #5b5e69; }")
                .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kMuted.name());
    b->setStyleSheet(css);
  }
}

// ---------------------------------------------------------------------------

ColorField::ColorField(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(label, this);
  label_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::kText.name()));
  swatch_ = new QPushButton(this);
  swatch_->setCursor(Qt::PointingHandCursor);
  swatch_->setMinimumWidth(110);
  h->addWidget(label_, 1);
  h->addWidget(swatch_);
  QObject::connect(swatch_, &QPushButton::clicked, this, [this] { choose(); });
  // Starts white until the owner calls setColor.
  setColor("#ffffff");
}

void ColorField::setLabel(const QString& label) { label_->setText(label); }

// The string is stored as given. An unparsable hex still shows its text, uppercased, but gets a
// grey icon.
void ColorField::setColor(const std::string& hex) {
  color_ = hex;
  const QColor c(QString::fromStdString(hex));
  swatch_->setText(hexText());
  QPixmap pm(14, 14);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(c.isValid() ? c : QColor(Qt::gray));
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
  }
  swatch_->setIcon(QIcon(pm));
  swatch_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                 " font-family: monospace; font-size: 12px; padding: 4px 8px; text-align: left; }"
                                 " QPushButton:hover { border-color: %4; }")
                             .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(),
                                  theme::kMuted.name()));
}

QString ColorField::hexText() const { return QString::fromStdString(color_).toUpper(); }

// The dialog starts from the current colour, or white if that does not parse. Cancel returns an
// invalid colour and changes nothing. A pick is stored as lowercase #rrggbb before onPick.
void ColorField::choose() {
  const QColor start(QString::fromStdString(color_));
  const QColor c = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::white), this, label_->text());
  if (!c.isValid()) return;
  const std::string hex = c.name(QColor::HexRgb).toLower().toStdString();
  setColor(hex);
  if (onPick) onPick(hex);
}

// ---------------------------------------------------------------------------

class PickerPopup : public QFrame {
 public:
  // A Qt::Popup window owned by the Picker and built from its current lock_, autoHint_ and
  // options_. The Auto button is checked when the lock is "auto", each option button when its id
  // is the lock. Option buttons sit two per row, each carrying its id in "optionId" so
  // refreshThumbnails can find it.
  explicit PickerPopup(Picker* owner) : QFrame(owner, Qt::Popup), owner_(owner) {
    setObjectName("pickerPopup");
    setStyleSheet(QString("#pickerPopup { background: %1; border: 1px solid %2; border-radius: 8px; }"
                          " QPushButton { background: transparent; color: %3; border: 1px solid transparent;"
                          " border-radius: 6px; text-align: left; padding: 4px; font-size: 12px; }"
                          " QPushButton:hover { background: %4; }"
                          " QPushButton:checked { border-color: %5; background: rgba(124,156,255,0.14); }")
                      .arg(theme::kPanel.name(), theme::kBorder.name(), theme::kText.name(),
                           theme::kRaised.name(), theme::kAccent.name()));
    // The options scroll (wheel included) when the list is taller than the screen allows.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    content_ = new QWidget(scroll_);
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(7, 7, 7, 7);
    v->setSpacing(6);
    auto* autoBtn = new QPushButton(content_);
    autoBtn->setCheckable(true);
    autoBtn->setChecked(owner->lock_ == "auto");
    autoBtn->setText("Auto  —  " + owner->autoHint_);
    autoBtn->setObjectName("pickerAuto");
    // Choosing goes through the owner, which closes this popup before reporting.
    QObject::connect(autoBtn, &QPushButton::clicked, this, [this] { owner_->choose("auto"); });
    v->addWidget(autoBtn);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    int i = 0;
    for (const auto& o : owner->options_) {
      auto* b = new QPushButton(QString::fromStdString(o.label), content_);
      b->setCheckable(true);
      b->setChecked(owner->lock_ == o.id);
      b->setIcon(owner->iconFor(o.id, 28));
      b->setIconSize(QSize(28, 28));
      b->setMinimumWidth(130);
      b->setProperty("optionId", QString::fromStdString(o.id));
      const std::string id = o.id;
      QObject::connect(b, &QPushButton::clicked, this, [this, id] { owner_->choose(id); });
      grid->addWidget(b, i / 2, i % 2);
      ++i;
    }
    v->addLayout(grid);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);
  }

  // Opens under `anchor` (global rectangle), or above it when there is more room
  // there, never past the screen's usable area; a list taller than that scrolls.
  void placeAt(const QRect& anchor, const QRect& screen) {
    // Sized as styled: before the style sheet's padding and font reach the
    // buttons their size hints are too small, and the labels came out cut.
    ensurePolished();
    // Invalidating every nested layout forces their size hints to be recomputed from the polished
    // buttons.
    for (QLayout* l : content_->findChildren<QLayout*>()) l->invalidate();
    content_->layout()->invalidate();
    content_->layout()->activate();
    // Around the options: the pop-up's border (from the style sheet), its
    // margins and the scroll area's frame.
    const QMargins m = layout()->contentsMargins();
    // Both sides of both frames count, hence twice their widths.
    const int frames = 2 * (frameWidth() + scroll_->frameWidth());
    const QSize natural = content_->sizeHint() + QSize(m.left() + m.right() + frames, m.top() + m.bottom() + frames);
    const int gap = 4;
    const int below = screen.bottom() - anchor.bottom() - gap;
    const int above = anchor.top() - screen.top() - gap;
    // Goes below when the list fits there, or when below has at least as much room as above. With
    // natural height 500, 300 below and 600 above it opens above at full height; with 300 below
    // and 200 above it opens below at 300 px and scrolls.
    const bool down = natural.height() <= below || below >= above;
    // The popup gets at least 80 px even when both sides have less room.
    const int room = std::max(80, down ? below : above);
    const int h = std::min(natural.height(), room);
    // The scroll bar only when the list is cut short, and room made for it
    // beside the options instead of over them.
    const bool scrolls = h < natural.height();
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int barWidth = std::max(bar->sizeHint().width(), style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar));
    const int w = natural.width() + (scrolls ? barWidth : 0);
    // Keeps the right edge on screen; the inner max pins the popup to the screen's left edge when
    // it is wider than the screen.
    const int x = std::clamp(anchor.left(), screen.left(), std::max(screen.left(), screen.right() - w + 1));
    // Above the anchor, the popup's bottom sits gap pixels over the anchor's top.
    const int y = down ? anchor.bottom() + gap : anchor.top() - gap - h;
    setGeometry(x, y, w, h);
  }

 protected:
  // Each popup is used once: hiding it, by a click outside or by a choice, schedules deletion and
  // clears the owner's pointer, so the next openPopup builds a fresh list from the current state.
  void hideEvent(QHideEvent* e) override {
    QFrame::hideEvent(e);
    deleteLater();
    if (owner_->popup_ == this) owner_->popup_ = nullptr;
  }

 private:
  Picker* owner_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
};

Picker::Picker(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(3);
  caption_ = new QLabel(label, this);
  caption_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::kMuted.name()));
  // An empty label hides the caption instead of leaving an empty line.
  caption_->setVisible(!label.isEmpty());  // under a heading of its own
  v->addWidget(caption_);
  button_ = new QPushButton(this);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setMinimumHeight(50);
  button_->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                 " QPushButton:hover { border-color: %3; }")
                             .arg(theme::kRaised.name(), theme::kBorder.name(), theme::kMuted.name()));
  // The labels are transparent to the mouse so every click inside lands on the button.
  auto* h = new QHBoxLayout(button_);
  h->setContentsMargins(6, 5, 8, 5);
  h->setSpacing(8);
  thumb_ = new QLabel(button_);
  thumb_->setFixedSize(38, 38);
  thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(thumb_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  name_ = new QLabel(button_);
  name_->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: 600;").arg(theme::kText.name()));
  name_->setAttribute(Qt::WA_TransparentForMouseEvents);
  sub_ = new QLabel(button_);
  sub_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::kMuted.name()));
  sub_->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(name_);
  texts->addWidget(sub_);
  h->addLayout(texts, 1);
  auto* chevron = new QLabel(QString::fromUtf8("▾"), button_);
  chevron->setStyleSheet(QString("color: %1;").arg(theme::kMuted.name()));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(chevron);
  v->addWidget(button_);
  QObject::connect(button_, &QPushButton::clicked, this, [this] { openPopup(); });
}

Picker::~Picker() = default;

// Updates thumbnails only; the name text changes on the next setState.
void Picker::setOptions(std::vector<PickerOption> options) {
  options_ = std::move(options);
  refreshThumbnails();
}

// setState is reapplied with the current value so the subtitle picks up the new auto text.
void Picker::setAutoText(const QString& text, const QString& hint) {
  autoText_ = text;
  autoHint_ = hint;
  setState(value_, lock_);
}

// An empty lock counts as "auto". The shown name falls back to the raw value id when no option
// matches, and the last match wins if ids repeat.
void Picker::setState(const std::string& value, const std::string& lock) {
  value_ = value;
  lock_ = lock.empty() ? "auto" : lock;
  QString label = QString::fromStdString(value);
  for (const auto& o : options_)
    if (o.id == value) label = QString::fromStdString(o.label);
  name_->setText(label);
  sub_->setText(subtitle());
  refreshThumbnails();
}

QString Picker::subtitle() const { return lock_ == "auto" ? autoText_ : QString("Fixado"); }
QString Picker::buttonLabel() const { return name_->text(); }

// Uses the thumbnail callback's image when it returns one; otherwise the option's colour, or grey
// for an unknown id. Both are clipped to a 5 px rounded square.
QIcon Picker::iconFor(const std::string& id, int size) const {
  QImage img = thumbnail ? thumbnail(id) : QImage();
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, size, size), 5, 5);
  p.setClipPath(path);
  if (!img.isNull()) {
    p.drawImage(QRectF(0, 0, size, size), img);
  } else {
    QColor c = Qt::gray;
    for (const auto& o : options_)
      if (o.id == id) c = o.color;
    p.fillRect(QRectF(0, 0, size, size), c);
  }
  return QIcon(pm);
}

// Also refreshes the icons of an open popup; the Auto button has no "optionId" and is skipped.
void Picker::refreshThumbnails() {
  thumb_->setPixmap(iconFor(value_, 38).pixmap(38, 38));
  if (popup_) {
    for (auto* b : popup_->findChildren<QPushButton*>()) {
      const QString id = b->property("optionId").toString();
      if (!id.isEmpty()) b->setIcon(iconFor(id.toStdString(), 28));
    }
  }
}

// Does nothing while a popup exists. Without any screen, a fallback area of 800×600 starts at the
// button's top-left.
void Picker::openPopup() {
  if (popup_) return;
  popup_ = new PickerPopup(this);
  const QRect anchor(button_->mapToGlobal(QPoint(0, 0)), button_->size());
  QScreen* screen = button_->screen() ? button_->screen() : QGuiApplication::primaryScreen();
  popup_->placeAt(anchor, screen ? screen->availableGeometry() : QRect(anchor.topLeft(), QSize(800, 600)));
  popup_->show();
}

QWidget* Picker::popup() const { return popup_; }
bool Picker::popupOpen() const { return popup_ && popup_->isVisible(); }

// Closing triggers the popup's hideEvent cleanup. The value is not changed here, so onChoose must
// call setState for the button to show the choice.
void Picker::choose(const std::string& id) {
  if (popup_) popup_->close();
  if (onChoose) onChoose(id);
}

}  // namespace mobris::panels
