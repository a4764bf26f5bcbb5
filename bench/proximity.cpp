// Proximity figures on a 256 x 256 map: a castle of radius 40 (a ring of blocked cells with
// inner walls and four gaps) around the estate's root in the map's middle, an attacker starting
// in a corner. One iteration is the attacker's Rebuild, one the Analyze that follows it (both
// walk the whole map: the open field outside the castle is everywhere reachable).

#include "framework/LibraryStartup.h"
#include "grid/ContextLayer.h"
#include "grid/ProximityLayer.h"
#include "nimbral/FileManager.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace TorvaneBase;

namespace
{
// The map is 256 cells of 100 units a side, 25,600 units across, and ROOT is its middle cell on
// both axes.
constexpr int MAP = 256;
constexpr int ROOT = 128;

struct World_s
{
    Estate* m_pCastle = nullptr;
    Estate* m_pCamp = nullptr;
    ProximityLayer* m_pLayer = nullptr;
};

// The first call builds the map and both estates, and later calls return the same ones to both
// benchmarks. m_pLayer is assigned last, so a layer that is set marks the whole set-up as
// finished.
World_s& World()
{
    static World_s world;
    if (world.m_pLayer)
        return world;
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::filesystem::path folder = BenchFolder::Path();
    std::filesystem::create_directories(folder / "scripts" / "estate");
    // The root comes out at 128 * 100 + 50 = 12850 on both axes, the centre of cell (128, 128), so
    // the script agrees with ROOT, around which the walls are drawn. The temporary stream closes
    // the file at the end of the statement.
    std::ofstream(folder / "scripts" / "estate" / "estate.lua")
        << "function GetRootPosition(self) return Vector3(" << ROOT * 100 + 50 << ", " << ROOT * 100 + 50
        << ", 0) end\n";
    Nimbral::FileManager::Instance().SetDataDirectory(folder.string());
    Location::SetSize(100.0f, 100.0f * MAP);
    TerrainManager::sm_singleton.CreateLayers();
    ContextLayer* context = TerrainManager::sm_singleton.GetContextLayer();
    for (int y = 0; y < MAP; ++y)
        for (int x = 0; x < MAP; ++x)
        {
            // Taking the larger distance makes each ring a square: cell (168, 100) is 40 and 28
            // away, so it lies on the outer wall. A gap is three cells wide, 127 to 129, in the
            // middle of each side of both walls.
            const int ring = std::max(std::abs(x - ROOT), std::abs(y - ROOT));
            const bool gap = std::abs(x - ROOT) < 2 || std::abs(y - ROOT) < 2;
            if ((ring == 40 || ring == 20) && !gap)
                context->Set(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), 0x1, false, true);
        }
    Player* defender = PlayerManager::sm_singleton.CreatePlayer("Defender", VColorRef());
    Player* attacker = PlayerManager::sm_singleton.CreatePlayer("Attacker", VColorRef());
    world.m_pCastle = EstateManager::sm_instance.CreateEstate();
    world.m_pCamp = EstateManager::sm_instance.CreateEstate();
    defender->AddEstate(world.m_pCastle);
    attacker->AddEstate(world.m_pCamp);
    world.m_pCastle->CreateProximityLayer();
    world.m_pLayer = world.m_pCastle->GetProximityLayer();
    return world;
}

void BM_ProximityRebuild(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    for (auto _ : state)
        world.m_pLayer->Rebuild(Location(5, 5), world.m_pCamp);
    // Read once after the loop, since every iteration rebuilds from the same cell for the same
    // estate.
    state.counters["frontier"] = static_cast<double>(world.m_pLayer->GetFrontier().size());
}
BENCHMARK(BM_ProximityRebuild)->Unit(benchmark::kMillisecond);

void BM_ProximityAnalyze(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    // One untimed Rebuild gives Analyze its input, so this benchmark also works when it is run
    // without the other one.
    world.m_pLayer->Rebuild(Location(5, 5), world.m_pCamp);
    for (auto _ : state)
        world.m_pLayer->Analyze(Location(5, 5), world.m_pCamp);
    state.counters["region"] = static_cast<double>(world.m_pLayer->GetRegion().size());
}
BENCHMARK(BM_ProximityAnalyze)->Unit(benchmark::kMillisecond);
} // namespace
