/*
 * Takes the one GameFramework object through start-up, ticks, frames and shutdown on a small
 * throwaway data folder, and compares what it leaves behind: log lines, step traces, settings and
 * files. The fixture writes the game script and the locale, Start sets the mode and version and
 * calls Init, RunTicks drives the clock, and the test itself ends the game with DeInit. The
 * framework, the managers and the engine's settings are process-wide, so what one test changes is
 * there for the next unless SetUp, TearDown, DeInit or the test puts it back. TearDown does not
 * shut the game down, so a test whose start succeeds has to call DeInit.
 */
#include "framework/GameFramework.h"
#include "environment/WeatherManager.h"

#include "TestSupport.h"

#include "framework/LibraryStartup.h"

#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/InputManager.h"
#include "nimbral/LocaleManager.h"
#include "os/CRuntime.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// A game with just what start-up reads. The game script counts its simulation updates.
const char* GAME_SCRIPT = R"(
updates = 0
function Init() return 1 end
function OnSimulationUpdate() updates = updates + 1 end
function GetUpdates() return updates end
)";

// Googletest builds a new fixture object for each test, so the folders, parameters and log capture
// below are new every time, while the singletons they are used with are not.
class GameFrameworkTest : public ::testing::Test
{
protected:
    // Every test starts the game as a new process would: no guard taken, the engine's settings
    // and plug-ins as they are at load, the simulation clock at tick 0.
    void SetUp() override
    {
        // The guard's answer is kept for the whole process, so it has to go before a test calls
        // Start; otherwise a refusal seen earlier would be given again.
        LibraryStartup::ReleaseInstanceMutex();
        Vision::Settings = VisEngineSettings_cl();
        // Several tests count in absolute ticks (script updates at 0, 20 and 40, a save at 481),
        // which holds only if the clock starts from 0.
        Nimbral::SimulationManager::Instance().Reset();
        m_Data.Write("scripts/game.lua", GAME_SCRIPT);
        m_Data.Write("locale/en.xml",
                     "<strings><string key=\"TR3_ALREADY_RUNNING\">Already running.</string></strings>");
        // The data directory has to point at the temporary folder before LoadLanguage runs, since
        // the locale file was written there. The user directory lies in a second temporary folder,
        // so saves never mix with the game data.
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
    }

    // ...and leaves none behind: a refused start keeps the guard's answer, which would refuse the
    // next suite's start in the same process.
    void TearDown() override
    {
        // Plug-in availability is engine-wide state. It is restored here rather than in the test
        // that changes it, so that it is also put back when that test stops early at a failed
        // assertion.
        Vision::Plugins.SetPluginUnavailable("FMod", false);
        LibraryStartup::ReleaseInstanceMutex();
    }

    // Mode and version are set anew on each start because DeInit clears both, and before Init
    // because the mode decides which steps Init runs. The result is Init's own: false when the
    // guard, a plug-in or the game script refuses.
    bool Start(bool bReduced = false)
    {
        GameFramework& game = GameFramework::Instance();
        game.SetReducedMode(bReduced);
        game.SetVersionText("1.0");
        return game.Init(m_Params);
    }

    // The framework's own start-up lines: every system message, and the two warnings it writes
    // itself ("     Failed" and the renderer's line). Other managers' warnings are theirs.
    std::vector<std::string> FrameworkLines() const
    {
        std::vector<std::string> lines;
        for (const VisLogCapture::Line& line : m_Log.GetLines())
            if (line.m_eLevel == VLogLevel_e::SystemMessage || line.m_sText == "     Failed" ||
                line.m_sText == "Initializing Deferred Shading...")
                lines.push_back(line.m_sText);
        return lines;
    }

    // Runs frames of one tick each until the clock has run iTicks more ticks.
    void RunTicks(uint32_t iTicks)
    {
        // The clock names the next tick to run: from a fresh start RunTicks(1) runs tick 0 and
        // leaves the clock at 1, and RunTicks(281) from 200 runs ticks 200 to 480 and leaves 481.
        // The loop watches the clock and not a frame count, so it ends only if Run moves the
        // simulation on; the game must have been started.
        Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
        const uint32_t end = simulation.GetCurrentTick() + iTicks;
        while (simulation.GetCurrentTick() < end)
        {
            Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
            GameFramework::Instance().Run();
        }
    }

    int GameScriptUpdates()
    {
        // Starts at -1, a value the script's counter cannot have, so a call that fails to deliver
        // a result is not mistaken for zero updates.
        int updates = -1;
        GameFramework::Instance().GetGameScript()->CallFunction("GetUpdates", ">i", &updates);
        return updates;
    }

    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    VisLogCapture m_Log;
};

// The expected lines in order, for comparison as a whole: a step that moves, disappears or is
// added fails the test. The two modes differ only in the InputUtils pair at the top, which the
// reduced mode leaves out.
std::vector<std::string> ExpectedStartup(bool bReduced)
{
    std::vector<std::string> lines;
    if (!bReduced)
        lines = {"Initializing InputUtils...", "     Success"};
    const std::vector<std::string> rest = {
        "Initializing LuaFuncs...", "     Success", "Initializing OnlineProfile...", "     Success",
        "Initializing TerrainManager...", "     Success", "Initializing PathFindingManager...", "     Success",
        "Initializing ActionManager...", "     Success", "Initializing PoseManager...", "     Success",
        "Initializing PhysicsManager...", "     Success", "Initializing ModelManager...", "     Success",
        "Reading Models...", "Reading Animations...", "Reading Physics...", "Initializing Scripting System...",
        "Reading Generic Entities...", "Reading Actor Entities...", "Reading Building Entities...",
        "Reading Wall Entities...", "Reading Conditions...", "Reading Borders...", "Reading Scenario...",
        "Reading Markers...", "Initializing EntitySelectionManager...", "     Success",
        // The fixture has no fireworks and no decorations: those two steps fail and start-up goes on.
        "Initializing FireworksManager...", "     Failed", "Initializing LineOfSightManager...", "     Success",
        "Initializing DecorationManager...", "     Failed", "Initializing WallManager...", "     Success",
        "Initializing OccupationGrid...", "     Success", "Initializing ReplayManager...", "     Success",
        "Initializing Deferred Shading..."};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}
} // namespace

// Reads the object without starting the game. Since the object outlives the tests, these values
// also depend on earlier tests in the same process having left them as they were.
TEST_F(GameFrameworkTest, InstanceIsOneObjectWithItsInitialState)
{
    GameFramework& game = GameFramework::Instance();
    EXPECT_EQ(&game, &GameFramework::Instance());
    EXPECT_TRUE(game.GetGameVersionTextOverlayEnabled());
    EXPECT_TRUE(game.IsMinimapEnabled());
    EXPECT_FALSE(game.IsFreelookMode());
    EXPECT_EQ(nullptr, game.GetMainCamera());
    EXPECT_EQ(nullptr, game.GetDeferredSystem());
    EXPECT_EQ(nullptr, game.GetGameScript());
    EXPECT_EQ(0u, game.GetAutosaveInterval());
    EXPECT_EQ(100.0f, game.GetGameScale());
    EXPECT_EQ("Local", game.GetLocalRNG().GetName());
}

TEST_F(GameFrameworkTest, StartUpLogLineForLine)
{
    // Asserted, not just expected: the checks below use the script, the renderer and its
    // components, which exist only after a successful start.
    ASSERT_TRUE(Start());
    EXPECT_EQ(ExpectedStartup(false), FrameworkLines());

    GameFramework& game = GameFramework::Instance();
    EXPECT_TRUE(Vision::GetTypeManager().IsModuleRegistered(&g_TorvaneModule));
    EXPECT_NE(nullptr, game.GetGameScript());
    EXPECT_NE(nullptr, game.GetMiniMap());
    EXPECT_NE(nullptr, game.GetFullMapView());
    EXPECT_NE(nullptr, game.GetFreelookController());
    EXPECT_EQ(3.0f, Vision::Message.GetDuration());
    EXPECT_EQ("trmap", Nimbral::GameManager::Instance().GetMapExtension());
    EXPECT_TRUE(std::filesystem::is_directory(Nimbral::FileManager::Instance().GetUserFolder("Saved Games", false)));
    // Depends on the mode: StartUpInTheReducedMode expects 0 for the same setting.
    EXPECT_EQ(512, Vision::Settings.m_iTraceLineSettings);
    EXPECT_TRUE(Vision::Plugins.IsPluginLoaded("Havok"));
    EXPECT_TRUE(Vision::Plugins.IsPluginLoaded("FMod"));
    // The ids are handed out at run time, so only their order is checked: the wall-break event has
    // the higher id of the two.
    EXPECT_GT(GameFramework::s_iEventOnWallBreak, GameFramework::s_iEventOnDeInit);

    // The renderer: the full set of post-processes outside the reduced mode, in order.
    VDeferredRenderingSystem* renderer = game.GetDeferredSystem();
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(renderer, Vision::Renderer.GetRendererNode(0));
    std::vector<std::string> effects;
    for (const auto& component : renderer->Components())
        effects.push_back(component->GetClassName());
    // Comparing the whole list fixes the order and also rules out further components. An effect
    // added to the renderer has to be added here at its place.
    EXPECT_EQ((std::vector<std::string>{"VPostProcessSSAO", "VDeferredShadingRimLight", "VPostProcessGlow",
                                        "VDeferredShadingDepthFog", "VPostProcessDepthOfField",
                                        "VPostProcessToneMapping"}),
              effects);
    // The renderer records the calls made on its effects, so the glow values can be checked as
    // they were passed. FindCall gives null when no such call was made, hence the assertion before
    // its values are read.
    const VisRecordedState::Call* glow = renderer->GetPostProcess<VPostProcessGlow>()->FindCall("SetGlowParameters");
    ASSERT_NE(nullptr, glow);
    EXPECT_EQ((std::vector<float>{0.29f, 4.4f, 0.21f}), glow->m_Values);
    EXPECT_FALSE(Vision::Renderer.GetUseHardwareOcclusion());
    EXPECT_FALSE(Vision::Settings.m_bLightsCastShadows);
    game.DeInit();
}

TEST_F(GameFrameworkTest, StartUpInTheReducedMode)
{
    // The same start-up with the reduced flag: glow and depth of field are left out of the
    // renderer, although the renderer itself is still made.
    ASSERT_TRUE(Start(true));
    EXPECT_EQ(ExpectedStartup(true), FrameworkLines());
    GameFramework& game = GameFramework::Instance();
    EXPECT_EQ(nullptr, game.GetDeferredSystem()->GetPostProcess<VPostProcessGlow>());
    EXPECT_EQ(nullptr, game.GetDeferredSystem()->GetPostProcess<VPostProcessDepthOfField>());
    EXPECT_EQ(0, Vision::Settings.m_iTraceLineSettings);
    game.DeInit();
}

TEST_F(GameFrameworkTest, ShutdownRunsItsStepsInOrder)
{
    ASSERT_TRUE(Start());
    // Switched on only after start-up, so that the trace holds the steps of DeInit.
    Vision::SetStepTraceEnabled(true);
    GameFramework::Instance().DeInit();
    std::vector<std::string> expected;
    for (int i = 1; i <= 22; ++i)
        expected.push_back("DeInit " + std::to_string(i));
    // A trace entry reads "DeInit 3: ..." and is cut at the colon to "DeInit 3", so the
    // descriptions may change freely while the numbers 1 to 22 must each appear once and in order.
    std::vector<std::string> seen;
    for (const std::string& step : Vision::GetStepTrace())
        if (step.rfind("DeInit ", 0) == 0)
            seen.push_back(step.substr(0, step.find(':')));
    EXPECT_EQ(expected, seen);
    EXPECT_FALSE(Vision::GetTypeManager().IsModuleRegistered(&g_TorvaneModule));
    EXPECT_EQ(nullptr, GameFramework::Instance().GetGameScript());
    EXPECT_EQ(nullptr, Vision::Renderer.GetRendererNode(0));
    EXPECT_FALSE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&GameFramework::Instance()));
    EXPECT_FALSE(PathFindingManager::sm_singleton.IsJoinedToSimulationTick());
}

TEST_F(GameFrameworkTest, AGameScriptThatRefusesShutsEverythingDownAgain)
{
    // Three ways for a script to refuse: Init returns 0, Init raises an error, or there is no Init
    // at all. All of them must make the start fail and undo what was already set up.
    for (const char* script : {"function Init() return 0 end", "function Init() error('no') end", "x = 1"})
    {
        SCOPED_TRACE(script);
        m_Data.Write("scripts/game.lua", script);
        Vision::SetStepTraceEnabled(true);
        EXPECT_FALSE(Start());
        // DeInit ran from inside Init, all of it.
        const std::vector<std::string>& trace = Vision::GetStepTrace();
        // Stops here if nothing was traced, since front and back of an empty vector are undefined.
        ASSERT_FALSE(trace.empty());
        // The colon is part of the match: without it "DeInit 1" would also fit "DeInit 10" to
        // "DeInit 19".
        EXPECT_EQ(0u, trace.front().rfind("DeInit 1:", 0));
        EXPECT_EQ(0u, trace.back().rfind("DeInit 22:", 0));
        EXPECT_FALSE(Vision::GetTypeManager().IsModuleRegistered(&g_TorvaneModule));
        // No entity definitions were read after the refusal.
        EXPECT_FALSE(m_Log.Contains("Reading Generic Entities..."));
        // Each pass searches the log for lines of its own start, so lines of the previous script
        // must not remain.
        m_Log.Clear();
    }
}

TEST_F(GameFrameworkTest, ASecondCopyIsRefusedAtStartUp)
{
    // Another copy of the game holds the guard of this runtime folder: start-up stops at its
    // first step with the localised text.
    HANDLE other = CreateMutexA(nullptr, 0, LibraryStartup::INSTANCE_MUTEX_NAME);
    ASSERT_NE(nullptr, other);
    // CreateMutexA also returns a valid handle when the mutex already exists and tells the
    // difference only through GetLastError. The value has to be read before another system call
    // can replace it; ERROR_SUCCESS means this handle created the mutex and nobody held the name
    // before.
    ASSERT_EQ(ERROR_SUCCESS, GetLastError()) << "loading the library took no lock";
    EXPECT_FALSE(Start());
    EXPECT_TRUE(m_Log.Contains("MessageBox []: Already running."));
    EXPECT_FALSE(m_Log.Contains("Initializing LuaFuncs..."));
    EXPECT_TRUE(LibraryStartup::IsAnotherInstanceRunning());
    // Nor does it try the lobby service (here none is set, so a try warns), where it would sign in
    // under the player's key and take the running copy's place.
    EXPECT_FALSE(m_Log.Contains("SteamAPI_Init() failed!"));
    CloseHandle(other);
}

TEST_F(GameFrameworkTest, AFailingPluginIsAFatalError)
{
    Vision::Plugins.SetPluginUnavailable("FMod", true);
    EXPECT_FALSE(Start());
    // Exactly one fatal error is expected. Havok is still loaded after the failed start, so a
    // plug-in failure does not unload the plug-ins that did load.
    EXPECT_EQ(std::vector<std::string>{"Could not load FMod.vPlugin(D)"}, m_Log.GetTexts(VLogLevel_e::FatalError));
    EXPECT_TRUE(Vision::Plugins.IsPluginLoaded("Havok"));
}

// The script runs on ticks divisible by 20, tick 0 included. The counts 1, 2 and 3 therefore
// belong to ticks 0, 20 and 40, and the 19 ticks in between must add nothing.
TEST_F(GameFrameworkTest, GameScriptUpdatesEveryTwentiethTick)
{
    ASSERT_TRUE(Start());
    RunTicks(1); // tick 0
    EXPECT_EQ(1, GameScriptUpdates());
    RunTicks(19); // ticks 1 to 19
    EXPECT_EQ(1, GameScriptUpdates());
    RunTicks(1); // tick 20
    EXPECT_EQ(2, GameScriptUpdates());
    RunTicks(20); // up to tick 40
    EXPECT_EQ(3, GameScriptUpdates());
    GameFramework::Instance().DeInit();
}

TEST_F(GameFrameworkTest, NoGameUpdatesInTheReducedModeOrOutsidePlayInTheEditor)
{
    ASSERT_TRUE(Start(true));
    // Ticks 0 to 40 would give three script updates in the normal mode. The editor's half of the
    // rule is checked at the end of FrameOrderAndItsVariants.
    RunTicks(41);
    EXPECT_EQ(0, GameScriptUpdates());
    GameFramework::Instance().DeInit();
}

TEST_F(GameFrameworkTest, Autosave)
{
    ASSERT_TRUE(Start());
    GameFramework& game = GameFramework::Instance();
    // A fixed time makes the file name predictable. Its parts are written without leading zeros,
    // so 14:05:09 becomes 14.5.9.
    game.SetLocalTimeSource([] {
        std::tm t{};
        t.tm_hour = 14;
        t.tm_min = 5;
        t.tm_sec = 9;
        return t;
    });
    const std::filesystem::path savedGames = Nimbral::FileManager::Instance().GetUserFolder("Saved Games", true);
    // Lists the save folder afresh on each call. The names are sorted because a directory iterator
    // gives its entries in no particular order.
    auto saves = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(savedGames))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // No map: no autosave, whatever the interval.
    game.SetAutosaveInterval(40);
    // More than two intervals of 40 ticks pass, so a save would have been due if the missing map
    // did not prevent it.
    RunTicks(100);
    EXPECT_TRUE(saves().empty());

    // A map, but interval 0: none either.
    game.SetAutosaveInterval(0);
    ASSERT_TRUE(Nimbral::GameManager::Instance().LoadWorld("MapA"));
    ASSERT_TRUE(Nimbral::GameManager::Instance().NewGame());
    RunTicks(100);
    EXPECT_TRUE(saves().empty());

    // Interval 400 ticks from tick 80 on: the first save on the first tick after 480.
    const uint32_t now = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // Two runs of 100 ticks from 0. The run lengths below are worked out from this number, so the
    // test stops if it is wrong.
    ASSERT_EQ(200u, now);
    game.SetAutosaveInterval(400);
    game.SetNextAutosaveTick(480);
    // From 200, 281 ticks end with tick 480 itself. Nothing is saved yet because the tick has to
    // be past the planned one, not equal to it.
    RunTicks(281); // up to and including tick 480
    EXPECT_TRUE(saves().empty());
    RunTicks(1); // tick 481
    // The name is made of the map, the version, the tick of the save and the local time.
    EXPECT_EQ(std::vector<std::string>{"autosave_MapA_1.0_481_14.5.9.sgd"}, saves());
    // 481 + 400: the next save is counted from the tick that saved, not from the planned tick 480.
    EXPECT_EQ(881u, game.GetNextAutosaveTick());

    // The longest interval: the next autosave tick stops at the counter's end instead of wrapping
    // to a tick already past, so the next tick does not save again.
    game.SetAutosaveInterval(GameFramework::MAX_AUTOSAVE_SECONDS * 40u);
    // The interval is kept in ticks, 40 to the second, so this is the longest time a setting may
    // ask for.
    game.SetNextAutosaveTick(900);
    // The clock stands at 482, so 420 ticks run 482 to 901, and 901 is the first tick past 900.
    // Adding the interval to it would exceed 32 bits, which is why the next tick is held at
    // UINT32_MAX.
    RunTicks(420); // up to and including tick 901
    EXPECT_EQ(2u, saves().size());
    EXPECT_EQ(UINT32_MAX, game.GetNextAutosaveTick());
    RunTicks(2);
    EXPECT_EQ(2u, saves().size());
    game.DeInit();
}

TEST_F(GameFrameworkTest, AutosaveNamesStayInsideSavedGames)
{
    GameFramework& game = GameFramework::Instance();
    game.SetVersionText("../1.0");
    Nimbral::GameManager::Instance().SetCurrentMapName("../../etc/MapA\\x");
    std::tm t{};
    t.tm_hour = 0;
    // Each ".." and each slash or backslash becomes one underscore, while single dots stay.
    // "../../etc/" turns into "____etc_" after the underscore that follows "autosave", and
    // "../1.0" into "__1.0". No path separator is left, so the name cannot lead out of the folder.
    EXPECT_EQ("autosave_____etc_MapA_x___1.0_7_0.0.0.sgd", game.MakeAutosaveFileName(7, t));
}

// Outside a simulation tick the guard returns false and writes one warning that starts with the
// caller's signature. Four things each satisfy it alone: a running tick, either of the two state
// flags, and the reduced mode. Each is switched off again before the next, so that none hides
// another.
TEST_F(GameFrameworkTest, TickGuard)
{
    const char* signature = "void __thiscall TorvaneBase::Example::Change(void)";
    const std::string warning = std::string(signature) + " : Not in a simulation tick!";
    EXPECT_FALSE(GameFramework::CheckSimulationTick(signature));
    EXPECT_EQ(std::vector<std::string>{warning}, m_Log.GetTexts(VLogLevel_e::Warning));

    m_Log.Clear();
    {
        Nimbral::ScopedSimulationTick tick;
        EXPECT_TRUE(GameFramework::CheckSimulationTick(signature));
    }
    Nimbral::GameManager::Instance().SetFirstStateFlag(true);
    EXPECT_TRUE(GameFramework::CheckSimulationTick(signature));
    Nimbral::GameManager::Instance().SetFirstStateFlag(false);
    Nimbral::GameManager::Instance().SetSecondStateFlag(true);
    EXPECT_TRUE(GameFramework::CheckSimulationTick(signature));
    Nimbral::GameManager::Instance().SetSecondStateFlag(false);
    GameFramework::Instance().SetReducedMode(true);
    EXPECT_TRUE(GameFramework::CheckSimulationTick(signature));
    // Called outside a tick while the reduced mode is on; the warning count at the end shows that
    // this draws no warning either.
    GameFramework::Instance().GetGameplayRNG();
    // The game was never started here, so no DeInit will reset the flag for the tests that follow.
    GameFramework::Instance().SetReducedMode(false);
    // The log was cleared after the first, refused check, so zero covers every accepted one since.
    EXPECT_EQ(0u, m_Log.Count(VLogLevel_e::Warning));
}

TEST_F(GameFrameworkTest, SyncRandomSeedRestartsEverySynchronisedGenerator)
{
    ASSERT_TRUE(Start());
    GameFramework& game = GameFramework::Instance();
    Nimbral::SimulationManager::Instance().SetCurrentTick(77);
    Nimbral::ScopedSimulationTick tick;
    // One draw from each generator moves it off its starting point, so that the comparisons below
    // can only match if the sync really restarts it.
    game.GetGameplayRNG().GetRandomInt();
    OS::Rand();
    game.SyncRandomSeed();

    // The current tick is the seed: a new generator seeded with 77 must give the same first number
    // as the restarted one.
    Nimbral::MTRandGenerator fresh("fresh", 77);
    EXPECT_EQ(fresh.GetRandomInt(), game.GetGameplayRNG().GetRandomInt());
    // Has to be drawn before SRand below, which restarts the same generator to find the number to
    // compare with.
    const int afterSync = OS::Rand();
    OS::SRand(77);
    EXPECT_EQ(OS::Rand(), afterSync);
    EXPECT_EQ(77u, PathFindingManager::sm_singleton.GetNavigationRandomSeed());

    // The framework's seed callback does the same.
    Nimbral::SimulationManager::Instance().SetCurrentTick(5);
    // Goes through the callback instead of calling SyncRandomSeed, with another tick, so the
    // result cannot be left over from the seed 77.
    Nimbral::FrameworkCallbacks::OnSeed.TriggerCallbacks();
    Nimbral::MTRandGenerator five("five", 5);
    EXPECT_EQ(five.GetRandomInt(), game.GetGameplayRNG().GetRandomInt());
    game.DeInit();
}

TEST_F(GameFrameworkTest, FrameOrderAndItsVariants)
{
    ASSERT_TRUE(Start());
    GameFramework& game = GameFramework::Instance();
    // Runs one frame and returns its steps. Tracing is on only around that frame, and the exact
    // comparisons below rely on each trace starting empty.
    auto frame = [&] {
        Vision::SetStepTraceEnabled(true);
        Vision::Timer.AdvanceTime(0.01f); // less than a tick: frame work only
        game.Run();
        std::vector<std::string> trace = Vision::GetStepTrace();
        Vision::SetStepTraceEnabled(false);
        return trace;
    };
    using Steps = std::vector<std::string>;
    // The message queue is processed twice, before and after the pre-think step, and physics runs
    // between pre-think and think. These are whole lists, so a new traced step has to be entered
    // in every variant in which it runs.
    EXPECT_EQ((Steps{"InputStep", "OnFrameStart", "SceneManager", "ProcessMessageQueue", "FreeRemovedEntities",
                     "PoseManager::Update", "RunPreThink", "ProcessMessageQueue", "Cameras", "RunPhysics", "RunThink",
                     "HandleAllLightSources", "RunUpdateLoop", "ResetUpdatedEntitiesList", "MiniMap::Update",
                     "UpdateInternalStatusPreRender", "OnFrameUpdatePreRender"}),
              frame());

    // Pausing drops the pose update, pre-think with its second message pass, physics, think, the
    // lights and the minimap. Input and cameras go on.
    game.SetPaused(true);
    EXPECT_EQ((Steps{"InputStep", "OnFrameStart", "SceneManager", "ProcessMessageQueue", "FreeRemovedEntities",
                     "Cameras", "RunUpdateLoop", "ResetUpdatedEntitiesList", "UpdateInternalStatusPreRender",
                     "OnFrameUpdatePreRender"}),
              frame());
    game.SetPaused(false);

    // With this flag set, input, the scene manager and the cameras are left out as well, but
    // unlike in the pause both passes over the message queue remain.
    Nimbral::GameManager::Instance().SetFirstStateFlag(true);
    EXPECT_EQ((Steps{"OnFrameStart", "ProcessMessageQueue", "FreeRemovedEntities", "ProcessMessageQueue",
                     "RunUpdateLoop", "ResetUpdatedEntitiesList", "UpdateInternalStatusPreRender",
                     "OnFrameUpdatePreRender"}),
              frame());
    Nimbral::GameManager::Instance().SetFirstStateFlag(false);

    // Inside the editor, not playing: no physics; the lights only in modes 1 to 3.
    Vision::Editor.SetInEditor(true, 1);
    Steps editing = frame();
    EXPECT_EQ(0, std::count(editing.begin(), editing.end(), "RunPhysics"));
    EXPECT_EQ(1, std::count(editing.begin(), editing.end(), "HandleAllLightSources"));
    Vision::Editor.SetInEditor(true, 0);
    editing = frame();
    EXPECT_EQ(0, std::count(editing.begin(), editing.end(), "HandleAllLightSources"));
    // ... and the simulation-tick handler does nothing at all.
    const int before = GameScriptUpdates();
    // Any 40 ticks in a row contain two that are divisible by 20, so outside the editor the count
    // would rise by two. The clock itself still runs here, otherwise RunTicks would not return.
    RunTicks(40);
    EXPECT_EQ(before, GameScriptUpdates());
    Vision::Editor.SetInEditor(false, 0);
    game.DeInit();
}

// The version text is printed on every frame while its overlay is on, and only then.
TEST_F(GameFrameworkTest, VersionTextOnEveryFrameWhileItsOverlayIsOn)
{
    ASSERT_TRUE(Start());
    GameFramework& game = GameFramework::Instance();
    Vision::Message.ClearPrinted();
    RunTicks(2);
    // A reference to the live list, not a copy: the last size check sees whatever the third frame
    // added, and must still find the two entries of the first two frames.
    const std::vector<VisMessage_cl::Printed>& printed = Vision::Message.GetPrinted();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed.back().m_sText, "Version: 1.0");
    game.EnableGameVersionTextOverlay(false);
    RunTicks(1);
    EXPECT_EQ(printed.size(), 2u);
    game.DeInit();
}

TEST_F(GameFrameworkTest, WindowProcedure)
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    struct Case
    {
        unsigned int m_iMessage;
        uintptr_t m_wParam;
        intptr_t m_iResult;
        bool m_bFocus;
        const char* m_szLine;
    };
    // The rows run in sequence and build on each other's focus state. The second WM_KILLFOCUS is
    // there to take the focus away again, so that WM_MOUSEACTIVATE has something to restore. For
    // WM_ACTIVATE a wParam of 0 means the window is being deactivated; the result 1 of
    // WM_MOUSEACTIVATE is MA_ACTIVATE.
    const Case cases[] = {
        {WM_ACTIVATE, 0, 0, false, "WM_ACTIVATE: WA_INACTIVE=true"},
        {WM_ACTIVATE, 1, 0, true, "WM_ACTIVATE: WA_INACTIVE=false"},
        {WM_KILLFOCUS, 0, 0, false, "WM_KILLFOCUS"},
        {WM_SETFOCUS, 0, 0, true, "WM_SETFOCUS"},
        {WM_KILLFOCUS, 0, 0, false, "WM_KILLFOCUS"},
        {WM_MOUSEACTIVATE, 0, 1, true, "WM_MOUSEACTIVATE"},
    };
    for (const Case& c : cases)
    {
        // Each message must write exactly one line, so the line of the row before is removed
        // first.
        m_Log.Clear();
        EXPECT_EQ(c.m_iResult, GameFramework::GameWindowProc(nullptr, c.m_iMessage, c.m_wParam, 0)) << c.m_szLine;
        EXPECT_EQ(c.m_bFocus, input.IsAppFocusEnabled()) << c.m_szLine;
        EXPECT_EQ(std::vector<std::string>{c.m_szLine}, m_Log.GetTexts(VLogLevel_e::SystemMessage));
    }
    // Without a cursor dialog, WM_SETCURSOR goes to the engine like any other message.
    m_Log.Clear();
    EXPECT_EQ(0, GameFramework::GameWindowProc(nullptr, WM_SETCURSOR, 0, 0));
    EXPECT_EQ(0, GameFramework::GameWindowProc(nullptr, 0x0400, 0, 0));
    EXPECT_TRUE(m_Log.GetLines().empty());
}

TEST_F(GameFrameworkTest, FreelookModeSwitchesOnlyOnChange)
{
    ASSERT_TRUE(Start());
    GameFramework& game = GameFramework::Instance();
    VSmartPtr<Nimbral::Camera> camera = new Nimbral::Camera();
    camera->SetPosition(VisVector_cl(1, 2, 3));
    // The camera has to be the main one before the mode is switched on, because free look attaches
    // its controller to that camera and takes over its position (1, 2, 3).
    game.SetMainCamera(camera);
    game.SetFreelookMode(true);
    EXPECT_TRUE(game.IsFreelookMode());
    EXPECT_EQ(game.GetFreelookController(), camera->GetController());
    EXPECT_EQ(VisVector_cl(1, 2, 3), game.GetFreelookController()->GetPosition());
    EXPECT_EQ(1.0f, camera->GetTransitionTimeLeft());
    EXPECT_TRUE(Nimbral::InputManager::Instance().GetMouseSetup().m_bHideCursor);
    game.SetFreelookMode(true); // unchanged: nothing happens
    EXPECT_EQ(1.0f, camera->GetTransitionTimeLeft());
    game.SetFreelookMode(false);
    EXPECT_FALSE(Nimbral::InputManager::Instance().GetMouseSetup().m_bHideCursor);
    game.DeInit();
}

// A game's end leaves the framework as its constructor made it, member by member: what start-up
// read and what the host set come again with the next start, never from the game before.
TEST_F(GameFrameworkTest, DeInitPutsEverySettingBackAsAFreshProcessHasIt)
{
    // The interval is given in seconds: 30 become the 1200 ticks asserted below, at 40 ticks to
    // the second.
    m_Data.Write("usersettings.xml", "<settings><minimap enabled=\"0\"/><autosave interval=\"30\"/></settings>");
    ASSERT_TRUE(Start());
    GameFramework& game = GameFramework::Instance();
    game.EnableGameVersionTextOverlay(false);
    game.SetFreelookMode(true);
    // Moves the engine time away from 0, so that finding 0.0 after DeInit shows a reset.
    Vision::Timer.AdvanceTime(2.0f);
    Vision::Timer.Update();
    // These assertions make sure that the values really differ from a fresh process before the
    // shutdown; without them the checks after DeInit could pass although nothing was put back.
    ASSERT_FALSE(game.IsMinimapEnabled());
    ASSERT_EQ(1200u, game.GetAutosaveInterval());
    ASSERT_TRUE(game.IsFreelookMode());
    ASSERT_NE(nullptr, Vision::Renderer.GetTimeOfDayHandler());
    game.DeInit();

    EXPECT_FALSE(game.IsReducedMode());
    EXPECT_STREQ("", game.GetVersionText().AsChar());
    EXPECT_TRUE(game.GetGameVersionTextOverlayEnabled());
    EXPECT_FALSE(game.IsFreelookMode());
    EXPECT_FALSE(WeatherManager::ms_instance.IsSkyEnabled()) << "free look's sky";
    EXPECT_FALSE(game.IsStatisticsDisplayOn());
    EXPECT_TRUE(game.IsMinimapEnabled());
    EXPECT_EQ(0u, game.GetAutosaveInterval());
    EXPECT_EQ(0.0, Vision::Timer.GetTime());
    EXPECT_EQ(nullptr, Vision::Renderer.GetTimeOfDayHandler());
    EXPECT_EQ(0u, Nimbral::SimulationManager::Instance().GetCurrentTick());
}
