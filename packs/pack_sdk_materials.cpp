#include "packs/pack_sdk_support.h"

namespace mobris::sdk_support {

void addMaterialMembers(lua_State*, EditorContext*) {}

}  // namespace mobris::sdk_support
