#include "RunnerProcesses.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

TEST(FrameworkRunnerTest, PlaysTheBundledGameAndSummarises)
{
    TestSupport::TempDir user;
    const TestSupport::ProcessResult run =
        TestSupport::RunRunner("--ticks 800 --user-dir '" + user.Path().string() + "'");
    EXPECT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("Initializing Scripting System...")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("game.lua: 10 seconds of game time")) << run.m_sOutput;
    // The game script walks the cells around the keep and draws from the gameplay generator.
    EXPECT_NE(std::string::npos, run.m_sOutput.find("game.lua: the keep's watch stands at cell (")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("game.lua: the attacker's scouts see a ")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find(") of 48 around the keep")) << run.m_sOutput;
    // The vanguard's clan registered its formation, marched on the castle's northern front in
    // it, reads the castle from there and names the wall before it.
    EXPECT_NE(std::string::npos, run.m_sOutput.find("vanguard.lua: the vanguard forms 2 abreast (formation 1)\n"))
        << run.m_sOutput;
    EXPECT_NE(std::string::npos,
              run.m_sOutput.find("vanguard.lua: the castle shows 0 gates and 3 walls from the front; the nearest is "
                                 "StoneWallStraight\n"))
        << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("vanguard.lua: the vanguard attacks the wall at cell (17, 17)\n"))
        << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find(", clans 1, clusters 1, formation orders 0,")) << run.m_sOutput;
    EXPECT_EQ(std::string::npos, run.m_sOutput.find("GetGameplayRNG(void) : Not in a simulation tick")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("Summary: map castle (64 x 64 cells), ticks 800,")) << run.m_sOutput;
    // The summary tells how long the ticks took: the 99th percentile within the longest.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.m_sOutput, match,
                                  std::regex("tick p99 ([0-9]+\\.[0-9]{3}) ms, longest tick ([0-9]+\\.[0-9]{3}) ms\n")))
        << run.m_sOutput;
    EXPECT_GT(std::stod(match[1].str()), 0.0);
    EXPECT_LE(std::stod(match[1].str()), std::stod(match[2].str()));
}

// The summary counts every wall piece that stands, those along the wall lines and those at their
// ends and joints: as many as the field dump shows entities of the bundled game's wall
// definitions (straight pieces along a line, curved ones at a joint, cut-offs at an end). By
// tick 40 the castle's walls are drawn.
TEST(FrameworkRunnerTest, TheSummaryCountsTheWallPiecesOnTheLinesAndAtTheirPoints)
{
    TestSupport::TempDir user;
    const std::filesystem::path fields = user.Path() / "fields.txt";
    const TestSupport::ProcessResult run =
        TestSupport::RunRunner("--quiet --ticks 40 --field-dump '" + fields.string() + "' --user-dir '" +
                               user.Path().string() + "'");
    ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    int iOnLines = 0, iAtPoints = 0;
    std::ifstream dump(fields);
    for (std::string line; std::getline(dump, line);)
    {
        std::istringstream words(line);
        std::string entity, field, value;
        if (words >> entity >> field >> value && field == "definition")
        {
            iOnLines += value == "StoneWallStraight" ? 1 : 0;
            iAtPoints += value == "StoneWallCurved" || value == "StoneWallCutOff" ? 1 : 0;
        }
    }
    EXPECT_GT(iOnLines, 0);
    EXPECT_GT(iAtPoints, 0);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.m_sOutput, match, std::regex(", wall pieces ([0-9]+),")))
        << run.m_sOutput;
    EXPECT_EQ(iOnLines + iAtPoints, std::stoi(match[1].str())) << run.m_sOutput;
}

// --quiet writes the summary and nothing else on a run without errors: by tick 420 the game has
// said its show pieces, its first tick, the walls drawn and the salute, and a console line ran.
TEST(FrameworkRunnerTest, QuietWritesOnlyTheSummary)
{
    TestSupport::TempDir user;
    const std::string common = "--ticks 420 --console 10 'dd help' --user-dir '" + user.Path().string() + "'";
    for (const bool bQuiet : {false, true})
    {
        const TestSupport::ProcessResult run = TestSupport::RunRunner((bQuiet ? "--quiet " : "") + common);
        EXPECT_EQ(0, run.m_iExitCode) << run.m_sOutput;
        std::istringstream output(run.m_sOutput);
        std::vector<std::string> lines;
        for (std::string line; std::getline(output, line);)
            lines.push_back(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines.back().rfind("Summary: map castle (64 x 64 cells), ticks 420,", 0))
            << run.m_sOutput;
        // Without --quiet the runner does say those things (so the quiet run had them to keep).
        for (const char* szSaid : {"torvane: show pieces: ", "torvane: running from tick 0\n",
                                   "torvane: the castle's walls were drawn", "torvane: the defender's salute",
                                   "torvane: console 'dd help' on tick"})
            EXPECT_EQ(!bQuiet, run.m_sOutput.find(szSaid) != std::string::npos) << szSaid;
        if (bQuiet)
        {
            EXPECT_EQ(1u, lines.size()) << run.m_sOutput;
        }
    }
}

TEST(FrameworkRunnerTest, AGameScriptThatRefusesEndsTheRunnerWithAnError)
{
    TestSupport::TempDir data, user;
    data.Write("scripts/game.lua", "function Init() return 0 end");
    const TestSupport::ProcessResult run = TestSupport::RunRunner(
        "--quiet --data '" + data.Path().string() + "' --user-dir '" + user.Path().string() + "'");
    EXPECT_NE(0, run.m_iExitCode);
    EXPECT_NE(std::string::npos, run.m_sOutput.find("did not start")) << run.m_sOutput;
}

TEST(FrameworkRunnerTest, ASecondCopyIsRefusedWithTheLocalisedText)
{
    // A runner that plays until stopped holds the guard of its user folder in its runtime folder
    // from its start-up on; a runner started there on the same user folder is the second copy.
    // This test process only links the library, which takes no lock.
    TestSupport::TempDir dir;
    const std::filesystem::path runtime = dir.Path() / "runtime";
    const std::string firstUser = (dir.Path() / "first").string();
    RunnerProcesses::Process first({TestSupport::RunnerPath(), "--ticks", "4294967295", "--user-dir", firstUser},
                                   dir.Path() / "first.out", runtime);
    ASSERT_TRUE(first.WaitForOutput("torvane: running from tick", std::chrono::seconds(120)))
        << first.Output();
    const TestSupport::ProcessResult run =
        TestSupport::RunRunner("--ticks 10 --user-dir '" + firstUser + "'", runtime.string());
    EXPECT_EQ(1, run.m_iExitCode);
    EXPECT_NE(std::string::npos, run.m_sOutput.find("MessageBox []: The game is already running.")) << run.m_sOutput;
    EXPECT_NE(std::string::npos,
              run.m_sOutput.find("torvane: another copy of the game is running (with the user folder '" + firstUser +
                                 "'); give this one a user folder of its own (--user-dir DIR) to run both\n"))
        << run.m_sOutput;
    EXPECT_EQ(std::string::npos, run.m_sOutput.find("Initializing LuaFuncs...")) << run.m_sOutput;
    // --quiet keeps the line: it is the error.
    const TestSupport::ProcessResult quiet =
        TestSupport::RunRunner("--quiet --ticks 10 --user-dir '" + firstUser + "'", runtime.string());
    EXPECT_EQ(1, quiet.m_iExitCode);
    EXPECT_NE(std::string::npos, quiet.m_sOutput.find("torvane: another copy of the game is running")) << quiet.m_sOutput;
    // A copy with a user folder of its own plays beside it, in the same runtime folder.
    const TestSupport::ProcessResult beside = TestSupport::RunRunner(
        "--quiet --ticks 1 --user-dir '" + (dir.Path() / "second").string() + "'", runtime.string());
    EXPECT_EQ(0, beside.m_iExitCode) << beside.m_sOutput;
    // The first plays on and stops on the signal; then its folder is free again.
    first.Signal(SIGTERM);
    EXPECT_EQ(0, first.Wait(std::chrono::seconds(120))) << first.Output();
    const TestSupport::ProcessResult third =
        TestSupport::RunRunner("--quiet --ticks 1 --user-dir '" + firstUser + "'", runtime.string());
    EXPECT_EQ(0, third.m_iExitCode) << third.m_sOutput;
}

TEST(FrameworkRunnerTest, BadCommandLinesAreRefused)
{
    for (const char* arguments : {"--ticks", "--ticks -5", "--ticks 12x", "--bogus"})
    {
        const TestSupport::ProcessResult run = TestSupport::RunRunner(arguments);
        EXPECT_EQ(2, run.m_iExitCode) << arguments;
    }
}

TEST(FrameworkRunnerTest, SaveLoadSaveGivesTheSameFileAndDamagedSavesAreRefused)
{
    TestSupport::TempDir user;
    const std::string dir = "--quiet --user-dir '" + user.Path().string() + "' ";
    const std::string first = (user.Path() / "first.sgd").string();
    const std::string second = (user.Path() / "second.sgd").string();
    ASSERT_EQ(0, TestSupport::RunRunner(dir + "--ticks 300 --save '" + first + "'").m_iExitCode);
    ASSERT_EQ(0, TestSupport::RunRunner(dir + "--ticks 0 --load '" + first + "' --save '" + second + "'").m_iExitCode);
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string bytes = read(first);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, read(second));

    const auto damaged = user.Write("damaged.sgd", bytes.substr(0, bytes.size() / 2));
    const TestSupport::ProcessResult run = TestSupport::RunRunner(dir + "--load '" + damaged.string() + "'");
    EXPECT_EQ(1, run.m_iExitCode);
    EXPECT_NE(std::string::npos, run.m_sOutput.find("no game could be loaded")) << run.m_sOutput;
}

namespace
{
std::string StateHash(const std::string& output)
{
    const size_t at = output.find("state hash ");
    return at == std::string::npos ? std::string() : output.substr(at + 11, 16);
}
} // namespace

TEST(FrameworkRunnerTest, TheSameCommandLineGivesTheSameStateHashAtAnyPace)
{
    TestSupport::TempDir user;
    const std::string common = "--quiet --ticks 40 --user-dir '" + user.Path().string() + "'";
    const std::string first = StateHash(TestSupport::RunRunner(common).m_sOutput);
    ASSERT_EQ(16u, first.size());
    EXPECT_EQ(first, StateHash(TestSupport::RunRunner(common).m_sOutput));
    EXPECT_EQ(first, StateHash(TestSupport::RunRunner(common + " --realtime").m_sOutput));
    EXPECT_NE(first, StateHash(TestSupport::RunRunner("--quiet --ticks 41 --user-dir '" + user.Path().string() + "'").m_sOutput));
}

// The attacker's vanguard marches on the castle with go-to chores: two spearmen are on the move
// at tick 300 and have arrived by tick 800, when only the castle's peasant walks its rounds. A
// game saved in the middle of the march and loaded again ends in the same state as the march
// played straight through.
TEST(FrameworkRunnerTest, AMarchSavedMidwayEndsTheSameAfterLoading)
{
    TestSupport::TempDir user;
    const std::string dir = "--quiet --user-dir '" + user.Path().string() + "' ";
    const std::string save = (user.Path() / "march.sgd").string();
    const TestSupport::ProcessResult first = TestSupport::RunRunner(dir + "--ticks 300 --save '" + save + "'");
    ASSERT_EQ(0, first.m_iExitCode) << first.m_sOutput;
    EXPECT_NE(std::string::npos, first.m_sOutput.find("actors 7, moving actors 2,")) << first.m_sOutput;
    const TestSupport::ProcessResult loaded = TestSupport::RunRunner(dir + "--ticks 2200 --load '" + save + "'");
    ASSERT_EQ(0, loaded.m_iExitCode) << loaded.m_sOutput;
    EXPECT_NE(std::string::npos, loaded.m_sOutput.find("actors 7, moving actors 1,")) << loaded.m_sOutput;
    const TestSupport::ProcessResult straight = TestSupport::RunRunner(dir + "--ticks 2500");
    ASSERT_EQ(16u, StateHash(straight.m_sOutput).size());
    EXPECT_EQ(StateHash(straight.m_sOutput), StateHash(loaded.m_sOutput));
}

namespace
{
std::string Winner(const std::string& output)
{
    const size_t at = output.find("winner ");
    return at == std::string::npos ? std::string() : output.substr(at + 7, output.find(',', at) - at - 7);
}
} // namespace

// Played to its end, the bundled game is decided by its scenario: the keep stands for twenty
// minutes of game time, so the defender wins, and no tick guard warns on the way. Two runs of
// one command line end alike: the same winner on the same tick, the same state. The two runs
// play side by side, each with a user folder of its own: one game's length of waiting, not two.
TEST(FrameworkRunnerTest, TheBundledGameIsWonTheSameWayTwice)
{
    TestSupport::TempDir user, otherUser;
    const std::string common = "--user-dir '" + user.Path().string() + "'";
    std::future<TestSupport::ProcessResult> quiet = std::async(
        std::launch::async,
        [&] { return TestSupport::RunRunner("--user-dir '" + otherUser.Path().string() + "' --quiet"); });
    const TestSupport::ProcessResult first = TestSupport::RunRunner(common);
    ASSERT_EQ(0, first.m_iExitCode) << first.m_sOutput;
    EXPECT_EQ(std::string::npos, first.m_sOutput.find("No scenario found")) << first.m_sOutput;
    // The scenario script reads the loaded map's briefing.
    EXPECT_NE(std::string::npos,
              first.m_sOutput.find("scenario: The defender holds the keep on the southern mound"));
    EXPECT_NE(std::string::npos, first.m_sOutput.find("scenario: the keep has stood for 20 minutes"));
    const std::string winner = Winner(first.m_sOutput);
    EXPECT_EQ(0u, winner.rfind("Defender (tick 480", 0)) << winner; // just after twenty minutes
    const TestSupport::ProcessResult second = quiet.get();
    EXPECT_EQ(winner, Winner(second.m_sOutput)) << second.m_sOutput;
    // A normal game, to its end and its unload, changes no state outside a tick.
    for (const TestSupport::ProcessResult* run : {&first, &second})
        EXPECT_EQ(std::string::npos, run->m_sOutput.find("Not in a simulation tick!")) << run->m_sOutput;
    ASSERT_EQ(16u, StateHash(first.m_sOutput).size());
    EXPECT_EQ(StateHash(first.m_sOutput), StateHash(second.m_sOutput));
}

// The keep falls: the game script of a copy of the bundled game has the defender pull his own
// keep down just after half a minute of game time (tick 1220), and the attacker wins when the
// keep's fall is next judged, every five seconds (tick 1400). A fixed tick count plays on past
// the verdict; the verdict stands. Saved at tick 1100, in the middle of that countdown, and
// loaded, the game is decided on the same tick and ends in the same state.
TEST(FrameworkRunnerTest, TheAttackerWinsWhenTheKeepFallsAlsoAfterALoad)
{
    TestSupport::TempDir data, user;
    std::filesystem::copy(TestSupport::SourceDir() + "/game", data.Path(), std::filesystem::copy_options::recursive);
    std::ofstream(data.Path() / "scripts/game.lua", std::ios::app) << R"(
local PlayOn = OnSimulationUpdate
function OnSimulationUpdate()
    PlayOn()
    if updates == 61 then
        local keep = GameLib.GetEntity("Keep")
        local pull = ActionLib.CreateDeleteAction(keep)
        ActionLib.Broadcast(pull)
    end
end
)";
    const std::string common =
        "--data '" + data.Path().string() + "' --user-dir '" + user.Path().string() + "' ";
    const TestSupport::ProcessResult run = TestSupport::RunRunner(common + "--ticks 3000");
    ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("scenario: the keep has fallen")) << run.m_sOutput;
    EXPECT_EQ("Attacker (tick 1400)", Winner(run.m_sOutput)) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("ticks 3000,")) << run.m_sOutput;

    const std::string save = (user.Path() / "countdown.sgd").string();
    ASSERT_EQ(0, TestSupport::RunRunner(common + "--quiet --ticks 1100 --save '" + save + "'").m_iExitCode);
    const TestSupport::ProcessResult loaded =
        TestSupport::RunRunner(common + "--quiet --ticks 1900 --load '" + save + "'");
    ASSERT_EQ(0, loaded.m_iExitCode) << loaded.m_sOutput;
    EXPECT_EQ(Winner(run.m_sOutput), Winner(loaded.m_sOutput)) << loaded.m_sOutput;
    ASSERT_EQ(16u, StateHash(run.m_sOutput).size());
    EXPECT_EQ(StateHash(run.m_sOutput), StateHash(loaded.m_sOutput));
}

TEST(FrameworkRunnerTest, ConsoleLinesPrintTheirOutputAndASignUpNeverShowsItsWords)
{
    TestSupport::TempDir user;
    const TestSupport::ProcessResult run = TestSupport::RunRunner(
        "--ticks 5 --user-dir '" + user.Path().string() +
        "' --console 1 'player set random' --console 2 'profile signup a@b.c alice hunter22' --console 3 'dd help'");
    EXPECT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("Local team changed to ")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("console 'profile signup (arguments not shown)' on tick 2: done"))
        << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("dd layers <logic/estate>\t<true/false>")) << run.m_sOutput;
    EXPECT_EQ(std::string::npos, run.m_sOutput.find("hunter22")) << run.m_sOutput;
    EXPECT_EQ(std::string::npos, run.m_sOutput.find("alice")) << run.m_sOutput;
}

namespace
{
// Each summary line of a run, less what depends on the machine's pace.
std::vector<std::string> Summaries(const std::string& output)
{
    static const std::regex pace(", [0-9]+ ticks/s.*");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Summary: ", 0) == 0)
            lines.push_back(std::regex_replace(line, pace, ""));
    return lines;
}
} // namespace

// A host plays one game after another in one process: each game after the first starts from
// what a fresh process starts from (the clock, the ids, the walls' names, the formations the
// scripts register, the counters) and ends where a game of its own process ends.
TEST(FrameworkRunnerTest, TheSameGameTwiceInOneProcessEndsAsInAProcessOfItsOwn)
{
    TestSupport::TempDir user;
    const std::string dir = "--quiet --user-dir '" + user.Path().string() + "' ";
    const TestSupport::ProcessResult once = TestSupport::RunRunner(dir);
    ASSERT_EQ(0, once.m_iExitCode) << once.m_sOutput;
    const std::vector<std::string> alone = Summaries(once.m_sOutput);
    ASSERT_EQ(1u, alone.size()) << once.m_sOutput;
    EXPECT_NE(std::string::npos, alone[0].find("winner Defender")) << alone[0];

    const TestSupport::ProcessResult twice = TestSupport::RunRunner(dir + "--games 2");
    ASSERT_EQ(0, twice.m_iExitCode) << twice.m_sOutput;
    EXPECT_EQ((std::vector<std::string>{alone[0], alone[0]}), Summaries(twice.m_sOutput));

    // A saved game loaded after another game plays on as it does when loaded first.
    const std::string save = (user.Path() / "middle.sgd").string();
    ASSERT_EQ(0, TestSupport::RunRunner(dir + "--ticks 1500 --save '" + save + "'").m_iExitCode);
    const std::string load = dir + "--ticks 1000 --load '" + save + "'";
    const std::vector<std::string> loaded = Summaries(TestSupport::RunRunner(load).m_sOutput);
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ((std::vector<std::string>{loaded[0], loaded[0]}),
              Summaries(TestSupport::RunRunner(load + " --games 2").m_sOutput));
}

TEST(FrameworkRunnerTest, GamesWantsACountFromOneAndNoLobby)
{
    TestSupport::TempDir user;
    const std::string dir = "--quiet --user-dir '" + user.Path().string() + "' ";
    const TestSupport::ProcessResult one = TestSupport::RunRunner(dir + "--ticks 10 --games 1");
    EXPECT_EQ(0, one.m_iExitCode) << one.m_sOutput;
    EXPECT_EQ(1u, Summaries(one.m_sOutput).size()) << one.m_sOutput;
    const std::pair<const char*, const char*> refused[] = {
        {"--games 0", "--games wants a whole number from 1, not '0'"},
        {"--games -1", "--games wants a whole number from 1, not '-1'"},
        {"--games x", "--games wants a whole number from 1, not 'x'"},
        {"--games 2 --hub 127.0.0.1:9 --host-lobby Castle", "a lobby game is played once"},
    };
    for (const auto& [arguments, message] : refused)
    {
        SCOPED_TRACE(arguments);
        const TestSupport::ProcessResult run = TestSupport::RunRunner(dir + arguments);
        EXPECT_EQ(2, run.m_iExitCode) << run.m_sOutput;
        EXPECT_NE(std::string::npos, run.m_sOutput.find(message)) << run.m_sOutput;
    }
}
