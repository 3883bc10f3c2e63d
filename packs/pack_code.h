#pragma once
// Running a pack's code: the pack descriptor it hands back, its generators
// made native (each call into the script goes through the pack's runtime).
#include <memory>
#include <string>

#include "core/registry.h"
#include "packs/pack_runtime.h"
#include "procedural/value.h"

namespace mobris {

struct PackCode {
  PackDescriptor descriptor;
  Record manifest;  // the pack file's manifest, every key
  std::shared_ptr<PackRuntime> runtime;
};

// Runs the code once with the pack API bound to `mobris` and reads
// `__mobpack` (or its `default`). Throws PackRunError with the message the
// user sees: the code's own error, "o código do pacote não devolveu
// geradores", or "o código é do pacote "{code id}", o manifesto diz "{id}"".
// `context` is the editor the generators' objects belong to.
PackCode runPackCode(const std::string& code, const Record& manifest, EditorContext& context,
                     PackLimits limits = {});

}  // namespace mobris
