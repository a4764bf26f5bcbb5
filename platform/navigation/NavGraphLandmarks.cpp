// The visibility graph's landmarks: the corners chosen on the edge of each region, the distances
// over free ground from every corner to them, and their ranges over each grid cell.

#include "navigation/NavLayer.h"
#include "navigation/NavSight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

namespace Navigation
{
namespace
{
// The landmark searches' queue: the corners not yet settled, least distance first, each at most
// once (a lowered distance moves its corner up in place), in a binary heap over the search's own
// distance array. A corner settled never comes back: distances only grow from it.
class CornerQueue
{
public:
    explicit CornerQueue(const std::vector<double>& dist) : m_Dist(dist), m_At(dist.size(), NONE) {}
    bool Empty() const { return m_Heap.empty(); }
    // The corner's distance has just been lowered (or set): it enters, or moves up.
    void Lower(uint32_t v)
    {
        if (m_At[v] == NONE)
        {
            m_At[v] = uint32_t(m_Heap.size());
            m_Heap.push_back(v);
        }
        Up(m_At[v]);
    }
    // A corner of least distance, taken out; only when not empty.
    uint32_t Pop()
    {
        const uint32_t top = m_Heap[0];
        const uint32_t last = m_Heap.back();
        m_Heap.pop_back();
        if (!m_Heap.empty())
        {
            m_Heap[0] = last;
            m_At[last] = 0;
            Down(0);
        }
        return top;
    }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    void Up(uint32_t i)
    {
        const uint32_t v = m_Heap[i];
        const double d = m_Dist[v];
        while (i > 0)
        {
            const uint32_t parent = (i - 1) / 2;
            if (!(d < m_Dist[m_Heap[parent]]))
                break;
            m_Heap[i] = m_Heap[parent];
            m_At[m_Heap[i]] = i;
            i = parent;
        }
        m_Heap[i] = v;
        m_At[v] = i;
    }
    void Down(uint32_t i)
    {
        const uint32_t n = uint32_t(m_Heap.size());
        const uint32_t v = m_Heap[i];
        const double d = m_Dist[v];
        for (;;)
        {
            uint32_t child = 2 * i + 1;
            if (child >= n)
                break;
            if (child + 1 < n && m_Dist[m_Heap[child + 1]] < m_Dist[m_Heap[child]])
                ++child;
            if (!(m_Dist[m_Heap[child]] < d))
                break;
            m_Heap[i] = m_Heap[child];
            m_At[m_Heap[i]] = i;
            i = child;
        }
        m_Heap[i] = v;
        m_At[v] = i;
    }

    const std::vector<double>& m_Dist;
    std::vector<uint32_t> m_Heap;
    std::vector<uint32_t> m_At; // place in the heap, NONE when not in it
};

// What the landmark build's steps share: the graph, each region's corners, the lines a way may
// leave a corner by that the graph leaves out, and one task per landmark.
struct LandmarkBuild_s
{
    // Regions with fewer corners have no landmarks: a search over them is short anyway.
    static constexpr size_t MIN_REGION = 64;
    struct Task_s
    {
        uint32_t m_iRegion, m_iSlot, m_iLandmark;
        std::vector<double> m_D; // by position in the region's list
    };
    const VisGraph& m_Graph;
    std::vector<std::vector<uint32_t>> m_Members; // by region
    // Lines a way may leave a corner by that the graph leaves out, with their lengths (worked
    // out once for all the landmarks); and, both ways, the pairs such a line joins.
    std::vector<std::vector<std::pair<uint32_t, double>>> m_Leaves;
    std::vector<std::vector<uint32_t>> m_SeenOneEnd;
    std::vector<Task_s> m_Tasks;

    LandmarkBuild_s(const VisGraph& graph, const std::vector<std::vector<std::pair<uint32_t, bool>>>& lopsided)
        : m_Graph(graph), m_Members(size_t(graph.m_iRegionCount)), m_Leaves(graph.Size()),
          m_SeenOneEnd(graph.Size())
    {
        const size_t V = graph.Size();
        for (uint32_t u = 0; u < V; ++u)
            m_Members[size_t(graph.m_Region[u])].push_back(u);
        for (uint32_t u = 0; u < V; ++u)
            for (const auto& [w, bAtW] : lopsided[u])
            {
                const double f = Distance(graph.m_Pos[u], graph.m_Pos[w]);
                if (bAtW)
                    m_Leaves[u].push_back({w, f});
                else
                    m_Leaves[w].push_back({u, f});
                m_SeenOneEnd[u].push_back(w);
                m_SeenOneEnd[w].push_back(u);
            }
    }
};

// The j-th of the LANDMARKS points spread counter-clockwise along a box from its lower left
// corner.
Point_s AlongBox(const Bounds_s& b, uint32_t j)
{
    const double w = double(b.m_iMaxX) - b.m_iMinX, h = double(b.m_iMaxY) - b.m_iMinY;
    double t = 2.0 * (w + h) * double(j) / double(VisGraph::LANDMARKS);
    double x = b.m_iMinX, y = b.m_iMinY;
    if (t <= w)
        x += t;
    else if ((t -= w) <= h)
    {
        x = b.m_iMaxX;
        y += t;
    }
    else if ((t -= h) <= w)
    {
        x = b.m_iMaxX - t;
        y = b.m_iMaxY;
    }
    else
    {
        t -= w;
        y = b.m_iMaxY - t;
    }
    return Point_s{int32_t(std::lround(x)), int32_t(std::lround(y))};
}

// One task per landmark of each region large enough: the corner nearest to each point along
// the region's bounding box (the first of equals).
void ChooseLandmarks(LandmarkBuild_s& b)
{
    const VisGraph& graph = b.m_Graph;
    for (uint32_t r = 0; r < uint32_t(graph.m_iRegionCount); ++r)
    {
        const std::vector<uint32_t>& list = b.m_Members[r];
        if (list.size() < LandmarkBuild_s::MIN_REGION)
            continue;
        Bounds_s box;
        for (uint32_t u : list)
            box.Add(graph.m_Pos[u]);
        for (uint32_t j = 0; j < uint32_t(VisGraph::LANDMARKS); ++j)
        {
            const Point_s target = AlongBox(box, j);
            uint32_t iBest = list[0];
            for (uint32_t u : list)
                if (DistanceSquared(graph.m_Pos[u], target) < DistanceSquared(graph.m_Pos[iBest], target))
                    iBest = u;
            b.m_Tasks.push_back({r, j, iBest, {}});
        }
    }
}

// The corners the landmark L sees get their straight distance, nearest first. Every line tangent
// at one end at least was tried when the edges were found: what the landmark sees along those is
// known, and only the other lines are looked along.
void SeenFromLandmark(const LandmarkBuild_s& b, uint32_t L, const std::vector<int64_t>& radius,
                      const std::vector<const Polygon_s*>& owner, const Scene& scene, std::vector<double>& dist,
                      CornerQueue& queue)
{
    const VisGraph& graph = b.m_Graph;
    const std::vector<Point_s>& pos = graph.m_Pos;
    const Point_s& pl = pos[L];
    std::vector<uint32_t> cand;
    graph.VerticesNear(pl, radius[L], cand, false);
    std::vector<std::pair<int64_t, uint32_t>> order;
    for (uint32_t v : cand)
    {
        const int64_t d2 = DistanceSquared(pl, pos[v]);
        if (graph.m_Region[v] == graph.m_Region[L] && (radius[v] < 0 || d2 <= radius[v]))
            order.push_back({d2, v});
    }
    std::sort(order.begin(), order.end());
    std::vector<uint8_t> seen(graph.Size(), 0);
    for (uint32_t k = graph.m_AdjStart[L]; k < graph.m_AdjStart[L + 1]; ++k)
        seen[graph.m_AdjTo[k]] = 1;
    for (uint32_t w : b.m_SeenOneEnd[L])
        seen[w] = 1;
    const Point_s& prevL = graph.m_Prev[L];
    const Point_s& nextL = graph.m_Next[L];
    auto sees = [&](uint32_t v, SightFrom_s& sight)
    {
        const Point_s& pv = pos[v];
        if (IsTangentAt(pl, pv, graph.m_Prev[v], graph.m_Next[v]) || IsTangentAt(pv, pl, prevL, nextL))
            return seen[v] != 0;
        return !HeadsInside(pl, pv, prevL, nextL) && !HeadsInside(pv, pl, graph.m_Prev[v], graph.m_Next[v]) &&
               sight.Sees(scene, pv);
    };
    SightFrom_s sight;
    sight.Begin(pl, owner[L]);
    for (const auto& [d2, v] : order)
        if (v != L && (pos[v] == pl || sees(v, sight)))
        {
            const double d = std::sqrt(double(d2));
            if (d < dist[v])
            {
                dist[v] = d;
                queue.Lower(v);
            }
        }
}

// Dijkstra's search along the graph's edges, on from what is queued.
void SpreadAlongEdges(const VisGraph& graph, std::vector<double>& dist, CornerQueue& queue)
{
    while (!queue.Empty())
    {
        const uint32_t u = queue.Pop();
        const double d = dist[u];
        for (uint32_t k = graph.m_AdjStart[u]; k < graph.m_AdjStart[u + 1]; ++k)
        {
            const uint32_t v = graph.m_AdjTo[k];
            const double nd = d + graph.m_AdjCost[k];
            if (nd < dist[v])
            {
                dist[v] = nd;
                queue.Lower(v);
            }
        }
    }
}

// The task's landmark's distance to every corner of its region, the last stretch along a line
// the graph leaves out where that is shorter.
void MeasureLandmark(const LandmarkBuild_s& b, LandmarkBuild_s::Task_s& task, const std::vector<int64_t>& radius,
                     const std::vector<const Polygon_s*>& owner, const Scene& scene)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    std::vector<double> dist(b.m_Graph.Size(), INF);
    const uint32_t L = task.m_iLandmark;
    CornerQueue queue(dist);
    dist[L] = 0.0;
    queue.Lower(L);
    SeenFromLandmark(b, L, radius, owner, scene, dist, queue);
    SpreadAlongEdges(b.m_Graph, dist, queue);
    const std::vector<uint32_t>& list = b.m_Members[task.m_iRegion];
    task.m_D.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        const uint32_t v = list[i];
        double d = dist[v];
        for (const auto& [x, f] : b.m_Leaves[v])
            d = std::min(d, f + dist[x]);
        task.m_D[i] = d;
    }
}

// Every task, spread over the threads (each task is independent, so the answer is the same).
void MeasureLandmarks(LandmarkBuild_s& b, const std::vector<int64_t>& radius,
                      const std::vector<const Polygon_s*>& owner, const Scene& scene, int iThreads)
{
    const int n = std::clamp(iThreads, 1, 64);
    if (n == 1)
    {
        for (LandmarkBuild_s::Task_s& task : b.m_Tasks)
            MeasureLandmark(b, task, radius, owner, scene);
        return;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (size_t i = size_t(t); i < b.m_Tasks.size(); i += size_t(n))
                    MeasureLandmark(b, b.m_Tasks[i], radius, owner, scene);
            });
    for (std::thread& t : threads)
        t.join();
}

// One scale for the graph: the largest distance fits in 30 bits. A region some of whose corners
// a landmark does not reach is not 'usable'.
double LandmarkScale(const LandmarkBuild_s& b, std::vector<uint8_t>& usable)
{
    double fMax = 1.0;
    usable.assign(size_t(b.m_Graph.m_iRegionCount), 0);
    for (const LandmarkBuild_s::Task_s& task : b.m_Tasks)
        usable[task.m_iRegion] = 1;
    for (const LandmarkBuild_s::Task_s& task : b.m_Tasks)
        for (double d : task.m_D)
        {
            if (std::isinf(d))
                usable[task.m_iRegion] = 0;
            else
                fMax = std::max(fMax, d);
        }
    int iExp = 0;
    std::frexp(double(1 << 30) / fMax, &iExp);
    return std::ldexp(1.0, std::min(iExp - 1, 24));
}

// Corners at one point: the least of their values (the same distance, rounded apart at most).
void EvenOutSharedPoints(VisGraph& graph)
{
    const size_t V = graph.Size();
    const std::vector<Point_s>& pos = graph.m_Pos;
    const std::vector<int32_t>& region = graph.m_Region;
    std::vector<uint32_t> byPos(V);
    std::iota(byPos.begin(), byPos.end(), 0u);
    std::sort(byPos.begin(), byPos.end(),
              [&](uint32_t a, uint32_t b)
              {
                  const Point_s &p = pos[a], &q = pos[b];
                  return std::tie(p.m_iX, p.m_iY, region[a], a) < std::tie(q.m_iX, q.m_iY, region[b], b);
              });
    for (size_t i = 0; i < V;)
    {
        size_t e = i + 1;
        while (e < V && pos[byPos[e]] == pos[byPos[i]] && region[byPos[e]] == region[byPos[i]])
            ++e;
        for (int j = 0; j < VisGraph::LANDMARKS && e - i > 1; ++j)
        {
            int32_t least = INT32_MAX;
            for (size_t k = i; k < e; ++k)
                least = std::min(least, graph.m_Land[byPos[k]].m_D[j]);
            for (size_t k = i; k < e; ++k)
                graph.m_Land[byPos[k]].m_D[j] = least;
        }
        i = e;
    }
}

// The range of each column over each grid cell (over all its corners, whatever their region: a
// wider range only loosens the bound).
void BuildCellRanges(VisGraph& graph)
{
    const int iCols = graph.GridCols(), iRows = graph.GridRows();
    const size_t iCells = size_t(iCols) * size_t(iRows);
    VisGraph::Land_s low, high;
    std::fill(std::begin(low.m_D), std::end(low.m_D), INT32_MAX);
    std::fill(std::begin(high.m_D), std::end(high.m_D), INT32_MIN);
    graph.m_CellLandLow.assign(iCells, low);
    graph.m_CellLandHigh.assign(iCells, high);
    for (int row = 0; row < iRows; ++row)
        for (int col = 0; col < iCols; ++col)
        {
            const size_t cell = graph.GridCellIndex(col, row);
            for (const uint32_t* it = graph.GridCellBegin(col, row); it != graph.GridCellEnd(col, row); ++it)
                for (int j = 0; j < VisGraph::LANDMARKS; ++j)
                {
                    const int32_t d = graph.m_Land[*it].m_D[j];
                    graph.m_CellLandLow[cell].m_D[j] = std::min(graph.m_CellLandLow[cell].m_D[j], d);
                    graph.m_CellLandHigh[cell].m_D[j] = std::max(graph.m_CellLandHigh[cell].m_D[j], d);
                }
        }
}
} // namespace

// Landmarks sit on the edge of their region, where they lie behind one end of most queries:
// the corners nearest to sixteen points spread along the region's bounding box. A corner's
// distance to a landmark is the length of the shortest way over free ground; its last stretch
// may leave the corner along any line, so besides the graph's edges (tangent at both ends) it
// may take a line tangent at the far end only, and the landmark reaches what it sees directly.
// Distances then obey the triangle inequality through any free point, which the search's
// bounds rely on. Each landmark is one independent task for the preparation threads.
void VisGraph::BuildLandmarks(const std::vector<std::vector<std::pair<uint32_t, bool>>>& lopsided,
                              const std::vector<int64_t>& radius, const std::vector<const Polygon_s*>& owner,
                              const Scene& scene, int iThreads)
{
    m_Land.clear();
    m_CellLandLow.clear();
    m_CellLandHigh.clear();
    m_RegionLand.assign(size_t(m_iRegionCount), 0);
    m_fLandScale = 0.0;
    LandmarkBuild_s build(*this, lopsided);
    ChooseLandmarks(build);
    if (build.m_Tasks.empty())
        return;
    MeasureLandmarks(build, radius, owner, scene, iThreads);
    std::vector<uint8_t> usable;
    const double fScale = LandmarkScale(build, usable);
    // Below that the rounding would eat too much of the bound.
    if (fScale < 64.0)
        return;
    m_fLandScale = fScale;
    m_Land.assign(Size(), Land_s{});
    for (const LandmarkBuild_s::Task_s& task : build.m_Tasks)
    {
        if (!usable[task.m_iRegion])
            continue;
        m_RegionLand[task.m_iRegion] = 1;
        const std::vector<uint32_t>& list = build.m_Members[task.m_iRegion];
        for (size_t i = 0; i < list.size(); ++i)
            m_Land[list[i]].m_D[task.m_iSlot] = int32_t(std::llround(task.m_D[i] * fScale));
    }
    EvenOutSharedPoints(*this);
    BuildCellRanges(*this);
}

} // namespace Navigation
