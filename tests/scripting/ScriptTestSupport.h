#pragma once
// A master Lua state with the game's whole script registration on a 64-by-64 map of 100-unit
// cells, and a small prelude of checks so that every case is written in Lua, as a script calls it.
//
//   expect_error(n, "message", f, ...)  f(...) fails as "bad argument #n ... (message)"
//   eq(actual, expected, label)         raises "label: actual ~= expected" otherwise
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
