#pragma once
// Seeded random streams. Bit-exact: every generator draws only from these,
// and the fork names it uses are part of what a seed means.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mobris {

// 32-bit hash of a seed text, computed over its UTF-16 code units.
std::uint32_t seedHash(std::string_view utf8);

// UTF-16 code units of a UTF-8 text (malformed bytes become U+FFFD).
std::u16string toUtf16(std::string_view utf8);

class Rng {
 public:
  explicit Rng(std::string seed);

  const std::string& seed() const { return seed_; }
  std::uint32_t state() const { return state_; }

  // Raw 32-bit output of one Mulberry32 step.
  std::uint32_t nextU32();
  // 0 <= u < 1.
  double next();
  // a + (b - a)·u; with a non-zero step, the multiple of step nearest to it (halves up).
  double range(double a, double b, double step = 0);
  // Integer from a to b, both included.
  int integer(int a, int b);
  // True with probability p.
  bool boolean(double p = 0.5);
  // Index floor(u × n).
  std::size_t index(std::size_t n);

  // One item, drawn with one number. An empty list still draws that number
  // (later draws do not shift) and gives a value-initialised T: an empty text, 0.
  template <class T>
  const T& pick(const std::vector<T>& list) {
    const std::size_t i = index(list.size());
    if (list.empty()) return none<T>();
    return list[i];
  }

  // (value, weight) pairs; the first value for which the running remainder
  // goes negative, else the last one (all weights zero). Draws one number; an
  // empty list gives a value-initialised T, as `pick` does.
  template <class T>
  const T& weighted(const std::vector<std::pair<T, double>>& pairs) {
    if (pairs.empty()) {
      next();
      return none<T>();
    }
    double total = 0;
    for (const auto& p : pairs) total += p.second;
    double t = next() * total;
    for (const auto& p : pairs) {
      t -= p.second;
      if (t < 0) return p.first;
    }
    return pairs.back().first;
  }

  // A new stream for the seed text "<seed>/<name>"; draws nothing from this one.
  Rng fork(std::string_view name) const;

 private:
  template <class T>
  static const T& none() {
    static const T kNone{};
    return kNone;
  }

  std::string seed_;
  std::uint32_t state_;
};

Rng makeRng(std::string_view seed);

// Seed text after trimming leading and trailing white space.
std::string trimSeed(std::string_view text);

// A fresh seed: six characters of 0-9 and a-z from the system's random source.
std::string randomSeed();

// True when the list is empty or holds the value.
template <class T, class U>
bool allowed(const std::vector<T>& list, const U& value) {
  if (list.empty()) return true;
  for (const auto& item : list)
    if (item == value) return true;
  return false;
}

}  // namespace mobris
