#pragma once
// YAML 1.2 reader (core schema) producing a tree of Values.
//
// Plain scalars resolve to null, booleans, integers and floats as the core
// schema says (.inf, -.inf and .nan included); quoted scalars are texts.
// Mapping keys become texts. Duplicate keys are an error. Anchors and aliases
// are expanded. The reader is bounded: nesting depth, total node count and
// input size have limits, so hostile input fails with a message instead of
// exhausting the stack or the memory.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "procedural/value.h"

namespace mobris {

struct YamlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct YamlLimits {
  std::size_t maxDepth = 256;          // nested collections
  std::size_t maxNodes = 1'000'000;    // values created, aliases expanded
  std::size_t maxAliasNodes = 100'000; // values created by expanding aliases
  std::size_t maxBytes = 64u << 20;    // input text
};

// Parses the first document of the text. An empty document gives a null value.
// Throws YamlError with the parser's message (line and column included).
Value parseYaml(std::string_view text, const YamlLimits& limits = {});

// Core-schema resolution of one plain scalar (exposed for the writer's quoting rule).
Value resolvePlainScalar(std::string_view text);

// True when resolvePlainScalar(text) gives a text (without building the value).
bool plainReadsAsText(std::string_view text);

}  // namespace mobris
