#pragma once
// Line icons of the side panels: one per kind of node and the tree actions.
#include <QColor>
#include <QIcon>
#include <QString>

#include <string>

namespace mobris {
struct Generator;
class Value;
}

namespace mobris::panels {

// The icon of a kind's icon id or node kind ("pot", "plant", "combo", "group",
// "missing", "table", "chair", "sofa", "lamp", "rug", …); others draw a cube.
QIcon kindIcon(const QString& name, const QColor& color, int size = 16);
// The icon of a kind as its descriptor gives it: a pack's own line drawing
// (sdk.Icon, a 24-unit grid stroked 1.8 units wide) when it has one, else the
// icon id, else the kind's own name. `gen` may be null (a kind no pack has).
QIcon kindIcon(const Generator* gen, const std::string& kind, const QColor& color, int size = 16);
// A pack's line drawing (an sdk.Icon value); the named icon when it draws nothing.
QIcon kindIcon(const Value& drawing, const QString& name, const QColor& color, int size = 16);
// Actions: "group", "ungroup", "duplicate", "remove", "chevron", "search", "all",
// "expand", "collapse", "close", "swatch".
QIcon actionIcon(const QString& name, const QColor& color, int size = 16);

}  // namespace mobris::panels
