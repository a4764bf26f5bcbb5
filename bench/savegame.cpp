// Saving and loading a game of 2,000 entities on the bundled map: keeps and farms (the bundled
// building definitions, each with its script, property list and groups) in two estates, half
// of them damaged. Saving writes the whole save file; the state hash streams the same bytes
// into the 64-bit hash; loading reads the file back, lists and initialises every entity (the
// previous game is unloaded outside the timing, and unloading has a figure of its own).
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include "BenchGame.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string SavePath(int iEntities)
{
    return (BenchFolder::Path() / ("game-" + std::to_string(iEntities) + ".sgd")).string();
}

// Starts the framework once and saves a game of iEntities entities (once per count); false
// when it failed. The game stays loaded.
bool MakeGame(int iEntities)
{
    static std::map<int, bool> s_made;
    if (auto it = s_made.find(iEntities); it != s_made.end())
        return it->second;
    bool& made = s_made[iEntities];
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    if (!BenchGame::Start() || !manager.LoadWorld("castle"))
        return false;
    using namespace TorvaneBase;
    Player* lord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
    Player* rival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(255, 0, 0));
    Estate* castle = EstateManager::sm_instance.CreateEstate();
    Estate* camp = EstateManager::sm_instance.CreateEstate();
    lord->AddEstate(castle);
    rival->AddEstate(camp);
    if (!manager.NewGame())
        return false;
    manager.SetFirstStateFlag(true);
    for (int i = 0; i < iEntities; ++i)
    {
        const VisVector_cl position(200.0f + 100.0f * static_cast<float>(i % 100),
                                    200.0f + 100.0f * static_cast<float>(i / 100 % 100), 0.0f);
        GameEntity* entity =
            GameEntityManager::sm_singleton.Create(i % 3 == 0 ? "Keep" : "Farm", position, VisVector_cl());
        if (!entity)
            return false;
        entity->AddToWorld(i % 2 == 0 ? castle : camp);
        if (i % 2 == 1)
            entity->SetHealth(50.0f, false);
    }
    manager.SetFirstStateFlag(false);
    made = manager.Save(SavePath(iEntities).c_str(), false);
    return made;
}

// The game of iEntities entities loaded, made first if needed.
bool HaveGame(benchmark::State& state, int iEntities)
{
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    if (!MakeGame(iEntities))
    {
        state.SkipWithError("the game could not be made");
        return false;
    }
    if (Nimbral::EntityManager::Instance().GetEntityCount() != iEntities && !manager.LoadGame(SavePath(iEntities).c_str()))
    {
        state.SkipWithError("the game could not be loaded");
        return false;
    }
    return true;
}

void BM_SaveGame(benchmark::State& state)
{
    const int iEntities = static_cast<int>(state.range(0));
    if (!HaveGame(state, iEntities))
        return;
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    for (auto _ : state)
        if (!manager.Save(SavePath(iEntities).c_str(), false))
        {
            state.SkipWithError("the game could not be saved");
            return;
        }
    state.counters["entities"] = Nimbral::EntityManager::Instance().GetEntityCount();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(SavePath(iEntities)));
}

// The runner's full-state hash: every field a save writes (less the local player's view), streamed
// into the 64-bit hash.
void BM_StateHash(benchmark::State& state)
{
    const int iEntities = static_cast<int>(state.range(0));
    if (!HaveGame(state, iEntities))
        return;
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.HashGameState());
    state.counters["entities"] = Nimbral::EntityManager::Instance().GetEntityCount();
}

// Loading only: the previous game is unloaded outside the timing.
void BM_LoadGame(benchmark::State& state)
{
    const int iEntities = static_cast<int>(state.range(0));
    if (!MakeGame(iEntities))
    {
        state.SkipWithError("the game could not be made");
        return;
    }
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    size_t iHeapBefore = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        manager.UnloadWorld();
        iHeapBefore = mallinfo2().uordblks;
        state.ResumeTiming();
        if (!manager.LoadGame(SavePath(iEntities).c_str()))
        {
            state.SkipWithError("the game could not be loaded");
            return;
        }
    }
    state.counters["entities"] = Nimbral::EntityManager::Instance().GetEntityCount();
    // What the loaded game holds on the heap, a saved entity's share of it.
    state.counters["heap_bytes_per_entity"] =
        static_cast<double>(mallinfo2().uordblks - iHeapBefore) / static_cast<double>(iEntities);
}

// Unloading a loaded game and its world.
void BM_UnloadGame(benchmark::State& state)
{
    const int iEntities = static_cast<int>(state.range(0));
    if (!MakeGame(iEntities))
    {
        state.SkipWithError("the game could not be made");
        return;
    }
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool bLoaded = manager.LoadGame(SavePath(iEntities).c_str());
        state.ResumeTiming();
        if (!bLoaded)
        {
            state.SkipWithError("the game could not be loaded");
            return;
        }
        manager.UnloadWorld();
    }
}

// The same with the caches emptied first: a game is unloaded after it has been played, when the
// caches hold the last ticks' memory, not the whole game as right after loading it. Loading a
// game that fits the last-level cache and unloading it at once (above) times its unloading out
// of the cache, a larger game's from memory.
void BM_UnloadGameFromColdCache(benchmark::State& state)
{
    const int iEntities = static_cast<int>(state.range(0));
    if (!MakeGame(iEntities))
    {
        state.SkipWithError("the game could not be made");
        return;
    }
    // Four times the largest last-level cache of the machines this runs on.
    static std::vector<uint64_t> s_evict(128u << 20 >> 3);
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool bLoaded = manager.LoadGame(SavePath(iEntities).c_str());
        for (uint64_t& word : s_evict)
            word += 1;
        benchmark::ClobberMemory();
        state.ResumeTiming();
        if (!bLoaded)
        {
            state.SkipWithError("the game could not be loaded");
            return;
        }
        manager.UnloadWorld();
    }
}
} // namespace

BENCHMARK(BM_SaveGame)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateHash)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadGame)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnloadGame)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnloadGameFromColdCache)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
