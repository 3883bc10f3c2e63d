#pragma once
// UTF-8 checks for texts that arrive from outside (files, headers,
// environment, the output of another program).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mobris {

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlongs, surrogates and values past U+10FFFF included); none when all are.
std::optional<std::size_t> firstNonUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isUtf8Text(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

}  // namespace mobris
