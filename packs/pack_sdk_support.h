#pragma once
// What the pack API's native functions share: argument readers that check
// types and finiteness, userdata made and read under protected metatables,
// and the helpers that fill the SDK tables. Internal to packs/.
#include <cmath>
#include <initializer_list>
#include <lua.hpp>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "packs/pack_runtime.h"
#include "packs/pack_sdk.h"
#include "procedural/mesh/geometry.h"
#include "procedural/value.h"

namespace mobris::sdk_support {

inline const char* const kRngMeta = "mobris.Rng";
inline const char* const kKitMeta = "mobris.Kit";
inline const char* const kGeometryMeta = "mobris.Geometry";
inline const char* const kMeshMeta = "mobris.Mesh";
inline const char* const kProtected = "protegido";

// ---- arguments ----------------------------------------------------------------

[[noreturn]] inline void fail(const std::string& what, const std::string& why) { throw PackRunError(what + ": " + why); }

inline double number(lua_State* L, int i, const char* what) {
  if (lua_type(L, i) != LUA_TNUMBER) fail(what, "argumento " + std::to_string(i) + " não é um número");
  const double d = lua_tonumber(L, i);
  if (!std::isfinite(d)) fail(what, "número inválido");
  return d;
}

inline double optNumber(lua_State* L, int i, double fallback, const char* what) {
  return lua_isnoneornil(L, i) ? fallback : number(L, i, what);
}

inline int segments(lua_State* L, int i, int fallback, const char* what) {
  const double d = optNumber(L, i, fallback, what);
  if (d < 0 || d > kMaxSegments) fail(what, "número de segmentos fora do limite (0 a " + std::to_string(kMaxSegments) + ")");
  return static_cast<int>(std::lround(d));
}

inline std::string text(lua_State* L, int i, const char* what) {
  if (lua_type(L, i) != LUA_TSTRING) fail(what, "argumento " + std::to_string(i) + " não é um texto");
  std::size_t n = 0;
  const char* s = lua_tolstring(L, i, &n);
  return std::string(s, n);
}

// The seed text of a value: texts as they are, numbers as the editor writes them (12, not 12.0).
inline std::string seedText(lua_State* L, int i) {
  if (lua_type(L, i) == LUA_TSTRING) return text(L, i, "makeRng");
  if (lua_isinteger(L, i)) return std::to_string(lua_tointeger(L, i));
  if (lua_type(L, i) == LUA_TNUMBER) return Value(lua_tonumber(L, i)).numberText();
  if (lua_isnoneornil(L, i)) return "";
  fail("makeRng", "a seed deve ser um texto ou um número");
}

// A list of points with `dims` coordinates each ({{x, y}, ...}), read raw.
inline std::vector<Vec3> points(lua_State* L, int i, int dims, const char* what) {
  if (lua_type(L, i) != LUA_TTABLE) fail(what, "lista de pontos esperada");
  const lua_Unsigned n = lua_rawlen(L, i);
  if (n > kMaxPathPoints) fail(what, "pontos demais (máximo " + std::to_string(kMaxPathPoints) + ")");
  std::vector<Vec3> out;
  out.reserve(n);
  luaL_checkstack(L, 4, nullptr);
  for (lua_Unsigned k = 1; k <= n; ++k) {
    if (lua_rawgeti(L, i, static_cast<lua_Integer>(k)) != LUA_TTABLE) fail(what, "ponto que não é uma lista");
    double c[3] = {0, 0, 0};
    for (int d = 0; d < dims; ++d) {
      lua_rawgeti(L, -1, d + 1);
      c[d] = number(L, lua_gettop(L), what);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    out.push_back({c[0], c[1], c[2]});
  }
  return out;
}

inline void protectMeta(lua_State* L) {
  lua_pushstring(L, kProtected);
  lua_setfield(L, -2, "__metatable");
}

// ---- userdata ---------------------------------------------------------------

template <class T>
int destroy(lua_State* L) {
  static_cast<T*>(lua_touserdata(L, 1))->~T();
  return 0;
}

// The metatable is pushed before the block is made, so a failure to
// allocate never leaves a constructed object without its finaliser.
template <class T>
T& make(lua_State* L, const char* meta, T value) {
  luaL_checkstack(L, 3, nullptr);
  luaL_getmetatable(L, meta);
  void* block = lua_newuserdatauv(L, sizeof(T), 0);
  T* object = new (block) T(std::move(value));
  lua_rotate(L, -2, 1);
  lua_setmetatable(L, -2);
  return *object;
}

template <class T>
T& self(lua_State* L, int i, const char* meta) {
  return *static_cast<T*>(luaL_checkudata(L, i, meta));
}

inline void countVertices(lua_State* L, std::size_t n) {
  PackRuntime& rt = *PackRuntime::of(L);
  rt.buildVertices += n;
  if (rt.buildVertices > kMaxBuildVertices)
    throw PackRunError("a construção passou do limite de " + std::to_string(kMaxBuildVertices) + " vértices");
}

inline Geometry& pushGeometry(lua_State* L, Geometry g) {
  countVertices(L, g.vertexCount());
  return make<Geometry>(L, kGeometryMeta, std::move(g));
}


inline void setFunctions(lua_State* L, std::initializer_list<std::pair<const char*, lua_CFunction>> fns) {
  for (const auto& [name, fn] : fns) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
  }
}

// The metatable of a userdata type: its methods (read through `index` when
// given, with the method table as upvalue), its finaliser, protected.
template <class T>
void defineType(lua_State* L, const char* meta, std::initializer_list<std::pair<const char*, lua_CFunction>> methods,
                lua_CFunction index = nullptr) {
  if (luaL_newmetatable(L, meta)) {
    lua_newtable(L);
    setFunctions(L, methods);
    if (index) lua_pushcclosure(L, index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, destroy<T>);
    lua_setfield(L, -2, "__gc");
    protectMeta(L);
  }
  lua_pop(L, 1);
}

// A read-only view of a table: reads go to it, writes fail.
inline int refuseWrite(lua_State* L) { return luaL_error(L, "a tabela do SDK não pode ser alterada"); }

inline void makeReadOnly(lua_State* L) {
  // stack: table -> proxy whose metatable reads from the table
  lua_newtable(L);
  lua_createtable(L, 0, 3);
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, refuseWrite);
  lua_setfield(L, -2, "__newindex");
  protectMeta(L);
  lua_setmetatable(L, -2);
  lua_remove(L, -2);
}

inline int identity(lua_State* L) {
  lua_settop(L, 1);
  return 1;
}

// A data constructor: returns its table with `type` set to the upvalue.
inline int tagged(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setfield(L, 1, "type");
  return 1;
}


// Each area of the SDK adds its members to the table on top of the stack
// (the `sdk` table, or `libs` for addLibsMembers), before it is made
// read-only. `context` may be null.
void addObjectMembers(lua_State* L, EditorContext* context);    // rolling, objects, shared state, panels
void addMaterialMembers(lua_State* L, EditorContext* context);  // paint, materials, canvas, path members
void addLibsMembers(lua_State* L, EditorContext* context);      // libs.state

}  // namespace mobris::sdk_support
