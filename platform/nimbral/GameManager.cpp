#include "nimbral/GameManager.h"

#include "nimbral/EntityManager.h"
#include "nimbral/Framework.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "vision/VArchive.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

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
    IVisCallbackDataObject_cl data = WorldData();
    m_sMapName = szMapName;
    framework->OnBeforeWorldLoaded(&data);
    // The world counts as loaded from here on, so a failed scene is unloaded through the hooks.
    m_bWorldLoaded = true;
    if (m_fnLoadScene && !m_fnLoadScene(szMapName))
    {
        Vision::Error.Warning("GameManager::LoadWorld : Unable to load the map '%s'", szMapName ? szMapName : "");
        UnloadWorld();
        return false;
    }
    Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks();
    framework->OnAfterWorldLoaded(&data);
    return true;
}

bool GameManager::NewGame()
{
    Framework* framework = Framework::GetInstance();
    if (!framework || !m_bWorldLoaded)
        return false;
    UnloadGame();
    IVisCallbackDataObject_cl data = WorldData();
    framework->OnBeforeGameLoaded(&data);
    m_bGameLoaded = true;
    framework->OnAfterGameLoaded(&data);
    return true;
}

bool GameManager::LoadGame(const char* szPath)
{
    Framework* framework = Framework::GetInstance();
    if (!framework)
        return false;
    std::unique_ptr<VArchive> ar = VArchive::OpenFileForReading(szPath);
    int32_t version = 0;
    uint32_t tick = 0;
    *ar >> version;
    const VString mapName = ar->ReadStringBinary();
    *ar >> tick;
    // Saves of the first format carry no components in their records: they cannot be read.
    if (ar->IsFailed() || version != SAVE_VERSION)
    {
        Vision::Error.Warning("GameManager::LoadGame : '%s' is not a saved game; Aborting", szPath ? szPath : "");
        return false;
    }
    if (!LoadWorld(mapName.AsChar()))
        return false;
    SimulationManager::Instance().SetCurrentTick(tick);
    IVisCallbackDataObject_cl data = WorldData();
    framework->OnBeforeGameLoaded(&data);
    m_bGameLoaded = true;
    RestoredGame_s restored;
    ReadBaseGameData(*ar, restored);
    GameDataObject game(&Vision::Callbacks.OnAfterSceneLoaded, ar.get());
    if (!ar->IsFailed())
        framework->OnDeserializeGameData(&game);
    if (!ar->Close())
    {
        Vision::Error.Warning("GameManager::LoadGame : The saved game '%s' is damaged; Aborting", szPath ? szPath : "");
        UnloadWorld();
        return false;
    }
    EntityManager& entities = EntityManager::Instance();
    for (const VSmartPtr<VisBaseEntity_cl>& entity : restored.m_Entities)
        entities.AddRestoredEntity(entity);
    for (const auto& [entity, frames] : restored.m_Removals)
        entities.RestorePendingRemoval(entity, frames);
    GUIDManager::Instance().Restore(restored.m_iNextBucket, std::move(restored.m_NextInBuckets));
    for (const VSmartPtr<VisBaseEntity_cl>& entity : restored.m_Entities)
        entities.InitRestoredEntity(entity);
    restored.m_Removals.clear();
    restored.m_Entities.clear();
    framework->OnAfterGameLoaded(&data);
    return true;
}

void GameManager::UnloadGame()
{
    Framework* framework = Framework::GetInstance();
    if (!framework || !m_bGameLoaded)
        return;
    IVisCallbackDataObject_cl data = WorldData();
    framework->OnBeforeGameUnloaded(&data);
    m_bGameLoaded = false;
    framework->OnAfterGameUnloaded(&data);
}

void GameManager::UnloadWorld()
{
    Framework* framework = Framework::GetInstance();
    if (!m_bWorldLoaded)
        return;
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
    if (framework)
        framework->OnAfterWorldUnloaded(&data);
}

bool GameManager::WriteSaveGame(VArchive& ar) const
{
    Framework* framework = Framework::GetInstance();
    if (!framework || !m_bGameLoaded)
        return false;
    ar << SAVE_VERSION << m_sMapName << SimulationManager::Instance().GetCurrentTick();
    WriteBaseGameData(ar);
    GameDataObject data(nullptr, &ar);
    framework->OnSerializeGameData(&data);
    return true;
}

bool GameManager::Save(const char* szPath, bool bAutosave)
{
    (void)bAutosave;
    VArchive ar;
    if (!szPath || !*szPath || !WriteSaveGame(ar))
    {
        Vision::Error.Warning("GameManager::Save : No game to save to '%s'", szPath ? szPath : "");
        return false;
    }
    if (!ar.SaveToFile(szPath))
        return false;
    m_sLastSavePath = szPath;
    ++m_iSaveCount;
    return true;
}

void GameManager::WriteBaseGameData(VArchive& ar) const
{
    ar << BASE_DATA_VERSION;
    const GUIDManager& guids = GUIDManager::Instance();
    ar << guids.GetNextBucket();
    ar.WriteCount(static_cast<uint32_t>(guids.GetNextInBuckets().size()));
    for (const auto& [bucket, next] : guids.GetNextInBuckets())
        ar << bucket << next;
    const EntityManager& entities = EntityManager::Instance();
    ar.WriteCount(static_cast<uint32_t>(entities.GetEntities().size()));
    for (const auto& entry : entities.GetEntities())
        ar.WriteObject(entry.second);
    const std::vector<EntityManager::PendingRemoval_s> removals = entities.GetPendingRemovals();
    ar.WriteCount(static_cast<uint32_t>(removals.size()));
    for (const EntityManager::PendingRemoval_s& removal : removals)
    {
        ar.WriteObject(removal.m_pEntity);
        ar << static_cast<int32_t>(removal.m_iFramesLeft);
    }
}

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
        if (iGUID == 0 || !guids.insert(iGUID).second || entities.SearchEntityByGUID(iGUID))
        {
            ar.Fail("saved entity without a GUID of its own");
            break;
        }
        restored.m_Entities.push_back(entity);
    }
    const uint32_t iRemovals = ar.ReadCount(5);
    for (uint32_t i = 0; i < iRemovals && !ar.IsFailed(); ++i)
    {
        VSmartPtr<VisBaseEntity_cl> entity = ar.ReadObject<VisBaseEntity_cl>();
        int32_t iFrames = 0;
        ar >> iFrames;
        if (entity && !ar.IsFailed())
            restored.m_Removals.emplace_back(entity, iFrames);
    }
}

void GameManager::Reset()
{
    *this = GameManager();
}
bool GameManager::MountMap(const char* szPath)
{
    UnmountMap();
    auto map = std::make_unique<MapArchive>();
    if (!szPath || !map->LoadFromFile(szPath))
        return false;
    m_pMountedMap = std::move(map);
    return true;
}

void GameManager::UnmountMap()
{
    m_pMountedMap.reset();
}

const std::vector<uint8_t>* GameManager::GetMountedFile(const char* szName) const
{
    return m_pMountedMap && szName ? m_pMountedMap->GetEntry(szName) : nullptr;
}
} // namespace Nimbral
