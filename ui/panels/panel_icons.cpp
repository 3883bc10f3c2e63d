/*
 * Draws the side panels' line icons into transparent pixmaps with QPainter. Each shape is drawn on
 * a 16-unit grid scaled to the requested size. The pixmap has twice that many pixels and a device
 * pixel ratio of 2, so it stays sharp on dense screens. Kind icons are picked by exact name from a
 * fixed set of shapes, and unknown names draw a cube. The descriptor overloads first try a pack's
 * own path on a 24-unit grid and fall back to the named shape. Action icons follow the same
 * pattern with their own names and a circle as the fallback.
 */
#include "ui/panels/panel_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include "core/generator.h"
#include "ui/panels/icon_drawing.h"

namespace mobris::panels {

namespace {

// Pixel dimensions are doubled and the ratio is set to 2, so the logical size is still `size`:
// size 16 gives a 32×32 pixmap that lays out as 16×16. The fill is needed because a new QPixmap's
// content is undefined.
QPixmap canvas(int size) {
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  return pm;
}

// The width is in design units, because it is scaled by the transform set later; 1.4 on the 16
// grid at size 32 becomes 2.8 logical pixels. With no brush, polygons and paths draw as outlines
// only.
void pen(QPainter& p, const QColor& c, double w = 1.4) {
  p.setRenderHint(QPainter::Antialiasing);
  QPen pn(c, w);
  pn.setCapStyle(Qt::RoundCap);
  pn.setJoinStyle(Qt::RoundJoin);
  p.setPen(pn);
  p.setBrush(Qt::NoBrush);
}

}  // namespace

QIcon kindIcon(const QString& name, const QColor& color, int size) {
  QPixmap pm = canvas(size);
  QPainter p(&pm);
  pen(p, color);
  // The pen is set before this scale, so its width is scaled along with the coordinates.
  p.scale(size / 16.0, size / 16.0);
  if (name == "pot" || name == "vase") {
    p.drawPolygon(QPolygonF({{3, 4}, {13, 4}, {11.5, 14}, {4.5, 14}}));
    p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
  } else if (name == "plant" || name == "leaf") {
    QPainterPath leaf;
    leaf.moveTo(8, 14);
    leaf.cubicTo(2, 10, 3, 4, 8, 2);
    leaf.cubicTo(13, 4, 14, 10, 8, 14);
    p.drawPath(leaf);
    p.drawLine(QPointF(8, 14), QPointF(8, 6));
  } else if (name == "combo") {
    p.drawPolygon(QPolygonF({{4, 9}, {12, 9}, {11, 15}, {5, 15}}));
    QPainterPath leaf;
    leaf.moveTo(8, 9);
    leaf.cubicTo(4, 7, 5, 3, 8, 1.5);
    leaf.cubicTo(11, 3, 12, 7, 8, 9);
    p.drawPath(leaf);
  } else if (name == "group") {
    p.drawPolygon(QPolygonF({{2, 4}, {6.5, 4}, {8, 5.5}, {14, 5.5}, {14, 13}, {2, 13}}));
  } else if (name == "missing") {
    QPen pn = p.pen();
    pn.setStyle(Qt::DashLine);
    p.setPen(pn);
    p.drawRect(QRectF(3, 3, 10, 10));
  } else if (name == "table") {
    // The table's own drawing, on a 24-unit grid: top, two splayed legs, a rail.
    p.save();
    p.scale(16.0 / 24, 16.0 / 24);
    pen(p, color, 1.4 * 24 / 16);
    p.drawRect(QRectF(3, 9, 18, 2.5));
    p.drawLine(QPointF(6, 11.5), QPointF(5, 19));
    p.drawLine(QPointF(18, 11.5), QPointF(19, 19));
    p.drawLine(QPointF(7, 15), QPointF(17, 15));
    p.restore();
  } else if (name == "ctable") {
    p.drawLine(QPointF(2, 6), QPointF(14, 6));
    p.drawLine(QPointF(4, 6), QPointF(4, 14));
    p.drawLine(QPointF(12, 6), QPointF(12, 14));
  } else if (name == "chair" || name == "armchair" || name == "bench") {
    p.drawLine(QPointF(4, 2), QPointF(4, 14));
    p.drawLine(QPointF(4, 9), QPointF(12, 9));
    p.drawLine(QPointF(12, 9), QPointF(12, 14));
  } else if (name == "sofa" || name == "puff" || name == "pillow") {
    p.drawRoundedRect(QRectF(2, 6, 12, 6), 2, 2);
    p.drawLine(QPointF(4, 6), QPointF(4, 4));
    p.drawLine(QPointF(12, 6), QPointF(12, 4));
  } else if (name == "lamp" || name == "pendant" || name == "sconce" || name == "tablelamp") {
    p.drawPolygon(QPolygonF({{5, 2}, {11, 2}, {13, 7}, {3, 7}}));
    p.drawLine(QPointF(8, 7), QPointF(8, 14));
    p.drawLine(QPointF(5, 14), QPointF(11, 14));
  } else if (name == "rug" || name == "throw" || name == "curtain" || name == "wallart" || name == "wall") {
    p.drawRect(QRectF(2.5, 4, 11, 8));
    p.drawRect(QRectF(5, 6.5, 6, 3));
  } else {
    p.drawPolygon(QPolygonF({{8, 2}, {14, 5}, {14, 11}, {8, 14}, {2, 11}, {2, 5}}));
    p.drawLine(QPointF(2, 5), QPointF(8, 8));
    p.drawLine(QPointF(14, 5), QPointF(8, 8));
    p.drawLine(QPointF(8, 8), QPointF(8, 14));
  }
  // The painter is ended so all drawing is finished before the pixmap is handed to QIcon.
  p.end();
  return QIcon(pm);
}

QIcon actionIcon(const QString& name, const QColor& color, int size) {
  QPixmap pm = canvas(size);
  QPainter p(&pm);
  pen(p, color);
  p.scale(size / 16.0, size / 16.0);
  if (name == "group") {
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    p.drawRect(QRectF(4, 4, 4, 4));
    p.drawRect(QRectF(8.5, 8.5, 3.5, 3.5));
  } else if (name == "ungroup") {
    // The dotted style applies only to the outer frame. It is switched back to solid, otherwise
    // the two inner squares would be dotted too.
    QPen pn = p.pen();
    pn.setStyle(Qt::DotLine);
    p.setPen(pn);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    pn.setStyle(Qt::SolidLine);
    p.setPen(pn);
    p.drawRect(QRectF(4, 4, 4, 4));
    p.drawRect(QRectF(8.5, 8.5, 3.5, 3.5));
  } else if (name == "duplicate") {
    p.drawRoundedRect(QRectF(2, 5, 9, 9), 1.5, 1.5);
    p.drawRoundedRect(QRectF(5, 2, 9, 9), 1.5, 1.5);
  } else if (name == "remove") {
    p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
    p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
    p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
    p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
    p.drawPolyline(QPolygonF({{4, 4}, {5, 14}, {11, 14}, {12, 4}}));
  } else if (name == "chevron") {
    p.drawLine(QPointF(6, 3.5), QPointF(10, 8));
    p.drawLine(QPointF(10, 8), QPointF(6, 12.5));
  } else if (name == "expand") {
    p.drawLine(QPointF(4, 6), QPointF(8, 10));
    p.drawLine(QPointF(8, 10), QPointF(12, 6));
  } else if (name == "collapse") {
    p.drawLine(QPointF(6, 4), QPointF(10, 8));
    p.drawLine(QPointF(10, 8), QPointF(6, 12));
  } else if (name == "search") {
    p.drawEllipse(QPointF(7, 7), 4.5, 4.5);
    p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
  } else if (name == "all") {
    // This makes a 2×2 grid with steps of 6.5: squares start at 2 and 8.5 and are 5 units wide, so
    // the last one ends at 13.5.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) p.drawRoundedRect(QRectF(2 + 6.5 * i, 2 + 6.5 * j, 5, 5), 1, 1);
  } else if (name == "close") {
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  } else {
    // Names with no branch, such as "swatch", draw this circle.
    p.drawEllipse(QPointF(8, 8), 5, 5);
  }
  p.end();
  return QIcon(pm);
}

// A pack drawing that yields an empty path falls back to the named shape. Otherwise the path is
// stroked 1.8 units wide on a 24-unit grid. The clip is set before scaling, so it is in logical
// pixels.
QIcon kindIcon(const Value& drawing, const QString& name, const QColor& color, int size) {
  const QPainterPath path = iconDrawingPath(drawing);
  if (path.isEmpty()) return kindIcon(name, color, size);
  QPixmap pm = canvas(size);
  QPainter p(&pm);
  pen(p, color, 1.8);
  p.setClipRect(QRectF(0, 0, size, size));
  p.scale(size / 24.0, size / 24.0);
  p.drawPath(path);
  p.end();
  return QIcon(pm);
}

QIcon kindIcon(const Generator* gen, const std::string& kind, const QColor& color, int size) {
  // The generator's icon id is used when it is non-empty, else the kind string. With no generator,
  // an empty Value is passed as the drawing.
  const QString name = QString::fromStdString(gen && !gen->icon.empty() ? gen->icon : kind);
  return kindIcon(gen ? gen->extra.get("icon") : Value(), name, color, size);
}

}  // namespace mobris::panels
