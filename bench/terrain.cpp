// Terrain figures: line-of-sight tests (100,000 per iteration, cached and uncached) and
// height queries per second on a 25,600-unit world of 4 x 4 sectors.

#include "grid/HeightLayer.h"
#include "grid/LineOfSightManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace TorvaneBase;

namespace
{
void LoadWorld()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    Vision::Error.SetEchoToStderr(false);
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = 6400.0f;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 32;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
    VEditableTerrain* terrain = VEditableTerrain::Create(config);
    // Rolling hills up to 600 units.
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, 300.0f + 300.0f * std::sin(x * 0.15f) * std::cos(y * 0.11f));
    VTerrainManager::GlobalManager().SetTerrain(terrain);
    TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
    TerrainManager::sm_singleton.FillHeightLayer();
    TerrainManager::sm_singleton.GetHeightLayer()->DispatchChanges();
}

// A deterministic spread of end points: lines of up to about 3000 units.
VisVector_cl Point(uint32_t i, uint32_t salt)
{
    const uint32_t h = (i * 2654435761u) ^ (salt * 40503u);
    return VisVector_cl(1000.0f + static_cast<float>(h % 23000u), 1000.0f + static_cast<float>((h / 23000u) % 23000u),
                        200.0f + static_cast<float>(h % 700u));
}
} // namespace

// 100,000 line tests with a cleared cache: every one walks its cells.
static void BM_LineOfSightUncached(benchmark::State& state)
{
    LoadWorld();
    LineOfSightManager& los = LineOfSightManager::Instance();
    int visible = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < 100000; ++i)
        {
            los.Clear();
            const VisVector_cl from = Point(i, 1);
            VisVector_cl to = from + VisVector_cl(static_cast<float>(i % 3000) - 1500.0f, 1200.0f, 0.0f);
            visible += los.TestStraightLine(from, to) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(visible);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LineOfSightUncached)->Unit(benchmark::kMillisecond);

// 100,000 line tests over 1,000 repeated lines: units standing still, answered from the cache.
static void BM_LineOfSightCached(benchmark::State& state)
{
    LoadWorld();
    LineOfSightManager& los = LineOfSightManager::Instance();
    los.Clear();
    int visible = 0;
    for (auto _ : state)
        for (uint32_t i = 0; i < 100000; ++i)
            visible += los.TestStraightLine(Point(i % 1000, 1), Point(i % 1000, 2)) ? 1 : 0;
    benchmark::DoNotOptimize(visible);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LineOfSightCached)->Unit(benchmark::kMillisecond);

// Height queries per second (bilinear, through the large-position conversion).
static void BM_HeightQueries(benchmark::State& state)
{
    LoadWorld();
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    float sum = 0.0f;
    uint32_t i = 0;
    for (auto _ : state)
        sum += terrain.GetHeightAtPosition(Point(i++, 3));
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightQueries);

// Normal queries per second.
static void BM_NormalQueries(benchmark::State& state)
{
    LoadWorld();
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    float sum = 0.0f;
    uint32_t i = 0;
    for (auto _ : state)
        sum += terrain.GetNormalAtPosition(Point(i++, 4)).z;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalQueries);
