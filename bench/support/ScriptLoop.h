#pragma once
// A script loop as one benchmark iteration: the chunk is compiled once and called each
// iteration; a compile or run error ends the benchmark with the script's message.

#include "vision/VScriptLua.h"

#include <benchmark/benchmark.h>

inline void RunScriptLoop(benchmark::State& state, lua_State* L, const char* szSource)
{
    if (luaL_loadstring(L, szSource) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const int iLoop = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, iLoop);
        if (lua_pcall(L, 0, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, iLoop);
}
