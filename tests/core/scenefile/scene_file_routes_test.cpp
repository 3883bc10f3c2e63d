// The reader and writer take shortcuts on common input (plain scalars taken
// straight from the text, whole numbers written without the general number
// form, objects of a defineObject factory built without a first roll). Each
// shortcut is checked here against the general route it stands for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/objects.h"
#include "core/scene_file.h"
#include "core/yaml_read.h"
#include "core/yaml_write.h"
#include "tests/core/scenefile/test_kinds.h"

namespace mobris {
namespace {

using ::testing::HasSubstr;

// ---- reading ---------------------------------------------------------------

// Plain scalars on one line are cut from the input; the ones folded over
// lines, quoted, or next to comments, blanks and line ends must keep the text
// the YAML reader gives them.
TEST(YamlRoutes, PlainScalarsKeepTheirTextInEveryContext) {
  struct Case {
    std::string yaml;
    const char* json;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFk: abc   # nota\n", R"({"k":"abc"})"},                 // byte order mark, comment
      {"k: abc\r\nl: d e\r\n", R"({"k":"abc","l":"d e"})"},                    // CR LF line ends
      {"k: abc\t\nl: x\t# t\n", R"({"k":"abc","l":"x"})"},                      // tabs after the text
      {"k: um\n  dois\n  tres\n", R"({"k":"um dois tres"})"},                   // folded over lines
      {"k: um\n\n  dois\n", "{\"k\":\"um\\ndois\"}"},                           // an empty line keeps a break
      {"l: [ a b , c\t, 1 ]\n", R"({"l":["a b","c",1]})"},                       // flow items
      {"m: {x: y z, w: 1}\n", R"({"m":{"x":"y z","w":1}})"},                     // flow map
      {"k: 'a  b'\nl: \"c\\td\"\n", "{\"k\":\"a  b\",\"l\":\"c\\td\"}"},       // quoted
      {"nome composto: valor\n", R"({"nome composto":"valor"})"},               // a key with a blank
      {"k: a: b\n", nullptr},                                                   // still an error
      {"a: 1\n---\nb: 2\n", R"({"a":1})"},                                      // only the first document
      {"- x\n- - y\n  - 2\n", R"(["x",["y",2]])"},                              // nested block lists
      {"k: Sofá 😀\n", R"({"k":"Sofá 😀"})"},                                   // UTF-8 text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    if (!c.json) {
      EXPECT_THROW(parseYaml(c.yaml), YamlError);
      continue;
    }
    EXPECT_EQ(parseYaml(c.yaml).serialize(), c.json);
  }
}

// The core schema, at the edges of each form: words in the three accepted
// spellings only, signs where they are allowed, radix prefixes with digits.
TEST(YamlRoutes, PlainScalarsResolveAtTheEdgesOfEachForm) {
  struct Case {
    const char* yaml;
    Value expected;
  };
  const Case cases[] = {
      {"nULL", Value("nULL")},     {"NuLL", Value("NuLL")},     {"Null", Value()},
      {"~~", Value("~~")},         {"tRUE", Value("tRUE")},     {"True", Value(true)},
      {"FALSE", Value(false)},     {"FaLSE", Value("FaLSE")},   {"nulo", Value("nulo")},
      {".Inf", Value(HUGE_VAL)},   {"+.INF", Value(HUGE_VAL)},  {"-.inf", Value(-HUGE_VAL)},
      {".iNF", Value(".iNF")},     {"-.nan", Value("-.nan")},   {".NaN", Value(std::nan(""))},
      {"0x", Value("0x")},         {"0o", Value("0o")},         {"0o8", Value("0o8")},
      {"0xfF", Value(255)},        {"0X1", Value("0X1")},       {"1.", Value(1)},
      {"+.5", Value(0.5)},         {"-", Value("-")},           {"+", Value("+")},
      {".", Value(".")},           {"1e", Value("1e")},         {"1E+5", Value(1e5)},
      {"-000", Value(-0.0)},        {"+12", Value(12)},          {"1_0", Value("1_0")},
      {"999999999999999", Value(999999999999999.0)},  // fifteen digits: an exact double
      {"1e-400", Value(0.0)},      {"-1e400", Value(-HUGE_VAL)}, {"4.9e-324", Value(4.9e-324)},
      {"0.1000000000000000055511151231257827", Value(0.1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    const Value v = resolvePlainScalar(c.yaml);
    EXPECT_EQ(v.type(), c.expected.type());
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(plainReadsAsText(c.yaml), c.expected.isText());
    if (v.isNumber()) {
      EXPECT_EQ(std::isnan(v.asNumber()), std::isnan(c.expected.asNumber()));
      EXPECT_EQ(std::signbit(v.asNumber()), std::signbit(c.expected.asNumber()));
    }
    // A text that reads as something else is written quoted, and reads back.
    if (v.isText()) {
      const std::string written = yamlScalar(v);
      EXPECT_EQ(parseYaml("k: " + written).asRecord().get("k"), v) << written;
    }
  }
  // Sixteen digits and more: the double would round, so the digits stay.
  const Value big = resolvePlainScalar("9999999999999999");
  ASSERT_NE(big.digits(), nullptr);
  EXPECT_EQ(*big.digits(), "9999999999999999");
}

// Text that is not UTF-8, or holds a null byte, is reported at its own line
// and column wherever it falls: among the ASCII stretches skipped in blocks,
// right after other non-ASCII characters, or cut short by plain text.
TEST(YamlRoutes, NonTextBytesAreReportedWhereverTheyFall) {
  for (std::size_t pad = 0; pad < 20; ++pad) {
    const std::string lead = "k: " + std::string(pad, 'a');
    const std::string column = "coluna " + std::to_string(lead.size() + 1) + ")";
    struct Bad {
      std::string text;
      const char* message;
    };
    const Bad cases[] = {
        {lead + "\xff" + "b\n", "não está em UTF-8 (linha 1, "},
        {lead + std::string(1, '\0') + "b\n", "byte nulo (linha 1, "},
        {lead + "\xc3" + "b\n", "não está em UTF-8 (linha 1, "},        // cut short by ASCII
        {lead + "\xe2\x82" + std::string(1, '\0'), "não está em UTF-8 (linha 1, "},  // cut short by a null
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(pad);
      try {
        parseYaml(c.text);
        ADD_FAILURE() << "no error";
      } catch (const YamlError& e) {
        EXPECT_THAT(e.what(), HasSubstr(std::string(c.message) + column));
      }
    }
    // After a well-formed multibyte character the count goes on by characters.
    try {
      parseYaml("é: " + std::string(pad, 'a') + "ç\xff\n");
      ADD_FAILURE() << "no error";
    } catch (const YamlError& e) {
      EXPECT_THAT(e.what(), HasSubstr("(linha 1, coluna " + std::to_string(pad + 5) + ")"));
    }
    try {
      parseYaml("x: 1\ny: " + std::string(pad, 'a') + "ã" + std::string(1, '\0'));
      ADD_FAILURE() << "no error";
    } catch (const YamlError& e) {
      EXPECT_THAT(e.what(), HasSubstr("byte nulo (linha 2, coluna " + std::to_string(pad + 5) + ")"));
    }
  }
  const std::string ok = "k: " + std::string(37, 'a') + " ação 😀 " + std::string(9, 'b') + "\n";
  EXPECT_EQ(parseYaml(ok).asRecord().str("k"), ok.substr(3, ok.size() - 4));
}

// ---- writing ---------------------------------------------------------------

// The written number is formatNumber's text for every double, whole or not,
// at the edges of plain and exponent notation and across the bit patterns.
TEST(YamlRoutes, WrittenNumbersAreTheCanonicalText) {
  std::vector<double> values = {1,
                                -1,
                                7,
                                0.5,
                                1e15 - 1,
                                1e15,
                                1e15 + 1,
                                9007199254740991.0,
                                9007199254740992.0,
                                9007199254740994.0,
                                1e20,
                                1e21,
                                1e21 - 65536,
                                123456789012345680000.0,
                                1e-6,
                                1e-7,
                                0.000001234,
                                1.5e-7,
                                5e-324,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                0.1 + 0.2,
                                100.25,
                                -359.99,
                                4503599627370495.5};
  for (int k = -400; k <= 400; ++k) values.push_back(std::pow(10.0, k / 4.0) * (k % 2 ? -1 : 1));
  for (int k = 0; k < 2000; ++k) values.push_back(k * 0.01 - 10);
  // Deterministic bit patterns over the whole range of doubles.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 20000; ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    double d;
    std::memcpy(&d, &state, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double d : values) {
    SCOPED_TRACE(d);
    ASSERT_EQ(yamlScalar(Value(d)), formatNumber(d));
  }
}

// ---- objects -----------------------------------------------------------------

// A kind's objects read back the same whether its create is a defineObject
// factory (built at once) or any other function (created, then set up).
TEST(SceneFileRoutes, FactoryObjectsReadBackAsCreateThenSetUpWouldGive) {
  // A kind roll that differs from the factory's: the kind's generate wins.
  const GenerateFn kindRoll = [](const std::string& seed, const Locks& locks) {
    Config c = testing::potRoll(seed, locks);
    c.set("height", 0.25);
    c.set("extra", seed + "/" + lockValue(locks, "type"));
    return c;
  };
  for (const bool ownRoll : {false, true}) {
    SCOPED_TRACE(ownRoll ? "kind roll" : "factory roll");
    EditorContext direct, general;
    for (EditorContext* ctx : {&direct, &general}) {
      Generator g = testing::potGenerator(*ctx);
      if (ownRoll) g.generate = kindRoll;
      if (ctx == &general) {
        // Any other callable takes the general route.
        CreateFn inner = g.create;
        g.create = [inner](std::optional<std::string> seed) { return inner(std::move(seed)); };
      }
      PackDescriptor pack;
      pack.manifest.id = "essentials";
      pack.manifest.version = "1.0.0";
      pack.generators.push_back(g);
      ctx->registry.registerPack(pack);
    }
    ASSERT_NE(definedFactory(direct.registry.generatorFor("pot")->create), nullptr);
    ASSERT_EQ(definedFactory(general.registry.generatorFor("pot")->create), nullptr);

    const char* entries[] = {
        "seed: abc",
        "seed: '  abc  '",
        "seed: 42",
        "seed: abc\ntravas:\n  type: cactos",
        "seed: abc\ntravas:\n  type: cactos\n  variant: cone\najustes:\n  height: 0.5\n  novo: 1",
        "seed: abc\najustes:\n  radius: 0.1\n  color: '#ffffff'",
        "seed: abc\ntravas:\n  material: 3\n  lista: [ 1 ]",
        "seed: abc\ntravas: nada\najustes: []",
    };
    for (const char* text : entries) {
      SCOPED_TRACE(text);
      const Record entry = parseYaml(text).asRecord();
      ObjectPtr a = generatorIn(direct, "pot", entry);
      ObjectPtr b = generatorIn(general, "pot", entry);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->kind(), b->kind());
      EXPECT_EQ(a->seed(), b->seed());
      EXPECT_EQ(Value(a->locks()).serialize(), Value(b->locks()).serialize());
      EXPECT_EQ(Value(a->config()).serialize(), Value(b->config()).serialize());
      EXPECT_TRUE(a->history().empty());
      EXPECT_EQ(Value(generatorOut(direct, *a)).serialize(), Value(generatorOut(general, *b)).serialize());
      // Same rolling rules afterwards: locking `type` releases `variant`.
      a->setLock("type", "minimal");
      b->setLock("type", "minimal");
      EXPECT_EQ(Value(a->locks()).serialize(), Value(b->locks()).serialize());
      EXPECT_EQ(Value(a->config()).serialize(), Value(b->config()).serialize());
      a->setSeed("outra");
      b->setSeed("outra");
      EXPECT_EQ(Value(a->config()).serialize(), Value(b->config()).serialize());
      EXPECT_EQ(a->history(), b->history());
    }
  }
}

}  // namespace
}  // namespace mobris
