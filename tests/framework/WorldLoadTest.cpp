/*
 * Drives the framework through whole games and checks what loading, starting, saving and unloading
 * leave in the engine-wide state. The fixture starts the framework over two temporary folders; a
 * test then usually goes LoadWorld, MakeGame, NewGame, and on to Save, an unload or LoadGame.
 * Results are read from the singletons, from counters in a small Lua script and from the captured
 * log. The singletons outlive a test, so one that sets a network peer or a terrain takes it away
 * again.
 */
#include "framework/GameFramework.h"

#include "TestSupport.h"
#include "../terrain/TerrainWorld.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "environment/WeatherManager.h"
#include "grid/Location.h"
#include "os/CRuntime.h"

#include "framework/LibraryStartup.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "players/TeamManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace TorvaneBase;

namespace
{
// The game script says how often it heard "OnAfterGameLoaded".
const char* GAME_SCRIPT = R"(
local loaded = 0 -- a local: not part of the saved script state
function Init() return 1 end
function OnAfterGameLoaded() loaded = loaded + 1 end
function Loaded() return loaded end
counter = 0
function Bump() counter = counter + 1 end
function Counter() return counter end
)";

class WorldLoadTest : public ::testing::Test
{
protected:
    // The script and both folders are in place before Init, so the framework starts with them. A
    // failed assertion here makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override
    {
        m_Data.Write("scripts/game.lua", GAME_SCRIPT);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        Nimbral::FrameworkParams params;
        m_Params = params;
        ASSERT_TRUE(GameFramework::Instance().Init(m_Params));
    }
    void TearDown() override { GameFramework::Instance().DeInit(); }

    int GameScriptLoaded()
    {
        // Starts at -1, so a call that never fills in the result cannot pass for a count of 0.
        int loaded = -1;
        GameFramework::Instance().GetGameScript()->CallFunction("Loaded", ">i", &loaded);
        return loaded;
    }

    // Two players and an estate each, in one team: what a small saved game holds.
    void MakeGame()
    {
        // Player IDs follow the order of creation, 1 and then 2, and the second estate gets ID 1;
        // later checks rely on these numbers. Only the first player joins the team.
        PlayerManager& players = PlayerManager::sm_singleton;
        Player* a = players.CreatePlayer("Lord", VColorRef(255, 0, 0));
        Player* b = players.CreatePlayer("Rival", VColorRef(0, 0, 255));
        a->AddEstate(EstateManager::sm_instance.CreateEstate());
        b->AddEstate(EstateManager::sm_instance.CreateEstate());
        TeamManager::sm_singleton.CreateTeam("Crown")->AddMember(a);
    }

    // As members, the folders are destroyed after TearDown, so they outlast the framework's
    // DeInit.
    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    VisLogCapture m_Log;
    Nimbral::GameManager& m_Game = Nimbral::GameManager::Instance();
};
} // namespace

// Without a network peer NewGame takes player 1 as the local one, gives it the main camera with
// the pitch locked and tells the script once. This bare world brings no scenario, hence the
// expected error in the log.
TEST_F(WorldLoadTest, TheLocalPlayerIsPlayerOneOffline)
{
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    PlayerManager& players = PlayerManager::sm_singleton;
    EXPECT_EQ(players.GetPlayerFromID(1), players.GetLocalPlayer());
    EXPECT_EQ(players.GetLocalPlayer()->GetCamera(), GameFramework::Instance().GetMainCamera());
    EXPECT_TRUE(players.GetLocalPlayer()->GetCameraController()->IsPitchLocked());
    EXPECT_EQ(1, GameScriptLoaded());
    EXPECT_TRUE(m_Log.Contains("ERROR: No scenario found after game was loaded."));
}

TEST_F(WorldLoadTest, InANetworkGameTheLocalPlayerIsThePeersAndTheScriptWaits)
{
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    auto peer = std::make_unique<NetworkPeer>();
    peer->SetState(3);
    // The peer's index counts from 0 and player IDs from 1, so index 1 must give player 2.
    peer->SetLocalPlayerIndex(1);
    SteamManager::ms_instance.SetNetworkPeer(std::move(peer));
    ASSERT_TRUE(m_Game.NewGame());
    EXPECT_EQ(PlayerManager::sm_singleton.GetPlayerFromID(2), PlayerManager::sm_singleton.GetLocalPlayer());
    EXPECT_EQ(0, GameScriptLoaded());

    // A peer in state 0 or 8 is no running network game: the script hears the load.
    for (int32_t state : {0, 8})
    {
        SteamManager::ms_instance.GetNetworkPeer()->SetState(state);
        m_Game.UnloadGame();
        MakeGame();
        // Taken after the unload and compared as a difference, so the check holds whether or not
        // earlier rounds or the unload changed the count.
        const int before = GameScriptLoaded();
        ASSERT_TRUE(m_Game.NewGame());
        EXPECT_EQ(before + 1, GameScriptLoaded()) << state;
    }
    // The manager outlives this test; a peer left in it would still be there for the next one.
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
}

// UnloadWorld is called with the game still running, so it must end the game as well. A last team
// ID of 0 means that team numbering starts over.
TEST_F(WorldLoadTest, UnloadingClearsPlayersTeamsAndEstates)
{
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    m_Game.UnloadWorld();
    EXPECT_EQ(0u, PlayerManager::sm_singleton.GetCount());
    EXPECT_EQ(0u, EstateManager::sm_instance.GetCount());
    EXPECT_EQ(0u, TeamManager::sm_singleton.GetCount());
    EXPECT_EQ(0u, TeamManager::sm_singleton.GetLastTeamID());
    EXPECT_FALSE(m_Game.IsWorldLoaded());
}

// A builder still at work when the game unloads is stopped once: the interface script hears
// "OnStopBuilding" once and the change callback fires once; with no builder the script hears
// nothing and the callback still fires.
TEST_F(WorldLoadTest, UnloadingStopsARunningBuilderOnce)
{
    struct Listener : public IVisCallbackHandler_cl
    {
        int m_iChanges = 0;
        void OnHandleCallback(IVisCallbackDataObject_cl*) override { ++m_iChanges; }
    } listener;
    m_Data.Write("scripts/interface/cb_builder_manager.lua",
                 "stops = 0\nfunction OnStopBuilding() stops = stops + 1 end\n"
                 "function Stops() return stops end\n");
    const auto stops = []
    {
        int n = -1;
        Nimbral::ScriptTools::RunLuaScript(BuilderManager::SCRIPT_PATH, "Stops", false, ">i", &n);
        return n;
    };
    BuilderManager& builders = BuilderManager::sm_singleton;
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    for (const bool bBuilding : {true, false})
    {
        MakeGame();
        ASSERT_TRUE(m_Game.NewGame());
        if (bBuilding)
            builders.StartBuilding("GameEntity", "Hut", 1, nullptr);
        ASSERT_EQ(bBuilding, builders.IsBuilding());
        // The script's count may carry over from the first round, so it is compared with its value
        // just before the unload.
        const int before = stops();
        // Registered only around the unload, so that the changes StartBuilding makes are not
        // counted.
        builders.OnBuilderChanged.RegisterCallback(&listener);
        listener.m_iChanges = 0;
        m_Game.UnloadGame();
        builders.OnBuilderChanged.DeregisterCallback(&listener);
        EXPECT_EQ(before + (bBuilding ? 1 : 0), stops()) << bBuilding;
        EXPECT_EQ(1, listener.m_iChanges) << bBuilding;
        EXPECT_FALSE(builders.IsBuilding());
        EXPECT_EQ(BuilderManager::MODE_NONE, builders.GetMode());
    }
}

TEST_F(WorldLoadTest, FirstAutosaveAfterOneFullIntervalFromTheLoad)
{
    GameFramework& game = GameFramework::Instance();
    game.SetAutosaveInterval(40);
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    // Set before the load, because the first autosave is counted from the tick at that time: 100 +
    // 40 = 140.
    simulation.SetCurrentTick(100);
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    ASSERT_TRUE(m_Game.NewGame());
    EXPECT_EQ(140u, game.GetNextAutosaveTick());
    const std::filesystem::path folder = Nimbral::FileManager::Instance().GetUserFolder("Saved Games", true);
    // Counting uses up a directory iterator, so each call makes a new one; the empty braces give
    // the end iterator.
    auto count = [&] { return std::distance(std::filesystem::directory_iterator(folder), {}); };
    // RunTick works on the current tick and then advances it, so the loop ends with the counter at
    // 141 and ticks 100 to 140 run. Still no file means that reaching 140 is not enough: the save
    // needs a tick beyond it.
    while (simulation.GetCurrentTick() <= 140)
        simulation.RunTick();
    EXPECT_EQ(0, count());
    simulation.RunTick(); // tick 141 = T + I + 1
    EXPECT_EQ(1, count());
}

TEST_F(WorldLoadTest, SavedGamesRoundTripAndSaveLoadSaveIsByteIdentical)
{
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    const std::string first = (m_User.Path() / "first.sgd").string();
    const std::string second = (m_User.Path() / "second.sgd").string();
    ASSERT_TRUE(m_Game.Save(first.c_str(), false));

    // Unloaded first, so that whatever is found afterwards came from the file. LoadGame brings the
    // map back by itself, without a LoadWorld.
    m_Game.UnloadWorld();
    ASSERT_TRUE(m_Game.LoadGame(first.c_str()));
    EXPECT_EQ("MapA", m_Game.GetCurrentMapName());
    PlayerManager& players = PlayerManager::sm_singleton;
    ASSERT_EQ(2u, players.GetCount());
    EXPECT_EQ("Rival", players.GetPlayerFromID(2)->GetName());
    EXPECT_EQ(players.GetPlayerFromID(1), players.GetLocalPlayer());
    EXPECT_EQ(2u, EstateManager::sm_instance.GetCount());
    EXPECT_EQ(players.GetPlayerFromID(2), EstateManager::sm_instance.GetEstateFromID(1)->GetPlayer());
    // The team was created as "Crown", so this also shows that the lookup by name ignores case.
    EXPECT_TRUE(players.GetPlayerFromID(1)->IsInTeam(TeamManager::sm_singleton.GetTeamByName("crown")));

    // Saving the loaded game again catches what the checks above do not look at: a saved value
    // lost or changed by the load would alter the bytes.
    ASSERT_TRUE(m_Game.Save(second.c_str(), false));
    auto read = [](const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(first), read(second));
}

// What a game leaves behind in the game script, the weather and the synchronised generators must
// not reach the next one: a replay recorded in a second game of a process, or a peer that
// played before, would start from another state.
TEST_F(WorldLoadTest, ASecondWorldStartsAsTheFirstDid)
{
    auto read = [](const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = (m_User.Path() / "first.sgd").string();
    const std::string second = (m_User.Path() / "second.sgd").string();
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    ASSERT_TRUE(m_Game.Save(first.c_str(), false));
    // The next value of each generator shows where its sequence stands after NewGame; the second
    // world must give the same two.
    const int firstRand = OS::Rand();
    const uint32_t firstDraw = GameFramework::Instance().GetGameplayRNG().GetRandomInt();

    // Leaves traces on purpose: the script's counter goes to 1 and the weather turns stormy, so a
    // reset that misses either one shows in the second world.
    GameFramework::Instance().GetGameScript()->CallFunction("Bump", "");
    WeatherManager::ms_instance.SetWeather(WeatherManager::STORMY);
    m_Game.UnloadWorld();

    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    int counter = -1;
    GameFramework::Instance().GetGameScript()->CallFunction("Counter", ">i", &counter);
    EXPECT_EQ(0, counter);
    EXPECT_EQ(WeatherManager::CLEAR, WeatherManager::ms_instance.GetWeather());
    EXPECT_EQ(firstRand, OS::Rand());
    EXPECT_EQ(firstDraw, GameFramework::Instance().GetGameplayRNG().GetRandomInt());
    // This save follows the two draws while the first save came before them, so equal bytes also
    // need a save that does not depend on those draws.
    ASSERT_TRUE(m_Game.Save(second.c_str(), false));
    EXPECT_EQ(read(first), read(second));
}

TEST_F(WorldLoadTest, DamagedSavesAreRefusedAndLeaveNothingLoaded)
{
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    const std::string good = (m_User.Path() / "good.sgd").string();
    ASSERT_TRUE(m_Game.Save(good.c_str(), false));
    // With nothing loaded beforehand, a world or a player found after a refusal can only come from
    // the damaged file.
    m_Game.UnloadWorld();

    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // An empty file, a cut near the start, one in the middle and one that lacks just the last
    // byte. For a save of 1000 bytes the lengths are 0, 10, 500 and 999.
    for (size_t cut : {size_t(0), size_t(10), bytes.size() / 2, bytes.size() - 1})
    {
        const std::filesystem::path damaged = m_User.Write("damaged.sgd", bytes.substr(0, cut));
        m_Log.Clear();
        EXPECT_FALSE(m_Game.LoadGame(damaged.string().c_str())) << cut;
        EXPECT_FALSE(m_Game.IsWorldLoaded()) << cut;
        EXPECT_EQ(0u, PlayerManager::sm_singleton.GetCount()) << cut;
        EXPECT_GE(m_Log.Count(VLogLevel_e::Warning), 1u) << cut;
    }
    EXPECT_FALSE(m_Game.LoadGame((m_User.Path() / "missing.sgd").string().c_str()));
}

TEST_F(WorldLoadTest, TheGameScriptsStateTravelsWithTheSave)
{
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    for (int i = 0; i < 3; ++i)
        GameFramework::Instance().GetGameScript()->CallFunction("Bump", "");
    const std::string path = (m_User.Path() / "script.sgd").string();
    ASSERT_TRUE(m_Game.Save(path.c_str(), false));
    m_Game.UnloadWorld();
    // Moves the live counter away from the saved 3, to 1 if the unload reset it and to 4 if not,
    // so the 3 read below must come from the file.
    GameFramework::Instance().GetGameScript()->CallFunction("Bump", "");
    ASSERT_TRUE(m_Game.LoadGame(path.c_str()));
    int counter = -1;
    GameFramework::Instance().GetGameScript()->CallFunction("Counter", ">i", &counter);
    EXPECT_EQ(3, counter);
}

// How far a load has come, as the others in a network game are shown it: half once the scene is
// in, three quarters with the world's hooks done, all once the game is set up.
TEST_F(WorldLoadTest, TheLoadReportsHowFarItHasCome)
{
    // Reads the percentage from inside LoadWorld, since the 50 has already become 75 when that
    // call returns. The starting -1 would remain if the callback never fired.
    struct Probe : public IVisCallbackHandler_cl
    {
        void OnHandleCallback(IVisCallbackDataObject_cl*) override
        {
            m_fSeen = Nimbral::GameManager::Instance().GetLoadedPercentage();
        }
        float m_fSeen = -1.0f;
    } probe;
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(&probe);
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(&probe);
    EXPECT_EQ(probe.m_fSeen, 50.0f);
    EXPECT_EQ(m_Game.GetLoadedPercentage(), 75.0f);
    ASSERT_TRUE(m_Game.NewGame());
    EXPECT_EQ(m_Game.GetLoadedPercentage(), 100.0f);
    m_Game.UnloadWorld();
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    EXPECT_EQ(m_Game.GetLoadedPercentage(), 75.0f) << "a new load starts over";
}

namespace
{
// Notes, wherever it hears something, whether the game manager's second state flag is held,
// whether a simulation tick runs and whether the wall layout is held.
struct FlagProbe : public VisTypedEngineObject_cl, public IVisCallbackHandler_cl
{
    // One text for each note in the order heard, such as "wall held frame layout-held", so a
    // single comparison checks both the order and the flags.
    std::vector<std::string> m_Heard;
    void Note(const char* szWhere)
    {
        m_Heard.push_back(std::string(szWhere) + (Nimbral::GameManager::Instance().GetSecondStateFlag() ? " held" : " free") +
                          (Nimbral::SimulationManager::Instance().IsInSimulationTick() ? " tick" : " frame") +
                          (WallManager::IsLayoutHeld() ? " layout-held" : " layout-free"));
    }
    void MessageFunction(int iID, intptr_t, intptr_t) override
    {
        // Of several wall events in a row only the first is noted. The rfind at position 0 tests
        // whether the last note begins with "wall"; once something else has been heard, a wall
        // event is noted again.
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT && (m_Heard.empty() || m_Heard.back().rfind("wall", 0) != 0))
            Note("wall");
    }
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        // One object listens to both callbacks, so the sender tells them apart. Anything but
        // OnGameUnloaded, null data included, is noted as the scene unloading.
        Note(pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded ? "game-unloaded" : "scene-unloading");
    }
};

size_t TickGuardWarnings(const VisLogCapture& log)
{
    size_t n = 0;
    for (const std::string& text : log.GetTexts(VLogLevel_e::Warning))
        n += text.find(" : Not in a simulation tick!") != std::string::npos ? 1 : 0;
    return n;
}
} // namespace

// Unloading a game and a world and freeing what a tick removed are the framework's own work,
// and it holds the game manager's second state flag across it: the tick guard keeps quiet there
// and the library only reads the flags. The wall clear at the game's end runs outside any tick
// (its layout held, as everywhere outside one). Once the framework's work is done, a caller that
// changes state outside a tick is warned again.
TEST_F(WorldLoadTest, UnloadingAndFreeingAreTheFrameworksWorkAndTheGuardStillWarnsACaller)
{
    m_Data.Write("definitions/test.xml",
                 R"(<definitions type="GenericEntityDefinition"><hut name="Hut"/></definitions>)");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    MakeGame();
    ASSERT_TRUE(m_Game.NewGame());
    // This reference keeps the probe alive until its notes are read, after the wall point it
    // listens to has been cleared.
    VSmartPtr<FlagProbe> probe = new FlagProbe();
    VWeakPtr<VisBaseEntity_cl> wpHut;
    {
        // The set-up changes state inside a tick. The scope ends with the block, so the frame and
        // the unload below run outside one.
        Nimbral::ScopedSimulationTick tick;
        WallPointData* point = WallManager::m_sInstance.CreatePoint(WallVector_s{300.0f, 500.0f, 0.0f, 1.0f});
        ASSERT_NE(point, nullptr);
        WallManager::m_sInstance.AddPoint(point);
        point->GetEventHandler()->AddListener(probe);
        GameEntity* hut = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(700, 900, 0), VisVector_cl());
        ASSERT_NE(hut, nullptr);
        hut->AddToWorld(nullptr);
        // A weak pointer does not keep the hut alive, so it can show when the hut has been freed.
        wpHut = hut;
        GameEntityManager::sm_singleton.Remove(hut, true, 0, false);
    }
    // The next frame frees the hut; no time passes, so no tick runs around it.
    m_Log.Clear();
    // Compared after the frame to prove that no tick ran, and so that the hut was freed outside
    // one.
    const uint32_t tick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    GameFramework::Instance().Run();
    ASSERT_EQ(tick, Nimbral::SimulationManager::Instance().GetCurrentTick());
    EXPECT_FALSE(wpHut.IsValid());
    EXPECT_EQ(0u, TickGuardWarnings(m_Log)) << "freeing what a tick removed";

    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(probe);
    Vision::Callbacks.OnBeforeSceneUnloaded.RegisterCallback(probe);
    // The log is not cleared again from here on: the zero after the unload covers the frame too,
    // and the single warning at the end is the last caller's alone.
    m_Game.UnloadWorld();
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(probe);
    Vision::Callbacks.OnBeforeSceneUnloaded.DeregisterCallback(probe);
    // The walls are cleared first, then the game's callback fires, then the scene's; all three
    // find the flag held outside a tick.
    EXPECT_EQ(probe->m_Heard, (std::vector<std::string>{"wall held frame layout-held",
                                                         "game-unloaded held frame layout-held",
                                                         "scene-unloading held frame layout-held"}));
    EXPECT_EQ(0u, TickGuardWarnings(m_Log)) << "the unload";
    // A flag still held here would keep the guard quiet for later callers too.
    EXPECT_FALSE(m_Game.GetSecondStateFlag());
    EXPECT_FALSE(m_Game.GetFirstStateFlag());

    // The result is dropped: merely asking for the gameplay generator outside a tick sets off the
    // guard.
    GameFramework::Instance().GetGameplayRNG();
    EXPECT_EQ(1u, TickGuardWarnings(m_Log)) << "a caller outside a tick";
}

// A world whose terrain sizes the grid otherwise (12 800 units: 64 cells of 200) leaves the grid
// at its load-time defaults (256 cells of 100) when the framework unloads it, so the next world
// is sized as in a fresh process.
TEST_F(WorldLoadTest, AnUnloadedWorldLeavesTheGridAtItsLoadTimeDefaults)
{
    // The grid's size is static and outlives a test, so the defaults are confirmed first: 256
    // cells of 100 cover 25 600 units.
    ASSERT_EQ(256, Location::DIMENSION);
    ASSERT_EQ(100.0f, Location::SIZE);
    // Set before LoadWorld, which sizes the grid from the terrain.
    VTerrainManager::GlobalManager().SetTerrain(TerrainTest::MakeTerrain(3200.0f, [](int, int) { return 0.0f; }));
    ASSERT_TRUE(m_Game.LoadWorld("MapA"));
    EXPECT_EQ(64, Location::DIMENSION);
    EXPECT_EQ(200.0f, Location::SIZE);
    m_Game.UnloadWorld();
    // The terrain manager is global too; a terrain left in it would size the grid of the next
    // world loaded.
    VTerrainManager::GlobalManager().RemoveAllTerrains();
    EXPECT_EQ(256, Location::DIMENSION);
    EXPECT_EQ(100.0f, Location::SIZE);
}
