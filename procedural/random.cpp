/*
 * Turns seed text into reproducible number streams: toUtf16 and seedHash reduce the text to a
 * 32-bit state, and Rng advances that state once per draw, so each draw helper here spends exactly
 * one nextU32. fork makes an independent stream by hashing a longer seed text rather than drawing
 * from its parent. randomSeed alone uses a nondeterministic source.
 */
#include "procedural/random.h"

#include <random>

namespace mobris {

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto cont = [&](std::size_t j) {
    return j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80;
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    // A bad lead byte, or a lead without its continuations, consumes one byte; a complete but
    // overlong, surrogate or out-of-range sequence consumes all its bytes and yields a single
    // U+FFFD.
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // Example: U+10437 minus 0x10000 is 0x437, which gives the pair 0xD801, 0xDC37.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::uint32_t seedHash(std::string_view text) {
  const std::u16string units = toUtf16(text);
  std::uint32_t h = 1779033703u ^ static_cast<std::uint32_t>(units.size());
  for (char16_t c : units) {
    h = (h ^ static_cast<std::uint32_t>(c)) * 3432918353u;
    h = (h << 13) | (h >> 19);
  }
  h = (h ^ (h >> 16)) * 2246822507u;
  h = (h ^ (h >> 13)) * 3266489909u;
  return h ^ (h >> 16);
}

// seed_ is declared before state_, so it is initialised first and seedHash reads the moved-in
// text; hashing the parameter here would read a moved-from string.
Rng::Rng(std::string seed) : seed_(std::move(seed)), state_(seedHash(seed_)) {}

std::uint32_t Rng::nextU32() {
  state_ += 1831565813u;
  std::uint32_t s = state_;
  std::uint32_t t = (s ^ (s >> 15)) * (s | 1u);
  t = (t + ((t ^ (t >> 7)) * (t | 61u))) ^ t;
  return t ^ (t >> 14);
}

double Rng::next() { return static_cast<double>(nextU32()) / 4294967296.0; }

double Rng::range(double a, double b, double step) {
  double v = a + (b - a) * next();
  // Example: a = 0, b = 1, step = 0.25 and u = 0.6 give v = 0.6, then floor(2.9) = 2, so the
  // result is 0.5.
  if (step != 0) return std::floor(v / step + 0.5) * step;
  return v;
}

int Rng::integer(int a, int b) {
  // b - a + 1 is formed in double so wide ranges cannot overflow int, and floor rounds negative
  // values down: a = -3, b = -1, u = 0.1 give floor(-2.7) = -3.
  return static_cast<int>(std::floor(a + (static_cast<double>(b) - a + 1) * next()));
}

bool Rng::boolean(double p) { return next() < p; }

std::size_t Rng::index(std::size_t n) {
  // n = 0 gives 0 and still draws one number, which keeps pick's draw count the same for empty
  // lists.
  return static_cast<std::size_t>(std::floor(next() * static_cast<double>(n)));
}

Rng Rng::fork(std::string_view name) const {
  std::string s = seed_;
  s += '/';
  s += name;
  // The child is hashed from its own text, so its stream does not depend on how many numbers the
  // parent has drawn.
  return Rng(std::move(s));
}

Rng makeRng(std::string_view seed) { return Rng(std::string(seed)); }

std::string trimSeed(std::string_view text) {
  auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t a = 0, b = text.size();
  while (a < b && isSpace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && isSpace(static_cast<unsigned char>(text[b - 1]))) --b;
  return std::string(text.substr(a, b - a));
}

std::string randomSeed() {
  static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::random_device device;
  // Bounds 0 to 35 cover the 36 digits and letters and leave out the array's terminating null.
  std::uniform_int_distribution<int> dist(0, 35);
  std::string s(6, '0');
  for (char& c : s) c = kAlphabet[dist(device)];
  return s;
}

}  // namespace mobris
