// Pack files as others may write them: any text goes through the pack file
// reader and, when that accepts it, through the loader into a fresh editor
// (the built-in pack registered) with a small Lua budget. Whatever the pack
// registers is then rolled, built at the lowest detail and asked for its
// materials. Nothing may crash, hang or leak; every refusal is an exception
// carrying a message for the user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "core/registry.h"
#include "generators/essentials.h"
#include "packs/pack_file.h"
#include "packs/pack_loader.h"

namespace {

// Enough for the smallest packs to load and build, small enough that a
// hostile one runs out within a few milliseconds.
mobris::PackLimits tinyLimits() {
  mobris::PackLimits limits;
  limits.memory = 4u << 20;
  limits.instructions = 200'000;
  return limits;
}

// A refusal must say something the user can read.
void checkMessage(const std::exception& e) {
  if (std::string(e.what()).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mobris;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    parsePackFile(text);
  } catch (const PackFileError& e) {
    checkMessage(e);
    return 0;
  }

  EditorContext context;
  registerEssentials(context);
  LoadOptions options;
  options.limits = tinyLimits();
  PackManifest manifest;
  try {
    manifest = loadPack(context, text, options);
  } catch (const std::exception& e) {
    checkMessage(e);
    return 0;
  }

  std::vector<GeneratorPtr> kinds;
  for (const GeneratorPtr& g : context.registry.generators())
    if (g->pack == manifest.id) kinds.push_back(g);
  for (const GeneratorPtr& g : kinds) {
    try {
      if (!g->create) continue;
      ObjectPtr object = g->create(std::string("fuzz"));
      if (!object) std::abort();
      const Quality quality{0.3, 0.0, false};
      if (g->build) g->build(object->config(), quality);
      if (g->shapeKey) g->shapeKey(object->config(), quality);
      if (g->mats) g->mats(object->config());
    } catch (const std::exception& e) {
      checkMessage(e);
    }
  }
  context.registry.unregisterPack(manifest.id);
  return 0;
}
