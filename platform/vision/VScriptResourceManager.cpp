#include "vision/VScriptResourceManager.h"

#include "os/CRuntime.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptPattern.h"
#include "vision/VScriptPureFunction.h"
#include "vision/VisError.h"
#include "vision/VisTypedEngineObject.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// The count hook checks the budget every so many instructions at most: a smaller step costs a
// hook call more often, a larger one is never needed (the step shrinks to what is left).
constexpr int BUDGET_STEP = 10000;

// loadstring and load for the scripts: the interpreter's own, with precompiled chunks refused.
int TextOnlyLoadString(lua_State* L)
{
    size_t iLength = 0;
    const char* pText = luaL_checklstring(L, 1, &iLength);
    const char* szChunkName = luaL_optstring(L, 2, pText);
    if (VScriptResourceManager::LoadText(L, pText, iLength, szChunkName) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// load's reader: the script's reader (upvalue 1), its first piece checked.
int CheckedReader(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    if (lua_toboolean(L, lua_upvalueindex(2)) || !lua_isstring(L, -1))
        return 1;
    lua_pushboolean(L, 1);
    lua_replace(L, lua_upvalueindex(2));
    const char* pPiece = lua_tostring(L, -1);
    if (pPiece[0] == LUA_SIGNATURE[0])
        return luaL_error(L, "precompiled code is refused");
    return 1;
}

int TextOnlyLoad(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1)); // the interpreter's load
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, &CheckedReader, 2);
    lua_pushvalue(L, 2);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L) - 2;
}

int Panic(lua_State* L)
{
    const char* szMessage = lua_tostring(L, -1);
    Vision::Error.FatalError("VScriptResourceManager : Unprotected script error: %s",
                             szMessage ? szMessage : "?");
    return 0;
}

} // namespace

VScriptResourceManager* VScriptResourceManager::sm_pInstance = nullptr;

VScriptResourceManager& VScriptResourceManager::MakeInstance()
{
    static VScriptResourceManager s_instance;
    sm_pInstance = &s_instance;
    return s_instance;
}

VScriptResourceManager::VScriptResourceManager()
    : m_pfnPushObject(&DefaultPushObject), m_pfnGetObject(&DefaultGetObject)
{
    SetInstructionBudget(DEFAULT_INSTRUCTION_BUDGET);
}

lua_State* VScriptResourceManager::GetMasterState()
{
    if (!m_pState)
    {
        m_iMemoryInUse = 0;
        m_pState = lua_newstate(&Allocate, this);
        if (!m_pState)
        {
            Vision::Error.Warning("VScriptResourceManager : Unable to create the script state");
            return nullptr;
        }
        lua_atpanic(m_pState, &Panic);
        // Set before any thread exists: coroutines take the hook of the thread that makes them.
        lua_sethook(m_pState, &CountHook, LUA_MASKCOUNT, BUDGET_STEP);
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
    // newproxy(true) is the one way a script makes a userdata whose metatable it fills, and so a
    // finaliser of its own (see VScriptLua.h); the game's scripts make none.
    lua_pushnil(L);
    lua_setglobal(L, "newproxy");
    // Pattern matching that counts toward the budget and has a depth limit.
    VScriptPattern::Register(L);
    // The strings' metatable is shared by every script: none may change it for the others.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1))
    {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, &ScriptPrint);
    lua_setglobal(L, "print");
    lua_pushcfunction(L, &TextOnlyLoadString);
    lua_setglobal(L, "loadstring");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, &TextOnlyLoad, 1);
    lua_setglobal(L, "load");

    lua_getglobal(L, "math");
    lua_pushcfunction(L, &ScriptRandom);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, &ScriptRandomSeed);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);

    LUA_OpenPlugin(L);
}

int VScriptResourceManager::LoadText(lua_State* L, const char* pText, size_t iLength, const char* szChunkName)
{
    if (iLength > 0 && pText[0] == LUA_SIGNATURE[0])
    {
        // The interpreter's own form of a compile error: "chunk: message".
        const char* szName = szChunkName ? szChunkName : "?";
        lua_pushfstring(L, "%s: precompiled code is refused",
                        (*szName == '@' || *szName == '=') ? szName + 1 : szName);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, pText, iLength, szChunkName);
}

void* VScriptResourceManager::Allocate(void* pUserData, void* pBlock, size_t iOldSize, size_t iNewSize)
{
    auto* self = static_cast<VScriptResourceManager*>(pUserData);
    if (iNewSize == 0)
    {
        self->m_Pool.Free(pBlock, iOldSize);
        self->m_iMemoryInUse -= iOldSize;
        return nullptr;
    }
    // Only growth inside a guarded call is refused: the interpreter raises its memory error
    // there, which the call catches. Shrinking must never fail.
    if (iNewSize > iOldSize && self->m_iGuardDepth > 0 && self->m_iMemoryCeiling != 0 &&
        self->m_iMemoryInUse - iOldSize + iNewSize > self->m_iMemoryCeiling)
    {
        self->m_bCeilingMet = true;
        return nullptr;
    }
    void* pNew = self->m_Pool.Reallocate(pBlock, iOldSize, iNewSize);
    if (!pNew)
        return nullptr;
    self->m_iMemoryInUse = self->m_iMemoryInUse - iOldSize + iNewSize;
    return pNew;
}

void VScriptResourceManager::CountHook(lua_State* L, lua_Debug* pDebug)
{
    (void)pDebug;
    VScriptResourceManager& self = Instance();
    if (self.m_iGuardDepth == 0 || self.m_iInstructionBudget == 0)
    {
        lua_sethook(L, &CountHook, LUA_MASKCOUNT, BUDGET_STEP);
        return;
    }
    // The hook runs before the instruction that made the count: that one is counted here.
    self.m_iInstructionsLeft -= lua_gethookcount(L);
    // Level 0 is the script function the hook interrupted: the message names its file and line.
    if (self.m_iInstructionsLeft < 0)
        self.RaiseBudgetSpent(L, 0);
    lua_sethook(L, &CountHook, LUA_MASKCOUNT,
                static_cast<int>(std::min<int64_t>(BUDGET_STEP, self.m_iInstructionsLeft + 1)));
}

void VScriptResourceManager::SpendInstructions(lua_State* L, int64_t iCount)
{
    if (m_iGuardDepth == 0 || m_iInstructionBudget == 0)
        return;
    m_iInstructionsLeft -= iCount;
    // Level 1: the script function that called the C function doing the work.
    if (m_iInstructionsLeft < 0)
        RaiseBudgetSpent(L, 1);
}

void VScriptResourceManager::RaiseBudgetSpent(lua_State* L, int iLevel) const
{
    // Every further instruction fails too, so a script that catches the error with pcall gets
    // no further than its next instruction.
    lua_sethook(L, &CountHook, LUA_MASKCOUNT, 1);
    luaL_where(L, iLevel);
    lua_pushfstring(L, "the script ran past its budget of %f instructions",
                    static_cast<double>(m_iInstructionBudget));
    lua_concat(L, 2);
    lua_error(L);
    // lua_error does not return (it unwinds to the protected call).
    __builtin_unreachable();
}

void VScriptResourceManager::SetInstructionBudget(uint64_t iInstructions)
{
    m_iInstructionBudget = iInstructions;
    const uint64_t iBudget = std::min<uint64_t>(iInstructions, uint64_t(INT64_MAX) - 1);
    m_iBudgetStart = static_cast<int64_t>(iBudget);
    m_iFirstStep =
        iBudget == 0 ? BUDGET_STEP : static_cast<int>(std::min<uint64_t>(BUDGET_STEP, iBudget + 1));
    m_bBudgetAllowsAnswers = iBudget == 0 || iBudget >= VScriptPureFunction::MAX_STEPS;
}

void VScriptResourceManager::StartBudget()
{
    m_bCeilingMet = false;
    m_iInstructionsLeft = m_iBudgetStart;
    if (m_pState)
        lua_sethook(m_pState, &CountHook, LUA_MASKCOUNT, m_iFirstStep);
}

std::string VScriptResourceManager::DescribeError(lua_State* L, int iStatus)
{
    const VScriptResourceManager& self = Instance();
    if (iStatus == LUA_ERRMEM && self.m_bCeilingMet)
        return "the scripts passed their memory ceiling of " + std::to_string(self.m_iMemoryCeiling) +
               " bytes";
    const char* szMessage = lua_tostring(L, -1);
    return szMessage ? szMessage : "(error object is not a string)";
}

VScriptComponent* VScriptResourceManager::GetScriptComponent(VisTypedEngineObject_cl* pObject)
{
    return pObject ? pObject->GetComponentOfType<VScriptComponent>() : nullptr;
}

void VScriptResourceManager::SetObjectProxyFunctions(PushObjectFunc pfnPush, GetObjectFunc pfnGet)
{
    m_pfnPushObject = pfnPush ? pfnPush : &DefaultPushObject;
    m_pfnGetObject = pfnGet ? pfnGet : &DefaultGetObject;
    m_bPluginProxies = m_pfnPushObject == &DefaultPushObject;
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

void VScriptResourceManager::CollectGarbage()
{
    if (m_pState && m_iCollectorPauses == 0)
        lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

void VScriptResourceManager::Reset()
{
    if (m_pState)
    {
        lua_close(m_pState);
        m_pState = nullptr;
    }
    // Closing freed every block: the slabs can go back.
    m_Pool.Release();
    LUA_ResetPlugin();
    // The host's limits too: the next state starts with the defaults a fresh process has.
    // The budget through its setter: what a fresh call starts from is worked out there.
    SetInstructionBudget(DEFAULT_INSTRUCTION_BUDGET);
    m_iMemoryCeiling = DEFAULT_MEMORY_CEILING;
    m_bCeilingMet = false;
    ++m_iGeneration;
    m_pfnPushObject = &DefaultPushObject;
    m_pfnGetObject = &DefaultGetObject;
    m_bPluginProxies = true;
}

namespace Vision
{
VScriptResourceManager* GetScriptManager()
{
    return &VScriptResourceManager::Instance();
}
} // namespace Vision
