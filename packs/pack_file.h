#pragma once
// The pack file: a JSON document holding the format version (`mobpack`), the
// manifest and the pack's code. Only the shape is checked here; the code is
// run by the pack runtime.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "procedural/value.h"

namespace mobris {

// The pack API version this editor offers.
inline constexpr int kSdkVersion = 1;

// Limits on what a pack file may hold.
inline constexpr std::size_t kMaxPackFileBytes = 16u << 20;
inline constexpr std::size_t kMaxPackIdLength = 64;
inline constexpr std::size_t kMaxPackGenerators = 256;
// Deepest nesting of arrays and objects a pack file may use.
inline constexpr int kMaxPackJsonDepth = 256;

// A pack file that cannot be used; the message is shown as it is.
struct PackFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PackFile {
  Record manifest;  // every key as written, in file order
  std::string id;
  std::string code;
  double sdk = 1;
};

// Checks, in this order: the JSON, the format version, the manifest id, the
// code and the SDK version; throws PackFileError with the first failing
// check's message.
PackFile parsePackFile(std::string_view text);

// A value as it is named in a message: numbers in shortest form, texts as
// they are, anything else as compact JSON; cut to `limit` characters.
std::string describeValue(const Value& value, std::size_t limit = 200);

// The text cut to at most `limit` characters (code points), with "…" when cut.
std::string cutText(std::string_view text, std::size_t limit);

// A pack id: lower-case ASCII letters, digits and hyphens, 1 to 64 of them.
bool isPackId(std::string_view id);

// The JSON text as a value (objects keep their key order). Throws
// PackFileError("não é um arquivo .mobpack (JSON inválido)") on bad JSON or
// nesting deeper than kMaxPackJsonDepth.
Value readPackJson(std::string_view text);

}  // namespace mobris
