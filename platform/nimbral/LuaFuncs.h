#pragma once
// The framework's helpers for building script tables on the master state: named tables inside
// a table (a definition's table in the globals) and enumeration tables of named numbers.
// Both are called from native set-up code, not from scripts, and leave the stack as they found it.

struct lua_State;

namespace Nimbral
{
// One entry of an enumeration table; a list ends with an entry whose name is null.
struct LuaEnumEntry
{
    const char* m_szName;
    float m_fValue;
};

class LuaFuncs
{
public:
    // Makes sure the table on top of the stack holds a table under szName. An existing table is
    // kept (scripts may already have filled it); any other value there is replaced by a new table.
    // False when the top of the stack is not a table or the name is empty.
    static bool CreateTable(lua_State* pState, const char* szName);

    // Stores under szName, in the table on top of the stack, a new table mapping each entry's name
    // to its value as a number (a float, as scripts see every number).
    static bool AddEnumTable(lua_State* pState, const char* szName, const LuaEnumEntry* pEntries);
};
} // namespace Nimbral
