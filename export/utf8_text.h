#pragma once
// UTF-8 checks for texts that arrive from outside (headers, environment,
// the output of another program).
#include <string>
#include <string_view>

namespace mobris {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isUtf8Text(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

}  // namespace mobris
