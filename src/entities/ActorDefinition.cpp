/*
 * Extends two steps of the base definition, reading the XML element and registering the script
 * table. Each override runs the base version first and then adds its own part.
 */
#include "entities/ActorDefinition.h"

#include "framework/LibraryStartup.h"
#include "nimbral/LuaFuncs.h"
#include "vision/VScriptResourceManager.h"

#include <lua.hpp>
#include <tinyxml2.h>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ActorDefinition, GameEntityDefinition, &g_TorvaneModule)

void ActorDefinition::LoadFromXML(const tinyxml2::XMLElement* pElement)
{
    GameEntityDefinition::LoadFromXML(pElement);
    if (!pElement)
        return;
    if (const tinyxml2::XMLElement* pJob = pElement->FirstChildElement("job"))
    {
        int iPriority = 0;
        // The query goes into a local, so a failed one leaves the priority as it was.
        if (pJob->QueryIntAttribute("priority", &iPriority) == tinyxml2::XML_SUCCESS)
            m_iJobPriority = iPriority;
    }
}

void ActorDefinition::RegisterScriptTable()
{
    GameEntityDefinition::RegisterScriptTable();
    if (GetName().empty())
        return;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L)
        return;
    lua_getglobal(L, GetName().c_str());
    if (!lua_isnil(L, -1))
        Nimbral::LuaFuncs::CreateTable(L, "Chores");
    // lua_getglobal pushes a value even for an unknown name, so the pop is due on both paths.
    lua_pop(L, 1);
}
} // namespace TorvaneBase
