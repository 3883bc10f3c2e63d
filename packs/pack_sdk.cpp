/*
 * Builds the `mobris` table that a pack's code receives, and reads back what its build returns.
 * `pushPackApi` registers the metatables for Rng, Geometry, Kit and GeneratedMesh first. It then
 * nests the read-only `sdk` and `libs` tables inside `mobris` and leaves `mobris` on the stack.
 * Every native function it exposes, apart from the `identity` entries, is wrapped in `guarded`, so
 * a C++ exception thrown through `fail` reaches the script as a Lua error. `resetBuildWork` zeroes
 * the runtime's vertex count for a new build. `readFinishedMesh` takes the table made by
 * `kit:finish` back into a GeneratedMesh, with any bounds, lights and flames the script changed.
 */
#include "packs/pack_sdk.h"

#include <algorithm>
#include <cmath>
#include <lua.hpp>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "packs/pack_file.h"
#include "packs/pack_runtime.h"
#include "packs/pack_sdk_support.h"
#include "core/effective_config.h"
#include "procedural/mesh/color.h"
#include "procedural/mesh/kit.h"
#include "procedural/random.h"

namespace mobris {

namespace {

using namespace sdk_support;

// ---- Rng ----------------------------------------------------------------------

int rngNext(lua_State* L) {
  // `self` checks that argument 1 is a userdata with the Rng metatable before drawing, so
  // `rng.next()` called with a dot instead of a colon is refused.
  lua_pushnumber(L, self<Rng>(L, 1, kRngMeta).next());
  return 1;
}
int rngRange(lua_State* L) {
  Rng& r = self<Rng>(L, 1, kRngMeta);
  // The step is optional and defaults to 0.
  const double a = number(L, 2, "range"), b = number(L, 3, "range"), step = optNumber(L, 4, 0, "range");
  lua_pushnumber(L, r.range(a, b, step));
  return 1;
}
int rngInt(lua_State* L) {
  Rng& r = self<Rng>(L, 1, kRngMeta);
  const double a = number(L, 2, "int"), b = number(L, 3, "int");
  // Both bounds are inclusive: with a=1, b=6 and u=0.5 the result is floor(1 + 6×0.5) = 4.
  if (std::fabs(a) > 2e9 || std::fabs(b) > 2e9) fail("int", "limites grandes demais");
  const double u = r.next();
  lua_pushinteger(L, static_cast<lua_Integer>(std::floor(a + (b - a + 1) * u)));
  return 1;
}
int rngBool(lua_State* L) {
  Rng& r = self<Rng>(L, 1, kRngMeta);
  lua_pushboolean(L, r.boolean(optNumber(L, 2, 0.5, "bool")));
  return 1;
}
// pick(list): the element at floor(u × length); an empty list draws and gives nil.
int rngPick(lua_State* L) {
  Rng& r = self<Rng>(L, 1, kRngMeta);
  luaL_checktype(L, 2, LUA_TTABLE);
  const std::size_t n = lua_rawlen(L, 2);
  // The draw comes before the empty check and must stay there, so an empty list still advances the
  // generator.
  const std::size_t i = r.index(n);
  if (n == 0) return 0;
  // `i` counts from 0, while Lua sequences count from 1.
  lua_rawgeti(L, 2, static_cast<lua_Integer>(i + 1));
  return 1;
}
// weighted({{value, weight}, ...}).
int rngWeighted(lua_State* L) {
  Rng& r = self<Rng>(L, 1, kRngMeta);
  luaL_checktype(L, 2, LUA_TTABLE);
  const std::size_t n = lua_rawlen(L, 2);
  std::vector<std::pair<std::size_t, double>> pairs;
  pairs.reserve(n);
  // Each pair keeps its 1-based position next to its weight. The weight is read from the stack
  // top, and `lua_pop(L, 2)` then removes both the weight and the pair table.
  for (std::size_t i = 1; i <= n; ++i) {
    if (lua_rawgeti(L, 2, static_cast<lua_Integer>(i)) != LUA_TTABLE) fail("weighted", "par {valor, peso} esperado");
    lua_rawgeti(L, -1, 2);
    const double w = number(L, lua_gettop(L), "weighted");
    lua_pop(L, 2);
    pairs.emplace_back(i, w);
  }
  // The chosen entry is used directly as a Lua index, so it is one of the stored 1-based
  // positions.
  const std::size_t picked = r.weighted(pairs);
  if (n == 0) return 0;
  lua_rawgeti(L, 2, static_cast<lua_Integer>(picked));
  // Only the top value, the pair's first element, is returned; the pair table left beneath it is
  // ignored.
  lua_rawgeti(L, -1, 1);
  return 1;
}
int rngFork(lua_State* L) {
  Rng& r = self<Rng>(L, 1, kRngMeta);
  // The new Rng is derived from this one and the text label in argument 2.
  make<Rng>(L, kRngMeta, r.fork(text(L, 2, "fork")));
  return 1;
}
int rngSeed(lua_State* L) {
  const std::string& s = self<Rng>(L, 1, kRngMeta).seed();
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int makeRng(lua_State* L) {
  make<Rng>(L, kRngMeta, Rng(seedText(L, 1)));
  return 1;
}

// ---- geometry -----------------------------------------------------------------

int geoMove(lua_State* L) {
  Geometry& g = self<Geometry>(L, 1, kGeometryMeta);
  g.translate(optNumber(L, 2, 0, "move"), optNumber(L, 3, 0, "move"), optNumber(L, 4, 0, "move"));
  // Trimming the stack to argument 1 returns the geometry itself, so calls chain, as in `g:move(0,
  // 1, 0):rotateY(0.5)`.
  lua_settop(L, 1);
  return 1;
}
// One instance is made for each rotation member named in `createMetatables`; the angle is
// required.
template <Geometry& (Geometry::*Rotate)(double)>
int geoRotate(lua_State* L) {
  Geometry& g = self<Geometry>(L, 1, kGeometryMeta);
  (g.*Rotate)(number(L, 2, "rotate"));
  lua_settop(L, 1);
  return 1;
}
int geoScale(lua_State* L) {
  Geometry& g = self<Geometry>(L, 1, kGeometryMeta);
  const double x = number(L, 2, "scale");
  // A single number scales uniformly: scale(2) gives (2, 2, 2) and scale(2, 3) gives (2, 3, 2).
  g.scale(x, optNumber(L, 3, x, "scale"), optNumber(L, 4, x, "scale"));
  lua_settop(L, 1);
  return 1;
}
int geoVertices(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(self<Geometry>(L, 1, kGeometryMeta).vertexCount()));
  return 1;
}
int geoTriangles(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(self<Geometry>(L, 1, kGeometryMeta).triangleCount()));
  return 1;
}
// The vertex normals as a flat list {x, y, z, x, y, z, ...}.
int geoNormals(lua_State* L) {
  const Geometry& g = self<Geometry>(L, 1, kGeometryMeta);
  // Normals hold three floats per vertex. The check runs before the table is allocated, so an
  // oversized geometry costs no Lua memory.
  if (g.normal.size() > 3 * kMaxBuildVertices) fail("normals", "geometria grande demais");
  lua_createtable(L, static_cast<int>(g.normal.size()), 0);
  for (std::size_t i = 0; i < g.normal.size(); ++i) {
    lua_pushnumber(L, g.normal[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}
int geoClone(lua_State* L) {
  pushGeometry(L, self<Geometry>(L, 1, kGeometryMeta));
  return 1;
}
// A copy seen from the other side: every triangle wound the other way, normals flipped.
int geoReversed(lua_State* L) {
  // After conversion to non-indexed form, each run of three vertices is one triangle. Swapping its
  // second and third corners turns (A, B, C) into (A, C, B). A trailing partial triangle is left
  // as it is.
  Geometry g = toNonIndexed(self<Geometry>(L, 1, kGeometryMeta));
  for (std::size_t t = 0; t + 2 < g.vertexCount(); t += 3) {
    for (int c = 0; c < 3; ++c) std::swap(g.position[3 * (t + 1) + c], g.position[3 * (t + 2) + c]);
    // The normals, UVs and colours are swapped along with the positions, and only when they are
    // present, so every attribute stays with its vertex.
    for (int c = 0; c < 3 && g.hasNormal(); ++c) std::swap(g.normal[3 * (t + 1) + c], g.normal[3 * (t + 2) + c]);
    for (int c = 0; c < 2 && g.hasUv(); ++c) std::swap(g.uv[2 * (t + 1) + c], g.uv[2 * (t + 2) + c]);
    for (int c = 0; c < 3 && g.hasColor(); ++c) std::swap(g.color[3 * (t + 1) + c], g.color[3 * (t + 2) + c]);
  }
  // The normals are negated only after the swap, because each one has already moved with its
  // vertex.
  for (float& n : g.normal) n = -n;
  pushGeometry(L, std::move(g));
  return 1;
}

// merge(list): the geometries one after another in one. Each item is popped
// once read, so the stack stays as it is however long the list: the list
// still holds the geometry, and no Lua code runs before the merge is made.
// The vertices are counted before the copy, which a list over the build's
// limit would make for nothing.
int sdkMerge(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const std::size_t n = lua_rawlen(L, 1);
  std::vector<const Geometry*> list;
  list.reserve(n);
  std::size_t vertices = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
    list.push_back(&self<Geometry>(L, lua_gettop(L), kGeometryMeta));
    lua_pop(L, 1);
    vertices += list.back()->vertexCount();
  }
  countVertices(L, vertices);
  bool ok = true;
  // `merge` clears `ok` when the geometries do not carry the same attributes.
  Geometry merged = merge(list, &ok);
  if (!ok) fail("merge", "geometrias com atributos diferentes");
  make<Geometry>(L, kGeometryMeta, std::move(merged));
  return 1;
}

// ---- kit ------------------------------------------------------------------------

Kit& kitOf(lua_State* L) { return self<Kit>(L, 1, kKitMeta); }

int kitSegs(lua_State* L) {
  Kit& k = kitOf(L);
  // The second argument defaults to 3.
  lua_pushinteger(L, k.segs(number(L, 2, "segs"), segments(L, 3, 3, "segs")));
  return 1;
}
int kitBox(lua_State* L) {
  Kit& k = kitOf(L);
  const char* w = "box";
  std::optional<double> radius;
  // The radius is optional: nil or an absent argument leaves it empty rather than zero.
  if (!lua_isnoneornil(L, 8)) radius = number(L, 8, w);
  const double sx = number(L, 2, w), sy = number(L, 3, w), sz = number(L, 4, w);
  // Zero sizes pass; only negative ones are refused.
  if (sx < 0 || sy < 0 || sz < 0) fail(w, "medida negativa");
  pushGeometry(L, k.box(sx, sy, sz, optNumber(L, 5, 0, w), optNumber(L, 6, 0, w), optNumber(L, 7, 0, w), radius));
  return 1;
}
int kitCylinder(lua_State* L) {
  Kit& k = kitOf(L);
  const char* w = "cylinder";
  pushGeometry(L, k.cylinder(number(L, 2, w), number(L, 3, w), number(L, 4, w), optNumber(L, 5, 0, w),
                             optNumber(L, 6, 0, w), optNumber(L, 7, 0, w), segments(L, 8, 24, w),
                             lua_toboolean(L, 9) != 0));
  return 1;
}
int kitLathe(lua_State* L) {
  Kit& k = kitOf(L);
  const char* w = "lathe";
  std::vector<Vec2> profile;
  // The profile points are read with two components, and only x and y are kept.
  for (const Vec3& p : points(L, 2, 2, w)) profile.push_back({p.x, p.y});
  if (profile.size() < 2) fail(w, "o perfil precisa de pelo menos 2 pontos");
  pushGeometry(L, k.lathe(profile, optNumber(L, 3, 0, w), optNumber(L, 4, 0, w), optNumber(L, 5, 0, w),
                          segments(L, 6, 32, w)));
  return 1;
}
int kitSphere(lua_State* L) {
  Kit& k = kitOf(L);
  const char* w = "sphere";
  pushGeometry(L, k.sphere(number(L, 2, w), optNumber(L, 3, 0, w), optNumber(L, 4, 0, w), optNumber(L, 5, 0, w),
                           segments(L, 6, 24, w)));
  return 1;
}
int kitTube(lua_State* L) {
  Kit& k = kitOf(L);
  const char* w = "tube";
  const std::vector<Vec3> path = points(L, 2, 3, w);
  // The cap is checked after the whole path has been read.
  if (path.size() > 256) fail(w, "pontos demais (máximo 256)");
  pushGeometry(L, k.tube(path, number(L, 3, w), segments(L, 4, 8, w), lua_toboolean(L, 5) != 0));
  return 1;
}
int kitLeg(lua_State* L) {
  Kit& k = kitOf(L);
  const char* w = "leg";
  std::array<double, 2> tilt{0, 0};
  if (lua_type(L, 8) == LUA_TTABLE) {
    lua_rawgeti(L, 8, 1);
    lua_rawgeti(L, 8, 2);
    // Stack index -2 is the table's first entry and -1 its second. A missing entry, or a non-table
    // argument 8, leaves the tilt at 0.
    tilt = {optNumber(L, -2, 0, w), optNumber(L, -1, 0, w)};
    lua_pop(L, 2);
  }
  pushGeometry(L, k.leg(number(L, 2, w), number(L, 3, w), number(L, 4, w), number(L, 5, w), number(L, 6, w),
                        number(L, 7, w), tilt));
  return 1;
}
int kitFloor(lua_State* L) {
  // Argument 1, the kit, is not read. The geometry in argument 2 is changed in place and returned
  // for chaining.
  Geometry& g = self<Geometry>(L, 2, kGeometryMeta);
  Kit::floor(g, optNumber(L, 3, 0, "floor"));
  lua_settop(L, 2);
  return 1;
}
int kitAdd(lua_State* L) {
  Kit& k = kitOf(L);
  const std::string slot = text(L, 2, "add");
  // `g` is a local copy, so moving it into `add` leaves the script's geometry untouched.
  Geometry g = self<Geometry>(L, 3, kGeometryMeta);
  KitAddOptions options;
  if (lua_type(L, 4) == LUA_TTABLE) {
    lua_getfield(L, 4, "tile");
    // A missing tile keeps the default, but any value of zero or less is refused.
    options.tile = optNumber(L, -1, options.tile, "add");
    if (options.tile <= 0) fail("add", "tile deve ser maior que zero");
    lua_getfield(L, 4, "uv");
    // `uv` overrides the default only when it is given, and an explicit false sets it off.
    if (!lua_isnil(L, -1)) options.uv = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
  }
  pushGeometry(L, k.add(slot, std::move(g), options));
  return 1;
}

// finish(w, d): {mesh = <built mesh>, tris, bounds = {radius, height, minY}, lights = {}, flames = {}}.
int kitFinish(lua_State* L) {
  Kit& k = kitOf(L);
  GeneratedMesh mesh = k.finish(number(L, 2, "finish"), number(L, 3, "finish"));
  lua_createtable(L, 0, 5);
  // The table is made ordered before any field is set, so `pairs` walks mesh, tris, bounds, lights
  // and flames in that order.
  makeOrderedRecord(L);
  // The bounds and triangle count are copied out before the mesh is moved into its userdata.
  const MeshBounds bounds = mesh.bounds;
  const int tris = mesh.tris;
  make<GeneratedMesh>(L, kMeshMeta, std::move(mesh));
  lua_setfield(L, -2, "mesh");
  lua_pushinteger(L, tris);
  lua_setfield(L, -2, "tris");
  // Pushed as a Record, the bounds arrive as an ordered record whose keys are radius, height and
  // minY.
  PackRuntime::push(L, Value(Record{{"radius", bounds.radius}, {"height", bounds.height}, {"minY", bounds.minY}}));
  lua_setfield(L, -2, "bounds");
  lua_newtable(L);
  lua_setfield(L, -2, "lights");
  lua_newtable(L);
  lua_setfield(L, -2, "flames");
  return 1;
}

int kitIndex(lua_State* L) {
  Kit& k = kitOf(L);
  // The three quality keys are answered live from the kit. Any other key is looked up raw in the
  // table held as this closure's first upvalue.
  if (lua_type(L, 2) == LUA_TSTRING) {
    const std::string_view key = lua_tostring(L, 2);
    if (key == "detail") return lua_pushnumber(L, k.detail()), 1;
    if (key == "bevel") return lua_pushnumber(L, k.bevel()), 1;
    if (key == "flat") return lua_pushboolean(L, k.flat()), 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

int makeKit(lua_State* L) {
  // Without an options table, `q` keeps its own defaults, and those are still checked against the
  // ranges below.
  Quality q;
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_getfield(L, 1, "detail");
    // A missing detail becomes 1, a missing bevel 0, and flat is true only for a true-ish value.
    q.detail = optNumber(L, -1, 1, "kit");
    lua_getfield(L, 1, "bevel");
    q.bevel = optNumber(L, -1, 0, "kit");
    lua_getfield(L, 1, "flat");
    q.flat = lua_toboolean(L, -1) != 0;
    lua_pop(L, 3);
  }
  // Both ends of each range are allowed: a detail of 4 passes and 4.01 fails.
  if (q.detail < 0.05 || q.detail > 4) fail("kit", "detail fora do limite (0,05 a 4)");
  if (q.bevel < 0 || q.bevel > 0.1) fail("kit", "bevel fora do limite (0 a 0,1)");
  make<Kit>(L, kKitMeta, Kit(q));
  return 1;
}

// ---- colours, records, descriptors, panel controls -----------------------------

std::string colorArg(lua_State* L, int i, const char* what) {
  const std::string c = text(L, i, what);
  // The text is checked for the #rrggbb form before `shade` or `mix` sees it.
  if (!isHexColor(Value(c))) fail(what, "cor inválida (use #rrggbb)");
  return c;
}
int sdkShade(lua_State* L) {
  const std::string c = shade(colorArg(L, 1, "shade"), number(L, 2, "shade"));
  lua_pushlstring(L, c.data(), c.size());
  return 1;
}
int sdkMix(lua_State* L) {
  const std::string c = mix(colorArg(L, 1, "mix"), colorArg(L, 2, "mix"), number(L, 3, "mix"));
  lua_pushlstring(L, c.data(), c.size());
  return 1;
}

// record({{key, value}, ...}): an ordered record, keys in the given order.
int sdkRecord(lua_State* L) {
  lua_newtable(L);
  makeOrderedRecord(L);
  // A missing or non-table argument gives an empty ordered record.
  if (lua_type(L, 1) == LUA_TTABLE) {
    const std::size_t n = lua_rawlen(L, 1);
    for (std::size_t i = 1; i <= n; ++i) {
      if (lua_rawgeti(L, 1, static_cast<lua_Integer>(i)) != LUA_TTABLE) fail("record", "par {chave, valor} esperado");
      // The key, then the value, is pushed above the pair. `lua_settable` pops both, and the
      // `lua_pop` removes the pair.
      lua_rawgeti(L, -1, 1);
      if (lua_type(L, -1) != LUA_TSTRING) fail("record", "chave que não é texto");
      lua_rawgeti(L, -2, 2);
      lua_settable(L, 2);  // through __newindex: the key is noted in order
      lua_pop(L, 1);
    }
  }
  return 1;
}

// decimals(step): 0 for a step of 1 or more, else max(2, ceil(-log10(step))).
int sdkDecimals(lua_State* L) {
  const double step = number(L, 1, "decimals");
  if (step <= 0) fail("decimals", "o passo deve ser maior que zero");
  // A step of 0.25 gives ceil(0.60) = 1, raised to 2. A step of 0.001 gives 3.
  lua_pushinteger(L, step >= 1 ? 0 : static_cast<lua_Integer>(std::max(2.0, std::ceil(-std::log10(step)))));
  return 1;
}

// assetUrl(path): "./" followed by the path.
int sdkAssetUrl(lua_State* L) {
  const std::string url = "./" + text(L, 1, "assetUrl");
  lua_pushlstring(L, url.data(), url.size());
  return 1;
}

// allowed(list, value): true when the list is absent or empty, or holds the value.
int sdkAllowed(lua_State* L) {
  // A missing list, or nil, allows anything.
  if (lua_isnoneornil(L, 1)) return lua_pushboolean(L, 1), 1;
  luaL_checktype(L, 1, LUA_TTABLE);
  const std::size_t n = lua_rawlen(L, 1);
  // An empty list starts as found. The loop stops at the first raw match, with no `__eq` run.
  bool found = n == 0;
  for (std::size_t i = 1; i <= n && !found; ++i) {
    lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
    found = lua_rawequal(L, -1, 2) != 0;
    lua_pop(L, 1);
  }
  lua_pushboolean(L, found);
  return 1;
}

// withAuto({{id, label}, ...}): the same list with {"auto", "Auto"} in front.
int sdkWithAuto(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const std::size_t n = lua_rawlen(L, 1);
  // The list is capped at kMaxPathPoints before the copy is allocated.
  if (n > kMaxPathPoints) fail("withAuto", "lista grande demais");
  lua_createtable(L, static_cast<int>(n + 1), 0);
  lua_createtable(L, 2, 0);
  lua_pushstring(L, "auto");
  lua_rawseti(L, -2, 1);
  lua_pushstring(L, "Auto");
  lua_rawseti(L, -2, 2);
  // The {"auto", "Auto"} pair goes in at index 1. Each original item then shifts up one, as the
  // same value and not a copy of a table.
  lua_rawseti(L, -2, 1);
  for (std::size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}



// Each Rng, Geometry and Kit method is wrapped in `guarded`. The Kit alone also gets `kitIndex` as
// the function that resolves its keys. GeneratedMesh gets no methods: it is only carried back to
// `readFinishedMesh`.
void createMetatables(lua_State* L) {
  defineType<Rng>(L, kRngMeta,
                  {{"next", guarded<rngNext>},
                   {"range", guarded<rngRange>},
                   {"int", guarded<rngInt>},
                   {"bool", guarded<rngBool>},
                   {"pick", guarded<rngPick>},
                   {"weighted", guarded<rngWeighted>},
                   {"fork", guarded<rngFork>},
                   {"seed", guarded<rngSeed>}});
  defineType<Geometry>(L, kGeometryMeta,
                       {{"move", guarded<geoMove>},
                        {"rotateX", guarded<geoRotate<&Geometry::rotateX>>},
                        {"rotateY", guarded<geoRotate<&Geometry::rotateY>>},
                        {"rotateZ", guarded<geoRotate<&Geometry::rotateZ>>},
                        {"scale", guarded<geoScale>},
                        {"vertices", guarded<geoVertices>},
                        {"triangles", guarded<geoTriangles>},
                        {"normals", guarded<geoNormals>},
                        {"clone", guarded<geoClone>},
                        {"reversed", guarded<geoReversed>}});
  defineType<Kit>(L, kKitMeta,
                  {{"segs", guarded<kitSegs>},
                   {"add", guarded<kitAdd>},
                   {"box", guarded<kitBox>},
                   {"cylinder", guarded<kitCylinder>},
                   {"lathe", guarded<kitLathe>},
                   {"sphere", guarded<kitSphere>},
                   {"tube", guarded<kitTube>},
                   {"leg", guarded<kitLeg>},
                   {"floor", guarded<kitFloor>},
                   {"finish", guarded<kitFinish>}},
                  guarded<kitIndex>);
  defineType<GeneratedMesh>(L, kMeshMeta, {});
}


}  // namespace


// The count is zeroed for a new build; `buildVertices` counts the vertices made by native mesh
// calls in the current build.
void resetBuildWork(lua_State* L) { PackRuntime::of(L)->buildVertices = 0; }

void pushPackApi(lua_State* L, EditorContext* context) {
  // Ten slots cover the deepest nesting below: mobris, sdk or libs, an inner table, and the key
  // and value being set.
  luaL_checkstack(L, 10, nullptr);
  createMetatables(L);
  lua_newtable(L);  // mobris

  lua_newtable(L);  // sdk
  lua_pushinteger(L, kSdkVersion);
  lua_setfield(L, -2, "SDK_VERSION");
  // `definePack`, `defineGenerator` and `GeneratedView` are the only entries not wrapped in
  // `guarded`.
  setFunctions(L, {{"definePack", identity},
                   {"defineGenerator", identity},
                   {"GeneratedView", identity},
                   {"makeRng", guarded<makeRng>},
                   {"kit", guarded<makeKit>},
                   {"merge", guarded<sdkMerge>},
                   {"shade", guarded<sdkShade>},
                   {"mix", guarded<sdkMix>},
                   {"record", guarded<sdkRecord>},
                   {"decimals", guarded<sdkDecimals>},
                   {"assetUrl", guarded<sdkAssetUrl>},
                   {"allowed", guarded<sdkAllowed>},
                   {"withAuto", guarded<sdkWithAuto>}});
  // A schema field's kind to its control.
  lua_createtable(L, 0, 3);
  // KINDS maps a schema field's kind to its control name, and is made read-only before it is
  // stored.
  for (const auto& [kind, control] : {std::pair{"select", "Select"}, {"color", "ColorField"}, {"toggle", "Toggle"}}) {
    lua_pushstring(L, control);
    lua_setfield(L, -2, kind);
  }
  makeReadOnly(L);
  lua_setfield(L, -2, "KINDS");
  for (const char* control : {"Section", "Slider", "Switch", "Toggle", "Select", "Segmented", "ColorField",
                              "MaterialField", "SeedField", "SeedSection", "TransformSection"}) {
    lua_pushstring(L, control);
    // Each control is a closure whose first upvalue is its own name, so the single `tagged` body
    // serves all eleven.
    lua_pushcclosure(L, guarded<tagged>, 1);
    lua_setfield(L, -2, control);
  }
  addObjectMembers(L, context);
  addMaterialMembers(L, context);
  makeReadOnly(L);
  lua_setfield(L, -2, "sdk");

  lua_newtable(L);  // libs
  lua_newtable(L);
  // `libs.geometry.merge` is the same native function as `sdk.merge`.
  setFunctions(L, {{"merge", guarded<sdkMerge>}});
  makeReadOnly(L);
  lua_setfield(L, -2, "geometry");
  addLibsMembers(L, context);
  makeReadOnly(L);
  lua_setfield(L, -2, "libs");
  // `mobris` itself is made read-only. It stays on the stack top as the value `runChunk` pops and
  // passes to the code.
  makeReadOnly(L);
}

GeneratedMesh readFinishedMesh(lua_State* L, int index) {
  // The index is made absolute because the pushes below would shift a relative one.
  index = lua_absindex(L, index);
  const char* w = "build";
  if (lua_type(L, index) != LUA_TTABLE) fail(w, "não devolveu o resultado de kit:finish");
  luaL_checkstack(L, 6, nullptr);
  lua_pushstring(L, "mesh");
  // Fields are read with raw gets, so no `__index` defined by the script runs while the result is
  // read.
  lua_rawget(L, index);
  auto* built = static_cast<GeneratedMesh*>(luaL_testudata(L, -1, kMeshMeta));
  if (!built) fail(w, "não devolveu o resultado de kit:finish");
  // The mesh is copied out of the userdata and does not stay tied to the Lua value.
  GeneratedMesh mesh = *built;
  lua_pop(L, 1);

  lua_pushstring(L, "bounds");
  // When bounds is missing or not a table, the values from `finish` stand. Each field present
  // replaces its value, and each one absent keeps it.
  if (lua_rawget(L, index) == LUA_TTABLE) {
    const int b = lua_gettop(L);
    const std::pair<const char*, double*> fields[] = {
        {"radius", &mesh.bounds.radius}, {"height", &mesh.bounds.height}, {"minY", &mesh.bounds.minY}};
    for (const auto& [name, target] : fields) {
      lua_pushstring(L, name);
      lua_rawget(L, b);
      *target = optNumber(L, lua_gettop(L), *target, "bounds");
      lua_pop(L, 1);
    }
  }
  // This pops the bounds value, whatever its type.
  lua_pop(L, 1);
  const std::pair<const char*, std::vector<Vec3>*> lists[] = {{"lights", &mesh.lights}, {"flames", &mesh.flames}};
  for (const auto& [name, target] : lists) {
    lua_pushstring(L, name);
    // A list is replaced only when its field is a table, and its points are read with three
    // components each.
    if (lua_rawget(L, index) == LUA_TTABLE) *target = points(L, lua_gettop(L), 3, name);
    lua_pop(L, 1);
  }
  return mesh;
}

}  // namespace mobris
