#pragma once
// Reads typed values off the fuzzer's bytes. Numbers come out as ordinary
// values most of the time and as the values that break careless code (NaN,
// infinities, zero, negative, huge, tiny) the rest; running out of bytes
// gives zeros, so every input decodes to something.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace mobris::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  // 0 .. n-1 (n > 0).
  std::size_t below(std::size_t n) { return n ? u16() % n : 0; }

  // A number for a field whose sensible range is [lo, hi].
  double number(double lo, double hi) {
    static constexpr double kOdd[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      0.0,
                                      -1.0,
                                      1e9,
                                      -1e9,
                                      1e300,
                                      1e-300,
                                      std::numeric_limits<double>::denorm_min()};
    const std::uint8_t kind = byte();
    if (kind < 40) return kOdd[kind % (sizeof kOdd / sizeof kOdd[0])];
    if (kind < 60) {  // any bit pattern
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    return lo + (hi - lo) * (u16() / 65535.0);
  }

  // An ordinary number in [lo, hi].
  double within(double lo, double hi) { return lo + (hi - lo) * (u16() / 65535.0); }

  std::string text(std::size_t most) {
    const std::size_t n = below(most + 1);
    std::string s;
    for (std::size_t i = 0; i < n && !empty(); ++i) s += static_cast<char>(byte());
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace mobris::fuzz
