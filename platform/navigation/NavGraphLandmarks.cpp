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
    const size_t V = m_Pos.size();
    constexpr size_t MIN_REGION = 64;
    std::vector<std::vector<uint32_t>> members(static_cast<size_t>(m_iRegionCount));
    for (uint32_t u = 0; u < V; ++u)
        members[size_t(m_Region[u])].push_back(u);
    // Lines a way may leave a corner by that the graph leaves out, with their lengths (worked out
    // once for all the landmarks); and, both ways, the pairs such a line joins.
    std::vector<std::vector<std::pair<uint32_t, double>>> leaves(V);
    std::vector<std::vector<uint32_t>> seenOneEnd(V);
    for (uint32_t u = 0; u < V; ++u)
        for (const auto& [w, bAtW] : lopsided[u])
        {
            const double f = Distance(m_Pos[u], m_Pos[w]);
            if (bAtW)
                leaves[u].push_back({w, f});
            else
                leaves[w].push_back({u, f});
            seenOneEnd[u].push_back(w);
            seenOneEnd[w].push_back(u);
        }
    struct Task_s
    {
        uint32_t m_iRegion, m_iSlot, m_iLandmark;
        std::vector<double> m_D; // by position in the region's list
    };
    std::vector<Task_s> tasks;
    for (uint32_t r = 0; r < uint32_t(m_iRegionCount); ++r)
    {
        const std::vector<uint32_t>& list = members[r];
        if (list.size() < MIN_REGION)
            continue;
        Bounds_s b;
        for (uint32_t u : list)
            b.Add(m_Pos[u]);
        const double w = double(b.m_iMaxX) - b.m_iMinX, h = double(b.m_iMaxY) - b.m_iMinY;
        for (uint32_t j = 0; j < uint32_t(LANDMARKS); ++j)
        {
            // Counter-clockwise along the box from its lower left corner.
            double t = 2.0 * (w + h) * double(j) / double(LANDMARKS);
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
            const Point_s target{int32_t(std::lround(x)), int32_t(std::lround(y))};
            uint32_t iBest = list[0];
            for (uint32_t u : list)
                if (DistanceSquared(m_Pos[u], target) < DistanceSquared(m_Pos[iBest], target))
                    iBest = u;
            tasks.push_back({r, j, iBest, {}});
        }
    }
    if (tasks.empty())
        return;
    auto run = [&](Task_s& task)
    {
        constexpr double INF = std::numeric_limits<double>::infinity();
        std::vector<double> dist(V, INF);
        const uint32_t L = task.m_iLandmark;
        const Point_s& pl = m_Pos[L];
        // What the landmark sees, nearest first.
        std::vector<uint32_t> cand;
        VerticesNear(pl, radius[L], cand, false);
        std::vector<std::pair<int64_t, uint32_t>> order;
        for (uint32_t v : cand)
        {
            const int64_t d2 = DistanceSquared(pl, m_Pos[v]);
            if (m_Region[v] == m_Region[L] && (radius[v] < 0 || d2 <= radius[v]))
                order.push_back({d2, v});
        }
        std::sort(order.begin(), order.end());
        // Every line tangent at one end at least was tried when the edges were found: what the
        // landmark sees along those is known, and only the other lines are looked along.
        std::vector<uint8_t> seen(V, 0);
        for (uint32_t k = m_AdjStart[L]; k < m_AdjStart[L + 1]; ++k)
            seen[m_AdjTo[k]] = 1;
        for (uint32_t w : seenOneEnd[L])
            seen[w] = 1;
        const Point_s& prevL = m_Prev[L];
        const Point_s& nextL = m_Next[L];
        auto sees = [&](uint32_t v, SightFrom_s& sight)
        {
            const Point_s& pv = m_Pos[v];
            if (IsTangentAt(pl, pv, m_Prev[v], m_Next[v]) || IsTangentAt(pv, pl, prevL, nextL))
                return seen[v] != 0;
            return !HeadsInside(pl, pv, prevL, nextL) && !HeadsInside(pv, pl, m_Prev[v], m_Next[v]) &&
                   sight.Sees(scene, pv);
        };
        SightFrom_s sight;
        sight.Begin(pl, owner[L]);
        CornerQueue queue(dist);
        dist[L] = 0.0;
        queue.Lower(L);
        for (const auto& [d2, v] : order)
            if (v != L && (m_Pos[v] == pl || sees(v, sight)))
            {
                const double d = std::sqrt(double(d2));
                if (d < dist[v])
                {
                    dist[v] = d;
                    queue.Lower(v);
                }
            }
        while (!queue.Empty())
        {
            const uint32_t u = queue.Pop();
            const double d = dist[u];
            for (uint32_t k = m_AdjStart[u]; k < m_AdjStart[u + 1]; ++k)
            {
                const uint32_t v = m_AdjTo[k];
                const double nd = d + m_AdjCost[k];
                if (nd < dist[v])
                {
                    dist[v] = nd;
                    queue.Lower(v);
                }
            }
        }
        const std::vector<uint32_t>& list = members[task.m_iRegion];
        task.m_D.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            const uint32_t v = list[i];
            double d = dist[v];
            for (const auto& [x, f] : leaves[v])
                d = std::min(d, f + dist[x]);
            task.m_D[i] = d;
        }
    };
    const int n = std::clamp(iThreads, 1, 64);
    if (n == 1)
        for (Task_s& task : tasks)
            run(task);
    else
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back(
                [&, t]
                {
                    for (size_t i = size_t(t); i < tasks.size(); i += size_t(n))
                        run(tasks[i]);
                });
        for (std::thread& t : threads)
            t.join();
    }
    // One scale for the graph: the largest distance fits in 30 bits.
    double fMax = 1.0;
    std::vector<uint8_t> usable(size_t(m_iRegionCount), 0);
    for (const Task_s& task : tasks)
        usable[task.m_iRegion] = 1;
    for (const Task_s& task : tasks)
        for (double d : task.m_D)
        {
            if (std::isinf(d))
                usable[task.m_iRegion] = 0;
            else
                fMax = std::max(fMax, d);
        }
    int iExp = 0;
    std::frexp(double(1 << 30) / fMax, &iExp);
    const double fScale = std::ldexp(1.0, std::min(iExp - 1, 24));
    // Below that the rounding would eat too much of the bound.
    if (fScale < 64.0)
        return;
    m_fLandScale = fScale;
    m_Land.assign(V, Land_s{});
    for (const Task_s& task : tasks)
    {
        if (!usable[task.m_iRegion])
            continue;
        m_RegionLand[task.m_iRegion] = 1;
        const std::vector<uint32_t>& list = members[task.m_iRegion];
        for (size_t i = 0; i < list.size(); ++i)
            m_Land[list[i]].m_D[task.m_iSlot] = int32_t(std::llround(task.m_D[i] * fScale));
    }
    // Corners at one point: the least of their values (the same distance, rounded apart at most).
    // Then the range of each column over each grid cell (over all its corners, whatever their
    // region: a wider range only loosens the bound).
    std::vector<uint32_t> byPos(V);
    std::iota(byPos.begin(), byPos.end(), 0u);
    std::sort(byPos.begin(), byPos.end(),
              [&](uint32_t a, uint32_t b)
              {
                  const Point_s &p = m_Pos[a], &q = m_Pos[b];
                  return std::tie(p.m_iX, p.m_iY, m_Region[a], a) < std::tie(q.m_iX, q.m_iY, m_Region[b], b);
              });
    for (size_t i = 0; i < V;)
    {
        size_t e = i + 1;
        while (e < V && m_Pos[byPos[e]] == m_Pos[byPos[i]] && m_Region[byPos[e]] == m_Region[byPos[i]])
            ++e;
        for (int j = 0; j < LANDMARKS && e - i > 1; ++j)
        {
            int32_t least = INT32_MAX;
            for (size_t k = i; k < e; ++k)
                least = std::min(least, m_Land[byPos[k]].m_D[j]);
            for (size_t k = i; k < e; ++k)
                m_Land[byPos[k]].m_D[j] = least;
        }
        i = e;
    }
    const size_t iCells = size_t(m_iCols) * size_t(m_iRows);
    Land_s low, high;
    std::fill(std::begin(low.m_D), std::end(low.m_D), INT32_MAX);
    std::fill(std::begin(high.m_D), std::end(high.m_D), INT32_MIN);
    m_CellLandLow.assign(iCells, low);
    m_CellLandHigh.assign(iCells, high);
    for (size_t cell = 0; cell < iCells; ++cell)
        for (uint32_t k = m_CellStart[cell]; k < m_CellStart[cell + 1]; ++k)
            for (int j = 0; j < LANDMARKS; ++j)
            {
                const int32_t d = m_Land[m_CellItems[k]].m_D[j];
                m_CellLandLow[cell].m_D[j] = std::min(m_CellLandLow[cell].m_D[j], d);
                m_CellLandHigh[cell].m_D[j] = std::max(m_CellLandHigh[cell].m_D[j], d);
            }
}

} // namespace Navigation
