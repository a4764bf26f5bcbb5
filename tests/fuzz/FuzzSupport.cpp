/*
 * Gives the fuzz targets a running game, sample data and checks that end the process on failure.
 * The start-up functions do their work once, in the initialiser of a local static, and later calls
 * only test the stored result; a match starts the game first, then loads its map and adds the
 * players. Clean-up hangs on exit handlers, which run in reverse order, so the game ends before
 * the scratch folder goes. A failed check aborts, which skips those handlers.
 */
#include "FuzzSupport.h"

#include "framework/GameFramework.h"
#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scenario/ScenarioEvent.h"
#include "vision/VArchive.h"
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

// The name carries the process ID, so fuzz processes running side by side do not share a folder.
// This only builds the path; StartBundledGame creates it.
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
        // The static path string exists before the exit handler below is registered, so the
        // handler runs before the string is destroyed.
        const std::filesystem::path folder = ScratchFolder();
        std::filesystem::create_directories(folder / "user");
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory(TORVANE_SOURCE_DIR "/game");
        files.SetUserDirectory((folder / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        Nimbral::FrameworkParams params;
        if (!TorvaneBase::GameFramework::Instance().Init(params))
            return false;
        // Sets how worlds are loaded and unloaded, so it has to come before the first LoadWorld.
        Nimbral::GameManager::Instance().SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene,
                                                           &VSceneFile::Unload);
        // Only the folder goes at exit: the engine's own singletons may already be gone then.
        std::atexit(
            []
            {
                // With an error code a failed removal is ignored instead of throwing out of an
                // exit handler, which would terminate the process.
                std::error_code error;
                std::filesystem::remove_all(ScratchFolder(), error);
            });
        return true;
    }();
    if (!bStarted)
        Fail(szTarget, "the bundled game did not start");
}

void StartBundledMatch(const char* szTarget)
{
    StartBundledGame(szTarget);
    static const bool bMade = []
    {
        Nimbral::GameManager& game = Nimbral::GameManager::Instance();
        if (!game.LoadWorld("castle"))
            return false;
        EndGameAtExit();
        using namespace TorvaneBase;
        Player* pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        Player* pRival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(255, 0, 0));
        pLord->AddEstate(EstateManager::sm_instance.CreateEstate());
        pRival->AddEstate(EstateManager::sm_instance.CreateEstate());
        return game.NewGame();
    }();
    if (!bMade)
        Fail(szTarget, "the bundled castle map did not load as a game of two lords");
}

std::vector<uint8_t> ScenarioChunkOfOneEvent()
{
    VArchive ar;
    // The order and type of the values are the format: each cast picks the overload that writes
    // the value, so changing one could shift everything after it.
    ar << int32_t(1) << int32_t(0) << int32_t(1); // version, reserved, one event
    ar << int32_t(7) << std::string("held") << uint32_t(1) << std::string("HeldProgress")
       << std::string("HeldActions");
    // no callbacks, no objective; objective ID, timer, day and day mode
    ar << int32_t(0) << false << int32_t(4) << 0.0f << uint32_t(0)
       << int32_t(TorvaneBase::ScenarioEvent::DAY_ALWAYS);
    // details (version 4): map type, mission type, balanced, game type, second flag, max players
    ar << int32_t(4) << int32_t(1) << int32_t(2) << false << int32_t(0) << false << int32_t(3);
    const std::string sScript = "-- held";
    // The script is written as a length and single bytes: here 7, then the seven characters of "--
    // held".
    ar << uint32_t(sScript.size());
    for (char c : sScript)
        ar << static_cast<uint8_t>(c);
    return ar.GetBuffer();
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
    // Counts the equal bytes at the start. With sizes 5 and 8 and five equal bytes it stops at 5,
    // the end of one buffer only, so the difference is reported at byte 5. Two empty buffers count
    // as equal and are not read.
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
