#include "generators/shared/path_band.h"
#include "procedural/portable_math.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace mobris::furniture {
namespace {

namespace cl = ClipperLib;

constexpr double kPi = std::numbers::pi;
constexpr double kScale = 100000;  // Clipper units per metre
constexpr double kMiterLimit = 2;
constexpr double kCleanDistance = 20;  // units (0.2 mm)
// Far beyond any usable path, yet well inside Clipper's fast coordinate range.
constexpr double kMaxUnits = 1e9;
// Most points one edge may spread legs, pedestals or stations over.
constexpr double kMaxPerEdge = 1000;

double safeDetail(double detail) {
  return std::isfinite(detail) && detail > 0 ? std::min(detail, 16.0) : 1.0;
}
// A finite number within [lo, hi]; anything else gives `fallback`.
double finiteIn(double v, double lo, double hi, double fallback) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

Vec2 unit(Vec2 v) {
  double l = length(v);
  return l > 0 ? v * (1 / l) : Vec2{};
}
Vec2 perp(Vec2 v) { return {-v.y, v.x}; }
double angleBetween(Vec2 a, Vec2 b) { return pmath::acos(std::clamp(dot(a, b), -1.0, 1.0)); }
double angleOf(Vec2 v) { return pmath::atan2(v.y, v.x); }

Vec2 at(const FloorPath& path, int i) { return {path[i].x, path[i].z}; }

// Whole Clipper units; NaN never gets here (it becomes 0), and huge values are held in range.
cl::cInt toUnits(double metres) {
  double u = metres * kScale;
  if (!std::isfinite(u)) u = 0;
  return static_cast<cl::cInt>(std::llround(std::clamp(u, -kMaxUnits, kMaxUnits)));
}
cl::Path toPath(const std::vector<Vec2>& points) {
  cl::Path p;
  p.reserve(points.size());
  for (Vec2 v : points) p.emplace_back(toUnits(v.x), toUnits(v.y));
  return p;
}
Outline toOutline(const cl::Path& path) {
  Outline o;
  o.reserve(path.size());
  for (const cl::IntPoint& p : path) o.push_back({p.X / kScale, p.Y / kScale});
  return o;
}

cl::Paths offset(const cl::Paths& in, double metres, cl::JoinType join, cl::EndType end,
                 double detail) {
  cl::ClipperOffset co(kMiterLimit, 60 / detail);
  co.AddPaths(in, join, end);
  cl::Paths out;
  try {
    co.Execute(out, metres * kScale);
  } catch (const cl::clipperException&) {
    out.clear();
  }
  return out;
}

// Cleaned, without slivers: the largest remaining path, turned to positive
// area; none when nothing of 3 or more points is left.
std::optional<Outline> largest(cl::Paths paths) {
  const cl::Path* best = nullptr;
  double bestArea = 0;
  for (cl::Path& p : paths) {
    cl::CleanPolygon(p, kCleanDistance);
    if (p.size() < 3) continue;
    double a = std::abs(cl::Area(p));
    if (!best || a > bestArea) {
      best = &p;
      bestArea = a;
    }
  }
  if (!best) return std::nullopt;
  cl::Path p = *best;
  if (cl::Area(p) < 0) cl::ReversePath(p);
  return toOutline(p);
}

// Points nearer than this to a neighbour stand on the same spot.
constexpr double kSamePoint = 1e-4;

// Runs of points between points whose degree is not 2.
std::vector<std::vector<int>> chains(const std::vector<std::vector<int>>& adj) {
  std::set<std::pair<int, int>> visited;
  auto mark = [&](int a, int b) { return visited.insert({std::min(a, b), std::max(a, b)}).second; };
  std::vector<std::vector<int>> out;
  const int n = static_cast<int>(adj.size());
  for (int s = 0; s < n; ++s) {
    if (adj[s].size() == 2) continue;
    for (int first : adj[s]) {
      if (!mark(s, first)) continue;
      std::vector<int> chain{s, first};
      int prev = s, cur = first;
      while (adj[cur].size() == 2) {
        int next = adj[cur][0] == prev ? adj[cur][1] : adj[cur][0];
        if (!mark(cur, next)) break;
        chain.push_back(next);
        prev = cur;
        cur = next;
      }
      out.push_back(std::move(chain));
    }
  }
  return out;
}

// The chain's points with its corners rounded by radius R; each rounded corner
// is recorded in `arcs`.
std::vector<Vec2> filletChain(const FloorPath& path, const std::vector<int>& all, double R,
                              double detail, std::vector<BandArc>& arcs) {
  // A point on top of the one before it (a branch just pulled out of its
  // parent) has no direction of its own: the corner is the earlier point's.
  std::vector<int> chain;
  for (int v : all)
    if (chain.empty() || length(at(path, v) - at(path, chain.back())) >= kSamePoint) chain.push_back(v);
  std::vector<Vec2> out;
  const std::size_t m = chain.size();
  const int k = std::max(3, static_cast<int>(std::lround(10 * detail)));
  for (std::size_t i = 0; i < m; ++i) {
    Vec2 v = at(path, chain[i]);
    if (i == 0 || i + 1 == m || R <= 0) {
      out.push_back(v);
      continue;
    }
    Vec2 prev = at(path, chain[i - 1]), next = at(path, chain[i + 1]);
    Vec2 s = unit(prev - v), c = unit(next - v);
    double theta = angleBetween(s, c);
    double delta = theta / 2;
    // Nearly straight: nothing to round. Folded back on itself: no arc exists.
    if (theta > kPi - 0.02 || pmath::sin(delta) < 1e-9 || pmath::tan(delta) < 1e-12) {
      out.push_back(v);
      continue;
    }
    double f = std::min(length(prev - v) * (i - 1 == 0 ? 1.0 : 0.5),
                        length(next - v) * (i + 1 == m - 1 ? 1.0 : 0.5));
    double p = std::min(R / pmath::tan(delta), 0.98 * f);
    double rho = p * pmath::tan(delta);
    Vec2 b = unit(s + c);
    Vec2 centre = v + b * (rho / pmath::sin(delta));
    Vec2 from = v + s * p, to = v + c * p;
    double a0 = angleOf(from - centre);
    double sweep = angleOf(to - centre) - a0;
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep <= -kPi) sweep += 2 * kPi;
    int segments = std::max(2, static_cast<int>(std::ceil(std::abs(sweep) / (kPi / 2) * k)));
    for (int j = 0; j <= segments; ++j) {
      double a = a0 + sweep * j / segments;
      out.push_back(centre + Vec2{pmath::cos(a), pmath::sin(a)} * rho);
    }
    arcs.push_back({chain[i], centre, rho, b * -1.0, delta});
  }
  return out;
}

// The path as legs, feet and cross-members see it: neighbours on the same
// spot (a branch just pulled out of a point, two points dragged together) are
// one joint, named by its lowest point index, with its distinct neighbouring
// joints. Without this, a zero-length segment would count as a bend or a free
// end with no direction, and put a leg off the top.
struct Joints {
  std::vector<int> of;                // the joint of each point
  std::vector<std::vector<int>> adj;  // neighbours of each joint; empty for the other points
};

Joints joints(const FloorPath& path) {
  const int n = static_cast<int>(path.size());
  Joints j;
  j.of.resize(n);
  for (int i = 0; i < n; ++i) j.of[i] = i;
  auto find = [&](int i) {
    while (j.of[i] != i) i = j.of[i] = j.of[j.of[i]];
    return i;
  };
  auto edge = [&](int i) { return path[i].parent >= 0 && path[i].parent < n && path[i].parent != i; };
  for (int i = 0; i < n; ++i) {
    if (!edge(i) || length(at(path, i) - at(path, path[i].parent)) >= kSamePoint) continue;
    const int a = find(i), b = find(path[i].parent);
    if (a != b) j.of[std::max(a, b)] = std::min(a, b);
  }
  for (int i = 0; i < n; ++i) j.of[i] = find(i);
  j.adj.resize(n);
  for (int i = 0; i < n; ++i) {
    if (!edge(i)) continue;
    const int a = j.of[i], b = j.of[path[i].parent];
    if (a == b || std::find(j.adj[a].begin(), j.adj[a].end(), b) != j.adj[a].end()) continue;
    j.adj[a].push_back(b);
    j.adj[b].push_back(a);
  }
  return j;
}

cl::Path positive(cl::Path p) {
  if (cl::Area(p) < 0) cl::ReversePath(p);
  return p;
}

// Angle between the directions from joint v to its first two neighbours.
double cornerAngle(const PathBand& band, const Joints& j, int v) {
  const auto& nb = j.adj[v];
  Vec2 p = at(band.path, v);
  return angleBetween(unit(at(band.path, nb[0]) - p), unit(at(band.path, nb[1]) - p));
}

const BandArc* arcAt(const PathBand& band, const Joints& j, int v) {
  for (const BandArc& a : band.arcs)
    if (a.v >= 0 && a.v < static_cast<int>(j.of.size()) && j.of[a.v] == v) return &a;
  return nullptr;
}

// A point q on a segment of the path, with the segment's unit direction t.
// Where a rounded turn has taken that part of the segment over, the band no
// longer runs along it: q moves to the nearest point of the band's centre
// lines and t to their direction there (pointing the same way as before).
void followCentre(const PathBand& band, Vec2& q, Vec2& t) {
  if (!band.soft) return;  // sharp turns keep the segments as they are
  Vec2 best = q, along = t;
  double bestDist = -1;
  for (const auto& line : band.center) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const Vec2 a = line[i], e = line[i + 1] - a;
      const double len2 = dot(e, e);
      if (!(len2 > 1e-18)) continue;
      const Vec2 on = a + e * std::clamp(dot(q - a, e) / len2, 0.0, 1.0);
      const double dist = length(on - q);
      if (bestDist < 0 || dist < bestDist) {
        best = on;
        along = unit(e);
        bestDist = dist;
      }
    }
  }
  if (bestDist <= 1e-6) return;
  q = best;
  t = dot(along, t) < 0 ? along * -1.0 : along;
}

// Number of evenly spread points that fit along `room` metres every `span`.
int spreadCount(double room, double span) {
  if (!(span > 0) || !std::isfinite(room) || room <= 0) return 0;
  return static_cast<int>(std::min(std::floor(room / span), kMaxPerEdge));
}

}  // namespace

PathBand footprint(const Config& config, double detail) {
  detail = safeDetail(detail);
  PathBand band;
  band.path = currentPath(config);
  // Points on the same spot as a neighbour are one point of the band.
  const Joints joint = joints(band.path);
  band.adj = joint.adj;
  band.hw = finiteIn(config.num("depth"), 0, 20, 0) / 2;
  band.soft = config.str("turn") == "suave";
  const double R = band.soft ? finiteIn(config.num("curve"), 0, 100, 0) : 0;
  band.curve = R;
  const std::string shape = config.str("shape", "ret");
  const double corner = finiteIn(config.num("corner"), 0, 100, 0);

  std::vector<std::vector<int>> runs = chains(band.adj);
  // Points all drawn onto one spot still make a band: a square (or a disc
  // when turns are rounded) around it.
  std::vector<int> members(band.path.size(), 0);
  for (int of : joint.of) ++members[of];
  for (int v = 0; v < static_cast<int>(band.path.size()); ++v)
    if (joint.of[v] == v && band.adj[v].empty() && members[v] > 1) runs.push_back({v});
  cl::Paths lines;
  for (const auto& chain : runs) {
    band.center.push_back(band.soft ? filletChain(band.path, chain, R, detail, band.arcs)
                                    : filletChain(band.path, chain, 0, detail, band.arcs));
    lines.push_back(toPath(band.center.back()));
  }
  if (!(band.hw > 0)) return band;
  const double hw = band.hw;
  cl::Paths poly = offset(lines, hw, band.soft ? cl::jtRound : cl::jtMiter, cl::etOpenButt, detail);

  // Round or long round free ends, and patches that close the junctions.
  cl::Paths extra;
  const bool roundEnds = shape == "redonda" || shape == "oval";
  const int n = static_cast<int>(band.path.size());
  for (int v = 0; v < n; ++v) {
    if (joint.of[v] != v) continue;
    const auto& nb = joint.adj[v];
    Vec2 c = at(band.path, v);
    if (nb.size() == 1 && roundEnds) {
      Vec2 e = unit(c - at(band.path, nb[0]));
      if (length(e) == 0) e = {1, 0};
      const double along = shape == "oval" ? 1.7 * hw : hw;
      const int count = std::max(16, static_cast<int>(std::lround(48 * detail)));
      std::vector<Vec2> ellipse;
      for (int i = 0; i < count; ++i) {
        double a = 2 * kPi * i / count;
        ellipse.push_back(c + e * (along * pmath::cos(a)) + perp(e) * (hw * pmath::sin(a)));
      }
      extra.push_back(positive(toPath(ellipse)));
    } else if (nb.size() >= 3) {
      std::vector<Vec2> patch;
      if (band.soft) {
        for (int i = 0; i < 24; ++i) {
          double a = 2 * kPi * i / 24;
          patch.push_back(c + Vec2{pmath::cos(a), pmath::sin(a)} * hw);
        }
      } else {
        for (int o : nb) {
          Vec2 e = unit(at(band.path, o) - c);
          patch.push_back(c + perp(e) * hw);
          patch.push_back(c - perp(e) * hw);
        }
        std::stable_sort(patch.begin(), patch.end(),
                         [&](Vec2 a, Vec2 b) { return angleOf(a - c) < angleOf(b - c); });
      }
      extra.push_back(positive(toPath(patch)));
    }
  }
  if (!extra.empty()) {
    cl::Clipper clip;
    clip.AddPaths(poly, cl::ptSubject, true);
    clip.AddPaths(extra, cl::ptClip, true);
    cl::Paths merged;
    try {
      clip.Execute(cl::ctUnion, merged, cl::pftNonZero, cl::pftNonZero);
    } catch (const cl::clipperException&) {
      merged.clear();
    }
    poly = std::move(merged);
  }
  if (band.soft) {
    poly = offset(poly, 0.6 * hw, cl::jtRound, cl::etClosedPolygon, detail);
    poly = offset(poly, -0.6 * hw, cl::jtRound, cl::etClosedPolygon, detail);
  }
  const double rc = roundEnds ? 0 : std::min(corner, 0.95 * hw);
  if (rc > 0.0005) {
    poly = offset(poly, -rc, cl::jtMiter, cl::etClosedPolygon, detail);
    poly = offset(poly, rc, cl::jtRound, cl::etClosedPolygon, detail);
  }
  band.polygon = largest(std::move(poly));
  return band;
}

Outline shrink(const Outline& polygon, double distance, double detail) {
  if (!(distance > 0) || !std::isfinite(distance) || polygon.size() < 3) return polygon;
  for (Vec2 p : polygon)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return polygon;
  cl::Paths in{toPath(polygon)};
  auto out = largest(offset(in, -distance, cl::jtMiter, cl::etClosedPolygon, safeDetail(detail)));
  return out ? std::move(*out) : polygon;
}

double depthInside(const Outline& polygon, Vec2 p) {
  const std::size_t n = polygon.size();
  if (n < 3) return -1e9;
  bool in = false;
  double nearest = -1;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vec2 a = polygon[j], b = polygon[i];
    if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) in = !in;
    const Vec2 e = b - a;
    const double len2 = dot(e, e);
    const double t = len2 > 0 ? std::clamp(dot(p - a, e) / len2, 0.0, 1.0) : 0.0;
    const double dist = length(a + e * t - p);
    if (nearest < 0 || dist < nearest) nearest = dist;
  }
  return in ? nearest : -nearest;
}

double bandSlack(double detail) {
  // Two rounds of round joins (the band, then its closing when turns are
  // rounded), each up to the arc tolerance inside, plus rounding and cleaning.
  return (2 * 60 / safeDetail(detail) + kCleanDistance + 1) / kScale;
}

std::vector<LegSpot> legSpots(const PathBand& band, double d, double along, bool soft, double span) {
  if (!std::isfinite(d)) d = 0;
  if (!std::isfinite(along)) along = 0;
  std::vector<LegSpot> spots;
  const int n = static_cast<int>(band.path.size());
  const Joints joint = joints(band.path);
  for (int v = 0; v < n; ++v) {
    if (joint.of[v] != v) continue;
    const auto& nb = joint.adj[v];
    const Vec2 c = at(band.path, v);
    if (nb.size() == 1) {
      Vec2 e = unit(at(band.path, nb[0]) - c);
      Vec2 r = perp(e);
      Vec2 b = c + e * along;
      spots.push_back({b + r * d, unit(r - e * 0.5)});
      spots.push_back({b - r * d, unit(r * -1.0 - e * 0.5)});
    } else if (nb.size() == 2 && soft) {
      const BandArc* arc = arcAt(band, joint, v);
      if (!arc || arc->half > kPi / 2 - 0.18) continue;
      Vec2 mid = arc->c + arc->out * arc->r;
      spots.push_back({mid + arc->out * d, arc->out});
      spots.push_back({mid - arc->out * d, arc->out * -1.0});
    } else if (nb.size() >= 2) {
      struct Arm {
        double angle;
        double length;
      };
      std::vector<Arm> arms;
      for (int o : nb) arms.push_back({angleOf(at(band.path, o) - c), length(at(band.path, o) - c)});
      std::sort(arms.begin(), arms.end(), [](const Arm& a, const Arm& b) { return a.angle < b.angle; });
      for (std::size_t i = 0; i < arms.size(); ++i) {
        const Arm& a = arms[i];
        const Arm& b = arms[(i + 1) % arms.size()];
        double gap = (i + 1 < arms.size() ? b.angle : b.angle + 2 * kPi) - a.angle;
        if (std::abs(gap - kPi) < 0.35) continue;
        double bis = a.angle + gap / 2;
        Vec2 dir{pmath::cos(bis), pmath::sin(bis)};
        const double half = pmath::sin(gap / 2);
        double dist = d / std::max(half, 0.35);
        if (gap < kPi) {
          // Between two arms: no further along them than the shorter reaches,
          // less the legs' margin from the band's edge (hw − d).
          const double reach = std::min(a.length, b.length) - std::max(0.0, band.hw - d);
          dist = std::min(dist, std::max(0.0, reach) / pmath::cos(gap / 2));
        } else if (band.soft) {
          // Outside a rounded turn or junction the band reaches hw from the node.
          dist = d;
        } else if (nb.size() == 2) {
          // Outside a sharp bend: the mitre reaches hw / sin(gap/2) until the
          // mitre limit (2) squares it off at hw.
          dist = half >= 0.5 ? d / half : d;
        } else {
          // Behind a junction whose arms leave this side open, the patch's
          // edge runs hw·sin(gap/2) from the node; when that leaves no room
          // for a leg, the legs between the arms carry this side.
          dist = d - band.hw * (1 - half);
          if (dist < 0) continue;
        }
        spots.push_back({c + dir * dist, dir});
      }
    }
  }
  for (int v = 0; v < n; ++v) {
    int p = band.path[v].parent;
    if (p < 0 || p >= n) continue;
    Vec2 a = at(band.path, p), b = at(band.path, v);
    int m = spreadCount(length(b - a), span);
    for (int i = 1; i <= m; ++i) {
      Vec2 q = a + (b - a) * (static_cast<double>(i) / (m + 1));
      Vec2 t = unit(b - a);
      followCentre(band, q, t);
      const Vec2 nq = perp(t);
      spots.push_back({q + nq * d, nq});
      spots.push_back({q - nq * d, nq * -1.0});
    }
  }
  std::vector<LegSpot> kept;
  for (const LegSpot& s : spots) {
    bool near = std::any_of(kept.begin(), kept.end(), [&](const LegSpot& k) { return length(k.p - s.p) < 0.04; });
    if (!near) kept.push_back(s);
  }
  return kept;
}

std::vector<Vec2> pedestalSpots(const PathBand& band, double span) {
  std::vector<Vec2> spots;
  const int n = static_cast<int>(band.path.size());
  const double hw = band.hw;
  const Joints joint = joints(band.path);
  for (int v = 0; v < n; ++v) {
    if (joint.of[v] != v) continue;
    const auto& nb = joint.adj[v];
    const Vec2 c = at(band.path, v);
    if (nb.size() == 1) {
      Vec2 to = at(band.path, nb[0]) - c;
      Vec2 q = c + unit(to) * std::min(hw, length(to) / 2), t = unit(to);
      followCentre(band, q, t);
      spots.push_back(q);
    } else if (nb.size() == 2) {
      if (cornerAngle(band, joint, v) > kPi - 0.35) continue;
      const BandArc* arc = band.soft ? arcAt(band, joint, v) : nullptr;
      spots.push_back(arc ? arc->c + arc->out * arc->r : c);
    } else if (nb.size() >= 3) {
      spots.push_back(c);
    }
  }
  for (int v = 0; v < n; ++v) {
    int p = band.path[v].parent;
    if (p < 0 || p >= n) continue;
    Vec2 a = at(band.path, p), b = at(band.path, v);
    int m = spreadCount(length(b - a) - 2 * hw, span);
    for (int i = 1; i <= m; ++i) {
      Vec2 q = a + (b - a) * (static_cast<double>(i) / (m + 1)), t = unit(b - a);
      followCentre(band, q, t);
      spots.push_back(q);
    }
  }
  std::vector<Vec2> kept;
  for (Vec2 s : spots) {
    bool near = std::any_of(kept.begin(), kept.end(), [&](Vec2 k) { return length(k - s) < hw; });
    if (!near) kept.push_back(s);
  }
  return kept;
}

std::vector<Station> stations(const PathBand& band, double along, bool onlyEnds, double span) {
  if (!std::isfinite(along)) along = 0;
  std::vector<Station> all;
  const int n = static_cast<int>(band.path.size());
  auto add = [&](Vec2 p, Vec2 t, bool end) {
    followCentre(band, p, t);
    all.push_back({p, t, perp(t), end});
  };
  const Joints joint = joints(band.path);
  for (int v = 0; v < n; ++v) {
    int p = band.path[v].parent;
    if (p < 0 || p >= n) continue;
    const Vec2 a = at(band.path, p), b = at(band.path, v);
    const double len = length(b - a);
    if (len < 0.0001) continue;
    const Vec2 h = (b - a) * (1 / len);
    const struct {
      int node;
      Vec2 pos;
      Vec2 dir;
    } ends[2] = {{p, a, h}, {v, b, h * -1.0}};
    for (const auto& end : ends) {
      const int j = joint.of[end.node];
      const std::size_t degree = joint.adj[j].size();
      if (onlyEnds && degree != 1) continue;
      double u = along;
      if (degree == 2) {
        double angle = cornerAngle(band, joint, j);
        if (angle > kPi - 0.35) continue;
        if (band.soft) {
          double t = pmath::tan(angle / 2);
          u = t > 1e-9 ? std::max(u, band.curve / t + along) : len / 2;
        }
      } else if (degree >= 3) {
        u = along + band.hw;
      }
      u = std::min(u, len / 2);
      add(end.pos + end.dir * u, end.dir, degree == 1);
    }
    if (!onlyEnds && len > span) {
      int m = spreadCount(len, span);
      for (int i = 1; i <= m; ++i) add(a + h * (len * i / (m + 1)), h, false);
    }
  }
  std::vector<Station> kept;
  for (const Station& s : all) {
    bool near = std::any_of(kept.begin(), kept.end(), [&](const Station& k) { return length(k.p - s.p) < 0.05; });
    if (!near) kept.push_back(s);
  }
  return kept;
}

std::vector<int> aroundOutline(const Outline& polygon, const std::vector<Vec2>& points) {
  std::vector<double> where(points.size(), 0);
  const std::size_t n = polygon.size();
  for (std::size_t k = 0; k < points.size(); ++k) {
    double best = -1, perimeter = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Vec2 a = polygon[i], b = polygon[(i + 1) % n];
      Vec2 e = b - a;
      double len2 = dot(e, e);
      double t = len2 > 0 ? std::clamp(dot(points[k] - a, e) / len2, 0.0, 1.0) : 0.0;
      double dist = length(a + e * t - points[k]);
      if (best < 0 || dist < best) {
        best = dist;
        where[k] = perimeter + std::sqrt(len2) * t;
      }
      perimeter += std::sqrt(len2);
    }
  }
  std::vector<int> order(points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return where[a] < where[b]; });
  return order;
}

}  // namespace mobris::furniture
