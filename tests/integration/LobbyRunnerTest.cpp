// Runner processes meeting through a hub on loopback: hosting, finding the lobby by name,
// fetching a map the joiner lacks, going ready and starting; a wrong password refused. Every
// process is started here, waited for within a bound, and ended here if it overstays.

#include "RunnerProcesses.h"

namespace
{
using namespace RunnerProcesses;
using LobbyRunnerTest = HubTest;

TEST_F(LobbyRunnerTest, ThreePlayersMeetFetchTheMapAndStart)
{
    StartHub();
    // The host's map is its own (not bundled): one joiner has a copy, the other must fetch it.
    const fs::path map = m_Dir.Path() / "user-Alice" / "Maps" / "fortress.trmap";
    fs::create_directories(map.parent_path());
    fs::copy_file(TestSupport::SourceDir() + "/game/Maps/castle.trmap", map);
    fs::create_directories(m_Dir.Path() / "user-Carol" / "Maps");
    fs::copy_file(map, m_Dir.Path() / "user-Carol" / "Maps" / "fortress.trmap");
    const fs::path host = m_Dir.Write("host.lua", R"(
local readied, started = false, false
function OnLobbyFrame()
    if not readied and Lobby.MemberCount() >= 3 then Lobby.SetReady(true); readied = true end
    if not started and Lobby.StartState() == 1 then Lobby.Start(); started = true end
end
)");
    const fs::path member = m_Dir.Write("member.lua", R"(
local readied = false
function OnLobbyFrame()
    if not readied and Lobby.HasMap() then Lobby.RequestColor(5); Lobby.SetReady(true); readied = true end
end
)");
    auto alice = StartRunner("Alice", {"--map", "fortress", "--host-lobby", "Siege", "--lobby-script",
                                       host.string(), "--ticks", "40"});
    auto bob =
        StartRunner("Bob", {"--join-lobby", "Siege", "--lobby-script", member.string(), "--ticks", "40"});
    auto carol =
        StartRunner("Carol", {"--join-lobby", "Siege", "--lobby-script", member.string(), "--ticks", "40"});
    EXPECT_EQ(alice->Wait(std::chrono::seconds(120)), 0) << alice->Output();
    EXPECT_EQ(bob->Wait(std::chrono::seconds(120)), 0) << bob->Output();
    EXPECT_EQ(carol->Wait(std::chrono::seconds(120)), 0) << carol->Output();
    const std::string a = alice->Output(), b = bob->Output(), c = carol->Output();
    EXPECT_NE(a.find("torvane: hosting lobby 'Siege'"), std::string::npos);
    EXPECT_NE(b.find("torvane: joined lobby 'Siege'"), std::string::npos);
    EXPECT_NE(a.find("Sending map [0/" + std::to_string(fs::file_size(map)) + "]"), std::string::npos);
    EXPECT_NE(b.find("Receiving map..."), std::string::npos);
    EXPECT_EQ(c.find("Receiving map..."), std::string::npos); // Carol had it
    std::ifstream original(map, std::ios::binary),
        fetched(m_Dir.Path() / "user-Bob" / "Maps" / "fortress.trmap", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}),
              std::string(std::istreambuf_iterator<char>(fetched), {}));
    for (const std::string* out : {&a, &b, &c})
    {
        EXPECT_NE(out->find("Receiving InitiateConnections signal."), std::string::npos);
        EXPECT_NE(out->find("torvane: the game starts with 3 players"), std::string::npos) << *out;
        EXPECT_NE(out->find("Summary: map fortress (64 x 64 cells), ticks 40,"), std::string::npos) << *out;
    }
    EXPECT_NE(a.find("HUD.Lobby.SetHostStartButtonEnabled(true)"), std::string::npos);
}

TEST_F(LobbyRunnerTest, AWrongPasswordIsRefused)
{
    StartHub();
    auto alice = StartWaitingHost("Alice", {"--host-lobby", "Keep", "--lobby-password", "right one"});
    // Bob looks for the lobby once it exists, and Alice hosts it until the test ends her: no
    // time-out of hers races with Bob's start, however slow the machine.
    EXPECT_TRUE(alice->WaitForOutput("torvane: hosting lobby", std::chrono::seconds(60))) << alice->Output();
    auto bob = StartRunner("Bob", {"--join-lobby", "Keep", "--lobby-password", "wrong one"});
    EXPECT_EQ(bob->Wait(std::chrono::seconds(60)), 1);
    // The host's proof does not hold for Bob's password: Bob says so and answers nothing.
    EXPECT_NE(
        bob->Output().find("the lobby run ended before the game start: the lobby's owner did not prove our "
                           "lobby password (a wrong password, or not the lobby meant)"),
        std::string::npos)
        << bob->Output();
    EXPECT_EQ(alice->Output().find("gave a wrong lobby password"), std::string::npos);
    EXPECT_FALSE(alice->HasEnded()) << alice->Output(); // nobody came in: still waiting
    alice->Signal(SIGKILL);
    alice->Wait(std::chrono::seconds(60));
    EXPECT_EQ(alice->Output().find("right one"), std::string::npos);
    EXPECT_EQ(bob->Output().find("wrong one"), std::string::npos);
}

TEST_F(LobbyRunnerTest, AHostNobodyJoinsGivesUpAfterItsTimeOut)
{
    StartHub();
    auto alice = StartRunner("Alice", {"--host-lobby", "Keep", "--lobby-timeout", "1"});
    EXPECT_EQ(alice->Wait(std::chrono::seconds(60)), 1) << alice->Output();
    EXPECT_NE(alice->Output().find("torvane: the lobby run ended before the game start: the time was up"),
              std::string::npos)
        << alice->Output();
}

// The lobby names its map, so a host that lacks the map it was given ends before anyone can join.
TEST_F(LobbyRunnerTest, AHostWithoutItsMapHostsNoLobbyAndSaysWhy)
{
    StartHub();
    auto alice = StartRunner("Alice", {"--map", "nowhere", "--host-lobby", "Keep"});
    EXPECT_EQ(alice->Wait(std::chrono::seconds(60)), 1) << alice->Output();
    EXPECT_NE(alice->Output().find("torvane: the map 'nowhere.trmap' was not found; no lobby hosted\n"),
              std::string::npos)
        << alice->Output();
    EXPECT_EQ(alice->Output().find("torvane: hosting lobby"), std::string::npos) << alice->Output();
}

TEST_F(LobbyRunnerTest, ASecondCopyWithTheServiceIsRefusedCleanly)
{
    StartHub();
    // Alice hosts until the test ends her, so the second copy always finds her running.
    auto alice = StartWaitingHost("Alice", {"--host-lobby", "Keep"});
    EXPECT_TRUE(alice->WaitForOutput("torvane: hosting lobby", std::chrono::seconds(60))) << alice->Output();
    // The same user folder as Alice's: the game is already running there.
    Process second({TestSupport::RunnerPath(), "--user-dir", (m_Dir.Path() / "user-Alice").string(), "--hub",
                    m_sHub, "--name", "Second", "--join-lobby", "Keep"},
                   m_Dir.Path() / "Second.out", m_Dir.Path() / "run-Alice");
    EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 1) << second.Output();
    EXPECT_NE(second.Output().find("The game is already running."), std::string::npos) << second.Output();
    EXPECT_NE(second.Output().find("torvane: another copy of the game is running (with the user folder"),
              std::string::npos)
        << second.Output();
    EXPECT_EQ(second.Output().find("ERROR: AddressSanitizer"), std::string::npos) << second.Output();
    EXPECT_FALSE(alice->HasEnded()) << alice->Output();
}

TEST(LobbyRunnerOptionsTest, BadLobbyCommandLinesAreRefused)
{
    const struct
    {
        const char* m_szArgs;
        const char* m_szMessage;
    } CASES[] = {
        {"--host-lobby L", "need --hub"},
        {"--hub 127.0.0.1 --host-lobby L", "--hub wants HOST:PORT"},
        {"--hub 127.0.0.1:0 --host-lobby L", "--hub wants HOST:PORT"},
        {"--hub 127.0.0.1:65536 --host-lobby L", "--hub wants HOST:PORT"},
        {"--hub 127.0.0.1:9 --host-lobby A --join-lobby B", "cannot be given together"},
        {"--hub 127.0.0.1:9 --join-lobby B --lobby-timeout 0", "--lobby-timeout wants seconds"},
    };
    for (const auto& c : CASES)
    {
        const TestSupport::ProcessResult r = TestSupport::RunRunner(c.m_szArgs);
        EXPECT_EQ(r.m_iExitCode, 2) << c.m_szArgs;
        EXPECT_NE(r.m_sOutput.find(c.m_szMessage), std::string::npos) << c.m_szArgs << ": " << r.m_sOutput;
    }
}
} // namespace

namespace
{
using namespace RunnerProcesses;

TEST_F(LobbyRunnerTest, AJoinerSaysWhenTheHubListsNoLobbyOfTheName)
{
    StartHub();
    // Long enough for the hub's answer on a loaded machine; the run then ends on its time-out.
    auto bob = StartRunner("Bob", {"--join-lobby", "Nowhere", "--lobby-timeout",
                                   TestSupport::ScaledSeconds(std::chrono::seconds(10))});
    EXPECT_TRUE(bob->WaitForOutput("torvane: the hub lists no lobby named 'Nowhere'; looking again until one is "
                                   "there or the time is up\n",
                                   std::chrono::seconds(60)))
        << bob->Output();
    EXPECT_EQ(bob->Wait(std::chrono::seconds(120)), 1) << bob->Output();
    const std::string out = bob->Output();
    EXPECT_NE(out.find("torvane: the lobby run ended before the game start: no lobby named 'Nowhere' was found "
                       "before the time was up\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("the hub lists no lobby"), out.rfind("the hub lists no lobby")) << "said once";
}

TEST_F(LobbyRunnerTest, AHubWhosePortIsInUseSaysSo)
{
    StartHub();
    const std::string port = m_sHub.substr(m_sHub.find(':') + 1);
    Process second({(fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-hub").string(), "--port", port},
                   m_Dir.Path() / "second-hub.out", m_Dir.Path() / "run-second-hub");
    EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 1) << second.Output();
    EXPECT_NE(second.Output().find("torvane-hub: cannot listen on port " + port +
                                   ": the port is in use by another program\n"),
              std::string::npos)
        << second.Output();
}
} // namespace
