// Script binding costs, each measured as a Lua loop of 100,000 calls (one benchmark iteration
// is the whole loop): a cell distance (two Location reads and a native computation), a method
// on a kept player proxy, and a gameplay draw inside a simulation tick. Target: each loop under
// 25 ms.

#include "grid/Location.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

using namespace TorvaneBase;

namespace
{
lua_State* Registered()
{
    static lua_State* s_pState = [] {
        Vision::Error.SetEchoToStderr(false);
        Location::SetSize(200.0f, 200.0f * 64.0f);
        LuaFuncs::Init();
        return VScriptResourceManager::Instance().GetMasterState();
    }();
    return s_pState;
}

// Compiles the loop once; each iteration calls it.
void RunLoop(benchmark::State& state, const char* szSource)
{
    lua_State* L = Registered();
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
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_LocationApproxDistance(benchmark::State& state)
{
    RunLoop(state, R"(
        local a, b = Location(3, 4), Location(40, 17)
        local d = 0
        for i = 1, 100000 do d = a:GetApproxDistanceTo(b) end
    )");
}
BENCHMARK(BM_LocationApproxDistance)->Unit(benchmark::kMillisecond);

void BM_PlayerGetID(benchmark::State& state)
{
    lua_State* L = Registered();
    VSmartPtr<Player> player = new Player(1);
    LUA_PushObjectProxy(L, player);
    lua_setglobal(L, "benchPlayer");
    RunLoop(state, R"(
        local player = benchPlayer
        local id = 0
        for i = 1, 100000 do id = player:GetID() end
    )");
    lua_pushnil(L);
    lua_setglobal(L, "benchPlayer");
}
BENCHMARK(BM_PlayerGetID)->Unit(benchmark::kMillisecond);

void BM_GameplayRandRange(benchmark::State& state)
{
    Nimbral::ScopedSimulationTick tick;
    RunLoop(state, R"(
        local r = 0
        for i = 1, 100000 do r = RandomLib.GetRandRange(1, 6) end
    )");
}
BENCHMARK(BM_GameplayRandRange)->Unit(benchmark::kMillisecond);
} // namespace
