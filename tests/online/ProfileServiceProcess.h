#pragma once
// Starts the profile service executable on loopback with a database in a temporary folder (and
// the hub it asks about tickets, when one is given, and further settings), waits for its "listening" line
// (never a fixed time) and ends it (that one process only) when the object dies.

#include "TestSupport.h"
#include "online/HttpTransfer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class ProfileServiceProcess
{
public:
    explicit ProfileServiceProcess(const std::string& sDatabase, uint16_t iHubPort = 0,
                                   std::vector<std::string> settings = {})
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string sPath = TORVANE_PROFILE_SERVICE;
        std::vector<std::string> args = {sPath, "--port", "0", "--db", sDatabase};
        if (iHubPort != 0)
            args.insert(args.end(), {"--hub", "127.0.0.1:" + std::to_string(iHubPort)});
        args.insert(args.end(), settings.begin(), settings.end());
        std::vector<char*> argv;
        for (std::string& sArg : args)
            argv.push_back(sArg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, sPath.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_iOutput = fds[0];
        if (m_Pid > 0)
            ReadPort();
    }

    ~ProfileServiceProcess()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            int iStatus = 0;
            waitpid(m_Pid, &iStatus, 0);
        }
        if (m_iOutput >= 0)
            close(m_iOutput);
    }

    // The settings of a service whose hub may be slow to answer: on a machine with several times
    // as many busy threads as cores the hub (a thread of the test) and the service's connection to
    // it wait their turn for dozens of times as long as alone, past the service's own bound.
    static std::vector<std::string> PatientHubSettings()
    {
        return {"--hub-timeout",
                std::to_string(TestSupport::Scaled(std::chrono::milliseconds(60000)).count())};
    }
    // The client's bounds on its transfers to the service in a test. A sign-up hashes the password,
    // which in the sanitizer build takes more than a second alone and a dozen on a loaded machine:
    // past the client's own low-speed limit (nothing received for 15 s), which is for a service
    // that runs at full speed. These are bounds against hangs only.
    static TorvaneBase::HttpLimits_s PatientClientLimits()
    {
        TorvaneBase::HttpLimits_s limits;
        limits.m_iConnectTimeoutMs =
            static_cast<long>(TestSupport::Scaled(std::chrono::milliseconds(60000)).count());
        limits.m_iTotalTimeoutMs =
            static_cast<long>(TestSupport::Scaled(std::chrono::milliseconds(180000)).count());
        limits.m_iLowSpeedSeconds = limits.m_iTotalTimeoutMs / 1000;
        return limits;
    }

    int GetPort() const { return m_iPort; }
    pid_t GetPid() const { return m_Pid; }
    std::string GetBaseURL() const { return "http://127.0.0.1:" + std::to_string(m_iPort) + "/"; }

private:
    void ReadPort()
    {
        const std::string sMarker = "listening on http://127.0.0.1:";
        std::string sOutput;
        const auto deadline =
            // A second alone; on a machine with several times as many busy threads as cores, a
            // sanitized process's start took past twenty.
            std::chrono::steady_clock::now() + TestSupport::Scaled(std::chrono::milliseconds(120000));
        while (std::chrono::steady_clock::now() < deadline && sOutput.find('\n') == std::string::npos)
        {
            pollfd fd{m_iOutput, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(m_iOutput, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            sOutput.append(buffer, static_cast<size_t>(n));
        }
        const size_t i = sOutput.find(sMarker);
        if (i != std::string::npos)
            m_iPort = std::stoi(sOutput.substr(i + sMarker.size()));
    }

    pid_t m_Pid = -1;
    int m_iOutput = -1;
    int m_iPort = 0;
};
