#pragma once
// Starts the game once per benchmark process on the bundled sample game, quietly, with the
// bundled maps loadable: what the framework, map and save benchmarks measure against.

#include "framework/GameFramework.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include "BenchFolder.h"

#include <cstdlib>
#include <string>

namespace BenchGame
{
inline bool Start()
{
    static const bool s_bStarted = [] {
        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager::Instance().SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
        // The game's single-instance lock lives in the runtime folder: a benchmark is no player's
        // game and must not keep another from starting.
        ::setenv("XDG_RUNTIME_DIR", BenchFolder::Path().c_str(), 1);
        Nimbral::FileManager::Instance().SetUserDirectory((BenchFolder::Path() / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        Nimbral::GameManager::Instance().SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
        static Nimbral::FrameworkParams s_params;
        return TorvaneBase::GameFramework::Instance().Init(s_params);
    }();
    return s_bStarted;
}
} // namespace BenchGame
