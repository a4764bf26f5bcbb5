// Loading the bundled map: the map file read and checked, its scene and terrain loaded, the
// world's hooks run (grid, eleven map layers, height layer filled), then unloaded again.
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
bool StartGame()
{
    static bool s_bStarted = [] {
        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager::Instance().SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
        Nimbral::FileManager::Instance().SetUserDirectory(
            (std::filesystem::temp_directory_path() / "torvane-bench-user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        Nimbral::GameManager::Instance().SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
        static Nimbral::FrameworkParams s_params;
        return TorvaneBase::GameFramework::Instance().Init(s_params);
    }();
    return s_bStarted;
}

void BM_LoadBundledMap(benchmark::State& state)
{
    if (!StartGame())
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
