// The portable elementary functions against the C library: within a couple
// of units in the last place over the ranges geometry uses, the C standard's
// special values, and whole powers that are exact.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "procedural/portable_math.h"

namespace mobris {
namespace {

// Distance in representable doubles between two finite values.
std::uint64_t ulps(double a, double b) {
  // Maps each double to a signed integer that grows with the value: a non-negative bit pattern
  // stays as it is, and a negative pattern, whose sign bit makes it negative as an int64, becomes
  // minus its magnitude bits. So -0.0 (0x8000000000000000) and +0.0 both give 0, and the smallest
  // negative subnormal (bits ending in 1) gives -1, one step below zero.
  auto key = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? std::int64_t(0x8000000000000000ull - std::uint64_t(bits)) : bits;
  };
  const std::int64_t ka = key(a), kb = key(b);
  // The absolute difference of the two keys counts the doubles between them, so ulps(x, x) is 0
  // and ulps(-0.0, 0.0) is 0 as well.
  return ka > kb ? std::uint64_t(ka - kb) : std::uint64_t(kb - ka);
}

// A fixed stream of numbers, so that every run checks the same arguments.
struct Stream {
  std::uint64_t s = 0x9e3779b97f4a7c15ull;
  double next(double lo, double hi) {
    // Three shift-and-xor steps scramble the state; each step is invertible, so a non-zero state
    // never becomes zero.
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    // The top 53 bits times 2^-53 give a fraction in [0, 1) with each step exactly representable;
    // a fraction of 0.5 with lo -100 and hi 100 gives 0.
    return lo + (hi - lo) * double(s >> 11) * 0x1p-53;
  }
};

TEST(PortableMath, AgreesWithTheCLibraryWithinAFewUnitsInTheLastPlace) {
  using One = std::function<double(double)>;
  struct Case {
    const char* name;
    One ours, reference;
    double lo, hi;
    std::uint64_t maxUlps;
  };
  // The far ranges reach 8e5, well beyond a few periods of sine and cosine; tan stops at ±1.5,
  // short of its pole near 1.5708.
  const Case cases[] = {
      {"sin small", pmath::sin, [](double x) { return std::sin(x); }, -0.8, 0.8, 1},
      {"sin", pmath::sin, [](double x) { return std::sin(x); }, -100, 100, 2},
      {"sin far", pmath::sin, [](double x) { return std::sin(x); }, 1e4, 8e5, 2},
      {"cos", pmath::cos, [](double x) { return std::cos(x); }, -100, 100, 2},
      {"cos far", pmath::cos, [](double x) { return std::cos(x); }, -8e5, -1e4, 2},
      {"tan", pmath::tan, [](double x) { return std::tan(x); }, -1.5, 1.5, 3},
      {"atan", pmath::atan, [](double x) { return std::atan(x); }, -20, 20, 2},
      {"asin", pmath::asin, [](double x) { return std::asin(x); }, -1, 1, 3},
      {"acos", pmath::acos, [](double x) { return std::acos(x); }, -1, 1, 3},
      {"exp", pmath::exp, [](double x) { return std::exp(x); }, -700, 700, 2},
      {"exp small", pmath::exp, [](double x) { return std::exp(x); }, -0.4, 0.4, 1},
      {"log", pmath::log, [](double x) { return std::log(x); }, 1e-300, 1e300, 2},
      {"log near one", pmath::log, [](double x) { return std::log(x); }, 0.5, 2, 2},
  };
  for (const Case& c : cases) {
    // A fresh Stream per case gives every case the same fractions, only scaled into its own range.
    Stream stream;
    std::uint64_t worst = 0;
    double at = 0;
    for (int i = 0; i < 100000; ++i) {
      const double x = stream.next(c.lo, c.hi);
      const std::uint64_t d = ulps(c.ours(x), c.reference(x));
      // Keeps the argument of the largest error, printed as a hex float on failure so the exact
      // double can be fed back in.
      if (d > worst) worst = d, at = x;
    }
    EXPECT_LE(worst, c.maxUlps) << c.name << " at " << std::hexfloat << at;
  }
}

TEST(PortableMath, TwoArgumentFunctionsAgreeWithTheCLibrary) {
  Stream stream;
  std::uint64_t atan2Worst = 0, hypotWorst = 0;
  double powWorst = 0;
  for (int i = 0; i < 100000; ++i) {
    // Each iteration takes four draws from the one stream, so the pow arguments follow on from the
    // atan2 ones.
    const double y = stream.next(-50, 50), x = stream.next(-50, 50);
    atan2Worst = std::max(atan2Worst, ulps(pmath::atan2(y, x), std::atan2(y, x)));
    hypotWorst = std::max(hypotWorst, ulps(pmath::hypot(x, y), std::hypot(x, y)));
    const double base = stream.next(1e-3, 40), power = stream.next(-8, 8);
    // pow is judged by relative error rather than by units in the last place; 1e-14 is about 45
    // steps of 2^-52.
    powWorst = std::max(powWorst, std::fabs(pmath::pow(base, power) / std::pow(base, power) - 1));
  }
  EXPECT_LE(atan2Worst, 2u);
  EXPECT_LE(hypotWorst, 1u);
  EXPECT_LT(powWorst, 1e-14);
  // Far from 1 the squares are scaled: no overflow, no underflow.
  EXPECT_LE(ulps(pmath::hypot(3e300, 4e300), std::hypot(3e300, 4e300)), 1u);
  EXPECT_LE(ulps(pmath::hypot(3e-300, 4e-300), std::hypot(3e-300, 4e-300)), 1u);
  // Scaling by a power of two is exact, so the result must equal the rounded sqrt(2) times 2^600
  // with no error at all.
  EXPECT_EQ(pmath::hypot(0x1p600, 0x1p600), 0x1p600 * std::sqrt(2.0));
}

TEST(PortableMath, SpecialValuesFollowTheCStandard) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double got, expected;
  };
  const Case cases[] = {
      {"sin(-0)", pmath::sin(-0.0), -0.0},      {"cos(0)", pmath::cos(0.0), 1.0},
      {"tan(-0)", pmath::tan(-0.0), -0.0},      {"sin(inf)", pmath::sin(inf), nan},
      {"cos(nan)", pmath::cos(nan), nan},       {"atan(inf)", pmath::atan(inf), M_PI / 2},
      {"atan2(0, -1)", pmath::atan2(0.0, -1.0), M_PI},
      {"atan2(-0, -1)", pmath::atan2(-0.0, -1.0), -M_PI},
      {"atan2(-0, 1)", pmath::atan2(-0.0, 1.0), -0.0},
      {"atan2(1, 0)", pmath::atan2(1.0, 0.0), M_PI / 2},
      {"atan2(-inf, -inf)", pmath::atan2(-inf, -inf), -3 * M_PI / 4},
      {"asin(1)", pmath::asin(1.0), M_PI / 2},  {"acos(-1)", pmath::acos(-1.0), M_PI},
      {"acos(1)", pmath::acos(1.0), 0.0},       {"asin(1.5)", pmath::asin(1.5), nan},
      {"exp(-inf)", pmath::exp(-inf), 0.0},     {"exp(800)", pmath::exp(800), inf},
      {"exp(0)", pmath::exp(0.0), 1.0},         {"log(0)", pmath::log(0.0), -inf},
      {"log(-1)", pmath::log(-1.0), nan},       {"log(1)", pmath::log(1.0), 0.0},
      {"pow(0, 0)", pmath::pow(0.0, 0.0), 1.0}, {"pow(nan, 0)", pmath::pow(nan, 0.0), 1.0},
      {"pow(-0, -3)", pmath::pow(-0.0, -3.0), -inf},
      {"pow(-2, 0.5)", pmath::pow(-2.0, 0.5), nan},
      {"pow(0.5, inf)", pmath::pow(0.5, inf), 0.0},
      {"pow(-inf, 3)", pmath::pow(-inf, 3.0), -inf},
      {"hypot(nan, inf)", pmath::hypot(nan, inf), inf},
  };
  for (const Case& c : cases) {
    // NaN never compares equal, so a NaN expectation only checks that the result is a NaN.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(c.got)) << c.what;
    } else {
      EXPECT_EQ(c.got, c.expected) << c.what;
      // EXPECT_EQ counts -0.0 equal to 0.0, so the sign bit is checked on its own to catch cases
      // such as sin(-0) and atan2(-0, 1).
      EXPECT_EQ(std::signbit(c.got), std::signbit(c.expected)) << c.what;
    }
  }
}

TEST(PortableMath, WholePowersThatFitAreExact) {
  // 5^22 is below 2^53, so 10^n for n up to 22 is an exact double; for negative n the check is
  // equality with the library's rounded result.
  for (int n = -22; n <= 22; ++n) EXPECT_EQ(pmath::pow(10.0, n), std::pow(10.0, n)) << n;
  // ldexp builds 2^n exactly, so any rounding by pmath::pow on these whole powers of two fails the
  // check.
  for (int n = -60; n <= 60; ++n) EXPECT_EQ(pmath::pow(2.0, n), std::ldexp(1.0, n)) << n;
  EXPECT_EQ(pmath::pow(-3.0, 3.0), -27.0);
  EXPECT_EQ(pmath::pow(1.5, 2.0), 2.25);
}

}  // namespace
}  // namespace mobris
