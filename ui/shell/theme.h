#pragma once
// The editor's dark look: colours, the embedded Inter font, the style sheet,
// the tooltip delay and the line icons drawn for the shell's buttons.
#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;

namespace mobris::theme {

inline const QColor kBase{0x17, 0x18, 0x1D};
inline const QColor kPanel{0x1F, 0x20, 0x26};
inline const QColor kRaised{0x28, 0x29, 0x31};
inline const QColor kBorder{0x33, 0x35, 0x3F};
inline const QColor kText{0xE8, 0xE9, 0xED};
inline const QColor kMuted{0x9B, 0x9E, 0xAA};
inline const QColor kAccent{0x7C, 0x9C, 0xFF};
inline const QColor kWarning{0xF2, 0x8B, 0x6B};
inline const QColor kSuccess{0x7E, 0xD3, 0x9A};

constexpr int kTooltipDelayMs = 350;

// Registers the embedded Inter faces; the family name, or an empty text when none loaded.
QString registerFonts();
// Brazilian Portuguese for the toolkit's own dialogs and buttons (Qt's translations).
void installPortuguese(QApplication& app);
// Language, palette, font, style sheet and tooltip delay for the whole application.
void apply(QApplication& app);

// A line icon by name ("select", "move", "rotate", "scale", "fit", "keyboard", "camera",
// "grid", "wireframe", "more", "dice", "back", "undo", "close", "warning", "check",
// "stack", "join", "panel-left", "panel-right", "magnet"). Unknown names draw a dot.
QIcon icon(const QString& name, const QColor& color = kText, int size = 18);
// The application's icon, drawn at the usual sizes.
QIcon appIcon();

}  // namespace mobris::theme
