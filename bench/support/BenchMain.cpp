// The benches' main: the runner's start (huge pages for the heap, as the game runs with), the
// runner's --workers N (threads sharing a tick's heavy work, default one per core), then Google
// Benchmark's own options.
#include "framework/WorkerPool.h"
#include "os/HugePages.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Takes --workers N (or --workers=N) out of the arguments; false when its value is no count
// from 1 to the pool's most.
bool TakeWorkers(int& argc, char** argv)
{
    int iKept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const char* szValue = nullptr;
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc)
            szValue = argv[++i];
        else if (std::strncmp(argv[i], "--workers=", 10) == 0)
            szValue = argv[i] + 10;
        else
        {
            argv[iKept++] = argv[i];
            continue;
        }
        char* pEnd = nullptr;
        const long iWorkers = std::strtol(szValue, &pEnd, 10);
        if (*szValue == '\0' || *pEnd != '\0' || iWorkers < 1 || iWorkers > TorvaneBase::WorkerPool::MAX_WORKERS)
        {
            std::fprintf(stderr, "--workers wants a whole number from 1 to %d, not '%s'\n",
                         TorvaneBase::WorkerPool::MAX_WORKERS, szValue);
            return false;
        }
        TorvaneBase::WorkerPool::Instance().SetWorkerCount(static_cast<int>(iWorkers));
    }
    argc = iKept;
    argv[argc] = nullptr;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    OS::RunWithHugePages(argv);
    if (!TakeWorkers(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("workers", std::to_string(TorvaneBase::WorkerPool::Instance().GetWorkerCount()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
