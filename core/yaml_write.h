#pragma once
// Block-style YAML writer for the scene file layout: two-space indentation,
// sequences of scalars in flow style with a blank inside the brackets
// ("[ 0.5, 0, -1.2 ]", "[]"), no line folding, texts double-quoted only when
// a plain scalar would read back as another type or is not allowed plain.
#include <string>
#include <string_view>

#include "procedural/value.h"

namespace mobris {

// The document body for a record or an array (a scalar root gives one line).
std::string emitYaml(const Value& root);
// The same text, appended to out.
void appendYaml(std::string& out, const Value& root);

// Pieces of a block map for writers that do not build the whole tree, giving
// the same text as emitYaml: "key:" at the indentation (none right after a
// list's "- "), then the value, inline (" value\n") or as a nested block
// indented by two more.
void appendYamlKey(std::string& out, std::string_view key, int indent, bool afterDash = false);
void appendYamlValue(std::string& out, const Value& value, int indent);
// The same as appendYamlValue(out, Value(text), indent), without the copy.
void appendYamlText(std::string& out, std::string_view text);

// One scalar as written (numbers shortest exact, .inf/.nan for the non-finite).
std::string yamlScalar(const Value& v, bool inFlow = false);

// True when the text cannot be written as a plain scalar in that context.
bool yamlNeedsQuotes(std::string_view text, bool inFlow = false);

// Double-quoted form with YAML escapes.
std::string yamlQuote(std::string_view text);

}  // namespace mobris
