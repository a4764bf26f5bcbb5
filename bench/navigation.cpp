// Path queries per second (and their 99th-percentile time) on a 51,200-unit map with 2,000
// building-sized obstacles, and the time to prepare a set of 1,500 obstacles; then the
// reference layout (2,000 overlapping rectangles up to 1,500 units a side, many sticking out
// of the map) with its 20,000 fixed query pairs, a digest of their answers, the pairs whose
// ends lie in different regions, its preparation on one and four threads, and its scaling; and
// the bundled game's own obstacle sets, prepared as its obstacle updates prepare them.

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Path.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "navigation/iFaceVertexMesh.h"

#include "CastleObstacleSets.h"
#include "NavReferenceLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace Navigation;

namespace
{
constexpr int MAP = NavReference::MAP;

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

// The reference layout (see NavReferenceLayout.h), prepared, with its pairs.
struct Reference
{
    Root m_Root{nullptr};
    std::unique_ptr<Mesh> m_pMesh;
    std::unique_ptr<Shape> m_pAgent;
    std::unique_ptr<ObstacleSet> m_pSet;
    std::unique_ptr<CollisionContext> m_pContext;
    std::vector<std::pair<Point_s, Point_s>> m_Pairs;
    double m_fPrepareSeconds = 0.0;

    Reference(int iObstacles, int iThreads, size_t iPairs)
    {
        MapSource src;
        const iFaceVertexMesh* sources[] = {&src};
        m_pMesh = m_Root.BuildMeshFromContent(sources, 1, nullptr);
        const int32_t a[] = {30, 30, 30, -30, -30, -30, -30, 30};
        m_pAgent = m_Root.NewShape(4, a);
        m_pMesh->PrepareCollision(*m_pAgent);
        m_pMesh->PreparePathfinding(*m_pAgent);
        const std::string sThreads = std::to_string(iThreads);
        const char* options[] = {"markForPreprocessing", "true", "preparationThreads", sThreads.c_str(),
                                 nullptr};
        m_pSet = m_pMesh->NewObstacleSet(options);
        m_pContext = m_pMesh->NewContext();
        m_pContext->AddSet(m_pSet.get());
        NavReference::Layout layout(iObstacles);
        for (const NavReference::Outline& o : layout.m_Outlines)
        {
            const std::vector<int32_t> c = NavReference::Layout::Flat(o);
            const Position_s at = m_pMesh->PositionForOutline(4, c.data(), o.m_iCentreX, o.m_iCentreY);
            if (Obstacle* obstacle = m_pMesh->PlaceOutline(4, c.data(), at))
                m_pSet->Add(obstacle);
        }
        const auto t0 = std::chrono::steady_clock::now();
        m_pSet->PreparePathfinding(*m_pAgent);
        m_fPrepareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        while (m_Pairs.size() < iPairs)
            m_Pairs.push_back(layout.NextPair());
    }

    // The closest free ground, as the game's path finder asks for it.
    Position_s Snap(const Point_s& p) const
    {
        return m_pMesh->ClosestUnobstructedPosition(*m_pAgent, m_pContext.get(),
                                                    m_pMesh->PositionFor(p.m_iX, p.m_iY), 1000000);
    }

    // The query the game's path finder makes: both ends snapped to the closest free ground, then
    // the shortest path, its points read. The length, or -1 when there is none.
    double Query(const std::pair<Point_s, Point_s>& pair) const
    {
        const Position_s a = Snap(pair.first), b = Snap(pair.second);
        if (a.m_iCell < 0 || b.m_iCell < 0)
            return -1.0;
        std::unique_ptr<Path> p = m_pMesh->ShortestPath(*m_pAgent, m_pContext.get(), a, b);
        if (!p)
            return -1.0;
        int64_t iSum = 0;
        for (const Position_s& q : p->GetPositions())
            iSum += q.m_iX;
        benchmark::DoNotOptimize(iSum);
        return p->GetLength();
    }
};

double MicrosecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// The answers of the exact search before any speed work, on all 20,000 reference pairs.
constexpr uint64_t REFERENCE_DIGEST = 0x39849639d4660137ull;

// TORVANE_NAV_PAIRS=<n> keeps only the first n pairs (for profiling under a simulator; the
// digest then does not match).
Reference& ReferenceLayout()
{
    const char* szPairs = std::getenv("TORVANE_NAV_PAIRS");
    static Reference ref(2000, 4, szPairs ? size_t(std::max(1, std::atoi(szPairs))) : 20000);
    return ref;
}

void ReportTimes(benchmark::State& state, std::vector<double>& times, size_t iFound)
{
    double fSum = 0.0;
    for (double t : times)
        fSum += t;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    state.counters["queries_per_s"] = fSum > 0.0 ? double(n) / (fSum * 1e-6) : 0.0;
    state.counters["mean_us"] = n ? fSum / double(n) : 0.0;
    state.counters["median_us"] = n ? times[n / 2] : 0.0;
    state.counters["p99_us"] = n ? times[std::min(n - 1, n * 99 / 100)] : 0.0;
    state.counters["max_us"] = n ? times.back() : 0.0;
    state.counters["complete"] = n ? double(iFound) / double(n) : 0.0;
}

// Every reference pair once per iteration, one thread. "digest_ok" is 1 when the answers match
// the stored digest; TORVANE_NAV_DUMP=<file> writes each pair's length for a closer look.
void BM_ReferenceQueries(benchmark::State& state)
{
    const Reference& ref = ReferenceLayout();
    std::vector<double> times, lengths;
    size_t iFound = 0;
    uint64_t iDigest = NavReference::DIGEST_SEED;
    for (auto _ : state)
    {
        times.clear();
        lengths.clear();
        iFound = 0;
        iDigest = NavReference::DIGEST_SEED;
        for (const auto& pair : ref.m_Pairs)
        {
            const auto t0 = std::chrono::steady_clock::now();
            const double f = ref.Query(pair);
            times.push_back(MicrosecondsSince(t0));
            lengths.push_back(f);
            iFound += f >= 0.0;
            iDigest = NavReference::DigestStep(iDigest, f);
        }
    }
    ReportTimes(state, times, iFound);
    state.counters["digest_ok"] = iDigest == REFERENCE_DIGEST ? 1.0 : 0.0;
    std::printf("reference digest %016llx\n", (unsigned long long)iDigest);
    if (const char* szDump = std::getenv("TORVANE_NAV_DUMP"))
        if (FILE* f = std::fopen(szDump, "w"))
        {
            for (double l : lengths)
                std::fprintf(f, "%.6f\n", l);
            std::fclose(f);
        }
}
BENCHMARK(BM_ReferenceQueries)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pairs whose ends lie in different connected regions (known from the prepared set) alone.
void BM_ReferenceDifferentRegions(benchmark::State& state)
{
    const Reference& ref = ReferenceLayout();
    std::vector<std::pair<Point_s, Point_s>> pairs;
    for (const auto& pair : ref.m_Pairs)
    {
        const Position_s a = ref.Snap(pair.first), b = ref.Snap(pair.second);
        if (a.m_iCell >= 0 && b.m_iCell >= 0 &&
            ref.m_pSet->ConnectedRegion(*ref.m_pAgent, a) != ref.m_pSet->ConnectedRegion(*ref.m_pAgent, b))
            pairs.push_back(pair);
    }
    std::vector<double> times;
    size_t iFound = 0;
    for (auto _ : state)
    {
        times.clear();
        iFound = 0;
        for (const auto& pair : pairs)
        {
            const auto t0 = std::chrono::steady_clock::now();
            iFound += ref.Query(pair) >= 0.0;
            times.push_back(MicrosecondsSince(t0));
        }
    }
    ReportTimes(state, times, iFound);
    state.counters["pairs"] = double(pairs.size());
}
BENCHMARK(BM_ReferenceDifferentRegions)->Unit(benchmark::kMillisecond)->Iterations(1);

// Preparing the reference set: obstacles, threads.
void BM_ReferencePrepare(benchmark::State& state)
{
    double fSeconds = 0.0;
    for (auto _ : state)
    {
        Reference ref(int(state.range(0)), int(state.range(1)), 0);
        fSeconds = ref.m_fPrepareSeconds;
        state.SetIterationTime(fSeconds);
    }
    state.counters["prepare_ms"] = fSeconds * 1000.0;
}
BENCHMARK(BM_ReferencePrepare)
    ->Args({1500, 1})
    ->Args({1500, 4})
    ->Args({2000, 1})
    ->Args({2000, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Scaling with the number of obstacles of the same kind: preparation on four threads, then the
// first 2,000 pairs of that layout.
void BM_ReferenceScaling(benchmark::State& state)
{
    std::vector<double> times;
    size_t iFound = 0;
    double fPrepare = 0.0;
    for (auto _ : state)
    {
        Reference ref(int(state.range(0)), 4, 2000);
        fPrepare = ref.m_fPrepareSeconds;
        times.clear();
        iFound = 0;
        for (const auto& pair : ref.m_Pairs)
        {
            const auto t0 = std::chrono::steady_clock::now();
            iFound += ref.Query(pair) >= 0.0;
            times.push_back(MicrosecondsSince(t0));
        }
    }
    ReportTimes(state, times, iFound);
    state.counters["prepare_ms"] = fPrepare * 1000.0;
}
BENCHMARK(BM_ReferenceScaling)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The bundled game's six obstacle updates (see CastleObstacleSets.h), each set prepared from
// scratch as the worker prepares it, on one thread and on four. "prepare_ms" is the time of the
// six together; the label holds the digest of the six prepared sets, which a change meant only
// for speed keeps (CASTLE_DIGEST, taken before any speed work on the preparation).
constexpr uint64_t CASTLE_DIGEST = 0x196f598194d28281ull;

void BM_CastlePrepare(benchmark::State& state)
{
    static const CastleObstacleSets::Data_s s_data = CastleObstacleSets::Load();
    if (s_data.m_Sets.empty())
    {
        state.SkipWithError("bench/data/castle_obstacle_sets.txt missing or unreadable");
        return;
    }
    double fMs = 0.0;
    uint64_t iDigest = 0;
    size_t iObstacles = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CastleObstacleSets::Scene_s scene(s_data, int(state.range(0)));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& set : scene.m_Sets)
            set->PreparePathfinding(*scene.m_pAgent);
        fMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        CastleObstacleSets::Digest d;
        iObstacles = 0;
        const size_t iSlot = size_t(scene.m_pMesh->ShapeSlot(*scene.m_pAgent));
        for (const auto& set : scene.m_Sets)
        {
            const ObstacleSet::Prepared_s* p = set->GetPrepared(iSlot);
            d.Add(p ? CastleObstacleSets::GraphDigest(p->m_Layer, p->m_Graph) : uint64_t(0));
            iObstacles += size_t(set->Size());
        }
        iDigest = d.Get();
        state.ResumeTiming();
    }
    char szLabel[64];
    std::snprintf(szLabel, sizeof szLabel, "digest %016llx", (unsigned long long)iDigest);
    state.SetLabel(szLabel);
    state.counters["prepare_ms"] = fMs;
    state.counters["obstacles"] = double(iObstacles);
    state.counters["digest_ok"] = iDigest == CASTLE_DIGEST ? 1.0 : 0.0;
}
BENCHMARK(BM_CastlePrepare)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// (The six sets share one mesh, so since sets start from the last graph their mesh prepared,
// each later one is worked out from the one before where the change allows, as in the game.)
//
// The same six sets as one set that the game's changes carry from each to the next (the
// obstacles no longer there taken out, the new ones appended), prepared after every change as
// the game's worker prepares its back set: the first from scratch, each later one from the one
// before. update_ms is the mean of the later five; the digest is the one of BM_CastlePrepare.
void BM_CastleUpdate(benchmark::State& state)
{
    static const CastleObstacleSets::Data_s s_data = CastleObstacleSets::Load();
    if (s_data.m_Sets.empty())
    {
        state.SkipWithError("bench/data/castle_obstacle_sets.txt missing or unreadable");
        return;
    }
    double fFirstMs = 0.0, fUpdateMs = 0.0;
    uint64_t iDigest = 0;
    size_t iChanged = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const CastleObstacleSets::Data_s none{s_data.m_Faces, s_data.m_Shape, {}};
        CastleObstacleSets::Scene_s scene(none, 1);
        std::unique_ptr<ObstacleSet> pSet = scene.m_pMesh->NewObstacleSet(nullptr);
        const size_t iSlot = size_t(scene.m_pMesh->ShapeSlot(*scene.m_pAgent));
        struct Held_s
        {
            const std::vector<int32_t>* m_pOutline;
            Position_s m_Pos;
            Obstacle* m_pObstacle;
        };
        std::vector<Held_s> held;
        CastleObstacleSets::Digest d;
        fUpdateMs = 0.0;
        iChanged = 0;
        for (size_t k = 0; k < s_data.m_Sets.size(); ++k)
        {
            const CastleObstacleSets::Set_s& target = s_data.m_Sets[k];
            std::vector<Held_s> next;
            size_t j = 0;
            for (const Held_s& h : held)
                if (j < target.m_Outlines.size() && *h.m_pOutline == target.m_Outlines[j] &&
                    h.m_Pos == target.m_Positions[j])
                {
                    next.push_back(h);
                    ++j;
                }
                else
                {
                    h.m_pObstacle->Destroy();
                    ++iChanged;
                }
            for (; j < target.m_Outlines.size(); ++j)
            {
                Obstacle* o = scene.m_pMesh->PlaceOutline(int(target.m_Outlines[j].size() / 2),
                                                          target.m_Outlines[j].data(), target.m_Positions[j]);
                if (o)
                    pSet->Add(o);
                next.push_back({&target.m_Outlines[j], target.m_Positions[j], o});
                iChanged += k > 0 ? 1 : 0;
            }
            held.swap(next);
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            pSet->PreparePathfinding(*scene.m_pAgent);
            const double fMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            state.PauseTiming();
            (k == 0 ? fFirstMs : fUpdateMs) += fMs;
            const ObstacleSet::Prepared_s* p = pSet->GetPrepared(iSlot);
            d.Add(p ? CastleObstacleSets::GraphDigest(p->m_Layer, p->m_Graph) : uint64_t(0));
        }
        iDigest = d.Get();
        for (const Held_s& h : held)
            if (h.m_pObstacle)
                h.m_pObstacle->Destroy();
        state.ResumeTiming();
    }
    char szLabel[64];
    std::snprintf(szLabel, sizeof szLabel, "digest %016llx", (unsigned long long)iDigest);
    state.SetLabel(szLabel);
    state.counters["first_ms"] = fFirstMs;
    state.counters["update_ms"] = fUpdateMs / double(std::max<size_t>(s_data.m_Sets.size() - 1, 1));
    state.counters["changed"] = double(iChanged);
    state.counters["digest_ok"] = iDigest == CASTLE_DIGEST ? 1.0 : 0.0;
}
BENCHMARK(BM_CastleUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
