/*
 * Checks and repairs UTF-8 text. sequenceAt measures the sequence at one offset, and firstNonUtf8
 * and utf8Lossy step through the text by the lengths it returns. On a bad sequence firstNonUtf8
 * stops at its offset, while utf8Lossy writes one replacement character and skips the ill-formed
 * prefix.
 */
#include "procedural/utf8_text.h"

namespace mobris {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of
// the maximal ill-formed prefix (at least 1).
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& bad) {
  auto b = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    // E0 and F0 raise the floor of the second byte to reject overlong forms. ED caps it below the
    // surrogates, and F4 caps it at U+10FFFF. C0, C1 and F5 and above fall to the else branch with
    // bad = 1.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    auto c = static_cast<unsigned char>(s[i + k]);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      // Only the k bytes already accepted form the bad prefix. For E2 41, just the E2 is replaced,
      // and 41 is read again as ASCII.
      bad = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

std::optional<std::size_t> firstNonUtf8(std::string_view s) {
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    std::size_t len = sequenceAt(s, i, bad);
    if (len == 0) return i;
    i += len;
  }
  return std::nullopt;
}

bool isUtf8Text(std::string_view s) { return !firstNonUtf8(s); }

std::string utf8Lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    std::size_t len = sequenceAt(s, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace mobris
