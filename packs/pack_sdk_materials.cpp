// The material members of the pack API: the library's constants as read-only
// data, the material constructors (each returns the slot declaration a view's
// `mats` may hand back, never a renderer object), previews and average
// colours as data, and vertex painting.
#include "packs/pack_sdk_materials.h"

#include <map>
#include <mutex>
#include <string>

#include "core/registry.h"
#include "packs/pack_sdk_support.h"
#include "procedural/materials/library.h"
#include "procedural/materials/preview.h"
#include "procedural/materials/texture_sets.h"
#include "procedural/mesh/color.h"

namespace mobris {

namespace {

// The lock every access to the hooks table takes. As a function-local static it is built on first
// use, so a call made during static start-up still finds it ready.
std::mutex& hooksMutex() {
  static std::mutex m;
  return m;
}
// Hooks per editor context, keyed by the context's address. The setters below erase an entry as
// soon as both of its hooks are empty, so a stored entry always has at least one hook set.
std::map<const EditorContext*, PackEditorHooks>& hooksTable() {
  static std::map<const EditorContext*, PackEditorHooks> table;
  return table;
}

}  // namespace

// Replaces both hooks at once. Passing hooks with neither member set erases the entry, which
// leaves the context exactly as if nothing had ever been installed: packEditorHooks then returns
// empty hooks.
void setPackEditorHooks(const EditorContext* context, PackEditorHooks hooks) {
  std::lock_guard lock(hooksMutex());
  if (!hooks.average && !hooks.pathMark) hooksTable().erase(context);
  else hooksTable()[context] = std::move(hooks);
}

namespace {
// Read, change and store all happen under one lock, so two setters changing different hooks at the
// same time cannot drop each other's change. Example: with `average` set, calling setPackPathMark
// with an empty function keeps the entry, because `average` is still set. Clearing `average` as
// well then erases it.
template <class Change>
void changeHooks(const EditorContext* context, Change change) {
  std::lock_guard lock(hooksMutex());
  PackEditorHooks hooks;
  if (auto it = hooksTable().find(context); it != hooksTable().end()) hooks = it->second;
  change(hooks);
  if (!hooks.average && !hooks.pathMark) hooksTable().erase(context);
  else hooksTable()[context] = std::move(hooks);
}
}  // namespace

void setPackAverageColors(const EditorContext& context, AverageColorProvider average) {
  changeHooks(&context, [&](PackEditorHooks& h) { h.average = std::move(average); });
}

void setPackPathMark(const EditorContext& context, std::function<PathMark()> pathMark) {
  changeHooks(&context, [&](PackEditorHooks& h) { h.pathMark = std::move(pathMark); });
}

// Returns a copy, so the caller can run the hooks after the lock is released. A context with no
// entry gets default, empty hooks.
PackEditorHooks packEditorHooks(const EditorContext* context) {
  std::lock_guard lock(hooksMutex());
  auto it = hooksTable().find(context);
  return it == hooksTable().end() ? PackEditorHooks{} : it->second;
}

namespace sdk_support {

namespace {

// The metatable field that marks a view made by makeReadOnlyData. pushPlainTable reads it raw to
// recognise such views.
const char* const kReadOnlyMark = "__readonly";

// The `next` used by readOnlyPairs for plain tables. settop(2) leaves exactly the table and the
// key. lua_next pops the key and pushes the next key and value, or pushes nothing at the end, so a
// single nil is returned to stop the generic `for`.
int rawNext(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

// __pairs of a read-only view: the table's own order (an ordered record's
// __pairs), else raw `next`.
int readOnlyPairs(lua_State* L) {
  // Upvalue 1 is the backing table. If that table has its own __pairs (an ordered record), it is
  // called with the table and its three results are returned, so keys come out in insertion order.
  lua_pushvalue(L, lua_upvalueindex(1));
  if (luaL_getmetafield(L, -1, "__pairs") != LUA_TNIL) {
    lua_pushvalue(L, -2);
    lua_call(L, 1, 3);
    return 3;
  }
  // Otherwise the standard triple (next, table, nil) over the backing table. The view itself is
  // empty, so a raw walk of the view would find nothing.
  lua_pushcfunction(L, rawNext);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushnil(L);
  return 3;
}

// `#view` gives the raw length of the backing table. ipairs goes through __index, so both agree
// for arrays.
int readOnlyLen(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, lua_upvalueindex(1))));
  return 1;
}

// Pushes a value as read-only data, nested tables included.
void pushData(lua_State* L, const Value& v, int depth = 0) {
  // Each nesting level pushes a few slots before recursing, so stack room is checked on every
  // level. `depth` grows by one per nested array or record, and data nested deeper than
  // PackRuntime::kMaxDepth is refused.
  luaL_checkstack(L, 6, nullptr);
  if (depth > PackRuntime::kMaxDepth) fail("dados", "aninhamento fundo demais");
  // Element i of the array becomes Lua index i + 1: a[0] ends up at [1].
  if (v.isArray()) {
    const Array& a = v.asArray();
    lua_createtable(L, static_cast<int>(a.size()), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
      pushData(L, a[i], depth + 1);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    // The view is made only after filling, because once wrapped, writes are refused.
    makeReadOnlyData(L);
  } else if (v.isRecord()) {
    const Record& r = v.asRecord();
    lua_createtable(L, 0, static_cast<int>(r.size()));
    makeOrderedRecord(L);
    for (std::size_t i = 0; i < r.size(); ++i) {
      pushData(L, r.valueAt(i), depth + 1);
      lua_setfield(L, -2, r.keyAt(i).c_str());  // through __newindex: the key is noted in order
    }
    makeReadOnlyData(L);
  } else {
    // Scalars are pushed as plain Lua values, and they are already immutable.
    PackRuntime::push(L, v);
  }
}

// The palette's colours as a text array, in library order.
Array paletteOf(const MaterialDef& d) {
  Array out;
  for (std::string_view c : d.palette) out.emplace_back(std::string(c));
  return out;
}

// One library row as a record. tex, kind and solid are left out when empty, so pack code sees nil
// rather than an empty string. The numeric and boolean fields are always present.
Value rowValue(const MaterialDef& d) {
  Record r;
  r.set("id", std::string(d.id));
  r.set("label", std::string(d.label));
  if (!d.tex.empty()) r.set("tex", std::string(d.tex));
  if (!d.kind.empty()) r.set("kind", std::string(d.kind));
  r.set("tile", d.tile);
  r.set("useMap", d.useMap);
  r.set("recolor", d.recolor);
  r.set("roughness", d.roughness);
  r.set("normalScale", d.normalScale);
  r.set("metal", d.metal);
  if (!d.solid.empty()) r.set("solid", std::string(d.solid));
  r.set("furniture", d.furniture);
  r.set("palette", paletteOf(d));
  return Value(std::move(r));
}

// An exact, case-sensitive linear match against kTextureSetIds.
bool knownSet(std::string_view id) {
  for (std::string_view s : kTextureSetIds)
    if (s == id) return true;
  return false;
}

// A colour argument: "#rrggbb", or nil for `fallback`.
std::string colorArg(lua_State* L, int i, std::string_view fallback, const char* what) {
  // nil takes the fallback only when a fallback exists. With an empty fallback, as in paint, a nil
  // goes on to text() and is treated there like any other argument.
  if (lua_isnoneornil(L, i) && !fallback.empty()) return std::string(fallback);
  const std::string c = text(L, i, what);
  if (!isHexColor(c)) fail(what, "cor inválida (use #rrggbb)");
  return c;
}

// A texture set argument: nil, a set id, or a texture set from loadTextureSet.
std::optional<std::string> setArg(lua_State* L, int i, const char* what) {
  // nil means no set. A table is first unwrapped with pushPlainTable, so the read-only result of
  // loadTextureSet is accepted. Its `id` must be a string, and the pop removes both the field and
  // the unwrapped table. Both forms must name a known set.
  if (lua_isnoneornil(L, i)) return std::nullopt;
  std::string id;
  if (lua_type(L, i) == LUA_TTABLE) {
    pushPlainTable(L, i);
    lua_getfield(L, -1, "id");
    if (lua_type(L, -1) != LUA_TSTRING) fail(what, "conjunto de texturas sem id");
    id = lua_tostring(L, -1);
    lua_pop(L, 2);
  } else {
    id = text(L, i, what);
  }
  if (!knownSet(id)) fail(what, "conjunto de texturas desconhecido \"" + id + "\"");
  return id;
}

// A reference into the material library. An id the library lacks fails instead of returning null.
const MaterialDef& rowArg(lua_State* L, int i, const char* what) {
  const std::string id = text(L, i, what);
  const MaterialDef* row = findMaterial(id);
  if (!row) fail(what, "material desconhecido \"" + id + "\"");
  return *row;
}

// Upvalue 1 is the light userdata that addMaterialMembers gives only to loadTextureSet and
// averageColor. It may be null.
EditorContext* contextOf(lua_State* L) {
  return static_cast<EditorContext*>(lua_touserdata(L, lua_upvalueindex(1)));
}

Value colorValue(const LinearRgb& c) { return Value(Record{{"r", c.r}, {"g", c.g}, {"b", c.b}}); }

// ---- members ------------------------------------------------------------------

// paint(geometry, colour): every vertex coloured; the geometry is returned.
int sdkPaint(lua_State* L) {
  // Argument 1 must be a geometry userdata, and the colour is required because there is no
  // fallback. settop(1) returns the geometry itself, so calls chain, and g:paint(c) works the same
  // way, since self is argument 1.
  Geometry& g = self<Geometry>(L, 1, kGeometryMeta);
  paint(g, colorArg(L, 2, {}, "paint"));
  lua_settop(L, 1);
  return 1;
}

// makePotMaterial(id, colour, set): the library list form {id, colour}.
int sdkMakePotMaterial(lua_State* L) {
  // The colour defaults to the row's first palette colour. Argument 3 is checked as a texture set
  // but does not appear in the result. Example: makePotMaterial(id) returns {id,
  // row.firstColor()}.
  const char* w = "makePotMaterial";
  const MaterialDef& row = rowArg(L, 1, w);
  const std::string color = colorArg(L, 2, row.firstColor(), w);
  setArg(L, 3, w);
  pushData(L, Value(Array{std::string(row.id), color}));
  return 1;
}

// The same pair as makePotMaterial, fixed to the WOOD row, so the colour and the set move to
// arguments 1 and 2.
int sdkMakeWoodMaterial(lua_State* L) {
  const char* w = "makeWoodMaterial";
  const std::string color = colorArg(L, 1, WOOD.firstColor(), w);
  setArg(L, 2, w);
  pushData(L, Value(Array{std::string(WOOD.id), color}));
  return 1;
}

int sdkMakeSoilMaterial(lua_State* L) {
  setArg(L, 1, "makeSoilMaterial");
  pushData(L, Value(Record{{"soil", true}}));
  return 1;
}

// A second argument that is present must be a boolean. Only true adds side = "double", and false
// reads the same as nil.
int sdkMakeClayMaterial(lua_State* L) {
  const char* w = "makeClayMaterial";
  Record r{{"clay", colorArg(L, 1, kDefaultClayColor, w)}};
  if (!lua_isnoneornil(L, 2)) {
    if (lua_type(L, 2) != LUA_TBOOLEAN) fail(w, "argumento 2 não é um booleano");
    if (lua_toboolean(L, 2)) r.set("side", "double");
  }
  pushData(L, Value(std::move(r)));
  return 1;
}

// loadTextureSet(id): {id, diff, nor, arm, avg} (avg once the editor has the set loaded).
int sdkLoadTextureSet(lua_State* L) {
  const std::string id = *setArg(L, 1, "loadTextureSet");
  // The three texture file paths come from textureSetPath for the checked id.
  Record r{{"id", id},
           {"diff", textureSetPath(id, kTextureSetColorFile)},
           {"nor", textureSetPath(id, kTextureSetNormalFile)},
           {"arm", textureSetPath(id, kTextureSetPackedFile)}};
  // `avg` is added only when an average-colour hook is installed for this context and it already
  // knows the set.
  if (auto average = packEditorHooks(contextOf(L)).average)
    if (auto avg = average(id)) r.set("avg", colorValue(*avg));
  pushData(L, Value(std::move(r)));
  return 1;
}

// averageColor(set or "leaves/<name>"): {r, g, b} in linear RGB, nil until loaded.
int sdkAverageColor(lua_State* L) {
  const char* w = "averageColor";
  std::string key;
  // Keys that start with "leaves/" are passed to the hook unchecked except for a 64-byte cap.
  // Anything else must be a known texture set, and nil fails. With no hook, or a colour not yet
  // loaded, the function returns no value.
  if (lua_type(L, 1) == LUA_TSTRING && std::string_view(lua_tostring(L, 1)).starts_with("leaves/")) {
    key = lua_tostring(L, 1);
    if (key.size() > 64) fail(w, "nome grande demais");
  } else {
    auto set = setArg(L, 1, w);
    if (!set) fail(w, "argumento 1 não é um conjunto de texturas");
    key = *set;
  }
  auto average = packEditorHooks(contextOf(L)).average;
  auto avg = average ? average(key) : std::nullopt;
  if (!avg) return 0;
  pushData(L, colorValue(*avg));
  return 1;
}

// materialPreview(id, colour): the thumbnail the editor draws for it, as
// {key, material, color}; nothing for a material the library lacks.
int sdkMaterialPreview(lua_State* L) {
  const char* w = "materialPreview";
  // An unknown id returns nothing instead of failing, but a non-text argument still fails inside
  // text(). The size comes from a default-constructed PreviewStage, the same source getStage uses.
  const MaterialDef* row = findMaterial(text(L, 1, w));
  if (!row) return 0;
  const std::string color = colorArg(L, 2, row->firstColor(), w);
  pushData(L, Value(Record{{"key", previewKey(row->id, color)},
                           {"material", std::string(row->id)},
                           {"color", color},
                           {"size", static_cast<double>(PreviewStage{}.size)}}));
  return 1;
}

// getStage(): the preview stage's fixed setup.
int sdkGetStage(lua_State* L) {
  // Every value is copied from a default-constructed PreviewStage. Three-element vectors become
  // arrays, and integer counts are passed as doubles.
  const PreviewStage s;
  auto triple = [](const double (&v)[3]) { return Value(Array{v[0], v[1], v[2]}); };
  Array panels;
  for (double p : s.roomPanelIntensities) panels.emplace_back(p);
  pushData(L, Value(Record{
                  {"size", static_cast<double>(s.size)},
                  {"background", std::string(s.background)},
                  {"toneMapping", std::string(s.toneMapping)},
                  {"envIntensity", s.envIntensity},
                  {"envBlur", s.envBlur},
                  {"room", Record{{"lightIntensity", s.roomLightIntensity},
                                  {"lightRange", s.roomLightRange},
                                  {"panels", std::move(panels)}}},
                  {"light", Record{{"color", std::string(s.lightColor)},
                                   {"intensity", s.lightIntensity},
                                   {"from", triple(s.lightFrom)}}},
                  {"sphere", Record{{"radius", s.sphereRadius},
                                    {"widthSegments", static_cast<double>(s.sphereWidthSegments)},
                                    {"heightSegments", static_cast<double>(s.sphereHeightSegments)},
                                    {"yaw", s.sphereYaw}}},
                  {"camera", Record{{"fov", s.fov},
                                    {"aspect", s.aspect},
                                    {"near", s.near},
                                    {"far", s.far},
                                    {"position", triple(s.cameraAt)}}},
              }));
  return 1;
}

}  // namespace

// Expects the table on top. The new empty view gets a seven-slot metatable that routes reads,
// pairs and # to the table and sends writes to refuseWrite. lua_replace puts the view where the
// table was, so the stack height is unchanged. The table stays reachable through the metatable.
void makeReadOnlyData(lua_State* L) {
  luaL_checkstack(L, 4, nullptr);
  const int t = lua_gettop(L);
  lua_newtable(L);  // the view
  lua_createtable(L, 0, 7);
  lua_pushvalue(L, t);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, refuseWrite);
  lua_setfield(L, -2, "__newindex");
  lua_pushvalue(L, t);
  lua_pushcclosure(L, readOnlyPairs, 1);
  lua_setfield(L, -2, "__pairs");
  lua_pushvalue(L, t);
  lua_pushcclosure(L, readOnlyLen, 1);
  lua_setfield(L, -2, "__len");
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, kReadOnlyMark);
  protectMeta(L);
  lua_setmetatable(L, -2);
  lua_replace(L, t);
}

// Pushes exactly one value on every path. That is the backing table when the value carries the raw
// read-only mark and its __index is a table; otherwise it is the value itself, including tables
// with other metatables.
void pushPlainTable(lua_State* L, int index) {
  index = lua_absindex(L, index);
  luaL_checkstack(L, 3, nullptr);
  if (lua_type(L, index) == LUA_TTABLE && lua_getmetatable(L, index)) {
    lua_pushstring(L, kReadOnlyMark);
    const bool view = lua_rawget(L, -2) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (view) {
      lua_pushstring(L, "__index");
      lua_rawget(L, -2);
      lua_remove(L, -2);
      if (lua_type(L, -1) == LUA_TTABLE) return;
      lua_pop(L, 1);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pushvalue(L, index);
}

// Expects the SDK table on top. loadTextureSet and averageColor get the context as upvalue 1
// (possibly null), because their contextOf reads it from there.
void addMaterialMembers(lua_State* L, EditorContext* context) {
  luaL_checkstack(L, 8, nullptr);
  const int sdk = lua_gettop(L);
  setFunctions(L, {{"paint", guarded<sdkPaint>},
                   {"makePotMaterial", guarded<sdkMakePotMaterial>},
                   {"makeWoodMaterial", guarded<sdkMakeWoodMaterial>},
                   {"makeSoilMaterial", guarded<sdkMakeSoilMaterial>},
                   {"makeClayMaterial", guarded<sdkMakeClayMaterial>},
                   {"materialPreview", guarded<sdkMaterialPreview>},
                   {"getStage", guarded<sdkGetStage>}});
  const std::pair<const char*, lua_CFunction> withContext[] = {{"loadTextureSet", guarded<sdkLoadTextureSet>},
                                                               {"averageColor", guarded<sdkAverageColor>}};
  for (const auto& [name, fn] : withContext) {
    lua_pushlightuserdata(L, context);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, sdk, name);
  }
  // Geometries paint themselves too: g:paint(colour).
  luaL_getmetatable(L, kGeometryMeta);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "__index");
    if (lua_rawget(L, -2) == LUA_TTABLE) {
      lua_pushcfunction(L, guarded<sdkPaint>);
      lua_setfield(L, -2, "paint");
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  // MATERIALS: id -> row, in library order; WOOD is its `madeira` row.
  Record rows;
  // MATERIALS keeps library order. WOOD is read back from the finished view through __index, so
  // sdk.WOOD is the same nested view as MATERIALS[WOOD.id]. The two setfield calls then pop WOOD
  // and MATERIALS in that order.
  for (const MaterialDef& d : MATERIALS) rows.set(std::string(d.id), rowValue(d));
  pushData(L, Value(std::move(rows)));
  lua_getfield(L, -1, std::string(WOOD.id).c_str());
  lua_setfield(L, sdk, "WOOD");
  lua_setfield(L, sdk, "MATERIALS");
  // SOIL is published with only its texture, tile and colour.
  pushData(L, Value(Record{{"tex", std::string(SOIL.tex)}, {"tile", SOIL.tile}, {"color", std::string(SOIL.color)}}));
  lua_setfield(L, sdk, "SOIL");

  // The path members go on the same SDK table, with the same context.
  addPathMembers(L, context);
}

}  // namespace sdk_support
}  // namespace mobris
