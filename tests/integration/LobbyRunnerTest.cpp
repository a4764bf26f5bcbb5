// Runner processes meeting through a hub on loopback: hosting, finding the lobby by name,
// fetching a map the joiner lacks, going ready and starting; a wrong password refused. Every
// process is started here, waited for within a bound, and ended here if it overstays.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// One started process, its output going to a file.
class Process
{
public:
    Process(const std::vector<std::string>& args, const fs::path& output, const fs::path& runtimeDir)
        : m_Output(output)
    {
        fs::create_directories(runtimeDir);
        m_Pid = fork();
        if (m_Pid == 0)
        {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Process() { Kill(); }

    // The exit code, or -1 when it did not end in time (it is then killed).
    int Wait(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_Pid > 0 && std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
            {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return -1;
    }
    void Signal(int iSignal)
    {
        if (m_Pid > 0)
            kill(m_Pid, iSignal);
    }
    std::string Output() const
    {
        std::ifstream in(m_Output);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void Kill()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
        }
    }
    pid_t m_Pid = -1;
    fs::path m_Output;
};

class LobbyRunnerTest : public ::testing::Test
{
protected:
    // Starts the hub on a free port and waits until it says it listens.
    void StartHub()
    {
        const std::string hubPath =
            (fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-hub").string();
        m_pHub = std::make_unique<Process>(std::vector<std::string>{hubPath, "--port", "0"},
                                           m_Dir.Path() / "hub.out", m_Dir.Path() / "run-hub");
        const std::regex listening("listening on port ([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::smatch match;
        std::string out;
        while (std::chrono::steady_clock::now() < deadline)
        {
            out = m_pHub->Output();
            if (std::regex_search(out, match, listening))
            {
                m_sHub = "127.0.0.1:" + match[1].str();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the hub did not get ready: " << out;
    }
    std::unique_ptr<Process> StartRunner(const std::string& name, std::vector<std::string> args)
    {
        std::vector<std::string> all = {TestSupport::RunnerPath(),
                                        "--user-dir",
                                        (m_Dir.Path() / ("user-" + name)).string(),
                                        "--hub",
                                        m_sHub,
                                        "--name",
                                        name,
                                        "--lobby-timeout",
                                        "30"};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Process>(all, m_Dir.Path() / (name + ".out"), m_Dir.Path() / ("run-" + name));
    }
    void TearDown() override
    {
        if (m_pHub)
        {
            m_pHub->Signal(SIGTERM);
            EXPECT_EQ(m_pHub->Wait(std::chrono::seconds(10)), 0);
            EXPECT_NE(m_pHub->Output().find("torvane-hub: stopped"), std::string::npos);
        }
    }

    TestSupport::TempDir m_Dir;
    std::unique_ptr<Process> m_pHub;
    std::string m_sHub;
};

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
    auto alice =
        StartRunner("Alice", {"--map", "fortress", "--host-lobby", "Siege", "--lobby-script", host.string()});
    auto bob = StartRunner("Bob", {"--join-lobby", "Siege", "--lobby-script", member.string()});
    auto carol = StartRunner("Carol", {"--join-lobby", "Siege", "--lobby-script", member.string()});
    EXPECT_EQ(alice->Wait(std::chrono::seconds(60)), 0) << alice->Output();
    EXPECT_EQ(bob->Wait(std::chrono::seconds(60)), 0) << bob->Output();
    EXPECT_EQ(carol->Wait(std::chrono::seconds(60)), 0) << carol->Output();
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
        EXPECT_NE(out->find("Summary: lobby, map fortress.trmap, players 3"), std::string::npos);
    }
    EXPECT_NE(a.find("HUD.Lobby.SetHostStartButtonEnabled(true)"), std::string::npos);
}

TEST_F(LobbyRunnerTest, AWrongPasswordIsRefused)
{
    StartHub();
    auto alice = StartRunner(
        "Alice", {"--host-lobby", "Keep", "--lobby-password", "right one", "--lobby-timeout", "6"});
    auto bob = StartRunner("Bob", {"--join-lobby", "Keep", "--lobby-password", "wrong one"});
    EXPECT_EQ(bob->Wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(bob->Output().find("The host refused our lobby password"), std::string::npos) << bob->Output();
    EXPECT_EQ(alice->Wait(std::chrono::seconds(30)), 1); // nobody came in: the host gives up in time
    EXPECT_EQ(alice->Output().find("right one"), std::string::npos);
    EXPECT_EQ(bob->Output().find("wrong one"), std::string::npos);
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
