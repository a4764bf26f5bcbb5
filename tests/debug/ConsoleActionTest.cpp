// The developer console's commands as the console runs them: every word the tables know, its
// result and the lines it prints, the help and usage texts, and the cases without a game to act
// on (no players, no lobby, no world).

#include "debug/ProfileVisionAction.h"
#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "grid/Layer.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/LocaleManager.h"
#include "online/OnlineProfile.h"
#include "os/CRuntime.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Compared by exact equality, so the order of the lines and the padding inside them count. Four
// rows of WordsThatNeedNoGame expect this block: the bare word, a sign-up with two of its three
// words, a submit without its score, and an unknown second word.
const std::vector<std::string> PROFILE_USAGE = {
    "Interact with your online Torvane profile",
    "signup <email> <username> <password>     -  Sign up for a Torvane Profile",
    "login                                    -  Login to your profile",
    "logout                                   -  Logout of your profile",
    "scores                                   -  Show the scores page",
    "submit <totalscore>                      -  Submit a score to the scores page",
    "screenshot                               -  Submit a screenshot to the server",
    "upload                                   -  Upload the current map to the server",
};

// Registers the module's types and commands for each test and undoes that afterwards. The commands
// act on process-wide singletons, so whatever a test puts into them has to be taken out in
// TearDown or the next test starts from it.
class ConsoleActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Several cases provoke warnings on purpose; they are read through the log capture in Run
        // instead.
        Vision::Error.SetEchoToStderr(false);
        // Types and console commands live in two separate registries, and the module has to be in
        // both. TearDown takes it out of them in the reverse order.
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        Vision::ActionManager.RegisterModule(&g_TorvaneModule);
    }
    void TearDown() override
    {
        OnlineProfile::Instance().DeInit(); // the profile requests started its HTTP library
        // NetworkChatNeedsTextAndALobby installs a peer here, and its own first step relies on
        // there being none.
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        // PlayerSetRandomPicksWithTheRuntimeGenerator starts by expecting no local player, so no
        // players may be left over from an earlier test.
        PlayerManager::sm_singleton.Reset();
        Vision::ActionManager.UnregisterModule(&g_TorvaneModule);
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }

    // What one console line led to: the value Execute returned, and the logged texts split by
    // level. In these tests 1 stands for a handled line, 0 for a known command that did not carry
    // it out, and -1 for a first word no command answers to.
    struct Result_s
    {
        int m_iResult;
        std::vector<std::string> m_Printed;
        std::vector<std::string> m_Warnings;
    };
    static Result_s Run(const std::string& sLine)
    {
        // The capture has to exist before Execute runs, and its texts are copied into the result
        // before it goes out of scope.
        VisLogCapture log;
        const int result = Vision::ActionManager.Execute(sLine);
        return {result, log.GetTexts(VLogLevel_e::SystemMessage), log.GetTexts(VLogLevel_e::Warning)};
    }
};

// A console line with its expected outcome. Warnings have no column here, and MinimapShowAndHide
// uses the rows without comparing m_Printed.
struct Row_s
{
    const char* m_szLine;
    int m_iResult;
    std::vector<std::string> m_Printed;
};
} // namespace

TEST_F(ConsoleActionTest, WordsThatNeedNoGame)
{
    // Expected for both "dd" and "dd help". The last line holds a real tab between its two
    // argument groups, which the comparison needs.
    std::vector<std::string> ddHelp = {
        "dd help                    - Lists the debug drawing commands.",
        "dd quadtree                 (qt)              - Toggles displaying quadtree.",
        "dd layers <logic/estate>\t<true/false>         - Sets layer debug rendering on/off."};
    // The result does not follow from whether text was printed: "dd" prints its help and gives 1,
    // "profile" prints its usage and gives 0, and "player set first" gives 0 in silence. The
    // upper-case rows show that words match whatever their case.
    const Row_s rows[] = {
        {"camera", 0, {}},
        {"CAMERA zoom 3", 0, {}},
        {"minimap", 0, {}},
        {"minimap hide", 0, {}},
        {"player", 0, {}},
        {"player set", 0, {}},
        {"player set first", 0, {}},
        {"player get random", 0, {}},
        {"profile", 0, PROFILE_USAGE},
        {"profile signup a@b.c alice", 0, PROFILE_USAGE},
        {"profile submit", 0, PROFILE_USAGE},
        {"profile dance", 0, PROFILE_USAGE},
        {"profile logout", 1, {}},
        {"PROFILE LOGOUT", 1, {}},
        {"dd", 1, ddHelp},
        {"dd help", 1, ddHelp},
        {"dd bogus", 0, {}},
        // No world: the layers do not exist and nothing happens.
        {"dd layers logic true", 1, {}},
        {"dd layers height true", 1, {}},
        {"nosuchcommand", -1, {}},
    };
    // The rows run one after another in the same process state. EXPECT rather than ASSERT lets the
    // remaining rows run after a mismatch, and the streamed line tells which row it was.
    for (const Row_s& row : rows)
    {
        const Result_s result = Run(row.m_szLine);
        EXPECT_EQ(row.m_iResult, result.m_iResult) << row.m_szLine;
        EXPECT_EQ(row.m_Printed, result.m_Printed) << row.m_szLine;
    }
}

// The console lists each command with the help text its record carries.
TEST_F(ConsoleActionTest, TheDebugDrawCommandIsRegisteredWithItsHelpText)
{
    // Searches the module's linked list of command records to its end without stopping at a match,
    // so with two records named "dd" the last one would be checked. The ASSERT guards the
    // dereference when there is none.
    const VScriptActionRecord* pDD = nullptr;
    for (const VScriptActionRecord* p = g_TorvaneModule.GetFirstScriptAction(); p; p = p->m_pNext)
        if (std::string(p->m_szName) == "dd")
            pDD = p;
    ASSERT_NE(nullptr, pDD);
    EXPECT_STREQ("['DEBUGDRAW': See debug draw help]", pDD->m_szHelp);
}

TEST_F(ConsoleActionTest, ProfileRequestsAreHandledWithoutEchoingTheirWords)
{
    // Here the sign-up carries all three words and the submit its score, so they count as handled;
    // the same commands with a word missing print the usage and give 0 in WordsThatNeedNoGame.
    const char* const handled[] = {"profile signup a@b.c alice hunter22",
                                   "profile login",
                                   "profile scores",
                                   "profile submit 1200",
                                   "profile upload",
                                   "profile screenshot"};
    for (const char* szLine : handled)
    {
        const Result_s result = Run(szLine);
        EXPECT_EQ(1, result.m_iResult) << szLine;
        EXPECT_TRUE(result.m_Printed.empty()) << szLine;
        // Warnings as such are allowed, since only their content matters: neither the password nor
        // the user name of the sign-up above may turn up in one.
        for (const std::string& warning : result.m_Warnings)
        {
            EXPECT_EQ(std::string::npos, warning.find("hunter22"));
            EXPECT_EQ(std::string::npos, warning.find("alice"));
        }
    }
    // The runner's echo of a console line hides the sign-up's words, and only those.
    EXPECT_EQ("profile signup (arguments not shown)",
              ProfileVisionAction::LineForLog("profile signup a b hunter22"));
    // Leading blanks are dropped, the first two words keep their case, and even a single argument
    // is replaced by the note. The two lines below, which are not sign-ups, come back unchanged.
    EXPECT_EQ("Profile SIGNUP (arguments not shown)", ProfileVisionAction::LineForLog("  Profile SIGNUP x"));
    EXPECT_EQ("profile login", ProfileVisionAction::LineForLog("profile login"));
    EXPECT_EQ("player set random", ProfileVisionAction::LineForLog("player set random"));
}

TEST_F(ConsoleActionTest, PathfindingDebugTogglesAndTwiceLeavesItAsItWas)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    // Read rather than assumed, because the flag sits in a singleton. The second toggle, written
    // in another case, brings it back to this value, so nothing needs restoring.
    const bool before = finder.GetDebug();
    EXPECT_EQ(1, Run("dd pathfinding").m_iResult);
    EXPECT_EQ(!before, finder.GetDebug());
    EXPECT_EQ(1, Run("dd PathFinding").m_iResult);
    EXPECT_EQ(before, finder.GetDebug());
}

TEST_F(ConsoleActionTest, LayerOverlaysAreShownAndHidden)
{
    // The size is set before the layers are created. The second argument is the first times 16,
    // here 3200.
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 16));
    TerrainManager::sm_singleton.CreateLayers();
    Layer* logic = TerrainManager::sm_singleton.GetLayer(TerrainManager::LAYER_LOGIC);
    Layer* estate = TerrainManager::sm_singleton.GetLayer(TerrainManager::LAYER_ESTATE);
    // Without CreateLayers the same command also gives 1 but does nothing, as the table above
    // shows, so the result alone would not prove that an overlay changed. The flags of both layers
    // are therefore read directly.
    ASSERT_TRUE(logic && estate);
    EXPECT_EQ(1, Run("dd layers logic true").m_iResult);
    EXPECT_TRUE(logic->IsDebugOverlayVisible());
    EXPECT_FALSE(estate->IsDebugOverlayVisible());
    // The layer's name matches in any case, and "on" counts as true just as "true" does.
    EXPECT_EQ(1, Run("dd layers ESTATE on").m_iResult);
    EXPECT_TRUE(estate->IsDebugOverlayVisible());
    EXPECT_EQ(1, Run("dd layers logic false").m_iResult);
    EXPECT_FALSE(logic->IsDebugOverlayVisible());
    EXPECT_EQ(1, Run("dd layers estate").m_iResult); // no third word reads as false
    EXPECT_FALSE(estate->IsDebugOverlayVisible());
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    // The location size is static and outlives this test, so it is set again for whatever runs
    // next.
    Location::SetSize(100.0f, 100.0f * 256);
}

TEST_F(ConsoleActionTest, PlayerSetRandomPicksWithTheRuntimeGenerator)
{
    PlayerManager& players = PlayerManager::sm_singleton;
    // No players: nothing to pick (the pick would divide by zero).
    Result_s result = Run("player set random");
    // Having nobody to pick still counts as handled: the result is 1, nothing is announced and the
    // local player stays null.
    EXPECT_EQ(1, result.m_iResult);
    EXPECT_TRUE(result.m_Printed.empty());
    EXPECT_EQ(nullptr, players.GetLocalPlayer());

    // One player stays the local one and is still announced.
    Player* lord = players.CreatePlayer("Lord", VColorRef());
    players.SetLocalPlayer(lord);
    result = Run("player set random");
    EXPECT_EQ(1, result.m_iResult);
    // The announcement carries the name and the ID, and it is expected although the local player
    // does not change.
    EXPECT_EQ(std::vector<std::string>{"Local team changed to Lord (" + std::to_string(lord->GetID()) + ")"},
              result.m_Printed);
    EXPECT_EQ(lord, players.GetLocalPlayer());

    // Of three, the one the runtime generator's next number names, modulo three.
    players.CreatePlayer("Baron", VColorRef());
    players.CreatePlayer("Count", VColorRef());
    // Seeding twice with 77 makes the generator repeat itself: the first run predicts the number,
    // the second hands the same one to the command. This holds only as long as the command picks
    // with the first number it draws.
    OS::SRand(77);
    // The cast to unsigned comes before the modulo, so the index lies between 0 and 2 for the
    // three players.
    const uint32_t expected = static_cast<uint32_t>(OS::Rand()) % 3u;
    OS::SRand(77);
    result = Run("Player SET Random");
    EXPECT_EQ(1, result.m_iResult);
    Player* chosen = players.GetPlayerByIndex(expected);
    EXPECT_EQ(chosen, players.GetLocalPlayer());
    EXPECT_EQ(std::vector<std::string>{"Local team changed to " + std::string(chosen->GetName().AsChar()) +
                                       " (" + std::to_string(chosen->GetID()) + ")"},
              result.m_Printed);
}

TEST_F(ConsoleActionTest, NetworkChatNeedsTextAndALobby)
{
    // Without a network game the command warns and is not done.
    Result_s result = Run("network chat hello");
    EXPECT_EQ(0, result.m_iResult);
    EXPECT_EQ(std::vector<std::string>{"SteamManager not initialized... Steam is possibly not running?"},
              result.m_Warnings);

    // Ownership of the peer moves into SteamManager, and TearDown releases it by setting null.
    // From here on the command gets past its first check, the one that warned above.
    SteamManager::ms_instance.SetNetworkPeer(std::make_unique<NetworkPeer>());
    SteamManager::ms_instance.GetNetworkPeer()->SetState(NetworkPeer::STATE_IN_GAME);
    ASSERT_EQ(nullptr, SteamManager::ms_instance.GetLobby());
    // Without text the command ends before it looks for a lobby, hence no warning. With text it
    // does look, and the missing lobby brings a warning while the result stays 1.
    result = Run("network chat");
    EXPECT_EQ(1, result.m_iResult);
    EXPECT_TRUE(result.m_Warnings.empty());
    result = Run("network chat hello");
    EXPECT_EQ(1, result.m_iResult);
    EXPECT_EQ(std::vector<std::string>{"NetworkVisionAction : no lobby to chat in."}, result.m_Warnings);
}

TEST_F(ConsoleActionTest, MinimapShowAndHide)
{
    // Declared first so that both directories outlive the framework, which is shut down at the end
    // of this test.
    TestSupport::TempDir data, user;
    data.Write("scripts/game.lua", "function Init() return 1 end\n");
    data.Write("locale/en.xml",
               "<strings><string key=\"TR3_ALREADY_RUNNING\">Already running.</string></strings>");
    // Both directories and the language are set before Init. The user directory is a subfolder
    // that the test itself does not create.
    Nimbral::FileManager::Instance().SetDataDirectory(data.Path().string());
    Nimbral::FileManager::Instance().SetUserDirectory((user.Path() / "user").string());
    Nimbral::LocaleManager::Instance().LoadLanguage("en");
    GameFramework& game = GameFramework::Instance();
    Nimbral::FrameworkParams params;
    ASSERT_TRUE(game.Init(params));
    MiniMap* map = game.GetMiniMap();
    ASSERT_NE(map, nullptr);
    const bool before = map->IsActive();
    const Row_s rows[] = {
        {"minimap show", 1, {}},   {"minimap show", 1, {}},     {"minimap show false", 1, {}},
        {"minimap show 0", 1, {}}, {"MINIMAP Show yes", 1, {}}, {"minimap shown", 0, {}},
    };
    // The map's state after each row, carried from one row to the next: "false" and "0" hide it,
    // "yes" shows it again, and the unknown word "shown" gives 0 and leaves it visible.
    const bool after[] = {true, true, false, false, true, true};
    (void)before;
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const Result_s result = Run(rows[i].m_szLine);
        EXPECT_EQ(rows[i].m_iResult, result.m_iResult) << rows[i].m_szLine;
        EXPECT_EQ(after[i], map->IsActive()) << rows[i].m_szLine;
    }
    // Shown, the map redraws on its next update: its timer is past the interval.
    Run("minimap show false");
    // The map was hidden just before, so this is a real change from hidden to shown and not a
    // repeat on a visible map.
    Run("minimap show");
    EXPECT_GT(map->GetRefreshTimer(), map->GetRefreshInterval());
    game.DeInit();
}
