// Loading the bundled map: the map file read and checked, its scene and terrain loaded, the
// world's hooks run (grid, eleven map layers, height layer filled), then unloaded again.
#include "BenchGame.h"
#include "framework/GameFramework.h"

#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace
{

void BM_LoadBundledMap(benchmark::State& state)
{
    if (!BenchGame::Start())
    {
        state.SkipWithError("the game did not start");
        return;
    }
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    for (auto _ : state)
    {
        if (!manager.LoadWorld("castle"))
        {
            state.SkipWithError("the map did not load");
            return;
        }
        manager.UnloadWorld();
    }
}
} // namespace

BENCHMARK(BM_LoadBundledMap)->Unit(benchmark::kMillisecond);
