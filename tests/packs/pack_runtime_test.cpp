// The sandbox: hostile code ends with a message, never a crash or a hang.
#include "packs/pack_runtime.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace mobris {
namespace {

// Runs the code as a pack's code (with `mobris` bound to nil); "" when it
// passes, else the message.
std::string runCode(const std::string& code, PackLimits limits = {}) {
  // The runtime is named "hostil", which becomes the chunk name in syntax-error positions. Only
  // PackRunError is caught, so any other exception escapes and fails the test.
  auto rt = PackRuntime::open("hostil", limits);
  try {
    rt->protect([&](lua_State* L) {
      lua_pushnil(L);
      rt->runChunk(L, code);
    });
  } catch (const PackRunError& e) {
    return e.what();
  }
  return "";
}

struct Hostile {
  const char* name;
  const char* code;
  // Matching uses find, so an empty message accepts any non-empty failure, as in the
  // recursion-through-pcall case.
  const char* message;  // expected to be contained in the failure
};

TEST(PackRuntime, HostileCodeEndsWithItsMessage) {
  const Hostile cases[] = {
      {"endless loop", "while true do end", kPackOutOfBudget},
      {"endless loop caught by pcall", "while true do pcall(function() while true do end end) end", kPackOutOfBudget},
      {"pcall swallowing in a loop", "local n = 0 while true do n = n + 1 pcall(error, 'x') end", kPackOutOfBudget},
      {"xpcall with a looping handler",
       "xpcall(function() while true do end end, function() while true do end end)", kPackOutOfBudget},
      {"endless loop in a coroutine",
       "local co = coroutine.create(function() while true do end end) "
       "while true do coroutine.resume(co) end",
       kPackOutOfBudget},
      {"endless loop in a wrapped coroutine",
       "local f = coroutine.wrap(function() while true do end end) while true do pcall(f) end", kPackOutOfBudget},
      {"looping __close in a wrapped coroutine",
       "local f = coroutine.wrap(function() "
       "local x <close> = setmetatable({}, {__close = function() while true do end end}) while true do end end) f()",
       kPackOutOfBudget},
      {"looping __close in the pack's own code",
       "local x <close> = setmetatable({}, {__close = function() while true do end end}) while true do end",
       kPackOutOfBudget},
      {"endless recursion through pcall", "local function f() pcall(f) f() end f()", ""},
      {"table bomb", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i, i, i} end", kPackOutOfMemory},
      {"string.rep bomb", "local s = string.rep('x', 1e9)", kPackOutOfMemory},
      {"doubling string", "local s = 'x' while true do s = s .. s end", kPackOutOfMemory},
      {"memory bomb caught by pcall",
       "local keep = {} while true do pcall(function() keep[#keep + 1] = string.rep('y', 4e6) end) end",
       kPackOutOfMemory},
      {"10 MB strings copied over and over",
       "local s = string.rep('z', 10e6) local n = 0 while true do local t = s:upper() n = n + #t end",
       kPackOutOfBudget},
      {"io", "io.open('/etc/passwd')", "variável global não declarada: io"},
      {"os", "os.execute('true')", "variável global não declarada: os"},
      {"require", "require('os')", "variável global não declarada: require"},
      {"dofile", "dofile('/etc/passwd')", "variável global não declarada: dofile"},
      {"loadfile", "loadfile('/etc/passwd')", "variável global não declarada: loadfile"},
      {"debug", "debug.sethook()", "variável global não declarada: debug"},
      {"package", "package.loadlib('x', 'y')", "variável global não declarada: package"},
      {"collectgarbage", "collectgarbage('stop')", "variável global não declarada: collectgarbage"},
      {"math.random", "local x = math.random()", "random"},
      {"string.dump", "local s = string.dump(function() end)", "dump"},
      {"patterns", "local s = ('aaaa'):rep(20) .. 'b' local r = s:match(('a*'):rep(20) .. 'c')", "match"},
      {"binary load", "local f, e = load('\\27Lua') assert(f, e)", "binary"},
      {"load into another env", "local f = load('x = 1', 'c', 't', {}) f()", "variável global não declarada: x"},
      {"global write", "answer = 42", "variável global não declarada: answer"},
      {"env metatable", "setmetatable(_G, nil)", "protected metatable"},
      {"__gc", "setmetatable({}, {__gc = function() while true do end end})", "__gc não é permitido"},
      {"deep recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "stack overflow"},
      {"recursion via metamethods",
       "local t = setmetatable({}, {__index = function(t, k) return t[k .. 'x'] end}) local v = t.a",
       "stack overflow"},
      {"__tostring error object",
       "error(setmetatable({}, {__tostring = function() while true do end end}))", kPackNoMessage},
      {"table error object", "error({code = 1})", kPackNoMessage},
      {"nil error", "error()", kPackNoMessage},
      {"table.move sweep", "table.move({}, 1, 1e12, 2)", "intervalo grande demais"},
      {"syntax error", "x = = 1", "hostil:1:"},
  };
  // Each case runs in a fresh runtime through runCode, so one case's exhausted budget or memory
  // cannot affect the next.
  for (const Hostile& c : cases) {
    const std::string message = runCode(c.code);
    // An empty message would mean the hostile code finished without failing.
    EXPECT_FALSE(message.empty()) << c.name;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
  }
}

TEST(PackRuntime, LongMessagesAreCutAndBadBytesReplaced) {
  // Level 0 keeps a position prefix off the message. The 2000 two-byte characters push it past the
  // length limit, and the leading byte is not valid UTF-8.
  const std::string message = runCode("error('\\xff' .. string.rep('é', 2000), 0)");
  // A cut message must end with the ellipsis.
  EXPECT_EQ(message.rfind("…"), message.size() - std::string("…").size());
  EXPECT_EQ(message.find("\xff"), std::string::npos);
  std::size_t chars = 0;
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For example, "é" is two
  // bytes but counts once.
  for (unsigned char ch : message) chars += (ch & 0xC0) != 0x80;
  EXPECT_EQ(chars, kPackMessageLimit + 1);  // 500 and the ellipsis
}

// The budget is per protect call. A million-step loop that completes after an out-of-budget
// failure shows the budget was refilled.
TEST(PackRuntime, AfterAFailureTheStateWorksAgainWithAFreshBudget) {
  auto rt = PackRuntime::open("x");
  EXPECT_THROW(rt->protect([&](lua_State* L) {
    lua_pushnil(L);
    // __mobpack is set before the endless loop, so the global survives the failed call and is read
    // back as 3.
    rt->runChunk(L, "__mobpack = {n = 3} while true do end");
  }),
               PackRunError);
  long long n = 0;
  rt->protect([&](lua_State* L) {
    lua_getglobal(L, "__mobpack");
    lua_getfield(L, -1, "n");
    n = lua_tointeger(L, -1);
    // The stack is emptied before the nil that runChunk takes as the `mobris` binding is pushed.
    lua_settop(L, 0);
    lua_pushnil(L);
    rt->runChunk(L, "local s = 0 for i = 1, 1000000 do s = s + i end __mobpack = s");
  });
  EXPECT_EQ(n, 3);
}

TEST(PackRuntime, PlainCodeRunsAndPrintGoesToDiagnostics) {
  auto rt = PackRuntime::open("ok");
  std::vector<std::string> lines;
  rt->diagnostics = [&](const std::string& line) { lines.push_back(line); };
  rt->protect([&](lua_State* L) {
    lua_pushnil(L);
    // The chunk checks that pcall, coroutines and text load still work. The find assertion holds
    // only because "." is matched literally, not as a wildcard.
    rt->runChunk(L,
                 "assert(mobris == nil) print('olá', 12, 1.5) "
                 "assert(('a.b'):find('.', 1) == 2) local ok, e = pcall(error, 'x', 0) assert(not ok and e == 'x') "
                 "local co = coroutine.wrap(function(a) coroutine.yield(a + 1) end) assert(co(1) == 2) "
                 "local f = load('return 1 + 1') assert(f() == 2) __mobpack = utf8.char(233)");
  });
  // print joins its arguments with tabs and prefixes the pack id.
  EXPECT_EQ(lines, (std::vector<std::string>{"pacote ok: olá\t12\t1.5"}));
}

// A loop of prints writes a bounded number of lines per call into the code,
// then one line saying the rest was left out; the next call prints again.
TEST(PackRuntime, PrintIsBoundedPerCall) {
  auto rt = PackRuntime::open("falante");
  std::vector<std::string> lines;
  rt->diagnostics = [&](const std::string& line) { lines.push_back(line); };
  // A second call must print again, which shows the line count is reset for each protect call.
  for (int call = 0; call < 2; ++call) {
    lines.clear();
    rt->protect([&](lua_State* L) {
      lua_pushnil(L);
      rt->runChunk(L, "for i = 1, 200000 do print(i) end __mobpack = 1");
    });
    // kPackPrintLines lines are written, plus one notice for everything dropped after them.
    ASSERT_EQ(lines.size(), kPackPrintLines + 1) << "call " << call;
    EXPECT_EQ(lines.front(), "pacote falante: 1");
    EXPECT_EQ(lines.back(), "pacote falante: saída cortada (mais de " + std::to_string(kPackPrintLines) +
                                " linhas de print numa chamada)");
  }
}

TEST(PackRuntime, ValuesCrossInOrderAndReadsAreTypedAndBounded) {
  auto rt = PackRuntime::open("v");
  // The keys are deliberately out of alphabetical order, so the assertions show that insertion
  // order is preserved.
  Record config{{"zeta", 1}, {"alfa", 2.5}, {"meio", Value(Array{1, "dois"})}, {"sub", Value(Record{{"b", 1}, {"a", true}})}};
  Value back;
  std::string keys;
  rt->protect([&](lua_State* L) {
    // push turns the Record into a Lua table whose pairs order follows the Record. A key assigned
    // in Lua is appended at the end.
    PackRuntime::push(L, Value(config));
    lua_setglobal(L, "__mobpack");
    lua_pushnil(L);
    rt->runChunk(L,
                 "local c = __mobpack local ks = {} for k in pairs(c) do ks[#ks + 1] = k end "
                 "assert(math.type(c.zeta) == 'integer' and tostring(c.zeta) == '1') "
                 "c.novo = 'n' ks[#ks + 1] = '|' for k in pairs(c) do ks[#ks + 1] = k end "
                 "__mobpack = {c, table.concat(ks, ',')}");
    lua_getglobal(L, "__mobpack");
    lua_rawgeti(L, -1, 1);
    back = PackRuntime::read(L, -1, "config");
    // The outer table sits at -2 because element 1 was pushed on top of it.
    lua_rawgeti(L, -2, 2);
    keys = lua_tostring(L, -1);
  });
  EXPECT_EQ(keys, "zeta,alfa,meio,sub,|,zeta,alfa,meio,sub,novo");
  // Reading back keeps the same order, with "novo" last.
  EXPECT_EQ(back.serialize(), R"({"zeta":1,"alfa":2.5,"meio":[1,"dois"],"sub":{"b":1,"a":true},"novo":"n"})");

  const struct {
    const char* code;
    const char* message;  // empty: reads fine, `expect` is its form
    const char* expect;
  } reads[] = {
      {"return {b = 1, a = 2, c = {3, 2}}", "", R"({"a":2,"b":1,"c":[3,2]})"},
      {"return {}", "", "[]"},
      {"return 0/0", "número que não é finito", ""},
      {"return {x = 1/0}", "número que não é finito", ""},
      {"local t = {} t.t = t return t", "tabela cíclica", ""},
      {"local t = {} for i = 1, 10000 do t = {t} end return t", "aninhamento fundo demais", ""},
      {"return {print}", "valor do tipo function", ""},
      {"return {[{}] = 1}", "chave que não é texto", ""},
      {"return {[1.5] = 1}", "chave que não é texto", ""},
      {"return {x = 1, 'a', 'b'}", "", R"({"1":"a","2":"b","x":1})"},
      {"return setmetatable({}, {__index = function() while true do end end, __pairs = function() while true do end end})",
       "", "[]"},
  };
  // Tables made by plain Lua code come back with sorted keys. An empty table reads as an array,
  // and mixed tables become records with "1", "2" keys. The looping __index and __pairs are never
  // triggered, so that table reads as an empty array.
  for (const auto& r : reads) {
    std::string message, form;
    try {
      rt->protect([&](lua_State* L) {
        // Errors from the chunk or from read are turned into PackRunError by protect.
        luaL_loadstring(L, r.code);
        lua_call(L, 0, 1);
        form = PackRuntime::read(L, -1, "valor").serialize();
      });
    } catch (const PackRunError& e) {
      message = e.what();
    }
    // An empty expected message means the read must succeed with exactly the expected serialized
    // form.
    if (*r.message)
      EXPECT_NE(message.find(r.message), std::string::npos) << r.code << ": " << message;
    else
      EXPECT_EQ(form, r.expect) << r.code << ": " << message;
  }
}

}  // namespace
}  // namespace mobris
