#include "nimbral/GameManager.h"

#include "nimbral/Framework.h"
#include "nimbral/SimulationManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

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
    GameDataObject game(&Vision::Callbacks.OnAfterSceneLoaded, ar.get());
    framework->OnDeserializeGameData(&game);
    if (!ar->Close())
    {
        Vision::Error.Warning("GameManager::LoadGame : The saved game '%s' is damaged; Aborting", szPath ? szPath : "");
        UnloadWorld();
        return false;
    }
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
    m_bWorldLoaded = false;
    m_sMapName.clear();
    if (framework)
        framework->OnAfterWorldUnloaded(&data);
}

bool GameManager::Save(const char* szPath, bool bAutosave)
{
    (void)bAutosave;
    Framework* framework = Framework::GetInstance();
    if (!framework || !szPath || !*szPath || !m_bGameLoaded)
    {
        Vision::Error.Warning("GameManager::Save : No game to save to '%s'", szPath ? szPath : "");
        return false;
    }
    VArchive ar;
    ar << SAVE_VERSION << m_sMapName << SimulationManager::Instance().GetCurrentTick();
    GameDataObject data(nullptr, &ar);
    framework->OnSerializeGameData(&data);
    if (!ar.SaveToFile(szPath))
        return false;
    m_sLastSavePath = szPath;
    ++m_iSaveCount;
    return true;
}

void GameManager::Reset()
{
    *this = GameManager();
}
} // namespace Nimbral
