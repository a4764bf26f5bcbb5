/*
 * Drives the life of a world and of the game running on it, and turns that game into save bytes
 * and back. Loading and unloading call the framework hooks in a fixed nesting, with UnloadWorld
 * ending the game first. WriteSaveGame is the one writer behind Save, DumpSaveGame and both hash
 * functions, so a change to its order reaches all of them and must be matched in LoadGame. What
 * LoadGame reads waits in a RestoredGame_s and goes to the entity and GUID managers only once the
 * archive has closed without fault.
 */
#include "nimbral/GameManager.h"

#include "nimbral/EntityManager.h"
#include "nimbral/FileEnvelope.h"
#include "nimbral/Framework.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "nimbral/StringUtils.h"
#include "os/ReplaceFile.h"
#include "vision/VArchive.h"
#include "vision/VHash64.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Nimbral
{
namespace
{
// The hooks' callback data: the engine's scene callbacks stand for the world's steps.
IVisCallbackDataObject_cl WorldData()
{
    return IVisCallbackDataObject_cl(&Vision::Callbacks.OnAfterSceneLoaded);
}

constexpr FileEnvelope SAVE_FILE("TSAV", GameManager::SAVE_FILE_VERSION);

std::string Printf(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first only measures, the second writes into a string of that length.
// A measured length of zero or an error gives an empty string.
std::string Printf(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // args for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int iLength = std::vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    std::string text(iLength > 0 ? static_cast<size_t>(iLength) : 0, '\0');
    // The size passed counts the terminator, which lands on the string's own closing null: for
    // "abc" the length is 3 and the size 4.
    if (iLength > 0)
        std::vsnprintf(text.data(), text.size() + 1, szFormat, args);
    va_end(args);
    return text;
}

// The archive inside a save file, once the envelope was found sound; sError says why not.
bool OpenSaveFile(const std::vector<uint8_t>& bytes, const std::string& sPath, FileEnvelope::Contents_s& file,
                  std::string& sError)
{
    file = SAVE_FILE.Open(bytes);
    switch (file.m_eStatus)
    {
    case FileEnvelope::OPENED:
    // A file without an envelope passes too, so the caller must look at m_bHasMapChecksum before
    // it compares map checksums.
    case FileEnvelope::UNENVELOPED:
        return true;
    case FileEnvelope::NOT_THIS_KIND:
        sError = Printf("'%s' is not a saved game", sPath.c_str());
        return false;
    case FileEnvelope::CUT_SHORT:
        sError = Printf("the saved game '%s' is cut short (%zu bytes)", sPath.c_str(), bytes.size());
        return false;
    case FileEnvelope::NEWER_VERSION:
        sError = Printf(
            "the saved game '%s' is from a newer version (save file version %u; this game reads up to %u)",
            sPath.c_str(), file.m_iVersion, GameManager::SAVE_FILE_VERSION);
        return false;
    case FileEnvelope::VERSION_ZERO:
        sError = Printf("'%s' is not a saved game (save file version 0)", sPath.c_str());
        return false;
    case FileEnvelope::DAMAGED:
        sError = Printf("the saved game '%s' failed its checksum (the file is damaged)", sPath.c_str());
        return false;
    }
    return false;
}

// On failure sError is only the end of a sentence, such as "was not found"; LoadGame puts "the
// saved game" and the path in front of it.
bool ReadWholeFile(const char* szPath, std::vector<uint8_t>& bytes, std::string& sError)
{
    int iErrno = 0;
    switch (FileEnvelope::ReadFile(szPath, bytes, iErrno))
    {
    case FileEnvelope::READ:
        return true;
    case FileEnvelope::NOT_OPENED:
        sError = iErrno == ENOENT ? "was not found"
                                  : std::string("cannot be read (") + std::strerror(iErrno) + ")";
        return false;
    case FileEnvelope::READ_ERROR:
        sError = "cannot be read (a read error; is it a folder?)";
        return false;
    }
    return false;
}
} // namespace

// What a save's framework data brings back, held until the whole archive was read.
struct GameManager::RestoredGame_s
{
    std::vector<VSmartPtr<VisBaseEntity_cl>> m_Entities;
    std::vector<std::pair<VSmartPtr<VisBaseEntity_cl>, int32_t>> m_Removals;
    uint32_t m_iNextBucket = 1;
    std::map<uint32_t, uint64_t> m_NextInBuckets;
};

GameManager& GameManager::Instance()
{
    static GameManager s_instance;
    return s_instance;
}

// Either function may be empty: LoadWorld then skips the scene and counts the load as good, and
// UnloadWorld skips the scene's unloading.
void GameManager::SetSceneFunctions(SceneLoadFunc fnLoad, SceneUnloadFunc fnUnload)
{
    m_fnLoadScene = std::move(fnLoad);
    m_fnUnloadScene = std::move(fnUnload);
}

bool GameManager::LoadWorld(const char* szMapName)
{
    Framework* framework = Framework::GetInstance();
    if (!framework)
        return false;
    UnloadWorld();
    // Scripts are compiled once per game: a new world reads them again.
    ScriptTools::ClearCompiledScripts();
    m_sLastError.clear();
    // Cleared before the scene function runs, because that is where the loader sets the checksum
    // of the map it reads. A world without a map file thus keeps 0.
    m_iMapChecksum = 0;
    IVisCallbackDataObject_cl data = WorldData();
    m_sMapName = szMapName;
    m_fLoadedPercentage = 0.0f;
    framework->OnBeforeWorldLoaded(&data);
    // The world counts as loaded from here on, so a failed scene is unloaded through the hooks.
    m_bWorldLoaded = true;
    if (m_fnLoadScene && !m_fnLoadScene(szMapName))
    {
        Vision::Error.Warning("GameManager::LoadWorld : Unable to load the map '%s'",
                              szMapName ? szMapName : "");
        // The loader's own reason wins over the general sentence. It is copied before UnloadWorld
        // and stored again afterwards, so nothing the unload hooks do to m_sLastError can hide the
        // cause.
        std::string sError = m_sLastError.empty()
                                 ? Printf("the map '%s' could not be loaded", szMapName ? szMapName : "")
                                 : m_sLastError;
        UnloadWorld();
        m_sLastError = std::move(sError);
        return false;
    }
    m_fLoadedPercentage = 50.0f;
    // Engine listeners hear of the scene before the framework's OnAfterWorldLoaded, and both run
    // only after the scene function succeeded.
    Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks();
    framework->OnAfterWorldLoaded(&data);
    m_fLoadedPercentage = 75.0f;
    return true;
}

bool GameManager::NewGame()
{
    Framework* framework = Framework::GetInstance();
    if (!framework || !m_bWorldLoaded)
        return false;
    // Ends a game already running on this world, with its unload hooks, before the new one starts;
    // without a running game it does nothing. The world itself is not reloaded.
    UnloadGame();
    IVisCallbackDataObject_cl data = WorldData();
    framework->OnBeforeGameLoaded(&data);
    m_bGameLoaded = true;
    m_fLoadedPercentage = 100.0f;
    framework->OnAfterGameLoaded(&data);
    return true;
}

// Stores the cause, warns and returns false, so LoadGame can leave with one return statement. It
// unloads nothing: a caller that has already loaded the world must unload it first.
bool GameManager::RefuseLoad(const std::string& sError)
{
    m_sLastError = sError;
    Vision::Error.Warning("GameManager::LoadGame : %s; Aborting", sError.c_str());
    return false;
}

bool GameManager::LoadGame(const char* szPath, const char* szMapName)
{
    Framework* framework = Framework::GetInstance();
    if (!framework)
        return false;
    m_sLastError.clear();
    // A null path becomes an empty one, which then fails in the file read like any other
    // unreadable path.
    const std::string sPath = szPath ? szPath : "";
    std::vector<uint8_t> bytes;
    std::string sError;
    if (!ReadWholeFile(sPath.c_str(), bytes, sError))
        return RefuseLoad("the saved game '" + sPath + "' " + sError);
    FileEnvelope::Contents_s file;
    if (!OpenSaveFile(bytes, sPath, file, sError))
        return RefuseLoad(sError);

    // Read in place: the file's bytes outlive the archive.
    auto ar = std::make_unique<VArchive>(file.m_pArchive, file.m_iArchiveSize, VArchive::InPlace{});
    int32_t version = 0;
    uint32_t tick = 0;
    *ar >> version;
    const VString mapName = ar->ReadStringBinary();
    *ar >> tick;
    // Checked before the three values are used, since a file that ends early would leave them
    // meaningless.
    if (ar->IsFailed())
        return RefuseLoad("'" + sPath + "' is not a saved game (" + ar->GetFailReason() + ")");
    // Saves of the first format carry no components in their records: they cannot be read.
    if (version > SAVE_VERSION)
        return RefuseLoad(Printf(
            "the saved game '%s' is from a newer version (saved-game version %d; this game reads up to %d)",
            sPath.c_str(), version, SAVE_VERSION));
    if (version != SAVE_VERSION)
        return RefuseLoad(Printf("'%s' is not a saved game this version can read (saved-game version %d)",
                                 sPath.c_str(), version));
    // A null or empty szMapName accepts a save from whatever map it names. The comparison ignores
    // case.
    if (szMapName && *szMapName && !StringUtils::EqualsNoCase(mapName.AsChar(), szMapName))
        return RefuseLoad(Printf("the saved game '%s' was made on the map '%s', not on '%s'", sPath.c_str(),
                                 mapName.AsChar(), szMapName));
    // Refusals above this call leave the running world and game untouched. From here on the old
    // world is gone, and a later refusal leaves no world loaded.
    if (!LoadWorld(mapName.AsChar()))
        return RefuseLoad(
            Printf("the saved game '%s' cannot be loaded: %s", sPath.c_str(), m_sLastError.c_str()));
    // Can only be tested now, because LoadWorld is what finds the current map's checksum. The
    // message is built before UnloadWorld, which sets m_iMapChecksum to 0 and would make it print
    // 00000000.
    if (file.m_bHasMapChecksum && file.m_iMapChecksum != m_iMapChecksum)
    {
        const std::string sRefusal = Printf(
            "the saved game '%s' was made on a different version of the map '%s' (map checksum %08x; the map "
            "found now has %08x)",
            sPath.c_str(), mapName.AsChar(), file.m_iMapChecksum, m_iMapChecksum);
        UnloadWorld();
        return RefuseLoad(sRefusal);
    }
    // Set before the first game hook, so hooks and restored entities that ask for the tick get the
    // one the game was saved on.
    SimulationManager::Instance().SetCurrentTick(tick);
    // Lives until the function returns, so it spans the reading, the listing and initialising of
    // entities, and OnAfterGameLoaded.
    VScriptResourceManager::ScopedCollectorPause collectorPause;
    IVisCallbackDataObject_cl data = WorldData();
    framework->OnBeforeGameLoaded(&data);
    // Set before the data is read, so that UnloadWorld on a damaged save also runs the game's
    // unload hooks to match OnBeforeGameLoaded.
    m_bGameLoaded = true;
    RestoredGame_s restored;
    ReadBaseGameData(*ar, restored);
    GameDataObject game(&Vision::Callbacks.OnAfterSceneLoaded, ar.get());
    // The game's data is read only if the framework's part was sound, as its object references
    // build on the entities read there.
    if (!ar->IsFailed())
        framework->OnDeserializeGameData(&game);
    // Leftover bytes count as damage: they mean that the reader and the writer disagreed about the
    // layout, even if each single read succeeded.
    if (!ar->IsFailed() && ar->GetBytesLeft() != 0)
        ar->Fail("bytes after the end of the saved game");
    if (!ar->Close())
    {
        const std::string sRefusal =
            "the saved game '" + sPath + "' is damaged (" + ar->GetFailReason() + ")";
        // The half-read objects go before the world does: nothing of them stays behind.
        restored = RestoredGame_s();
        ar.reset();
        UnloadWorld();
        return RefuseLoad(sRefusal);
    }
    EntityManager& entities = EntityManager::Instance();
    // Entities are listed in one pass and initialised in a later one. Merging the two loops would
    // let an early entity's initialisation look up a later one by GUID and not find it.
    for (const VSmartPtr<VisBaseEntity_cl>& entity : restored.m_Entities)
        entities.AddRestoredEntity(entity);
    for (const auto& [entity, frames] : restored.m_Removals)
        entities.RestorePendingRemoval(entity, frames);
    // Comes before the entities are initialised, so that anything created during their
    // initialisation is numbered from the saved counters and not from the old ones.
    GUIDManager::Instance().Restore(restored.m_iNextBucket, std::move(restored.m_NextInBuckets));
    for (const VSmartPtr<VisBaseEntity_cl>& entity : restored.m_Entities)
        entities.InitRestoredEntity(entity);
    // Drops the loader's own references, so that OnAfterGameLoaded does not run with entities kept
    // alive only by this function.
    restored.m_Removals.clear();
    restored.m_Entities.clear();
    framework->OnAfterGameLoaded(&data);
    return true;
}

// The flag changes between the two hooks: IsGameLoaded is still true in OnBeforeGameUnloaded and
// already false in OnAfterGameUnloaded. Without a loaded game no hook runs.
void GameManager::UnloadGame()
{
    Framework* framework = Framework::GetInstance();
    if (!framework || !m_bGameLoaded)
        return;
    const ScopedSecondStateFlag unloading;
    IVisCallbackDataObject_cl data = WorldData();
    framework->OnBeforeGameUnloaded(&data);
    m_bGameLoaded = false;
    framework->OnAfterGameUnloaded(&data);
}

// Works from the inside out: game, scene, entities, then the map's name, checksum and mounted
// files, which the earlier steps can still use. Without a loaded world it returns at once, so a
// map mounted on its own stays mounted.
void GameManager::UnloadWorld()
{
    Framework* framework = Framework::GetInstance();
    if (!m_bWorldLoaded)
        return;
    const ScopedSecondStateFlag unloading;
    UnloadGame();
    IVisCallbackDataObject_cl data = WorldData();
    if (framework)
        framework->OnBeforeWorldUnloaded(&data);
    Vision::Callbacks.OnBeforeSceneUnloaded.TriggerCallbacks();
    if (m_fnUnloadScene)
        m_fnUnloadScene();
    // The scene's entities go with it. Freeing them is unloading work, not a tick's: the
    // first state flag keeps the tick guard quiet meanwhile.
    const bool bFirstStateFlag = m_bFirstStateFlag;
    m_bFirstStateFlag = true;
    EntityManager::Instance().Reset();
    m_bFirstStateFlag = bFirstStateFlag;
    m_bWorldLoaded = false;
    m_sMapName.clear();
    m_iMapChecksum = 0;
    UnmountMap();
    if (framework)
        framework->OnAfterWorldUnloaded(&data);
    // Runs last, once the entities and the hooks have let go of the scripts they held.
    VScriptResourceManager::Instance().CollectGarbage();
}

bool GameManager::WriteSaveGame(VArchive& ar) const
{
    return WriteSaveGame(ar, SectionFunc());
}

// Fails before writing a byte when no game is loaded. fnSection is called just before the bytes of
// the section it names, and must not write to the archive itself, or the dump would no longer
// match the save.
bool GameManager::WriteSaveGame(VArchive& ar, const SectionFunc& fnSection) const
{
    Framework* framework = Framework::GetInstance();
    if (!framework || !m_bGameLoaded)
        return false;
    if (fnSection)
        fnSection("head");
    ar << SAVE_VERSION << m_sMapName << SimulationManager::Instance().GetCurrentTick();
    WriteBaseGameData(ar, fnSection);
    if (fnSection)
        fnSection("game data");
    GameDataObject data(nullptr, &ar);
    framework->OnSerializeGameData(&data);
    return true;
}

bool GameManager::Save(const char* szPath, bool bAutosave)
{
    (void)bAutosave;
    m_sLastError.clear();
    VArchive ar;
    // WriteSaveGame comes last in the test, so a null or empty path is refused without serialising
    // anything.
    if (!szPath || !*szPath || !WriteSaveGame(ar))
    {
        m_sLastError = Printf("there is no game to save to '%s'", szPath ? szPath : "");
        Vision::Error.Warning("GameManager::Save : No game to save to '%s'", szPath ? szPath : "");
        return false;
    }
    // The map checksum stored here is the one LoadGame compares with the map it finds; 0 stands
    // for a world without a map file.
    const std::vector<uint8_t> bytes = SAVE_FILE.Wrap(ar.GetData(), ar.GetSize(), m_iMapChecksum);
    std::string sError;
    if (!OS::ReplaceFile(szPath, bytes.data(), bytes.size(), sError))
    {
        m_sLastError = Printf("the game could not be saved to '%s' (%s); the file there is unchanged", szPath,
                              sError.c_str());
        Vision::Error.Warning("GameManager::Save : Unable to write '%s' (%s); the file there is unchanged",
                              szPath, sError.c_str());
        return false;
    }
    // The path and the count change only after the file was replaced, so a failed save leaves both
    // describing the last good one.
    m_sLastSavePath = szPath;
    ++m_iSaveCount;
    return true;
}

// A section is closed when the next one is announced, and the last one by hand after the write.
// With no listed entities the lines are 0 archive header, 1 head, 2 removal queue and 3 game data;
// the GUID counters count towards the head, as no section starts between them.
std::string GameManager::DumpSaveGame() const
{
    // Hashes the whole and each section as the bytes arrive.
    class SectionSink : public VArchiveSink
    {
    public:
        void Consume(const uint8_t* pData, size_t iSize) override
        {
            m_Whole.Update(pData, iSize);
            m_Section.Update(pData, iSize);
            m_iSectionBytes += iSize;
            m_iBytes += iSize;
        }
        void EndSection()
        {
            if (!m_sSection.empty())
                m_sLines += Printf("%zu %s bytes %llu hash %016llx\n", m_iIndex++, m_sSection.c_str(),
                                   static_cast<unsigned long long>(m_iSectionBytes),
                                   static_cast<unsigned long long>(m_Section.Digest()));
            // Starts the section hash afresh, so a difference in one section does not spread to
            // the lines after it; m_Whole runs on over all bytes.
            m_Section = VHash64();
            m_iSectionBytes = 0;
        }
        VHash64 m_Whole;
        VHash64 m_Section;
        uint64_t m_iBytes = 0;
        uint64_t m_iSectionBytes = 0;
        size_t m_iIndex = 0;
        std::string m_sSection = "archive header";
        std::string m_sLines;
    };
    SectionSink sink;
    {
        VArchive ar(sink);
        const bool bWritten = WriteSaveGame(ar,
                                            [&](const std::string& sSection)
                                            {
                                                // Bytes still buffered belong to the section that is
                                                // ending. Without this flush they would be counted
                                                // and hashed under the next name.
                                                ar.Flush();
                                                sink.EndSection();
                                                sink.m_sSection = sSection;
                                            });
        if (!bWritten)
            return std::string();
        ar.Flush();
        sink.EndSection();
    }
    return Printf("state %s tick %u bytes %llu hash %016llx\n", m_sMapName.AsChar(),
                  SimulationManager::Instance().GetCurrentTick(),
                  static_cast<unsigned long long>(sink.m_iBytes),
                  static_cast<unsigned long long>(sink.m_Whole.Digest())) +
           sink.m_sLines;
}

uint64_t GameManager::HashGameState() const
{
    VHash64 hash;
    {
        VArchive ar(hash);
        // Must be set before anything is written, since it affects how the state is written;
        // HashSaveGame leaves it off and so hashes the bytes of a save.
        ar.SetComparing(true);
        if (!WriteSaveGame(ar))
            return 0;
    }
    return hash.Digest();
}

uint64_t GameManager::HashSaveGame() const
{
    // The inner scope ends the archive before the digest is taken, so nothing is still being
    // written when the hash is read.
    VHash64 hash;
    {
        VArchive ar(hash);
        if (!WriteSaveGame(ar))
            return 0;
    }
    return hash.Digest();
}

void GameManager::WriteBaseGameData(VArchive& ar, const SectionFunc& fnSection) const
{
    ar << BASE_DATA_VERSION;
    const GUIDManager& guids = GUIDManager::Instance();
    ar << guids.GetNextBucket();
    ar.WriteCount(static_cast<uint32_t>(guids.GetNextInBuckets().size()));
    for (const auto& [bucket, next] : guids.GetNextInBuckets())
        ar << bucket << next;
    // What one machine shows for itself alone (the local bucket: build previews) is neither
    // saved nor compared between peers.
    const EntityManager::EntityList& entities = EntityManager::Instance().GetEntityList();
    // Counted ahead because the count precedes the records. It must use the same test as the skip
    // in the loop below, or a reader would expect more or fewer entities than follow.
    const auto locals =
        std::count_if(entities.begin(), entities.end(),
                      [](const auto& entry) { return GUIDManager::IsLocalGUID(entry.first); });
    ar.WriteCount(static_cast<uint32_t>(entities.size() - static_cast<size_t>(locals)));
    // Each entity brings a few objects (its saved components, script state, groups): room for
    // them at once spares the index of written objects its rehashing on the way.
    ar.ReserveObjects(entities.size() * 8);
    // Most entities were written already, through their estates and groups: here each is a
    // back-reference, and the entity (where that is noted) is fetched a few entities ahead.
    constexpr size_t AHEAD = 16;
    for (size_t i = 0; i < entities.size(); ++i)
    {
        // At i = 0 this looks at entity 16; the bound stops it for the last 16 entities. Local
        // entities are left out here as they are never written.
        if (i + AHEAD < entities.size() && !GUIDManager::IsLocalGUID(entities[i + AHEAD].first))
            ar.PrefetchObject(entities[i + AHEAD].second);
        if (GUIDManager::IsLocalGUID(entities[i].first))
            continue;
        if (fnSection)
            fnSection(
                Printf("entity %016llx %s", static_cast<unsigned long long>(entities[i].first),
                       entities[i].second ? entities[i].second->GetTypeId()->m_lpszClassName : "(none)"));
        ar.WriteObject(entities[i].second);
    }
    if (fnSection)
        fnSection("removal queue");
    std::vector<EntityManager::PendingRemoval_s> removals = EntityManager::Instance().GetPendingRemovals();
    // Works on a copy, so the live queue keeps its local entities. An entry without an entity
    // stays in and is written as a null reference, which ReadBaseGameData drops.
    std::erase_if(removals,
                  [](const EntityManager::PendingRemoval_s& removal) {
                      return removal.m_pEntity && GUIDManager::IsLocalGUID(removal.m_pEntity->GetUniqueID());
                  });
    ar.WriteCount(static_cast<uint32_t>(removals.size()));
    for (const EntityManager::PendingRemoval_s& removal : removals)
    {
        ar.WriteObject(removal.m_pEntity);
        ar << static_cast<int32_t>(removal.m_iFramesLeft);
    }
}

// Reads in the exact order of WriteBaseGameData and touches no manager, only restored and the
// archive's failure state. Each loop stops at the first failed read, so a false count cannot keep
// it running.
void GameManager::ReadBaseGameData(VArchive& ar, RestoredGame_s& restored) const
{
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != BASE_DATA_VERSION)
    {
        ar.Fail("unknown framework game data version");
        return;
    }
    ar >> restored.m_iNextBucket;
    // A bucket entry is 12 bytes.
    const uint32_t iBuckets = ar.ReadCount(12);
    for (uint32_t i = 0; i < iBuckets && !ar.IsFailed(); ++i)
    {
        uint32_t iBucket = 0;
        uint64_t iNext = 0;
        ar >> iBucket >> iNext;
        restored.m_NextInBuckets[iBucket] = iNext;
    }

    // Two entries under one GUID, or one under a GUID already listed, cannot both be listed:
    // such a save is refused as a whole.
    const EntityManager& entities = EntityManager::Instance();
    std::set<uint64_t> guids;
    const uint32_t iEntities = ar.ReadCount(1);
    for (uint32_t i = 0; i < iEntities && !ar.IsFailed(); ++i)
    {
        VSmartPtr<VisBaseEntity_cl> entity = ar.ReadObject<VisBaseEntity_cl>();
        if (ar.IsFailed())
            break;
        const uint64_t iGUID = entity ? entity->GetUniqueID() : 0;
        // A missing entity counts as GUID 0 and is refused. insert reports false for a GUID seen
        // earlier in this save, and the search catches one that the freshly loaded world already
        // lists.
        if (iGUID == 0 || !guids.insert(iGUID).second || entities.SearchEntityByGUID(iGUID))
        {
            ar.Fail("saved entity without a GUID of its own");
            break;
        }
        restored.m_Entities.push_back(entity);
    }
    // Four of the five bytes are the frame count, which leaves at least one for the object
    // reference. If the loop above broke off, the archive has failed and the loop below does not
    // run.
    const uint32_t iRemovals = ar.ReadCount(5);
    for (uint32_t i = 0; i < iRemovals && !ar.IsFailed(); ++i)
    {
        VSmartPtr<VisBaseEntity_cl> entity = ar.ReadObject<VisBaseEntity_cl>();
        int32_t iFrames = 0;
        ar >> iFrames;
        // The frame count is read even for a null entity, to keep the archive in step; only then
        // is the entry dropped.
        if (entity && !ar.IsFailed())
            restored.m_Removals.emplace_back(entity, iFrames);
    }
}

// Replaces the whole state with that of a new manager: flags, scene functions, save count and
// mounted map. No unload hook runs, so a loaded world has to be unloaded beforehand.
void GameManager::Reset()
{
    *this = GameManager();
}
bool GameManager::MountMap(const char* szPath)
{
    const std::string sPath = szPath ? szPath : ""; // may be the mounted path itself
    UnmountMap();
    // Loaded into a local first, so a file that fails to load is never mounted. The previous map
    // is already gone by then and does not come back.
    auto map = std::make_unique<MapArchive>();
    if (!szPath || !map->LoadFromFile(sPath.c_str()))
        return false;
    m_pMountedMap = std::move(map);
    m_sMountedPath = sPath;
    return true;
}

void GameManager::UnmountMap()
{
    m_pMountedMap.reset();
    m_sMountedPath.clear();
}

// The result comes from the mounted archive, which MountMap, UnmountMap and UnloadWorld destroy;
// use it before any of them runs.
const std::vector<uint8_t>* GameManager::GetMountedFile(const char* szName) const
{
    return m_pMountedMap && szName ? m_pMountedMap->GetEntry(szName) : nullptr;
}
} // namespace Nimbral
