// Path queries per second (and their 99th-percentile time) on a 51,200-unit map with 2,000
// building-sized obstacles, and the time to prepare a set of 1,500 obstacles.

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Path.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "navigation/iFaceVertexMesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace Navigation;

namespace
{
constexpr int MAP = 51200;

struct MapSource : iFaceVertexMesh
{
    int Faces() const override { return 1; }
    int Vertices() const override { return 4; }
    int CornersOfFace(int) const override { return 4; }
    int VertexIndex(int, int k) const override { return k; }
    int VertexX(int v) const override { return (v == 2 || v == 3) ? MAP : 0; }
    int VertexY(int v) const override { return (v == 1 || v == 2) ? MAP : 0; }
    float VertexZ(int) const override { return 0.0f; }
    int FaceAttribute(int, int) const override { return -1; }
};

struct Scene
{
    Root m_Root{nullptr};
    std::unique_ptr<Mesh> m_pMesh;
    std::unique_ptr<Shape> m_pAgent;
    std::unique_ptr<ObstacleSet> m_pSet;
    std::unique_ptr<CollisionContext> m_pContext;

    Scene(int iObstacles, int iThreads, bool bPrepare)
    {
        MapSource src;
        const iFaceVertexMesh* sources[] = {&src};
        m_pMesh = m_Root.BuildMeshFromContent(sources, 1, nullptr);
        const int32_t a[] = {30, 30, 30, -30, -30, -30, -30, 30};
        m_pAgent = m_Root.NewShape(4, a);
        m_pMesh->PreparePathfinding(*m_pAgent);
        const std::string sThreads = std::to_string(iThreads);
        const char* options[] = {"markForPreprocessing", "true", "preparationThreads", sThreads.c_str(), nullptr};
        m_pSet = m_pMesh->NewObstacleSet(options);
        m_pContext = m_pMesh->NewContext();
        m_pContext->AddSet(m_pSet.get());
        // Buildings: rectangles 200 to 800 units a side, half of them turned.
        std::mt19937 rng(12345);
        for (int placed = 0; placed < iObstacles;)
        {
            const int32_t cx = int32_t(1000 + rng() % (MAP - 2000)), cy = int32_t(1000 + rng() % (MAP - 2000));
            const int32_t hw = int32_t(100 + rng() % 300), hh = int32_t(100 + rng() % 300);
            std::vector<int32_t> c;
            if (rng() % 2)
                c = {cx - hw, cy - hh, cx - hw, cy + hh, cx + hw, cy + hh, cx + hw, cy - hh};
            else
                c = {cx - hw, cy, cx, cy + hh, cx + hw, cy, cx, cy - hh};
            if (Obstacle* o = m_pMesh->PlaceOutline(4, c.data(), m_pMesh->PositionFor(cx, cy)))
            {
                m_pSet->Add(o);
                ++placed;
            }
        }
        if (bPrepare)
            m_pSet->PreparePathfinding(*m_pAgent);
    }

    Position_s FreePosition(std::mt19937& rng) const
    {
        for (;;)
        {
            const Position_s p = m_pMesh->PositionFor(int32_t(100 + rng() % (MAP - 200)), int32_t(100 + rng() % (MAP - 200)));
            if (!m_pMesh->TestPointCollision(*m_pAgent, m_pContext.get(), p))
                return p;
        }
    }
};

Scene& QueryScene()
{
    static Scene scene(2000, 4, true);
    return scene;
}

// Units walk to places within a few thousand units far more often than across the map: the
// range argument bounds the distance between start and goal (0: both anywhere on the map).
void BM_PathQuery(benchmark::State& state)
{
    Scene& s = QueryScene();
    const int32_t range = int32_t(state.range(0));
    std::mt19937 rng(99);
    std::vector<std::pair<Position_s, Position_s>> queries;
    while (queries.size() < 2000)
    {
        const Position_s a = s.FreePosition(rng);
        if (range == 0)
        {
            queries.emplace_back(a, s.FreePosition(rng));
            continue;
        }
        const int32_t x = std::clamp<int32_t>(a.m_iX + int32_t(rng() % (2 * range + 1)) - range, 100, MAP - 100);
        const int32_t y = std::clamp<int32_t>(a.m_iY + int32_t(rng() % (2 * range + 1)) - range, 100, MAP - 100);
        const Position_s b = s.m_pMesh->PositionFor(x, y);
        if (!s.m_pMesh->TestPointCollision(*s.m_pAgent, s.m_pContext.get(), b))
            queries.emplace_back(a, b);
    }
    std::vector<double> times;
    size_t i = 0, found = 0;
    for (auto _ : state)
    {
        const auto& q = queries[i++ % queries.size()];
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<Path> p = s.m_pMesh->ShortestPath(*s.m_pAgent, s.m_pContext.get(), q.first, q.second);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        found += p != nullptr;
        benchmark::DoNotOptimize(p);
    }
    std::sort(times.begin(), times.end());
    state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = times.empty() ? 0.0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["found_ratio"] = times.empty() ? 0.0 : double(found) / double(times.size());
}
BENCHMARK(BM_PathQuery)->Arg(3000)->Arg(10000)->Arg(51200)->Arg(0)->Unit(benchmark::kMicrosecond);

// Between two swaps of the obstacle sets, new buildings wait in a small unprepared set: every
// change to it renews the context's overlay, and the next query pays for that.
void BM_PathQueryWithPendingSet(benchmark::State& state)
{
    Scene& s = QueryScene();
    std::unique_ptr<ObstacleSet> pending = s.m_pMesh->NewObstacleSet();
    s.m_pContext->AddSet(pending.get());
    std::mt19937 rng(5);
    std::vector<Obstacle*> placed;
    size_t found = 0;
    for (auto _ : state)
    {
        const Position_s a = s.FreePosition(rng);
        const int32_t cx = std::clamp<int32_t>(a.m_iX + int32_t(rng() % 4001) - 2000, 1000, MAP - 1000);
        const int32_t cy = std::clamp<int32_t>(a.m_iY + int32_t(rng() % 4001) - 2000, 1000, MAP - 1000);
        const std::vector<int32_t> c = {cx - 150, cy - 150, cx - 150, cy + 150,
                                        cx + 150, cy + 150, cx + 150, cy - 150};
        if (Obstacle* o = s.m_pMesh->PlaceOutline(4, c.data(), s.m_pMesh->PositionFor(cx, cy)))
        {
            pending->Add(o);
            placed.push_back(o);
        }
        if (placed.size() > size_t(state.range(0)))
        {
            placed.front()->Destroy();
            placed.erase(placed.begin());
        }
        const Position_s b = s.FreePosition(rng);
        std::unique_ptr<Path> p = s.m_pMesh->ShortestPath(*s.m_pAgent, s.m_pContext.get(), a, b);
        found += p != nullptr;
        benchmark::DoNotOptimize(p);
    }
    for (Obstacle* o : placed)
        o->Destroy();
    s.m_pContext->RemoveSet(pending.get());
    state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PathQueryWithPendingSet)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_PrepareSet1500(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene s(1500, int(state.range(0)), false);
        state.ResumeTiming();
        s.m_pSet->PreparePathfinding(*s.m_pAgent);
        state.PauseTiming();
        s.m_pSet.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareSet1500)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
