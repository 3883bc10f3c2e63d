/*
 * Sets up the application's look: a Fusion-based proxy style with its own tooltip timing, a dark
 * palette built from the theme colours, the embedded font, Brazilian Portuguese toolkit texts and
 * a style sheet whose @name placeholders are replaced by those colours. It also paints the line
 * icons and the application icon with QPainter instead of loading images. apply() takes the
 * running QApplication and sets all of this in one call; icon() and appIcon() build new pixmaps on
 * each call.
 */
#include "ui/shell/theme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QtMath>

// The embedded font resource lives in this library; naming it keeps it linked.
static void initFontResource() {
#ifdef MOBRIS_EMBEDDED_FONTS
  // Registers the compiled-in resource so the :/mobris/fonts directory can be seen; without the
  // macro nothing is registered and registerFonts finds no faces.
  Q_INIT_RESOURCE(mobris_fonts);
#endif
}

namespace mobris::theme {
namespace {

// Fusion with the tooltip delay of the editor.
class ShellStyle : public QProxyStyle {
 public:
  // Fusion supplies all the drawing; only the two tooltip hints below differ from it.
  ShellStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Tooltips appear after kTooltipDelayMs, and within 600 ms of one closing the next appears
    // without that wait.
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return kTooltipDelayMs;
    if (hint == QStyle::SH_ToolTip_FallAsleepDelay) return 600;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// #RRGGBB without alpha, the form the sheet expects after substitution.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// Each @name is a placeholder that apply() swaps for the matching theme colour; literal hex values
// are shades that are not among the named constants. Selectors starting with # match object names
// set on widgets, such as KeyBadge and GroupTitle in the shortcuts dialog.
const char* kStyleSheet = R"(
* { outline: none; }
QWidget { color: @text; font-size: 13px; }
QMainWindow, #ShellRoot { background: @base; }
QToolTip { background: #2C2D36; color: @text; border: 1px solid @border; border-radius: 6px; padding: 5px 8px; font-size: 12px; }
#Header { background: @base; border-bottom: 1px solid #23242B; }
#HeaderName { font-size: 14px; font-weight: 600; color: @text; }
QMenuBar { background: transparent; color: @text; spacing: 2px; }
QMenuBar::item { background: transparent; padding: 5px 10px; border-radius: 6px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: @raised; }
QMenu { background: #22232A; border: 1px solid @border; border-radius: 8px; padding: 5px; }
QMenu::item { padding: 6px 28px 6px 26px; border-radius: 5px; color: @text; }
QMenu::item:selected { background: #30323C; }
QMenu::item:disabled { color: #5C5F6A; }
QMenu::separator { height: 1px; background: @border; margin: 5px 6px; }
QMenu::indicator { width: 14px; height: 14px; left: 6px; }
QMenu#MenuWarn::item:enabled { color: @warn; }
#Rail { background: @panel; border: 1px solid #26272F; border-radius: 10px; }
#Panel { background: @panel; border: 1px solid #26272F; border-radius: 10px; }
#PanelTitle { font-size: 13px; font-weight: 600; }
#PanelHint { color: @muted; font-size: 12px; }
#TabButton { background: transparent; border: none; border-radius: 6px; padding: 5px 12px; color: @muted; font-weight: 500; }
#TabButton:checked { background: @raised; color: @text; }
#TabButton:hover:!checked { color: @text; }
#Viewport { background: qradialgradient(cx:0.5, cy:0.42, radius:0.8, fx:0.5, fy:0.42, stop:0 #2A2C35, stop:1 #1A1B21); border: 1px solid #26272F; border-radius: 10px; }
#FloatBar { background: rgba(31, 32, 38, 235); border: 1px solid @border; border-radius: 10px; }
#FloatButton { background: rgba(31, 32, 38, 235); border: 1px solid @border; border-radius: 8px; padding: 6px 10px; color: @text; }
#FloatButton:hover { background: @raised; }
QToolButton { background: transparent; border: none; border-radius: 7px; padding: 5px; color: @text; }
QToolButton:hover { background: #2D2F38; }
QToolButton:checked { background: #33384C; color: #FFFFFF; }
QToolButton:disabled { color: #5C5F6A; }
QToolButton::menu-indicator { image: none; width: 0px; }
QToolButton#TextTool { padding: 5px 9px; }
QToolButton#Segment { padding: 4px 10px; border-radius: 6px; color: @muted; }
QToolButton#Segment:checked { background: @raised; color: @text; }
#Segmented { background: #18191E; border-radius: 8px; }
#BarSeparator { background: @border; }
#SeedCaption { color: @muted; font-size: 11px; font-weight: 600; letter-spacing: 1px; }
QLineEdit { background: #15161A; border: 1px solid @border; border-radius: 6px; padding: 4px 7px; color: @text; selection-background-color: @accent; }
QLineEdit:focus { border-color: @accent; }
QPushButton { background: @raised; border: 1px solid @border; border-radius: 7px; padding: 5px 12px; color: @text; }
QPushButton:hover { background: #30323C; }
QPushButton#Primary { background: @accent; border: none; color: #0E1020; font-weight: 600; }
QPushButton#Primary:hover { background: #93AEFF; }
#StatusBar { background: @base; border-top: 1px solid #23242B; }
#StatusBar QLabel { color: @muted; font-size: 12px; }
#StatusBar QLabel#StatusSaved { color: @muted; }
#StatusBar QToolButton { font-size: 12px; color: @warn; padding: 1px 6px; }
QSplitter::handle { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: #3A3C46; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QDialog { background: @panel; }
#KeyBadge { background: #2A2B33; border: 1px solid #3A3C46; border-radius: 5px; padding: 2px 7px; font-size: 12px; color: @text; font-weight: 500; }
#GroupTitle { color: @muted; font-size: 11px; font-weight: 600; letter-spacing: 1px; }
)";

// Round caps and joins; the default width is in units of the 24-unit icon canvas, so it scales
// with the icon.
QPen pen(const QColor& c, double w = 1.6) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Draws one icon on a 24 × 24 canvas.
void drawIcon(QPainter& p, const QString& n, const QColor& c) {
  p.setPen(pen(c));
  p.setBrush(Qt::NoBrush);
  // Draws two 4-unit strokes back from tip, each 0.5 radian off the direction angleDeg points to;
  // y grows downward, so -90 points up.
  auto arrowHead = [&](QPointF tip, double angleDeg) {
    const double a = qDegreesToRadians(angleDeg);
    const QPointF l = tip - QPointF(std::cos(a - 0.5) * 4.0, std::sin(a - 0.5) * 4.0);
    const QPointF r = tip - QPointF(std::cos(a + 0.5) * 4.0, std::sin(a + 0.5) * 4.0);
    p.drawLine(tip, l);
    p.drawLine(tip, r);
  };
  // Each branch draws one icon by name; the coordinates assume the 0 to 24 canvas that icon() sets
  // up.
  if (n == "select") {
    QPainterPath path;
    path.moveTo(6, 4);
    path.lineTo(18, 13);
    path.lineTo(12.5, 14);
    path.lineTo(15.5, 20);
    path.lineTo(13.2, 21);
    path.lineTo(10.3, 15);
    path.lineTo(6, 18.5);
    path.closeSubpath();
    p.drawPath(path);
  } else if (n == "move") {
    p.drawLine(QPointF(12, 3), QPointF(12, 21));
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
    arrowHead({12, 3}, -90);
    arrowHead({12, 21}, 90);
    arrowHead({3, 12}, 180);
    arrowHead({21, 12}, 0);
  } else if (n == "rotate") {
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock: this arc
    // starts at 100° and runs 290°, and the arrowhead sits on its start point.
    p.drawArc(QRectF(5, 5, 14, 14), 100 * 16, 290 * 16);
    arrowHead({10.8, 5.1}, 195);
    p.drawEllipse(QPointF(12, 12), 1.2, 1.2);
  } else if (n == "scale") {
    p.drawRect(QRectF(4, 10, 10, 10));
    p.drawLine(QPointF(11, 13), QPointF(20, 4));
    p.drawLine(QPointF(14.5, 4), QPointF(20, 4));
    p.drawLine(QPointF(20, 4), QPointF(20, 9.5));
  } else if (n == "fit") {
    const double a = 4, b = 20, k = 5;
    // Four corner brackets, each k units long along both edges, around a small square.
    p.drawPolyline(QPolygonF({{a, a + k}, {a, a}, {a + k, a}}));
    p.drawPolyline(QPolygonF({{b - k, a}, {b, a}, {b, a + k}}));
    p.drawPolyline(QPolygonF({{a, b - k}, {a, b}, {a + k, b}}));
    p.drawPolyline(QPolygonF({{b - k, b}, {b, b}, {b, b - k}}));
    p.drawRect(QRectF(9, 9, 6, 6));
  } else if (n == "keyboard") {
    p.drawRoundedRect(QRectF(3, 6.5, 18, 11), 2, 2);
    p.setPen(pen(c, 1.8));
    for (int i = 0; i < 4; ++i) p.drawPoint(QPointF(7 + i * 3.3, 10));
    p.setPen(pen(c));
    p.drawLine(QPointF(8, 14), QPointF(16, 14));
  } else if (n == "camera") {
    p.drawRoundedRect(QRectF(3, 7, 18, 12), 2.5, 2.5);
    p.drawEllipse(QPointF(12, 13), 3.4, 3.4);
    p.drawLine(QPointF(8.5, 7), QPointF(10, 4.5));
    p.drawLine(QPointF(10, 4.5), QPointF(14, 4.5));
    p.drawLine(QPointF(14, 4.5), QPointF(15.5, 7));
  } else if (n == "grid") {
    p.drawRect(QRectF(4, 4, 16, 16));
    p.drawLine(QPointF(9.33, 4), QPointF(9.33, 20));
    p.drawLine(QPointF(14.66, 4), QPointF(14.66, 20));
    p.drawLine(QPointF(4, 9.33), QPointF(20, 9.33));
    p.drawLine(QPointF(4, 14.66), QPointF(20, 14.66));
  } else if (n == "wireframe") {
    QPolygonF cube({{12, 3.5}, {20, 8}, {20, 16.5}, {12, 21}, {4, 16.5}, {4, 8}});
    p.drawPolygon(cube);
    p.drawLine(QPointF(4, 8), QPointF(12, 12.5));
    p.drawLine(QPointF(20, 8), QPointF(12, 12.5));
    p.drawLine(QPointF(12, 12.5), QPointF(12, 21));
  } else if (n == "more") {
    p.setPen(pen(c, 2.6));
    for (int i = 0; i < 3; ++i) p.drawPoint(QPointF(6 + i * 6, 12));
  } else if (n == "dice") {
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 3.5, 3.5);
    p.setPen(pen(c, 2.6));
    p.drawPoint(QPointF(8.5, 8.5));
    p.drawPoint(QPointF(12, 12));
    p.drawPoint(QPointF(15.5, 15.5));
  } else if (n == "back") {
    // A negative span runs clockwise, mirroring the rotate icon; two short lines from the centre
    // sit inside the arc.
    p.drawArc(QRectF(5, 5, 14, 14), 200 * 16, -290 * 16);
    arrowHead({5.4, 9.7}, 110);
    p.drawLine(QPointF(12, 8.5), QPointF(12, 12));
    p.drawLine(QPointF(12, 12), QPointF(14.5, 13.5));
  } else if (n == "undo") {
    QPainterPath path;
    path.moveTo(6, 10);
    path.lineTo(14.5, 10);
    // The cubic bends the line round on the right to a lower line, and the two strokes at (6, 10)
    // make its arrowhead.
    path.cubicTo(21, 10, 21, 19, 14.5, 19);
    path.lineTo(9, 19);
    p.drawPath(path);
    p.drawLine(QPointF(6, 10), QPointF(9.5, 6.5));
    p.drawLine(QPointF(6, 10), QPointF(9.5, 13.5));
  } else if (n == "close") {
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
  } else if (n == "warning") {
    p.drawPolygon(QPolygonF({{12, 4}, {21, 19.5}, {3, 19.5}}));
    p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
    p.setPen(pen(c, 2.2));
    p.drawPoint(QPointF(12, 17));
  } else if (n == "check") {
    p.setPen(pen(c, 2.0));
    p.drawPolyline(QPolygonF({{5, 12.5}, {10, 17.5}, {19.5, 7}}));
  } else if (n == "stack") {
    p.drawRect(QRectF(7, 4, 10, 6));
    p.drawRect(QRectF(4, 13, 16, 7));
    p.drawLine(QPointF(12, 10), QPointF(12, 13));
  } else if (n == "join") {
    p.drawEllipse(QPointF(9, 12), 5.5, 5.5);
    p.drawEllipse(QPointF(15, 12), 5.5, 5.5);
  } else if (n == "magnet") {
    QPainterPath path;
    path.moveTo(6, 4);
    path.lineTo(6, 12);
    // arcTo from 180° sweeping 180° follows the lower half of the 12-unit circle, joining the two
    // legs into a U.
    path.arcTo(QRectF(6, 6, 12, 12), 180, 180);
    path.lineTo(18, 4);
    p.drawPath(path);
    p.drawLine(QPointF(6, 8), QPointF(9, 8));
    p.drawLine(QPointF(15, 8), QPointF(18, 8));
  } else if (n == "panel-left" || n == "panel-right") {
    p.drawRoundedRect(QRectF(3.5, 5, 17, 14), 2.5, 2.5);
    // Only the divider position differs between the two panel icons.
    const double x = n == "panel-left" ? 9 : 15;
    p.drawLine(QPointF(x, 5), QPointF(x, 19));
  } else {
    // Unknown names fall through to a filled dot, so a misspelt name still draws something.
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 2, 2);
  }
}

}  // namespace

QString registerFonts() {
  initFontResource();
  QString family;
  // Lists the .otf and .ttf files in the resource directory; with no resource the list is empty.
  const QStringList faces = QDir(":/mobris/fonts").entryList({"*.otf", "*.ttf"}, QDir::Files);
  for (const QString& f : faces) {
    const int id = QFontDatabase::addApplicationFont(":/mobris/fonts/" + f);
    // Every face is registered, but only the first one that loads and names a family sets the
    // returned name.
    if (id >= 0 && family.isEmpty()) {
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) family = families.first();
    }
  }
  return family;
}

void installPortuguese(QApplication& app) {
  // The toolkit's own texts (file and colour dialogs, standard buttons) follow
  // the interface's language whatever the system's is.
  const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
  // Set on each call; only the translator below is limited to one install.
  QLocale::setDefault(brazil);
  // Remembers an installed translator so a second call does not install another; after a failed
  // load it stays null and the next call tries again.
  static QTranslator* toolkit = nullptr;
  if (toolkit) return;
  auto* translator = new QTranslator(&app);
  // Looks for the qtbase catalogue for pt_BR in Qt's translations directory, with "_" joining the
  // file name and the locale.
  if (translator->load(brazil, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(translator);
    toolkit = translator;
  } else {
    // The parent would free it only at shutdown, so a translator that failed to load is deleted at
    // once.
    delete translator;
  }
}

void apply(QApplication& app) {
  installPortuguese(app);
  // The application takes ownership of the style.
  app.setStyle(new ShellStyle);
  QPalette pal;
  pal.setColor(QPalette::Window, kBase);
  pal.setColor(QPalette::WindowText, kText);
  // Text fields use the same shade as QLineEdit's background in the sheet.
  pal.setColor(QPalette::Base, QColor(0x15, 0x16, 0x1A));
  pal.setColor(QPalette::AlternateBase, kPanel);
  pal.setColor(QPalette::Text, kText);
  pal.setColor(QPalette::Button, kRaised);
  pal.setColor(QPalette::ButtonText, kText);
  pal.setColor(QPalette::Highlight, kAccent);
  pal.setColor(QPalette::HighlightedText, QColor(0x0E, 0x10, 0x20));
  pal.setColor(QPalette::ToolTipBase, QColor(0x2C, 0x2D, 0x36));
  pal.setColor(QPalette::ToolTipText, kText);
  pal.setColor(QPalette::PlaceholderText, kMuted);
  // Disabled text uses the same grey as disabled menu items and tool buttons in the sheet and the
  // disabled icons.
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x5C, 0x5F, 0x6A));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x5C, 0x5F, 0x6A));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x5C, 0x5F, 0x6A));
  app.setPalette(pal);

  // An empty family keeps the platform's default family, but the size and hinting are still set.
  const QString family = registerFonts();
  QFont font = app.font();
  if (!family.isEmpty()) font.setFamily(family);
  // Pixel size, matching the sheet's 13px for QWidget.
  font.setPixelSize(13);
  font.setHintingPreference(QFont::PreferNoHinting);
  app.setFont(font);

  QString sheet = QString::fromUtf8(kStyleSheet);
  // Plain text replacement wherever a placeholder occurs; no placeholder name is a prefix of
  // another, so the order of the calls does not matter.
  sheet.replace("@base", hex(kBase))
      .replace("@panel", hex(kPanel))
      .replace("@raised", hex(kRaised))
      .replace("@border", hex(kBorder))
      .replace("@text", hex(kText))
      .replace("@muted", hex(kMuted))
      .replace("@accent", hex(kAccent))
      .replace("@warn", hex(kWarning));
  app.setStyleSheet(sheet);
}

QIcon icon(const QString& name, const QColor& color, int size) {
  QIcon result;
  // Builds a 1× and a 2× pixmap for each state, so screens with a higher device pixel ratio pick
  // the sharper one.
  for (int scale : {1, 2}) {
    QPixmap pm(size * scale, size * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit canvas onto the pixmap: size 18 at scale 2 is 36 pixels, a factor of 1.5.
    p.scale(size * scale / 24.0, size * scale / 24.0);
    drawIcon(p, name, color);
    p.end();
    // Marks the 2× pixmap as covering the same logical size as the 1× one.
    pm.setDevicePixelRatio(scale);
    result.addPixmap(pm, QIcon::Normal);
    QPixmap off(size * scale, size * scale);
    off.fill(Qt::transparent);
    QPainter q(&off);
    q.setRenderHint(QPainter::Antialiasing);
    q.scale(size * scale / 24.0, size * scale / 24.0);
    // The Disabled copy is the same drawing in the fixed disabled grey, whatever colour was asked
    // for.
    drawIcon(q, name, QColor(0x5C, 0x5F, 0x6A));
    q.end();
    off.setDevicePixelRatio(scale);
    result.addPixmap(off, QIcon::Disabled);
  }
  return result;
}

QIcon appIcon() {
  QIcon result;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit canvas: at 256 pixels the factor is 4, at 16 it is 0.25.
    p.scale(size / 64.0, size / 64.0);
    QLinearGradient bg(0, 0, 64, 64);
    bg.setColorAt(0, QColor(0x8C, 0xA8, 0xFF));
    bg.setColorAt(1, QColor(0x5A, 0x6C, 0xE8));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 15, 15);
    // A small stool seen from the front: seat, legs and a pot on it.
    p.setBrush(QColor(0x17, 0x18, 0x1D));
    p.drawRoundedRect(QRectF(13, 33, 38, 6), 3, 3);
    p.drawRect(QRectF(17, 38, 4.5, 15));
    p.drawRect(QRectF(42.5, 38, 4.5, 15));
    QPainterPath pot;
    pot.moveTo(24, 19);
    pot.lineTo(40, 19);
    pot.lineTo(37.5, 33);
    pot.lineTo(26.5, 33);
    pot.closeSubpath();
    // The pot is a trapezoid, narrower at the bottom, resting on the seat's top at y 33.
    p.setBrush(QColor(0xF4, 0xF1, 0xEA));
    p.drawPath(pot);
    p.setBrush(QColor(0x7E, 0xD3, 0x9A));
    p.drawEllipse(QRectF(26, 9, 7, 11));
    p.drawEllipse(QRectF(31, 7, 7, 13));
    p.end();
    result.addPixmap(pm);
  }
  return result;
}

}  // namespace mobris::theme
