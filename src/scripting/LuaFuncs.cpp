#include "scripting/LuaFuncs.h"

#include "vision/VScriptResourceManager.h"

namespace TorvaneBase
{
bool LuaFuncs::Init()
{
    VScriptResourceManager* pScriptManager = Vision::GetScriptManager();
    return pScriptManager && pScriptManager->GetMasterState() != nullptr;
}
} // namespace TorvaneBase
