/*
 * Implements the pure path edits and the editor's marked point. Each edit copies the path, clamps
 * new coordinates to ±50 m and rounds them to millimetres, then keepUsable hands back the input
 * whenever the result fails isUsablePath (point count, coordinates, tree shape, total length).
 * parsePath turns a config value into a path and reports through its out-parameter which check
 * stopped it; readPath, pathFault and pathNotice all go through it, and currentPath falls back to
 * defaultPath. PathEditState routes set and clear through commit, which notifies observers only
 * when the mark really changes.
 */
#include "core/path_edit.h"
#include "procedural/portable_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace mobris {
namespace {

bool usableCoordinate(double v) { return std::isfinite(v) && std::abs(v) <= kPathMaxCoordinate; }

bool validIndex(const FloorPath& path, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < path.size();
}

// One root, parents in range and not the point itself, and every point
// reaching the root (no loops).
bool isTree(const FloorPath& path) {
  const int n = static_cast<int>(path.size());
  int roots = 0;
  for (int i = 0; i < n; ++i) {
    int p = path[i].parent;
    if (p == -1) {
      ++roots;
    } else if (p < 0 || p >= n || p == i) {
      return false;
    }
  }
  // Exactly one root: parents [-1, -1] fail here although they hold no loop.
  if (roots != 1) return false;
  // 0: not yet known, 1: on the walk in progress, 2: reaches the root.
  std::vector<std::uint8_t> state(n, 0);
  std::vector<int> walk;
  // Each walk follows parents until it reaches -1 or a point already seen. With parents [-1, 2,
  // 1], the walk from 1 marks 1 and 2, then meets 1 again while it is still marked 1, which is a
  // loop.
  for (int start = 0; start < n; ++start) {
    walk.clear();
    int i = start;
    while (i != -1 && state[i] == 0) {
      state[i] = 1;
      walk.push_back(i);
      i = path[i].parent;
    }
    if (i != -1 && state[i] == 1) return false;  // came back onto this walk
    // Points of a finished walk reach the root, so later walks stop as soon as they meet them.
    for (int w : walk) state[w] = 2;
  }
  return true;
}

double totalLength(const FloorPath& path) {
  double sum = 0;
  for (const PathPoint& p : path) {
    // The root adds no segment; every other point adds the distance to its parent.
    if (p.parent < 0) continue;
    const PathPoint& q = path[p.parent];
    sum += pmath::hypot(p.x - q.x, p.z - q.z);
  }
  return sum;
}

// The edited path when it is still usable, else the original.
FloorPath keepUsable(const FloorPath& original, FloorPath edited) {
  return isUsablePath(edited) ? std::move(edited) : original;
}

double clampCoordinate(double v) {
  return std::clamp(v, -kPathMaxCoordinate, kPathMaxCoordinate);
}

}  // namespace

double roundMillimetres(double v) {
  // 0.1237 m gives 123.7 + 0.5 = 124.2, floored to 124, so 0.124 m.
  double r = std::floor(v * 1000 + 0.5) / 1000;
  // The comparison also holds for -0.0, which is returned as +0.0.
  return r == 0 ? 0.0 : r;
}

bool isUsablePath(const FloorPath& path) {
  if (path.size() < static_cast<std::size_t>(kPathMinPoints) ||
      path.size() > static_cast<std::size_t>(kPathMaxPoints))
    return false;
  for (const PathPoint& p : path)
    if (!usableCoordinate(p.x) || !usableCoordinate(p.z)) return false;
  // isTree runs first, so totalLength only indexes parents already checked to be in range.
  return isTree(path) && totalLength(path) <= kPathMaxLength;
}

namespace {

// The path of a value, or none with the reason in `fault`.
std::optional<FloorPath> parsePath(const Value& value, PathFault& fault) {
  // The fault is set before each check, so any early return leaves the reason for that check.
  fault = PathFault::Unreadable;
  if (!value.isArray()) return std::nullopt;
  const Array& list = value.asArray();
  // Once the value is a list, a wrong size counts as breaking the limits, not as unreadable.
  fault = PathFault::OutOfLimits;
  // Checked before reading a single entry, so a huge list costs nothing.
  if (list.size() < static_cast<std::size_t>(kPathMinPoints) ||
      list.size() > static_cast<std::size_t>(kPathMaxPoints))
    return std::nullopt;
  FloorPath path;
  path.reserve(list.size());
  for (const Value& entry : list) {
    fault = PathFault::Unreadable;
    if (!entry.isArray()) return std::nullopt;
    const Array& e = entry.asArray();
    if (e.size() != 3 || !e[0].isNumber() || !e[1].isNumber() || !e[2].isNumber())
      return std::nullopt;
    fault = PathFault::OutOfLimits;
    double parent = e[2].asNumber();
    // Whole numbers only; the range is checked with the tree.
    if (!std::isfinite(parent) || parent != std::floor(parent) || std::abs(parent) > kPathMaxPoints)
      return std::nullopt;
    path.push_back({e[0].asNumber(), e[1].asNumber(), static_cast<int>(parent)});
  }
  fault = PathFault::OutOfLimits;
  if (!isUsablePath(path)) return std::nullopt;
  fault = PathFault::None;
  return path;
}

}  // namespace

std::optional<FloorPath> readPath(const Value& value) {
  PathFault fault;
  return parsePath(value, fault);
}

PathFault pathFault(const Value& value) {
  // Null means no stored path, which is the straight default by choice, so it is not a fault.
  if (value.isNull()) return PathFault::None;
  PathFault fault;
  parsePath(value, fault);
  return fault;
}

std::string pathNotice(const Config& config, const std::string& what) {
  const Value* v = config.find("path");
  switch (v ? pathFault(*v) : PathFault::None) {
    case PathFault::None:
      return {};
    case PathFault::Unreadable:
      return "Caminho ilegível (cada ponto é [x, z, pai] em números): " + what + " usa o caminho reto padrão.";
    case PathFault::OutOfLimits:
      // OutOfLimits falls through to the message after the switch.
      break;
  }
  return "Caminho fora dos limites (2 a 1000 pontos, ±50 m, até 200 m, em árvore): " + what +
         " usa o caminho reto padrão.";
}

Value pathValue(const FloorPath& path) {
  Array list;
  list.reserve(path.size());
  // Points the editor never touched (the default path's ends, a slider's
  // width halved) are written in millimetres like the ones it moved, unless
  // the rounding would take a path at the length limit past it.
  FloorPath rounded = path;
  for (PathPoint& p : rounded) {
    p.x = roundMillimetres(p.x);
    p.z = roundMillimetres(p.z);
  }
  // The rounded path is written unless the input was usable and rounding breaks it (for example by
  // pushing the total length past 200 m). In that case the unrounded input is written.
  const FloorPath& written = !isUsablePath(path) || isUsablePath(rounded) ? rounded : path;
  for (const PathPoint& p : written) list.push_back(Array{Value(p.x), Value(p.z), Value(p.parent)});
  return Value(std::move(list));
}

FloorPath defaultPath(const Config& config) {
  double width = config.num("width");
  if (!std::isfinite(width)) width = 0;
  // Width is clamped to [0, 100], so both ends stay within ±50 m; width 1.2 gives ends at -0.6 and
  // 0.6.
  double half = std::clamp(width, 0.0, 2 * kPathMaxCoordinate) / 2;
  return {{-half, 0, -1}, {half, 0, 0}};
}

FloorPath currentPath(const Config& config) {
  if (const Value* v = config.find("path")) {
    if (auto path = readPath(*v)) return std::move(*path);
  }
  return defaultPath(config);
}

FloorPath movePoint(const FloorPath& path, int i, double x, double z) {
  if (!validIndex(path, i) || !std::isfinite(x) || !std::isfinite(z)) return path;
  FloorPath out = path;
  out[i].x = roundMillimetres(clampCoordinate(x));
  out[i].z = roundMillimetres(clampCoordinate(z));
  return keepUsable(path, std::move(out));
}

FloorPath branchFrom(const FloorPath& path, int i, double x, double z) {
  if (!validIndex(path, i) || !std::isfinite(x) || !std::isfinite(z)) return path;
  FloorPath out = path;
  out.push_back({roundMillimetres(clampCoordinate(x)), roundMillimetres(clampCoordinate(z)), i});
  return keepUsable(path, std::move(out));
}

FloorPath splitEdge(const FloorPath& path, int i, double x, double z) {
  if (!validIndex(path, i) || path[i].parent < 0 || !std::isfinite(x) || !std::isfinite(z))
    return path;
  FloorPath out = path;
  out.push_back({roundMillimetres(clampCoordinate(x)), roundMillimetres(clampCoordinate(z)),
                 path[i].parent});
  // For [A root, B under A], splitting at 1 appends C under A, and B now hangs from C at index 2.
  out[i].parent = static_cast<int>(out.size()) - 1;
  return keepUsable(path, std::move(out));
}

FloorPath removePoint(const FloorPath& path, int i) {
  if (path.size() <= 2 || !validIndex(path, i)) return path;
  const int n = static_cast<int>(path.size());
  int r = path[i].parent;
  FloorPath out = path;
  // Removing the root promotes its first child in index order; a root with no children stays.
  if (r == -1) {
    int first = -1;
    for (int j = 0; j < n && first < 0; ++j)
      if (path[j].parent == i) first = j;
    if (first < 0) return path;
    out[first].parent = -1;
    r = first;
  }
  for (int j = 0; j < n; ++j)
    if (j != r && path[j].parent == i) out[j].parent = r;
  out.erase(out.begin() + i);
  // Erasing shifts every later point down by one, so parents above i drop by one. Removing 0 from
  // [A -1, B 0, C 1] makes B the root and gives C parent 0.
  for (PathPoint& p : out)
    if (p.parent > i) --p.parent;
  return keepUsable(path, std::move(out));
}

std::optional<Vec2> branchTarget(const FloorPath& path, int i) {
  if (!validIndex(path, i)) return std::nullopt;
  const PathPoint& p = path[i];
  Vec2 at{p.x, p.z};
  // With no parent and no child, the reference lies 1 m towards -x, so the direction is (1, 0).
  Vec2 ref = at - Vec2{1, 0};
  if (p.parent >= 0 && p.parent < static_cast<int>(path.size())) {
    ref = {path[p.parent].x, path[p.parent].z};
  } else {
    for (const PathPoint& q : path) {
      if (q.parent == i) {
        ref = {q.x, q.z};
        break;
      }
    }
  }
  Vec2 u = at - ref;
  double len = length(u);
  if (len > 0) u = u * (1 / len);
  // The direction is turned a quarter turn and scaled by 0.6; for a lone root at (0, 0) the result
  // is (0, 0.6). When the reference coincides with the point, the result is the point itself.
  return at + Vec2{-u.y, u.x} * 0.6;
}

void PathEditState::set(const std::string& object, int index) {
  if (index < 0) {
    clear();
    return;
  }
  commit({object, index});
}

void PathEditState::clear() { commit({}); }

void PathEditState::commit(PathMark next) {
  // Equal marks are skipped, so observers hear only real changes.
  if (next == mark_) return;
  PathMarkChange change{mark_, next};
  mark_ = std::move(next);
  notify(change);
}

}  // namespace mobris
