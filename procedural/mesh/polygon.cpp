// Ear-clipping triangulation of a simple polygon (the earcut method: clip
// ears; when none is left, drop degenerate points, cure small local
// self-intersections, then split the remainder along a valid diagonal).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "procedural/mesh/primitives.h"

namespace mobris {

namespace {

// Keeps the ring as parallel arrays indexed by node id: pos_ holds the point, idx_ its outline
// index, and prev_/next_ the circular links. Nodes are never freed, only unlinked, and splitRing
// appends copies. Triangles go into the caller's vector, which must outlive the clipper.
class EarClipper {
 public:
  explicit EarClipper(std::vector<std::uint32_t>& out) : out_(out) {}

  // Inserts a node after `last`, or as a one-node ring pointing at itself when last < 0. Chaining
  // the returned ids (−1, 0, 1, …) builds the ring 0→1→2→0 in input order.
  int add(std::uint32_t index, Vec2 p, int last) {
    int n = static_cast<int>(pos_.size());
    pos_.push_back(p);
    idx_.push_back(index);
    if (last < 0) {
      prev_.push_back(n);
      next_.push_back(n);
    } else {
      next_.push_back(next_[last]);
      prev_.push_back(last);
      prev_[next_[last]] = n;
      next_[last] = n;
    }
    return n;
  }

  // Walks the ring from `ear`, clipping each ear and restarting two nodes further on with a fresh
  // stop mark. A full lap with no ear moves to the next pass: pass 0 filters degenerate points,
  // pass 1 also cures local twists, and pass 2 splits the ring. The loop ends once prev equals
  // next, that is, at two nodes or one.
  void run(int ear, int pass) {
    if (ear < 0) return;
    int stop = ear;
    while (prev_[ear] != next_[ear]) {
      int pv = prev_[ear], nx = next_[ear];
      if (isEar(ear)) {
        emit(pv, ear, nx);
        remove(ear);
        ear = next_[nx];
        stop = next_[nx];
        continue;
      }
      ear = nx;
      if (ear == stop) {
        if (pass == 0) {
          run(filter(ear), 1);
        } else if (pass == 1) {
          run(cureLocalIntersections(filter(ear)), 2);
        } else {
          split(ear);
        }
        break;
      }
    }
  }

 private:
  // Twice the signed area of (a, b, c): positive for a counter-clockwise turn.
  double area(int a, int b, int c) const { return cross(pos_[b] - pos_[a], pos_[c] - pos_[b]); }
  bool equals(int a, int b) const { return pos_[a] == pos_[b]; }

  // Edges count as inside (>= 0), so this assumes a counter-clockwise triangle.
  bool pointInTriangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p) const {
    return cross(b - a, p - a) >= 0 && cross(c - b, p - b) >= 0 && cross(a - c, p - c) >= 0;
  }

  // Tests every node other than the three corners, from the one after c round to the one before a.
  // Points that coincide with a corner are skipped so duplicates made by splitRing cannot block
  // the ear. Only a reflex or flat point lying inside rejects it.
  bool isEar(int ear) const {
    int a = prev_[ear], c = next_[ear];
    if (area(a, ear, c) <= 0) return false;  // reflex or flat
    const Vec2 pa = pos_[a], pb = pos_[ear], pc = pos_[c];
    for (int p = next_[c]; p != a; p = next_[p]) {
      const Vec2 q = pos_[p];
      if (q == pa || q == pb || q == pc) continue;
      if (pointInTriangle(pa, pb, pc, q) && area(prev_[p], p, next_[p]) <= 0) return false;
    }
    return true;
  }

  // Writes outline indices, not node ids, so duplicated nodes map back to the same vertex.
  void emit(int a, int b, int c) { out_.insert(out_.end(), {idx_[a], idx_[b], idx_[c]}); }

  // Leaves p's own links intact: filter and cureLocalIntersections read prev_[p] / next_[p] after
  // removal to find its old neighbours.
  void remove(int p) {
    next_[prev_[p]] = next_[p];
    prev_[next_[p]] = prev_[p];
  }

  // Removes repeated and collinear points; returns a node still in the ring.
  int filter(int start, int end = -1) {
    // After a removal it steps back and moves `end` there, so the newly adjacent trio is checked
    // again. It stops early if the ring shrinks to one node.
    if (start < 0) return start;
    if (end < 0) end = start;
    int p = start;
    bool again;
    do {
      again = false;
      if (equals(p, next_[p]) || area(prev_[p], p, next_[p]) == 0) {
        remove(p);
        p = end = prev_[p];
        if (p == next_[p]) break;
        again = true;
      } else {
        p = next_[p];
      }
    } while (again || p != end);
    return end;
  }

  static int sgn(double v) { return (v > 0) - (v < 0); }

  // Only meaningful once q is known collinear with p–r: it then checks that q lies within their
  // bounding box.
  bool onSegment(int p, int q, int r) const {
    const Vec2 a = pos_[p], b = pos_[q], c = pos_[r];
    return b.x <= std::max(a.x, c.x) && b.x >= std::min(a.x, c.x) && b.y <= std::max(a.y, c.y) &&
           b.y >= std::min(a.y, c.y);
  }

  // Segments cross if each one's endpoints fall on opposite sides of the other. The collinear
  // cases count touching or overlapping segments as intersecting.
  bool intersects(int p1, int q1, int p2, int q2) const {
    int o1 = sgn(area(p1, q1, p2)), o2 = sgn(area(p1, q1, q2));
    int o3 = sgn(area(p2, q2, p1)), o4 = sgn(area(p2, q2, q1));
    if (o1 != o2 && o3 != o4) return true;
    if (o1 == 0 && onSegment(p1, p2, q1)) return true;
    if (o2 == 0 && onSegment(p1, q2, q1)) return true;
    if (o3 == 0 && onSegment(p2, p1, q2)) return true;
    if (o4 == 0 && onSegment(p2, q1, q2)) return true;
    return false;
  }

  // At a convex a, b must lie between a's two edges. At a reflex a, b must merely avoid the
  // outside wedge.
  bool locallyInside(int a, int b) const {
    return area(prev_[a], a, next_[a]) > 0
               ? area(a, b, next_[a]) <= 0 && area(a, prev_[a], b) <= 0
               : area(a, b, prev_[a]) > 0 || area(a, next_[a], b) > 0;
  }

  // Even-odd ray cast toward +x from the diagonal's midpoint. Horizontal edges are skipped to
  // avoid dividing by zero.
  bool middleInside(int a, int b) const {
    bool inside = false;
    const double px = (pos_[a].x + pos_[b].x) / 2, py = (pos_[a].y + pos_[b].y) / 2;
    int p = a;
    do {
      const Vec2 u = pos_[p], v = pos_[next_[p]];
      if (((u.y > py) != (v.y > py)) && v.y != u.y && px < (v.x - u.x) * (py - u.y) / (v.y - u.y) + u.x)
        inside = !inside;
      p = next_[p];
    } while (p != a);
    return inside;
  }

  // Compares outline indices, so edges that touch either endpoint or a duplicate of it are
  // ignored.
  bool intersectsPolygon(int a, int b) const {
    int p = a;
    do {
      int q = next_[p];
      if (idx_[p] != idx_[a] && idx_[q] != idx_[a] && idx_[p] != idx_[b] && idx_[q] != idx_[b] &&
          intersects(p, q, a, b))
        return true;
      p = q;
    } while (p != a);
    return false;
  }

  // Needs a non-adjacent pair and no crossing edge. Then either the diagonal runs inside at both
  // ends with its midpoint inside, and the two are not both collinear, or a and b are coincident
  // reflex points, giving a zero-length joint.
  bool isValidDiagonal(int a, int b) const {
    return idx_[next_[a]] != idx_[b] && idx_[prev_[a]] != idx_[b] && !intersectsPolygon(a, b) &&
           ((locallyInside(a, b) && locallyInside(b, a) && middleInside(a, b) &&
             (area(prev_[a], a, prev_[b]) != 0 || area(a, prev_[b], b) != 0)) ||
            (equals(a, b) && area(prev_[a], a, next_[a]) < 0 && area(prev_[b], b, next_[b]) < 0));
  }

  // When edge (prev p, p) crosses edge (next p, the node after), the two middle nodes are cut away
  // as triangle (a, p, b) and the lap restarts from b.
  int cureLocalIntersections(int start) {
    if (start < 0) return start;
    int p = start;
    do {
      int a = prev_[p], b = next_[next_[p]];
      if (!equals(a, b) && intersects(a, p, next_[p], b) && locallyInside(a, b) &&
          locallyInside(b, a)) {
        emit(a, p, b);
        remove(p);
        remove(next_[p]);
        p = start = b;
      }
      p = next_[p];
    } while (p != start);
    return filter(p);
  }

  // Links a to b with a diagonal, duplicating both; returns the copy of b.
  int splitRing(int a, int b) {
    // Afterwards ring one runs a→b→…→prev(a), and ring two runs a2→old next(a)→…→old
    // prev(b)→b2→a2. Each ring is closed.
    int a2 = static_cast<int>(pos_.size());
    pos_.push_back(pos_[a]);
    idx_.push_back(idx_[a]);
    prev_.push_back(-1);
    next_.push_back(-1);
    int b2 = static_cast<int>(pos_.size());
    pos_.push_back(pos_[b]);
    idx_.push_back(idx_[b]);
    prev_.push_back(-1);
    next_.push_back(-1);
    int an = next_[a], bp = prev_[b];
    next_[a] = b;
    prev_[b] = a;
    next_[a2] = an;
    prev_[an] = a2;
    next_[b2] = a2;
    prev_[a2] = b2;
    next_[bp] = b2;
    prev_[b2] = bp;
    return b2;
  }

  // Tries every pair at least two nodes apart. The first valid diagonal splits the ring, and both
  // halves are filtered and clipped again from pass 0. If no diagonal is valid, the remainder
  // stays untriangulated.
  void split(int start) {
    int a = start;
    do {
      int b = next_[next_[a]];
      while (b != prev_[a]) {
        if (idx_[a] != idx_[b] && isValidDiagonal(a, b)) {
          int c = splitRing(a, b);
          a = filter(a, next_[a]);
          c = filter(c, next_[c]);
          run(a, 0);
          run(c, 0);
          return;
        }
        b = next_[b];
      }
      a = next_[a];
    } while (a != start);
  }

  std::vector<std::uint32_t>& out_;
  std::vector<Vec2> pos_;
  std::vector<std::uint32_t> idx_;
  std::vector<int> prev_, next_;
};

}  // namespace

// Indices refer into the untouched outline, so skipped points simply never appear in the output.
std::vector<std::uint32_t> triangulatePolygon(const std::vector<Vec2>& outline) {
  std::vector<std::uint32_t> out;
  // Usable points: finite, not repeating the one before (nor the first, for the last).
  std::vector<std::uint32_t> use;
  for (std::uint32_t i = 0; i < outline.size(); ++i) {
    const Vec2 p = outline[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (!use.empty() && outline[use.back()] == p) continue;
    use.push_back(i);
  }
  while (use.size() > 1 && outline[use.back()] == outline[use.front()]) use.pop_back();
  // Fewer than three usable points, or zero area, give no triangles.
  if (use.size() < 3) return out;
  double twiceArea = 0;
  for (std::size_t k = 0; k < use.size(); ++k)
    twiceArea += cross(outline[use[k]], outline[use[(k + 1) % use.size()]]);
  if (twiceArea == 0) return out;
  // A negative area means clockwise order. Reversing it makes the ring counter-clockwise, which
  // isEar's positive-area test requires.
  if (twiceArea < 0) std::reverse(use.begin(), use.end());
  out.reserve(3 * (use.size() - 2));
  EarClipper clipper(out);
  int last = -1;
  for (std::uint32_t i : use) last = clipper.add(i, outline[i], last);
  clipper.run(last, 0);
  return out;
}

}  // namespace mobris
