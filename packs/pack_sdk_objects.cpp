#include "packs/pack_sdk_support.h"

namespace mobris::sdk_support {

void addObjectMembers(lua_State*, EditorContext*) {}

void addLibsMembers(lua_State*, EditorContext*) {}

}  // namespace mobris::sdk_support
