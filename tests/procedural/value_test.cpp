/*
 * Tests the value model: formatNumber's shortest round-trip text for doubles, Record's ordered
 * keys and in-place merge, and Value's serialisation and equality. Equality is checked against its
 * rule on every pair of a mixed set: same type and same serialised text.
 */
#include "procedural/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mobris {
namespace {

TEST(FormatNumber, ShortestRoundTripInScriptForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},           {-0.0, "0"},          {1, "1"},
      {-2.5, "-2.5"},     {0.1, "0.1"},         {0.185, "0.185"},
      {1e21, "1e+21"},    {123456789012345680000.0, "123456789012345680000"},
      {1e-7, "1e-7"},     {1.5e-7, "1.5e-7"},   {0.000001, "0.000001"},
      {0.1 + 0.2, "0.30000000000000004"},       {100, "100"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  // Negative zero prints as 0, exponent form is used from 1e21 up and below 1e-6, and the digits
  // are the fewest that read back to the same double, as 0.30000000000000004 shows.
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.v), c.text) << c.v;
  EXPECT_EQ(formatNumber(std::nan("")), "NaN");
}

TEST(Record, KeepsInsertionOrderAndMergesInPlace) {
  Record r{{"b", 1}, {"a", "x"}};
  r.set("c", true);
  // Setting an existing key keeps its place, so b stays first with the new value 2.
  r.set("b", 2);
  EXPECT_EQ(Value(r).serialize(), R"({"b":2,"a":"x","c":true})");
  // merge overwrites a in place and appends the new key d at the end.
  r.merge(Record{{"a", "y"}, {"d", Array{Value(1), Value(0.5)}}});
  EXPECT_EQ(Value(r).serialize(), R"({"b":2,"a":"y","c":true,"d":[1,0.5]})");
  EXPECT_TRUE(r.erase("a"));
  EXPECT_FALSE(r.has("a"));
  EXPECT_EQ(r.num("b"), 2);
  // str returns the given fallback for a missing key.
  EXPECT_EQ(r.str("missing", "z"), "z");
}

TEST(Value, ComparesBySerialisedForm) {
  EXPECT_EQ(Value(Array{1, 2}), Value(Array{1.0, 2.0}));
  EXPECT_NE(Value(1), Value("1"));
  // The same pairs in another order serialise differently, so the records are unequal.
  EXPECT_NE(Value(Record{{"a", 1}, {"b", 2}}), Value(Record{{"b", 2}, {"a", 1}}));
  EXPECT_EQ(Value("a\"\n").serialize(), "\"a\\\"\\n\"");
  // NaN has no text form of its own and serialises as null.
  EXPECT_EQ(Value(std::nan("")).serialize(), "null");
}

TEST(Value, EqualityAgreesWithTheSerialisedFormEverywhere) {
  const double inf = std::numeric_limits<double>::infinity();
  // The set puts values that may serialise alike but differ in type side by side, such as Value()
  // and a NaN, which serialises as null.
  const Value values[] = {
      Value(),
      Value(true),
      Value(false),
      Value(0.0),
      Value(-0.0),
      Value(1),
      Value(0.1 + 0.2),
      Value(0.3),
      Value(std::nan("")),
      Value(inf),
      Value(-inf),
      Value::exactInteger("12345678901234567890"),
      Value(12345678901234567890.0),
      Value::exactInteger("7"),
      Value(7),
      Value(""),
      Value("null"),
      Value("a\"b"),
      Value(Array{}),
      Value(Array{1, Value()}),
      Value(Array{1, std::nan("")}),
      Value(Array{1, inf}),
      Value(Array{Value(Array{1}), 2}),
      Value(Record{}),
      Value(Record{{"a", 1}, {"b", 2}}),
      Value(Record{{"b", 2}, {"a", 1}}),
      Value(Record{{"a", 1}, {"b", Value()}}),
      Value(Record{{"a", 1}, {"b", -inf}}),
      Value(Record{{"a", 1}}),
      Value(Record{{"a", Value(Record{{"x", 0.0}})}}),
      Value(Record{{"a", Value(Record{{"x", -0.0}})}}),
  };
  for (const Value& a : values)
    for (const Value& b : values) {
      // The top level tells a null from a number; inside arrays and records
      // only the written form counts.
      const bool expected = a.type() == b.type() && a.serialize() == b.serialize();
      EXPECT_EQ(a == b, expected) << a.serialize() << " vs " << b.serialize();
      // Comparing the records themselves skips the type check and follows the serialised text
      // alone.
      if (a.isRecord() && b.isRecord())
        EXPECT_EQ(a.asRecord() == b.asRecord(), a.serialize() == b.serialize()) << a.serialize() << " vs " << b.serialize();
    }
}

}  // namespace
}  // namespace mobris
