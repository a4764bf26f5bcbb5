#pragma once
// The conventions every binding follows for its arguments and results.
//
// A binding reads and checks all of its arguments into plain values first, and only then acts.
// Lua errors unwind with longjmp, past C++ destructors, so a check may raise only while no C++
// object with a destructor lives in the binding; the Check functions below raise at once (the
// first bad argument ends the call), the Read functions never do.
//
// Numbering. A library function finds its first argument at stack position 1, a method its
// object at 1 and its first argument at 2. A bad value is reported as its position plus one
// (a library function's first argument is "#2"); a missing or wrong native object is reported as
// argument 1 wherever it stands. Optional arguments keep their default for an absent value, nil,
// or a value of another kind, silently.
//
// Results: numbers go out through float (an integer is exact only up to 2^24), objects as their
// proxies (nil for none), cells as new Location values, positions as vectors.
//
// A binding that changes shared game state calls GameFramework::CheckSimulationTick with its own
// signature written out as the game's logs show it ("int __cdecl MultiplayerLib_SyncCheck(struct
// lua_State *)"), not a compiler macro, whose text differs between compilers.

#include "grid/Location.h"
#include "vision/VScriptLua.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase::Script
{
// luaL_argerror, which never returns.
[[noreturn]] void ArgError(lua_State* L, int iArgument, const char* szMessage);

// Required values at a stack position, reported as position + 1 with "Expected int" and the like.
int CheckInt(lua_State* L, int iPosition);
float CheckFloat(lua_State* L, int iPosition);
bool CheckBool(lua_State* L, int iPosition);
// szMessage: "Expected const char*" or "Expected const char *", as each row gives it.
const char* CheckString(lua_State* L, int iPosition, const char* szMessage = "Expected const char*");
VisVector_cl CheckVector(lua_State* L, int iPosition);
// A cell as plain values: a native Location is made from it once every argument has passed.
struct Cell_s
{
    int16_t x;
    int16_t y;
    Location ToLocation() const { return Location(x, y); }
};
// "Expected Location" as position + 1.
Cell_s CheckLocation(lua_State* L, int iPosition);

// A required native object of the class (or derived), reported as argument 1 with szMessage
// ("Expected native object of type Player*").
VisTypedEngineObject_cl* CheckObject(lua_State* L, int iPosition, const VType* pType, const char* szMessage);
template <class T> T* CheckObject(lua_State* L, int iPosition, const char* szMessage)
{
    return static_cast<T*>(CheckObject(L, iPosition, T::GetClassTypeId(), szMessage));
}

// Optional values: the default for anything that is not of the kind.
int OptInt(lua_State* L, int iPosition, int iDefault);
float OptFloat(lua_State* L, int iPosition, float fDefault);
bool OptBool(lua_State* L, int iPosition, bool bDefault);
template <class T> T* OptObject(lua_State* L, int iPosition)
{
    return LUA_GetNativeObject<T>(L, iPosition);
}

// Results.
void PushInt(lua_State* L, int64_t iValue);
void PushFloat(lua_State* L, float fValue);
void PushObject(lua_State* L, VisTypedEngineObject_cl* pObject);
void PushString(lua_State* L, const char* szValue);

// A list as one table 1..n (nil for an empty list). An element without a proxy leaves a hole
// and logs "Warning: Lua: <label>: Adding a 'nil' entry to the table.".
template <class Container> void PushObjectTable(lua_State* L, const Container& objects, const char* szLabel);
// A list as several results; 0 (nothing pushed) when the stack has no room for them all.
template <class Container> int PushObjectResults(lua_State* L, const Container& objects);

void WarnNilEntry(const char* szLabel);

template <class Container> void PushObjectTable(lua_State* L, const Container& objects, const char* szLabel)
{
    if (objects.empty())
    {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, static_cast<int>(objects.size()), 0);
    int iKey = 0;
    for (const auto& pObject : objects)
    {
        ++iKey;
        if (!pObject)
        {
            WarnNilEntry(szLabel);
            continue;
        }
        PushObject(L, &*pObject);
        lua_rawseti(L, -2, iKey);
    }
}

template <class Container> int PushObjectResults(lua_State* L, const Container& objects)
{
    if (objects.size() > static_cast<size_t>(INT32_MAX) ||
        !lua_checkstack(L, static_cast<int>(objects.size())))
        return 0;
    for (const auto& pObject : objects)
        PushObject(L, &*pObject);
    return static_cast<int>(objects.size());
}
} // namespace TorvaneBase::Script
