// Runs the start that asks for huge pages with the system's modes given as its first argument.
// Prints "start <n> pid <id>" each time it starts in this process, then "args <a1> <a2>...
// tunables <value>": its arguments and the C library's settings it ended with. With "nameless" as
// its second argument it asks with an argument list that has not even the program's name, as a
// program started with none has.
#include "os/HugePages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Counted in the environment, which a run again keeps.
    const char* szRuns = std::getenv("HUGE_PAGE_PROBE_RUNS");
    const std::string sRuns = std::to_string((szRuns ? std::atoi(szRuns) : 0) + 1);
    setenv("HUGE_PAGE_PROBE_RUNS", sRuns.c_str(), 1);
    std::printf("start %s pid %ld\n", sRuns.c_str(), static_cast<long>(getpid()));
    std::fflush(stdout);
    char* nameless[] = {nullptr};
    const bool bNameless = argc > 2 && std::string(argv[2]) == "nameless";
    OS::RunWithHugePages(bNameless ? nameless : argv, argc > 1 ? argv[1] : "");
    std::printf("args");
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    const char* szTunables = std::getenv("GLIBC_TUNABLES");
    std::printf(" tunables %s\n", szTunables ? szTunables : "(unset)");
    return 0;
}
