/*
 * Tests the YAML reader and writer through parseYaml, resolvePlainScalar, yamlScalar and emitYaml.
 * On the reading side it checks core-schema scalar resolution, key order and aliases, and error
 * messages that carry a line and a column counted from 1. It also checks that integers keep their
 * exact digits and that deep nesting, alias blow-up, oversize input and non-UTF-8 bytes all become
 * YamlError. On the writing side it checks quoting of texts that would read back as another type,
 * shortest exact numbers, and block layout with flow lists of scalars. It also checks round trips,
 * where emitting the parsed output gives the same text again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/yaml_read.h"
#include "core/yaml_write.h"

namespace mobris {
namespace {

using ::testing::HasSubstr;

// One plain or quoted scalar paired with the Value it must resolve to.
struct ScalarCase {
  const char* yaml;
  Value expected;
};

TEST(YamlRead, CoreSchemaResolvesPlainScalarsOnly) {
  // Only unquoted scalars that match the core schema become null, booleans or numbers, so yes,
  // 0b101 and 1_000 stay text. Quotes keep 12 and true as text, and tags force the type, so
  // !!float 3 is the number 3.
  const ScalarCase cases[] = {
      {"~", Value()},           {"null", Value()},        {"", Value()},
      {"true", Value(true)},    {"False", Value(false)},  {"TRUE", Value(true)},
      {"12", Value(12)},        {"-3", Value(-3)},        {"+4", Value(4)},
      {"0.5", Value(0.5)},      {"-1.2e3", Value(-1200)}, {".5", Value(0.5)},
      {"1e+21", Value(1e21)},   {"0x1F", Value(31)},      {"0o17", Value(15)},
      {"\"12\"", Value("12")},  {"'true'", Value("true")}, {"yes", Value("yes")},
      {"0b101", Value("0b101")}, {"1_000", Value("1_000")}, {"abc def", Value("abc def")},
      {"!!str 5", Value("5")},  {"!!float 3", Value(3)},  {"\"#c4673f\"", Value("#c4673f")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    // Each scalar is read as the value of key k in a one-key mapping.
    Value v = parseYaml(std::string("k: ") + c.yaml).asRecord().get("k");
    // Types are compared first, so a number checked against its text, 12 against "12", fails with
    // a clear message.
    EXPECT_EQ(v.type(), c.expected.type());
    EXPECT_EQ(v, c.expected);
  }
}

TEST(YamlRead, NonFiniteNumbers) {
  // 1e400 is beyond double range and reads as infinity, not as an error.
  Record r = parseYaml("a: .inf\nb: -.Inf\nc: .nan\nd: 1e400\n").asRecord();
  EXPECT_TRUE(std::isinf(r.num("a")) && r.num("a") > 0);
  EXPECT_TRUE(std::isinf(r.num("b")) && r.num("b") < 0);
  EXPECT_TRUE(std::isnan(r.get("c").asNumber()));
  EXPECT_TRUE(std::isinf(r.num("d")));
}

TEST(YamlRead, StructureOrderAndAliases) {
  // Keys keep document order, b before a, and the alias *v reads as the anchored 2.
  Value v = parseYaml("b: 1\na: [ 1, x ]\nc:\n  - k: &v 2\n  - *v\n");
  const Record& r = v.asRecord();
  ASSERT_EQ(r.keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(r.get("a").serialize(), "[1,\"x\"]");
  EXPECT_EQ(r.get("c").serialize(), "[{\"k\":2},2]");
  EXPECT_TRUE(parseYaml("").isNull());
  EXPECT_EQ(parseYaml("- 1\n- 2\n").serialize(), "[1,2]");
}

TEST(YamlRead, ErrorsCarryAMessageAndAPosition) {
  struct Bad {
    const char* text;
    const char* fragment;
  };
  // An empty fragment, as for the unanchored alias, only asks for a YamlError. In the last case,
  // column 21 is the second k key of the flow mapping, because the k inside [k] is a list item,
  // not a key.
  const Bad cases[] = {
      {"a: 1\na: 2\n", "chave repetida \"a\""},
      {"a: [1, 2\n", "linha"},
      {"a: *nada\n", ""},
      {"? [1, 2]\n: x\n", "chave que não é um texto"},
      {"a: b: c\n", "linha"},
      // Keys repeated at the same depth, also after a nested collection has
      // ended between the two, with the repeat's own position.
      {"a:\n  x: 1\nb: 2\na: 3\n", "chave repetida \"a\" (linha 4, coluna 1)"},
      {"a: [1, {b: 1}]\nb: 1\nb: 2\n", "chave repetida \"b\" (linha 3, coluna 1)"},
      {"- k: 1\n  m: {k: 2, j: [k], k: 3}\n", "chave repetida \"k\" (linha 2, coluna 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseYaml(c.text);
      ADD_FAILURE() << "no error";
    } catch (const YamlError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.fragment));
      // Every message must be longer than five bytes, so an empty what() fails even when the
      // fragment is empty.
      EXPECT_GT(std::string(e.what()).size(), 5u);
    }
  }
}

// Collections inside collections hold their own keys: a key repeated at
// another depth is no repetition (repeats at the same depth are among the
// errors above).
TEST(YamlRead, NestedCollectionsKeepTheirOwnKeys) {
  EXPECT_EQ(parseYaml("a: {a: 1, b: {a: 2}}\n"
                      "b:\n  - {a: 3}\n  - a: 4\n    b: [a, {a: 5}]\n    c: &m {a: 6}\n"
                      "c: *m\n")
                .serialize(),
            "{\"a\":{\"a\":1,\"b\":{\"a\":2}},"
            "\"b\":[{\"a\":3},{\"a\":4,\"b\":[\"a\",{\"a\":5}],\"c\":{\"a\":6}}],"
            "\"c\":{\"a\":6}}");
}

// The reported place is where the fault is, counted from 1 like an editor does.
TEST(YamlRead, ErrorsPointAtTheLineAndColumnOfTheFault) {
  struct Bad {
    const char* text;
    const char* where;
  };
  // In a: b: c, column 5 is the second colon, after a, a colon, a space and b. For the alias,
  // column 6 is the first letter of its name, one past the asterisk.
  const Bad cases[] = {
      {"a: b: c", "linha 1, coluna 5"},                // the second colon
      {"x: 1\ny: 2\nz: w: v\n", "linha 3, coluna 5"},  // the same on a later line
      {"a: 1\na: 2\n", "(linha 2, coluna 1)"},          // the repeated key
      {"lista:\n  - 1\n  - *nada\n", "(linha 3, coluna 6)"},  // the alias without anchor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseYaml(c.text);
      ADD_FAILURE() << "no error";
    } catch (const YamlError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.where));
    }
  }
}

// Integers a double cannot hold keep their digits, as numbers: in the
// canonical form, in comparisons and when written back.
TEST(YamlRead, IntegersBeyondDoublePrecisionKeepTheirDigits) {
  struct Case {
    const char* yaml;
    const char* digits;  // nullptr: an ordinary number
    const char* written;
  };
  // Digits are kept only when the integer differs from its double, so 2^53, which a double holds
  // exactly, stays ordinary. Leading zeros and a plus sign are dropped from the digits, and text
  // with an exponent stays a double written in shortest form.
  const Case cases[] = {
      {"12345678901234567890", "12345678901234567890", "12345678901234567890"},
      {"-98765432109876543210", "-98765432109876543210", "-98765432109876543210"},
      {"+0012345678901234567890", "12345678901234567890", "12345678901234567890"},
      {"9007199254740993", "9007199254740993", "9007199254740993"},  // 2^53 + 1
      {"9007199254740992", nullptr, "9007199254740992"},            // 2^53 itself
      {"100000000000000000000000", "100000000000000000000000", "100000000000000000000000"},
      {"007", nullptr, "7"},
      {"-0", nullptr, "0"},
      {"1.2345678901234567890e19", nullptr, "12345678901234567000"},  // floats stay doubles
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    const Value v = resolvePlainScalar(c.yaml);
    ASSERT_TRUE(v.isNumber());
    if (c.digits) {
      ASSERT_NE(v.digits(), nullptr);
      EXPECT_EQ(*v.digits(), c.digits);
      EXPECT_EQ(v.serialize(), c.digits);
      // Equality uses the kept digits, so the value differs from its own rounded double.
      EXPECT_NE(v, Value(v.asNumber()));  // not the rounded double
      // The tolerance is zero, so asNumber must equal strtod's rounding of the digits.
      EXPECT_NEAR(v.asNumber(), std::strtod(c.digits, nullptr), 0);
    } else {
      EXPECT_EQ(v.digits(), nullptr);
    }
    EXPECT_EQ(yamlScalar(v), c.written);
    EXPECT_EQ(v.numberText(), c.written);
  }
  // Inside structures the text comes back byte for byte.
  const std::string text =
      "grande: 12345678901234567890\n"
      "lista: [ 1, -98765432109876543210, 2 ]\n"
      "mapa:\n"
      "  outro: 18446744073709551616\n";
  const Value doc = parseYaml(text);
  // Emitting gives back the flow-list spacing and every digit exactly.
  EXPECT_EQ(emitYaml(doc), text);
  EXPECT_EQ(doc.asRecord().get("grande"), parseYaml("n: 12345678901234567890").asRecord().get("n"));
  // Near 1.2e19, doubles are 2048 apart, so ...890 and ...891 round to the same double and only
  // the kept digits tell them apart.
  EXPECT_NE(doc.asRecord().get("grande"), parseYaml("n: 12345678901234567891").asRecord().get("n"));
}

TEST(YamlRead, HostileInputFailsCleanly) {
  // Ten thousand nested groups.
  std::string deep = "objetos: ";
  // Each round opens a list and a mapping and never closes them, so the text is 20000 levels deep
  // and must end in YamlError.
  for (int i = 0; i < 10000; ++i) deep += "[{tipo: grupo, itens: ";
  EXPECT_THROW(parseYaml(deep), YamlError);
  std::string blockDeep;
  // In block form, line i is indented by 2*i spaces, which gives 300 nested sequences of mappings.
  for (int i = 0; i < 300; ++i) blockDeep += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- a:\n";
  EXPECT_THROW(parseYaml(blockDeep), YamlError);
  // This is 100000 unclosed flow brackets.
  std::string flowDeep(100000, '[');
  EXPECT_THROW(parseYaml(flowDeep), YamlError);

  // Exponential alias expansion.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  // Each of b to j is a list of ten aliases to the previous anchor, so a holds 10 x's, b 100, and
  // fully expanded j 10^10. The reader must refuse this.
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int k = 0; k < 10; ++k) laughs += std::string(k ? ", *" : "*") + prev;
    laughs += "]\n";
    prev = c;
  }
  EXPECT_THROW(parseYaml(laughs), YamlError);

  // A megabyte string is just a string.
  std::string big(1 << 20, 'x');
  // One MiB passes under the default limits, while with maxBytes 1000 the same text is refused.
  EXPECT_EQ(parseYaml("s: " + big + "\n").asRecord().str("s").size(), big.size());
  YamlLimits small;
  small.maxBytes = 1000;
  EXPECT_THROW(parseYaml("s: " + big, small), YamlError);

  // Bytes that are not UTF-8 text, among them directives the YAML library
  // itself loops on for ever: refused at once, saying where.
  const struct {
    std::string text;
    const char* message;
  } binary[] = {
      {std::string("%\x07\0\xe5\0ro", 7), "byte nulo (linha 1, coluna 3)"},
      {std::string("%a\xfc\xff\xff\xff\xf2"), "não está em UTF-8 (linha 1, coluna 3)"},
      {std::string("a: 1\nb: \0\n", 11), "byte nulo (linha 2, coluna 4)"},
      {"nome: Sof\xe1\n", "não está em UTF-8 (linha 1, coluna 10)"},  // Latin-1
      {"a: \xed\xa0\x80\n", "não está em UTF-8"},                     // a surrogate
      {"a: \xc0\xaf\n", "não está em UTF-8"},                          // overlong
  };
  for (const auto& b : binary) {
    try {
      parseYaml(b.text);
      ADD_FAILURE() << "no error";
    } catch (const YamlError& e) {
      EXPECT_THAT(e.what(), HasSubstr(b.message));
    }
  }
  // Valid multi-byte UTF-8, here a two-byte and a four-byte sequence, reads back unchanged.
  EXPECT_EQ(parseYaml("nome: Sofá 😀\n").asRecord().str("nome"), "Sofá 😀");
}

TEST(YamlWrite, QuotesTextsThatWouldReadBackAsSomethingElse) {
  // Each text would otherwise read as null, a boolean, a number, an indicator, a comment or a
  // document marker, or would lose its spaces or line breaks. Each must come out double-quoted and
  // read back as the same text.
  const char* quoted[] = {"",     "true", "False", "null", "~",      "12",    "-3.5", ".inf", "0x1F",
                          "yes",  "off",  "#c4673f", "- x", "[a]", "{a}",  "&a",   "*a",   "!x",
                          "|",    ">",    "'a'",  "\"a\"", "%a",  "@a",   "`a",  "a: b", "a #b",
                          " a",   "a ",   "a:",   "linha\noutra", "tab\there", "---", "..."};
  for (const char* t : quoted) {
    SCOPED_TRACE(t);
    std::string w = yamlScalar(Value(t));
    EXPECT_EQ(w.front(), '"') << w;
    EXPECT_EQ(parseYaml("k: " + w).asRecord().get("k"), Value(t));
  }
  // A colon with no space after it and a # with no space before it, as in a:b and a#b, stay plain.
  // So do non-ASCII letters and text that starts with a digit.
  const char* plain[] = {"abc", "Vaso 1", "cactos", "terracota", "a-b", "a:b", "a#b", "ação", "1a"};
  for (const char* t : plain) {
    SCOPED_TRACE(t);
    EXPECT_EQ(yamlScalar(Value(t)), t);
  }
  // Flow context: indicators inside the text need quotes.
  EXPECT_EQ(yamlScalar(Value("a,b"), false), "a,b");
  EXPECT_EQ(yamlScalar(Value("a,b"), true), "\"a,b\"");
}

TEST(YamlWrite, NumbersAreShortestExact) {
  // Numbers use the shortest text that reads back as the same double. Negative zero is written as
  // 0, and infinity and NaN use YAML's .inf and .nan.
  EXPECT_EQ(yamlScalar(Value(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(yamlScalar(Value(-1.2)), "-1.2");
  EXPECT_EQ(yamlScalar(Value(1e21)), "1e+21");
  EXPECT_EQ(yamlScalar(Value(-0.0)), "0");
  EXPECT_EQ(yamlScalar(Value(HUGE_VAL)), ".inf");
  EXPECT_EQ(yamlScalar(Value(std::nan(""))), ".nan");
}

TEST(YamlWrite, LayoutIsBlockWithFlowScalarLists) {
  // Lists of scalars are written in flow with spaces inside the brackets, while lists of records
  // or lists become block items. Empty collections are written as [] and {}, and each nesting
  // level indents by two more spaces.
  Record item{{"nome", "Vaso 1"}, {"posicao", Array{0.5, 0, -1.2}}};
  Record doc{{"versao", 1},
             {"vazio", Array{}},
             {"mapa", Record{}},
             {"objetos", Array{item, Record{{"itens", Array{item}}}}},
             {"path", Array{Array{0, 0, -1}, Array{1, 0, 0}}}};
  EXPECT_EQ(emitYaml(Value(doc)),
            "versao: 1\n"
            "vazio: []\n"
            "mapa: {}\n"
            "objetos:\n"
            "  - nome: Vaso 1\n"
            "    posicao: [ 0.5, 0, -1.2 ]\n"
            "  - itens:\n"
            "      - nome: Vaso 1\n"
            "        posicao: [ 0.5, 0, -1.2 ]\n"
            "path:\n"
            "  - [ 0, 0, -1 ]\n"
            "  - [ 1, 0, 0 ]\n");
}

TEST(YamlWrite, AnyValueTreeRoundTrips) {
  std::string longText(5000, 'a');  // never folded
  // Keys and texts include quotes, a backslash, a newline, U+2028, a key with ": " and the key
  // true, all of which must survive the round trip.
  Record doc{{"t", longText},
             {"u", "ação \"aspas\" \\ barra\n\u2028fim"},
             {"esquisita: chave", 1},
             {"true", false},
             {"n", Value()},
             {"mix", Array{1, "2", true, Value(), "a, b"}},
             {"deep", Array{Array{Array{1}}, Record{{"x", Array{}}}}}};
  std::string text = emitYaml(Value(doc));
  // The first line break must come right after "t: " and the 5000 characters, so the long text is
  // not folded onto further lines.
  EXPECT_EQ(text.find('\n'), text.find("t: ") + 3 + longText.size());
  Value back = parseYaml(text);
  // The comparison goes through serialize's canonical form, so key order and types must both
  // match.
  EXPECT_EQ(back.serialize(), Value(doc).serialize());
  // Emitting what was read must reproduce the first output byte for byte.
  EXPECT_EQ(emitYaml(back), text);
}

}  // namespace
}  // namespace mobris
