/*
 * Builds named tables inside the table on top of the Lua stack, popping or storing whatever it
 * pushes so that the caller's table ends on top again.
 */
#include "nimbral/LuaFuncs.h"

#include <lua.hpp>

namespace Nimbral
{
bool LuaFuncs::CreateTable(lua_State* L, const char* szName)
{
    if (!L || !szName || !*szName || lua_type(L, -1) != LUA_TTABLE)
        return false;
    lua_pushstring(L, szName);
    // Raw access bypasses metamethods, so a metatable's __index cannot make an absent table look
    // present.
    lua_rawget(L, -2);
    const bool bExists = lua_type(L, -1) == LUA_TTABLE;
    lua_pop(L, 1);
    if (!bExists)
    {
        lua_pushstring(L, szName);
        lua_newtable(L);
        lua_rawset(L, -3);
    }
    return true;
}

bool LuaFuncs::AddEnumTable(lua_State* L, const char* szName, const LuaEnumEntry* pEntries)
{
    if (!L || !szName || !*szName || lua_type(L, -1) != LUA_TTABLE)
        return false;
    lua_pushstring(L, szName);
    lua_newtable(L);
    // A null list gives an empty table.
    for (const LuaEnumEntry* pEntry = pEntries; pEntry && pEntry->m_szName; ++pEntry)
    {
        lua_pushnumber(L, pEntry->m_fValue);
        lua_setfield(L, -2, pEntry->m_szName);
    }
    lua_rawset(L, -3);
    return true;
}
} // namespace Nimbral
