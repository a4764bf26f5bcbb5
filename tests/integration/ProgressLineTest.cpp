// The progress line on a terminal ("tick N / M", rewritten in place on stderr) never runs into
// the next line: whatever the runner writes while it shows (its lines about the game, the log)
// starts on a line of its own.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
TEST(ProgressLineTest, LinesWrittenDuringPlayStartOnTheirOwnLine)
{
    TestSupport::TempDir dir;
    const std::string user = (dir.Path() / "user").string();
    // In real time, so the progress shows (twice a second) before the console lines and the
    // log lines they bring are written.
    const char* const args[] = {"--realtime", "--ticks", "200", "--user-dir", user.c_str(), "--console", "60",
                                "dd help", "--console", "120", "dd help", "--console", "180", "dd help", nullptr};
    const std::string runner = TestSupport::RunnerPath();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(runner.c_str())};
        for (const char* const* p = args; *p; ++p)
            argv.push_back(const_cast<char*>(*p));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(master, buffer, sizeof(buffer));
        if (got <= 0)
            break; // the runner closed the terminal: it ended
        output.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    ASSERT_NE(std::string::npos, output.find("\rtick ")) << "the progress showed: " << output;
    // The third console line was typed (in real time, on a loaded machine, a frame may run several
    // ticks, so the tick it names may be a later one).
    const std::regex typed("torvane: console 'dd help' on tick [0-9]+: done");
    ASSERT_EQ(3, std::distance(std::sregex_iterator(output.begin(), output.end(), typed), std::sregex_iterator()))
        << output;
    // After a progress line comes the next progress line or the line clearing it, nothing else.
    std::smatch match;
    EXPECT_FALSE(std::regex_search(output, match, std::regex("tick [0-9]+ / [0-9]+[^0-9\r]")))
        << "ran into: " << match.str() << "\n" << output;
}
} // namespace
