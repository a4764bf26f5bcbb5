// Saving and loading a game of 2,000 entities on the bundled map: keeps and farms (the bundled
// building definitions, each with its script, property list and groups) in two estates, half
// of them damaged. Saving writes the whole archive to a file; loading reads it back, lists and
// initialises every entity (then the game is unloaded again for the next round).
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

#include <filesystem>

namespace
{
constexpr int ENTITY_COUNT = 2000;

std::string SavePath()
{
    return (std::filesystem::temp_directory_path() / "torvane-bench-savegame.sgd").string();
}

// Starts the framework once and builds the game of ENTITY_COUNT entities; false when it failed.
bool MakeGame()
{
    static bool s_bMade = [] {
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
        for (int i = 0; i < ENTITY_COUNT; ++i)
        {
            const VisVector_cl position(200.0f + 100.0f * static_cast<float>(i % 100),
                                        200.0f + 100.0f * static_cast<float>(i / 100), 0.0f);
            GameEntity* entity =
                GameEntityManager::sm_singleton.Create(i % 3 == 0 ? "Keep" : "Farm", position, VisVector_cl());
            if (!entity)
                return false;
            entity->AddToWorld(i % 2 == 0 ? castle : camp);
            if (i % 2 == 1)
                entity->SetHealth(50.0f, false);
        }
        manager.SetFirstStateFlag(false);
        return manager.Save(SavePath().c_str(), false);
    }();
    return s_bMade;
}

void BM_SaveGame(benchmark::State& state)
{
    if (!MakeGame())
    {
        state.SkipWithError("the game could not be made");
        return;
    }
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    if (!manager.IsGameLoaded() && !manager.LoadGame(SavePath().c_str()))
    {
        state.SkipWithError("the game could not be loaded");
        return;
    }
    for (auto _ : state)
        if (!manager.Save(SavePath().c_str(), false))
        {
            state.SkipWithError("the game could not be saved");
            return;
        }
    state.counters["entities"] = Nimbral::EntityManager::Instance().GetEntityCount();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(SavePath()));
}

void BM_LoadGame(benchmark::State& state)
{
    if (!MakeGame())
    {
        state.SkipWithError("the game could not be made");
        return;
    }
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    for (auto _ : state)
        if (!manager.LoadGame(SavePath().c_str()))
        {
            state.SkipWithError("the game could not be loaded");
            return;
        }
    state.counters["entities"] = Nimbral::EntityManager::Instance().GetEntityCount();
}
} // namespace

BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);
