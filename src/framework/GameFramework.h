#pragma once
// The application spine: the one object through which the executable starts, runs and shuts
// down the game logic. The executable gets it with Instance(), fills FrameworkParams and lets
// the framework base drive it: Init once, Run once per frame, DeInit at the end.
//
// Two clocks run the game. Once per frame OnUpdateScene reads input, lets the scene and the
// entities think and moves the cameras. Forty times per second the simulation clock runs a
// tick: first the "GameUpdateTick" frequency (our handler, key -6000, reseeds the synchronised
// generators and runs the players and the path finder), then the general simulation-tick
// callback (our handler, key -5000, calls the game script every 20th tick and autosaves),
// with every other manager's handler after ours by sorting key. Everything that changes the
// shared game state runs inside a tick and draws from the "Gameplay" generator, so every
// machine of a lockstep game computes the same world.
//
// GameFramework.cpp holds start-up and shutdown, the callbacks, the ticks and the world and game
// load hooks; GameFrameworkFrames.cpp the frames and the window procedure;
// GameFrameworkSaveGame.cpp the save-game data frame; GameFrameworkSettings.cpp,
// GameFrameworkResources.cpp and GameFrameworkTools.cpp the rest, as their names say.

#include "nimbral/Camera.h"
#include "nimbral/Framework.h"
#include "nimbral/MTRandGenerator.h"
#include "nimbral/ResourcePackage.h"
#include "environment/FullMapView.h"
#include "environment/MiniMap.h"
#include "nimbral/SimulationManager.h"
#include "os/WinApi.h"
#include "vision/VScriptInstance.h"
#include "vision/VisRenderer.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLDocument;
}

namespace TorvaneBase
{
class GameEntity;

// What lies under the mouse: the building or terrain point hit, its normal, the building.
struct IntersectionResult_s
{
    VisVector_cl m_vPosition;
    VisVector_cl m_vNormal;
    GameEntity* m_pEntity = nullptr;
    bool m_bHit = false;
};

class GameFramework : public Nimbral::Framework
{
public:
    // Sorting keys of our handlers: before every other handler of their callbacks.
    static constexpr int64_t SIMULATION_TICK_KEY = -5000;
    static constexpr int64_t GAME_UPDATE_TICK_KEY = -6000;
    static constexpr int64_t RENDER_HOOK_KEY = 100;
    // The game script's "OnSimulationUpdate" runs every this many ticks (twice a second).
    static constexpr uint32_t SIMULATION_UPDATE_PERIOD = 20;

    // Made on first use; never deleted.
    static GameFramework& Instance();

    bool Init(Nimbral::FrameworkParams& params) override;
    void DeInit() override;
    bool Run() override { return Nimbral::Framework::Run(); }

    void OnUpdateScene() override;
    void OnRenderScene() override;
    void OnUpdateSceneFinished() override;
    void OnPhysicsUpdate() override;

    // World and game load hooks, and the save-game data frame.
    void OnBeforeWorldLoaded(IVisCallbackDataObject_cl* pData) override;
    void OnAfterWorldLoaded(IVisCallbackDataObject_cl* pData) override;
    void OnBeforeWorldUnloaded(IVisCallbackDataObject_cl* pData) override;
    void OnAfterWorldUnloaded(IVisCallbackDataObject_cl* pData) override;
    void OnBeforeGameLoaded(IVisCallbackDataObject_cl* pData) override;
    void OnAfterGameLoaded(IVisCallbackDataObject_cl* pData) override;
    void OnBeforeGameUnloaded(IVisCallbackDataObject_cl* pData) override;
    void OnAfterGameUnloaded(IVisCallbackDataObject_cl* pData) override;
    void OnSerializeGameData(IVisCallbackDataObject_cl* pData) override;
    void OnDeserializeGameData(IVisCallbackDataObject_cl* pData) override;
    // The version of the save-game data frame this game writes: 1 had no weather record,
    // 2 no physics record, 3 no record of the commands waiting for their tick, 4 no water,
    // map-marker, camera-node and fireworks records.
    static constexpr int32_t SAVE_FRAME_VERSION = 5;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

    // The synchronised generator, reseeded from the tick every tick. Warns outside a tick.
    Nimbral::MTRandGenerator& GetGameplayRNG();
    // Presentation randomness only; never affects the game state.
    Nimbral::MTRandGenerator& GetLocalRNG() { return m_LocalRNG; }
    // Reseeds the C runtime generator, the gameplay generator and the navigation library's
    // generator from the current tick.
    void SyncRandomSeed();
    // Puts the three synchronised generators back where a new process has them.
    void ResetRandomGenerators();
    // Creates the game script instance and calls its "Init"; false when Init refused.
    bool StartGameScript();

    // The tick guard of every state-changing operation: true inside a simulation tick or where
    // the guard is silent (reduced mode, either game-manager state flag); otherwise it warns
    // "<signature> : Not in a simulation tick!" and returns false. Callers go on either way.
    // Inline for its usual answer: every unit's chores ask on every tick.
    static bool CheckSimulationTick(const char* szSignature)
    {
        return Nimbral::SimulationManager::Instance().IsInSimulationTick() || CheckOutsideSimulationTick(szSignature);
    }

    void SetFreelookMode(bool bOn);
    bool IsFreelookMode() const { return m_bFreelookMode; }

    Nimbral::Camera* GetMainCamera() const { return m_spMainCamera; }
    void SetMainCamera(Nimbral::Camera* pCamera);
    VDeferredRenderingSystem* GetDeferredSystem() const { return m_spRenderer; }
    float GetGameScale() const { return 100.0f; }
    void EnableGameVersionTextOverlay(bool bEnable) { m_bVersionTextOverlay = bEnable; }
    bool GetGameVersionTextOverlayEnabled() const { return m_bVersionTextOverlay; }
    // Exported for the executable; command-line arguments reach the Steam manager through Init.
    void CommandLine(int argc, char** argv)
    {
        (void)argc;
        (void)argv;
    }

    VScriptInstance* GetGameScript() const { return m_spGameScript; }
    VScriptInstance* GetInputModeScript() const { return m_spInputModeScript; }
    MiniMap* GetMiniMap() const { return m_pMiniMap.get(); }
    // The definition files a game cannot play without (entities, models, animations, physics,
    // conditions) that the last Init found missing or damaged: a line each, "'PATH' line N:
    // CAUSE". Init logs each as its loader does and goes on; the host decides not to play a
    // game without them. Kept after DeInit (a refused start is torn down inside Init) until the
    // next Init.
    const std::vector<std::string>& GetDefinitionErrors() const;
    FullMapView* GetFullMapView() const { return m_spFullMapView; }
    Nimbral::FreelookCamController* GetFreelookController() const { return m_spFreelookController; }
    Nimbral::SimulationFrequency* GetGameUpdateTickFrequency() const { return m_pGameUpdateTick; }
    bool IsMinimapEnabled() const { return m_bMinimapEnabled; }

    // The user-settings file, read by the framework at start-up (a data name).
    static constexpr const char* USER_SETTINGS_FILE = "usersettings.xml";
    // The framework's own settings, then the game's from the user-settings file.
    void LoadUserSettings() override;
    // The game's elements of a settings document: "minimap" (enabled), "packfile" (generate,
    // compression_level, ignore_ext) and "autosave" (interval in seconds). A document whose
    // first node is not an element gives nothing; a declaration there is warned about, naming
    // the file.
    void ApplyUserSettings(const tinyxml2::XMLDocument& document, const char* szFile);
    // The settings' defaults: minimap on, no pack files (level 0, no ignored extensions), no
    // autosave.
    void ResetUserSettings();
    bool IsPackFileGenerationOn() const { return m_bGeneratePackFile; }
    int32_t GetPackFileCompressionLevel() const { return m_iCompressionLevel; }
    const std::vector<std::string>& GetIgnoredExtensions() const { return m_IgnoredExtensions; }
    bool IsStatisticsDisplayOn() const { return m_bStatisticsDisplay; }

    // The resource index. The ignore list ("resdex_ignore.xml"), the essentials index
    // ("essentials.resdex", binary) and the missing index ("missing.resdex", XML) are read from
    // the game's data; what the game writes back (the indexes, the pack files) goes to the
    // user's "Assets" folder through the file manager, under the names the tools read there.
    static constexpr const char* ASSETS_FOLDER = "Assets";
    static constexpr const char* RESOURCE_IGNORE_FILE = "resdex_ignore.xml";
    // Start-up's bookkeeping (outside the reduced mode): the ignore list, the two indexes, the
    // missing files carried into the essentials, tracking on, the missing-resource logger
    // joined, pack files when the settings ask for them, the essentials preloaded.
    void InitResourceIndex();
    // Reads the ignore list; a missing or unreadable file leaves it empty. A file whose first
    // node is an XML declaration gives nothing, with a warning naming it.
    void LoadResourceIndexIgnoreList();
    const std::vector<std::string>& GetResourceIndexIgnoreList() const { return m_ResourceIndexIgnoreList; }
    // The missing-resource logger: a file not on the ignore list (by its whole name, or by the
    // extension of an entry holding "*", without regard to case) joins the missing index, which
    // is written at once.
    void OnMissingResource(const char* szName);
    Nimbral::ResourcePackage& GetEssentialsPackage() { return m_EssentialsPackage; }
    Nimbral::ResourcePackage& GetMissingPackage() { return m_MissingPackage; }
    // Adds the file of every loaded resource: the entities' definitions, the models, then every
    // engine resource manager's (but "MemoryStreams") loaded files that exist.
    void GetLoadedResources(Nimbral::ResourcePackage& package) const;
    // The patch pack from "Assets/patch.txt" when that exists; then, unless
    // "Assets/essentials.pak" exists, the essentials index and pack.
    void GeneratePackFile();

    // The developer menu: the buttons of one group of "interface/dev_menu.xml" invoked on the
    // movie "menus/game_menu". False, with a warning, when the file cannot be read; false when
    // no group has the name.
    static constexpr const char* DEV_MENU_FILE = "interface/dev_menu.xml";
    static constexpr const char* DEV_MENU_MOVIE = "menus/game_menu";
    bool LoadDefinitionXML(const char* szGroupName);
    // Empties the menu and fills it with the group (nothing in the reduced mode, or without
    // the movie).
    void SetDevMenuGroup(const char* szGroupName);

    // The profiler's elements of the game, each id kept under its element's name.
    void InitProfiling() override;
    int GetProfilingElementID(const char* szName) const;

    // The height at a position: the nearest hit (to the position) of the collision planes of
    // the buildings within 5000 units that lie below a point 100000 above it, else the
    // terrain's height. Buildings in the ignore list are passed over.
    float GetHeightAtPosition(const VisVector_cl& vPosition,
                              const std::vector<GameEntity*>* pIgnore = nullptr) const;
    // What lies under the mouse: with bPickBuildings, the collision plane of a building near
    // the terrain point that the mouse ray meets nearest to the camera; else the terrain.
    IntersectionResult_s TraceLineFromMouse(bool bPickBuildings) const;

    // The longest autosave interval a setting gives, in seconds: the longest whose tick count
    // fits 32 bits. A longer setting is this one (not a wrapped, shorter one).
    static constexpr uint32_t MAX_AUTOSAVE_SECONDS = UINT32_MAX / 40u;
    // Autosave: the interval in ticks (0: never) and the tick after which the next one is due;
    // a due tick beyond the tick counter's end is its end, so no autosave follows.
    uint32_t GetAutosaveInterval() const { return m_iAutosaveInterval; }
    void SetAutosaveInterval(uint32_t iTicks) { m_iAutosaveInterval = iTicks; }
    uint32_t GetNextAutosaveTick() const { return m_iNextAutosaveTick; }
    void SetNextAutosaveTick(uint32_t iTick) { m_iNextAutosaveTick = iTick; }
    // The autosave file name for a tick and a local time (hour, minute, second).
    std::string MakeAutosaveFileName(uint32_t iTick, const std::tm& localTime) const;
    // The wall clock the autosave names read; tests put a fixed one in.
    void SetLocalTimeSource(std::function<std::tm()> fnSource) { m_fnLocalTime = std::move(fnSource); }

    // The ids of the script events the entity and wall code raise.
    static int s_iEventOnDeInit;
    static int s_iEventOnDelete;
    static int s_iEventOnRemoveFromWorld;
    static int s_iEventOnAnimCompleteTick;
    static int s_iEventOnWallBreak;

    // The window procedure given to the framework: keeps the input focus in step with the window.
    static intptr_t GameWindowProc(void* hWnd, unsigned int iMessage, uintptr_t wParam, intptr_t lParam);

private:
    // CheckSimulationTick's answer outside a tick.
    static bool CheckOutsideSimulationTick(const char* szSignature);
    GameFramework();

    void OnStartup(IVisCallbackDataObject_cl* pData);
    void LoadEnginePlugins();
    void InputStep(float fDeltaTime);
    void UpdateFreelook(float fDeltaTime);
    void UpdateCameraEffects();
    void OnGameUpdateTick();
    void OnSimulationTick();
    void SetUpRenderer();
    // Start-up's steps that have a name of their own (Init keeps their order).
    void AddUserFolders();
    void FetchScriptEventIDs();
    void ReadAssetDefinitions();
    void ReadGameDefinitions();
    bool IsEditorOutsidePlayMode() const;
    void ChooseLocalPlayer();
    void JoinFrameworkCallbacks();
    void LeaveFrameworkCallbacks();
    // The end of DeInit: every setting back to the constructor's value, as in a fresh process.
    void ResetToStart();

    Nimbral::SimulationFrequency* m_pGameUpdateTick = nullptr;
    bool m_bVersionTextOverlay = true;
    VSmartPtr<Nimbral::Camera> m_spMainCamera;
    VSmartPtr<Nimbral::FreelookCamController> m_spFreelookController;
    VSmartPtr<VDeferredRenderingSystem> m_spRenderer;
    bool m_bFreelookMode = false;
    bool m_bStatisticsDisplay = false;
    bool m_bMinimapEnabled = true;
    std::unique_ptr<MiniMap> m_pMiniMap;
    VSmartPtr<VScriptInstance> m_spGameScript;
    VSmartPtr<VScriptInstance> m_spInputModeScript;
    VSmartPtr<FullMapView> m_spFullMapView;
    Nimbral::MTRandGenerator m_GameplayRNG;
    Nimbral::MTRandGenerator m_LocalRNG;
    bool m_bGeneratePackFile = false;
    int32_t m_iCompressionLevel = 0;
    std::vector<std::string> m_IgnoredExtensions;
    std::vector<std::string> m_ResourceIndexIgnoreList;
    Nimbral::ResourcePackage m_EssentialsPackage;
    Nimbral::ResourcePackage m_MissingPackage;
    std::vector<std::pair<std::string, int>> m_ProfilingIDs;
    uint32_t m_iNextAutosaveTick = 0;
    bool m_bGameScriptPlayed = false; // a game has loaded since the game script was made
    uint32_t m_iAutosaveInterval = 0;
    std::function<std::tm()> m_fnLocalTime;
};
} // namespace TorvaneBase
