// Script binding costs, each measured as a Lua loop of 100,000 calls (one benchmark iteration
// is the whole loop): a cell distance (two Location reads and a native computation), a method
// on a kept player proxy, a gameplay draw inside a simulation tick, and an entity's health read
// and written through its proxy inside a tick. Target: each loop under 25 ms (the entity loops
// under 30 ms). Then 1,000 GameLib.GetEntities searches of about 100 entities each among 10,000
// on a 256 x 256 map: under 60 ms.

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"
#include "nimbral/MTRandGenerator.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <vector>

#include "ScriptLoop.h"

using namespace TorvaneBase;

namespace
{
lua_State* Registered()
{
    static lua_State* s_pState = []
    {
        Vision::Error.SetEchoToStderr(false);
        Location::SetSize(200.0f, 200.0f * 64.0f);
        LuaFuncs::Init();
        return VScriptResourceManager::Instance().GetMasterState();
    }();
    return s_pState;
}

// One loop of 100,000 calls a benchmark iteration.
void RunLoop(benchmark::State& state, const char* szSource)
{
    RunScriptLoop(state, Registered(), szSource);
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

constexpr int ENTITY_COUNT = 10000;
constexpr float WORLD_WIDTH = 51200.0f;

// The first huts made, for the calls from the game into a script.
std::vector<GameEntity*>& FirstHuts()
{
    static std::vector<GameEntity*> s_huts;
    return s_huts;
}
constexpr size_t KEPT_HUTS = 256;

// 10,000 huts spread over a 256 x 256 map by a fixed generator, the first one kept in the
// script global "benchHut".
void World()
{
    static const bool s_bMade = []
    {
        lua_State* L = Registered();
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        tinyxml2::XMLDocument doc;
        doc.Parse(R"(<hut name="Hut"><placement type="2"/></hut>)");
        VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
        spDefinition->LoadFromXML(doc.RootElement());
        spDefinition->GetGroups().insert("Hut");
        GameEntityManager::sm_singleton.AddDefinition(spDefinition);
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, WORLD_WIDTH, WORLD_WIDTH);
        Nimbral::ScopedSimulationTick tick;
        Nimbral::MTRandGenerator random("placement", 17);
        for (int i = 0; i < ENTITY_COUNT; ++i)
        {
            const VisVector_cl position(random.GetRandomFloat(0.0f, WORLD_WIDTH),
                                        random.GetRandomFloat(0.0f, WORLD_WIDTH), 0.0f);
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create("Hut", position, VisVector_cl());
            pEntity->AddToWorld(nullptr);
            if (FirstHuts().size() < KEPT_HUTS)
                FirstHuts().push_back(pEntity);
            if (i == 0)
            {
                LUA_PushObjectProxy(L, pEntity);
                lua_setglobal(L, "benchHut");
            }
        }
        return true;
    }();
    (void)s_bMade;
}

void BM_EntityGetHealth(benchmark::State& state)
{
    World();
    Nimbral::ScopedSimulationTick tick;
    RunLoop(state, R"(
        local e = benchHut
        local h = 0
        for i = 1, 100000 do h = e:GetHealth() end
    )");
}
BENCHMARK(BM_EntityGetHealth)->Unit(benchmark::kMillisecond);

void BM_EntitySetHealth(benchmark::State& state)
{
    World();
    Nimbral::ScopedSimulationTick tick;
    RunLoop(state, R"(
        local e = benchHut
        for i = 1, 100000 do e:SetHealth(i % 100) end
    )");
}
BENCHMARK(BM_EntitySetHealth)->Unit(benchmark::kMillisecond);

// A radius of 2,900 units holds about 100 of the 10,000 huts (10,000 * pi * 2900^2 / 51200^2).
void BM_GetEntities1000Searches(benchmark::State& state)
{
    World();
    Nimbral::ScopedSimulationTick tick;
    lua_State* L = Registered();
    RunLoop(state, R"(
        local found = 0
        for i = 1, 1000 do
            local x = 5000 + (i * 7919) % 41200
            local y = 5000 + (i * 104729) % 41200
            local list = GameLib.GetEntities("Hut", Vector3(x, y, 0), 2900)
            found = found + (list and #list or 0)
        end
        benchFound = found
    )");
    lua_getglobal(L, "benchFound");
    state.counters["entities per search"] = lua_tonumber(L, -1) / 1000.0;
    lua_pop(L, 1);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GetEntities1000Searches)->Unit(benchmark::kMillisecond);

// Calls from the game into a script, as a scan makes its callbacks: 100,000 calls of "*oiii>i"
// on one instance whose self is the first hut, the entity going round 255 other huts (each with
// its proxy already made), each call returning 1. The script does next to nothing, so the cost
// is that of the call: the signature, the function, the proxies, the protected call, the result.
void BM_ScriptCallScanCallback(benchmark::State& state)
{
    World();
    Nimbral::ScopedSimulationTick tick;
    static const char SOURCE[] = "function OnScan(self, e, kind, i, n) return 1 end";
    VSmartPtr<VScriptInstance> spInstance = new VScriptInstance();
    if (!spInstance->LoadScript("bench_scan.lua", SOURCE, sizeof(SOURCE) - 1))
    {
        state.SkipWithError("the script did not load");
        return;
    }
    const std::vector<GameEntity*>& huts = FirstHuts();
    spInstance->SetOwner(huts[0]);
    static const VScriptFunctionName ON_SCAN("OnScan");
    int64_t iSum = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 100000; ++i)
        {
            int iResult = 0;
            GameEntity* pEntity = huts[1 + static_cast<size_t>(i) % (huts.size() - 1)];
            spInstance->CallFunction(ON_SCAN, "*oiii>i", pEntity, 4, i % 7, 7, &iResult);
            iSum += iResult;
        }
    }
    benchmark::DoNotOptimize(iSum);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ScriptCallScanCallback)->Unit(benchmark::kMillisecond);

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
