#pragma once
// Runner and hub processes for the tests that play over loopback: each started here with its
// own runtime folder and its output in a file, waited for within a bound, and killed here if it
// overstays (or when the test ends).

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RunnerProcesses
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

    // The exit code, or -1 when it did not end within the (scaled) bound; it is then killed.
    int Wait(std::chrono::seconds limit)
    {
        TestSupport::WaitUntil([&] { return HasEnded(); }, limit);
        Kill();
        return m_iExitCode;
    }
    // Whether it has ended (its exit code then kept for Wait).
    bool HasEnded()
    {
        int status = 0;
        if (m_Pid > 0 && waitpid(m_Pid, &status, WNOHANG) == m_Pid)
        {
            m_Pid = -1;
            m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_Pid <= 0;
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
    // Whether the process printed the text within the (scaled) bound.
    bool WaitForOutput(const std::string& sText, std::chrono::seconds limit) const
    {
        return TestSupport::WaitUntil([&] { return Output().find(sText) != std::string::npos; }, limit);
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
    int m_iExitCode = -1;
    fs::path m_Output;
};

class HubTest : public ::testing::Test
{
protected:
    // Starts the hub on a free port (with extra options: a slow, lossy relay) and waits until it
    // says it listens. Every bound here is against hangs only and stretched by the test time
    // scale: a runner's lobby time-out too, which no test waits out unless it says so.
    void StartHub(const std::vector<std::string>& extra = {})
    {
        const std::string hubPath =
            (fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-hub").string();
        std::vector<std::string> args = {hubPath, "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_pHub = std::make_unique<Process>(args, m_Dir.Path() / "hub.out", m_Dir.Path() / "run-hub");
        const std::regex listening("listening on port ([0-9]+)");
        std::smatch match;
        std::string out;
        if (TestSupport::WaitUntil(
                [&]
                {
                    out = m_pHub->Output();
                    return std::regex_search(out, match, listening);
                },
                std::chrono::seconds(60)))
        {
            m_sHub = "127.0.0.1:" + match[1].str();
            return;
        }
        FAIL() << "the hub did not get ready: " << out;
    }
    // A runner with its own user folder and runtime folder, meeting the others at this test's hub.
    // Its lobby time (the runner gives up on the lobby after it) is a bound against hangs,
    // stretched by the time scale; a test that means a runner to give up sooner says so in args.
    std::unique_ptr<Process> StartRunner(const std::string& name, std::vector<std::string> args,
                                         std::chrono::seconds lobbyTimeout = std::chrono::seconds(60))
    {
        std::vector<std::string> all = {TestSupport::RunnerPath(),
                                        "--user-dir",
                                        (m_Dir.Path() / ("user-" + name)).string(),
                                        "--hub",
                                        m_sHub,
                                        "--name",
                                        name,
                                        "--lobby-timeout",
                                        LobbySeconds(lobbyTimeout)};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Process>(all, m_Dir.Path() / (name + ".out"), m_Dir.Path() / ("run-" + name));
    }
    // A host that waits while the test does steps of its own (gathers a crowd of strangers, has
    // another process tried and ended): its lobby time counts from its start, so it would count
    // those steps too, which take the longer the busier the machine. It is given as long as ctest
    // gives the whole test; the bounds of the test's own steps are what end a hang, and the test
    // ends the host.
    std::unique_ptr<Process> StartWaitingHost(const std::string& name, std::vector<std::string> args)
    {
        return StartRunner(name, std::move(args), std::chrono::seconds(900));
    }
    // The scaled lobby time as the runner takes it: whole seconds, at most its largest (a day).
    static std::string LobbySeconds(std::chrono::seconds lobbyTimeout)
    {
        constexpr long long MAX_LOBBY_SECONDS = 86400;
        const auto scaled = std::chrono::ceil<std::chrono::seconds>(TestSupport::Scaled(lobbyTimeout));
        return std::to_string(std::min<long long>(scaled.count(), MAX_LOBBY_SECONDS));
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

} // namespace RunnerProcesses
