#pragma once
// Bounds on how long one operation may take in a test are there to catch runaway
// work (a hang, an unbounded loop), not to measure speed. Unoptimised or
// instrumented builds run many times slower, so they get a wider bound.

namespace mobris::test {

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
inline constexpr double kTimeBoundFactor = 15.0;
#else
inline constexpr double kTimeBoundFactor = 1.0;
#endif

}  // namespace mobris::test
