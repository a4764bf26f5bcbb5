// Network games of runner processes over a hub on loopback: two players meet, start, and play
// in lockstep (every tick's state hash equal on both machines); a player whose process dies is
// put out of the game by the survivor on the tick they agreed; a slow, lossy link changes nothing
// in the outcome; one field changed on one machine is found by torvane-desync.

#include "RunnerProcesses.h"

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

namespace
{
using namespace RunnerProcesses;

std::string DesyncTool()
{
    return (fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-desync").string();
}

// Both players act all game long; each machine is given the whole file and issues its own
// player's lines (the defender is player 1, the attacker player 2).
const char* const COMMANDS = R"(# tick player command arguments
100 1 build Farm 4600 2200
150 2 build Farm 9000 10800
300 2 chat The ram is coming
320 1 chat Not through this gate
2000 1 trade 1 20 buy
2500 2 taunt 2
4000 2 wall StoneWallStraight 8800 9400 8800 10200 9200 10600
6000 1 repair Keep
8000 1 alert 1
10000 2 demolish Farm
11990 1 chat Still standing
)";

// The same kinds of command, closer together, for the games whose link is slow.
const char* const QUICK_COMMANDS = R"(# tick player command arguments
100 1 build Farm 4600 2200
150 2 build Farm 9000 10800
300 2 chat The ram is coming
320 1 chat Not through this gate
1000 1 trade 1 20 buy
1500 2 taunt 2
2000 2 wall StoneWallStraight 8800 9400 8800 10200 9200 10600
2800 1 repair Keep
3200 1 alert 1
3800 2 demolish Farm
4300 1 chat Still standing
)";

class NetworkGameTest : public HubTest
{
protected:
    std::string Hashes(const std::string& name) const { return (m_Dir.Path() / (name + ".hashes")).string(); }

    // Which runner reaches the hub first, and so gets the lower user ID.
    enum class Order_e
    {
        ANY,
        HOST_FIRST,
        JOINER_FIRST,
    };

    // The host and a joiner, both playing the ticks given and hashing every tick.
    void StartGame(const std::string& ticks, std::vector<std::string> hostExtra = {},
                   std::vector<std::string> joinerExtra = {}, Order_e eOrder = Order_e::ANY)
    {
        std::vector<std::string> host = {"--host-lobby", "Field", "--start-when-ready", "--ticks",      ticks,
                                         "--hash-every", "1",     "--hash-file",        Hashes("Alice")};
        host.insert(host.end(), hostExtra.begin(), hostExtra.end());
        std::vector<std::string> joiner = {"--join-lobby", "Field", "--ticks",     ticks,
                                           "--hash-every", "1",     "--hash-file", Hashes("Bob")};
        joiner.insert(joiner.end(), joinerExtra.begin(), joinerExtra.end());
        if (eOrder == Order_e::JOINER_FIRST)
        {
            m_pBob = StartRunner("Bob", joiner);
            ASSERT_TRUE(m_pBob->WaitForOutput("Requesting lobby list...", std::chrono::seconds(60)));
        }
        m_pAlice = StartRunner("Alice", host);
        if (eOrder == Order_e::HOST_FIRST)
        {
            ASSERT_TRUE(m_pAlice->WaitForOutput("torvane: hosting lobby", std::chrono::seconds(60)));
        }
        if (eOrder != Order_e::JOINER_FIRST)
            m_pBob = StartRunner("Bob", joiner);
    }

    // Whether the runner's hash file reached the tick within the (scaled) limit.
    bool WaitForTick(const std::string& name, int iTick, std::chrono::seconds limit) const
    {
        return TestSupport::WaitUntil(
            [&]
            {
                std::ifstream in(Hashes(name));
                std::string line;
                int iLines = 0;
                while (std::getline(in, line))
                    ++iLines;
                return iLines > iTick;
            },
            limit, std::chrono::milliseconds(10));
    }

    static std::string StateHash(const std::string& output)
    {
        std::smatch match;
        return std::regex_search(output, match, std::regex("state hash ([0-9a-f]{16})")) ? match[1].str()
                                                                                         : std::string();
    }

    // Both played to the end, with the same state on every tick.
    void ExpectInStep(int iTicks, std::chrono::seconds limit)
    {
        EXPECT_EQ(m_pAlice->Wait(limit), 0) << m_pAlice->Output();
        EXPECT_EQ(m_pBob->Wait(limit), 0) << m_pBob->Output();
        const std::string a = m_pAlice->Output(), b = m_pBob->Output();
        const std::string ticks = "ticks " + std::to_string(iTicks) + ",";
        EXPECT_NE(a.find(ticks), std::string::npos) << a;
        EXPECT_NE(b.find(ticks), std::string::npos) << b;
        EXPECT_FALSE(StateHash(a).empty());
        EXPECT_EQ(StateHash(a), StateHash(b));
        const TestSupport::ProcessResult desync =
            TestSupport::RunProcess(DesyncTool() + " '" + Hashes("Alice") + "' '" + Hashes("Bob") + "'");
        EXPECT_EQ(desync.m_iExitCode, 0) << desync.m_sOutput;
        EXPECT_NE(desync.m_sOutput.find("no difference in " + std::to_string(iTicks) + " ticks"),
                  std::string::npos)
            << desync.m_sOutput;
    }

    std::unique_ptr<Process> m_pAlice;
    std::unique_ptr<Process> m_pBob;
};

TEST_F(NetworkGameTest, TwoPlayersPlayTwelveThousandTicksInStep)
{
    StartHub();
    const fs::path commands = m_Dir.Write("commands.txt", COMMANDS);
    StartGame("12000", {"--commands", commands.string()}, {"--commands", commands.string()});
    ExpectInStep(12000, std::chrono::seconds(800));
    // Both ran everyone's commands, received from the one who issued them.
    for (const std::string& out : {m_pAlice->Output(), m_pBob->Output()})
    {
        EXPECT_NE(out.find("the game starts with 2 players"), std::string::npos);
        EXPECT_NE(out.find("Receiving action: Chat action - [Bob]:  The ram is coming"), std::string::npos);
        EXPECT_NE(out.find("Receiving action: Chat action - [Alice]:  Not through this gate"),
                  std::string::npos);
        EXPECT_NE(out.find("taunts.lua: Your walls will crumble!"), std::string::npos);
        EXPECT_EQ(out.find("is dropped"), std::string::npos) << "no command in another player's name";
    }
}

// With the wall tool, the defender's machine draws the castle's ring segment by segment with the
// mouse; each segment reaches both machines as a wall command, and the graph, the pieces and
// their obstacles stand alike on every tick. Only the defender's machine draws.
TEST_F(NetworkGameTest, TheDefenderDrawingItsWallsStaysInStepOnEveryTick)
{
    StartHub();
    StartGame("600", {"--wall-tool"}, {"--wall-tool"});
    ExpectInStep(600, std::chrono::seconds(400));
    const std::string a = m_pAlice->Output(), b = m_pBob->Output();
    const std::string drawn = "the castle's walls were drawn: 5 segments";
    EXPECT_EQ(1, (a.find(drawn) != std::string::npos) + (b.find(drawn) != std::string::npos)) << a << b;
    std::smatch pieces[2];
    ASSERT_TRUE(std::regex_search(a, pieces[0], std::regex("wall pieces ([0-9]+)"))) << a;
    ASSERT_TRUE(std::regex_search(b, pieces[1], std::regex("wall pieces ([0-9]+)"))) << b;
    EXPECT_EQ(pieces[0][1].str(), pieces[1][1].str());
    EXPECT_GE(std::stoi(pieces[0][1].str()), 30) << "the ring stands as pieces";
    for (const std::string& out : {a, b})
        EXPECT_EQ(out.find("the wall tool refused"), std::string::npos) << out;
}

// The map for scale as a network game: both camps' hosts, 250 spearmen each, are sent in formation
// by their clan commands on tick 100, and the two machines stay alike on every tick of the march.
TEST_F(NetworkGameTest, TheSiegeMapsTwoHostsMarchInFormationInStep)
{
    StartHub();
    StartGame("300", {"--map", "siege4"}, {"--map", "siege4"});
    ExpectInStep(300, std::chrono::seconds(600));
    for (const std::string& out : {m_pAlice->Output(), m_pBob->Output()})
    {
        EXPECT_NE(out.find("map siege4 (256 x 256 cells)"), std::string::npos) << out;
        EXPECT_NE(out.find("clans 2, clusters 2, formation orders 2,"), std::string::npos) << out;
        EXPECT_NE(out.find("the host of estate 2 marches 250 spearmen"), std::string::npos) << out;
        EXPECT_NE(out.find("the host of estate 3 marches 250 spearmen"), std::string::npos) << out;
    }
}

TEST(CommandFileTest, LinesAreCheckedAtTheirBounds)
{
    TestSupport::TempDir dir;
    const struct
    {
        const char* m_szLine;
        const char* m_szError; // "" when the line is accepted
    } CASES[] = {
        {"4294967295 1 taunt 1", ""},
        {"4294967296 1 taunt 1", "is not a whole number from 0 to 4294967295"},
        {"-1 1 taunt 1", "is not a whole number"},
        {"5 1 taunt 1", ""},
        {"5 0 taunt 1", "is not a player ID"},
        {"5 1 build Farm 1", "'build' takes 3 arguments, not 2"},
        {"5 1 wall StoneWallStraight 1 2 3 4", ""},
        {"5 1 wall StoneWallStraight 1 2 3", "takes 5 or more arguments, not 4"},
        {"5 1 wall StoneWallStraight 1 2 3 4 5", "pairs of X and Y"},
        {"5 1 trade 1 20 lend", "'buy' or 'sell'"},
        {"5 1 taunt x", "'x' is not a number"},
        // Numbers that are no place or amount, and integers past 32 bits.
        {"10 1 build Farm nan inf", "'nan' is not a number"},
        {"10 1 build Farm 1 -inf", "'-inf' is not a number"},
        {"10 1 wall StoneWallStraight 1 2 3 infinity", "'infinity' is not a number"},
        {"10 1 alert 3.4028234e38", ""},
        {"10 1 alert -3.5e38", "'-3.5e38' is not a number"},
        // Places on the map, 64 cells of 200: from 0 to below 12800.
        {"10 1 build Farm 0 0", ""},
        {"10 1 build Farm 12799.5 12799.5", ""},
        {"10 1 build Farm 12800 100", "(12800, 100) is off the map: X and Y run from 0 to below 12800"},
        {"10 1 build Farm 100 12800", "(100, 12800) is off the map"},
        {"10 1 build Farm -0.5 100", "(-0.5, 100) is off the map"},
        {"10 1 build Farm 99999999 -5", "(99999999, -5) is off the map"},
        {"10 1 build Farm -3000 -3000", "(-3000, -3000) is off the map"},
        {"10 1 build Farm 3.4028234e38 -3.4028234e38", "is off the map"},
        {"10 2 wall StoneWallStraight 8800 9400 8800 12800", "(8800, 12800) is off the map"},
        // Players and definitions of the game: four players, the fourth (the hostile band) without
        // an estate.
        {"10 4 chat hello", ""},
        {"10 4 build Farm 100 100", "player 4 has no estate"},
        {"10 5 chat hello", "there is no player 5 in this game"},
        {"10 1 build Farmhouse 100 100", "there is no definition 'Farmhouse'"},
        {"10 1 wall Farm 1 2 3 4", "'Farm' is not a wall"},
        {"10 1 repair Castle", "there is no definition 'Castle'"},
        {"10 2 demolish Farm", ""},
        {"5 1 trade 1 2147483520 buy", ""},
        {"5 1 trade 1 2147483648 buy", "'2147483648' is out of range"},
        {"5 1 taunt -2147483648", ""},
        {"5 1 taunt -2147483904", "'-2147483904' is out of range"},
        {"5 1 fly 1", "unknown command 'fly'"},
        {"5 1", "expected"},
    };
    for (const auto& c : CASES)
    {
        const fs::path file = dir.Write("commands.txt", std::string("# a note\n\n") + c.m_szLine + "\n");
        const TestSupport::ProcessResult r =
            TestSupport::RunRunner("--ticks 1 --commands '" + file.string() + "' --user-dir '" +
                                   (dir.Path() / "user").string() + "'");
        EXPECT_EQ(r.m_iExitCode, *c.m_szError ? 2 : 0) << c.m_szLine << ": " << r.m_sOutput;
        if (*c.m_szError)
        {
            EXPECT_NE(r.m_sOutput.find(":3: "), std::string::npos) << r.m_sOutput;
        }
        EXPECT_NE(r.m_sOutput.find(c.m_szError), std::string::npos) << c.m_szLine << ": " << r.m_sOutput;
    }
}

TEST_F(NetworkGameTest, ASlowLossyLinkKeepsTheGameInStep)
{
    StartHub({"--delay", "75", "--jitter", "75", "--loss", "1", "--seed", "7"});
    // Every kind of command the game above plays, in fewer ticks: lockstep over a 150 to 300 ms
    // round trip plays about 90 ticks a second, so each tick costs the wall clock here.
    const fs::path commands = m_Dir.Write("commands.txt", QUICK_COMMANDS);
    StartGame("4400", {"--commands", commands.string()}, {"--commands", commands.string()});
    ExpectInStep(4400, std::chrono::seconds(800));
}

TEST_F(NetworkGameTest, AKilledPlayerIsPutOutOnTheAgreedTickAndTheGameGoesOn)
{
    StartHub();
    StartGame("2400");
    // Bob's process dies a good way into the game.
    const bool bKilled = TestSupport::WaitUntil(
        [&]
        {
            std::ifstream in(Hashes("Bob"));
            std::string line;
            int iLines = 0;
            while (std::getline(in, line))
                ++iLines;
            return iLines >= 400;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(10));
    if (bKilled)
        m_pBob->Signal(SIGKILL);
    ASSERT_TRUE(bKilled) << m_pBob->Output();
    m_pBob->Wait(std::chrono::seconds(10));
    // Alice waits 5 s, gives Bob up after 30 s, agrees the tick with herself and plays on: the
    // bound holds the wait and some 2,000 ticks, as the other games' bounds hold theirs.
    ASSERT_EQ(m_pAlice->Wait(std::chrono::seconds(400)), 0) << m_pAlice->Output();
    const std::string a = m_pAlice->Output();
    EXPECT_NE(a.find("Switching to NET_TIMEOUT_WAITING_FOR_PLAYER"), std::string::npos) << a;
    std::smatch agreed;
    ASSERT_TRUE(std::regex_search(a, agreed, std::regex("Timeout tick has been agreed to be ([0-9]+)"))) << a;
    EXPECT_NE(a.find("User 'Bob' has timed out!"), std::string::npos) << a;
    EXPECT_NE(a.find("torvane: player 2 'Bob' is out of the game on tick " + agreed[1].str() + "\n"),
              std::string::npos)
        << a;
    EXPECT_NE(a.find("ticks 2400,"), std::string::npos) << a;
}
// Both players issue commands on the ticks just after the joiner's pause.
const char* const PAUSE_COMMANDS = R"(405 2 build Farm 9000 10800
410 1 build Farm 4600 2200
420 2 chat After the pause
600 1 trade 1 20 buy
)";

class PauseTest : public NetworkGameTest, public ::testing::WithParamInterface<int>
{
};

// A player stopped for less than the give-up (30 s) and resumed changes nothing: the other
// waits for him, and both end in step (the link to the hub survives the pause).
TEST_P(PauseTest, AJoinerStoppedBelowTheGiveUpAndResumedChangesNothing)
{
    StartHub();
    const fs::path commands = m_Dir.Write("commands.txt", PAUSE_COMMANDS);
    StartGame("1200", {"--commands", commands.string()}, {"--commands", commands.string()});
    ASSERT_TRUE(WaitForTick("Bob", 400, std::chrono::seconds(120))) << m_pBob->Output();
    m_pBob->Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(GetParam()));
    m_pBob->Signal(SIGCONT);
    ExpectInStep(1200, std::chrono::seconds(240));
    const std::string a = m_pAlice->Output(), b = m_pBob->Output();
    EXPECT_NE(a.find("Switching to NET_TIMEOUT_WAITING_FOR_PLAYER"), std::string::npos) << "alice waited";
    EXPECT_EQ(a.find("being set to inactive"), std::string::npos) << a;
    EXPECT_EQ(b.find("being set to inactive"), std::string::npos) << b;
    EXPECT_NE(b.find("Receiving action: Chat action - [Bob]:  After the pause"), std::string::npos) << b;
}
INSTANTIATE_TEST_SUITE_P(Seconds, PauseTest, ::testing::Values(10, 25));

// The hub dies mid-game: each runner notices the silence within 20 s, before either could put
// the other out and play on alone, and ends with its own status.
TEST_F(NetworkGameTest, TheHubKilledMidGameEndsEveryRunnerWithItsCause)
{
    StartHub();
    StartGame("6000");
    ASSERT_TRUE(WaitForTick("Bob", 300, std::chrono::seconds(120))) << m_pBob->Output();
    m_pHub->Signal(SIGKILL);
    m_pHub->Wait(std::chrono::seconds(10));
    m_pHub.reset();
    for (Process* p : {m_pAlice.get(), m_pBob.get()})
    {
        EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 5) << p->Output();
        const std::string out = p->Output();
        EXPECT_NE(out.find("EnetTransport: lost the connection to the hub (nothing heard for 20 s)"),
                  std::string::npos);
        EXPECT_NE(out.find("torvane: lost the connection to the hub; the network game cannot go on"),
                  std::string::npos);
        EXPECT_EQ(out.find("is out of the game"), std::string::npos) << "nobody was put out";
    }
}

// The link is down 12 s (the hub stopped): below the hub's silence limit and the give-up, so
// the game goes on in step once it is back.
TEST_F(NetworkGameTest, ALinkDownTwelveSecondsChangesNothing)
{
    StartHub();
    StartGame("1200");
    ASSERT_TRUE(WaitForTick("Bob", 400, std::chrono::seconds(120))) << m_pBob->Output();
    m_pHub->Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(12));
    m_pHub->Signal(SIGCONT);
    ExpectInStep(1200, std::chrono::seconds(240));
}

// A player stopped 40 s is put out by the other after 30; when it resumes it learns so from the
// word the other left for it, and ends instead of waiting for a game that went on without it.
TEST_F(NetworkGameTest, APlayerPutOutEndsWhenItResumes)
{
    StartHub();
    StartGame("2000");
    ASSERT_TRUE(WaitForTick("Bob", 300, std::chrono::seconds(120))) << m_pBob->Output();
    m_pBob->Signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_pAlice->WaitForOutput("Timeout tick has been agreed", std::chrono::seconds(60)))
        << m_pAlice->Output();
    std::this_thread::sleep_until(stopped + std::chrono::seconds(40));
    m_pBob->Signal(SIGCONT);
    EXPECT_EQ(m_pBob->Wait(std::chrono::seconds(30)), 6) << m_pBob->Output();
    EXPECT_NE(m_pBob->Output().find("torvane: put out of the game by 'Alice': this player was not heard from "
                                    "for 30 s, and the game goes on without it"),
              std::string::npos)
        << m_pBob->Output();
    // Alone she plays on at the game's pace (about 35 s of it after he resumes): the bound is
    // against a hang, with room for a machine that cannot keep that pace.
    EXPECT_EQ(m_pAlice->Wait(std::chrono::seconds(300)), 0) << m_pAlice->Output();
    const std::string a = m_pAlice->Output();
    EXPECT_NE(a.find("torvane: player 2 'Bob' is out of the game on tick"), std::string::npos) << a;
    EXPECT_NE(a.find("ticks 2000,"), std::string::npos) << a;
}

// The same command lines give the same game, whichever runner reached the hub first (the user
// IDs the hub hands out follow that order), whichever lobby request the host answered first, and
// whatever port the hub listens on.
TEST_F(NetworkGameTest, TheSameNetworkGamePlayedTwiceEndsWithOneHash)
{
    std::vector<std::string> hashes;
    for (const Order_e eOrder : {Order_e::HOST_FIRST, Order_e::JOINER_FIRST})
    {
        StartHub();
        StartGame("300", {}, {}, eOrder);
        ExpectInStep(300, std::chrono::seconds(120));
        hashes.push_back(StateHash(m_pAlice->Output()));
        // Seated by the lobby's order, each on a team of its own, however the requests crossed.
        for (const Process* pRunner : {m_pAlice.get(), m_pBob.get()})
        {
            const std::string out = pRunner->Output();
            EXPECT_NE(out.find("Player 'Alice' being assigned to team 1\n"), std::string::npos) << out;
            EXPECT_NE(out.find("Player 'Bob' being assigned to team 2\n"), std::string::npos) << out;
        }
        m_pHub->Signal(SIGTERM);
        EXPECT_EQ(m_pHub->Wait(std::chrono::seconds(10)), 0);
        m_pHub.reset();
        fs::remove(m_Dir.Path() / "hub.out"); // the next hub's port is read from it
    }
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

// Commands on ticks of no particular turn frame, from both players.
const char* const SCATTERED_COMMANDS = R"(# tick player command arguments
105 1 build Farm 4600 2200
157 2 build Farm 9000 10800
333 2 chat The ram is coming
334 1 chat Not through this gate
505 1 trade 1 20 buy
777 2 taunt 2
1003 2 wall StoneWallStraight 8800 9400 8800 10200 9200 10600
1199 1 repair Keep
1201 2 trade 2 10 sell
1402 1 alert 1
1613 2 demolish Farm
)";

// One network game played over and over ends with one hash: a command runs 21 ticks after the
// tick it was issued on, on both machines in every game, however far the other player had got
// and whenever its frames arrived.
TEST_F(NetworkGameTest, TheSameNetworkGamePlayedTenTimesEndsWithOneHash)
{
    const fs::path commands = m_Dir.Write("commands.txt", SCATTERED_COMMANDS);
    std::vector<int> expected;
    for (const int iTick : {105, 157, 333, 334, 505, 777, 1003, 1199, 1201, 1402, 1613})
        expected.push_back(iTick + 21);
    const std::regex received("Action received on [0-9]+, to be executed on ([0-9]+)");
    std::vector<std::string> hashes;
    for (int iGame = 0; iGame < 10; ++iGame)
    {
        SCOPED_TRACE("game " + std::to_string(iGame + 1));
        StartHub();
        StartGame("1700", {"--commands", commands.string()}, {"--commands", commands.string()});
        ExpectInStep(1700, std::chrono::seconds(240));
        hashes.push_back(StateHash(m_pAlice->Output()));
        for (const Process* pRunner : {m_pAlice.get(), m_pBob.get()})
        {
            const std::string out = pRunner->Output();
            std::vector<int> ticks;
            for (auto it = std::sregex_iterator(out.begin(), out.end(), received);
                 it != std::sregex_iterator(); ++it)
                ticks.push_back(std::stoi((*it)[1].str()));
            std::sort(ticks.begin(), ticks.end());
            EXPECT_EQ(ticks, expected) << out;
        }
        m_pHub->Signal(SIGTERM);
        EXPECT_EQ(m_pHub->Wait(std::chrono::seconds(10)), 0);
        m_pHub.reset();
        fs::remove(m_Dir.Path() / "hub.out"); // the next hub's port is read from it
        fs::remove(Hashes("Alice"));
        fs::remove(Hashes("Bob"));
    }
    ASSERT_EQ(hashes.size(), 10u);
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), hashes[0]), 10) << ::testing::PrintToString(hashes);
}

TEST_F(NetworkGameTest, OneFieldChangedOnOneMachineIsFoundAtItsTickEntityAndField)
{
    StartHub();
    // Bob's console moves one synchronised entity before tick 300 runs, on his machine only;
    // both end after tick 300 and dump every entity's fields.
    const std::string dumpA = (m_Dir.Path() / "Alice.fields").string();
    const std::string dumpB = (m_Dir.Path() / "Bob.fields").string();
    StartGame("301", {"--field-dump", dumpA, "--console", "10", "network debugview true"},
              {"--field-dump", dumpB, "--console", "300", "network syncerror"});
    // Neither lets the desync pass: each says so, writes its sync log and ends with status 4.
    ASSERT_EQ(m_pAlice->Wait(std::chrono::seconds(120)), 4) << m_pAlice->Output();
    ASSERT_EQ(m_pBob->Wait(std::chrono::seconds(120)), 4) << m_pBob->Output();
    for (const std::string name : {"Alice", "Bob"})
    {
        const std::string out = (name == "Alice" ? m_pAlice : m_pBob)->Output();
        const std::string other = name == "Alice" ? "Bob" : "Alice";
        // On tick 300 when the moved entity is one the turn-frame hash covers, else at the end
        // (tick 301), where the whole states are compared.
        EXPECT_TRUE(
            std::regex_search(out, std::regex("torvane: desync at tick 30[01]: the state hash of '" + other +
                                              "' differs from this machine's; sync log written to '")))
            << out;
        EXPECT_TRUE(fs::exists(m_Dir.Path() / ("user-" + name) / "synclog.txt")) << name;
    }
    EXPECT_NE(m_pAlice->Output().find("torvane: console 'network debugview true' on tick 10: done"),
              std::string::npos);
    const std::string b = m_pBob->Output();
    std::smatch moved;
    ASSERT_TRUE(std::regex_search(b, moved, std::regex("De-syncing entity:\\n.*\\nGUID: ([0-9]+)"))) << b;
    char guid[17];
    std::snprintf(guid, sizeof(guid), "%016llx", std::stoull(moved[1].str()));
    const TestSupport::ProcessResult r = TestSupport::RunProcess(
        DesyncTool() + " '" + Hashes("Alice") + "' '" + Hashes("Bob") + "' '" + dumpA + "' '" + dumpB + "'");
    EXPECT_EQ(r.m_iExitCode, 1) << r.m_sOutput;
    EXPECT_NE(r.m_sOutput.find("first difference at tick 300:"), std::string::npos) << r.m_sOutput;
    EXPECT_NE(r.m_sOutput.find(std::string("entity ") + guid + " field position:"), std::string::npos)
        << r.m_sOutput;
}
} // namespace

namespace
{
using namespace RunnerProcesses;

TEST_F(HubTest, TheSlowLinkOptionsAreCheckedAtTheirBounds)
{
    const std::string hub = (fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-hub").string();
    for (const char* szArgs :
         {"--delay 10001", "--jitter 10001", "--loss 100.5", "--loss -1", "--seed -1", "--delay x", "--loss"})
    {
        const TestSupport::ProcessResult r = TestSupport::RunProcess(hub + " --port 0 " + szArgs);
        EXPECT_EQ(r.m_iExitCode, 2) << szArgs << ": " << r.m_sOutput;
        // One line naming the option, and the hint.
        const std::string option(szArgs, std::string(szArgs).find_first_of(" ") == std::string::npos
                                             ? std::strlen(szArgs)
                                             : std::string(szArgs).find(' '));
        EXPECT_EQ(r.m_sOutput.rfind("torvane-hub: " + option + " wants ", 0), 0u) << szArgs << r.m_sOutput;
        EXPECT_NE(r.m_sOutput.find("\ntry 'torvane-hub --help'\n"), std::string::npos) << szArgs << r.m_sOutput;
    }
    // The largest values are taken: the hub serves and stops cleanly.
    StartHub({"--delay", "10000", "--jitter", "10000", "--loss", "100", "--seed", "2147483647"});
    EXPECT_FALSE(m_sHub.empty());
    // A console line needs a whole-number tick.
    const TestSupport::ProcessResult r = TestSupport::RunRunner("--ticks 1 --console 1x \"network pause\"");
    EXPECT_EQ(r.m_iExitCode, 2) << r.m_sOutput;
    EXPECT_NE(r.m_sOutput.find("--console wants a tick"), std::string::npos) << r.m_sOutput;
}
} // namespace
