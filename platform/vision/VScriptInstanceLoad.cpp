// VScriptInstance: its environment, made by loading a script or by running a chunk compiled once
// for many instances, and let go when the instance dies.

#include "vision/VScriptInstance.h"

#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>

#include <algorithm>
#include <string>

namespace
{
// Reads the message without popping it. The pointer belongs to the string on the stack, so callers
// must use it before they pop. lua_tostring gives null for a value that is neither string nor
// number, such as a table passed to error().
const char* ErrorText(lua_State* L)
{
    const char* szMessage = lua_tostring(L, -1);
    return szMessage ? szMessage : "(error object is not a string)";
}
} // namespace

VScriptInstance::~VScriptInstance()
{
    ForgetFunctions();
    // The generation check inside IsAlive matters here: after the master state was closed and
    // opened again, the same reference number could belong to another value.
    if (IsAlive())
        luaL_unref(VScriptResourceManager::Instance().GetMasterState(), LUA_REGISTRYINDEX, m_iEnvRef);
}

bool VScriptInstance::LoadScript(const char* szFileName, const char* pSource, size_t iLength)
{
    const int iChunkRef = CompileScript(szFileName, pSource, iLength);
    if (iChunkRef < 0)
    {
        // A text that does not compile also ends the script loaded before it: the old environment
        // is released and IsAlive turns false.
        ForgetFunctions();
        if (IsAlive())
            luaL_unref(VScriptResourceManager::Instance().GetMasterState(), LUA_REGISTRYINDEX, m_iEnvRef);
        m_iEnvRef = -1;
        m_sFileName = szFileName ? szFileName : "";
        return false;
    }
    const bool bLoaded = RunCompiledScript(szFileName, iChunkRef);
    ReleaseCompiledScript(iChunkRef);
    return bLoaded;
}

int VScriptInstance::CompileScript(const char* szFileName, const char* pSource, size_t iLength)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L)
        return -1;
    // The leading "@" tells Lua the chunk name is a file name, so messages read "file:line: ...".
    const std::string sChunkName = std::string("@") + (szFileName ? szFileName : "");
    if (VScriptResourceManager::LoadText(L, pSource ? pSource : "", pSource ? iLength : 0,
                                         sChunkName.c_str()) != 0)
    {
        Vision::Error.Warning("VScriptInstance : Failed to load script '%s': %s",
                              szFileName ? szFileName : "", ErrorText(L));
        lua_pop(L, 1);
        return -1;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void VScriptInstance::ReleaseCompiledScript(int iChunkRef)
{
    VScriptResourceManager& manager = VScriptResourceManager::Instance();
    if (iChunkRef >= 0 && manager.HasMasterState())
        luaL_unref(manager.GetMasterState(), LUA_REGISTRYINDEX, iChunkRef);
}

bool VScriptInstance::RunCompiledScript(const char* szFileName, int iChunkRef, int iGlobals)
{
    VScriptResourceManager& manager = VScriptResourceManager::Instance();
    lua_State* L = manager.GetMasterState();
    if (!L)
        return false;
    ForgetFunctions();
    if (IsAlive())
        luaL_unref(L, LUA_REGISTRYINDEX, m_iEnvRef);
    // Stays -1 while the main chunk runs, so IsAlive is false until the run has succeeded, and
    // remains false on every failure below.
    m_iEnvRef = -1;
    ++m_iEnvSerial;
    m_sFileName = szFileName ? szFileName : "";

    const int iBase = lua_gettop(L);
    // The environment: writes stay here, reads fall through to the shared globals.
    lua_createtable(L, 0, std::clamp(iGlobals, 0, MAX_PRESIZED_GLOBALS));
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0); // not the script's to change (see VScriptLua.h)
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);

    // A reference of -1 yields nil here, which the type check turns away.
    lua_rawgeti(L, LUA_REGISTRYINDEX, iChunkRef);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, iBase);
        return false;
    }
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    int iStatus;
    {
        VScriptResourceManager::ScopedGuardedCall guard;
        // Takes the chunk off the stack and, on success, leaves the environment on top for
        // luaL_ref below.
        iStatus = lua_pcall(L, 0, 0, 0);
    }
    if (iStatus != 0)
    {
        Vision::Error.Warning("VScriptInstance : Error running script '%s': %s", m_sFileName.c_str(),
                              VScriptResourceManager::DescribeError(L, iStatus).c_str());
        lua_settop(L, iBase);
        return false;
    }
    m_iEnvRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_iGeneration = manager.GetStateGeneration();
    lua_settop(L, iBase);
    return m_iEnvRef >= 0;
}

// lua_next ignores the metatable, so only the script's own globals count, functions included. A
// chunk that sets two variables and defines one function gives 3.
int VScriptInstance::CountGlobals() const
{
    if (!IsAlive())
        return 0;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_iEnvRef);
    int iCount = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        ++iCount;
        // Drops the value but keeps the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return iCount;
}
