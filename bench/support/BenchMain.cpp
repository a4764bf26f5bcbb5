// The benches' main: the runner's start (huge pages for the heap, as the game runs with), then
// Google Benchmark's own.
#include "os/HugePages.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    OS::RunWithHugePages(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
