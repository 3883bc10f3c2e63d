#pragma once
// The script runtime of one pack: a Lua 5.4 state of its own, sandboxed.
//
// - Memory: every allocation is counted; growing past the pack's limit is
//   refused (shrinking and freeing never are) and surfaces as
//   "memória esgotada".
// - Work: each protected call starts a fresh instruction budget, counted by a
//   hook every kHookStep instructions (bytes allocated count too, so native
//   helpers that copy big strings pay for it). Once the budget is spent the
//   hook fires at every instruction and the runtime's `pcall`, `xpcall` and
//   `coroutine.resume` hand the failure on instead of catching it.
// - Libraries: the base library without `dofile`, `loadfile`,
//   `collectgarbage` and `print` (which writes a diagnostic line instead);
//   `string` without `dump` and patterns (`find` is always plain); `table`;
//   `math` without `random`/`randomseed`; `utf8`; `coroutine`. `load` takes
//   text only, in the pack's environment. `setmetatable` refuses `__gc`.
// - Globals are strict: reading or writing an undeclared name fails, except
//   writing `__mobpack`.
//
// The state lives as long as anything holds the runtime (the generators made
// from its functions keep it alive).
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "procedural/value.h"

struct lua_State;

namespace mobris {

// A failure inside a pack's code or of a native call it made; the message
// does not name the pack (callers prefix "pacote {id}: ").
struct PackRunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPackOutOfMemory = "memória esgotada";
inline constexpr const char* kPackOutOfBudget = "o código passou do limite de instruções";
inline constexpr const char* kPackNoMessage = "erro sem mensagem";
inline constexpr std::size_t kPackMessageLimit = 500;
// Lines `print` writes per call into a pack's code; the rest of that call's
// output is left out, with one line saying so.
inline constexpr std::size_t kPackPrintLines = 200;

struct PackLimits {
  std::size_t memory = 64u << 20;         // bytes
  long long instructions = 50'000'000;    // per protected call
};

class PackRuntime {
 public:
  static constexpr int kHookStep = 10'000;
  // Deepest nesting of tables read from or handed to the script.
  static constexpr int kMaxDepth = 64;
  // Most values one read may produce.
  static constexpr std::size_t kMaxReadItems = 1'000'000;

  // A fresh sandboxed state; throws PackRunError when it cannot be made.
  static std::shared_ptr<PackRuntime> open(std::string id, PackLimits limits = {});
  ~PackRuntime();
  PackRuntime(const PackRuntime&) = delete;
  PackRuntime& operator=(const PackRuntime&) = delete;

  const std::string& id() const { return id_; }
  lua_State* state() const { return L_; }
  std::size_t memoryUsed() const { return memoryUsed_; }

  // Runs `body` on the state inside a protected call. The outermost call
  // starts a fresh budget. A script error, a spent budget, exhausted memory
  // or a std::exception thrown by `body` come out as PackRunError with the
  // message the user sees (at most kPackMessageLimit characters).
  void protect(const std::function<void(lua_State*)>& body);

  // Loads the pack's code as text with the chunk name "=<id>", as the body of
  // a function of one parameter `mobris` (the code gets the prefix
  // "local mobris = ...; " on its first line), and calls it with the value on
  // top of the stack (popped). To be called inside `protect`.
  void runChunk(lua_State* L, std::string_view code);

  // Vertices made by native mesh calls in the current build.
  std::size_t buildVertices = 0;

  // Where `print` writes (a diagnostic line per call, at most
  // kPackPrintLines in one call into the pack's code).
  std::function<void(const std::string&)> diagnostics;
  std::size_t printedLines = 0;  // in the current call

  // Value conversions; inside `protect` only. Numbers with an integral value
  // arrive as integers; records as ordered records.
  static void push(lua_State* L, const Value& value);
  // A Lua value read raw (no metamethods run) and typed: nil, booleans,
  // finite numbers, texts (made valid UTF-8), sequences as arrays, tables
  // with text keys as records (ordered records in their order, others with
  // keys sorted). Functions, userdata, non-finite numbers, cycles and
  // nesting deeper than kMaxDepth are refused with an error naming `what`.
  static Value read(lua_State* L, int index, std::string_view what);

  // Registry references to Lua values (functions kept by generators).
  int ref(lua_State* L, int index);
  void unref(int ref);

  // The runtime that owns a state (any of its threads).
  static PackRuntime* of(lua_State* L);

 private:
  explicit PackRuntime(std::string id, PackLimits limits);
  void sandbox();
  std::string messageOf(lua_State* L, int status);

  std::string id_;
  PackLimits limits_;
  lua_State* L_ = nullptr;
  std::size_t memoryUsed_ = 0;
  long long used_ = 0;
  bool spent_ = false;
  bool memoryOut_ = false;
  int depth_ = 0;
  lua_State* current_ = nullptr;  // the thread running native code now
  std::recursive_mutex mutex_;

  friend struct RuntimeAccess;
};

// Runs a native function body and turns a std::exception into a Lua error
// (a Lua error itself passes through untouched). Every C function the
// runtime exposes goes through this.
int guardedCall(lua_State* L, int (*body)(lua_State*));

template <int (*Body)(lua_State*)>
int guarded(lua_State* L) {
  return guardedCall(L, Body);
}

// Marks a new empty table on the stack as an ordered record: keys keep the
// order in which they were first set, and `pairs` walks them in that order.
void makeOrderedRecord(lua_State* L);

}  // namespace mobris
