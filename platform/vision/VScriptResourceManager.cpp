#include "vision/VScriptResourceManager.h"

#include "os/CRuntime.h"
#include "vision/VScriptComponent.h"
#include "vision/VisError.h"
#include "vision/VisTypedEngineObject.h"

#include <lua.hpp>

#include <cmath>

// Every C function below is called from Lua, whose errors unwind with longjmp: they read and
// check their arguments into plain values first and construct no object with a destructor.

namespace
{
// Registry key of the default object proxy's metatable.
const char* const OBJECT_REF_METATABLE = "VScriptObjectRef";

int AbsoluteIndex(lua_State* L, int iIndex)
{
    return (iIndex < 0 && iIndex > LUA_REGISTRYINDEX) ? lua_gettop(L) + iIndex + 1 : iIndex;
}

VWeakRefBlock** ToObjectRef(lua_State* L, int iIndex)
{
    iIndex = AbsoluteIndex(L, iIndex);
    void* pMemory = lua_touserdata(L, iIndex);
    if (!pMemory || lua_islightuserdata(L, iIndex) || !lua_getmetatable(L, iIndex))
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, OBJECT_REF_METATABLE);
    const bool bOurs = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return bOurs ? static_cast<VWeakRefBlock**>(pMemory) : nullptr;
}

void DefaultPushObject(lua_State* L, VisTypedEngineObject_cl* pObject)
{
    if (!pObject)
    {
        lua_pushnil(L);
        return;
    }
    // The userdata is made before the reference is taken, so an allocation error leaks nothing.
    auto** ppBlock = static_cast<VWeakRefBlock**>(lua_newuserdata(L, sizeof(VWeakRefBlock*)));
    *ppBlock = nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, OBJECT_REF_METATABLE);
    lua_setmetatable(L, -2);
    VWeakRefBlock* pBlock = pObject->GetWeakRefBlock();
    pBlock->AddRef();
    *ppBlock = pBlock;
}

VisTypedEngineObject_cl* DefaultGetObject(lua_State* L, int iIndex)
{
    VWeakRefBlock** ppBlock = ToObjectRef(L, iIndex);
    if (!ppBlock || !*ppBlock)
        return nullptr;
    return static_cast<VisTypedEngineObject_cl*>((*ppBlock)->m_pObject);
}

int ObjectRefGc(lua_State* L)
{
    VWeakRefBlock** ppBlock = ToObjectRef(L, 1);
    if (ppBlock && *ppBlock)
    {
        (*ppBlock)->Release();
        *ppBlock = nullptr;
    }
    return 0;
}

// Two proxies of one object are equal; two of dead objects are not.
int ObjectRefEq(lua_State* L)
{
    VisTypedEngineObject_cl* pA = DefaultGetObject(L, 1);
    VisTypedEngineObject_cl* pB = DefaultGetObject(L, 2);
    lua_pushboolean(L, pA != nullptr && pA == pB);
    return 1;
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

bool RawGetNumber(lua_State* L, int iTable, const char* szKey, float& fOut)
{
    lua_pushstring(L, szKey);
    lua_rawget(L, iTable);
    const bool bNumber = lua_type(L, -1) == LUA_TNUMBER;
    if (bNumber)
        fOut = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return bNumber;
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

    luaL_newmetatable(L, OBJECT_REF_METATABLE);
    lua_pushcfunction(L, &ObjectRefGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &ObjectRefEq);
    lua_setfield(L, -2, "__eq");
    lua_pushliteral(L, "VisTypedEngineObject_cl");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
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
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, v.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, v.z);
    lua_setfield(L, -2, "z");
}

bool VScriptResourceManager::GetVector(lua_State* L, int iIndex, VisVector_cl& v)
{
    iIndex = AbsoluteIndex(L, iIndex);
    if (lua_type(L, iIndex) != LUA_TTABLE)
        return false;
    VisVector_cl read;
    if (!RawGetNumber(L, iIndex, "x", read.x) || !RawGetNumber(L, iIndex, "y", read.y) ||
        !RawGetNumber(L, iIndex, "z", read.z))
        return false;
    v = read;
    return true;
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
