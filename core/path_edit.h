#pragma once
// Floor paths drawn under path-following furniture (tables, sofas): a tree of
// points [x, z, parent] in metres in the object's own frame, stored in the
// object's config under `path`. The operations here are pure: each returns a
// new path and leaves the given one untouched. A path they cannot edit (a bad
// index, a result that would break the limits below) comes back unchanged.
//
// Limits of a usable path: 2 to 1000 points, one root (parent −1), every other
// parent an integer index of another point with every point reaching the root,
// coordinates finite and within ±50 m, and at most 200 m of segments in all.
// A stored path outside these limits is ignored in favour of the default path.
#include <optional>
#include <string>
#include <vector>

#include "procedural/mesh/vec.h"
#include "procedural/observable.h"
#include "procedural/value.h"

namespace mobris {

struct PathPoint {
  double x = 0;
  double z = 0;
  int parent = -1;  // index of the point this one hangs from; −1 for the root
  bool operator==(const PathPoint&) const = default;
};

using FloorPath = std::vector<PathPoint>;

inline constexpr int kPathMinPoints = 2;
inline constexpr int kPathMaxPoints = 1000;
inline constexpr double kPathMaxCoordinate = 50;   // metres either way
inline constexpr double kPathMaxLength = 200;      // metres of segments in all

// v rounded to whole millimetres (halves up), with a negative zero made zero.
double roundMillimetres(double v);

// True when the path keeps every limit above.
bool isUsablePath(const FloorPath& path);

// The path held by a config value (a list of [x, z, parent] entries), or none
// when the value is not a usable path.
std::optional<FloorPath> readPath(const Value& value);

// What keeps a stored `path` value from being used: nothing for a usable path
// or for none at all (null, the straight default by choice); `Unreadable` when
// it is not a list of [x, z, parent] number triples; `OutOfLimits` when it is
// one but breaks the limits above.
enum class PathFault { None, Unreadable, OutOfLimits };
PathFault pathFault(const Value& value);

// The line that tells the user the config's stored path is not used and the
// straight default stands in, naming the object with its article ("a mesa");
// empty when the config has no path or a usable one.
std::string pathNotice(const Config& config, const std::string& what);
// The config value of a path: [[x, z, parent], …], in millimetres.
Value pathValue(const FloorPath& path);

// [[−width/2, 0, −1], [width/2, 0, 0]] with the config's `width` (kept within
// the coordinate limits; a width that is not a finite number counts as 0).
FloorPath defaultPath(const Config& config);
// The config's `path` when it is a usable path, else the default path.
FloorPath currentPath(const Config& config);

// Point i moved to (x, z), rounded to millimetres; its parent is kept.
FloorPath movePoint(const FloorPath& path, int i, double x, double z);
// A new point at (x, z) hanging from point i, appended.
FloorPath branchFrom(const FloorPath& path, int i, double x, double z);
// A new point at (x, z) appended between point i and its parent: it takes i's
// parent and i hangs from it. The root has no segment to split.
FloorPath splitEdge(const FloorPath& path, int i, double x, double z);
// The path without point i. Its children hang from i's parent; when i is the
// root its first child becomes the root and carries the other children.
// Paths of 2 points or fewer, and a childless root, are kept as they are.
FloorPath removePoint(const FloorPath& path, int i);

// Where "Novo ramo" puts a branch from point i: 0.6 m to the left of the
// direction from a reference point (i's parent; for the root its first child,
// or a point 1 m towards −x when it has none) to point i. None for a bad index.
std::optional<Vec2> branchTarget(const FloorPath& path, int i);

// The marked point of the path being edited: the node id of its object and
// the point's index; both none when nothing is marked.
struct PathMark {
  std::optional<std::string> object;
  std::optional<int> index;
  bool operator==(const PathMark&) const = default;
};

struct PathMarkChange {
  PathMark before;
  PathMark after;
};

// The one marked path point of the editor. Observers hear of every change once.
class PathEditState : public Observable<PathMarkChange> {
 public:
  const PathMark& mark() const { return mark_; }
  const std::optional<std::string>& object() const { return mark_.object; }
  const std::optional<int>& index() const { return mark_.index; }
  bool marked() const { return mark_.object.has_value(); }
  // True when a point of this object is marked.
  bool marks(const std::string& object) const { return mark_.object == object; }

  // Marks point `index` of the object; a negative index clears the mark.
  void set(const std::string& object, int index);
  void clear();

 private:
  void commit(PathMark next);
  PathMark mark_;
};

}  // namespace mobris
