#include "FuzzSupport.h"

#include "framework/GameFramework.h"
#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <filesystem>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport
{
void QuietLog()
{
    Vision::Error.SetEchoToStderr(false);
}

const std::string& ScratchFolder()
{
    static const std::string sFolder =
        (std::filesystem::temp_directory_path() / ("torvane_fuzz_" + std::to_string(getpid()))).string();
    return sFolder;
}

void StartBundledGame(const char* szTarget)
{
    static const bool bStarted = []
    {
        QuietLog();
        const std::filesystem::path folder = ScratchFolder();
        std::filesystem::create_directories(folder / "user");
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory(TORVANE_SOURCE_DIR "/game");
        files.SetUserDirectory((folder / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        Nimbral::FrameworkParams params;
        if (!TorvaneBase::GameFramework::Instance().Init(params))
            return false;
        Nimbral::GameManager::Instance().SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene,
                                                           &VSceneFile::Unload);
        // Only the folder goes at exit: the engine's own singletons may already be gone then.
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(ScratchFolder(), error);
            });
        return true;
    }();
    if (!bStarted)
        Fail(szTarget, "the bundled game did not start");
}

void EndGameAtExit()
{
    std::atexit(
        []
        {
            Nimbral::GameManager::Instance().UnloadWorld();
            TorvaneBase::GameFramework::Instance().DeInit();
        });
}

void Fail(const char* szTarget, const char* szWhat)
{
    std::fprintf(stderr, "fuzz_%s: broken promise: %s\n", szTarget, szWhat);
    std::fflush(stderr);
    std::abort();
}

void ExpectSameBytes(const char* szTarget, const char* szWhat, const uint8_t* pA, size_t iA,
                     const uint8_t* pB, size_t iB)
{
    size_t i = 0;
    while (i < iA && i < iB && pA[i] == pB[i])
        ++i;
    if (i == iA && i == iB)
        return;
    std::fprintf(stderr, "fuzz_%s: %s: sizes %zu and %zu, first difference at byte %zu\n", szTarget, szWhat,
                 iA, iB, i);
    Fail(szTarget, szWhat);
}
} // namespace FuzzSupport
