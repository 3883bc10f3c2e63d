/*
 * Reads icon drawings into a single QPainterPath. Path text goes through a Scanner that yields
 * numbers and arc flags, and parseIconPath turns each use of a command letter into painter calls,
 * converting arcs to cubics with arcTo. iconDrawingPath walks an icon's numbered shapes through
 * shapeAt and addShape, which sends text and path shapes to parseIconPath and draws rectangles and
 * circles directly. The limits on commands, skipped pieces and shapes bound the work done on any
 * input, so bad text shortens the drawing instead of failing.
 */
#include "ui/panels/icon_drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

#include "packs/pack_sdk_objects.h"

namespace mobris::panels {

namespace {

// Unreadable pieces after which the rest of a path text is dropped.
constexpr int kMaxSkipped = 4096;
// The most shapes read from one icon; any shape past the 64th is ignored.
constexpr int kMaxShapes = 64;

bool separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// 'e' and 'E' are exponent markers inside numbers, so they never start a command; any other letter
// does and is then judged by its arity.
bool commandLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E'; }

// Zero marks a letter outside the subset, a negative value marks a close, and a positive value is
// the count of numbers one use of the letter takes.
int arity(char c) { return iconPathArity(c); }

// Rejects NaN, infinities and anything past kMaxIconCoordinate, such as 20000.
bool usable(double v) { return std::isfinite(v) && std::abs(v) <= kMaxIconCoordinate; }
bool usable(QPointF p) { return usable(p.x()) && usable(p.y()); }

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Also swallows separators, so peek and the readers start on a meaningful character; peek does
  // no bounds check and must follow a false atEnd.
  bool atEnd() {
    while (i_ < s_.size() && separator(s_[i_])) ++i_;
    return i_ >= s_.size();
  }
  char peek() const { return s_[i_]; }
  void skip() { ++i_; }
  bool atNumber() {
    if (atEnd()) return false;
    const char c = s_[i_];
    return digit(c) || c == '.' || c == '+' || c == '-';
  }

  // [sign] digits [. digits] [e [sign] digits]; on a malformed number the
  // characters looked at are consumed and nothing is returned.
  std::optional<double> number() {
    // For "-.5e3" this reads the sign, no integer digits, ".5" and the exponent, giving -500;
    // "2.5.5" reads 2.5 and leaves ".5" as the next number.
    if (!atNumber()) return std::nullopt;
    const std::size_t from = i_;
    if (s_[i_] == '+' || s_[i_] == '-') ++i_;
    bool digits = false;
    while (i_ < s_.size() && digit(s_[i_])) ++i_, digits = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      while (i_ < s_.size() && digit(s_[i_])) ++i_, digits = true;
    }
    // "-." has no digits, so nothing is returned, but the sign and dot stay consumed and the
    // caller's loop still moves forward.
    if (!digits) return std::nullopt;
    // An exponent is taken only when digits follow it; in "1e" the number is 1 and the lone 'e' is
    // later skipped as a stray character.
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && digit(s_[j])) {
        while (j < s_.size() && digit(s_[j])) ++j;
        i_ = j;
      }
    }
    const std::string text(s_.substr(from, i_ - from));
    return std::strtod(text.c_str(), nullptr);
  }

  // An arc flag: a single 0 or 1 (SVG lets flags run together, "a1 1 0 011 1").
  std::optional<double> flag() {
    if (atEnd()) return std::nullopt;
    const char c = s_[i_];
    if (c != '0' && c != '1') return std::nullopt;
    ++i_;
    return c == '1' ? 1.0 : 0.0;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Signed angle from u to v, from atan2 of their cross and dot products, in the range -π to π.
double angleBetween(double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); }

// An elliptical arc (SVG endpoint form) from `from` to `to` as at most four cubic curves.
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotationDeg, bool large, bool sweep, QPointF to) {
  // Equal endpoints draw nothing, and a zero radius degrades to a straight line.
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotationDeg * std::numbers::pi / 180.0;
  const double c = std::cos(phi), s = std::sin(phi);
  const double dx2 = (from.x() - to.x()) / 2, dy2 = (from.y() - to.y()) / 2;
  const double x1 = c * dx2 + s * dy2, y1 = -s * dx2 + c * dy2;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to span the endpoints are scaled up: from (0,0) to (10,0) with rx = ry = 1
  // gives x1 = -5, lambda = 25, so both radii become 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // The test also fails on NaN, which turns such input into a straight line.
  if (!(den > 0)) {
    path.lineTo(to);
    return;
  }
  // The sign chooses between the two possible centres; in the example num is 0, so the centre is
  // the midpoint (5,0).
  const double coef = (large != sweep ? 1.0 : -1.0) * std::sqrt(std::max(0.0, num / den));
  const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
  const double cx = c * cxp - s * cyp + (from.x() + to.x()) / 2;
  const double cy = s * cxp + c * cyp + (from.y() + to.y()) / 2;
  const double theta = angleBetween(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
  double delta = angleBetween((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
  // Brings delta onto the requested sweep direction; in the example theta is π and delta π, which
  // becomes -π when sweep is false.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta) || !std::isfinite(delta)) {
    path.lineTo(to);
    return;
  }
  // One cubic per quarter turn at most, so the half circle of the example uses two; the 1e-9 keeps
  // an exact quarter turn from rounding up to two pieces.
  const int segments = std::clamp(static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)), 1, 4);
  const double step = delta / segments;
  // Control-handle length for approximating an arc of angle step by one cubic.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double a) {
    return QPointF(cx + rx * std::cos(a) * c - ry * std::sin(a) * s, cy + rx * std::cos(a) * s + ry * std::sin(a) * c);
  };
  auto tangent = [&](double a) {
    return QPointF(-rx * std::sin(a) * c - ry * std::cos(a) * s, -rx * std::sin(a) * s + ry * std::cos(a) * c);
  };
  for (int i = 0; i < segments; ++i) {
    const double a1 = theta + i * step, a2 = a1 + step;
    // The last piece ends exactly on `to`, so rounding in point() leaves no gap before the next
    // command.
    const QPointF end = i + 1 == segments ? to : point(a2);
    path.cubicTo(point(a1) + t * tangent(a1), point(a2) - t * tangent(a2), end);
  }
}

// Arrays are read by zero-based position, records by the keys "1", "2", … (i + 1).
const Value* shapeAt(const Value& icon, std::size_t i) {
  if (icon.isArray()) return i < icon.asArray().size() ? &icon.asArray()[i] : nullptr;
  return icon.asRecord().find(std::to_string(i + 1));
}

void addShape(QPainterPath& out, const Value& shape) {
  if (shape.isText()) {
    out.addPath(parseIconPath(shape.asText()).path);
    return;
  }
  const Record& r = shape.asRecord();
  const std::string type = r.str("type");
  if (type == "path") {
    out.addPath(parseIconPath(r.str("d")).path);
  } else if (type == "rect") {
    const double x = r.num("x"), y = r.num("y"), w = r.num("width"), h = r.num("height");
    if (!usable(x) || !usable(y) || !usable(w) || !usable(h) || !(w > 0) || !(h > 0)) return;
    // When only one of rx and ry is given, the other takes its value; each is then clamped to half
    // its side, so rx 20 on width 10 becomes 5, and a non-finite radius becomes 0.
    double rx = r.num("rx"), ry = r.has("ry") ? r.num("ry") : rx;
    if (!r.has("rx") && r.has("ry")) rx = ry;
    rx = std::isfinite(rx) ? std::clamp(rx, 0.0, w / 2) : 0;
    ry = std::isfinite(ry) ? std::clamp(ry, 0.0, h / 2) : 0;
    if (rx > 0 && ry > 0)
      out.addRoundedRect(QRectF(x, y, w, h), rx, ry);
    else
      out.addRect(QRectF(x, y, w, h));
  } else if (type == "circle") {
    const double cx = r.num("cx"), cy = r.num("cy"), radius = r.num("r");
    if (!usable(cx) || !usable(cy) || !usable(radius) || !(radius > 0)) return;
    out.addEllipse(QPointF(cx, cy), radius, radius);
  }
}

}  // namespace

IconPath parseIconPath(std::string_view d) {
  IconPath out;
  QPainterPath& path = out.path;
  Scanner in(d);
  QPointF current(0, 0), start(0, 0);
  bool open = false;  // a subpath has been started
  char command = 0;
  std::optional<double> args[7];
  // Reading stops at kMaxIconCommands drawn commands, kMaxSkipped skipped pieces or the end of the
  // text. `command` stays set between uses, so numbers after a letter repeat it.
  while (out.commands < kMaxIconCommands && out.skipped < kMaxSkipped && !in.atEnd()) {
    const char c = in.peek();
    if (commandLetter(c)) {
      in.skip();
      if (!arity(c)) {
        // A letter outside the subset: it and its numbers are passed over.
        ++out.skipped;
        command = 0;
        continue;
      }
      command = c;
      // A close only acts when a subpath is open, and it moves the current point back to the
      // subpath's start; numbers after it are treated as stray.
      if (arity(c) < 0) {
        if (open) {
          path.closeSubpath();
          current = start;
          ++out.commands;
        }
        command = 0;
        continue;
      }
    } else if (!in.atNumber() || !command) {
      // A stray character, or numbers with no command before them.
      if (in.atNumber()) {
        in.number();  // consumes at least its first character
      } else {
        in.skip();
      }
      ++out.skipped;
      continue;
    }
    // The arguments of one use of `command` (a letter repeats over further numbers).
    const int n = arity(command);
    const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    bool complete = true;
    for (int k = 0; k < n; ++k) {
      // Arguments 3 and 4 of an arc are the large-arc and sweep flags.
      args[k] = upper == 'A' && (k == 3 || k == 4) ? in.flag() : in.number();
      if (!args[k]) {
        complete = false;
        break;
      }
    }
    if (!complete) {
      // What was read is dropped; reading goes on from where it stopped.
      ++out.skipped;
      continue;
    }
    bool fine = true;
    // The raw arguments are checked here; the points are checked again after the relative base is
    // added, since the sum can pass the limit.
    for (int k = 0; k < n; ++k) fine = fine && usable(*args[k]);
    const QPointF base = relative ? current : QPointF(0, 0);
    auto at = [&](int k) { return QPointF(*args[k], *args[k + 1]) + base; };
    // After a move, further pairs draw lines.
    const char next = upper == 'M' ? (relative ? 'l' : 'L') : command;
    // The command still advances, so after a bad first pair of a move the later pairs are still
    // read as lines.
    if (!fine) {
      ++out.skipped;
      command = next;
      continue;
    }
    switch (upper) {
      case 'M': {
        const QPointF p = at(0);
        if (!usable(p)) { fine = false; break; }
        path.moveTo(p);
        current = start = p;
        open = true;
        break;
      }
      case 'L': case 'H': case 'V': {
        QPointF p = current;
        if (upper == 'L') p = at(0);
        if (upper == 'H') p.setX(*args[0] + (relative ? current.x() : 0));
        if (upper == 'V') p.setY(*args[0] + (relative ? current.y() : 0));
        if (!usable(p)) { fine = false; break; }
        // Drawing with no open subpath starts one at the current point, so "L5 5" at the beginning
        // of the text draws from (0,0).
        if (!open) path.moveTo(current), start = current, open = true;
        path.lineTo(p);
        current = p;
        break;
      }
      case 'C': {
        const QPointF c1 = at(0), c2 = at(2), p = at(4);
        if (!usable(c1) || !usable(c2) || !usable(p)) { fine = false; break; }
        if (!open) path.moveTo(current), start = current, open = true;
        path.cubicTo(c1, c2, p);
        current = p;
        break;
      }
      case 'Q': {
        const QPointF c1 = at(0), p = at(2);
        if (!usable(c1) || !usable(p)) { fine = false; break; }
        if (!open) path.moveTo(current), start = current, open = true;
        path.quadTo(c1, p);
        current = p;
        break;
      }
      case 'A': {
        const QPointF p = at(5);
        if (!usable(p)) { fine = false; break; }
        if (!open) path.moveTo(current), start = current, open = true;
        arcTo(path, current, *args[0], *args[1], *args[2], *args[3] != 0, *args[4] != 0, p);
        current = p;
        break;
      }
      default:
        fine = false;
    }
    // Each use counts on its own, so "L1 1 2 2" adds two commands.
    if (fine)
      ++out.commands;
    else
      ++out.skipped;
    command = next;
  }
  return out;
}

QPainterPath iconDrawingPath(const Value& icon) {
  QPainterPath out;
  if (icon.isText()) {
    addShape(out, icon);
    return out;
  }
  // Reading stops at the first missing index, so shapes "1", "2" and "4" draw only the first two.
  for (std::size_t i = 0; i < kMaxShapes; ++i) {
    const Value* shape = shapeAt(icon, i);
    if (!shape) break;
    addShape(out, *shape);
  }
  return out;
}

}  // namespace mobris::panels
