// Script costs of the world's tables, each a Lua loop (one benchmark iteration is the whole
// loop): 100,000 layer:Get and 100,000 layer:Set calls on a 256 x 256 map (target: each under
// 25 ms), and 10,000 TerrainLib.GetHeightAtPoint calls on a loaded terrain (target: under 5 ms).

#include "grid/Location.h"
#include "scripting/LuaFuncs.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include "ScriptLoop.h"

using namespace TorvaneBase;

namespace
{
// A world of 25,600 units (4 x 4 sectors of 6,400) with gently rising ground; its layers are
// 256 x 256 cells of 100 units.
lua_State* World()
{
    static lua_State* s_pState = []
    {
        Vision::Error.SetEchoToStderr(false);
        VTerrainConfig config;
        config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
        config.m_vSectorSize[0] = config.m_vSectorSize[1] = 6400.0f;
        config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 64;
        config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
        VEditableTerrain* pTerrain = VEditableTerrain::Create(config);
        for (int y = 0; y < pTerrain->GetSamplesY(); ++y)
            for (int x = 0; x < pTerrain->GetSamplesX(); ++x)
                pTerrain->SetHeightSample(x, y, static_cast<float>(x + 2 * y));
        VTerrainManager::GlobalManager().SetTerrain(pTerrain);
        TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
        Location::SetSize(100.0f, 25600.0f);
        TerrainManager::sm_singleton.CreateLayers();
        LuaFuncs::Init();
        return VScriptResourceManager::Instance().GetMasterState();
    }();
    return s_pState;
}

void RunLoop(benchmark::State& state, const char* szSource)
{
    RunScriptLoop(state, World(), szSource);
}

void BM_LayerGet(benchmark::State& state)
{
    RunLoop(state, R"(
        local layer = TerrainLib.GetLogicLayer()
        local v = 0
        for i = 1, 100000 do v = layer:Get(Location(i % 256, (i * 7) % 256)) end
    )");
}
BENCHMARK(BM_LayerGet)->Unit(benchmark::kMillisecond);

void BM_LayerSet(benchmark::State& state)
{
    RunLoop(state, R"(
        local layer = TerrainLib.GetLogicLayer()
        for i = 1, 100000 do layer:Set(Location(i % 256, (i * 7) % 256), i % 256) end
    )");
}
BENCHMARK(BM_LayerSet)->Unit(benchmark::kMillisecond);

void BM_GetHeightAtPoint(benchmark::State& state)
{
    RunLoop(state, R"(
        local h = 0
        for i = 1, 10000 do h = TerrainLib.GetHeightAtPoint(Vector3((i * 13) % 25600, (i * 29) % 25600, 0)) end
    )");
}
BENCHMARK(BM_GetHeightAtPoint)->Unit(benchmark::kMillisecond);
} // namespace
