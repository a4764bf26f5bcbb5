// The path finder's obstacle work on a 51,200-unit map with 2,000 buildings and 3,000 wall
// pieces: two game minutes, ticked in real time, with 20 additions and 20 removals per second
// and 1,000 line tests per tick (main-thread cost per tick, preparation and exchange times), the
// preparation of
// 5,000 obstacles, and combined footprints added with 8 overlapping neighbours each.

#include "ObstacleMap.h"
#include "navigation/ObstacleSet.h"
#include "nimbral/FileManager.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/ShapeCombinator.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

using namespace TorvaneBase;

namespace
{
using ObstacleMap::MAP;
using ObstacleMap::RandomObstacle;
// Two minutes of 60 seconds at 40 ticks each: 4,800 ticks, with an addition tried and a removal
// made on 2,400 of them.
constexpr uint32_t TICKS = 2 * 60 * 40;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using ObstacleMap::Start;

// Each tick takes three time stamps: t0 to t1 is the manager's tick with the addition and removal,
// t1 to t2 the line tests, and the rest of the 25 ms is slept away. A single iteration is enough,
// as it already lasts about two minutes.
void BM_ObstacleTicks(benchmark::State& state)
{
    for (auto _ : state)
    {
        PathFindingManager& manager = Start();
        // The fixed seed repeats the same sequence of random draws in every run.
        std::mt19937 rng(2026);
        std::vector<Navigation::Obstacle*> live = ObstacleMap::AddObstacles(manager, rng);
        manager.FlushObstacleUpdates();
        manager.Tick(1);

        std::vector<double> obstacleMs, queryMs;
        std::vector<double> prepS, exchangeMs, swapTickMs; // swap ticks: the exchange and any wait
        DoubleBufferedObstacleSet& set = *manager.GetAgent(0)->m_pObstacleSet;
        std::uniform_int_distribution<int32_t> coord(500, MAP - 500);
        const int32_t agent = 0;
        int blocked = 0;
        // Starts at 2 because tick 1 was spent above on the initial obstacles.
        for (uint32_t tick = 2; tick < 2 + TICKS; ++tick)
        {
            // Read before the manager ticks, so that the check at the end of the loop can notice
            // an update that finished during this tick.
            const bool bWasIdle = manager.GetAgent(0)->m_bIdle;
            const Clock::time_point t0 = Clock::now();
            manager.SetNavigationRandomSeed(tick);
            manager.Tick(tick);
            // 20 additions and 20 removals per second: one of each every other tick.
            if (tick % 2 == 0)
            {
                // The temporary outline lives until the call returns, which is long enough for its
                // data pointer. A null result is not recorded, so live holds only obstacles that
                // can be removed.
                if (Navigation::Obstacle* o =
                        manager.AddObstacle(RandomObstacle(rng, rng() % 2 == 0).data(), 4))
                    live.push_back(o);
                // Drawn after the addition, so the obstacle just placed may be the one removed.
                const size_t victim = rng() % live.size();
                manager.RemoveObstacle(live[victim], false);
                // The last entry fills the gap, which avoids shifting thousands of pointers. The
                // order of live has no meaning here, and the step also holds when the victim is
                // the last entry.
                live[victim] = live.back();
                live.pop_back();
                manager.SetRemovalFlag(true);
            }
            const Clock::time_point t1 = Clock::now();
            VisVector_cl hit;
            for (int q = 0; q < 1000; ++q)
            {
                const int32_t x = coord(rng), y = coord(rng);
                // Every tested line has the same offset and is about 1,655 units long; only its
                // place varies.
                blocked += manager.TestLineCollision(hit, agent, x, y, x + 1500, y + 700) ? 1 : 0;
            }
            const Clock::time_point t2 = Clock::now();
            obstacleMs.push_back(Ms(t1 - t0));
            queryMs.push_back(Ms(t2 - t1));
            // Ticks at their real pace (40 per second), so the worker has the time a game gives it.
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(25000));
            // Going from busy to idle marks one finished update, so its times are taken once and
            // not again on the idle ticks that follow.
            if (!bWasIdle && manager.GetAgent(0)->m_bIdle)
            {
                prepS.push_back(set.GetPreparationTime());
                exchangeMs.push_back(set.GetExchangeTime() * 1000.0);
                swapTickMs.push_back(Ms(t1 - t0));
            }
        }
        benchmark::DoNotOptimize(blocked);
        const auto mean = [](const std::vector<double>& v)
        {
            double s = 0;
            for (double x : v)
                s += x;
            return v.empty() ? 0.0 : s / double(v.size());
        };
        // Takes its vector by value because it sorts, leaving the caller's samples in tick order.
        // With 4,800 samples it picks index 4752.
        const auto p99 = [](std::vector<double> v)
        {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
        };
        state.counters["obstacle_ms_mean"] = mean(obstacleMs);
        state.counters["obstacle_ms_p99"] = p99(obstacleMs);
        // Needs no empty check, as every tick adds a sample. The update lists below can stay empty
        // if no update finishes.
        state.counters["obstacle_ms_max"] = *std::max_element(obstacleMs.begin(), obstacleMs.end());
        state.counters["queries_ms_mean"] = mean(queryMs);
        state.counters["queries_ms_p99"] = p99(queryMs);
        state.counters["updates"] = double(prepS.size());
        state.counters["prepare_s_mean"] = mean(prepS);
        state.counters["prepare_s_max"] = prepS.empty() ? 0.0 : *std::max_element(prepS.begin(), prepS.end());
        state.counters["exchange_ms_max"] =
            exchangeMs.empty() ? 0.0 : *std::max_element(exchangeMs.begin(), exchangeMs.end());
        state.counters["exchange_ms_mean"] = mean(exchangeMs);
        std::sort(swapTickMs.begin(), swapTickMs.end());
        state.counters["swap_tick_ms_median"] = swapTickMs.empty() ? 0.0 : swapTickMs[swapTickMs.size() / 2];
        state.counters["swap_tick_ms_max"] = swapTickMs.empty() ? 0.0 : swapTickMs.back();
        manager.UnloadMesh();
    }
}
BENCHMARK(BM_ObstacleTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// 5,000 obstacles prepared by the worker: the time against the 100 ticks (2.5 s) it may take.
void BM_Prepare5000(benchmark::State& state)
{
    // Only the span from the flush until the worker is idle is timed; the map set-up and unloading
    // are paused out. "prepare_s" is the obstacle set's own figure for the preparation.
    for (auto _ : state)
    {
        state.PauseTiming();
        PathFindingManager& manager = Start();
        std::mt19937 rng(7);
        ObstacleMap::AddObstacles(manager, rng);
        state.ResumeTiming();
        manager.FlushObstacleUpdates();
        manager.GetAgent(0)->m_pObstacleSet->WaitUntilIdle();
        state.PauseTiming();
        state.counters["prepare_s"] = manager.GetAgent(0)->m_pObstacleSet->GetPreparationTime();
        manager.UnloadMesh();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Prepare5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Squares of side 2h on a grid of spacing h: each overlaps the 8 around it.
void BM_CombinatorAdditions(benchmark::State& state)
{
    // The grid has 40 squares a side, 1,600 in all, with centres from 5000 to 12800 on both axes.
    const int32_t h = 200, side = 40;
    for (auto _ : state)
    {
        PathFindingManager& manager = Start();
        int added = 0;
        // This clock leaves out Start and UnloadMesh, which the library's own time for the
        // iteration includes.
        const Clock::time_point t0 = Clock::now();
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i)
            {
                const int32_t x = 5000 + i * h, y = 5000 + j * h;
                // The square centred at x = 5000 spans 4800 to 5200 and overlaps the next one,
                // 5000 to 5400, by half; the one after that only touches its edge. Being added row
                // by row, a square meets at most four neighbours already in place.
                const IntegerPoint2D s[] = {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
                // A negative result counts as not added, so the rate covers successful additions
                // only, over the time of all attempts.
                added += manager.AddCombinedObstacle(4, s, nullptr) >= 0 ? 1 : 0;
            }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["additions_per_s"] = double(added) / seconds;
        state.counters["added"] = added;
        manager.UnloadMesh();
    }
}
BENCHMARK(BM_CombinatorAdditions)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
