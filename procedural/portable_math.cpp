/*
 * Computes sine, cosine, tangent, their inverses, exp, log, pow and hypot in plain double
 * arithmetic, so each result depends only on the argument's bits. The trigonometric functions
 * reduce the argument by multiples of pi/2, evaluate a polynomial kernel on the remainder, and
 * choose kernel and sign from the quadrant. The inverse functions go through atan2 to atan, and
 * pow falls back on exp and log after its special cases.
 */
#include "procedural/portable_math.h"

#include <cmath>
#include <limits>
#include <utility>

// The polynomials and splitting constants are the classic minimax ones of
// the freely distributable fdlibm family; the argument reductions are the
// same in shape. Nothing here reads the processor's state beyond the default
// rounding mode.
namespace mobris::pmath {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- sine and cosine on [-pi/4, pi/4], x + y the argument (y the tail) ----

constexpr double S1 = -1.66666666666666324348e-01;
constexpr double S2 = 8.33333333332248946124e-03;
constexpr double S3 = -1.98412698298579493134e-04;
constexpr double S4 = 2.75573137070700676789e-06;
constexpr double S5 = -2.50507602534068634195e-08;
constexpr double S6 = 1.58969099521155010221e-10;

constexpr double C1 = 4.16666666666666019037e-02;
constexpr double C2 = -1.38888888888741095749e-03;
constexpr double C3 = 2.48015872894767294178e-05;
constexpr double C4 = -2.75573143513906633035e-07;
constexpr double C5 = 2.08757232129817482790e-09;
constexpr double C6 = -1.13596475577881948265e-11;

// y is the part of the argument that did not fit in x; its terms add the first-order effect of
// that tail, and direct calls pass y = 0.
double kernelSin(double x, double y) {
  const double z = x * x;
  const double w = z * z;
  const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
  const double v = z * x;
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernelCos(double x, double y) {
  const double z = x * x;
  double w = z * z;
  const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
  const double hz = 0.5 * z;
  // w is 1 - z/2 rounded; ((1 - w) - hz) adds back what that rounding lost before the small
  // polynomial term, so the leading 1 does not swamp it.
  w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// ---- reduction by pi/2 ----

constexpr double kInvPio2 = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;   // the first 33 bits of pi/2
constexpr double kPio2_2 = 6.07710050630396597660e-11;   // the next 33 bits
constexpr double kPio2_2t = 2.02226624879595063154e-21;  // pi/2 - (kPio2_1 + kPio2_2)
constexpr double kTwoPi = 6.28318530717958623200e+00;
// Beyond this the multiples of pi/2 no longer fit in 20 bits and the products
// below stop being exact.
constexpr double kReduceLimit = 823549.0;

struct Reduced {
  int quadrant;
  double hi, lo;
};

Reduced reduce(double x) {
  // Angles this large never come from geometry; fold them into one turn so
  // that they still give a deterministic, finite answer.
  if (std::fabs(x) >= kReduceLimit) x = std::fmod(x, kTwoPi);
  // n is the multiple of pi/2 nearest to x, and x - n·pi/2 is taken off in three pieces so the
  // subtraction keeps bits a single double of pi/2 would lose. Example: x = 2 gives n = 1 and a
  // remainder of about 0.4292.
  const double n = std::nearbyint(x * kInvPio2);
  const double t = x - n * kPio2_1;  // exact: n has at most 20 bits
  double w = n * kPio2_2;             // exact as well
  const double r = t - w;
  w = n * kPio2_2t - ((t - r) - w);
  const double hi = r - w;
  const double lo = (r - hi) - w;
  // Masking with 3 gives n modulo 4 for negative n too: n = -1 gives quadrant 3.
  return {static_cast<int>(n) & 3, hi, lo};
}

constexpr double kPio4 = 7.85398163397448278999e-01;

// ---- arctangent ----

constexpr double kAtanHi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                              1.57079632679489655800e+00};
constexpr double kAtanLo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                              6.12323399573676603587e-17};
constexpr double kAT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                          -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                          6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                          -3.65315727442169155270e-02, 1.62858201153657823623e-02};

constexpr double kPi = 3.1415926535897931160e+00;
constexpr double kPiLo = 1.2246467991473531772e-16;

// ---- exponential and logarithm ----

constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kExpOver = 7.09782712893383973096e+02;
constexpr double kExpUnder = -7.45133219101941108420e+02;
constexpr double P1 = 1.66666666666666019037e-01;
constexpr double P2 = -2.77777777770155933842e-03;
constexpr double P3 = 6.61375632143793436117e-05;
constexpr double P4 = -1.65339022054652515390e-06;
constexpr double P5 = 4.13813679705723846039e-08;

constexpr double Lg1 = 6.666666666666735130e-01;
constexpr double Lg2 = 3.999999999940941908e-01;
constexpr double Lg3 = 2.857142874366239149e-01;
constexpr double Lg4 = 2.222219843214978396e-01;
constexpr double Lg5 = 1.818357216161805012e-01;
constexpr double Lg6 = 1.531383769920937332e-01;
constexpr double Lg7 = 1.479819860511658591e-01;
constexpr double kSqrtHalf = 7.07106781186547524401e-01;

bool isOddInteger(double y) {
  if (std::fabs(y) >= 9007199254740992.0) return false;  // 2^53 and beyond are even
  return std::floor(y) == y && std::fmod(y, 2.0) != 0;
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return kNaN;
  // Below 2^-27 the cubic term is under half a unit in the last place, so x itself is the rounded
  // sine.
  if (std::fabs(x) <= kPio4) return std::fabs(x) < 0x1p-27 ? x : kernelSin(x, 0);
  const Reduced r = reduce(x);
  // Example: x = 2 gives quadrant 1 and remainder 0.4292, so sin(2) = cos(0.4292) ≈ 0.909; x = -2
  // gives quadrant 3 and -cos(-0.4292).
  switch (r.quadrant) {
    case 0: return kernelSin(r.hi, r.lo);
    case 1: return kernelCos(r.hi, r.lo);
    case 2: return -kernelSin(r.hi, r.lo);
    default: return -kernelCos(r.hi, r.lo);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return kNaN;
  if (std::fabs(x) <= kPio4) return std::fabs(x) < 0x1p-27 ? 1.0 : kernelCos(x, 0);
  const Reduced r = reduce(x);
  switch (r.quadrant) {
    case 0: return kernelCos(r.hi, r.lo);
    case 1: return -kernelSin(r.hi, r.lo);
    case 2: return -kernelCos(r.hi, r.lo);
    default: return kernelSin(r.hi, r.lo);
  }
}

double tan(double x) {
  if (!std::isfinite(x)) return kNaN;
  if (std::fabs(x) < 0x1p-27) return x;
  Reduced r{0, x, 0};
  if (std::fabs(x) > kPio4) r = reduce(x);
  const double s = kernelSin(r.hi, r.lo), c = kernelCos(r.hi, r.lo);
  // In odd quadrants tan(r + pi/2) is -cos(r)/sin(r), so the kernels' quotient is inverted and
  // negated.
  return (r.quadrant & 1) ? -c / s : s / c;
}

double atan(double x) {
  if (std::isnan(x)) return x;
  const double ax = std::fabs(x);
  // From 2^66 up, atan(x) differs from the last table angle, which the id 3 branch treats as pi/2,
  // by less than rounding, so that angle is returned with x's sign.
  if (ax >= 0x1p66) return std::copysign(kAtanHi[3] + kAtanLo[3], x);
  int id = -1;
  // Each branch rewrites ax by the tangent-difference formula around 0.5, 1, 1.5 or infinity, so
  // atan(ax) is that point's table angle plus atan(t) with small |t|; below 0.4375 no shift is
  // needed.
  double t = ax;
  if (ax < 0.4375) {
    if (ax < 0x1p-27) return x;
  } else if (ax < 1.1875) {
    if (ax < 0.6875) {
      id = 0;
      t = (2.0 * ax - 1.0) / (2.0 + ax);
    } else {
      id = 1;
      t = (ax - 1.0) / (ax + 1.0);
    }
  } else if (ax < 2.4375) {
    id = 2;
    t = (ax - 1.5) / (1.0 + 1.5 * ax);
  } else {
    id = 3;
    t = -1.0 / ax;
  }
  const double z = t * t;
  const double w = z * z;
  const double s1 = z * (kAT[0] + w * (kAT[2] + w * (kAT[4] + w * (kAT[6] + w * (kAT[8] + w * kAT[10])))));
  const double s2 = w * (kAT[1] + w * (kAT[3] + w * (kAT[5] + w * (kAT[7] + w * kAT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  const double a = kAtanHi[id] - ((t * (s1 + s2) - kAtanLo[id]) - t);
  return std::copysign(a, x);
}

double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (x == 1.0) return atan(y);
  const bool yNeg = std::signbit(y), xNeg = std::signbit(x);
  // Signed zeros settle these cases: y = ±0 with x = -0 or x < 0 gives ±pi, and with x = +0 or x >
  // 0 gives y itself.
  if (y == 0) return xNeg ? std::copysign(kPi, y) : y;
  if (x == 0) return std::copysign(kPi / 2, y);
  if (std::isinf(x)) {
    if (std::isinf(y)) return std::copysign(xNeg ? 3 * kPi / 4 : kPi / 4, y);
    return xNeg ? std::copysign(kPi, y) : std::copysign(0.0, y);
  }
  if (std::isinf(y)) return std::copysign(kPi / 2, y);
  // Works on |y/x| in the first quadrant and restores signs afterwards; for x < 0 the angle is pi
  // - z, with the low part of pi added back through kPiLo.
  const double z = atan(std::fabs(y / x));
  if (!xNeg) return yNeg ? -z : z;
  const double a = kPi - (z - kPiLo);
  return yNeg ? -a : a;
}

double asin(double x) {
  if (!(std::fabs(x) <= 1.0)) return kNaN;
  // (1 - x)(1 + x) keeps 1 - x² accurate near |x| = 1, where 1 - x is exact; the negated test
  // above also sends NaN to NaN.
  return atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double acos(double x) {
  if (!(std::fabs(x) <= 1.0)) return kNaN;
  return atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double exp(double x) {
  if (std::isnan(x)) return x;
  if (x > kExpOver) return kInf;
  if (x < kExpUnder) return 0.0;
  const double ax = std::fabs(x);
  if (ax < 0x1p-28) return 1.0 + x;
  double hi = x, lo = 0;
  int k = 0;
  if (ax > 0.5 * kLn2Hi) {
    // Splits x as k·ln2 + r with ln2 in two pieces; the result is e^r scaled by 2^k. Example: x =
    // 1 gives k = 1, r ≈ 0.3069, and 2·e^0.3069 ≈ 2.718.
    const double n = std::nearbyint(kInvLn2 * x);
    k = static_cast<int>(n);
    hi = x - n * kLn2Hi;
    lo = n * kLn2Lo;
    x = hi - lo;
  }
  const double t = x * x;
  const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
  const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
  return std::ldexp(y, k);
}

double log(double x) {
  if (std::isnan(x) || x < 0) return kNaN;
  if (x == 0) return -kInf;
  if (std::isinf(x)) return x;
  int k = 0;
  double m = std::frexp(x, &k);  // x = m * 2^k, m in [0.5, 1)
  // Moving m into [sqrt(1/2), sqrt(2)) keeps f = m - 1 between about -0.29 and 0.41, where the
  // series in s converges fast. Example: x = 8 gives m = 0.5, k = 4, then m = 1, k = 3, f = 0, and
  // the result is 3·ln2.
  if (m < kSqrtHalf) {
    m *= 2.0;
    k -= 1;
  }
  const double f = m - 1.0;
  const double dk = k;
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
  const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
  const double r = t2 + t1;
  const double hfsq = 0.5 * f * f;
  return dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f);
}

double pow(double x, double y) {
  // This runs before the NaN check, so pow(NaN, 0) and pow(1, NaN) are 1.
  if (y == 0 || x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return kNaN;
  if (x == 0) {
    const bool odd = isOddInteger(y);
    // A zero base keeps its sign only for odd integer exponents: pow(-0, 3) is -0, pow(-0, -3) is
    // -infinity, pow(-0, 2) is +0.
    if (y > 0) return odd ? x : 0.0;
    return odd ? std::copysign(kInf, x) : kInf;
  }
  if (std::isinf(y)) {
    const double ax = std::fabs(x);
    if (ax == 1.0) return 1.0;
    return (ax > 1.0) == (y > 0) ? kInf : 0.0;
  }
  if (std::isinf(x)) {
    const bool odd = isOddInteger(y);
    if (x > 0) return y > 0 ? kInf : 0.0;
    if (y > 0) return odd ? -kInf : kInf;
    return odd ? -0.0 : 0.0;
  }
  if (y == 0.5 && x > 0) return std::sqrt(x);
  // Example y = 5 (binary 101): result = x, base = x², then base = x⁴, then result = x·x⁴; the
  // final square is skipped, so an unneeded square cannot overflow.
  if (std::floor(y) == y && std::fabs(y) <= 64) {
    // Whole powers by squaring: exact whenever the result is representable
    // (powers of ten and of two among them), a few roundings otherwise.
    unsigned n = static_cast<unsigned>(std::fabs(y));
    double base = x, result = 1.0;
    while (n) {
      if (n & 1u) result *= base;
      n >>= 1;
      if (n) base *= base;
    }
    return y < 0 ? 1.0 / result : result;
  }
  // A negative base reaching here needs an integer y beyond ±64; the magnitude comes from exp and
  // log of -x, the sign from the parity of y.
  if (x < 0) {
    if (std::floor(y) != y) return kNaN;
    const double m = exp(y * log(-x));
    return isOddInteger(y) ? -m : m;
  }
  return exp(y * log(x));
}

double hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return kInf;
  if (std::isnan(x) || std::isnan(y)) return kNaN;
  double a = std::fabs(x), b = std::fabs(y);
  if (a < b) std::swap(a, b);
  if (a == 0) return 0.0;
  const int e = std::ilogb(a);
  // Example: a = 1e300 has exponent 996, so both sides are scaled to near 1 before squaring, where
  // a·a would otherwise overflow.
  if (e > 500 || e < -500) {
    // Scaling by a power of two is exact and keeps the squares in range.
    a = std::ldexp(a, -e);
    b = std::ldexp(b, -e);
    return std::ldexp(std::sqrt(a * a + b * b), e);
  }
  return std::sqrt(a * a + b * b);
}

}  // namespace mobris::pmath
