// Pack icon drawings: SVG path text read into painter paths, whole drawings of
// paths, rectangles and circles, and the kind icon drawn from a descriptor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <limits>
#include <string>

#include "core/generator.h"
#include "ui/panels/icon_drawing.h"
#include "ui/panels/panel_icons.h"
#include "tests/ui/pack_icons/pack_icons_support.h"

namespace mobris::panels {
namespace {

// One table row: the path text, how many commands the reader should count, and the box the
// resulting painter path should cover; the name only labels failures.
struct PathCase {
  const char* name;
  std::string d;
  int commands;
  QRectF box;  // bounding box of the drawn path (empty path: a null rect)
};

// Compares edge and size within 0.05 units rather than exactly, because curves and arcs end up as
// Bézier segments whose extremes land near the ideal values; the cubic from (0,0) with controls
// (0,10) and (10,10) to (10,0), for instance, peaks at 30·t·(1−t) = 7.5 when t = 0.5.
void expectNear(const QRectF& got, const QRectF& want, const std::string& name) {
  EXPECT_NEAR(got.left(), want.left(), 0.05) << name;
  EXPECT_NEAR(got.top(), want.top(), 0.05) << name;
  EXPECT_NEAR(got.width(), want.width(), 0.05) << name;
  EXPECT_NEAR(got.height(), want.height(), 0.05) << name;
}

// Worked cases: "m1 1 l2 0 0 2 z" counts move, two lines (the second pair repeats the l) and
// close, for 4 commands over (1,1)–(3,3); "M-1.5-2.5 1e1 .5" moves to (-1.5,-2.5) and draws an
// implied line to (10,0.5), giving width 11.5 and height 3.
TEST(IconPath, ReadsTheSubsetWithEveryNumberSpelling) {
  const PathCase cases[] = {
      {"three bars", "M4 6 H20 M4 12 H20 M4 18 H20", 6, QRectF(4, 6, 16, 12)},
      {"relative square", "m1 1 l2 0 0 2 z", 4, QRectF(1, 1, 2, 2)},
      {"commas, no spaces", "M0,0L10,10", 2, QRectF(0, 0, 10, 10)},
      {"signs, exponents, bare decimals", "M-1.5-2.5 1e1 .5", 2, QRectF(-1.5, -2.5, 11.5, 3)},
      {"decimals run together", "M0 0L1.5.5", 2, QRectF(0, 0, 1.5, 0.5)},
      {"exponent with sign", "M0 0 L2E+1 -1e-1", 2, QRectF(0, -0.1, 20, 0.1)},
      {"horizontal and vertical", "M2 2 V10 h6 v-4 H2", 5, QRectF(2, 2, 6, 8)},
      {"cubic", "M0 0 C0 10 10 10 10 0", 2, QRectF(0, 0, 10, 7.5)},
      {"relative cubic", "M10 10 c0 10 10 10 10 0", 2, QRectF(10, 10, 10, 7.5)},
      {"quadratic", "M0 0 Q5 10 10 0", 2, QRectF(0, 0, 10, 5)},
      {"relative quadratic after close", "M5 5 L6 5 Z q5 10 10 0", 4, QRectF(5, 5, 10, 5)},
      {"half circle arc over the top", "M2 12 A10 10 0 0 1 22 12", 2, QRectF(2, 2, 20, 10)},
      {"half circle arc under", "M2 12 A10 10 0 0 0 22 12", 2, QRectF(2, 12, 20, 10)},
      {"full circle as two arcs", "M2 12 a10 10 0 1 0 20 0 a10 10 0 1 0 -20 0", 3, QRectF(2, 2, 20, 20)},
      {"radius too small grows to fit", "M0 0 A1 1 0 0 1 10 0", 2, QRectF(0, -5, 10, 5)},
      {"flags written together", "M0 0 a5 5 0 1010 0", 2, QRectF(0, 0, 10, 5)},
      {"rotated ellipse arc", "M0 0 A10 5 90 0 1 0 20", 2, QRectF(0, 0, 5, 20)},
      {"zero radius arc is a line", "M0 0 A0 5 0 0 1 10 0", 2, QRectF(0, 0, 10, 0)},
      {"repeated move pairs are lines", "M0 0 5 0 5 5", 3, QRectF(0, 0, 5, 5)},
      {"line with no move starts at the origin", "L5 5", 1, QRectF(0, 0, 5, 5)},
  };
  // Each case must also report nothing skipped, so a misread spelling fails here even when the box
  // happens to match.
  for (const auto& c : cases) {
    const IconPath got = parseIconPath(c.d);
    EXPECT_EQ(got.commands, c.commands) << c.name;
    EXPECT_EQ(got.skipped, 0) << c.name;
    expectNear(got.path.boundingRect(), c.box, c.name);
  }
  // The arc starts and ends where asked.
  const IconPath arc = parseIconPath("M2 12 A10 10 0 0 1 22 12");
  // The arc's first element and the path's current position are compared exactly, not within the
  // tolerance, so the arc's endpoints are pinned to the asked points.
  EXPECT_EQ(arc.path.elementAt(0).x, 2);
  EXPECT_EQ(arc.path.currentPosition(), QPointF(22, 12));
}

// In this table, a commands value of -1 means the count is not checked, and a null box means only
// the finiteness and size bounds below are checked. For example, "M1 2 3" keeps only the move (1
// command) and passes over the lone 3.
TEST(IconPath, SkipsWhatCannotBeReadAndKeepsTheRest) {
  const PathCase cases[] = {
      {"empty", "", 0, QRectF()},
      {"only separators", " ,\t\n", 0, QRectF()},
      {"stray numbers before the move", "1 2 3 M0 0 L1 1", 2, QRectF(0, 0, 1, 1)},
      {"unknown letter and its numbers", "M0 0 X 40 40 L2 2", 2, QRectF(0, 0, 2, 2)},
      {"missing numbers", "M1 2 3", 1, QRectF()},
      {"huge coordinate", "M0 0 L1e300 5 L3 4", 2, QRectF(0, 0, 3, 4)},
      {"overflowing exponent", "M0 0 L1e999 5 L3 4", 2, QRectF(0, 0, 3, 4)},
      {"huge move", "M 99999999 2 M1 1 L2 2", 2, QRectF(1, 1, 1, 1)},
      {"bad arc flag", "M0 0 A5 5 0 2 1 10 0 L4 4", 2, QRectF(0, 0, 4, 4)},
      {"lone signs and dots", "M0 0 L - . + 3 3", 2, QRectF(0, 0, 3, 3)},
      {"hex and words", "M0 0 L0x10 5 inf nan", -1, QRectF()},
      {"garbage", "%%%$$$###!!!", 0, QRectF()},
  };
  for (const auto& c : cases) {
    const IconPath got = parseIconPath(c.d);
    // A negative count leaves the reading of that case open, as for the hex and word case, whose
    // count is not pinned down.
    if (c.commands >= 0) {
      EXPECT_EQ(got.commands, c.commands) << c.name;
    }
    const QRectF box = got.path.boundingRect();
    // Whatever was dropped, the box must stay finite, and its far edge must lie within twice
    // kMaxIconCoordinate of the origin, so no huge or infinite coordinate reaches the path.
    EXPECT_TRUE(std::isfinite(box.width()) && std::isfinite(box.height())) << c.name;
    EXPECT_LE(std::abs(box.left()) + box.width(), 2 * kMaxIconCoordinate) << c.name;
    if (!c.box.isNull()) expectNear(box, c.box, c.name);
    // Every case but the blank ones has something passed over, and says so.
    if (c.d.find_first_not_of(" ,\t\n") != std::string::npos) {
      EXPECT_GT(got.skipped, 0) << c.name;
    }
  }
}

// After the move, 100000 commands alternate between arc and line. The count must stop at
// kMaxIconCommands, and the element bound allows twelve elements per counted command, which leaves
// room for arcs drawn as several cubic pieces of three elements each.
TEST(IconPath, StopsAfterTheCommandCap) {
  std::string many = "M0 0";
  for (int i = 0; i < 100000; ++i) many += i % 2 ? " L1 1" : " a3 3 0 1 1 2 2";
  const IconPath got = parseIconPath(many);
  EXPECT_EQ(got.commands, kMaxIconCommands);
  EXPECT_LE(got.path.elementCount(), 4 * 3 * kMaxIconCommands);

  // A long run of junk is given up on, not read to the end one piece at a time.
  const IconPath junk = parseIconPath(std::string(1'000'000, '#') + "M0 0 L1 1");
  EXPECT_EQ(junk.commands, 0);
}

// Builds an icon drawing record with type "Icon" and size 20, and puts the given shapes under the
// keys "1", "2", … in the order they are passed.
Record shapes(std::initializer_list<Value> items) {
  Record r{{"type", "Icon"}, {"size", 20}};
  int i = 1;
  for (const Value& v : items) r.set(std::to_string(i++), v);
  return r;
}

// A path record, a bare path string and a circle are mixed. The lines span y 6 to 12, and the
// circle at cy 12 with r 2 reaches 14, so the box is 4..20 by 6..14.
TEST(IconDrawing, GathersPathsRectanglesAndCircles) {
  const Value drawing = shapes({
      Value(Record{{"type", "path"}, {"d", "M4 6 H20"}}),
      Value("M4 12 H20"),
      Value(Record{{"type", "circle"}, {"cx", 12}, {"cy", 12}, {"r", 2}}),
  });
  expectNear(iconDrawingPath(drawing).boundingRect(), QRectF(4, 6, 16, 8), "paths and circle");

  // A rounded rectangle: the corners are curves, inside the square.
  const QPainterPath plain = iconDrawingPath(shapes({Value(Record{{"type", "rect"}, {"x", 3}, {"y", 3}, {"width", 18}, {"height", 18}})}));
  const QPainterPath rounded =
      iconDrawingPath(shapes({Value(Record{{"type", "rect"}, {"x", 3}, {"y", 3}, {"width", 18}, {"height", 18}, {"rx", 2}})}));
  expectNear(plain.boundingRect(), QRectF(3, 3, 18, 18), "rect");
  expectNear(rounded.boundingRect(), QRectF(3, 3, 18, 18), "rounded rect");
  // (3.2, 3.2) lies 0.2 units in from the corner: inside a square corner but outside one rounded
  // with radius 2. The extra curve elements in the rounded path confirm the rounding from another
  // side.
  EXPECT_FALSE(rounded.contains(QPointF(3.2, 3.2)));
  EXPECT_TRUE(plain.contains(QPointF(3.2, 3.2)));
  EXPECT_GT(rounded.elementCount(), plain.elementCount());
}

TEST(IconDrawing, LeavesOutShapesThatCannotBeDrawn) {
  // Each shape below fails differently: a negative width, a NaN position, an oversized radius, a
  // missing radius, an unknown type, a bare number and an unreadable string. None of them may add
  // anything to the path.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Value bad = shapes({
      Value(Record{{"type", "rect"}, {"x", 0}, {"y", 0}, {"width", -4}, {"height", 4}}),
      Value(Record{{"type", "rect"}, {"x", nan}, {"y", 0}, {"width", 4}, {"height", 4}}),
      Value(Record{{"type", "circle"}, {"cx", 0}, {"cy", 0}, {"r", 1e300}}),
      Value(Record{{"type", "circle"}, {"cx", 0}, {"cy", 0}}),
      Value(Record{{"type", "star"}, {"d", "M0 0 L5 5"}}),
      Value(42),
      Value("garbage"),
  });
  EXPECT_TRUE(iconDrawingPath(bad).isEmpty());
  // A missing value and a plain number in place of a drawing record both give an empty path.
  EXPECT_TRUE(iconDrawingPath(Value()).isEmpty());
  EXPECT_TRUE(iconDrawingPath(Value(7)).isEmpty());

  // At most 64 shapes are drawn.
  Record many{{"type", "Icon"}};
  // Shape i is a vertical line at x = i, so the right edge tells how far drawing got: exactly 64
  // means shapes 1 to 64 were drawn and the remaining 936 were dropped.
  for (int i = 1; i <= 1000; ++i) many.set(std::to_string(i), Value("M" + std::to_string(i) + " 0 L" + std::to_string(i) + " 1"));
  EXPECT_NEAR(iconDrawingPath(Value(many)).boundingRect().right(), 64, 1e-9);
}

// Renders the icon at the given size and converts it to ARGB32, so two icons can be compared pixel
// for pixel with QImage equality.
QImage imageOf(const QIcon& icon, int size) { return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(KindIcon, DrawsThePackDrawingElseTheNamedIcon) {
  // QIcon pixmaps need a running application, so the shared one is made before any icon is drawn.
  testing::iconTestApp();
  Generator gen;
  gen.kind = "objects-shelf";
  const QImage cube = imageOf(kindIcon(&gen, gen.kind, Qt::white, 22), 22);
  // With no drawing in extra, the generator's icon equals the icon named by its kind.
  EXPECT_EQ(cube, imageOf(kindIcon(QString("objects-shelf"), Qt::white, 22), 22));

  // Once a drawing is stored under "icon", it takes precedence over the kind's named icon, so the
  // picture must differ from the cube.
  gen.extra.set("icon", Value(shapes({Value("M4 6 H20 M4 12 H20 M4 18 H20")})));
  const QImage bars = imageOf(kindIcon(&gen, gen.kind, Qt::white, 22), 22);
  EXPECT_NE(bars, cube);
  // Three bars across: the middle row is lit from 4 to 20 units, the gaps between bars are not.
  const double unit = bars.width() / 24.0;
  EXPECT_GT(qAlpha(bars.pixel(int(12 * unit), int(12 * unit))), 128);
  EXPECT_GT(qAlpha(bars.pixel(int(5 * unit), int(6 * unit))), 128);
  EXPECT_EQ(qAlpha(bars.pixel(int(12 * unit), int(9 * unit))), 0);
  EXPECT_EQ(qAlpha(bars.pixel(int(2 * unit), int(12 * unit))), 0);

  // A drawing with nothing readable falls back on the icon id, then the kind.
  gen.extra.set("icon", Value(shapes({Value("%%%")})));
  gen.icon = "plant";
  EXPECT_EQ(imageOf(kindIcon(&gen, gen.kind, Qt::white, 22), 22), imageOf(kindIcon(QString("plant"), Qt::white, 22), 22));
  EXPECT_EQ(imageOf(kindIcon(nullptr, "pot", Qt::white, 16), 16), imageOf(kindIcon(QString("pot"), Qt::white, 16), 16));
}

}  // namespace
}  // namespace mobris::panels
