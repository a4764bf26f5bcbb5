/*
 * Turns Lua stack values into plain C++ values and pushes results back. Each Check function tries
 * a read and hands a failure to ArgError, which leaves through Lua's error handling, so a returned
 * value was really read. The Opt functions make the same kind of read but fall back to the
 * caller's default.
 */
#include "scripting/ScriptArgs.h"

#include "scripting/LocationScript.h"
#include "vision/VisError.h"

namespace TorvaneBase::Script
{
void ArgError(lua_State* L, int iArgument, const char* szMessage)
{
    luaL_argerror(L, iArgument, szMessage);
    // luaL_argerror is declared to return int, so this tells the compiler that control never gets
    // here, as the noreturn promise requires.
    __builtin_unreachable();
}

// A bad value at position 2 is reported as argument 3.
int CheckInt(lua_State* L, int iPosition)
{
    int iValue = 0;
    if (!LUA_GetValue(L, iPosition, iValue))
        ArgError(L, iPosition + 1, "Expected int");
    return iValue;
}

float CheckFloat(lua_State* L, int iPosition)
{
    float fValue = 0.0f;
    if (!LUA_GetValue(L, iPosition, fValue))
        ArgError(L, iPosition + 1, "Expected float");
    return fValue;
}

bool CheckBool(lua_State* L, int iPosition)
{
    bool bValue = false;
    if (!LUA_GetValue(L, iPosition, bValue))
        ArgError(L, iPosition + 1, "Expected bool");
    return bValue;
}

const char* CheckString(lua_State* L, int iPosition, const char* szMessage)
{
    const char* szValue = nullptr;
    if (!LUA_GetValue(L, iPosition, szValue))
        ArgError(L, iPosition + 1, szMessage);
    return szValue;
}

VisVector_cl CheckVector(lua_State* L, int iPosition)
{
    VisVector_cl vValue;
    if (!LUA_GetValue(L, iPosition, vValue))
        ArgError(L, iPosition + 1, "Expected VisVector_cl");
    return vValue;
}

Cell_s CheckLocation(lua_State* L, int iPosition)
{
    Cell_s cell{0, 0};
    if (!LocationScript::Read(L, iPosition, cell.x, cell.y))
        ArgError(L, iPosition + 1, "Expected Location");
    return cell;
}

VisTypedEngineObject_cl* CheckObject(lua_State* L, int iPosition, const VType* pType, const char* szMessage)
{
    VisTypedEngineObject_cl* pObject = LUA_GetNativeObject(L, iPosition, pType);
    if (!pObject)
        ArgError(L, 1, szMessage);
    return pObject;
}

int OptInt(lua_State* L, int iPosition, int iDefault)
{
    // Relies on a failed LUA_GetValue leaving iDefault as it was; the other Opt functions do too.
    LUA_GetValue(L, iPosition, iDefault);
    return iDefault;
}

float OptFloat(lua_State* L, int iPosition, float fDefault)
{
    LUA_GetValue(L, iPosition, fDefault);
    return fDefault;
}

bool OptBool(lua_State* L, int iPosition, bool bDefault)
{
    LUA_GetValue(L, iPosition, bDefault);
    return bDefault;
}

void PushInt(lua_State* L, int64_t iValue)
{
    // The float step rounds large values: 16777217 goes out as 16777216.
    lua_pushnumber(L, static_cast<float>(iValue));
}

void PushFloat(lua_State* L, float fValue)
{
    lua_pushnumber(L, fValue);
}

void PushObject(lua_State* L, VisTypedEngineObject_cl* pObject)
{
    LUA_PushObjectProxy(L, pObject);
}

void PushString(lua_State* L, const char* szValue)
{
    // A null text becomes an empty string, where lua_pushstring would push nil.
    lua_pushstring(L, szValue ? szValue : "");
}

void WarnNilEntry(const char* szLabel)
{
    Vision::Error.SystemMessage("Warning: Lua: %s: Adding a 'nil' entry to the table.", szLabel);
}
} // namespace TorvaneBase::Script
