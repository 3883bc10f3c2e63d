#pragma once
// Text drawn over the 3D view. Glyphs are laid out by the raster painter into
// a small picture that is then drawn as an image: the OpenGL paint engine's
// glyph cache shares its context with the renderer and, under some drivers,
// comes out garbled.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace mobris::viewport {

// `text` centred in `box` (logical pixels).
void drawOverlayText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                     const QColor& color);

}  // namespace mobris::viewport
