/*
 * Runs pack scripts in one sandboxed Lua state that counts and limits their work. `open` creates
 * the state with `allocate`, which charges memory to a limit and to the instruction budget, and
 * with `countHook`, which charges instructions; it then calls `sandbox` inside `protect`.
 * `protect` is the only way in: the outermost call resets the counters, and every call runs its
 * body through `trampoline` under `lua_pcall`, turning C++ exceptions into Lua errors and Lua
 * errors into PackRunError. The replacement pcall, xpcall and coroutine functions pass a spent
 * budget or lost memory on instead of letting the script catch it. Ordered records keep their text
 * keys in insertion order through a weak registry table, and `Reader` and `pushValue` convert
 * between Lua values and `Value`.
 */
#include "packs/pack_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <lua.hpp>
#include <new>
#include <utility>
#include <vector>

#include "packs/pack_file.h"
#include "procedural/portable_math.h"
#include "procedural/utf8_text.h"

namespace mobris {

// Access to the runtime's counters for the C functions below.
struct RuntimeAccess {
  // Each accessor returns a reference, so the C callbacks below update the runtime's fields in
  // place.
  static long long& used(PackRuntime& rt) { return rt.used_; }
  static bool& spent(PackRuntime& rt) { return rt.spent_; }
  static int depth(const PackRuntime& rt) { return rt.depth_; }
  static bool& memoryOut(PackRuntime& rt) { return rt.memoryOut_; }
  static std::size_t& memoryUsed(PackRuntime& rt) { return rt.memoryUsed_; }
  static const PackLimits& limits(const PackRuntime& rt) { return rt.limits_; }
  static lua_State*& current(PackRuntime& rt) { return rt.current_; }
};

namespace {

using A = RuntimeAccess;

// Bytes allocated are charged to the instruction budget at this rate, so
// native helpers that copy big strings over and over run out as loops do.
constexpr std::size_t kBytesPerInstruction = 8;
// Most elements one `table.move` may touch (its loop runs out of the hook's reach).
constexpr lua_Integer kMaxMove = 1 << 24;
// What catching an error costs the budget: unwinding is far dearer than an
// instruction, and a loop of failing calls must run out as fast as any loop.
constexpr long long kCaughtErrorCost = 2000;

// Registry names: the metatable every ordered record shares, and a weak-keyed table mapping each
// record to its order list.
const char* const kRecordMeta = "mobris.record";
const char* const kRecordOrders = "mobris.record.orders";

// Lua's allocator, with the runtime as `ud`. When `ptr` is null, Lua passes a type tag in `osize`,
// so the old size counts as 0. Freeing and shrinking are never refused. Growth is charged one
// instruction per 8 new bytes, so growing a block from 100 to 1700 bytes charges 200. The budget
// is only marked spent while a `protect` call is running (depth above 0).
void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto& rt = *static_cast<PackRuntime*>(ud);
  std::size_t& used = A::memoryUsed(rt);
  const std::size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    used -= old;
    return nullptr;
  }
  if (nsize > old) {
    // A spent budget refuses growth at once: a loop of few instructions
    // over big strings would otherwise run long before the hook looks.
    if (A::spent(rt)) return nullptr;
    // The memory limit applies to the total after the change. A refusal leaves both counters as
    // they were, and Lua then raises its memory error.
    if (used - old + nsize > A::limits(rt).memory) return nullptr;
    A::used(rt) += static_cast<long long>((nsize - old) / kBytesPerInstruction);
    if (A::depth(rt) > 0 && A::used(rt) >= A::limits(rt).instructions) A::spent(rt) = true;
  }
  void* out = std::realloc(ptr, nsize);
  if (!out) return nullptr;
  used = used - old + nsize;
  return out;
}

// Lowers the hook count to 1, so any instruction run afterwards, such as in a message handler or
// `__close`, raises the same error at once.
[[noreturn]] void raiseSpent(lua_State* L) {
  lua_sethook(L, lua_gethook(L), LUA_MASKCOUNT, 1);
  lua_pushstring(L, kPackOutOfBudget);
  lua_error(L);
  std::abort();  // lua_error does not return
}

// Runs every `kHookStep` instructions and charges a whole step each time. Once the budget is
// spent, every later call raises again.
void countHook(lua_State* L, lua_Debug*) {
  PackRuntime& rt = *PackRuntime::of(L);
  if (!A::spent(rt)) {
    // A thread left at every instruction by an earlier call goes back to the step.
    if (lua_gethookcount(L) != PackRuntime::kHookStep) {
      lua_sethook(L, countHook, LUA_MASKCOUNT, PackRuntime::kHookStep);
      return;
    }
    A::used(rt) += PackRuntime::kHookStep;
    if (A::used(rt) < A::limits(rt).instructions) return;
    A::spent(rt) = true;
  }
  raiseSpent(L);
}

// After a protected call made by the script: a spent budget or exhausted
// memory is handed on, anything else is caught as usual.
int finishProtected(lua_State* L, int status, lua_KContext extra) {
  PackRuntime& rt = *PackRuntime::of(L);
  if (status == LUA_ERRMEM) A::memoryOut(rt) = true;
  if (A::spent(rt)) raiseSpent(L);
  if (status != LUA_OK && status != LUA_YIELD) {
    // After memory runs out the error is raised again rather than caught, so `protect` reports
    // memory exhaustion.
    if (A::memoryOut(rt)) return lua_error(L);
    A::used(rt) += kCaughtErrorCost;
    // Leaves `false, error` as the two results on top.
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    return 2;
  }
  return lua_gettop(L) - static_cast<int>(extra);
}

// Stack trace: `f, a, b` becomes `true, f, a, b`. After a successful call it is `true, results…`,
// which `finishProtected` returns whole because `extra` is 0.
int safePcall(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushboolean(L, 1);
  lua_insert(L, 1);
  const int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, finishProtected);
  return finishProtected(L, status, 0);
}

// The message handler of `xpcall`. An error raised by the budget hook runs
// the handler with hooks off, so once the budget is spent (or memory is
// gone) the handler is skipped and the error object passed on unchanged.
int guardedHandler(lua_State* L) {
  PackRuntime& rt = *PackRuntime::of(L);
  if (A::spent(rt) || A::memoryOut(rt)) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// Stack trace: `f, h, a` becomes `f, G, a, true, f` and, after the rotate, `f, G, true, f, a`. The
// call runs the copy of `f` with `n - 2` arguments and `G` as its handler. The results then lie
// above the two kept slots, which `extra = 2` skips.
int safeXpcall(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, guardedHandler, 1);
  lua_replace(L, 2);
  lua_pushboolean(L, 1);
  lua_pushvalue(L, 1);
  lua_rotate(L, 3, 2);
  const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, finishProtected);
  return finishProtected(L, status, 2);
}

// A resume that hands on a spent budget or exhausted memory.
int afterResume(lua_State* L, lua_State* co) {
  PackRuntime& rt = *PackRuntime::of(L);
  if (A::spent(rt)) raiseSpent(L);
  if (lua_status(co) == LUA_ERRMEM) {
    A::memoryOut(rt) = true;
    lua_pushstring(L, kPackOutOfMemory);
    return lua_error(L);
  }
  return 0;
}

// The function made by `coroutine.wrap`. Unlike the library's, a coroutine
// that failed is not closed here: its pending `__close` handlers would run
// with hooks off when the failure came from the budget hook.
int wrappedCall(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  const int narg = lua_gettop(L);
  // A thread in the OK state with an empty stack has returned. A new thread still holds its
  // function, so its stack is not empty.
  if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) return luaL_error(L, "cannot resume dead coroutine");
  if (lua_status(co) != LUA_OK && lua_status(co) != LUA_YIELD) return luaL_error(L, "cannot resume dead coroutine");
  if (!lua_checkstack(co, narg)) return luaL_error(L, "too many arguments to resume");
  lua_xmove(L, co, narg);
  int results = 0;
  const int status = lua_resume(co, L, narg, &results);
  afterResume(L, co);
  if (status == LUA_OK || status == LUA_YIELD) {
    if (!lua_checkstack(L, results + 1)) return luaL_error(L, "too many results to resume");
    lua_xmove(co, L, results);
    return results;
  }
  // The error object is moved across and raised in the caller. `co` stays in its error state, so
  // any later call reports it as dead.
  lua_xmove(co, L, 1);
  return lua_error(L);
}

// The thread is held only as the closure's upvalue, and its body function is put on the thread's
// stack, ready for the first resume.
int safeWrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  lua_pushcclosure(L, wrappedCall, 1);
  return 1;
}

// Upvalue 1 is the library's `coroutine.resume`, which is called with every argument. A coroutine
// that ended in an error is charged like an error caught by `pcall`, so a loop of failing resumes
// uses up the budget as well.
int safeResume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argexpected(L, co, 1, "coroutine");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  afterResume(L, co);
  if (lua_status(co) != LUA_OK && lua_status(co) != LUA_YIELD) A::used(*PackRuntime::of(L)) += kCaughtErrorCost;
  return lua_gettop(L);
}

// A metatable is refused when it has a raw `__gc` field at the time of the call. `settop(2)` drops
// any extra arguments before the library's `setmetatable` (upvalue 1) runs.
int safeSetmetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_pushstring(L, "__gc");
    if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "setmetatable: __gc não é permitido");
    lua_pop(L, 1);
  }
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 2, 1);
  return 1;
}

// load(chunk, chunkname, mode, env): always text, always the pack's globals.
int safeLoad(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_pushstring(L, "t");
  lua_pushglobaltable(L);
  lua_call(L, 4, LUA_MULTRET);
  return lua_gettop(L);
}

// string.find(s, text, init): a plain search, never a pattern.
// The math library's elementary functions, replaced by the portable ones so
// that a pack's pieces come out the same on every machine, like the
// built-in kinds'. (The `^` operator is the Lua library's own and still
// rounds as the C library does.)
template <double (*F)(double)>
int portableUnary(lua_State* L) {
  // One instantiation per portable function, registered in `sandbox`. The argument must be a
  // number.
  lua_pushnumber(L, F(luaL_checknumber(L, 1)));
  return 1;
}

int portableAtan(lua_State* L) {
  const lua_Number y = luaL_checknumber(L, 1);
  // With no second argument x is 1, so `math.atan(y)` is `atan2(y, 1)`.
  const lua_Number x = luaL_optnumber(L, 2, 1);
  lua_pushnumber(L, mobris::pmath::atan2(y, x));
  return 1;
}

int portableLog(lua_State* L) {
  const lua_Number x = luaL_checknumber(L, 1);
  if (lua_isnoneornil(L, 2)) {
    lua_pushnumber(L, mobris::pmath::log(x));
  } else {
    // Change of base: `log(8, 2)` is `log 8 / log 2`, about 3, with the portable functions'
    // rounding.
    lua_pushnumber(L, mobris::pmath::log(x) / mobris::pmath::log(luaL_checknumber(L, 2)));
  }
  return 1;
}

// `settop(3)` pads a missing `init` with nil so that `true` lands in the fourth place, `plain`.
// For example, `find("a.b", ".")` gives 2, 2 instead of matching any character. Upvalue 1 is the
// library's `find`.
int plainFind(lua_State* L) {
  lua_settop(L, 3);
  lua_pushboolean(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 4, LUA_MULTRET);
  return lua_gettop(L);
}

int cappedMove(lua_State* L) {
  const lua_Integer f = luaL_checkinteger(L, 2);
  const lua_Integer e = luaL_checkinteger(L, 3);
  // Only spans where `e >= f` are checked, because an empty span moves nothing. A negative
  // difference there can only come from integer overflow. For example, `move(t, 1, 16777217)` has
  // a difference of 2^24 and is refused.
  if (e >= f && (e - f >= kMaxMove || e - f < 0)) return luaL_error(L, "table.move: intervalo grande demais");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// Lines are counted per outermost `protect` call, because `protect` resets `printedLines`. Past
// the cap, the first extra call sends one notice and later calls are dropped without one.
// `luaL_tolstring` applies `__tostring`, and the arguments are joined with tabs.
int diagnosticPrint(lua_State* L) {
  PackRuntime& runtime = *PackRuntime::of(L);
  if (runtime.printedLines >= kPackPrintLines) {
    if (runtime.printedLines++ == kPackPrintLines && runtime.diagnostics)
      runtime.diagnostics("pacote " + runtime.id() + ": saída cortada (mais de " + std::to_string(kPackPrintLines) +
                          " linhas de print numa chamada)");
    return 0;
  }
  ++runtime.printedLines;
  std::string line;
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, i, &len);
    if (i > 1) line += '\t';
    line.append(s, len);
    lua_pop(L, 1);
  }
  PackRuntime& rt = *PackRuntime::of(L);
  if (rt.diagnostics) rt.diagnostics("pacote " + rt.id() + ": " + cutText(utf8Lossy(line), kPackMessageLimit));
  return 0;
}

// Text keys are cut to 200 characters for error messages. Any other key is described by its type
// name.
std::string keyName(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING) return cutText(utf8Lossy(lua_tostring(L, index)), 200);
  return luaL_typename(L, index);
}

// The globals' `__index`: reading any global that was never set raises an error, even in a test
// such as `x == nil`.
int strictRead(lua_State* L) {
  return luaL_error(L, "variável global não declarada: %s", keyName(L, 2).c_str());
}

// The globals' `__newindex` only sees keys that are absent, so existing globals stay assignable.
// The one new global allowed is `__mobpack`, stored with a raw set.
int strictWrite(lua_State* L) {
  if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "__mobpack") {
    lua_rawset(L, 1);
    return 0;
  }
  return luaL_error(L, "variável global não declarada: %s", keyName(L, 2).c_str());
}

// ---- ordered records --------------------------------------------------------

// The order list of the record at `index` (pushed; nil when not a record).
void pushOrder(lua_State* L, int index) {
  // A record's order list is stored in the registry table under the record itself, so plain tables
  // get nil.
  index = lua_absindex(L, index);
  lua_getfield(L, LUA_REGISTRYINDEX, kRecordOrders);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

// Appends the key on top (a text) to the order of the record at `index` unless it is listed; pops it.
void noteKey(lua_State* L, int index) {
  index = lua_absindex(L, index);
  pushOrder(L, index);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  lua_pushvalue(L, -2);
  if (lua_rawget(L, -2) == LUA_TNIL) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1;
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, n);
    lua_pushvalue(L, -2);
    lua_pushinteger(L, n);
    lua_rawset(L, -3);
  } else {
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
}

// Fires only for absent keys. Setting an existing key to nil never reaches here, so a removed key
// keeps its place in the list, and a key set again later returns to its old position.
int recordNewindex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, 1);
  if (lua_type(L, 2) == LUA_TSTRING && !lua_isnil(L, 3)) {
    lua_pushvalue(L, 2);
    noteKey(L, 1);
  }
  return 0;
}

// Numbers come before texts, numbers are compared by Lua's `<` and texts bytewise. For example,
// the keys 10, "b", 2, "a" sort as 2, 10, "a", "b".
bool keyBefore(lua_State* L, int a, int b) {
  const bool na = lua_type(L, a) == LUA_TNUMBER, nb = lua_type(L, b) == LUA_TNUMBER;
  if (na != nb) return na;
  if (na) return lua_compare(L, a, b, LUA_OPLT) != 0;
  std::size_t la = 0, lb = 0;
  const char* sa = lua_tolstring(L, a, &la);
  const char* sb = lua_tolstring(L, b, &lb);
  return std::string_view(sa, la) < std::string_view(sb, lb);
}

// Pushes a list of the table's keys: a record's in their order, then every
// other number or text key sorted (numbers first). Other keys are left out.
void pushKeyList(lua_State* L, int index) {
  index = lua_absindex(L, index);
  luaL_checkstack(L, 8, nullptr);
  lua_newtable(L);
  const int list = lua_gettop(L);
  lua_Integer n = 0;
  pushOrder(L, index);
  const int order = lua_gettop(L);
  if (lua_istable(L, order)) {
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, order));
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, order, i);
      lua_pushvalue(L, -1);
      if (lua_rawget(L, index) != LUA_TNIL) {
        lua_pop(L, 1);
        lua_rawseti(L, list, ++n);
      } else {
        lua_pop(L, 2);
      }
    }
  }
  // The rest, sorted (insertion sort over a Lua list would be slow: sort
  // natively through a vector of registry slots).
  lua_newtable(L);
  const int rest = lua_gettop(L);
  lua_Integer r = 0;
  lua_pushnil(L);
  // The traversal only reads, so `lua_next` stays valid. Each key is kept and its value popped.
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    const int t = lua_type(L, -1);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) continue;
    // A text key already in the order list was placed above and is not repeated.
    if (lua_istable(L, order) && t == LUA_TSTRING) {
      lua_pushvalue(L, -1);
      const bool listed = lua_rawget(L, order) != LUA_TNIL;
      lua_pop(L, 1);
      if (listed) continue;
    }
    lua_pushvalue(L, -1);
    lua_rawseti(L, rest, ++r);
  }
  // The comparator works on positions in `rest` and pushes two values per comparison, which the
  // `checkstack(4)` above covers.
  std::vector<lua_Integer> idx(static_cast<std::size_t>(r));
  for (lua_Integer i = 0; i < r; ++i) idx[static_cast<std::size_t>(i)] = i + 1;
  luaL_checkstack(L, 4, nullptr);
  std::sort(idx.begin(), idx.end(), [&](lua_Integer a, lua_Integer b) {
    lua_rawgeti(L, rest, a);
    lua_rawgeti(L, rest, b);
    const bool before = keyBefore(L, -2, -1);
    lua_pop(L, 2);
    return before;
  });
  for (lua_Integer i : idx) {
    lua_rawgeti(L, rest, i);
    lua_rawseti(L, list, ++n);
  }
  // Drops the order list and `rest`.
  lua_settop(L, list);
}

// Iterates a snapshot of the key list taken when `pairs` was called, so keys added during the loop
// are not visited. The control variable Lua passes back is ignored. At the end it returns a single
// nil. Values are read raw at each step.
int orderedNext(lua_State* L) {
  // upvalue 1: key list, upvalue 2: position.
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(2)) + 1;
  lua_pushinteger(L, i);
  lua_replace(L, lua_upvalueindex(2));
  if (lua_rawgeti(L, lua_upvalueindex(1), i) == LUA_TNIL) return 1;
  lua_pushvalue(L, -1);
  lua_rawget(L, 1);
  return 2;
}

// Implements `__pairs` by returning the iterator closure, the record and a nil start.
int recordPairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  pushKeyList(L, 1);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, orderedNext, 2);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// Because of `__metatable`, scripts see "registro" from `getmetatable` and cannot replace a
// record's metatable. The weak keys let an order list go away with its record.
void createRecordMeta(lua_State* L) {
  luaL_newmetatable(L, kRecordMeta);
  lua_pushcfunction(L, recordNewindex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, recordPairs);
  lua_setfield(L, -2, "__pairs");
  lua_pushstring(L, "registro");
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kRecordOrders);
}

// `lua_getmetatable` ignores `__metatable`, so the real metatable is compared.
bool isOrderedRecord(lua_State* L, int index) {
  if (!lua_getmetatable(L, index)) return false;
  luaL_getmetatable(L, kRecordMeta);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

// ---- reading ----------------------------------------------------------------

class Reader {
 public:
  // `what` is kept as a view and starts every error message, so the text it refers to must outlive
  // the reader.
  Reader(lua_State* L, std::string_view what) : L_(L), what_(what) {}

  // `items_` counts every value visited across the whole read, nested ones included, against
  // `kMaxReadItems`. Integers stay integers, and floats must be finite.
  Value read(int index, int depth) {
    index = lua_absindex(L_, index);
    if (++items_ > PackRuntime::kMaxReadItems) fail("grande demais");
    switch (lua_type(L_, index)) {
      case LUA_TNIL:
        return Value();
      case LUA_TBOOLEAN:
        return Value(lua_toboolean(L_, index) != 0);
      case LUA_TNUMBER: {
        if (lua_isinteger(L_, index)) return Value(static_cast<long long>(lua_tointeger(L_, index)));
        const double d = lua_tonumber(L_, index);
        if (!std::isfinite(d)) fail("número que não é finito");
        return Value(d);
      }
      case LUA_TSTRING: {
        std::size_t n = 0;
        const char* s = lua_tolstring(L_, index, &n);
        return Value(utf8Lossy(std::string_view(s, n)));
      }
      case LUA_TTABLE:
        return table(index, depth);
      default:
        fail(std::string("valor do tipo ") + luaL_typename(L_, index));
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw PackRunError(std::string(what_) + ": " + why);
  }

  // `path_` holds only the tables on the current branch. A table reached twice through different
  // branches is read twice, and only a table that contains itself is refused.
  Value table(int index, int depth) {
    if (depth >= PackRuntime::kMaxDepth) fail("aninhamento fundo demais");
    const void* self = lua_topointer(L_, index);
    if (std::find(path_.begin(), path_.end(), self) != path_.end()) fail("tabela cíclica");
    if (!lua_checkstack(L_, 6)) fail("aninhamento fundo demais");
    path_.push_back(self);
    Value out = isOrderedRecord(L_, index) ? record(index, depth) : plain(index, depth);
    path_.pop_back();
    return out;
  }

  // For example, `{10, 20, 30}` becomes a list and `{}` an empty list. `{10, nil, 30}` becomes a
  // record with keys "1" and "3", because either border `rawlen` may give fails the check.
  Value plain(int index, int depth) {
    // A sequence 1..n (or an empty table) is a list.
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, index));
    lua_Integer keys = 0;
    bool sequence = true;
    lua_pushnil(L_);
    while (lua_next(L_, index) != 0) {
      lua_pop(L_, 1);
      ++keys;
      if (!lua_isinteger(L_, -1) || lua_tointeger(L_, -1) < 1 || lua_tointeger(L_, -1) > n) sequence = false;
    }
    if (sequence && keys == n) {
      Array list;
      list.reserve(static_cast<std::size_t>(n));
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L_, index, i);
        list.push_back(read(-1, depth + 1));
        lua_pop(L_, 1);
      }
      return Value(std::move(list));
    }
    return record(index, depth);
  }

  // The first pass refuses float, boolean and other keys before anything is built. Integer keys
  // become their digits, so 2 becomes "2". Key order follows `pushKeyList`, and values are read
  // raw.
  Value record(int index, int depth) {
    Record out;
    // Text keys, and whole-number keys written as their digits (a table
    // mixing named fields and a list part: the list items come first).
    lua_pushnil(L_);
    while (lua_next(L_, index) != 0) {
      lua_pop(L_, 1);
      if (lua_type(L_, -1) != LUA_TSTRING && !lua_isinteger(L_, -1)) fail("chave que não é texto");
    }
    pushKeyList(L_, index);
    const int keys = lua_gettop(L_);
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L_, keys));
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L_, keys, i);
      std::string key;
      if (lua_type(L_, -1) == LUA_TSTRING) {
        std::size_t len = 0;
        const char* k = lua_tolstring(L_, -1, &len);
        key = utf8Lossy(std::string_view(k, len));
      } else {
        key = std::to_string(lua_tointeger(L_, -1));
      }
      lua_rawget(L_, index);
      Value v = read(-1, depth + 1);
      lua_pop(L_, 1);
      out.set(std::move(key), std::move(v));
    }
    lua_pop(L_, 1);
    return Value(std::move(out));
  }

  lua_State* L_;
  std::string_view what_;
  std::vector<const void*> path_;
  std::size_t items_ = 0;
};

// A whole number below 9.2e18 in size, which is under 2^63 so the cast fits, becomes a Lua
// integer: 3.0 comes back as 3, while 0.5 stays a float. Table preallocation is capped at 2^20
// slots.
void pushValue(lua_State* L, const Value& value, int depth) {
  if (depth > PackRuntime::kMaxDepth) throw PackRunError("valor aninhado fundo demais");
  luaL_checkstack(L, 4, nullptr);
  switch (value.type()) {
    case Value::Type::Null:
      lua_pushnil(L);
      break;
    case Value::Type::Bool:
      lua_pushboolean(L, value.asBool());
      break;
    case Value::Type::Number: {
      const double d = value.asNumber();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
        lua_pushinteger(L, static_cast<lua_Integer>(d));
      else
        lua_pushnumber(L, d);
      break;
    }
    case Value::Type::Text:
      lua_pushlstring(L, value.asText().data(), value.asText().size());
      break;
    case Value::Type::Array: {
      const Array& a = value.asArray();
      lua_createtable(L, static_cast<int>(std::min<std::size_t>(a.size(), 1 << 20)), 0);
      for (std::size_t i = 0; i < a.size(); ++i) {
        pushValue(L, a[i], depth + 1);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
      }
      break;
    }
    case Value::Type::Record: {
      const Record& r = value.asRecord();
      lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(r.size(), 1 << 20)));
      // Each key is set raw and then noted, so the record's order matches the Record's order.
      makeOrderedRecord(L);
      for (std::size_t i = 0; i < r.size(); ++i) {
        lua_pushlstring(L, r.keyAt(i).data(), r.keyAt(i).size());
        pushValue(L, r.valueAt(i), depth + 1);
        lua_rawset(L, -3);
        lua_pushlstring(L, r.keyAt(i).data(), r.keyAt(i).size());
        noteKey(L, -2);
      }
      break;
    }
  }
}

// Entered through `lua_pcall` from `protect`, with the body's address as light userdata.
// `current_` points at this thread while the body runs, so a nested `protect` uses the same stack.
// A C++ exception becomes a Lua error carrying its message, and `bad_alloc` is reported as memory
// exhaustion.
int trampoline(lua_State* L) {
  const auto* body = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  std::string error;
  PackRuntime& rt = *PackRuntime::of(L);
  lua_State* const before = A::current(rt);
  A::current(rt) = L;
  try {
    (*body)(L);
    A::current(rt) = before;
    return 0;
  } catch (const std::bad_alloc&) {
    A::memoryOut(rt) = true;
    error = kPackOutOfMemory;
  } catch (const std::exception& e) {
    error = e.what();
  }
  A::current(rt) = before;
  lua_pushlstring(L, error.data(), error.size());
  return lua_error(L);
}

}  // namespace

// Same conversion as `trampoline` for a C function body, returning the body's result count.
// `current_` is restored on every way out.
int guardedCall(lua_State* L, int (*body)(lua_State*)) {
  std::string error;
  PackRuntime& rt = *PackRuntime::of(L);
  lua_State* const before = A::current(rt);
  A::current(rt) = L;
  try {
    const int results = body(L);
    A::current(rt) = before;
    return results;
  } catch (const std::bad_alloc&) {
    A::memoryOut(rt) = true;
    error = kPackOutOfMemory;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    // A Lua error raised by the body: on its way to the protected call.
    A::current(rt) = before;
    throw;
  }
  A::current(rt) = before;
  lua_pushlstring(L, error.data(), error.size());
  return lua_error(L);
}

// Turns the table on top into an ordered record with an empty order list. The table stays on the
// stack.
void makeOrderedRecord(lua_State* L) {
  luaL_checkstack(L, 4, nullptr);
  const int t = lua_gettop(L);
  luaL_getmetatable(L, kRecordMeta);
  lua_setmetatable(L, t);
  lua_getfield(L, LUA_REGISTRYINDEX, kRecordOrders);
  lua_pushvalue(L, t);
  lua_newtable(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

PackRuntime::PackRuntime(std::string id, PackLimits limits) : id_(std::move(id)), limits_(limits) {}

// Closing frees every block through `allocate`, which still reaches this runtime.
PackRuntime::~PackRuntime() {
  if (L_) lua_close(L_);
}

// `open` stores the runtime pointer in the main thread's extra space. Lua copies that space into
// each new thread, so any thread finds its runtime here.
PackRuntime* PackRuntime::of(lua_State* L) { return *static_cast<PackRuntime**>(lua_getextraspace(L)); }

// The allocator gets the runtime's address, which stays fixed for the runtime's life. Running
// `sandbox` under `protect` budgets its work and turns its failures into PackRunError.
std::shared_ptr<PackRuntime> PackRuntime::open(std::string id, PackLimits limits) {
  std::shared_ptr<PackRuntime> rt(new PackRuntime(std::move(id), limits));
  rt->L_ = lua_newstate(allocate, rt.get());
  if (!rt->L_) throw PackRunError(kPackOutOfMemory);
  *static_cast<PackRuntime**>(lua_getextraspace(rt->L_)) = rt.get();
  // Set before any thread exists: new threads take the hook of their creator.
  lua_sethook(rt->L_, countHook, LUA_MASKCOUNT, kHookStep);
  rt->protect([&](lua_State*) { rt->sandbox(); });
  return rt;
}

// Runs on `current_`, the thread set by `trampoline`. Only the base, string, table, math, utf8 and
// coroutine libraries are opened.
void PackRuntime::sandbox() {
  lua_State* L = current_;
  const std::pair<const char*, lua_CFunction> libs[] = {
      {LUA_GNAME, luaopen_base},          {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_MATHLIBNAME, luaopen_math},    {LUA_UTF8LIBNAME, luaopen_utf8},  {LUA_COLIBNAME, luaopen_coroutine},
  };
  for (const auto& [name, open] : libs) {
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
  }
  createRecordMeta(L);

  lua_pushglobaltable(L);
  const int g = lua_gettop(L);
  for (const char* name : {"dofile", "loadfile", "collectgarbage", "print", "warn"}) {
    lua_pushnil(L);
    lua_setfield(L, g, name);
  }
  lua_pushcfunction(L, guarded<diagnosticPrint>);
  lua_setfield(L, g, "print");
  lua_pushcfunction(L, safePcall);
  lua_setfield(L, g, "pcall");
  lua_pushcfunction(L, safeXpcall);
  lua_setfield(L, g, "xpcall");
  // Each replacement keeps the library function as upvalue 1 and calls through it.
  const std::pair<const char*, lua_CFunction> wrapped[] = {{"setmetatable", safeSetmetatable}, {"load", safeLoad}};
  for (const auto& [name, fn] : wrapped) {
    lua_getfield(L, g, name);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, g, name);
  }

  lua_getfield(L, g, LUA_STRLIBNAME);
  // Strings share this table as their `__index`, so method calls like `s:match` are removed as
  // well.
  for (const char* name : {"dump", "match", "gmatch", "gsub"}) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  lua_getfield(L, -1, "find");
  lua_pushcclosure(L, plainFind, 1);
  lua_setfield(L, -2, "find");
  lua_pop(L, 1);

  lua_getfield(L, g, LUA_MATHLIBNAME);
  for (const char* name : {"random", "randomseed"}) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  const std::pair<const char*, lua_CFunction> portable[] = {
      {"sin", portableUnary<mobris::pmath::sin>}, {"cos", portableUnary<mobris::pmath::cos>},
      {"tan", portableUnary<mobris::pmath::tan>}, {"asin", portableUnary<mobris::pmath::asin>},
      {"acos", portableUnary<mobris::pmath::acos>}, {"exp", portableUnary<mobris::pmath::exp>},
      {"atan", portableAtan}, {"log", portableLog}};
  for (const auto& [name, fn] : portable) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);

  lua_getfield(L, g, LUA_COLIBNAME);
  lua_getfield(L, -1, "resume");
  lua_pushcclosure(L, safeResume, 1);
  lua_setfield(L, -2, "resume");
  // `wrap` is replaced outright. `resume` keeps the library's function as its upvalue.
  lua_pushcfunction(L, safeWrap);
  lua_setfield(L, -2, "wrap");
  lua_pop(L, 1);

  lua_getfield(L, g, LUA_TABLIBNAME);
  lua_getfield(L, -1, "move");
  lua_pushcclosure(L, cappedMove, 1);
  lua_setfield(L, -2, "move");
  lua_pop(L, 1);

  // Strict globals.
  lua_newtable(L);
  lua_pushcfunction(L, strictRead);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, strictWrite);
  lua_setfield(L, -2, "__newindex");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, g);
  lua_pop(L, 1);
}

// A spent budget is reported ahead of memory exhaustion, which is reported ahead of the error
// text. A non-text error object, such as a table, gives `kPackNoMessage`.
std::string PackRuntime::messageOf(lua_State* L, int status) {
  if (spent_) return kPackOutOfBudget;
  if (memoryOut_ || status == LUA_ERRMEM) return kPackOutOfMemory;
  if (lua_type(L, -1) != LUA_TSTRING) return kPackNoMessage;
  std::size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  const std::string_view text(s, n);
  // Lua's own message for a refused allocation (raised again by a wrapped coroutine).
  if (text == "not enough memory") return kPackOutOfMemory;
  return cutText(utf8Lossy(text), kPackMessageLimit);
}

void PackRuntime::protect(const std::function<void(lua_State*)>& body) {
  std::lock_guard lock(mutex_);
  // Only the outermost call resets the counters and the main thread's hook. A nested call runs on
  // the thread that is running C code now, or on the main thread if none is.
  const bool outer = depth_ == 0;
  lua_State* L = outer || !current_ ? L_ : current_;
  if (outer) {
    used_ = 0;
    spent_ = false;
    memoryOut_ = false;
    printedLines = 0;
    lua_sethook(L_, countHook, LUA_MASKCOUNT, kHookStep);
  }
  if (!lua_checkstack(L, 4)) throw PackRunError(kPackOutOfMemory);
  const int top = lua_gettop(L);
  lua_pushcfunction(L, trampoline);
  // `body` outlives the `lua_pcall`, so the pointer stays valid for the whole call.
  lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&body));
  ++depth_;
  const int status = lua_pcall(L, 1, 0, 0);
  --depth_;
  if (status == LUA_OK) {
    lua_settop(L, top);
    return;
  }
  std::string message = messageOf(L, status);
  lua_settop(L, top);
  if (outer) {
    // `raiseSpent` may have left a count of 1 on the main thread, so the step is set back. A full
    // collection after memory exhaustion frees what the failed call left behind.
    lua_sethook(L_, countHook, LUA_MASKCOUNT, kHookStep);
    if (memoryOut_ || status == LUA_ERRMEM) lua_gc(L_, LUA_GCCOLLECT);
  }
  throw PackRunError(message);
}

// Expects the pack's argument on top of `L`. The prefix sits on the code's first line, so line
// numbers in error messages still match the pack's text. The "=" name is shown as it stands in
// messages. A load error, syntax included, is raised with its message. The chunk is moved below
// the argument and called with it.
void PackRuntime::runChunk(lua_State* L, std::string_view code) {
  std::string text = "local mobris = ...; ";
  text += code;
  const std::string name = "=" + id_;
  const int status = luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t");
  if (status == LUA_ERRMEM) memoryOut_ = true;
  if (status != LUA_OK) lua_error(L);
  lua_insert(L, -2);
  lua_call(L, 1, 0);
}

void PackRuntime::push(lua_State* L, const Value& value) { pushValue(L, value, 0); }

Value PackRuntime::read(lua_State* L, int index, std::string_view what) { return Reader(L, what).read(index, 0); }

// Pins a copy of the value in the registry until `unref` is called. `unref` releases it on the
// main state under the mutex.
int PackRuntime::ref(lua_State* L, int index) {
  lua_pushvalue(L, index);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void PackRuntime::unref(int ref) {
  std::lock_guard lock(mutex_);
  luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

}  // namespace mobris
