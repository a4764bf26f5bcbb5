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

#include <filesystem>
#include <string>

namespace BenchGame
{
inline bool Start()
{
    static const bool s_bStarted = [] {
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
} // namespace BenchGame
