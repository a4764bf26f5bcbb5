#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
// The resident set of a running process in KiB (-1 when it cannot be read).
long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// How many lines the file holds so far.
int Lines(const std::string& path)
{
    std::ifstream in(path);
    int iLines = 0;
    for (std::string line; std::getline(in, line);)
        ++iLines;
    return iLines;
}
} // namespace

// The stand-ins keep records of what a frame asks for; a long game must not pile them up. One
// run, its resident set taken as it passes two ticks (its hash file, written line by line, tells
// how far it is): once the game has settled, after ten minutes of game time, and again forty
// minutes of game time later. 96,000 ticks may add at most 1.5 MiB, 16 bytes a tick, less than
// one heap record a frame under the sanitizer. The sanitizer's quarantine keeps freed blocks
// resident for a while; it is switched off so the figure follows what the game itself holds.
TEST(RunnerMemoryTest, ALongRunHoldsNoMoreThanAShortOne)
{
    constexpr int EVERY = 2400, SETTLED = 24000, LATER = 120000;
    TestSupport::TempDir dir;
    const std::string hashes = (dir.Path() / "hashes.txt").string();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable(*entry);
        if (variable.rfind("ASAN_OPTIONS=", 0) != 0 && variable.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            environment.push_back(variable);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + dir.Path().string());
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "quarantine_size_mb=0");
    std::vector<std::string> argv = {TestSupport::RunnerPath(),
                                     "--quiet",
                                     "--ticks",
                                     std::to_string(LATER + EVERY), // still running at LATER
                                     "--user-dir",
                                     (dir.Path() / "user").string(),
                                     "--hash-every",
                                     std::to_string(EVERY),
                                     "--hash-file",
                                     hashes};
    std::vector<char*> argvPointers, envPointers;
    for (std::string& a : argv)
        argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    for (std::string& e : environment)
        envPointers.push_back(e.data());
    envPointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(0, spawned);

    // Both samples are taken while it runs: the hash file's line n is written after tick
    // (n - 1) * EVERY of the run.
    long settled = -1, later = -1;
    bool bEnded = false;
    int status = 0;
    const bool bSampled = TestSupport::WaitUntil(
        [&]
        {
            const int iLines = Lines(hashes);
            if (settled < 0 && iLines >= SETTLED / EVERY + 1)
                settled = ResidentKiB(pid);
            if (later < 0 && iLines >= LATER / EVERY + 1)
                later = ResidentKiB(pid);
            bEnded = waitpid(pid, &status, WNOHANG) == pid;
            return later >= 0 || bEnded;
        },
        std::chrono::seconds(540), std::chrono::milliseconds(5));
    if (!bEnded)
    {
        if (!bSampled)
            kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(bSampled) << "the run did not reach tick " << LATER << " in time";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(settled, 0);
    ASSERT_GT(later, 0);
    EXPECT_LE(later - settled, 1536) << "tick " << SETTLED << ": " << settled << " KiB, tick " << LATER
                                     << ": " << later << " KiB";
}
