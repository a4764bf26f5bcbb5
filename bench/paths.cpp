// Paths and reachability on a 51,200-unit map (256 x 256 cells) with 2,000 buildings, 3,000 wall
// pieces and 50 tunnels: 1,000 actors walking at 2 m/s, each asking a new path every 10 s of game
// time on average, with a burst of 200 requests in one tick every 20 s, and a few obstacles coming
// and going (dirty paths re-plan). Path work per tick (requests and every actor's advance) is
// measured on the main thread; and reachability with warm and cold caches. Then 1,000 paths
// made natively and the same 1,000 through PathFindingLib.CreatePath from a Lua loop: the
// binding (arguments, the path's proxy and script hold) should add under 5 % to the native time.

#include "ObstacleMap.h"
#include "nimbral/FileManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

using namespace TorvaneBase;

namespace
{
using ObstacleMap::MAP;
using ObstacleMap::RandomObstacle;
// At 40 ticks per second this is 2,400 ticks. The intervals in BM_PathTicks count on the same
// rate: 400 ticks are 10 s and 800 are 20 s.
constexpr uint32_t TICKS = 60 * 40; // one game minute
constexpr int ACTORS = 1000;
// 5 units x 40 ticks = 200 units per second, so 100 units stand for one metre.
constexpr float STEP = 5.0f; // 2 m/s in world units per tick

using Clock = std::chrono::steady_clock;

// Keeps the fraction, since a cast to whole milliseconds would turn a call of a few microseconds
// into 0.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The main thread's own processor time: on a shared machine the wall clock also counts the
// time other programs held the core.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // 2 s and 500,000 ns give 2000.5. Work done on other threads is not in it.
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

struct World_s
{
    // The manager hands out these pointers. An entry has to leave the list when its obstacle is
    // removed, or a later pick would remove the same one again.
    std::vector<Navigation::Obstacle*> m_Obstacles;
    std::vector<VSmartPtr<TunnelComponent>> m_Tunnels;
};

// Takes the generator by reference, so the caller's own draws continue the sequence begun here:
// one more draw in this function changes every position and request that follows.
PathFindingManager& Start(World_s& world, std::mt19937& rng)
{
    PathFindingManager& manager = ObstacleMap::Start();
    world.m_Obstacles = ObstacleMap::AddObstacles(manager, rng);
    // A tunnel's far end is at most 1,500 from its near end on each axis, so it stays at least 500
    // inside the map.
    std::uniform_int_distribution<int32_t> pos(2000, MAP - 2000), offset(-1500, 1500);
    for (int i = 0; i < 50; ++i)
    {
        const int32_t x = pos(rng), y = pos(rng);
        VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
        spTunnel->Init(VisVector_cl(float(x), float(y), 0.0f),
                       VisVector_cl(float(x + offset(rng)), float(y + offset(rng)), 0.0f), 50, i % 5 == 0);
        spTunnel->SetEnabled(true);
        world.m_Tunnels.push_back(spTunnel);
    }
    // Tick 1 is used up here, which is why BM_PathTicks starts counting at 2.
    manager.FlushObstacleUpdates();
    manager.Tick(1);
    return manager;
}

double Mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0.0 : s / double(v.size());
}

// Takes a copy, so sorting leaves the caller's samples in tick order. With 2,400 samples and 99
// the index is 2,376; 100 would give 2,400, one past the end, and is held to the last.
double Percentile(std::vector<double> v, size_t iPercent)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * iPercent / 100)];
}

// One iteration plays the whole game minute. The framework's own time also covers building the
// world, so the figures to read are the counters.
void BM_PathTicks(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::mt19937 rng(2026);
        World_s world;
        PathFindingManager& manager = Start(world, rng);
        std::uniform_int_distribution<int32_t> coord(500, MAP - 500), near(-6000, 6000);
        std::vector<VSmartPtr<Path>> paths;
        std::vector<VisVector_cl> where;
        std::vector<uint32_t> nextRequest;
        for (int a = 0; a < ACTORS; ++a)
        {
            paths.push_back(manager.CreatePath(uint32_t(a % 4)));
            where.emplace_back(float(coord(rng)), float(coord(rng)), 0.0f);
            // First requests fall on ticks 2 to 401, so the actors do not all ask at once at the
            // start.
            nextRequest.push_back(2 + uint32_t(rng() % 400));
        }
        std::vector<double> tickMs, tickCpuMs;
        double fGenerateMs = 0.0, fAdvanceMs = 0.0;
        int requests = 0, found = 0;
        for (uint32_t tick = 2; tick < 2 + TICKS; ++tick)
        {
            manager.SetNavigationRandomSeed(tick);
            manager.Tick(tick);
            // Ten times a second one obstacle comes and one goes. This and the manager's tick run
            // before t0, so tickMs leaves them out.
            if (tick % 4 == 0)
            {
                if (Navigation::Obstacle* o =
                        manager.AddObstacle(RandomObstacle(rng, rng() % 2 == 0).data(), 4))
                    world.m_Obstacles.push_back(o);
                const size_t victim = rng() % world.m_Obstacles.size();
                manager.RemoveObstacle(world.m_Obstacles[victim], false);
                // The last entry fills the gap, which avoids shifting thousands of pointers. The
                // order is free to change because victims are picked at random.
                world.m_Obstacles[victim] = world.m_Obstacles.back();
                world.m_Obstacles.pop_back();
            }
            // True at ticks 800, 1,600 and 2,400, so a run has three bursts.
            const bool bBurst = tick % 800 == 0;
            const Clock::time_point t0 = Clock::now();
            const double fCpu0 = ThreadCpuMs();
            int burst = 0;
            for (int a = 0; a < ACTORS; ++a)
            {
                Path& path = *paths[size_t(a)];
                // In a burst tick actors 0 to 199 ask whether due or not; after them only those
                // whose own tick has come.
                if (nextRequest[size_t(a)] == tick || (bBurst && burst < 200))
                {
                    burst += bBurst ? 1 : 0;
                    const VisVector_cl to(
                        float(std::clamp(int32_t(where[size_t(a)].x) + near(rng), 100, MAP - 100)),
                        float(std::clamp(int32_t(where[size_t(a)].y) + near(rng), 100, MAP - 100)), 0.0f);
                    ++requests;
                    const Clock::time_point g0 = Clock::now();
                    found += path.Generate(0, where[size_t(a)], to, -1, false, true) ? 1 : 0;
                    fGenerateMs += Ms(Clock::now() - g0);
                    // The next request comes 1 to 800 ticks later, about 400 on average. The 1 is
                    // needed: the test above is for equality, so a request set for the current
                    // tick would be missed and the actor would wait for a burst.
                    nextRequest[size_t(a)] = tick + 1 + uint32_t(rng() % 800);
                }
                else if (path.GetLength() > 0.0f)
                {
                    // An actor with no path length stands still until it asks again. The clock
                    // reads around each call also count in tickMs.
                    const Clock::time_point g0 = Clock::now();
                    path.Advance(STEP);
                    fAdvanceMs += Ms(Clock::now() - g0);
                    // Without a position the actor keeps its last place, and its next path starts
                    // from there.
                    VisVector_cl p;
                    if (path.GetPosition(p))
                        where[size_t(a)].Set(p.x, p.y, 0.0f);
                }
            }
            tickMs.push_back(Ms(Clock::now() - t0));
            tickCpuMs.push_back(ThreadCpuMs() - fCpu0);
        }
        state.counters["path_ms_mean"] = Mean(tickMs);
        state.counters["path_ms_p99"] = Percentile(tickMs, 99);
        // Every tick adds a sample, so the list is not empty and the iterator may be read.
        state.counters["path_ms_max"] = *std::max_element(tickMs.begin(), tickMs.end());
        state.counters["path_cpu_ms_mean"] = Mean(tickCpuMs);
        state.counters["path_cpu_ms_p99"] = Percentile(tickCpuMs, 99);
        state.counters["requests"] = requests;
        state.counters["generate_ms_per_tick"] = fGenerateMs / double(TICKS);
        state.counters["advance_ms_per_tick"] = fAdvanceMs / double(TICKS);
        state.counters["found"] = found;
        // The paths are let go while the mesh is still loaded, and the tunnels are switched off
        // before it is unloaded.
        paths.clear();
        for (const VSmartPtr<TunnelComponent>& spTunnel : world.m_Tunnels)
            spTunnel->SetEnabled(false);
        manager.UnloadMesh();
    }
}
// Fixed at one iteration, or the framework could choose to play the whole minute several times.
BENCHMARK(BM_PathTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same pairs asked again and again (warm) or with the caches cleared before each (cold).
void BM_CanNavigate(benchmark::State& state)
{
    const bool bWarm = state.range(0) == 1;
    std::mt19937 rng(99);
    World_s world;
    PathFindingManager& manager = Start(world, rng);
    std::uniform_int_distribution<int32_t> coord(500, MAP - 500);
    std::vector<std::array<float, 4>> pairs;
    for (int i = 0; i < 64; ++i)
        pairs.push_back({float(coord(rng)), float(coord(rng)), float(coord(rng)), float(coord(rng))});
    size_t i = 0;
    int reachable = 0;
    for (auto _ : state)
    {
        // The index moves on before the call below uses it, so pair 0 goes with 1 and pair 3 with
        // 0. As 64 divides by 4, a pair meets the same value on each round, and the warm run
        // repeats just 64 questions.
        const std::array<float, 4>& p = pairs[i++ % pairs.size()];
        // The clearing is inside the timed loop, so the cold figure includes its cost.
        if (!bWarm)
            manager.ClearNavigationCaches();
        reachable += manager.CanNavigate(0, int32_t(i % 4), p[0], p[1], p[2], p[3], false, false) ? 1 : 0;
    }
    benchmark::DoNotOptimize(reachable);
    for (const VSmartPtr<TunnelComponent>& spTunnel : world.m_Tunnels)
        spTunnel->SetEnabled(false);
    manager.UnloadMesh();
}
BENCHMARK(BM_CanNavigate)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);
// 1,000 paths between fixed pairs, made natively (Arg 0) or by a script (Arg 1), one batch per
// iteration; the paths are let go between iterations, outside the timing.
void BM_CreatePath(benchmark::State& state)
{
    // The script below spells out the same 1,000 in its loop, so the two must change together.
    constexpr int PATHS = 1000;
    const bool bScript = state.range(0) == 1;
    std::mt19937 rng(7);
    World_s world;
    PathFindingManager& manager = Start(world, rng);
    std::uniform_int_distribution<int32_t> coord(500, MAP - 500), near(-6000, 6000);
    std::vector<std::pair<VisVector_cl, VisVector_cl>> pairs;
    for (int i = 0; i < PATHS; ++i)
    {
        const int32_t x = coord(rng), y = coord(rng);
        pairs.emplace_back(VisVector_cl(float(x), float(y), 0.0f),
                           VisVector_cl(float(std::clamp(x + near(rng), 100, MAP - 100)),
                                        float(std::clamp(y + near(rng), 100, MAP - 100)), 0.0f));
    }
    Vision::Error.SetEchoToStderr(false);
    LuaFuncs::Init();
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    // The table for the starts is pushed first and lies below the one for the ends. With a new
    // vector on top they are at -3 and -2, and each lua_rawseti pops its vector again.
    lua_createtable(L, PATHS, 0);
    lua_createtable(L, PATHS, 0);
    for (int i = 0; i < PATHS; ++i)
    {
        LUA_CreateVector3(L, pairs[size_t(i)].first);
        lua_rawseti(L, -3, i + 1);
        LUA_CreateVector3(L, pairs[size_t(i)].second);
        lua_rawseti(L, -2, i + 1);
    }
    // Takes the top table, the ends, so the names must be set in this order.
    lua_setglobal(L, "benchTo");
    lua_setglobal(L, "benchFrom");
    if (luaL_loadstring(L, R"(
        local from, to, create = benchFrom, benchTo, PathFindingLib.CreatePath
        local found = 0
        for i = 1, 1000 do
            if create(from[i], to[i], i % 4, false, true):IsValid() then found = found + 1 end
        end
        benchFound = found
    )") != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    // Compiled once and kept in the registry, so that the timed part runs the loop without parsing
    // it.
    const int iLoop = luaL_ref(L, LUA_REGISTRYINDEX);
    std::vector<VSmartPtr<Path>> paths;
    // Room for the whole batch, so the vector does not grow while the time is taken.
    paths.reserve(PATHS);
    int found = 0;
    for (auto _ : state)
    {
        if (bScript)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, iLoop);
            if (lua_pcall(L, 0, 0, 0) != 0)
            {
                // The error message is on top of the stack. Leaving the loop still reaches the
                // clean-up below.
                state.SkipWithError(lua_tostring(L, -1));
                break;
            }
        }
        else
            for (int i = 0; i < PATHS; ++i)
            {
                // The script counts from 1 and this loop from 0; adding 1 gives both the same
                // argument for the same pair.
                VSmartPtr<Path> spPath = manager.CreatePath(uint32_t((i + 1) % 4));
                spPath->Generate(0, pairs[size_t(i)].first, pairs[size_t(i)].second, -1, false, true);
                found += spPath->GetLength() > 0.0f ? 1 : 0;
                paths.push_back(spPath);
            }
        // The collection comes before the released holds are processed, so what one batch leaves
        // behind is dealt with here and does not slow the next.
        state.PauseTiming();
        paths.clear();
        lua_gc(L, LUA_GCCOLLECT, 0);
        LUA_ProcessReleasedHolds();
        state.ResumeTiming();
    }
    luaL_unref(L, LUA_REGISTRYINDEX, iLoop);
    lua_getglobal(L, "benchFound");
    // The script starts its count afresh in each batch, while the native count adds up over all of
    // them and is divided to match.
    state.counters["found"] = bScript ? lua_tonumber(L, -1) : double(found) / double(state.iterations());
    lua_pop(L, 1);
    for (const VSmartPtr<TunnelComponent>& spTunnel : world.m_Tunnels)
        spTunnel->SetEnabled(false);
    manager.UnloadMesh();
}
BENCHMARK(BM_CreatePath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
