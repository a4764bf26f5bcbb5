// Day, night and map-widget figures on a 256 x 256 cell world (51,200 units, 4 x 4 sectors) with
// four players and 2,000 units spread over the map: one refresh of the minimap's units image,
// and one simulation tick of the day cycle (by day, and at night with the shroud's light pass).

#include "environment/DayManager.h"
#include "environment/MiniMap.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VType.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace TorvaneBase;

namespace
{
// Builds the world once and returns the same minimap from then on. The benchmark library may call
// a benchmark function several times while it settles on an iteration count, and all three
// benchmarks here come through this function, so the module, terrain, players and units must not
// be set up twice.
MiniMap* World()
{
    static std::unique_ptr<MiniMap> s_pMap;
    if (s_pMap)
        return s_pMap.get();
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
    // Four sectors of 12,800 units a side make the 51,200 units, so each of the 256 cells is 200
    // units wide.
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = 12800.0f;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 64;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
    VEditableTerrain* terrain = VEditableTerrain::Create(config);
    // The product of sine and cosine stays within -1 and 1, so the heights lie between 0 and 600.
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, 300.0f + 300.0f * std::sin(x * 0.07f) * std::cos(y * 0.05f));
    VTerrainManager::GlobalManager().SetTerrain(terrain);
    TerrainManager::sm_singleton.OnAfterWorldLoaded(false);

    const VColorRef colours[4] = {VColorRef(255, 0, 0), VColorRef(0, 0, 255), VColorRef(0, 255, 0),
                                  VColorRef(255, 255, 0)};
    Player* players[4];
    for (int i = 0; i < 4; ++i)
        players[i] = PlayerManager::sm_singleton.CreatePlayer("Player", colours[i]);
    PlayerManager::sm_singleton.SetLocalPlayer(players[0]);
    OccupationGrid::ms_instance.Regenerate();
    for (uint32_t i = 0; i < 2000; ++i)
    {
        // The unsigned product wraps at 32 bits, which scatters the units the same way on every
        // run. The remainder gives x, and the quotient, reduced again, gives y: for i = 1, h is
        // 2654435761, so the unit stands at x = 22961, y = 644.
        const uint32_t h = i * 2654435761u;
        const VisVector_cl position(static_cast<float>(h % 51200u), static_cast<float>((h / 51200u) % 51200u),
                                    0.0f);
        // Units go to the players in turn, 500 each, so a quarter belong to the local player.
        OccupationGrid::ms_instance.UpdatePosition(position, +1, players[i % 4]);
    }
    s_pMap = std::make_unique<MiniMap>(2.0f);
    s_pMap->Init();
    return s_pMap.get();
}

void StartDay(float fTime)
{
    // The static pointers hold their references, so the node and the time handler are made once
    // and outlast the DeInit that ends each benchmark.
    static VSmartPtr<VDeferredRenderingSystem> s_spNode =
        new VDeferredRenderingSystem(nullptr, false, false, 0);
    static VSmartPtr<VTimeOfDay> s_spTime = new VTimeOfDay(0.0f, 0.25f, 0.75f);
    Vision::Renderer.SetRendererNode(0, s_spNode);
    Vision::Renderer.SetTimeOfDayHandler(s_spTime);
    s_spTime->SetDayTime(fTime);
    DayManager& day = DayManager::ms_instance;
    day.Init(true);
    day.RecreateNightShroud();
    day.SetVisualTimeOfDay(fTime, true);
}
} // namespace

static void BM_MiniMapUnitsRefresh(benchmark::State& state)
{
    MiniMap* pMap = World();
    for (auto _ : state)
    {
        pMap->UpdateUnits();
        benchmark::DoNotOptimize(pMap->GetUnitsTexture()->GetTexels().data());
    }
    state.counters["cells"] = static_cast<double>(Location::AREA);
}
BENCHMARK(BM_MiniMapUnitsRefresh)->Unit(benchmark::kMicrosecond);

// By day: the date step and the visual time moving toward noon.
static void BM_DayCycleTick(benchmark::State& state)
{
    World();
    StartDay(0.3f);
    DayManager& day = DayManager::ms_instance;
    // Must follow StartDay, which sets the visual time to its own argument and would replace this
    // target.
    day.SetVisualTimeOfDay(DayManager::TIME_OF_DAY_NOON, false);
    for (auto _ : state)
        day.Tick();
    // Pairs with the Init in StartDay, which runs again on the next call; the world itself stays.
    DayManager::ms_instance.DeInit();
}
BENCHMARK(BM_DayCycleTick)->Unit(benchmark::kNanosecond);

// At night the tick also redraws the shroud's light pass (no emitters here).
static void BM_DayCycleTickAtNight(benchmark::State& state)
{
    World();
    StartDay(0.0f);
    DayManager& day = DayManager::ms_instance;
    for (auto _ : state)
        day.Tick();
    DayManager::ms_instance.DeInit();
}
BENCHMARK(BM_DayCycleTickAtNight)->Unit(benchmark::kNanosecond);
