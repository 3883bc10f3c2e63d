#pragma once
// Line drawings a pack gives its kinds (sdk.Icon): SVG path text of the subset
// M, L, H, V, C, Q, A, Z (either case), rectangles and circles on a 24 × 24
// grid, read into painter paths. Unreadable parts are skipped, never fatal.
#include <QPainterPath>

#include <string_view>

#include "procedural/value.h"

namespace mobris::panels {

// The most drawing commands read from one path text; the rest is dropped.
inline constexpr int kMaxIconCommands = 512;
// Coordinates further out than this (in grid units) make their command skipped.
inline constexpr double kMaxIconCoordinate = 10000;

struct IconPath {
  QPainterPath path;
  int commands = 0;  // drawing commands read (each repeat of a letter counts)
  int skipped = 0;   // commands or characters that could not be read
};

// Reads SVG path text; arcs become cubic curves.
IconPath parseIconPath(std::string_view d);

// The whole drawing of an sdk.Icon value (its shapes "1", "2", …: path text, or
// {type = "path", d}, {type = "rect", x, y, width, height, rx?, ry?},
// {type = "circle", cx, cy, r}); empty when there is nothing to draw.
QPainterPath iconDrawingPath(const Value& icon);

}  // namespace mobris::panels
