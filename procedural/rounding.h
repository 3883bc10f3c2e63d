#pragma once
// Rounding as the generators' formulas use it: halves always go up (towards
// +infinity), as JavaScript's Math.round does, never away from zero as
// std::round does. Seeds and meshes depend on this, so every builder shares
// these helpers.
#include <algorithm>
#include <cmath>

namespace mobris {

// floor(v + 0.5): 2.5 gives 3, -2.5 gives -2.
inline double roundHalfUp(double v) { return std::floor(v + 0.5); }

// The multiple of step nearest to v, halves going up.
inline double roundToStep(double v, double step) { return roundHalfUp(v / step) * step; }

// A count from a config number: rounded (halves up) and kept within [lo, hi];
// anything that is not a finite number gives lo.
inline int roundedCount(double v, int lo, int hi) {
  if (!std::isfinite(v)) return lo;
  return static_cast<int>(std::clamp(roundHalfUp(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace mobris
