/*
 * Drives the game's life from process start to shutdown by tying the engine's callbacks to the
 * subsystem managers. Init registers the callbacks, reads definitions, starts the game script and
 * builds the renderer; DeInit takes this down in numbered steps and ends in a state from which
 * Init can run again. In between, OnHandleCallback sends ticks to the reseeding, estate,
 * path-finding, script and autosave work. The world and game hooks set up and clear per-world and
 * per-game state, and their order matters because later steps use what earlier ones made.
 * Simulation results must depend on the tick number and game state, not on frame rate or earlier
 * games.
 */
#include "framework/GameFramework.h"

#include "framework/LibraryStartup.h"
#include "assets/AnimationManager.h"
#include "assets/DefinitionFile.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "assets/PoseManager.h"
#include "commands/ActionManager.h"
#include "commands/ReplayManager.h"
#include "debug/DebugRenderer.h"
#include "entities/ConditionManager.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/ScanBatch.h"
#include "entities/ScanCandidateIndex.h"
#include "entities/Scan.h"
#include "environment/DayManager.h"
#include "environment/FullMapView.h"
#include "environment/MiniMap.h"
#include "environment/WeatherManager.h"
#include "grid/LineOfSightManager.h"
#include "grid/Location.h"
#include "input/InputUtils.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "online/OnlineProfile.h"
#include "pathfinding/PathFindingManager.h"
#include "placement/BuilderManager.h"
#include "players/Player.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "players/TeamManager.h"
#include "scenario/CameraNodeManager.h"
#include "terrain/WaterManager.h"
#include "environment/EstateRenderer.h"
#include "environment/LightManager.h"
#include "environment/NightShroud.h"
#include "input/ProjectedCursor.h"
#include "network/NetworkPeer.h"
#include "nimbral/GUIDManager.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarkerManager.h"
#include "scenario/ScenarioManager.h"
#include "scripting/LuaFuncs.h"
#include "terrain/BorderManager.h"
#include "terrain/DecorationManager.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "walls/WallManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "vision/VTickHeap.h"
#include "nimbral/SoundUtils.h"
#include "os/CRuntime.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisAnimControl.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <lua.hpp>

#include <cmath>

namespace TorvaneBase
{
// The ids stay -1 until FetchScriptEventIDs looks them up during Init.
int GameFramework::s_iEventOnDeInit = -1;
int GameFramework::s_iEventOnDelete = -1;
int GameFramework::s_iEventOnRemoveFromWorld = -1;
int GameFramework::s_iEventOnAnimCompleteTick = -1;
int GameFramework::s_iEventOnWallBreak = -1;

namespace
{
// Only reports: a subsystem that fails here does not stop the start-up.
void LogResult(bool bSuccess)
{
    if (bSuccess)
        Vision::Error.SystemMessage("     Success");
    else
        Vision::Error.Warning("     Failed");
}

std::tm CurrentLocalTime()
{
    // The constructor installs this as m_fnLocalTime, the clock behind autosave names. localtime_r
    // fills the caller's own buffer, not one shared by the process.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Autosave names carry the map name and the version text: neither may lead the file out of the
// "Saved Games" folder.
std::string SafeNamePart(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Separators become "_" and a pair of dots becomes one "_", while a single dot stays:
        // "a/../b" turns into "a___b" and "1.2" is unchanged.
        const char c = text[i];
        if (c == '/' || c == '\\')
            out += '_';
        else if (c == '.' && i + 1 < text.size() && text[i + 1] == '.')
        {
            out += '_';
            // Skips the second dot of the pair, which has already been replaced.
            ++i;
        }
        else
            out += c;
    }
    return out;
}

// The tick after which the autosave that follows one at iTick is due: at the tick counter's end
// when the sum would pass it, so a long interval never wraps round to a tick already gone.
uint32_t AutosaveTickAfter(uint32_t iTick, uint32_t iInterval)
{
    // Compares against the room left, because the sum itself could already have wrapped. Ten ticks
    // before the end, an interval of 100 gives UINT32_MAX.
    return iInterval > UINT32_MAX - iTick ? UINT32_MAX : iTick + iInterval;
}
} // namespace

GameFramework& GameFramework::Instance()
{
    // Allocated on first use and not deleted here, so no destructor runs for it at process exit.
    static GameFramework* s_pInstance = new GameFramework();
    return *s_pInstance;
}

GameFramework::GameFramework() : m_GameplayRNG("Gameplay"), m_LocalRNG("Local"), m_fnLocalTime(CurrentLocalTime)
{
}

Nimbral::MTRandGenerator& GameFramework::GetGameplayRNG()
{
    // The check comes first, but the generator is returned whatever it finds. Draws belong inside
    // a tick, where the seed follows the tick number.
    CheckSimulationTick("class Nimbral::MTRandGenerator &__thiscall TorvaneBase::GameFramework::GetGameplayRNG(void)");
    return m_GameplayRNG;
}

bool GameFramework::CheckOutsideSimulationTick(const char* szSignature)
{
    const Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    // Reduced mode or either state flag lets the call pass without a message. Otherwise the
    // warning carries the caller's signature and false comes back; acting on that is left to the
    // caller.
    if (Instance().IsReducedMode() || game.GetFirstStateFlag() || game.GetSecondStateFlag())
        return true;
    Vision::Error.Warning("%s : Not in a simulation tick!", szSignature);
    return false;
}

void GameFramework::SetMainCamera(Nimbral::Camera* pCamera)
{
    // Setting the same camera again changes nothing; a new one replaces the held reference.
    if (pCamera == m_spMainCamera.GetPtr())
        return;
    m_spMainCamera = pCamera;
}

bool GameFramework::IsEditorOutsidePlayMode() const
{
    // An editor that is playing the game counts as a running game, so OnSimulationTick keeps
    // working there.
    return Vision::Editor.IsInEditor() && Vision::Editor.GetMode() != VisEditorManager_cl::EDITORMODE_PLAYING_IN_GAME;
}

// ---------------------------------------------------------------------------------------------
// Callbacks

void GameFramework::JoinFrameworkCallbacks()
{
    // Each registration here needs its counterpart in LeaveFrameworkCallbacks.
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(this);
    Vision::Callbacks.OnBeforeSceneUnloaded.RegisterCallback(this);
    Vision::Callbacks.OnVideoChanged.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnLoadPlugins.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnCamera.RegisterCallback(this);
}

void GameFramework::LeaveFrameworkCallbacks()
{
    // Takes back the registrations of JoinFrameworkCallbacks and also the three that Init makes
    // itself: the game update tick, OnStartup and OnSeed. OnMissingResource is not among them;
    // DeInit removes it in its first step.
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(this);
    Vision::Callbacks.OnBeforeSceneUnloaded.DeregisterCallback(this);
    Vision::Callbacks.OnVideoChanged.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnLoadPlugins.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnCamera.DeregisterCallback(this);
    // The tick object exists only once Init has added the frequency.
    if (m_pGameUpdateTick)
        m_pGameUpdateTick->m_Callback.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnStartup.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSeed.DeregisterCallback(this);
}

int64_t GameFramework::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    // Gives three callbacks fixed keys for their place among the other handlers, and leaves the
    // rest to the base class.
    if (pCallback == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        return SIMULATION_TICK_KEY;
    if (m_pGameUpdateTick && pCallback == &m_pGameUpdateTick->m_Callback)
        return GAME_UPDATE_TICK_KEY;
    if (pCallback == &Vision::Callbacks.OnRenderHook)
        return RENDER_HOOK_KEY;
    return Nimbral::Framework::GetCallbackSortingKey(pCallback);
}

void GameFramework::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The base class sees each callback before the game does. Several registered senders, such as
    // the scene callbacks, have no branch below and end with this call.
    Nimbral::Framework::OnHandleCallback(pData);
    // Callbacks are told apart by the sender's address, and the casts of pData below rely on that
    // match. Null data gives a null sender, which matches no branch.
    VisCallback_cl* sender = pData ? pData->m_pSender : nullptr;
    if (sender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        OnSimulationTick();
    else if (m_pGameUpdateTick && sender == &m_pGameUpdateTick->m_Callback)
        OnGameUpdateTick();
    else if (sender == &Nimbral::FrameworkCallbacks::OnLoadPlugins)
        LoadEnginePlugins();
    else if (sender == &Nimbral::FrameworkCallbacks::OnCamera)
        UpdateCameraEffects();
    else if (sender == &Nimbral::FrameworkCallbacks::OnStartup)
        OnStartup(pData);
    else if (sender == &Nimbral::FrameworkCallbacks::OnSeed)
        SyncRandomSeed();
    else if (sender == &Nimbral::FrameworkCallbacks::OnMissingResource)
        OnMissingResource(static_cast<Nimbral::MissingResourceDataObject*>(pData)->m_sResourceName.AsChar());
}

void GameFramework::OnStartup(IVisCallbackDataObject_cl* pData)
{
    // The mutex has to be taken before the question below, which asks whether another copy is
    // running.
    LibraryStartup::TakeInstanceMutex();
    if (LibraryStartup::IsAnotherInstanceRunning())
    {
        const std::string text = Nimbral::LocaleManager::Instance().ResolveStringUTF8("TR3_ALREADY_RUNNING");
        MessageBoxA(nullptr, text.c_str(), "", 0);
        // Tells the framework to give up the start; Init then sees Framework::Init fail.
        if (pData)
            static_cast<Nimbral::StartupDataObject*>(pData)->m_bContinue = false;
        // A refused copy does not sign in to the lobby service: under the player's key it would
        // take the running copy's place there.
        return;
    }
    SteamManager::ms_instance.Init();
}

void GameFramework::LoadEnginePlugins()
{
    // Both plugins are required: a missing one is a fatal error, not a warning as for the
    // subsystems in Init.
    if (!Vision::Plugins.LoadEnginePlugin("Havok"))
        Vision::Error.FatalError("Could not load Havok.vPlugin(D)");
    if (!Vision::Plugins.LoadEnginePlugin("FMod"))
        Vision::Error.FatalError("Could not load FMod.vPlugin(D)");
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void GameFramework::AddUserFolders()
{
    Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    for (const char* folder : {"Maps", "Saved Games", "Profiles"})
        files.AddUserFolder(folder);
    // The archive extension is given with its dot and the map extension without it; both name the
    // same kind of file.
    files.AddArchiveExtension(".trmap");
    Nimbral::GameManager::Instance().SetMapExtension("trmap");
}

void GameFramework::FetchScriptEventIDs()
{
    // Looked up once at start-up so that code raising these events can use the numbers instead of
    // searching by name.
    Nimbral::EventDefinitionManager& events = Nimbral::EventDefinitionManager::Instance();
    s_iEventOnDeInit = events.GetEventID("OnDeInit");
    s_iEventOnDelete = events.GetEventID("OnDelete");
    s_iEventOnRemoveFromWorld = events.GetEventID("OnRemoveFromWorld");
    s_iEventOnAnimCompleteTick = events.GetEventID("OnAnimCompleteTick");
    s_iEventOnWallBreak = events.GetEventID("OnWallBreak");
}

// The models, animations and physics, each followed by its companion script.
void GameFramework::ReadAssetDefinitions()
{
    Vision::Error.SystemMessage("Reading Models...");
    ModelManager::Instance().LoadDefinitions();
    Nimbral::ScriptTools::RunLuaScript("scripts/models.lua", nullptr, true, "");
    Vision::Error.SystemMessage("Reading Animations...");
    AnimationManager::sm_singleton.LoadDefinitions();
    Nimbral::ScriptTools::RunLuaScript("scripts/animations.lua", nullptr, true, "");
    Vision::Error.SystemMessage("Reading Physics...");
    PhysicsManager::sm_instance.LoadDefinitions();
    Nimbral::ScriptTools::RunLuaScript("scripts/physics.lua", nullptr, true, "");
}

// The entity definitions (generic, actors, buildings, walls), conditions, borders, scenario and
// map markers.
void GameFramework::ReadGameDefinitions()
{
    GameEntityManager& entities = GameEntityManager::sm_singleton;
    Vision::Error.SystemMessage("Reading Generic Entities...");
    entities.LoadDefinitions("definitions/generic.xml");
    Vision::Error.SystemMessage("Reading Actor Entities...");
    entities.LoadDefinitions("definitions/actors.xml");
    Vision::Error.SystemMessage("Reading Building Entities...");
    entities.LoadDefinitions("definitions/buildings.xml");
    Vision::Error.SystemMessage("Reading Wall Entities...");
    entities.LoadDefinitions("definitions/walls.xml");

    Vision::Error.SystemMessage("Reading Conditions...");
    ConditionManager::sm_singleton.LoadDefinitions();

    Vision::Error.SystemMessage("Reading Borders...");
    // Emptied before loading, so the file's borders are not added to older ones. The loaded flag
    // takes the load's own result.
    BorderManager::sm_singleton.ClearDefinitions();
    BorderManager::sm_singleton.SetLoaded(BorderManager::sm_singleton.LoadDefinitions("definitions/borders.xml"));

    Vision::Error.SystemMessage("Reading Scenario...");
    ScenarioManager::sm_singleton.LoadDefinitions();
    Vision::Error.SystemMessage("Reading Markers...");
    MapMarkerManager::sm_singleton.LoadDefinitions();
}

bool GameFramework::Init(Nimbral::FrameworkParams& params)
{
    // Starts the list of definition errors afresh, so GetDefinitionErrors reports on this start
    // and not on an earlier one in the same process.
    DefinitionFile::ClearRequiredFileErrors();
    VTypeManager& types = Vision::GetTypeManager();
    // The module is registered ahead of the framework start, and DeInit unregisters it near its
    // end, so its types are known for the whole time between.
    types.RegisterModule(&g_TorvaneModule);
    Vision::ActionManager.RegisterModule(&g_TorvaneModule);

    JoinFrameworkCallbacks();
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    m_pGameUpdateTick = simulation.AddSimulationFrequency("GameUpdateTick", 1);
    m_pGameUpdateTick->m_Callback.RegisterCallback(this);
    // Must be registered before Framework::Init, which runs the start-up step that OnStartup
    // answers. A later registration would miss the check for a second running copy.
    Nimbral::FrameworkCallbacks::OnStartup.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSeed.RegisterCallback(this);

    params.m_pfnWindowProc = &GameWindowProc;

    if (!Nimbral::Framework::Init(params))
    {
        // The service was started by the start-up step even when the start was refused.
        SteamManager::ms_instance.DeInit();
        return false;
    }

    // Passing no function and a zero mask removes whatever debug hook the master Lua state has.
    if (lua_State* master = Vision::GetScriptManager()->GetMasterState())
        lua_sethook(master, nullptr, 0, 0);

    AddUserFolders();
    FetchScriptEventIDs();

    // Read once for the rest of Init. Reduced mode goes without input, the trace-line setting and
    // the resource index, and SetUpRenderer leaves out several effects.
    const bool reduced = IsReducedMode();
    if (!reduced)
    {
        Vision::Error.SystemMessage("Initializing InputUtils...");
        LogResult(InputUtils::Init());
    }
    Vision::Error.SystemMessage("Initializing LuaFuncs...");
    LogResult(LuaFuncs::Init());
    Vision::Error.SystemMessage("Initializing OnlineProfile...");
    LogResult(OnlineProfile::Instance().Init());
    if (!reduced)
        Vision::Settings.m_iTraceLineSettings = 512;

    Nimbral::SoundUtils::LoadProjectsAndInitFromList(
        "sound", Nimbral::FileManager::Instance().ResolveAbsolutePath("sound/tr3_projectID_list.txt").c_str());
    Nimbral::BinkManager::SetSoundDevice();

    Vision::Error.SystemMessage("Initializing TerrainManager...");
    // JoinCallbacks reports no result, so success is logged unconditionally; the same goes for the
    // other managers that merely join here.
    TerrainManager::sm_singleton.JoinCallbacks();
    LogResult(true);

    Vision::Error.SystemMessage("Initializing PathFindingManager...");
    LogResult(PathFindingManager::sm_singleton.Init());

    Vision::Error.SystemMessage("Initializing ActionManager...");
    ActionManager::Instance().JoinCallbacks();
    LogResult(true);

    Vision::Error.SystemMessage("Initializing PoseManager...");
    PoseManager::Instance().Init();
    LogResult(true);

    Vision::Error.SystemMessage("Initializing PhysicsManager...");
    LogResult(true);

    Vision::Error.SystemMessage("Initializing ModelManager...");
    ModelManager::Instance().JoinCallbacks();
    LogResult(true);

    ReadAssetDefinitions();

    Vision::Error.SystemMessage("Initializing Scripting System...");
    // A game script that is missing or refuses ends the start. DeInit then undoes what has been
    // done so far, so its steps must cope with parts that were never made, such as the renderer.
    if (!StartGameScript())
    {
        DeInit();
        return false;
    }
    m_spInputModeScript = Nimbral::ScriptTools::CreateScriptInstance("scripts/interface/cb_input_mode_definitions.lua");

    ReadGameDefinitions();

    Vision::Error.SystemMessage("Initializing EntitySelectionManager...");
    LogResult(EntitySelectionManager::Instance().Init());
    Vision::Error.SystemMessage("Initializing FireworksManager...");
    LogResult(FireworksManager::sm_singleton.Init());

    Vision::Error.SystemMessage("Initializing LineOfSightManager...");
    LineOfSightManager::Instance().JoinCallbacks();
    LogResult(true);

    m_pMiniMap = std::make_unique<MiniMap>(2.0f);
    Vision::Renderer.SetUseHardwareOcclusion(false);
    // Seeded from processor time, so this generator differs from run to run. Nothing that the
    // simulation, a replay or a network peer depends on may draw from it.
    m_LocalRNG.SetSeed(static_cast<uint32_t>(std::clock()));
    m_spFullMapView = new FullMapView();
    m_spFreelookController = new Nimbral::FreelookCamController();

    Vision::Error.SystemMessage("Initializing DecorationManager...");
    LogResult(DecorationManager::sm_singleton.Init());
    Vision::Error.SystemMessage("Initializing WallManager...");
    WallManager::m_sInstance.JoinCallbacks();
    LogResult(true);

    Vision::Error.SystemMessage("Initializing OccupationGrid...");
    // The size is set before the grid joins its callbacks, so no callback finds it without
    // dimensions.
    OccupationGrid::ms_instance.SetSize(Location::DIMENSION);
    OccupationGrid::ms_instance.JoinCallbacks();
    LogResult(true);

    Vision::Error.SystemMessage("Initializing ReplayManager...");
    ReplayManager::Instance().JoinCallbacks();
    LogResult(true);

    SteamManager::ms_instance.HandleCommandLineArgs(params.m_iArgc, params.m_ppArgv);
    Vision::Callbacks.OnRenderHook.RegisterCallback(&DebugRenderer::Instance());

    // A renderer that is already there is kept, not built a second time.
    if (!m_spRenderer)
        SetUpRenderer();
    if (!reduced)
        InitResourceIndex();

    Vision::Message.SetDuration(3.0f);
    return true;
}

const std::vector<std::string>& GameFramework::GetDefinitionErrors() const
{
    return DefinitionFile::GetRequiredFileErrors();
}

void GameFramework::SetUpRenderer()
{
    Vision::Error.Warning("Initializing Deferred Shading...");
    Vision::Settings.m_bLightsCastShadows = false;

    VTimeOfDay* timeOfDay = new VTimeOfDay(0.5f, 0.25f, 0.75f);
    Vision::Renderer.SetTimeOfDayHandler(timeOfDay);
    timeOfDay->SetSetting("Setting", 0.0f);

    VDeferredRenderingSystem* node = new VDeferredRenderingSystem(nullptr, false, false, 0);
    // Holds a reference while the node is being set up; m_spRenderer takes over at the end, before
    // this one goes out of scope.
    VSmartPtr<VDeferredRenderingSystem> keep(node);
    node->SetClipRange(100.0f, 100000.0f);
    node->SetFOV(60.0f, 0.0f);
    Vision::Renderer.SetMainContextFOV(60.0f, 0.0f);
    Vision::Renderer.SetRendererNode(0, node);

    VPostProcessSSAO* ssao = new VPostProcessSSAO(64.0f, 2, 3, true, 3);
    ssao->SetParameter(0, 3.0f);
    ssao->SetParameter(1, 0.0001f);
    node->AddComponent(ssao);
    node->AddComponent(new VDeferredShadingRimLight(VColorRef(239, 250, 254, 255), 20.48f, 0.85f));
    node->SetSetting("Setting", 4.0f);

    // Glow, depth fog and depth of field are left out in reduced mode; ambient occlusion, rim
    // light and tone mapping are added either way.
    if (!IsReducedMode())
    {
        VPostProcessGlow* glow = new VPostProcessGlow(0);
        glow->SetGlowParameters(0.29f, 4.4f, 0.21f);
        glow->SetBlurPasses(3);
        node->AddComponent(glow);
        VDeferredShadingDepthFog* fog = new VDeferredShadingDepthFog();
        fog->SetActive(true);
        node->AddComponent(fog);
        VPostProcessDepthOfField* depthOfField = new VPostProcessDepthOfField(true);
        depthOfField->SetParams(0.0f, 30000.0f, 3.0f);
        node->AddComponent(depthOfField);
    }

    VPostProcessToneMapping* toneMapping = new VPostProcessToneMapping(3, 1.0f, 1.0f, 0.0f, 0.0f);
    toneMapping->SetVariable("Grading3DTexture", "textures/time_of_day/grading_test.dds");
    node->AddComponent(toneMapping);

    node->SetSetting("ReferenceContextSetting", -16.0f);
    toneMapping->Record("TargetContextSetting", {-1.0f});
    Vision::Renderer.Record("ClearWorldFlag", {});

    m_spRenderer = node;
}

void GameFramework::DeInit()
{
    // Each step names itself in the step trace, so the shutdown order can be checked.
    auto step = [](const char* szName) { Vision::TraceStep(szName); };

    step("DeInit 1: missing-resource callback, packages, UnloadWorld");
    // Taken off before the unloading starts, so resources requested from here on no longer reach
    // OnMissingResource.
    Nimbral::FrameworkCallbacks::OnMissingResource.DeregisterCallback(this);
    m_EssentialsPackage.RemoveAllResources();
    m_MissingPackage.RemoveAllResources();
    // The world goes first, while the scripts, the renderer and the managers that its unloading
    // may need are still there.
    Nimbral::GameManager::Instance().UnloadWorld();

    step("DeInit 2: full-map view, free-look controller, script instances");
    m_spFullMapView = nullptr;
    m_spFreelookController = nullptr;
    m_spInputModeScript = nullptr;
    m_spGameScript = nullptr;

    step("DeInit 3: renderer");
    // There is no renderer when Init gave up at the game script, so both the sky and the node slot
    // are skipped then.
    if (m_spRenderer)
    {
        m_spRenderer->DestroySky();
        m_spRenderer = nullptr;
        Vision::Renderer.SetRendererNode(0, nullptr);
    }

    step("DeInit 4: leave callbacks");
    // Comes after the world has been unloaded, so this object still hears the callbacks raised on
    // the way.
    LeaveFrameworkCallbacks();

    step("DeInit 5: main camera, debug renderer");
    m_spMainCamera = nullptr;
    Vision::Callbacks.OnRenderHook.DeregisterCallback(&DebugRenderer::Instance());

    step("DeInit 6: OccupationGrid, TerrainManager::DeInit");
    OccupationGrid::ms_instance.LeaveCallbacks();
    OccupationGrid::ms_instance.Clear();
    TerrainManager::sm_singleton.DeInit();

    step("DeInit 7: PathFindingManager");
    PathFindingManager& pathFinding = PathFindingManager::sm_singleton;
    // The path finder may not have joined the tick, so it leaves only if it did.
    if (pathFinding.IsJoinedToSimulationTick())
        pathFinding.LeaveSimulationTick();
    pathFinding.ClearFormationDefinitions();

    step("DeInit 8: FireworksManager::DeInit");
    FireworksManager::sm_singleton.DeInit();

    step("DeInit 9: LineOfSightManager");
    LineOfSightManager::Instance().Clear();
    LineOfSightManager::Instance().LeaveCallbacks();

    step("DeInit 10: OnlineProfile::Logout, HTTP clean-up");
    // A sign-up or score still on its way is finished first: its session is the one to end.
    OnlineProfile::Instance().Flush();
    OnlineProfile::Instance().Logout();
    OnlineProfile::CleanUpHttp();

    step("DeInit 11: ReplayManager");
    ReplayManager::Instance().LeaveCallbacks();

    // Matches Init, which starts the input helpers only outside reduced mode. The mode must
    // therefore keep its value until the last such test in this function.
    if (!IsReducedMode())
    {
        step("DeInit 12: InputUtils::DeInit");
        InputUtils::DeInit();
    }

    step("DeInit 13: scenario, markers, borders");
    ScenarioManager::sm_singleton.ClearCallbackNames();
    MapMarkerManager::sm_singleton.ClearDefinitions();
    BorderManager::sm_singleton.ClearDefinitions();
    BorderManager::sm_singleton.SetLoaded(false);

    step("DeInit 14: command lists");
    ActionManager::Instance().ClearLists();

    step("DeInit 15: entity quadtree, GameEntityManager::DeInit");
    // The quadtree goes before the manager whose entities it sorts.
    GameEntityManager::sm_singleton.FreeQuadTree();
    GameEntityManager::sm_singleton.DeInit();

    step("DeInit 16: minimap");
    m_pMiniMap.reset();

    step("DeInit 17: sound, animations, models, physics");
    Nimbral::SoundUtils::UnloadAll();
    AnimationManager::sm_singleton.DeInit();
    ModelManager::Instance().DeInit();
    PhysicsManager::sm_instance.DestroyDefinitions();

    step("DeInit 18: EntitySelectionManager, ConditionManager");
    EntitySelectionManager::Instance().DeInit();
    ConditionManager::sm_singleton.DeInit();

    if (!IsReducedMode())
    {
        step("DeInit 19: SteamManager::DeInit");
        SteamManager::ms_instance.DeInit();
    }

    step("DeInit 20: framework base");
    // The base class shuts down after the game's own managers have let go of their content. The
    // wall, pose and action managers still have callbacks to leave afterwards.
    Nimbral::Framework::DeInit();

    step("DeInit 21: WallManager, PoseManager, ActionManager callbacks");
    WallManager::m_sInstance.LeaveCallbacks();
    PoseManager::Instance().DeInit();
    ActionManager::Instance().LeaveCallbacks();

    // Scripts still run while the world unloads, and their collector can end holds after the last
    // frame step took the ended ones: no frame step comes after this one.
    LUA_ProcessReleasedHolds();

    step("DeInit 22: unregister module");
    // Left until the world, the managers and the base class are gone, since objects of the
    // module's types could exist up to then.
    Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    Vision::ActionManager.UnregisterModule(&g_TorvaneModule);

    // A host may start the next game in this process (a lobby's next game, a tool, a test): the
    // clock, the ids and the scripts' state begin again where a fresh process begins them.
    Nimbral::GameManager::Instance().Reset();
    Nimbral::SimulationManager::Instance().Reset();
    Nimbral::GUIDManager::Instance().Reset();
    Nimbral::ScriptTools::Reset();
    VTickHeap::ReleaseIfUnused();
    // Has to come last: it clears the reduced mode that earlier steps of this function test.
    ResetToStart();
}

void GameFramework::ResetToStart()
{
    // What start-up read or the host set, back to what the constructor gives: the next Init
    // reads the user settings again and the host sets its own again.
    SetReducedMode(false);
    SetVersionText("");
    m_bVersionTextOverlay = true;
    // Free look leaves with the game, and the sky it switched on with it.
    if (m_bFreelookMode)
        WeatherManager::ms_instance.SetSkyEnabled(false);
    // Cleared after the test above, which needs the old value to know whether free look had
    // switched the sky on.
    m_bFreelookMode = false;
    m_bStatisticsDisplay = false;
    m_bMinimapEnabled = true;
    m_bGeneratePackFile = false;
    m_iCompressionLevel = 0;
    m_IgnoredExtensions.clear();
    m_ResourceIndexIgnoreList.clear();
    m_ProfilingIDs.clear();
    m_iNextAutosaveTick = 0;
    // With the flag off, the next world keeps the script instance that Init makes instead of
    // replacing it straight away.
    m_bGameScriptPlayed = false;
    m_iAutosaveInterval = 0;
    // Covers the three generators that the simulation uses; the local one is set back separately
    // below.
    ResetRandomGenerators();
    m_LocalRNG.SetSeed(Nimbral::MTRandGenerator::DEFAULT_SEED);
    Vision::Timer.Reset();
    // Start-up's time-of-day handler (the renderer's set-up): the next start makes its own.
    Vision::Renderer.SetTimeOfDayHandler(nullptr);
}


// ---------------------------------------------------------------------------------------------
// Ticks

void GameFramework::SyncRandomSeed()
{
    // The tick number is the one seed that every machine and a replay have in common. At tick 1200
    // the C runtime, gameplay and navigation generators are each seeded with 1200, whatever was
    // drawn before.
    const uint32_t seed = Nimbral::SimulationManager::Instance().GetCurrentTick();
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("void __thiscall TorvaneBase::GameFramework::SyncRandomSeed(void)");
    OS::SRand(seed);
    m_GameplayRNG.SetSeed(seed);
    PathFindingManager::sm_singleton.SetNavigationRandomSeed(seed);
}

void GameFramework::ResetRandomGenerators()
{
    // Uses fixed seeds instead of the tick number, for moments outside a tick such as a world's
    // set-up. SyncRandomSeed replaces them again once the ticks run.
    OS::SRand(OS::RAND_FIRST_SEED);
    m_GameplayRNG.SetSeed(Nimbral::MTRandGenerator::DEFAULT_SEED);
    PathFindingManager::sm_singleton.SetNavigationRandomSeed(0);
}

void GameFramework::OnGameUpdateTick()
{
    if (IsReducedMode())
        return;
    // Reseeds before the estates and the path finder work, so their draws start from the same
    // state on each machine.
    SyncRandomSeed();
    // A pause holds back the estates alone: the reseeding above and the path finder below go on.
    if (!DayManager::ms_instance.GetPaused())
    {
        PlayerManager& players = PlayerManager::sm_singleton;
        for (uint32_t i = 0; i < players.GetCount(); ++i)
            if (Player* player = players.GetPlayerByIndex(i))
                player->UpdateEstates();
    }
    // Runs after the estates, so path requests they make in this tick can be seen by it.
    PathFindingManager::sm_singleton.Tick(Nimbral::SimulationManager::Instance().GetCurrentTick());
}

void GameFramework::OnSimulationTick()
{
    // An editor that is not playing and reduced mode get no animation steps, script updates or
    // autosaves.
    if (IsEditorOutsidePlayMode() || IsReducedMode())
        return;
    // The engine's animation step, one tick's time: where the drivers stand is saved with the
    // game, so it must not depend on the frame rate. Then the animations' own tick clocks.
    VisAnimControl_cl::AdvanceAll(Nimbral::SimulationManager::TICK_SECONDS);
    GameEntity::UpdateAnimationClocks();
    const uint32_t tick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // The script is called on multiples of the period, counted from tick 0 and not from the load,
    // so a loaded game keeps the same rhythm.
    if (m_spGameScript && tick % SIMULATION_UPDATE_PERIOD == 0)
    {
        if (SyncLog::IsTraceActive())
            SyncLog::Instance().LogGlobal("game.lua : OnSimulationUpdate()");
        m_spGameScript->CallFunction("OnSimulationUpdate", "");
    }

    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    // Needs a loaded map and a non-zero interval, and the tick must be past the due one. With
    // 12000 ticks, or 300 s, and a game loaded at tick 0, the first save comes at tick 12001 and
    // the second at 24002. A due tick of UINT32_MAX is never passed, so no more saves follow.
    if (!game.GetCurrentMapName().IsEmpty() && m_iAutosaveInterval != 0 && tick > m_iNextAutosaveTick)
    {
        // Set before saving, so that a save which goes wrong is tried again after a full interval
        // and not on the next tick.
        m_iNextAutosaveTick = AutosaveTickAfter(tick, m_iAutosaveInterval);
        const std::string folder = Nimbral::FileManager::Instance().GetUserFolder("Saved Games", true);
        // The wall clock goes into the file name alone, so differing clocks cannot affect the
        // simulation.
        const std::string path = folder + "/" + MakeAutosaveFileName(tick, m_fnLocalTime());
        game.Save(path.c_str(), true);
    }
}

std::string GameFramework::MakeAutosaveFileName(uint32_t iTick, const std::tm& localTime) const
{
    // Map "Valley", version "1.2", tick 12001 and the time 9:05:07 give
    // "autosave_Valley_1.2_12001_9.5.7.sgd"; the numbers are not padded with zeros.
    return "autosave_" + SafeNamePart(Nimbral::GameManager::Instance().GetCurrentMapName()) + "_" +
           SafeNamePart(GetVersionText()) + "_" + std::to_string(iTick) + "_" + std::to_string(localTime.tm_hour) +
           "." + std::to_string(localTime.tm_min) + "." + std::to_string(localTime.tm_sec) + ".sgd";
}

// ---------------------------------------------------------------------------------------------
// World and game load hooks

void GameFramework::OnBeforeWorldLoaded(IVisCallbackDataObject_cl* pData)
{
    // A game's set-up runs outside a tick and draws from these generators (where animations
    // start, say): every world starts from the state a new process has, so the games played
    // before in this process cannot change how the next one begins, and its replay plays back.
    ResetRandomGenerators();
    // The game script's globals are game state (they are saved with it). A game played before
    // in this process leaves its state there: the next game starts from a new instance, as the
    // first one did, or its replay would not play back and a peer that played before would
    // start a network game from another state than the others.
    if (m_bGameScriptPlayed && !StartGameScript())
        Vision::Error.Warning("GameFramework : the game script's Init refused the new game's script");
    // The wall ids and, below, the team ids start over, so equal games number their walls and
    // teams alike in each world.
    WallManager::ResetIDCounters();
    ScenarioManager::sm_singleton.OnBeforeWorldLoaded();
    PlayerManager::sm_singleton.Init(); // fetches the id of "OnLocalPlayerChanged"
    TeamManager::sm_singleton.SetLastTeamID(0);
    MapMarkerManager::sm_singleton.RemoveAllMarkers();
    CameraNodeManager::sm_singleton.RemoveAllNodes();
    WaterManager::ms_instance.Init();
    // Made per world; OnBeforeWorldUnloaded destroys it.
    EstateRenderer::CreateCurrent();
    // The base class runs last here, once the managers are ready for the new world.
    Nimbral::Framework::OnBeforeWorldLoaded(pData);
}

void GameFramework::OnAfterWorldLoaded(IVisCallbackDataObject_cl* pData)
{
    // A loaded scene can bring its own renderer node. The game's node is put back before anything
    // is attached, or the shroud and later effects would belong to a node that is not in use.
    if (m_spRenderer && Vision::Renderer.GetRendererNode(0) != m_spRenderer.GetPtr())
    {
        Vision::Error.Warning("GameFramework::OnAfterWorldLoaded : Main render node has been replaced; Reverting.");
        Vision::Renderer.SetRendererNode(0, m_spRenderer);
    }
    // The node outlives the world, so from the second world on the process is normally there
    // already. Without the test each world would add another one.
    if (m_spRenderer && !m_spRenderer->GetPostProcess<ShroudPostProcess>())
        m_spRenderer->AddComponent(new ShroudPostProcess(m_spRenderer));
    // The lights are created before the weather starts, because WeatherManager::Init begins the
    // stored condition and its Begin calls LightManager.
    LightManager::sm_instance.CreateLights();
    LightManager::sm_instance.LoadTimeOfDayForWeather();
    LightManager::sm_instance.JoinCallbacks();
    WeatherManager::ms_instance.Init();
    BuilderManager::sm_singleton.Init();
    DayManager::ms_instance.Init(!IsReducedMode());
    TerrainManager& terrain = TerrainManager::sm_singleton;
    terrain.OnAfterWorldLoaded(!IsReducedMode());
    GameEntityManager::sm_singleton.OnAfterWorldLoaded();
    // Needs the terrain's bounds, so it stays behind the terrain's own step above.
    PathFindingManager::sm_singleton.LoadMesh(terrain.GetMin(), terrain.GetMax());
    Nimbral::Framework::OnAfterWorldLoaded(pData);
    // Drawn last, when the terrain and the entities have had their load steps. The map counts as
    // generated only if Generate succeeds.
    if (m_pMiniMap && m_bMinimapEnabled && m_pMiniMap->Generate())
    {
        m_pMiniMap->SetGenerated(true);
        m_pMiniMap->RenderBaseMap();
        m_pMiniMap->UpdateUnits();
    }
}

void GameFramework::OnBeforeWorldUnloaded(IVisCallbackDataObject_cl* pData)
{
    if (m_pMiniMap && m_bMinimapEnabled)
        m_pMiniMap->DeInit();
    BuilderManager::sm_singleton.DeInit();
    DayManager::ms_instance.DeInit();
    WaterManager::ms_instance.DeInit();
    EstateRenderer::DestroyCurrent();
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    PathFindingManager::sm_singleton.UnloadMesh();

    // Estates, players and teams are cleared here and again in OnAfterGameUnloaded, so the steps
    // must do no harm when there is nothing left to clear.
    EstateManager::sm_instance.Reset();
    PlayerManager::sm_singleton.Reset();
    TeamManager::sm_singleton.DestroyAllTeams();
    TeamManager::sm_singleton.SetLastTeamID(0);
    ScenarioManager::sm_singleton.OnBeforeWorldUnloaded();
    MapMarkerManager::sm_singleton.RemoveAllMarkers();
    CameraNodeManager::sm_singleton.RemoveAllNodes();

    LightManager::sm_instance.LeaveCallbacks();
    LightManager::sm_instance.ReleaseLights();
    // Ends the current weather and drops its script, and returns the condition to clear with the
    // sky off. A condition meant to outlast the world has to come from a saved game.
    WeatherManager::ms_instance.DeInit();
    Nimbral::Framework::OnBeforeWorldUnloaded(pData);
}

void GameFramework::OnAfterWorldUnloaded(IVisCallbackDataObject_cl* pData)
{
    // The base class goes first here, the reverse of OnBeforeWorldUnloaded, so the terrain cleans
    // up after it.
    Nimbral::Framework::OnAfterWorldUnloaded(pData);
    TerrainManager::sm_singleton.OnAfterWorldUnloaded();
}

void GameFramework::OnBeforeGameLoaded(IVisCallbackDataObject_cl* pData)
{
    Nimbral::Framework::OnBeforeGameLoaded(pData);
    // The ids start over before the game's objects are read, not after, when it would make new ids
    // clash with loaded ones.
    Nimbral::GUIDManager::Instance().Reset();
}

bool GameFramework::StartGameScript()
{
    // Replaces the previous instance together with its globals, and the new one counts as
    // unplayed.
    m_spGameScript = Nimbral::ScriptTools::CreateScriptInstance("scripts/game.lua");
    m_bGameScriptPlayed = false;
    // Zero means refusal, so a missing script or an Init that returns nothing is refused too.
    // GameFramework::Init gives up on that, while OnBeforeWorldLoaded only warns.
    int scriptResult = 0;
    if (m_spGameScript)
        m_spGameScript->CallFunction("Init", ">i", &scriptResult);
    return scriptResult != 0;
}

void GameFramework::ChooseLocalPlayer()
{
    PlayerManager& players = PlayerManager::sm_singleton;
    // In a network game the peer's index decides, even over a local player that the load has set.
    if (NetworkPeer* peer = SteamManager::ms_instance.GetNetworkPeer())
        players.SetLocalPlayer(players.GetPlayerByIndex(static_cast<uint32_t>(peer->GetLocalPlayerIndex())));
    // Otherwise a local player that is already set stays, and the player with id 1 steps in only
    // if there is none.
    if (players.GetLocalPlayer() || players.GetCount() == 0)
        return;
    players.SetLocalPlayer(players.GetPlayerFromID(1));
}

void GameFramework::OnAfterGameLoaded(IVisCallbackDataObject_cl* pData)
{
    Nimbral::Framework::OnAfterGameLoaded(pData);
    MapMarkerManager::sm_singleton.OnAfterGameLoaded();
    // WeatherManager::OnSerialize stores the sky flag without ending the weather, and ClearSky
    // does nothing once the flag is off. A sky left from before the load is therefore destroyed
    // here.
    if (!WeatherManager::ms_instance.IsSkyEnabled() && m_spRenderer)
        m_spRenderer->DestroySky();
    ChooseLocalPlayer();
    for (uint32_t i = 0; i < EstateManager::sm_instance.GetCount(); ++i)
        EstateManager::sm_instance.GetEstateByIndex(i)->CreateProximityLayer();
    // From here on the script's globals may carry this game's state, so the next world gets a new
    // instance. Network games set the flag too, although they skip the call below.
    m_bGameScriptPlayed = true;
    if (m_spGameScript && !SteamManager::ms_instance.IsNetworkGameActive())
        m_spGameScript->CallFunction("OnAfterGameLoaded", "");
    if (m_pMiniMap && m_bMinimapEnabled)
        m_pMiniMap->RenderBaseMap();

    PlayerManager& players = PlayerManager::sm_singleton;
    TerrainManager& terrain = TerrainManager::sm_singleton;
    for (uint32_t i = 0; i < players.GetCount(); ++i)
    {
        Player* player = players.GetPlayerByIndex(i);
        if (!player)
            continue;
        // The main camera has to be set before the weather is applied further down: rain starts at
        // the main camera and gives no effect without one.
        if (player == players.GetLocalPlayer())
            SetMainCamera(player->GetCamera());
        if (Nimbral::ScrollingCamController* controller = player->GetCameraController())
        {
            controller->SetPitchLocked(true);
            // Keeps scrolling within the terrain's rectangle; reduced mode sets no limits.
            if (!IsReducedMode())
                controller->SetScrollConstraints(terrain.GetMin().x, terrain.GetMax().x, terrain.GetMin().y,
                                                 terrain.GetMax().y);
        }
    }

    ScenarioManager::sm_singleton.StartScenario();

    DayManager& day = DayManager::ms_instance;
    // Leaves the part of the day below 1: a fraction of 1.0 becomes 0, which is midnight again,
    // and 0.25 stays as it is.
    const float time = std::fmod(DayManager::GetTimeOfDayFraction(day.GetTimeOfDay()), 1.0f);
    day.SetVisualTimeSet(true);
    // The visual time and the renderer's handler get the same value, so the shroud and the sky
    // agree from the first frame.
    day.SetVisualTimeOfDay(time);
    if (VTimeOfDay* timeOfDay = Vision::Renderer.GetTimeOfDayHandler())
        timeOfDay->SetDayTime(time);
    // Loading only stores the condition, so it is applied here. The weather script is told with
    // the same old and new value, because the stored condition has already replaced the old one.
    WeatherManager::ms_instance.SetWeather(WeatherManager::ms_instance.GetWeather());
    // Setting the flag to its present value looks idle, but it ends the weather and begins it
    // again with the loaded switch.
    WeatherManager::ms_instance.SetSkyEnabled(WeatherManager::ms_instance.IsSkyEnabled());

    WallManager::m_sInstance.UpdatePerimeterNodes();
    // Brings the navigation up to date with obstacles queued during the load before the first tick
    // asks for paths.
    PathFindingManager::sm_singleton.FlushObstacleUpdates();
    // Counted from the loaded game's tick, so a late save does not trigger an autosave at once.
    // With an interval of 0 the due tick is harmless, since OnSimulationTick tests the interval as
    // well.
    m_iNextAutosaveTick =
        AutosaveTickAfter(Nimbral::SimulationManager::Instance().GetCurrentTick(), m_iAutosaveInterval);
}

void GameFramework::OnBeforeGameUnloaded(IVisCallbackDataObject_cl* pData)
{
    Nimbral::FileManager::Instance().SetResourceTracking(false);
    Nimbral::Framework::OnBeforeGameUnloaded(pData);
    // StopBuilding is the whole of it: the mode back to none without script calls, the builder's
    // Stop, one "OnStopBuilding" and the change callback, which fires even with no builder.
    BuilderManager::sm_singleton.StopBuilding();
    ProjectedCursor::sm_instance.RemoveDecal();
    // Path finding and the command lists are emptied while the entities they may refer to still
    // exist; the entities go in OnAfterGameUnloaded.
    PathFindingManager::sm_singleton.Reset();
    ActionManager::Instance().ClearLists();
    ReplayManager::Instance().StopPlayback();
    WaterManager::ms_instance.RemoveFlowMap();
    // The wall pieces leave with the game, as its other entities do.
    WallManager::m_sInstance.Clear();
    MapMarkerManager::sm_singleton.OnBeforeGameUnloaded();
    EstateManager::sm_instance.OnBeforeGameUnloaded();
}

void GameFramework::OnAfterGameUnloaded(IVisCallbackDataObject_cl* pData)
{
    Nimbral::Framework::OnAfterGameUnloaded(pData);
    EstateManager::sm_instance.Reset();
    PlayerManager::sm_singleton.Reset();
    TeamManager::sm_singleton.DestroyAllTeams();
    TeamManager::sm_singleton.SetLastTeamID(0);
    // The entities leave after the estates, players and teams, and the scan indexes that still
    // know them are cleared right after.
    GameEntityManager::sm_singleton.Clear();
    Scan::ResetCallbackCount();
    // The scans' indexes know entities of the game that went.
    ScanCandidateIndex::Instance().Clear();
    ScanBatch::Instance().Clear();
    TerrainManager::sm_singleton.OnAfterGameUnloaded();
    ScenarioManager::sm_singleton.OnAfterGameUnloaded();
}
} // namespace TorvaneBase
