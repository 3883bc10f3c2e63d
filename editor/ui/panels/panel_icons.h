#pragma once
// Line icons of the side panels: one per kind of node and the tree actions.
#include <QColor>
#include <QIcon>
#include <QString>

namespace mobris::panels {

// The icon of a kind's icon id or node kind ("pot", "plant", "combo", "group",
// "missing", "table", "chair", "sofa", "lamp", "rug", …); others draw a cube.
QIcon kindIcon(const QString& name, const QColor& color, int size = 16);
// Actions: "group", "ungroup", "duplicate", "remove", "chevron", "search", "all",
// "expand", "collapse", "close", "swatch".
QIcon actionIcon(const QString& name, const QColor& color, int size = 16);

}  // namespace mobris::panels
