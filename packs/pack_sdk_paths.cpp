// The path members of the pack API. Everything crosses as plain data:
// a path is a list of {x, z, parent} as the scene file writes it (parent
// indices count from 0, −1 for the root; point indices `i` count the same
// way), a plan point is {x, z}, a polygon a list of plan points, and the
// band of `footprint` a record the other members take back
// ({polygon, path, adj, arcs, center, hw, soft, curve}; `adj` and each arc's
// `v` use the path's own indices). `aroundOutline` answers positions in the
// Lua list it was given (from 1).
#include <algorithm>
#include <cmath>
#include <string>

#include "core/path_edit.h"
#include "core/registry.h"
#include "generators/shared/path_band.h"
#include "packs/pack_sdk_materials.h"
#include "packs/pack_sdk_support.h"

namespace mobris::sdk_support {

namespace {

using furniture::PathBand;

// Most points the centre lines of a band read back may hold in all.
constexpr std::size_t kMaxCenterPoints = 4 * kMaxPathPoints;
// Spacing below this would spread more places than any piece of furniture needs.
constexpr double kMinSpan = 0.05;

// Every number handed back goes through PackRuntime::push as a Value, so all members here share
// that one conversion instead of calling lua_pushnumber themselves.
void pushNumber(lua_State* L, double d) { PackRuntime::push(L, Value(d)); }

// A plan point leaves as a two-slot list {x, z}: the Vec2's y carries the plan z, so Vec2{3, 4}
// becomes {3, 4}.
void pushPoint(lua_State* L, Vec2 p) {
  lua_createtable(L, 2, 0);
  pushNumber(L, p.x);
  lua_rawseti(L, -2, 1);
  pushNumber(L, p.y);
  lua_rawseti(L, -2, 2);
}

// Room for the list, one point table and the number being stored into it is checked once before
// the loop; each pass leaves the stack as it found it.
void pushPoints(lua_State* L, const std::vector<Vec2>& points) {
  luaL_checkstack(L, 4, nullptr);
  lua_createtable(L, static_cast<int>(points.size()), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    pushPoint(L, points[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

// Each point is written as {x, z, parent}, with the parent pushed as an integer and not shifted,
// so −1 and 0-based parents come out exactly as pathArg reads them back and a path can pass
// through pack code unchanged.
void pushPath(lua_State* L, const FloorPath& path) {
  luaL_checkstack(L, 4, nullptr);
  lua_createtable(L, static_cast<int>(path.size()), 0);
  for (std::size_t i = 0; i < path.size(); ++i) {
    lua_createtable(L, 3, 0);
    pushNumber(L, path[i].x);
    lua_rawseti(L, -2, 1);
    pushNumber(L, path[i].z);
    lua_rawseti(L, -2, 2);
    lua_pushinteger(L, path[i].parent);
    lua_rawseti(L, -2, 3);
    // The point lands at position i + 1 because Lua lists start at 1, while the parent values
    // inside stay 0-based: point 0 sits at position 1.
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

// An ordered record under construction on top of the stack.
void beginRecord(lua_State* L, int fields) {
  // Six free slots cover the record and the values pushed into it before each field call, even
  // when the record is itself nested inside a list, as the arcs and spots are.
  luaL_checkstack(L, 6, nullptr);
  lua_createtable(L, 0, fields);
  makeOrderedRecord(L);
}
// Sets the value on top as field `name` of the record below it (in order).
void field(lua_State* L, const char* name) { lua_setfield(L, -2, name); }

// The field is pushed and read through optNumber at its own slot, so a missing field gives
// `fallback` and a bad value fails under `what`; the pop leaves the stack unchanged.
double finiteField(lua_State* L, int t, const char* name, double fallback, const char* what) {
  lua_getfield(L, t, name);
  const double d = optNumber(L, lua_gettop(L), fallback, what);
  lua_pop(L, 1);
  return d;
}

// A whole number at `i` (a float with a whole value counts).
long long wholeNumber(lua_State* L, int i, const char* what, const char* name) {
  // A Lua integer passes as is, with no ±1e9 bound; a float such as 3.0 becomes 3, while 2.5 or
  // 2e9 fails, so the cast below never sees a value out of range.
  if (lua_isinteger(L, i)) return lua_tointeger(L, i);
  const double d = number(L, i, what);
  if (d != std::floor(d) || std::fabs(d) > 1e9) fail(what, std::string(name) + " não é um número inteiro");
  return static_cast<long long>(d);
}

// A point index of a path of `n` points.
int indexArg(lua_State* L, int i, std::size_t n, const char* what) {
  // Indices are 0-based like the parents: on a 5-point path 0 to 4 pass, and 5 or −1 fails with a
  // message naming the range.
  const long long k = wholeNumber(L, i, what, "o índice");
  if (k < 0 || k >= static_cast<long long>(n))
    fail(what, "índice " + std::to_string(k) + " fora do caminho (0 a " + std::to_string(n) + " − 1)");
  return static_cast<int>(k);
}

// A path: {{x, z, parent}, …}, at most kMaxPathPoints points.
FloorPath pathArg(lua_State* L, int i, const char* what) {
  // Made absolute because the pushes below would shift a relative index such as −1.
  i = lua_absindex(L, i);
  if (lua_type(L, i) != LUA_TTABLE) fail(what, "caminho esperado (lista de {x, z, pai})");
  pushPlainTable(L, i);
  const int t = lua_gettop(L);
  const lua_Unsigned n = lua_rawlen(L, t);
  // The length is checked before reserving, so an oversized list fails before any allocation or
  // per-point read.
  if (n > kMaxPathPoints) fail(what, "pontos demais (máximo " + std::to_string(kMaxPathPoints) + ")");
  FloorPath path;
  path.reserve(n);
  // Each point holds five slots at once (the raw element, its plain table and the three fields),
  // all popped together at the end of the pass.
  luaL_checkstack(L, 6, nullptr);
  for (lua_Unsigned k = 1; k <= n; ++k) {
    lua_rawgeti(L, t, static_cast<lua_Integer>(k));
    pushPlainTable(L, -1);
    if (lua_type(L, -1) != LUA_TTABLE) fail(what, "ponto que não é uma lista {x, z, pai}");
    const int p = lua_gettop(L);
    lua_rawgeti(L, p, 1);
    lua_rawgeti(L, p, 2);
    lua_rawgeti(L, p, 3);
    PathPoint point;
    point.x = number(L, p + 1, what);
    point.z = number(L, p + 2, what);
    // Only the range is checked: on a 3-point list parents −1, 0, 1 and 2 pass and 3 fails;
    // bandArg adds isUsablePath on top for band paths.
    const long long parent = wholeNumber(L, p + 3, what, "o pai");
    if (parent < -1 || parent >= static_cast<long long>(n))
      fail(what, "o ponto " + std::to_string(k - 1) + " tem um pai fora da lista");
    point.parent = static_cast<int>(parent);
    path.push_back(point);
    lua_pop(L, 5);
  }
  // Pops the plain copy of the list, leaving the caller's stack as it was on entry.
  lua_pop(L, 1);
  return path;
}

Config configArg(lua_State* L, int i, const char* what) {
  if (lua_type(L, i) != LUA_TTABLE) fail(what, "config esperada");
  pushPlainTable(L, i);
  const Value v = PackRuntime::read(L, -1, what);
  lua_pop(L, 1);
  if (v.isRecord()) return v.asRecord();
  // An empty Lua table reads as an empty array, since {} cannot be told apart from an empty
  // record, so it is accepted as an empty Config rather than failing.
  if (v.isArray() && v.asArray().empty()) return {};
  fail(what, "config esperada (tabela de chaves)");
}

// Detail defaults to 1 when absent and must lie between 0.05 and 4, both ends included.
double detailArg(lua_State* L, int i, const char* what) {
  const double d = optNumber(L, i, 1, what);
  if (d < 0.05 || d > 4) fail(what, "detail fora do limite (0,05 a 4)");
  return d;
}

// Each member passes its own default (1.3, 1.5 or 1.6); only a lower bound, kMinSpan, is enforced.
double spanArg(lua_State* L, int i, double fallback, const char* what) {
  const double s = optNumber(L, i, fallback, what);
  if (s < kMinSpan) fail(what, "espaçamento pequeno demais (mínimo 0,05 m)");
  return s;
}

// Points are read with two components into Vec3s, and their x and y are kept as plan x and z.
std::vector<Vec2> planPoints(lua_State* L, int i, const char* what) {
  pushPlainTable(L, i);
  std::vector<Vec2> out;
  for (const Vec3& p : points(L, lua_gettop(L), 2, what)) out.push_back({p.x, p.y});
  lua_pop(L, 1);
  return out;
}

// The stack holds the field, then its [1] and [2]; popping three restores it.
Vec2 pointField(lua_State* L, int t, const char* name, const char* what) {
  lua_getfield(L, t, name);
  if (lua_type(L, -1) != LUA_TTABLE) fail(what, std::string("o campo ") + name + " deve ser um ponto {x, z}");
  lua_rawgeti(L, -1, 1);
  lua_rawgeti(L, -2, 2);
  const int top = lua_gettop(L);
  const Vec2 p{number(L, top - 1, what), number(L, top, what)};
  lua_pop(L, 3);
  return p;
}

// The band made by `footprint`, read back. Its path must keep the editor's
// limits, which also bounds the places spread along it.
PathBand bandArg(lua_State* L, int i, const char* what) {
  i = lua_absindex(L, i);
  if (lua_type(L, i) != LUA_TTABLE) fail(what, "faixa esperada (o resultado de footprint)");
  pushPlainTable(L, i);
  const int t = lua_gettop(L);
  // Eight slots cover the band copy, the field being read and the nested reads that pathArg and
  // pointField make.
  luaL_checkstack(L, 8, nullptr);
  PathBand band;
  lua_getfield(L, t, "path");
  band.path = pathArg(L, -1, what);
  lua_pop(L, 1);
  if (!isUsablePath(band.path))
    fail(what, "o caminho da faixa passa dos limites (2 a 1000 pontos, ±50 m, 200 m no total)");
  // A missing hw counts as 0; the accepted range is 0 to 10, both ends included.
  band.hw = finiteField(L, t, "hw", 0, what);
  if (band.hw < 0 || band.hw > 10) fail(what, "hw fora do limite (0 a 10)");
  band.curve = finiteField(L, t, "curve", 0, what);
  if (band.curve < 0 || band.curve > 100) fail(what, "curve fora do limite (0 a 100)");
  // Taken by Lua truthiness, so anything but nil or false, even 0, makes the band soft.
  lua_getfield(L, t, "soft");
  band.soft = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);

  // Arcs are optional: any value that is not a table leaves band.arcs empty. lua_getfield pushes
  // in every case, which is why the pop after the block is unconditional.
  if (lua_getfield(L, t, "arcs") == LUA_TTABLE) {
    const int a = lua_gettop(L);
    const lua_Unsigned n = lua_rawlen(L, a);
    if (n > kMaxPathPoints) fail(what, "arcos demais");
    for (lua_Unsigned k = 1; k <= n; ++k) {
      if (lua_rawgeti(L, a, static_cast<lua_Integer>(k)) != LUA_TTABLE) fail(what, "arco que não é uma tabela");
      const int r = lua_gettop(L);
      furniture::BandArc arc;
      lua_getfield(L, r, "v");
      // The whole-number check still rejects 1.5, but an out-of-range v is clamped rather than
      // rejected: 5000 becomes kMaxPathPoints and −7 becomes −1.
      arc.v = static_cast<int>(std::clamp<long long>(wholeNumber(L, lua_gettop(L), what, "v"), -1,
                                                     static_cast<long long>(kMaxPathPoints)));
      lua_pop(L, 1);
      arc.c = pointField(L, r, "c", what);
      arc.out = pointField(L, r, "out", what);
      // A missing r or half reads as 0; neither gets a range check here.
      arc.r = finiteField(L, r, "r", 0, what);
      arc.half = finiteField(L, r, "half", 0, what);
      band.arcs.push_back(arc);
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);

  // The cap applies to the sum over all centre lines, and it is checked after each line is read,
  // so an oversized line is read in full before the call fails.
  if (lua_getfield(L, t, "center") == LUA_TTABLE) {
    const int c = lua_gettop(L);
    const lua_Unsigned n = lua_rawlen(L, c);
    std::size_t total = 0;
    for (lua_Unsigned k = 1; k <= n; ++k) {
      lua_rawgeti(L, c, static_cast<lua_Integer>(k));
      band.center.push_back(planPoints(L, lua_gettop(L), what));
      total += band.center.back().size();
      if (total > kMaxCenterPoints) fail(what, "linhas centrais com pontos demais");
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  lua_pop(L, 1);  // the band
  return band;
}

// ---- path-following members -----------------------------------------------------

int sdkFootprint(lua_State* L) {
  // The config comes from slot 1 and the detail from slot 2; the fields are then written in the
  // order the record keeps, eight in all, to match the size hint.
  const char* w = "footprint";
  const Config config = configArg(L, 1, w);
  const PathBand band = furniture::footprint(config, detailArg(L, 2, w));
  beginRecord(L, 8);
  // When the band has no polygon, the polygon field is given nil.
  if (band.polygon) pushPoints(L, *band.polygon);
  else lua_pushnil(L);
  field(L, "polygon");
  pushPath(L, band.path);
  field(L, "path");
  // Each adjacency list is copied with no +1 shift, so its entries stay path indices, not Lua
  // positions.
  lua_createtable(L, static_cast<int>(band.adj.size()), 0);
  for (std::size_t i = 0; i < band.adj.size(); ++i) {
    lua_createtable(L, static_cast<int>(band.adj[i].size()), 0);
    for (std::size_t k = 0; k < band.adj[i].size(); ++k) {
      lua_pushinteger(L, band.adj[i][k]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  field(L, "adj");
  lua_createtable(L, static_cast<int>(band.arcs.size()), 0);
  for (std::size_t i = 0; i < band.arcs.size(); ++i) {
    const furniture::BandArc& a = band.arcs[i];
    // Every arc is its own ordered record, built on top of the arcs list and then stored into it.
    beginRecord(L, 5);
    lua_pushinteger(L, a.v);
    field(L, "v");
    pushPoint(L, a.c);
    field(L, "c");
    pushNumber(L, a.r);
    field(L, "r");
    pushPoint(L, a.out);
    field(L, "out");
    pushNumber(L, a.half);
    field(L, "half");
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  field(L, "arcs");
  lua_createtable(L, static_cast<int>(band.center.size()), 0);
  for (std::size_t i = 0; i < band.center.size(); ++i) {
    pushPoints(L, band.center[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  field(L, "center");
  // hw, soft and curve are written back so that bandArg can rebuild the same band from this
  // record.
  pushNumber(L, band.hw);
  field(L, "hw");
  lua_pushboolean(L, band.soft);
  field(L, "soft");
  pushNumber(L, band.curve);
  field(L, "curve");
  return 1;
}

// legSpots(band, d, along, soft, span = 1.3): {{p = {x, z}, dir = {x, z}}, …}.
int sdkLegSpots(lua_State* L) {
  const char* w = "legSpots";
  const PathBand band = bandArg(L, 1, w);
  // d and along are taken as plain numbers with no range check; soft goes by truthiness.
  const double d = number(L, 2, w), along = number(L, 3, w);
  const bool soft = lua_toboolean(L, 4) != 0;
  const auto spots = furniture::legSpots(band, d, along, soft, spanArg(L, 5, 1.3, w));
  lua_createtable(L, static_cast<int>(spots.size()), 0);
  for (std::size_t i = 0; i < spots.size(); ++i) {
    beginRecord(L, 2);
    pushPoint(L, spots[i].p);
    field(L, "p");
    pushPoint(L, spots[i].dir);
    field(L, "dir");
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

// pedestalSpots(band, span = 1.5): {{x, z}, …}.
int sdkPedestalSpots(lua_State* L) {
  const char* w = "pedestalSpots";
  const PathBand band = bandArg(L, 1, w);
  pushPoints(L, furniture::pedestalSpots(band, spanArg(L, 2, 1.5, w)));
  return 1;
}

// stations(band, along, only, span = 1.6): {{p, t, n, ["end"]}, …}; `only`
// "ends" (or true) keeps the free ends alone.
int sdkStations(lua_State* L) {
  const char* w = "stations";
  const PathBand band = bandArg(L, 1, w);
  const double along = number(L, 2, w);
  bool onlyEnds = false;
  // Only the exact string "ends" turns this on; any other string, such as "all", gives false even
  // though strings are truthy, while non-strings go by truthiness, so true also works.
  if (lua_type(L, 3) == LUA_TSTRING) onlyEnds = std::string_view(lua_tostring(L, 3)) == "ends";
  else onlyEnds = lua_toboolean(L, 3) != 0;
  const auto list = furniture::stations(band, along, onlyEnds, spanArg(L, 4, 1.6, w));
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    beginRecord(L, 4);
    pushPoint(L, list[i].p);
    field(L, "p");
    pushPoint(L, list[i].t);
    field(L, "t");
    pushPoint(L, list[i].n);
    field(L, "n");
    // end is written for every station, as false when the station is not a free end.
    lua_pushboolean(L, list[i].end);
    field(L, "end");
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

int sdkShrink(lua_State* L) {
  const char* w = "shrink";
  const std::vector<Vec2> polygon = planPoints(L, 1, w);
  const double distance = number(L, 2, w);
  // Both the distance (±100 m) and every vertex (±1000 m) are bounded before the polygon is
  // shrunk; detail comes from slot 3.
  if (std::fabs(distance) > 100) fail(w, "distância fora do limite (±100 m)");
  for (const Vec2& p : polygon)
    if (std::fabs(p.x) > 1000 || std::fabs(p.y) > 1000) fail(w, "coordenada fora do limite (±1000 m)");
  pushPoints(L, furniture::shrink(polygon, distance, detailArg(L, 3, w)));
  return 1;
}

int sdkAroundOutline(lua_State* L) {
  const char* w = "aroundOutline";
  const std::vector<Vec2> polygon = planPoints(L, 1, w);
  const std::vector<Vec2> pts = planPoints(L, 2, w);
  const std::vector<int> order = furniture::aroundOutline(polygon, pts);
  lua_createtable(L, static_cast<int>(order.size()), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The order holds 0-based positions into the second list; adding one turns them into Lua
    // positions, so 0 answers 1.
    lua_pushinteger(L, order[i] + 1);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

// ---- path editing -----------------------------------------------------------------

int sdkCurrentPath(lua_State* L) {
  // Built from the config in slot 1, like defaultPath below, and pushed in the same {x, z, parent}
  // shape that the edit members take.
  pushPath(L, currentPath(configArg(L, 1, "currentPath")));
  return 1;
}

int sdkDefaultPath(lua_State* L) {
  pushPath(L, defaultPath(configArg(L, 1, "defaultPath")));
  return 1;
}

// All three point edits share the argument shape (path, index, x, z); passing the operation as a
// template argument gives each member its own plain function. The edited path comes back as a new
// list.
template <FloorPath (*Op)(const FloorPath&, int, double, double)>
int pointEdit(lua_State* L, const char* what) {
  const FloorPath path = pathArg(L, 1, what);
  const int i = indexArg(L, 2, path.size(), what);
  const double x = number(L, 3, what), z = number(L, 4, what);
  pushPath(L, Op(path, i, x, z));
  return 1;
}

int sdkMovePoint(lua_State* L) { return pointEdit<movePoint>(L, "movePoint"); }
int sdkBranchFrom(lua_State* L) { return pointEdit<branchFrom>(L, "branchFrom"); }
int sdkSplitEdge(lua_State* L) { return pointEdit<splitEdge>(L, "splitEdge"); }

// Removal takes only the path and an index, so it does not fit the pointEdit shape.
int sdkRemovePoint(lua_State* L) {
  const char* w = "removePoint";
  const FloorPath path = pathArg(L, 1, w);
  pushPath(L, removePoint(path, indexArg(L, 2, path.size(), w)));
  return 1;
}

// usePathEdit(): {object, index}, the path editor's marked point as it is now
// (both absent when nothing is marked).
int sdkUsePathEdit(lua_State* L) {
  // The context is the light userdata that addPathMembers stores as upvalue 1; with no pathMark
  // hook, the default PathMark is kept.
  const auto* context = static_cast<const EditorContext*>(lua_touserdata(L, lua_upvalueindex(1)));
  PathMark mark;
  if (auto source = packEditorHooks(context).pathMark) mark = source();
  beginRecord(L, 2);
  // A mark with only one of object or index also leaves both fields out, so pack code sees an
  // empty record.
  if (mark.object && mark.index) {
    lua_pushlstring(L, mark.object->data(), mark.object->size());
    field(L, "object");
    lua_pushinteger(L, *mark.index);
    field(L, "index");
  }
  return 1;
}

}  // namespace

// Fills the table on top of the stack; every member is wrapped in guarded. usePathEdit alone
// carries the context, as a raw pointer that the closure does not own, so the context must stay
// alive for as long as that function can be called.
void addPathMembers(lua_State* L, EditorContext* context) {
  setFunctions(L, {{"footprint", guarded<sdkFootprint>},
                   {"legSpots", guarded<sdkLegSpots>},
                   {"pedestalSpots", guarded<sdkPedestalSpots>},
                   {"stations", guarded<sdkStations>},
                   {"shrink", guarded<sdkShrink>},
                   {"aroundOutline", guarded<sdkAroundOutline>},
                   {"currentPath", guarded<sdkCurrentPath>},
                   {"defaultPath", guarded<sdkDefaultPath>},
                   {"movePoint", guarded<sdkMovePoint>},
                   {"branchFrom", guarded<sdkBranchFrom>},
                   {"splitEdge", guarded<sdkSplitEdge>},
                   {"removePoint", guarded<sdkRemovePoint>}});
  lua_pushlightuserdata(L, context);
  lua_pushcclosure(L, guarded<sdkUsePathEdit>, 1);
  lua_setfield(L, -2, "usePathEdit");
}

}  // namespace mobris::sdk_support
