// The README's examples, run as written: every fenced "sh" block is one shell session, typed into
// a fresh folder with the test build's tools on the path, its own user data and runtime folders,
// and the ports 7777 (the hub) and 8080 (the profile service) changed to free ones. Only the
// blocks that run the repository's scripts are left out: those build and test the whole tree,
// and CI runs them.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> ShellExamples()
{
    const std::string readme = Read(fs::path(TestSupport::SourceDir()) / "README.md");
    std::vector<std::string> blocks;
    const std::string open = "\n```sh\n", close = "\n```\n";
    for (size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at + 1))
    {
        const size_t begin = at + open.size();
        const size_t end = readme.find(close, begin);
        if (end == std::string::npos)
            break;
        blocks.push_back(readme.substr(begin, end - begin + 1));
    }
    return blocks;
}

// A port nobody listens on (TCP and UDP) as the test starts.
std::string FreePort()
{
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;)
    {
        address.sin_port = 0;
        bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const bool free = bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(udp);
        if (free)
            break;
    }
    const std::string port = std::to_string(ntohs(address.sin_port));
    close(tcp);
    return port;
}

void Replace(std::string& sText, const std::string& sFrom, const std::string& sTo)
{
    for (size_t at = sText.find(sFrom); at != std::string::npos; at = sText.find(sFrom, at + sTo.size()))
        sText.replace(at, sFrom.size(), sTo);
}

struct Session_s
{
    int m_iExitCode = -1;
    std::string m_sOutput;
};

// The block in a shell of its own, in a process group of its own: whatever it started in the
// background and left (or all of it, past the bound) ends with the group.
Session_s RunSession(const std::string& sScript, const fs::path& folder)
{
    const fs::path output = folder / "session.out";
    const std::string binaries = fs::path(TestSupport::RunnerPath()).parent_path().string();
    const pid_t pid = fork();
    if (pid == 0)
    {
        setpgid(0, 0);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        setenv("PATH", (binaries + ":" + std::getenv("PATH")).c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
        fs::create_directories(folder / "runtime");
        execl("/bin/bash", "bash", "-e", "-c", sScript.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    Session_s session;
    int status = 0;
    const bool ended = TestSupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                              std::chrono::seconds(300), std::chrono::milliseconds(50));
    kill(-pid, SIGKILL);
    if (!ended)
        waitpid(pid, &status, 0);
    session.m_iExitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    session.m_sOutput = Read(output);
    return session;
}

TEST(ReadmeExamplesTest, EveryShellExampleRunsAsWritten)
{
    const std::vector<std::string> blocks = ShellExamples();
    ASSERT_GE(blocks.size(), 8u) << "the README's examples were not found";
    bool twoPlayers = false;
    for (std::string block : blocks)
    {
        if (block.find("scripts/") != std::string::npos)
            continue;
        TestSupport::TempDir folder;
        const std::string hubPort = FreePort();
        Replace(block, ":7777", ":" + hubPort);
        Replace(block, "--port 7777", "--port " + hubPort);
        Replace(block, "8080", FreePort());
        const Session_s session = RunSession(block, folder.Path());
        EXPECT_EQ(0, session.m_iExitCode) << block << "\n" << session.m_sOutput;
        EXPECT_EQ(std::string::npos, session.m_sOutput.find("ERROR: AddressSanitizer")) << session.m_sOutput;
        if (block.find("torvane-desync") != std::string::npos)
        {
            EXPECT_NE(std::string::npos, session.m_sOutput.find("no difference in 400 ticks both runs hashed"))
                << block << "\n" << session.m_sOutput;
        }
        if (block.find("--join-lobby") != std::string::npos)
        {
            twoPlayers = true;
            EXPECT_NE(std::string::npos, session.m_sOutput.find("torvane: the game starts with 2 players"))
                << session.m_sOutput;
        }
    }
    EXPECT_TRUE(twoPlayers) << "the two-player example was run";
}

TEST(ReadmeExamplesTest, TheTwoPlayerExampleWithoutUserFoldersNamesTheLock)
{
    // The same example as a newcomer might first type it, both runners on one user folder: the
    // second is refused at once, naming the cause and the cure.
    TestSupport::TempDir folder;
    const std::string port = FreePort();
    const std::string script = "torvane-hub --port " + port +
                               " &\n"
                               "torvane --hub 127.0.0.1:" +
                               port +
                               " --name Alice --host-lobby Field --start-when-ready --ticks 40 &\n"
                               "until grep -q 'hosting lobby' alice.out 2>/dev/null; do sleep 0.1; done\n"
                               "torvane --hub 127.0.0.1:" +
                               port + " --name Bob --join-lobby Field --ticks 40 || echo \"bob: $?\"\n";
    std::string typed = script;
    Replace(typed, "--ticks 40 &\n", "--ticks 40 > alice.out &\n");
    const Session_s session = RunSession(typed, folder.Path());
    EXPECT_NE(std::string::npos, session.m_sOutput.find("torvane: another copy of the game is running (with the "
                                                        "user folder '" +
                                                        (folder.Path() / "data" / "torvane").string() +
                                                        "'); give this one a user folder of its own (--user-dir "
                                                        "DIR) to run both\n"))
        << session.m_sOutput;
    EXPECT_NE(std::string::npos, session.m_sOutput.find("bob: 1\n")) << session.m_sOutput;
}
} // namespace
