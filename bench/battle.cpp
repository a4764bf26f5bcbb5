// A battle at scale on the bundled map: N soldiers a side, spearmen and archers in turn, the
// defender's in the southern third and the attacker's in the northern third, each with the
// runner's gaits and sent on foot to the mirrored point in the other third, so the two armies
// cross the river into each other. Run walking alone and walking with the sample game's scans
// (archers: every enemy soldier within 3,000 units, entering, leaving and staying, every half
// second; spearmen: the nearest soldier of another lord within 1,500 units, every quarter
// second). The first tick, where every path is found, is timed apart; then 800 ticks, each
// timed in wall-clock time, as a player waits for it: the tick's reading is shared by the
// pool's workers (--workers N, default one per core; each battle runs in a process of its own).
// Reported per run: ms per tick (mean, 99th percentile, longest), us per unit-tick, scan
// callbacks per tick, the share of scan executions gathered ahead, and the state hash at the end
// (in the label), so that a speed-up that changes the game shows.

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "entities/Scan.h"
#include "entities/ScanBatch.h"
#include "framework/WorkerPool.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisionEngine.h"

#include "BattleSetup.h"
#include "BenchGame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace TorvaneBase;

constexpr uint32_t MEASURED_TICKS = 800;

// The ticks played after the first: BENCH_BATTLE_TICKS in the environment shortens the run for a
// profiler (callgrind over two lengths, the difference per tick); the recorded hashes are those
// of the full 800.
uint32_t MeasuredTicks()
{
    const char* szTicks = std::getenv("BENCH_BATTLE_TICKS");
    const long iTicks = szTicks ? std::strtol(szTicks, nullptr, 10) : 0;
    return iTicks > 0 && iTicks <= static_cast<long>(MEASURED_TICKS) ? static_cast<uint32_t>(iTicks)
                                                                    : MEASURED_TICKS;
}

double WallMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// One frame of one tick, as the runner plays.
bool PlayTick()
{
    Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
    return GameFramework::Instance().Run();
}

struct Result_s
{
    bool m_bOk = false;
    double m_fFirstMs = 0.0, m_fMean = 0.0, m_fP99 = 0.0, m_fMax = 0.0, m_fCallbacksPerTick = 0.0;
    double m_fAheadPerTick = 0.0;
    int m_iMoving = 0;
    uint64_t m_iHash = 0;
};

// The whole battle, from the map's load to the hash at the end.
Result_s RunBattle(int iPerSide, bool bScans)
{
    Result_s result;
    if (!BenchGame::Start() || !BattleSetup::SetUpBattle(iPerSide, bScans))
    {
        std::fprintf(stderr, "bench_battle: the battle could not be set up: %s\n",
                     Nimbral::GameManager::Instance().GetLastError().c_str());
        return result;
    }
    const double fFirstStart = WallMs();
    PlayTick(); // the paths are found here
    result.m_fFirstMs = WallMs() - fFirstStart;
    const uint64_t iCallbacksBefore = Scan::GetCallbackCount();
    const uint64_t iAheadBefore = ScanBatch::Instance().GetServedCount();
    std::vector<double> ticks;
    const uint32_t iTicks = MeasuredTicks();
    ticks.reserve(iTicks);
    for (uint32_t i = 0; i < iTicks; ++i)
    {
        const double fStart = WallMs();
        if (!PlayTick())
        {
            std::fprintf(stderr, "bench_battle: the game stopped on tick %u\n", i);
            return result;
        }
        ticks.push_back(WallMs() - fStart);
    }
    result.m_fCallbacksPerTick =
        static_cast<double>(Scan::GetCallbackCount() - iCallbacksBefore) / static_cast<double>(ticks.size());
    result.m_fAheadPerTick =
        static_cast<double>(ScanBatch::Instance().GetServedCount() - iAheadBefore) / static_cast<double>(ticks.size());
    for (const Actor* pActor : ActorTicker::Instance().GetActorsInOrder())
        result.m_iMoving += pActor->IsMoving(0.0001f) ? 1 : 0;
    result.m_iHash = Nimbral::GameManager::Instance().HashGameState();
    std::vector<double> sorted = ticks;
    std::sort(sorted.begin(), sorted.end());
    double fTotal = 0.0;
    for (double f : ticks)
        fTotal += f;
    result.m_fMean = fTotal / static_cast<double>(ticks.size());
    // The tick that 99 % of ticks do not exceed.
    result.m_fP99 = sorted[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(sorted.size()))) - 1];
    result.m_fMax = sorted.back();
    result.m_bOk = true;
    return result;
}

// Each battle runs in a process of its own, forked before any game starts: the process-wide
// managers (the GUID counter, the generators) then begin every battle alike, so its hash does
// not depend on which battles ran before it.
Result_s RunBattleApart(int iPerSide, bool bScans)
{
    Result_s result;
    // The folder is made here, so that the parent removes it when it ends.
    BenchFolder::Path();
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        const Result_s own = RunBattle(iPerSide, bScans);
        const ssize_t written = ::write(fds[1], &own, sizeof(own));
        ::_exit(written == static_cast<ssize_t>(sizeof(own)) ? 0 : 1);
    }
    ::close(fds[1]);
    if (child > 0)
    {
        size_t iRead = 0;
        auto* pBytes = reinterpret_cast<char*>(&result);
        while (iRead < sizeof(result))
        {
            const ssize_t n = ::read(fds[0], pBytes + iRead, sizeof(result) - iRead);
            if (n <= 0)
                break;
            iRead += static_cast<size_t>(n);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (iRead != sizeof(result))
            result = Result_s();
    }
    ::close(fds[0]);
    return result;
}

void BM_Battle(benchmark::State& state)
{
    const int iPerSide = static_cast<int>(state.range(0));
    const bool bScans = state.range(1) != 0;
    for (auto _ : state)
    {
        const Result_s result = RunBattleApart(iPerSide, bScans);
        if (!result.m_bOk)
        {
            state.SkipWithError("the battle could not be set up or stopped early");
            return;
        }
        state.SetIterationTime(result.m_fMean * MeasuredTicks() / 1000.0);
        state.counters["units"] = 2.0 * iPerSide;
        state.counters["first_tick_ms"] = result.m_fFirstMs;
        state.counters["ms_mean"] = result.m_fMean;
        state.counters["ms_p99"] = result.m_fP99;
        state.counters["ms_max"] = result.m_fMax;
        state.counters["us_per_unit_tick"] = result.m_fMean * 1000.0 / (2.0 * iPerSide);
        state.counters["callbacks_per_tick"] = result.m_fCallbacksPerTick;
        // Scan executions per tick that took what the workers gathered ahead.
        state.counters["ahead_per_tick"] = result.m_fAheadPerTick;
        state.counters["moving_at_end"] = result.m_iMoving;
        char szLabel[64];
        std::snprintf(szLabel, sizeof(szLabel), "hash %016" PRIx64 ", %d workers", result.m_iHash,
                      WorkerPool::Instance().GetWorkerCount());
        state.SetLabel(szLabel);
    }
}
// Arguments: soldiers per side, scans (0 walking alone, 1 walking and scanning).
BENCHMARK(BM_Battle)
    ->ArgsProduct({{250, 500, 1000, 2000, 4000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
