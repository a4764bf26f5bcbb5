#include "vision/VScriptResourceManager.h"

#include "os/CRuntime.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptLua.h"
#include "vision/VisError.h"
#include "vision/VisTypedEngineObject.h"

#include <lua.hpp>

#include <cmath>

// Every C function below is called from Lua, whose errors unwind with longjmp: they read and
// check their arguments into plain values first and construct no object with a destructor.

namespace
{
int AbsoluteIndex(lua_State* L, int iIndex)
{
    return (iIndex < 0 && iIndex > LUA_REGISTRYINDEX) ? lua_gettop(L) + iIndex + 1 : iIndex;
}

// The plug-in's class proxies: one per live object, weak, with the methods of its class table.
void DefaultPushObject(lua_State* L, VisTypedEngineObject_cl* pObject)
{
    LUA_PushObjectProxy(L, pObject);
}

VisTypedEngineObject_cl* DefaultGetObject(lua_State* L, int iIndex)
{
    return LUA_GetNativeObject(L, iIndex);
}

// print goes to the engine log, so script output lands where every other message does.
int ScriptPrint(lua_State* L)
{
    const int iCount = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= iCount; ++i)
    {
        if (i > 1)
            lua_pushliteral(L, "\t");
        lua_pushvalue(L, iCount + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
    }
    const int iPieces = iCount > 0 ? 2 * iCount - 1 : 0;
    if (iPieces == 0)
        lua_pushliteral(L, "");
    else
        lua_concat(L, iPieces);
    const char* szText = lua_tostring(L, -1);
    Vision::Error.SystemMessage("%s", szText ? szText : "");
    return 0;
}

// math.random over the game's own C-runtime generator: the library's version calls the host
// rand, whose sequence differs between machines. The arithmetic is in float, as the game's
// float-number script engine computed it.
int ScriptRandom(lua_State* L)
{
    const float fR = static_cast<float>(OS::Rand() % OS::RAND_MAXIMUM) / static_cast<float>(OS::RAND_MAXIMUM);
    switch (lua_gettop(L))
    {
    case 0:
        lua_pushnumber(L, fR);
        break;
    case 1:
    {
        const float fUpper = static_cast<float>(luaL_checkint(L, 1));
        luaL_argcheck(L, 1.0f <= fUpper, 1, "interval is empty");
        lua_pushnumber(L, std::floor(fR * fUpper) + 1.0f);
        break;
    }
    case 2:
    {
        const float fLower = static_cast<float>(luaL_checkint(L, 1));
        const float fUpper = static_cast<float>(luaL_checkint(L, 2));
        luaL_argcheck(L, fLower <= fUpper, 2, "interval is empty");
        lua_pushnumber(L, std::floor(fR * (fUpper - fLower + 1.0f)) + fLower);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomSeed(lua_State* L)
{
    OS::SRand(static_cast<uint32_t>(luaL_checkint(L, 1)));
    return 0;
}

int Panic(lua_State* L)
{
    const char* szMessage = lua_tostring(L, -1);
    Vision::Error.FatalError("VScriptResourceManager : Unprotected script error: %s",
                             szMessage ? szMessage : "?");
    return 0;
}

} // namespace

VScriptResourceManager& VScriptResourceManager::Instance()
{
    static VScriptResourceManager s_instance;
    return s_instance;
}

VScriptResourceManager::VScriptResourceManager()
    : m_pfnPushObject(&DefaultPushObject), m_pfnGetObject(&DefaultGetObject)
{
}

lua_State* VScriptResourceManager::GetMasterState()
{
    if (!m_pState)
    {
        m_pState = luaL_newstate();
        if (!m_pState)
        {
            Vision::Error.Warning("VScriptResourceManager : Unable to create the script state");
            return nullptr;
        }
        lua_atpanic(m_pState, &Panic);
        OpenLibraries();
    }
    return m_pState;
}

void VScriptResourceManager::OpenLibraries()
{
    lua_State* L = m_pState;
    // Only the libraries that cannot reach outside the game: scripts come with maps, and a map
    // from another player must not open files, run programs or load native code. Files are
    // read through the game's file manager, never by scripts directly.
    const lua_CFunction libraries[] = {&luaopen_base, &luaopen_table, &luaopen_string, &luaopen_math};
    for (lua_CFunction pfnOpen : libraries)
    {
        lua_pushcfunction(L, pfnOpen);
        lua_call(L, 0, 0);
    }
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &ScriptPrint);
    lua_setglobal(L, "print");

    lua_getglobal(L, "math");
    lua_pushcfunction(L, &ScriptRandom);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, &ScriptRandomSeed);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);

    LUA_OpenPlugin(L);
}

VScriptComponent* VScriptResourceManager::GetScriptComponent(VisTypedEngineObject_cl* pObject)
{
    return pObject ? pObject->GetComponentOfType<VScriptComponent>() : nullptr;
}

void VScriptResourceManager::SetObjectProxyFunctions(PushObjectFunc pfnPush, GetObjectFunc pfnGet)
{
    m_pfnPushObject = pfnPush ? pfnPush : &DefaultPushObject;
    m_pfnGetObject = pfnGet ? pfnGet : &DefaultGetObject;
}

void VScriptResourceManager::PushVector(lua_State* L, const VisVector_cl& v)
{
    LUA_CreateVector3(L, v);
}

bool VScriptResourceManager::GetVector(lua_State* L, int iIndex, VisVector_cl& v)
{
    return LUA_GetValue(L, AbsoluteIndex(L, iIndex), v);
}

VScriptResourceManager::ScopedCollectorPause::ScopedCollectorPause()
{
    VScriptResourceManager& manager = Instance();
    if (manager.m_iCollectorPauses++ == 0 && manager.m_pState)
        lua_gc(manager.m_pState, LUA_GCSTOP, 0);
}

VScriptResourceManager::ScopedCollectorPause::~ScopedCollectorPause()
{
    VScriptResourceManager& manager = Instance();
    if (--manager.m_iCollectorPauses == 0 && manager.m_pState)
        lua_gc(manager.m_pState, LUA_GCRESTART, 0);
}

void VScriptResourceManager::Reset()
{
    if (m_pState)
    {
        lua_close(m_pState);
        m_pState = nullptr;
    }
    LUA_ResetPlugin();
    ++m_iGeneration;
    m_pfnPushObject = &DefaultPushObject;
    m_pfnGetObject = &DefaultGetObject;
}

namespace Vision
{
VScriptResourceManager* GetScriptManager()
{
    return &VScriptResourceManager::Instance();
}
} // namespace Vision
