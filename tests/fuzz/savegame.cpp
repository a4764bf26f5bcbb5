// Saved games, loaded as the runner loads one: the bundled game started once, worlds the scenes
// of its map files, the save read from a file. A refused save leaves no world, no game, no
// entity and no player behind; an accepted one saves to a file that loads again to the same
// saved bytes.

#include "FuzzSupport.h"

#include "framework/GameFramework.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GameManager.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"

#include <filesystem>
#include <fstream>

using namespace TorvaneBase;

namespace
{
std::vector<uint8_t> SavedBytes()
{
    VArchive ar;
    FUZZ_CHECK("savegame", Nimbral::GameManager::Instance().WriteSaveGame(ar));
    return ar.GetBuffer();
}

void ExpectNothingLoaded()
{
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    FUZZ_CHECK("savegame", !game.IsGameLoaded() && !game.IsWorldLoaded());
    FUZZ_CHECK("savegame", Nimbral::EntityManager::Instance().GetEntityCount() == 0);
    FUZZ_CHECK("savegame", PlayerManager::sm_singleton.GetCount() == 0);
    FUZZ_CHECK("savegame", EstateManager::sm_instance.GetCount() == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledGame("savegame");
    const std::filesystem::path folder = FuzzSupport::ScratchFolder();
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    const std::string path = (folder / "input.sgd").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pData), std::streamsize(iSize));
    }
    if (!game.LoadGame(path.c_str()))
    {
        ExpectNothingLoaded();
        return 0;
    }
    const std::vector<uint8_t> first = SavedBytes();
    const std::string again = (folder / "again.sgd").string();
    FUZZ_CHECK("savegame", game.Save(again.c_str(), false));
    game.UnloadWorld();
    ExpectNothingLoaded();
    FUZZ_CHECK("savegame", game.LoadGame(again.c_str()));
    FuzzSupport::ExpectSameBytes("savegame", "loaded save saved again", first, SavedBytes());
    game.UnloadWorld();
    ExpectNothingLoaded();
    return 0;
}
