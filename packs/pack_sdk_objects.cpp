// The pack API's rolling and object members, the shared state a panel or a
// view reads, the further panel pieces, and libs.state.
//
// Objects made by pack code (generatorObject, a factory, cloneObject) live
// in a userdata for as long as the code holds them; the editor's own objects
// only ever reach the code as snapshots, so a pack can never keep a pointer
// to something the editor has let go.
#include "packs/pack_sdk_objects.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/registry.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "packs/pack_sdk_support.h"
#include "procedural/random.h"

namespace mobris {

namespace {

// Non-owning scene and viewer pointers per editor context, guarded by the mutex. Entries exist
// only while a PackSceneLink for that context is alive.
struct SceneLinks {
  std::mutex mutex;
  std::map<const EditorContext*, std::pair<const SceneStore*, const ViewerSettings*>> links;
};

SceneLinks& sceneLinks() {
  static SceneLinks links;
  return links;
}

// Returns a pair of nulls for an unlinked context. The pair is copied under the lock.
std::pair<const SceneStore*, const ViewerSettings*> linkedScene(const EditorContext* context) {
  SceneLinks& s = sceneLinks();
  std::lock_guard lock(s.mutex);
  auto it = s.links.find(context);
  return it == s.links.end() ? std::pair<const SceneStore*, const ViewerSettings*>{} : it->second;
}

}  // namespace

// Overwrites any earlier link for the same context, so two live links for one context share a
// single entry.
PackSceneLink::PackSceneLink(EditorContext& context, const SceneStore* scene, const ViewerSettings* viewer)
    : context_(&context) {
  SceneLinks& s = sceneLinks();
  std::lock_guard lock(s.mutex);
  s.links[context_] = {scene, viewer};
}

// Erases the context's entry whichever link stored it last.
PackSceneLink::~PackSceneLink() {
  SceneLinks& s = sceneLinks();
  std::lock_guard lock(s.mutex);
  s.links.erase(context_);
}

// The numbers each command of an icon path takes (0 for a letter not in the subset).
int iconPathArity(char c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': return 2;
    case 'H': case 'h': case 'V': case 'v': return 1;
    case 'C': case 'c': return 6;
    case 'Q': case 'q': return 4;
    case 'A': case 'a': return 7;
    case 'Z': case 'z': return -1;
    default: return 0;
  }
}

namespace sdk_support {

namespace {

// Metatable name of object handles. The keys that follow are registry fields: the context (light
// userdata), the currently bound object, a kind-to-panel-function table, and a
// function-to-reference-number table.
const char* const kObjectMeta = "mobris.Object";
const char* const kFactoryMeta = "mobris.Factory";
const char* const kContextKey = "mobris.context";
const char* const kBoundKey = "mobris.bound";
const char* const kPanelsKey = "mobris.panels";
const char* const kRefsKey = "mobris.refs";

// The userdata block of an object handle. It is constructed in place by pushObject and holds
// shared ownership of the object.
struct ObjectHandle {
  ObjectPtr object;
};

// Reads the context from the registry, where addObjectMembers stores it. It may be null.
EditorContext* contextOf(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kContextKey);
  auto* context = static_cast<EditorContext*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return context;
}

// A record argument: nil and an empty table read as an empty record.
Record recordArg(lua_State* L, int i, const char* what) {
  // An empty Lua table reads as an empty array, so that case is let through as an empty record. A
  // non-empty array fails.
  if (lua_isnoneornil(L, i)) return {};
  if (lua_type(L, i) != LUA_TTABLE) fail(what, "argumento " + std::to_string(i) + " não é uma tabela");
  const Value v = PackRuntime::read(L, i, what);
  if (v.isRecord()) return v.asRecord();
  if (v.isArray() && v.asArray().empty()) return {};
  fail(what, "argumento " + std::to_string(i) + " não é uma tabela de chaves");
}

// The same rule as recordArg for a value a pack function returned, where nil also counts as empty.
Record recordResult(const Value& v, const char* what) {
  if (v.isRecord()) return v.asRecord();
  if (v.isNull() || (v.isArray() && v.asArray().empty())) return {};
  fail(what, "não devolveu uma tabela de chaves");
}

std::string seedArg(lua_State* L, int i, const char* what) {
  // The integer subtype is tested before the general number, so 42 becomes "42". Other numbers use
  // Value's own number text. nil gives an empty seed, which makeGenerated replaces with a picked
  // one.
  if (lua_type(L, i) == LUA_TSTRING) return text(L, i, what);
  if (lua_isinteger(L, i)) return std::to_string(lua_tointeger(L, i));
  if (lua_type(L, i) == LUA_TNUMBER) return Value(number(L, i, what)).numberText();
  if (lua_isnoneornil(L, i)) return "";
  fail(what, "a seed deve ser um texto ou um número");
}

// nil gives an empty list. Anything else must be an array whose every item is text.
std::vector<std::string> textList(const Value& v, const char* what, const char* name) {
  std::vector<std::string> out;
  if (v.isNull()) return out;
  if (!v.isArray()) fail(what, std::string(name) + " deve ser uma lista de textos");
  for (const Value& item : v.asArray()) {
    if (!item.isText()) fail(what, std::string(name) + " deve ser uma lista de textos");
    out.push_back(item.asText());
  }
  return out;
}

// A registry reference to the function at `index`, one per function: a
// factory called in a loop does not pile up references.
int keepFunction(lua_State* L, int index) {
  // kRefsKey maps each function to its reference number. A second call with the same function
  // returns the stored number instead of calling luaL_ref again. luaL_ref pops the copy pushed for
  // it, and rawset pops the function and the number, so the stack ends as it began.
  index = lua_absindex(L, index);
  luaL_checkstack(L, 4, nullptr);
  lua_getfield(L, LUA_REGISTRYINDEX, kRefsKey);
  lua_pushvalue(L, index);
  if (lua_rawget(L, -2) == LUA_TNUMBER) {
    const int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    return ref;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, index);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, index);
  lua_pushinteger(L, ref);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return ref;
}

// Calls a kept function of this state with what `push` leaves; one result, read.
Value callKept(PackRuntime* rt, int ref, const char* what, const std::function<int(lua_State*)>& push) {
  // The call runs inside rt->protect on the state it hands over. `push` returns how many arguments
  // it pushed, and the single result is read into a Value.
  Value out;
  rt->protect([&](lua_State* S) {
    lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
    const int n = push(S);
    lua_call(S, n, 1);
    out = PackRuntime::read(S, -1, what);
  });
  return out;
}

// The functions below are made for objects that live inside this very state
// (its userdata), so the plain runtime pointer cannot outlive it.
GenerateFn keptGenerate(lua_State* L, int index) {
  // The runtime pointer and the reference are captured by value. The seed is pushed as a
  // length-counted string, so it may contain zero bytes. The result must read as a record, nil or
  // an empty table.
  PackRuntime* rt = PackRuntime::of(L);
  const int ref = keepFunction(L, index);
  return [rt, ref](const std::string& seed, const Locks& locks) {
    return recordResult(callKept(rt, ref, "generate",
                                 [&](lua_State* S) {
                                   lua_pushlstring(S, seed.data(), seed.size());
                                   PackRuntime::push(S, Value(locks));
                                   return 2;
                                 }),
                        "generate");
  };
}

RollFn keptRoll(lua_State* L, int index) {
  // As keptGenerate, with the config passed as the second of three arguments.
  PackRuntime* rt = PackRuntime::of(L);
  const int ref = keepFunction(L, index);
  return [rt, ref](const std::string& seed, const Config& config, const Locks& locks) {
    return recordResult(callKept(rt, ref, "roll",
                                 [&](lua_State* S) {
                                   lua_pushlstring(S, seed.data(), seed.size());
                                   PackRuntime::push(S, Value(config));
                                   PackRuntime::push(S, Value(locks));
                                   return 3;
                                 }),
                        "roll");
  };
}

// ---- objects made by pack code ------------------------------------------------

// The handle has one user value: the extra members a generatorObject was
// given (nil for the others), read before the methods.
void pushObject(lua_State* L, ObjectPtr object) {
  // A null object fails. The metatable is fetched first, then the userdata with one user value,
  // which starts as nil. lua_rotate puts the userdata below the metatable, and setmetatable pops
  // the metatable, leaving the handle on top.
  if (!object) fail("objeto", "não foi possível criar o objeto");
  luaL_checkstack(L, 3, nullptr);
  luaL_getmetatable(L, kObjectMeta);
  void* block = lua_newuserdatauv(L, sizeof(ObjectHandle), 1);
  new (block) ObjectHandle{std::move(object)};
  lua_rotate(L, -2, 1);
  lua_setmetatable(L, -2);
}

ObjectState* objectAt(lua_State* L, int i) {
  // luaL_testudata makes this a test: anything but an object handle gives null instead of an
  // error.
  auto* h = static_cast<ObjectHandle*>(luaL_testudata(L, i, kObjectMeta));
  return h ? h->object.get() : nullptr;
}

ObjectState& objectArg(lua_State* L, int i, const char* what) {
  ObjectState* o = objectAt(L, i);
  if (!o) fail(what, "argumento " + std::to_string(i) + " não é um objeto");
  return *o;
}

// An object or a snapshot of one (a table with kind, seed, locks, config).
Record objectLike(lua_State* L, int i, const char* what) {
  // A live object is turned into a snapshot. A table must read as a record with a text `kind`, and
  // its other fields are not checked here.
  if (ObjectState* o = objectAt(L, i)) return objectSnapshot(*o);
  if (lua_type(L, i) != LUA_TTABLE) fail(what, "argumento " + std::to_string(i) + " não é um objeto");
  Record r = recordArg(L, i, what);
  if (!r.get("kind").isText()) fail(what, "objeto sem kind");
  return r;
}

std::shared_ptr<GeneratedObject> makeGenerated(EditorContext* context, const std::string& kind, GenerateFn generate,
                                               std::string seed, Locks defaultLocks, ObjectOptions options) {
  // An empty seed is chosen by the context's pickSeed, or by randomSeed when there is no context.
  if (seed.empty()) seed = context ? pickSeed(*context, kind) : randomSeed();
  return std::make_shared<GeneratedObject>(context, kind, std::move(generate), seed, std::move(defaultLocks),
                                           std::move(options));
}

int objSetSeed(lua_State* L) {
  ObjectState& o = objectArg(L, 1, "setSeed");
  const std::string seed = seedArg(L, 2, "setSeed");
  // The flag defaults to true when absent or nil. Otherwise it follows Lua truth, so only false
  // and nil give false.
  o.setSeed(seed, lua_isnoneornil(L, 3) || lua_toboolean(L, 3));
  return 0;
}
int objRandomize(lua_State* L) {
  objectArg(L, 1, "randomize").randomize();
  return 0;
}
int objBack(lua_State* L) {
  objectArg(L, 1, "back").back();
  return 0;
}
int objSetLock(lua_State* L) {
  ObjectState& o = objectArg(L, 1, "setLock");
  o.setLock(text(L, 2, "setLock"), text(L, 3, "setLock"));
  return 0;
}
int objSet(lua_State* L) {
  ObjectState& o = objectArg(L, 1, "set");
  o.set(recordArg(L, 2, "set"));
  return 0;
}
int objReset(lua_State* L) {
  objectArg(L, 1, "reset").reset();
  return 0;
}
int objSnapshot(lua_State* L) {
  PackRuntime::push(L, Value(objectSnapshot(objectArg(L, 1, "snapshot"))));
  return 1;
}
// Extra members first, then methods, then the object's fields as snapshots.
int objIndex(lua_State* L) {
  // Non-string keys give nil. A string key is looked up in the extra-member table (user value 1),
  // then raw in upvalue 1, then among the snapshot fields (kind, seed, locks, config, history and,
  // when present, yaml or stats). The snapshot is rebuilt on each field read.
  if (lua_type(L, 2) == LUA_TSTRING) {
    if (lua_getiuservalue(L, 1, 1) == LUA_TTABLE) {
      lua_pushvalue(L, 2);
      if (lua_rawget(L, -2) != LUA_TNIL) return 1;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    const Record snapshot = objectSnapshot(objectArg(L, 1, "objeto"));
    if (const Value* v = snapshot.find(lua_tostring(L, 2))) {
      PackRuntime::push(L, *v);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

// ---- rolling ----------------------------------------------------------------------

int sdkRandomSeed(lua_State* L) {
  const std::string s = randomSeed();
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int sdkPickSeed(lua_State* L) {
  // hasLocks tells nil from an empty table: an empty table passes a pointer to empty locks, while
  // nil passes null.
  const std::string kind = text(L, 1, "pickSeed");
  const bool hasLocks = !lua_isnoneornil(L, 2);
  const Locks locks = recordArg(L, 2, "pickSeed");
  EditorContext* context = contextOf(L);
  const std::string s = context ? pickSeed(*context, kind, hasLocks ? &locks : nullptr) : randomSeed();
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int sdkFits(lua_State* L) {
  const std::string kind = text(L, 1, "fits");
  const std::string seed = seedArg(L, 2, "fits");
  const bool hasLocks = !lua_isnoneornil(L, 3);
  const Locks locks = recordArg(L, 3, "fits");
  EditorContext* context = contextOf(L);
  // Without a context every seed fits.
  lua_pushboolean(L, !context || fits(*context, kind, seed, hasLocks ? &locks : nullptr));
  return 1;
}

// The fits test made by variantFits: (seed, locks?, pool?) with the pool of
// the current style when none is given. Upvalues: generate, default locks, pool key.
int variantFitsCall(lua_State* L) {
  // settop(3) fixes the argument slots, and the default locks from upvalue 2 go to slot 4, so they
  // are used when argument 2 is nil. A locked variant, or an empty pool list (from argument 3 or
  // the style's pool), answers true without rolling.
  const char* w = "variantFits";
  const std::string seed = seedArg(L, 1, w);
  lua_settop(L, 3);
  lua_pushvalue(L, lua_upvalueindex(2));
  const Locks locks = recordArg(L, lua_isnil(L, 2) ? 4 : 2, w);
  if (isLocked(locks, "variant")) return lua_pushboolean(L, 1), 1;
  const std::string key = lua_tostring(L, lua_upvalueindex(3));
  std::vector<std::string> list;
  if (!lua_isnoneornil(L, 3)) {
    list = textList(recordArg(L, 3, w).get(key), w, "a lista do pool");
  } else if (EditorContext* context = contextOf(L)) {
    if (const auto* l = poolList(context->style.pool(), key)) list = *l;
  }
  if (list.empty()) return lua_pushboolean(L, 1), 1;
  // Only now is generate(seed, locks) called, and its variant is checked against the pool list.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushlstring(L, seed.data(), seed.size());
  PackRuntime::push(L, Value(locks));
  lua_call(L, 2, 1);
  const Record rolled = recordResult(PackRuntime::read(L, -1, "generate"), "generate");
  lua_pushboolean(L, allowed(list, rolled.str("variant")));
  return 1;
}

int sdkVariantFits(lua_State* L) {
  const char* w = "variantFits";
  // Argument 2 is only validated here. When nil it is swapped for a fresh empty table, so upvalue
  // 2 is always a table for recordArg to read.
  luaL_checktype(L, 1, LUA_TFUNCTION);
  recordArg(L, 2, w);
  const std::string key = text(L, 3, w);
  lua_settop(L, 3);
  if (lua_isnil(L, 2)) {
    lua_newtable(L);
    lua_replace(L, 2);
  }
  lua_pushcclosure(L, guarded<variantFitsCall>, 3);
  return 1;
}

// ---- factories ------------------------------------------------------------------

// The setter handed to extra members: set({seed?, locks?, config?}) replaces
// the fields given (no history, as when an object is copied).
int extraSet(lua_State* L) {
  // Upvalue 1 is the object handle. Only a GeneratedObject can be changed. Locks and config keep
  // their current values unless the record has them, and the seed is taken as text.
  const char* w = "set";
  ObjectState& o = objectArg(L, lua_upvalueindex(1), w);
  const Record partial = recordArg(L, 1, w);
  auto* g = dynamic_cast<GeneratedObject*>(&o);
  if (!g) fail(w, "este objeto não pode ser alterado");
  const Value& seed = partial.get("seed");
  if (!seed.isNull() && !seed.isText()) fail(w, "a seed deve ser um texto");
  g->assign(seed.asText(), partial.has("locks") ? partial.get("locks").asRecord() : o.locks(),
            partial.has("config") ? partial.get("config").asRecord() : o.config());
  return 0;
}

int extraGet(lua_State* L) {
  PackRuntime::push(L, Value(objectSnapshot(objectArg(L, lua_upvalueindex(1), "get"))));
  return 1;
}

// generatorObject(kind, generate, seed, defaultLocks, extra?): `extra(set,
// get)` returns members merged over the object's own (a member may replace
// an operation when the object is used from pack code).
int sdkGeneratorObject(lua_State* L) {
  // settop(5) keeps the slots fixed, so the pushed object sits at 6. Each object made here gets
  // the reset entry that maps "type" to {"variant"}.
  const char* w = "generatorObject";
  const std::string kind = text(L, 1, w);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  const std::string seed = seedArg(L, 3, w);
  Locks locks = recordArg(L, 4, w);
  const bool extra = !lua_isnoneornil(L, 5);
  if (extra && lua_type(L, 5) != LUA_TFUNCTION) fail(w, "os membros extras vêm de uma função (set, get)");
  lua_settop(L, 5);
  ObjectOptions options;
  options.resets["type"] = {"variant"};
  pushObject(L, makeGenerated(contextOf(L), kind, keptGenerate(L, 2), trimSeed(seed), std::move(locks),
                              std::move(options)));
  // extra(set, get) is called with two closures bound to this object. The table it returns becomes
  // user value 1, which objIndex consults first, so its members hide methods and snapshot fields
  // of the same name.
  if (extra) {
    const int object = lua_gettop(L);
    lua_pushvalue(L, 5);
    lua_pushvalue(L, object);
    lua_pushcclosure(L, guarded<extraSet>, 1);
    lua_pushvalue(L, object);
    lua_pushcclosure(L, guarded<extraGet>, 1);
    lua_call(L, 2, 1);
    if (lua_type(L, -1) != LUA_TTABLE) fail(w, "a função dos membros extras deve devolver uma tabela");
    lua_setiuservalue(L, object, 1);
  }
  return 1;
}

// factory(seed?): a new object of the factory's kind with its rolling options.
int factoryCall(lua_State* L) {
  // Argument 1 is the factory table, passed as self by __call. Each getfield result stays on the
  // stack, and generate keeps the same registry reference across calls through keepFunction.
  const char* w = "defineObject";
  luaL_checktype(L, 1, LUA_TTABLE);
  const std::string seed = seedArg(L, 2, w);
  lua_getfield(L, 1, "kind");
  const std::string kind = text(L, lua_gettop(L), w);
  lua_getfield(L, 1, "generate");
  luaL_checktype(L, -1, LUA_TFUNCTION);
  GenerateFn generate = keptGenerate(L, -1);
  lua_getfield(L, 1, "defaultLocks");
  Locks locks = recordArg(L, lua_gettop(L), w);
  lua_getfield(L, 1, "options");
  const int opts = lua_gettop(L);
  const FactoryOptions read = factoryOptions(L, opts, w);
  ObjectOptions options;
  options.materials = read.materials;
  options.resets = read.resets;
  // The roll function is fetched only when factoryOptions found one; factoryOptions itself reads
  // only the flag.
  if (read.roll) {
    lua_getfield(L, opts, "roll");
    options.roll = keptRoll(L, -1);
  }
  pushObject(L, makeGenerated(contextOf(L), kind, std::move(generate), trimSeed(seed), std::move(locks),
                              std::move(options)));
  return 1;
}

// defineObject(kind, generate, defaultLocks, options): the factory as data
// (read when the pack is registered), callable as factory(seed?).
int sdkDefineObject(lua_State* L) {
  // All four arguments are validated now, so errors appear when the factory is defined rather than
  // on first use. They are stored in a table of type "factory" whose metatable gives it __call.
  const char* w = "defineObject";
  text(L, 1, w);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  recordArg(L, 3, w);
  factoryOptions(L, 4, w);
  lua_createtable(L, 0, 5);
  lua_pushstring(L, "factory");
  lua_setfield(L, -2, "type");
  const char* names[] = {"kind", "generate", "defaultLocks", "options"};
  for (int i = 0; i < 4; ++i) {
    lua_pushvalue(L, i + 1);
    lua_setfield(L, -2, names[i]);
  }
  luaL_getmetatable(L, kFactoryMeta);
  lua_setmetatable(L, -2);
  return 1;
}

int sdkCopyGenerator(lua_State* L) {
  const Record from = objectLike(L, 1, "copyGenerator");
  ObjectState& to = objectArg(L, 2, "copyGenerator");
  // A live source is copied with copyGenerator. From a snapshot, only a GeneratedObject target is
  // assigned, and any other target is left unchanged. The target (argument 2) is returned.
  if (ObjectState* source = objectAt(L, 1)) {
    copyGenerator(*source, to);
  } else if (auto* target = dynamic_cast<GeneratedObject*>(&to)) {
    target->assign(from.str("seed"), from.get("locks").asRecord(), from.get("config").asRecord());
  }
  lua_settop(L, 2);
  return 1;
}

int sdkCloneObject(lua_State* L) {
  const char* w = "cloneObject";
  const Record snapshot = objectLike(L, 1, w);
  EditorContext* context = contextOf(L);
  // A live object is cloned through the context, or without one by GeneratedObject::duplicate. A
  // snapshot needs the registry's generator for its kind, so without a context it always fails.
  if (ObjectState* source = objectAt(L, 1)) {
    ObjectPtr copy;
    if (context) {
      copy = cloneObject(*context, *source);
    } else if (auto* g = dynamic_cast<const GeneratedObject*>(source)) {
      copy = g->duplicate();
    }
    if (!copy) fail(w, "este objeto não pode ser copiado");
    pushObject(L, std::move(copy));
    return 1;
  }
  const std::string kind = snapshot.str("kind");
  GeneratorPtr generator = context ? context->registry.generatorFor(kind) : nullptr;
  if (!generator || !generator->create) fail(w, "tipo desconhecido: " + kind);
  ObjectPtr copy = generator->create(snapshot.str("seed"));
  if (!copy) fail(w, "este objeto não pode ser copiado");
  if (auto* g = dynamic_cast<GeneratedObject*>(copy.get()))
    g->assign(snapshot.str("seed"), snapshot.get("locks").asRecord(), snapshot.get("config").asRecord());
  pushObject(L, std::move(copy));
  return 1;
}

// ---- shared state -----------------------------------------------------------------

// Calls the function at `fn` with the values above it, `object` bound as the
// current object; the earlier binding comes back even when the call fails.
int callBound(lua_State* L, int object, int fn, int results) {
  // The earlier binding is inserted below the function, so that after the call the results start
  // at `before + 1`. The binding is restored before any error is raised again. Removing the
  // earlier binding shifts the results down. Example: before = 3 with results at 4 and 5 gives top
  // 4 after the removal, and 4 − 3 + 1 = 2 results.
  luaL_checkstack(L, 4, nullptr);
  object = lua_absindex(L, object);
  fn = lua_absindex(L, fn);
  const int args = lua_gettop(L) - fn;
  lua_getfield(L, LUA_REGISTRYINDEX, kBoundKey);
  lua_insert(L, fn);  // the earlier binding, below the function
  const int before = fn;
  lua_pushvalue(L, object);
  lua_setfield(L, LUA_REGISTRYINDEX, kBoundKey);
  const int status = lua_pcall(L, args, results, 0);
  lua_pushvalue(L, before);
  lua_setfield(L, LUA_REGISTRYINDEX, kBoundKey);
  if (status != LUA_OK) return lua_error(L);
  lua_remove(L, before);
  return lua_gettop(L) - before + 1;
}

// ObjectContext(object, fn, ...): fn(...) with the object bound; its results.
int sdkObjectContext(lua_State* L) {
  // nil may be bound. Otherwise the value is only checked as object-like, and the original value,
  // not its snapshot, is bound.
  if (!lua_isnil(L, 1)) objectLike(L, 1, "ObjectContext");
  luaL_checktype(L, 2, LUA_TFUNCTION);
  return callBound(L, 1, 2, LUA_MULTRET);
}

int sdkUseObject(lua_State* L) {
  // The current binding, nil outside any ObjectContext or panel call.
  lua_getfield(L, LUA_REGISTRYINDEX, kBoundKey);
  return 1;
}

int sdkUseStore(lua_State* L) {
  // A given argument is validated and returned unchanged; without one, the current binding.
  if (!lua_isnoneornil(L, 1)) {
    objectLike(L, 1, "useStore");
    lua_settop(L, 1);
    return 1;
  }
  return sdkUseObject(L);
}

Value pos(const Pos3& p) { return Value(Array{p[0], p[1], p[2]}); }

// Depth-first: each group is followed by its members. Ids missing from the document are skipped.
// parent and seed are set only when the node has them.
void addNodes(const SceneDoc& doc, const IdList& ids, Array& out) {
  for (const std::string& id : ids) {
    NodePtr n = doc.node(id);
    if (!n) continue;
    Record r{{"id", n->id}, {"name", n->name}, {"kind", n->nodeKind()}};
    if (n->parent) r.set("parent", *n->parent);
    r.set("pos", pos(n->pos));
    r.set("rot", n->rot);
    r.set("scale", n->scaleOr1());
    if (n->object) r.set("seed", n->object->seed());
    out.push_back(Value(std::move(r)));
    if (n->isGroup()) addNodes(doc, n->children, out);
  }
}

// The scene as pack code reads it: placement settings, selection and every
// node in display order (groups before their members).
int sdkUseWorld(lua_State* L) {
  // nil without a context or a linked scene. It reads one document snapshot throughout. `objects`
  // counts every non-group node in the document's node map.
  EditorContext* context = contextOf(L);
  const SceneStore* scene = context ? linkedScene(context).first : nullptr;
  if (!scene) return lua_pushnil(L), 1;
  const SceneDocPtr doc = scene->snapshot();
  Array nodes, selection;
  addNodes(*doc, doc->roots, nodes);
  for (const std::string& id : doc->selection) selection.push_back(Value(id));
  long long objects = 0;
  for (const auto& [id, node] : doc->nodes) objects += node->isGroup() ? 0 : 1;
  PackRuntime::push(L, Value(Record{{"objects", objects},
                                    {"snap", doc->snap == Snap::Grid ? "grade" : "livre"},
                                    {"grid", doc->grid},
                                    {"stack", doc->stack},
                                    {"join", doc->join},
                                    {"selection", std::move(selection)},
                                    {"nodes", std::move(nodes)}}));
  return 1;
}

int sdkUseScene(lua_State* L) {
  EditorContext* context = contextOf(L);
  // nil without a context or a linked viewer; otherwise the viewer's values as they are.
  const ViewerSettings* viewer = context ? linkedScene(context).second : nullptr;
  if (!viewer) return lua_pushnil(L), 1;
  PackRuntime::push(L, Value(viewer->values()));
  return 1;
}

int sdkUseStyle(lua_State* L) {
  EditorContext* context = contextOf(L);
  if (!context) return lua_pushnil(L), 1;
  const StyleValues& v = context->style.values();
  PackRuntime::push(L, Value(Record{{"preset", v.preset},
                                    {"detail", v.detail},
                                    {"bevel", v.bevel},
                                    {"flat", v.flat},
                                    {"surface", v.surface},
                                    {"clay", v.clay},
                                    {"pool", poolRecord(v.pool)}}));
  return 1;
}

int sdkUseGeometryStyle(lua_State* L) {
  EditorContext* context = contextOf(L);
  // Without a context this returns the default Quality instead of nil.
  const Quality q = context ? context->style.quality() : Quality{};
  PackRuntime::push(L, Value(Record{{"detail", q.detail}, {"bevel", q.bevel}, {"flat", q.flat}}));
  return 1;
}

// ---- panel pieces -----------------------------------------------------------------

int sdkTransformFor(lua_State* L) {
  // A data table for the panel to render, naming the transform's node by id.
  const std::string node = text(L, 1, "TransformFor");
  lua_createtable(L, 0, 3);
  lua_pushstring(L, "TransformSection");
  lua_setfield(L, -2, "type");
  lua_pushstring(L, "Transformação");
  lua_setfield(L, -2, "title");
  lua_pushlstring(L, node.data(), node.size());
  lua_setfield(L, -2, "node");
  return 1;
}

// Checks an SVG path of the subset M, L, H, V, C, Q, Z, A (either case).
void checkIconPath(const std::string& d) {
  const char* w = "Icon";
  // Text longer than 16 × kMaxPathPoints bytes is refused before parsing.
  if (d.size() > 16 * kMaxPathPoints) fail(w, "caminho longo demais");
  char command = 0;
  std::vector<double> numbers;
  std::size_t elements = 0;
  // Checks the numbers gathered since the last command. Z must have none. Any other command needs
  // a non-zero multiple of its arity, and each group counts as one element. Example: "M0 0 L1 1 2
  // 2" has one M element and two L elements, 3 in all.
  auto finish = [&]() {
    if (!command) return;
    const int arity = iconPathArity(command);
    if (arity < 0 ? !numbers.empty() : numbers.empty() || numbers.size() % arity != 0)
      fail(w, std::string("números errados depois de ") + command);
    // Arc groups carry the large-arc and sweep flags at offsets 3 and 4 of each seven.
    if (arity == 7)
      for (std::size_t i = 0; i < numbers.size(); i += 7)
        if ((numbers[i + 3] != 0 && numbers[i + 3] != 1) || (numbers[i + 4] != 0 && numbers[i + 4] != 1))
          fail(w, "as marcas de um arco devem ser 0 ou 1");
    elements += arity < 0 ? 1 : numbers.size() / arity;
    if (elements > kMaxPathPoints) fail(w, "caminho com elementos demais");
    numbers.clear();
  };
  const char* p = d.c_str();
  const char* end = p + d.size();
  while (p < end) {
    const char c = *p;
    if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
      ++p;
    } else if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') {
      if (!iconPathArity(c)) fail(w, std::string("comando de caminho desconhecido: ") + c);
      finish();
      if (!command && c != 'M' && c != 'm') fail(w, "o caminho deve começar com M");
      command = c;
      ++p;
    } else {
      char* after = nullptr;
      const double v = std::strtod(p, &after);
      if (after == p || !std::isfinite(v)) fail(w, "número inválido no caminho");
      if (!command) fail(w, "o caminho deve começar com M");
      numbers.push_back(v);
      p = after;
    }
  }
  finish();
  if (!command) fail(w, "caminho vazio");
}

// The field must be a number; when `positive` is set it must be above zero.
double shapeNumber(lua_State* L, int shape, const char* key, bool positive) {
  lua_getfield(L, shape, key);
  const double v = number(L, lua_gettop(L), "Icon");
  lua_pop(L, 1);
  if (positive && v <= 0) fail("Icon", std::string(key) + " deve ser maior que zero");
  return v;
}

// Icon{size?, shapes...}: shapes are {type = "path", d = ...} (or the path
// text itself), {type = "rect", x, y, width, height, rx?} and
// {type = "circle", cx, cy, r}, on a 24 × 24 drawing.
int sdkIcon(lua_State* L) {
  // The argument table itself is checked, changed and returned. Only its array part holds shapes
  // (up to 64), and a string entry is path text. The size defaults to 20 and must lie in 1–256.
  const char* w = "Icon";
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_getfield(L, 1, "size");
  const double size = optNumber(L, 2, 20, w);
  lua_pop(L, 1);
  if (size < 1 || size > 256) fail(w, "tamanho fora do limite (1 a 256)");
  const lua_Unsigned n = lua_rawlen(L, 1);
  if (n > 64) fail(w, "formas demais (máximo 64)");
  for (lua_Unsigned i = 1; i <= n; ++i) {
    const int type = lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
    const int shape = lua_gettop(L);
    if (type == LUA_TSTRING) {
      checkIconPath(text(L, shape, w));
    } else if (type == LUA_TTABLE) {
      lua_getfield(L, shape, "type");
      const std::string kind = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
      lua_pop(L, 1);
      if (kind == "path") {
        lua_getfield(L, shape, "d");
        checkIconPath(text(L, lua_gettop(L), w));
        lua_pop(L, 1);
      } else if (kind == "rect") {
        shapeNumber(L, shape, "x", false);
        shapeNumber(L, shape, "y", false);
        shapeNumber(L, shape, "width", true);
        shapeNumber(L, shape, "height", true);
        lua_getfield(L, shape, "rx");
        if (optNumber(L, lua_gettop(L), 0, w) < 0) fail(w, "rx negativo");
        lua_pop(L, 1);
      } else if (kind == "circle") {
        shapeNumber(L, shape, "cx", false);
        shapeNumber(L, shape, "cy", false);
        shapeNumber(L, shape, "r", true);
      } else {
        fail(w, "forma desconhecida (use path, rect ou circle)");
      }
    } else {
      fail(w, "forma que não é uma tabela nem um caminho");
    }
    lua_pop(L, 1);
  }
  lua_pushstring(L, "Icon");
  lua_setfield(L, 1, "type");
  // A whole size is stored as an integer: 24.0 becomes 24.
  if (size == std::floor(size))
    lua_pushinteger(L, static_cast<lua_Integer>(size));
  else
    lua_pushnumber(L, size);
  lua_setfield(L, 1, "size");
  return 1;
}

int panelCall(lua_State* L) {
  // With nil, the bound object takes slot 1, and when nothing is bound that nil is the result.
  lua_settop(L, 1);
  if (lua_isnil(L, 1)) {
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, kBoundKey);
    if (lua_isnil(L, 1)) return 1;
  }
  pushPanelFor(L, 1);
  return 1;
}

// ---- libs.state -------------------------------------------------------------------

// A small observable container: get, set (a value, or a function of the
// current one) and subscribe (returns the function that unsubscribes).
// Subscribers run in the order they came, synchronously, on each change.
const char* const kStateCode = R"(
local function new(initial)
  local value, subscribers = initial, {}
  local state = {}
  function state:get() return value end
  function state:set(next)
    if type(next) == "function" then next = next(value) end
    if next == value then return end
    value = next
    local list = table.move(subscribers, 1, #subscribers, 1, {})
    for i = 1, #list do list[i](value) end
  end
  function state:subscribe(fn)
    if type(fn) ~= "function" then error("subscribe: uma função é esperada", 2) end
    subscribers[#subscribers + 1] = fn
    return function()
      for i = #subscribers, 1, -1 do
        if subscribers[i] == fn then table.remove(subscribers, i) return end
      end
    end
  end
  return state
end
return new
)";

}  // namespace

// yaml is added only for a missing object, and stats only when the object has them.
Record objectSnapshot(const ObjectState& object) {
  Array history;
  for (const std::string& s : object.history()) history.push_back(Value(s));
  Record r{{"kind", object.kind()},
           {"seed", object.seed()},
           {"locks", object.locks()},
           {"config", object.config()},
           {"history", std::move(history)}};
  if (object.isMissing()) r.set("yaml", object.yaml());
  if (const auto& st = object.stats()) {
    r.set("stats", Record{{"tris", st->tris},
                          {"ms", st->ms},
                          {"bounds", Record{{"radius", st->bounds.radius},
                                            {"height", st->bounds.height},
                                            {"minY", st->bounds.minY}}}});
  }
  return r;
}

// Each of the three getfield calls leaves a value, and the final pop removes all three. Only the
// presence of roll is recorded; the function itself is read later by factoryCall.
FactoryOptions factoryOptions(lua_State* L, int index, const char* what) {
  FactoryOptions out;
  index = lua_absindex(L, index);
  if (lua_isnoneornil(L, index)) return out;
  if (lua_type(L, index) != LUA_TTABLE) fail(what, "as opções devem ser uma tabela");
  luaL_checkstack(L, 3, nullptr);
  lua_getfield(L, index, "materials");
  if (!lua_isnil(L, -1)) out.materials = textList(PackRuntime::read(L, -1, what), what, "materials");
  lua_getfield(L, index, "resets");
  if (!lua_isnil(L, -1)) {
    const Record resets = recordArg(L, lua_gettop(L), what);
    for (std::size_t i = 0; i < resets.size(); ++i)
      out.resets[resets.keyAt(i)] = textList(resets.valueAt(i), what, "resets");
  }
  lua_getfield(L, index, "roll");
  if (!lua_isnil(L, -1) && lua_type(L, -1) != LUA_TFUNCTION) fail(what, "roll deve ser uma função");
  out.roll = lua_type(L, -1) == LUA_TFUNCTION;
  lua_pop(L, 3);
  return out;
}

Record poolRecord(const Pool& pool) {
  Record out;
  for (const auto& [key, list] : pool) {
    Array a;
    for (const std::string& id : list) a.push_back(Value(id));
    out.set(key, Value(std::move(a)));
  }
  return out;
}

// Stores the value at `index` as the panel for `kind`, replacing any earlier one. Nothing is
// stored when the panels table has not been set up.
void rememberPanel(lua_State* L, const std::string& kind, int index) {
  index = lua_absindex(L, index);
  luaL_checkstack(L, 3, nullptr);
  lua_getfield(L, LUA_REGISTRYINDEX, kPanelsKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushlstring(L, kind.data(), kind.size());
  lua_pushvalue(L, index);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Always leaves exactly one value. That is nil without a panels table, the stored value when it is
// not a function, or otherwise the single result of calling the function with the object bound and
// passed as its argument.
void pushPanelFor(lua_State* L, int index) {
  index = lua_absindex(L, index);
  const Record object = objectLike(L, index, "Panel");
  const std::string kind = object.str("kind");
  luaL_checkstack(L, 4, nullptr);
  lua_getfield(L, LUA_REGISTRYINDEX, kPanelsKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_pushlstring(L, kind.data(), kind.size());
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_type(L, -1) != LUA_TFUNCTION) return;
  lua_pushvalue(L, index);
  callBound(L, index, -2, 1);
}

// Expects the SDK table on top. The context in the registry is overwritten on each call. The
// panels and references tables are created only when absent, so existing references survive. The
// factory metatable is filled only when it is newly made.
void addObjectMembers(lua_State* L, EditorContext* context) {
  luaL_checkstack(L, 6, nullptr);
  lua_pushlightuserdata(L, context);
  lua_setfield(L, LUA_REGISTRYINDEX, kContextKey);
  for (const char* key : {kPanelsKey, kRefsKey}) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    const bool has = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!has) {
      lua_newtable(L);
      lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
  }
  defineType<ObjectHandle>(L, kObjectMeta,
                           {{"setSeed", guarded<objSetSeed>},
                            {"randomize", guarded<objRandomize>},
                            {"back", guarded<objBack>},
                            {"setLock", guarded<objSetLock>},
                            {"set", guarded<objSet>},
                            {"reset", guarded<objReset>},
                            {"snapshot", guarded<objSnapshot>}},
                           guarded<objIndex>);
  if (luaL_newmetatable(L, kFactoryMeta)) {
    lua_pushcfunction(L, guarded<factoryCall>);
    lua_setfield(L, -2, "__call");
    protectMeta(L);
  }
  lua_pop(L, 1);

  setFunctions(L, {{"randomSeed", guarded<sdkRandomSeed>},
                   {"pickSeed", guarded<sdkPickSeed>},
                   {"fits", guarded<sdkFits>},
                   {"variantFits", guarded<sdkVariantFits>},
                   {"generatorObject", guarded<sdkGeneratorObject>},
                   {"defineObject", guarded<sdkDefineObject>},
                   {"copyGenerator", guarded<sdkCopyGenerator>},
                   {"cloneObject", guarded<sdkCloneObject>},
                   {"ObjectContext", guarded<sdkObjectContext>},
                   {"useObject", guarded<sdkUseObject>},
                   {"useStore", guarded<sdkUseStore>},
                   {"useWorld", guarded<sdkUseWorld>},
                   {"useScene", guarded<sdkUseScene>},
                   {"useStyle", guarded<sdkUseStyle>},
                   {"useGeometryStyle", guarded<sdkUseGeometryStyle>},
                   {"TransformFor", guarded<sdkTransformFor>},
                   {"Icon", guarded<sdkIcon>},
                   {"Panel", guarded<panelCall>}});
  // Each control becomes a `tagged` closure with its name as upvalue. After the push, the SDK
  // table is at -2.
  for (const char* control : {"Picker", "TableMaterialPicker", "SchemaSection", "Thumb", "PathEditor", "PathSection"}) {
    lua_pushstring(L, control);
    lua_pushcclosure(L, guarded<tagged>, 1);
    lua_setfield(L, -2, control);
  }
}

// Expects the libs table on top. The state code is loaded as text only ("t"), and a load error is
// raised again. Running it yields `new`, which goes into a table that is made read-only and set as
// libs.state.
void addLibsMembers(lua_State* L, EditorContext*) {
  luaL_checkstack(L, 4, nullptr);
  lua_newtable(L);
  if (luaL_loadbufferx(L, kStateCode, std::strlen(kStateCode), "=libs.state", "t") != LUA_OK) lua_error(L);
  lua_call(L, 0, 1);
  lua_setfield(L, -2, "new");
  makeReadOnly(L);
  lua_setfield(L, -2, "state");
}

}  // namespace sdk_support
}  // namespace mobris
