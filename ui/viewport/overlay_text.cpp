/*
 * Draws centred text over the 3D view by rendering it with a raster QPainter into a transparent
 * image sized by the device pixel ratio, then painting that image into the target painter at the
 * box's top-left corner.
 */
#include "ui/viewport/overlay_text.h"

#include <QImage>
#include <QPaintDevice>
#include <cmath>

namespace mobris::viewport {

void drawOverlayText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                     const QColor& color) {
  if (text.isEmpty() || box.isEmpty()) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize pixels(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
  if (pixels.isEmpty()) return;
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  {
    // The enclosing scope ends this painter before the image is drawn. At ratio 2, a 100.5 × 20
    // box gives a 201 × 40 image.
    QPainter raster(&picture);
    raster.setRenderHint(QPainter::TextAntialiasing);
    raster.setFont(font);
    raster.setPen(color);
    raster.drawText(QRectF(QPointF(0, 0), box.size()), Qt::AlignCenter, text);
  }
  painter.drawImage(box.topLeft(), picture);
}

}  // namespace mobris::viewport
