#pragma once
// A master Lua state with the game's whole script registration on a 64-by-64 map of 100-unit
// cells, and a small prelude of checks so that every case is written in Lua, as a script calls it.
//
//   expect_error(n, "message", f, ...)  f(...) fails as "bad argument #n ... (message)"
//   eq(actual, expected, label)         raises "label: actual ~= expected" otherwise
//   outcome(f)                          what f() gives back as one line: "#n message" for a
//                                       refused argument, else "count:value,value" (a native
//                                       object's proxy is "object", a vector "vector", a table
//                                       "table(n)" with its length)
//
// Run returns "" when the chunk ran through, else its error.

#include "grid/Location.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisTypedEngineObject.h"

#include <gtest/gtest.h>

#include <string>

namespace ScriptTest
{
inline const char* const PRELUDE = R"lua(
function expect_error(n, message, f, ...)
    local ok, err = pcall(f, ...)
    if ok then error("no error, expected #" .. n .. " (" .. message .. ")", 2) end
    err = tostring(err)
    if not string.find(err, "bad argument #" .. n .. " ", 1, true)
        or not string.find(err, "(" .. message .. ")", 1, true) then
        error("got '" .. err .. "', expected #" .. n .. " (" .. message .. ")", 2)
    end
end
function eq(actual, expected, label)
    if actual ~= expected then
        error(tostring(label) .. ": " .. tostring(actual) .. " ~= " .. tostring(expected), 2)
    end
end
local function pack(...) return select('#', ...), {...} end
local function describe(v)
    if type(v) == "userdata" then
        local ok, x = pcall(function() return v.x end)
        return ok and type(x) == "number" and "vector" or "object"
    end
    if type(v) == "table" then return "table(" .. #v .. ")" end
    return tostring(v)
end
function outcome(f)
    local n, r = pack(pcall(f))
    if not r[1] then
        local arg, message = string.match(tostring(r[2]), "bad argument #(%d+) .-%((.*)%)$")
        return arg and ("#" .. arg .. " " .. message) or ("error " .. tostring(r[2]))
    end
    local values = {}
    for i = 2, n do values[#values + 1] = describe(r[i]) end
    return (n - 1) .. ":" .. table.concat(values, ",")
end
function keys(t)
    local list = {}
    for k in pairs(t) do list[#list + 1] = tostring(k) end
    table.sort(list)
    return table.concat(list, " ")
end
)lua";

// Runs a chunk on the state: "" when it ran through, else its error. The stack is left as found.
inline std::string RunChunk(lua_State* L, const std::string& code)
{
    const int iBase = lua_gettop(L);
    std::string sError;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        sError = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-text error)";
    lua_settop(L, iBase);
    return sError;
}

// The outcome (see the prelude) of one call written as an expression: "ActionLib.CreateTauntAction(3)"
// gives "1:object", "GameLib.SetTimeOfDay('noon')" gives "#2 Expected int".
inline std::string Outcome(lua_State* L, const std::string& call)
{
    const std::string sError = RunChunk(L, "outcome_result = outcome(function() return " + call + " end)");
    if (!sError.empty())
        return "error " + sError;
    lua_getglobal(L, "outcome_result");
    const std::string sResult = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(none)";
    lua_pop(L, 1);
    return sResult;
}

// Names a native object as a script global, through the object proxy scripts see.
inline void SetGlobalObject(lua_State* L, const char* szName, VisTypedEngineObject_cl* pObject)
{
    LUA_PushObjectProxy(L, pObject);
    lua_setglobal(L, szName);
}

class Fixture : public ::testing::Test
{
protected:
    static constexpr int MAP_CELLS = 64;

    void SetUp() override
    {
        VScriptResourceManager::Instance().Reset();
        ASSERT_TRUE(TorvaneBase::Location::SetSize(100.0f, 100.0f * MAP_CELLS));
        ASSERT_TRUE(TorvaneBase::LuaFuncs::Init());
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(PRELUDE));
    }
    void TearDown() override { VScriptResourceManager::Instance().Reset(); }

    std::string Run(const std::string& code) { return RunChunk(L, code); }

    void SetGlobal(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        SetGlobalObject(L, szName, pObject);
    }

    void FullCollect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    lua_State* L = nullptr;
};
} // namespace ScriptTest
