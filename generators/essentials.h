#pragma once
// The built-in pack "essentials": the kinds that come with the editor.
#include "core/registry.h"

namespace mobris {

// The descriptor of the built-in pack. Generators capture the context (for
// pickSeed and the current pools), which must outlive them.
PackDescriptor essentialsPack(EditorContext& context);

// Registers the built-in pack (source "embutido").
void registerEssentials(EditorContext& context);

}  // namespace mobris
