#include "vision/VScriptInstance.h"

#include "vision/VArchive.h"
#include "vision/VScriptResourceManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The script's own state in save games (VScriptInstance::ScriptSerialize).

namespace
{
enum StateKind_e : uint8_t
{
    STATE_NUMBER = 1,
    STATE_STRING = 2,
    STATE_BOOL = 3,
    STATE_TABLE = 4,
};

// One saved value; a table keeps its entries in the saved (sorted) order.
struct StateValue_s
{
    uint8_t m_iKind = STATE_NUMBER;
    double m_dNumber = 0.0;
    std::string m_sText;
    bool m_bValue = false;
    std::vector<StateValue_s> m_Keys;
    std::vector<StateValue_s> m_Values;
};

// Whether a value of the table being read is saved: the table's own entries decide this the
// same way for saving, hashing and the debug dump.
bool IsSaveableValue(lua_State* L, int iIndex, int iDepth, const std::vector<const void*>& path)
{
    switch (lua_type(L, iIndex))
    {
    case LUA_TNUMBER:
    case LUA_TSTRING:
    case LUA_TBOOLEAN:
        return true;
    case LUA_TTABLE:
        return iDepth < VScriptInstance::MAX_STATE_DEPTH &&
               std::find(path.begin(), path.end(), lua_topointer(L, iIndex)) == path.end();
    default:
        return false;
    }
}

// Writes the saveable entries of the table at iIndex straight from the script into the
// archive, in the saved order: the bytes WriteStateTable gives for the same state, without
// copying the state out first (the state hash runs this for every scripted entity).
// One saveable entry of a table being written.
struct LuaEntry_s
{
    bool m_bNumber;
    double m_dNumber;
    const char* m_pText; // the key string, alive in the table while the table is written
    size_t m_iLength;
    int m_iValueType;
    double m_dValue;
    const char* m_pValue; // likewise a string value
    size_t m_iValueLength;
};

void WriteLuaTable(VArchive& ar, lua_State* L, int iIndex, int iDepth, std::vector<const void*>& path,
                   std::vector<LuaEntry_s>& scratch)
{
    iIndex = iIndex < 0 ? lua_gettop(L) + iIndex + 1 : iIndex;
    // Each level of nesting holds a table, a key and a value on the stack.
    if (!lua_checkstack(L, 4))
    {
        ar.WriteCount(0);
        return;
    }
    // This table's entries go at the end of the scratch list, above those of the tables that
    // hold it, and leave with it: one list serves a whole save without a new allocation. The
    // table joins the path of open tables only once it holds a table worth checking.
    const size_t iBase = scratch.size();
    bool bOnPath = false;
    lua_pushnil(L);
    while (lua_next(L, iIndex) != 0)
    {
        // Most entries of a script's table are its functions: the value's type rules them out
        // before anything else is asked.
        const int iValueType = lua_type(L, -1);
        if (iValueType != LUA_TNUMBER && iValueType != LUA_TSTRING && iValueType != LUA_TBOOLEAN &&
            iValueType != LUA_TTABLE)
        {
            lua_settop(L, -2);
            continue;
        }
        const int iKeyType = lua_type(L, -2);
        bool bSaved = iKeyType == LUA_TNUMBER || iKeyType == LUA_TSTRING;
        if (bSaved && iValueType == LUA_TTABLE)
        {
            if (!bOnPath)
            {
                path.push_back(lua_topointer(L, iIndex));
                bOnPath = true;
            }
            bSaved = IsSaveableValue(L, -1, iDepth, path);
        }
        if (bSaved)
        {
            LuaEntry_s entry{iKeyType == LUA_TNUMBER, 0.0, nullptr, 0, iValueType, 0.0, nullptr, 0};
            if (entry.m_bNumber)
                entry.m_dNumber = lua_tonumber(L, -2);
            else
                entry.m_pText = lua_tolstring(L, -2, &entry.m_iLength); // a string key: lua_next stays valid
            // Plain values are taken now; a table is looked up again when its turn comes.
            if (iValueType == LUA_TNUMBER)
                entry.m_dValue = lua_tonumber(L, -1);
            else if (iValueType == LUA_TBOOLEAN)
                entry.m_dValue = lua_toboolean(L, -1) != 0 ? 1.0 : 0.0;
            else if (iValueType == LUA_TSTRING)
                entry.m_pValue = lua_tolstring(L, -1, &entry.m_iValueLength);
            scratch.push_back(entry);
        }
        lua_settop(L, -2);
    }
    // Numbers first, ascending; then strings by their bytes.
    if (scratch.size() - iBase > 1)
        std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(iBase), scratch.end(),
                  [](const LuaEntry_s& a, const LuaEntry_s& b)
                  {
                      if (a.m_bNumber != b.m_bNumber)
                          return a.m_bNumber;
                      if (a.m_bNumber)
                          return a.m_dNumber < b.m_dNumber;
                      const int iOrder =
                          std::memcmp(a.m_pText, b.m_pText, std::min(a.m_iLength, b.m_iLength));
                      return iOrder != 0 ? iOrder < 0 : a.m_iLength < b.m_iLength;
                  });
    const size_t iEnd = scratch.size();
    ar.WriteCount(static_cast<uint32_t>(iEnd - iBase));
    for (size_t i = iBase; i < iEnd; ++i)
    {
        // A copy: a nested table's entries may move the list.
        const LuaEntry_s entry = scratch[i];
        if (entry.m_bNumber)
            ar.WriteValues(uint8_t(STATE_NUMBER), entry.m_dNumber);
        else
        {
            ar << uint8_t(STATE_STRING);
            ar.WriteString(entry.m_pText, entry.m_iLength);
        }
        switch (entry.m_iValueType)
        {
        case LUA_TNUMBER:
            ar.WriteValues(uint8_t(STATE_NUMBER), entry.m_dValue);
            break;
        case LUA_TSTRING:
            ar << uint8_t(STATE_STRING);
            ar.WriteString(entry.m_pValue, entry.m_iValueLength);
            break;
        case LUA_TBOOLEAN:
            ar.WriteValues(uint8_t(STATE_BOOL), entry.m_dValue != 0.0);
            break;
        default:
            ar << uint8_t(STATE_TABLE);
            if (entry.m_bNumber)
                lua_pushnumber(L, entry.m_dNumber);
            else
                lua_pushlstring(L, entry.m_pText, entry.m_iLength);
            lua_rawget(L, iIndex);
            WriteLuaTable(ar, L, -1, iDepth + 1, path, scratch);
            lua_pop(L, 1);
            break;
        }
    }
    scratch.resize(iBase);
    if (bOnPath)
        path.pop_back();
}

void WriteStateValue(VArchive& ar, const StateValue_s& value);

void WriteStateTable(VArchive& ar, const StateValue_s& table)
{
    ar.WriteCount(static_cast<uint32_t>(table.m_Keys.size()));
    for (size_t i = 0; i < table.m_Keys.size(); ++i)
    {
        WriteStateValue(ar, table.m_Keys[i]);
        WriteStateValue(ar, table.m_Values[i]);
    }
}

void WriteStateValue(VArchive& ar, const StateValue_s& value)
{
    ar << value.m_iKind;
    switch (value.m_iKind)
    {
    case STATE_NUMBER:
        ar << value.m_dNumber;
        break;
    case STATE_STRING:
        ar << value.m_sText;
        break;
    case STATE_BOOL:
        ar << value.m_bValue;
        break;
    default:
        WriteStateTable(ar, value);
        break;
    }
}

bool ReadStateValue(VArchive& ar, int iDepth, bool bKey, StateValue_s& out);

void ReadStateTable(VArchive& ar, int iDepth, StateValue_s& out)
{
    out.m_iKind = STATE_TABLE;
    // An entry is at least a key and a value: two kinds and a bool (3 bytes).
    const uint32_t iCount = ar.ReadCount(3);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        StateValue_s key;
        StateValue_s value;
        if (!ReadStateValue(ar, iDepth, true, key) || !ReadStateValue(ar, iDepth, false, value))
            return;
        out.m_Keys.push_back(std::move(key));
        out.m_Values.push_back(std::move(value));
    }
}

bool ReadStateValue(VArchive& ar, int iDepth, bool bKey, StateValue_s& out)
{
    uint8_t iKind = 0;
    ar >> iKind;
    if (ar.IsFailed())
        return false;
    out.m_iKind = iKind;
    switch (iKind)
    {
    case STATE_NUMBER:
        ar >> out.m_dNumber;
        break;
    case STATE_STRING:
        ar >> out.m_sText;
        break;
    case STATE_BOOL:
        if (bKey)
        {
            ar.Fail("script state key of a kind that cannot be a key");
            return false;
        }
        ar >> out.m_bValue;
        break;
    case STATE_TABLE:
        if (bKey)
        {
            ar.Fail("script state key of a kind that cannot be a key");
            return false;
        }
        if (iDepth >= VScriptInstance::MAX_STATE_DEPTH)
        {
            ar.Fail("script state nested too deeply");
            return false;
        }
        ReadStateTable(ar, iDepth + 1, out);
        break;
    default:
        ar.Fail("unknown script state value kind");
        return false;
    }
    return !ar.IsFailed();
}

void PushStateValue(lua_State* L, const StateValue_s& value);

// Sets the entries into the table on the top of the stack; a table entry over an existing
// table fills that one in place.
void ApplyStateTable(lua_State* L, const StateValue_s& table)
{
    if (!lua_checkstack(L, 4))
        return;
    for (size_t i = 0; i < table.m_Keys.size(); ++i)
    {
        const StateValue_s& value = table.m_Values[i];
        if (value.m_iKind == STATE_TABLE)
        {
            PushStateValue(L, table.m_Keys[i]);
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TTABLE)
            {
                ApplyStateTable(L, value);
                lua_pop(L, 1);
                continue;
            }
            lua_pop(L, 1);
        }
        PushStateValue(L, table.m_Keys[i]);
        PushStateValue(L, value);
        lua_rawset(L, -3);
    }
}

void PushStateValue(lua_State* L, const StateValue_s& value)
{
    switch (value.m_iKind)
    {
    case STATE_NUMBER:
        lua_pushnumber(L, value.m_dNumber);
        break;
    case STATE_STRING:
        lua_pushlstring(L, value.m_sText.data(), value.m_sText.size());
        break;
    case STATE_BOOL:
        lua_pushboolean(L, value.m_bValue ? 1 : 0);
        break;
    default:
        lua_createtable(L, 0, static_cast<int>(value.m_Keys.size()));
        ApplyStateTable(L, value);
        break;
    }
}
} // namespace

void VScriptInstance::ScriptSerialize(VArchive& ar)
{
    lua_State* L = IsAlive() ? VScriptResourceManager::Instance().GetMasterState() : nullptr;
    if (ar.IsSaving())
    {
        ar << STATE_ARCHIVE_VERSION;
        if (!L)
        {
            StateValue_s none; // a dead instance saves no globals
            none.m_iKind = STATE_TABLE;
            WriteStateTable(ar, none);
            return;
        }
        const int iBase = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_iEnvRef);
        // Kept from one instance to the next (a state hash writes thousands), emptied each time.
        // Shared like the master state they serve, which one thread at a time may use.
        static std::vector<const void*> s_Path;
        static std::vector<LuaEntry_s> s_Entries;
        s_Path.clear();
        s_Entries.clear();
        WriteLuaTable(ar, L, -1, 0, s_Path, s_Entries);
        lua_settop(L, iBase);
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != STATE_ARCHIVE_VERSION)
    {
        ar.Fail("unknown script state version");
        return;
    }
    StateValue_s globals;
    ReadStateTable(ar, 0, globals);
    // Nothing of a damaged record reaches the script.
    if (ar.IsFailed() || !L)
        return;
    const int iBase = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_iEnvRef);
    ApplyStateTable(L, globals);
    lua_settop(L, iBase);
}
