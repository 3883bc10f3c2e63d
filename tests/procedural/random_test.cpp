/*
 * Checks the seeded random stream: the text-to-seed hash, the exact first outputs of an Rng built
 * from a seed, that fork derives a child from the seed text alone, the draw helpers, and the
 * rounding, random-seed and trimming helpers. Each stream is rebuilt with makeRng before a check,
 * since every draw advances it and the expected numbers are its first ones.
 */
#include "procedural/random.h"
#include "procedural/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mobris {
namespace {

TEST(SeedHash, KnownVectors) {
  struct Case {
    const char* text;
    std::uint32_t hash;
  } cases[] = {
      {"abc", 1792905582u},
      {"", 167010153u},
      {"a", 519299066u},
      {"a\xC3\xA7\xC3\xA3o", 82714073u},  // "ação": four UTF-16 units
  };
  // The expected hashes pin the whole mapping, including the empty text and multibyte UTF-8 that
  // is first turned into UTF-16 units.
  for (const auto& c : cases) EXPECT_EQ(seedHash(c.text), c.hash) << c.text;
}

TEST(SeedHash, CharacterOutsideBasicPlaneCountsAsTwoUnits) {
  // A four-byte UTF-8 character becomes a surrogate pair of two units, and its hash must differ
  // from that of the three-byte character it is checked against.
  EXPECT_EQ(toUtf16("\xF0\x9F\x8C\xB1").size(), 2u);  // U+1F331
  EXPECT_NE(seedHash("\xF0\x9F\x8C\xB1"), seedHash("\xEF\xBF\xBD"));
}

TEST(Rng, FirstOutputs) {
  Rng r = makeRng("abc");
  EXPECT_EQ(r.nextU32(), 3807890421u);
  EXPECT_EQ(r.nextU32(), 2150340831u);
  EXPECT_EQ(r.nextU32(), 579508299u);
  Rng d = makeRng("abc");
  EXPECT_DOUBLE_EQ(d.next(), 0.8865935776848346);
  EXPECT_DOUBLE_EQ(d.next(), 0.5006652397569269);
  EXPECT_DOUBLE_EQ(d.next(), 0.13492729025892913);
  EXPECT_DOUBLE_EQ(makeRng("").next(), 0.9757088038604707);
  EXPECT_DOUBLE_EQ(makeRng("a").next(), 0.11000576918013394);
}

TEST(Rng, ForkIgnoresParentDraws) {
  Rng r = makeRng("abc");
  r.next();
  r.next();
  Rng f = r.fork("material");
  // The child's seed is the parent's seed text joined with a slash, so the child stream is the
  // same whatever the parent drew before.
  EXPECT_EQ(f.seed(), "abc/material");
  EXPECT_DOUBLE_EQ(f.next(), 0.4251986020244658);
  EXPECT_DOUBLE_EQ(makeRng("abc").fork("material").next(), 0.4251986020244658);
}

TEST(Rng, DrawOperationsOnFreshStreams) {
  // The expected results line up with the first draws of "abc" above, 0.8866, 0.5007 and 0.1349:
  // the high first draw gives the top of the integer range, the last of three in pick, the last
  // weighted pair and false from boolean, while 0.1349 gives the low end and true.
  EXPECT_DOUBLE_EQ(makeRng("abc").range(0.08, 0.2, 0.005), 0.185);
  Rng ints = makeRng("abc");
  EXPECT_EQ(ints.integer(3, 6), 6);
  EXPECT_EQ(ints.integer(3, 6), 5);
  EXPECT_EQ(ints.integer(3, 6), 3);
  Rng p = makeRng("abc");
  std::vector<std::string> three{"a", "b", "c"};
  EXPECT_EQ(p.pick(three), "c");
  Rng w = makeRng("abc");
  std::vector<std::pair<std::string, double>> pairs{{"x", 4}, {"y", 3}, {"z", 3}};
  EXPECT_EQ(w.weighted(pairs), "z");
  Rng b = makeRng("abc");
  EXPECT_FALSE(b.boolean());
  EXPECT_FALSE(b.boolean());
  EXPECT_TRUE(b.boolean());
}

TEST(Rng, EmptyListsGiveAnEmptyValueAndStillDrawOneNumber) {
  Rng r = makeRng("abc");
  EXPECT_EQ(r.pick(std::vector<std::string>{}), "");
  EXPECT_EQ(r.weighted(std::vector<std::pair<std::string, double>>{}), "");
  EXPECT_EQ(r.pick(std::vector<int>{}), 0);
  EXPECT_EQ(r.weighted(std::vector<std::pair<double, double>>{}), 0.0);
  // Four numbers were drawn, so the stream goes on as after four next() calls.
  Rng same = makeRng("abc");
  for (int i = 0; i < 4; ++i) same.next();
  // Each call on an empty list still consumes one draw, keeping later draws in step however many
  // lists were empty.
  EXPECT_EQ(r.nextU32(), same.nextU32());
}

TEST(Rng, WeightedWithOnlyZeroWeightsGivesTheLastValue) {
  Rng r = makeRng("abc");
  // With a total weight of 0 the draw cannot land on any value, and the last one is returned.
  EXPECT_EQ(r.weighted(std::vector<std::pair<std::string, double>>{{"x", 0}, {"y", 0}}), "y");
}

TEST(Rounding, HalvesGoUpAndCountsStayInRange) {
  EXPECT_EQ(roundHalfUp(2.5), 3);
  // Halves round toward positive infinity, so -2.5 goes to -2 while -2.6 goes to -3.
  EXPECT_EQ(roundHalfUp(-2.5), -2);
  EXPECT_EQ(roundHalfUp(-2.6), -3);
  EXPECT_DOUBLE_EQ(roundToStep(0.1725, 0.005), 0.175);
  const struct {
    double v;
    int want;
  } cases[] = {{2.5, 3}, {-7, 1}, {1e300, 12}, {std::nan(""), 1}, {-HUGE_VAL, 1}, {HUGE_VAL, 1}, {4.49, 4}};
  // roundedCount clamps into [1, 12]: -7 gives 1 and 1e300 gives 12, but NaN and both infinities
  // give 1 rather than an end chosen by sign.
  for (const auto& c : cases) EXPECT_EQ(roundedCount(c.v, 1, 12), c.want) << c.v;
}

TEST(RandomSeed, SixCharactersOfDigitsAndLowerCase) {
  for (int i = 0; i < 50; ++i) {
    std::string s = randomSeed();
    ASSERT_EQ(s.size(), 6u);
    for (char c : s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << s;
  }
}

TEST(TrimSeed, TrimsWhiteSpaceOnly) {
  EXPECT_EQ(trimSeed("  abc \t"), "abc");
  // All-blank text trims to empty, while inner spaces are kept.
  EXPECT_EQ(trimSeed("   "), "");
  EXPECT_EQ(trimSeed("a b"), "a b");
}

}  // namespace
}  // namespace mobris
