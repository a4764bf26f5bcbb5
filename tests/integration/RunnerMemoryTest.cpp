#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
// Runs the runner quietly and returns its peak resident set in KiB (-1 when it did not run to a
// clean end). It gets a runtime folder of its own: this test process holds the single-instance
// guard of the library it links. The sanitizer's quarantine keeps freed blocks resident for a
// while; it is switched off so the figure follows what the game itself holds.
long PeakResidentKiB(const std::vector<std::string>& arguments)
{
    TestSupport::TempDir runtime;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable(*entry);
        if (variable.rfind("ASAN_OPTIONS=", 0) != 0 && variable.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            environment.push_back(variable);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.Path().string());
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "quarantine_size_mb=0");

    std::vector<std::string> argv = {TestSupport::RunnerPath(), "--quiet"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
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
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}
} // namespace

// The stand-ins keep records of what a frame asks for; a long game must not pile them up. 160
// times the ticks (over two and a half hours of game time) may hold at most a few MiB more.
TEST(RunnerMemoryTest, ALongRunHoldsNoMoreThanAShortOne)
{
    TestSupport::TempDir user;
    const long shortRun = PeakResidentKiB({"--ticks", "2400", "--user-dir", user.Path().string()});
    const long longRun = PeakResidentKiB({"--ticks", "384000", "--user-dir", user.Path().string()});
    ASSERT_GT(shortRun, 0);
    ASSERT_GT(longRun, 0);
    EXPECT_LE(longRun - shortRun, 4 * 1024)
        << "2,400 ticks: " << shortRun << " KiB, 384,000 ticks: " << longRun << " KiB";
}
