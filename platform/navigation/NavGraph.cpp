// The visibility graph built from scratch: its corners and their grid, the lines between them
// spread over the preparation threads, the rows and regions they make, and a point's region.

#include "navigation/NavGrid.h"
#include "navigation/NavLayer.h"
#include "navigation/NavSight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace Navigation
{
namespace
{
// Per-thread scratch of the hot loops, reached through a call the compiler cannot see into: a
// thread-local object named in a loop of a shared library costs a lookup at nearly every use.
struct EdgeScratch_s
{
    std::vector<LineCandidate_s> m_Order;
    SightFrom_s m_Sight;
};
[[gnu::noinline]] EdgeScratch_s& EdgeScratch()
{
    thread_local EdgeScratch_s scratch;
    return scratch;
}
[[gnu::noinline]] SightFrom_s& RegionSight()
{
    thread_local SightFrom_s sight;
    return sight;
}
} // namespace

void VisGraph::BuildVertexGrid()
{
    m_Bounds = Bounds_s();
    for (const Point_s& p : m_Pos)
        m_Bounds.Add(p);
    m_CellStart.clear();
    m_CellItems.clear();
    if (m_Pos.empty())
    {
        m_iCols = m_iRows = 0;
        return;
    }
    m_iCellSize = ChooseCellSize(m_Bounds, (m_Pos.size() + 15) / 16);
    m_iCols = int((int64_t(m_Bounds.m_iMaxX) - m_Bounds.m_iMinX) / m_iCellSize + 1);
    m_iRows = int((int64_t(m_Bounds.m_iMaxY) - m_Bounds.m_iMinY) / m_iCellSize + 1);
    auto cellOf = [&](const Point_s& p)
    {
        return size_t((int64_t(p.m_iY) - m_Bounds.m_iMinY) / m_iCellSize) * size_t(m_iCols) +
               size_t((int64_t(p.m_iX) - m_Bounds.m_iMinX) / m_iCellSize);
    };
    std::vector<uint32_t> counts(size_t(m_iCols) * size_t(m_iRows) + 1, 0);
    for (const Point_s& p : m_Pos)
        ++counts[cellOf(p)];
    m_CellStart.assign(counts.size(), 0);
    for (size_t i = 1; i < counts.size(); ++i)
        m_CellStart[i] = m_CellStart[i - 1] + counts[i - 1];
    m_CellItems.resize(m_Pos.size());
    std::vector<uint32_t> fill(m_CellStart.begin(), m_CellStart.end() - 1);
    for (uint32_t i = 0; i < m_Pos.size(); ++i)
        m_CellItems[fill[cellOf(m_Pos[i])]++] = i;
}

int VisGraph::GridColOf(int32_t x) const
{
    return ClampCell((int64_t(x) - m_Bounds.m_iMinX) / m_iCellSize, m_iCols);
}

int VisGraph::GridRowOf(int32_t y) const
{
    return ClampCell((int64_t(y) - m_Bounds.m_iMinY) / m_iCellSize, m_iRows);
}

void VisGraph::VerticesNear(const Point_s& p, int64_t r2, std::vector<uint32_t>& out, bool bSorted) const
{
    out.clear();
    if (r2 < 0)
    {
        out.resize(m_Pos.size());
        std::iota(out.begin(), out.end(), 0u);
        return;
    }
    if (m_Pos.empty())
        return;
    const int64_t r = int64_t(std::ceil(std::sqrt(double(r2)))) + 1;
    const int64_t x0 = int64_t(p.m_iX) - r, x1 = int64_t(p.m_iX) + r;
    const int64_t y0 = int64_t(p.m_iY) - r, y1 = int64_t(p.m_iY) + r;
    if (x1 < m_Bounds.m_iMinX || x0 > m_Bounds.m_iMaxX || y1 < m_Bounds.m_iMinY || y0 > m_Bounds.m_iMaxY)
        return;
    const int c0 = ClampCell((x0 - m_Bounds.m_iMinX) / m_iCellSize, m_iCols);
    const int c1 = ClampCell((x1 - m_Bounds.m_iMinX) / m_iCellSize, m_iCols);
    const int rr0 = ClampCell((y0 - m_Bounds.m_iMinY) / m_iCellSize, m_iRows);
    const int rr1 = ClampCell((y1 - m_Bounds.m_iMinY) / m_iCellSize, m_iRows);
    for (int rr = rr0; rr <= rr1; ++rr)
        for (int c = c0; c <= c1; ++c)
        {
            const size_t cell = size_t(rr) * size_t(m_iCols) + size_t(c);
            for (uint32_t k = m_CellStart[cell]; k < m_CellStart[cell + 1]; ++k)
                if (DistanceSquared(p, m_Pos[m_CellItems[k]]) <= r2)
                    out.push_back(m_CellItems[k]);
        }
    if (bSorted)
        std::sort(out.begin(), out.end());
}

void VisGraph::CollectVertices(const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
                               const std::function<bool(const Point_s&)>& onMesh, std::vector<const Polygon_s*>& owner,
                               std::vector<uint32_t>& arrival, std::vector<uint32_t>& sameAs)
{
    m_Pos.clear();
    m_Prev.clear();
    m_Next.clear();
    m_SourcePoly.clear();
    m_SourceCorner.clear();
    owner.clear();
    uint32_t iPoly = 0;
    for (const std::vector<Polygon_s>* list : polyLists)
        for (const Polygon_s& poly : *list)
        {
            const size_t n = poly.m_Corners.size();
            for (size_t i = 0; i < n; ++i)
            {
                const Point_s& c = poly.m_Corners[i];
                if (!onMesh(c) || scene.PointBlocked(c))
                    continue;
                m_Pos.push_back(c);
                m_Prev.push_back(poly.m_Corners[(i + n - 1) % n]);
                m_Next.push_back(poly.m_Corners[(i + 1) % n]);
                m_SourcePoly.push_back(iPoly);
                m_SourceCorner.push_back(uint32_t(i));
                owner.push_back(&poly);
            }
            ++iPoly;
        }
    // Corners are numbered along a curve through the plane (then by the order they came in), so
    // corners near each other lie near each other in memory: a search spreads through the plane
    // and then touches few cache lines.
    arrival.resize(m_Pos.size());
    std::iota(arrival.begin(), arrival.end(), 0u);
    {
        Bounds_s b;
        for (const Point_s& p : m_Pos)
            b.Add(p);
        const int64_t span =
            std::max<int64_t>({int64_t(b.m_iMaxX) - b.m_iMinX, int64_t(b.m_iMaxY) - b.m_iMinY, int64_t(1)});
        auto spread = [](uint64_t v)
        {
            v &= 0xffff;
            v = (v | (v << 8)) & 0x00ff00ff;
            v = (v | (v << 4)) & 0x0f0f0f0f;
            v = (v | (v << 2)) & 0x33333333;
            v = (v | (v << 1)) & 0x55555555;
            return v;
        };
        std::vector<uint64_t> code(m_Pos.size());
        for (size_t i = 0; i < m_Pos.size(); ++i)
        {
            const uint64_t qx = uint64_t((int64_t(m_Pos[i].m_iX) - b.m_iMinX) * 65535 / span);
            const uint64_t qy = uint64_t((int64_t(m_Pos[i].m_iY) - b.m_iMinY) * 65535 / span);
            code[i] = spread(qx) | (spread(qy) << 1);
        }
        std::sort(arrival.begin(), arrival.end(),
                  [&](uint32_t x, uint32_t y) { return code[x] != code[y] ? code[x] < code[y] : x < y; });
        auto permute = [&](std::vector<Point_s>& v)
        {
            std::vector<Point_s> out(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                out[i] = v[arrival[i]];
            v.swap(out);
        };
        permute(m_Pos);
        permute(m_Prev);
        permute(m_Next);
        auto permute32 = [&](std::vector<uint32_t>& v)
        {
            std::vector<uint32_t> out(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                out[i] = v[arrival[i]];
            v.swap(out);
        };
        permute32(m_SourcePoly);
        permute32(m_SourceCorner);
        std::vector<const Polygon_s*> out(owner.size());
        for (size_t i = 0; i < owner.size(); ++i)
            out[i] = owner[arrival[i]];
        owner.swap(out);
    }
    BuildVertexGrid();
    // The first corner at each corner's point: the bound on what a point sees is worked out once.
    sameAs.clear();
    {
        std::vector<uint32_t> order(m_Pos.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b)
                  {
                      const Point_s &p = m_Pos[a], &q = m_Pos[b];
                      return p.m_iX != q.m_iX ? p.m_iX < q.m_iX
                                              : (p.m_iY != q.m_iY ? p.m_iY < q.m_iY : a < b);
                  });
        m_Shared.assign(m_Pos.size(), 0);
        sameAs.resize(m_Pos.size());
        for (size_t i = 0; i < order.size(); ++i)
        {
            sameAs[order[i]] = order[i];
            if (i > 0 && m_Pos[order[i]] == m_Pos[order[i - 1]])
            {
                m_Shared[order[i]] = m_Shared[order[i - 1]] = 1;
                sameAs[order[i]] = sameAs[order[i - 1]];
            }
        }
    }
}

void VisGraph::Build(const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
                     const std::function<bool(const Point_s&)>& onMesh, int iThreads)
{
    std::vector<const Polygon_s*> owner; // each corner's polygon
    std::vector<uint32_t> arrival, sameAs;
    CollectVertices(polyLists, scene, onMesh, owner, arrival, sameAs);

    // Every edge is looked for once, from its lower end: a pair can see each other only when each
    // lies within the other's visibility bound.
    const size_t V = m_Pos.size();
    std::vector<int64_t> radius(V);
    std::vector<std::vector<uint32_t>> higher(V);
    // Pairs that see each other along a line tangent at one end only, with the end it is tangent
    // at: no path bends at the other end, but a path may start there.
    std::vector<std::vector<std::pair<uint32_t, bool>>> lopsided(V);
    auto forEachVertex = [&](auto&& f)
    {
        const int n = (iThreads <= 1 || V < 64) ? 1 : std::clamp(iThreads, 1, 64);
        if (n == 1)
        {
            for (size_t u = 0; u < V; ++u)
                f(u);
            return;
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back(
                [&, t]
                {
                    for (size_t u = size_t(t); u < V; u += size_t(n))
                        f(u);
                });
        for (std::thread& t : threads)
            t.join();
    };
    forEachVertex(
        [&](size_t u)
        {
            if (sameAs[u] == u)
                radius[u] = scene.VisibilityRadiusSquared(m_Pos[u]);
        });
    for (size_t u = 0; u < V; ++u)
        radius[u] = radius[sameAs[u]];
    forEachVertex(
        [&](size_t u)
        {
            EdgeScratch_s& scratch = EdgeScratch();
            SearchLinesFrom(*this, uint32_t(u), radius, owner[u], scene, true, scratch.m_Order, scratch.m_Sight,
                            [](const Bounds_s&) { return true; }, [](uint32_t) { return true; },
                            [&](uint32_t w, bool bAtU, bool bAtW)
                            {
                                if (bAtU && bAtW)
                                    higher[u].push_back(w);
                                else
                                    lopsided[u].push_back({w, bAtW});
                            });
            std::sort(higher[u].begin(), higher[u].end());
        });
    Finish(higher, lopsided, std::move(radius), owner, arrival, scene, iThreads);
}

void VisGraph::Finish(const std::vector<std::vector<uint32_t>>& higher,
                      const std::vector<std::vector<std::pair<uint32_t, bool>>>& lopsided, std::vector<int64_t> radius,
                      const std::vector<const Polygon_s*>& owner, const std::vector<uint32_t>& arrival,
                      const Scene& scene, int iThreads)
{
    const size_t V = m_Pos.size();
    m_AdjStart.assign(V + 1, 0);
    for (size_t u = 0; u < V; ++u)
        for (uint32_t w : higher[u])
        {
            ++m_AdjStart[u + 1];
            ++m_AdjStart[w + 1];
        }
    for (size_t u = 0; u < V; ++u)
        m_AdjStart[u + 1] += m_AdjStart[u];
    m_AdjTo.resize(m_AdjStart[V]);
    m_AdjCost.resize(m_AdjStart[V]);
    m_AdjPos.resize(m_AdjStart[V]);
    // Filling lower ends first keeps every row ascending: a row's lower neighbours are added
    // while the loop passes them, its higher ones when it reaches the row itself.
    std::vector<uint32_t> fill(m_AdjStart.begin(), m_AdjStart.end() - 1);
    for (size_t u = 0; u < V; ++u)
        for (uint32_t w : higher[u])
        {
            const double f = Distance(m_Pos[u], m_Pos[w]);
            m_AdjTo[fill[u]] = w;
            m_AdjPos[fill[u]] = m_Pos[w];
            m_AdjCost[fill[u]++] = f;
            m_AdjTo[fill[w]] = uint32_t(u);
            m_AdjPos[fill[w]] = m_Pos[u];
            m_AdjCost[fill[w]++] = f;
        }

    // Connected regions: union by lowest index so the numbering is canonical.
    std::vector<uint32_t> parent(V);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](uint32_t x)
    {
        while (parent[x] != x)
        {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    for (uint32_t u = 0; u < V; ++u)
        for (uint32_t k = m_AdjStart[u]; k < m_AdjStart[u + 1]; ++k)
        {
            const uint32_t a = find(u), b = find(m_AdjTo[k]);
            if (a != b)
                parent[std::max(a, b)] = std::min(a, b);
        }
    // The edges above are tangent at both ends, as paths between two bends need; but a corner may
    // see the rest of its ground only along lines that cut its own obstacle (a corner of a
    // rectangle whose neighbours are buried in others), and then the edges leave it in a cluster
    // apart. Any two corners that see each other share a region. The lines tangent at one end
    // only were all tried above and join their ends here; a line tangent at neither end is left,
    // and every such line that joins two clusters has an end outside the largest one, so only
    // those corners look again, and only along such lines.
    for (uint32_t u = 0; u < V; ++u)
        for (const auto& [w, bAtW] : lopsided[u])
        {
            (void)bAtW;
            const uint32_t a = find(u), b = find(w);
            if (a != b)
                parent[std::max(a, b)] = std::min(a, b);
        }
    {
        std::vector<uint32_t> size(V, 0);
        for (uint32_t u = 0; u < V; ++u)
            ++size[find(u)];
        uint32_t iLargest = 0;
        for (uint32_t u = 0; u < V; ++u)
            if (size[u] > size[iLargest])
                iLargest = u;
        std::vector<uint8_t> outside(V, 0);
        for (uint32_t u = 0; u < V; ++u)
            outside[u] = find(u) != iLargest;
        std::vector<uint32_t> cand;
        std::vector<std::pair<int64_t, uint32_t>> order;
        SightFrom_s sight;
        for (uint32_t u = 0; u < V; ++u)
        {
            if (!outside[u])
                continue;
            const Point_s& pu = m_Pos[u];
            if (radius[u] >= 0)
                VerticesNear(pu, radius[u], cand, false);
            else
            {
                cand.resize(V);
                std::iota(cand.begin(), cand.end(), 0u);
            }
            order.clear();
            for (uint32_t w : cand)
            {
                const int64_t d2 = DistanceSquared(pu, m_Pos[w]);
                const Point_s& pw = m_Pos[w];
                if (w != u && (radius[w] < 0 || d2 <= radius[w]) && find(u) != find(w) &&
                    !IsTangentAt(pu, pw, m_Prev[w], m_Next[w]) &&
                    !IsTangentAt(pw, pu, m_Prev[u], m_Next[u]) &&
                    !HeadsInside(pu, pw, m_Prev[u], m_Next[u]) && !HeadsInside(pw, pu, m_Prev[w], m_Next[w]))
                    order.push_back({d2, w});
            }
            std::sort(order.begin(), order.end());
            sight.Begin(pu, owner[u]);
            for (const auto& [d2, w] : order)
            {
                const uint32_t a = find(u), b = find(w);
                if (a != b && sight.Sees(scene, m_Pos[w]))
                    parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    // Regions are numbered in the order of their first corner as the corners came in.
    {
        std::vector<uint32_t> first(V, UINT32_MAX);
        for (uint32_t u = 0; u < V; ++u)
            first[find(u)] = std::min(first[find(u)], arrival[u]);
        std::vector<uint32_t> roots;
        for (uint32_t u = 0; u < V; ++u)
            if (find(u) == u)
                roots.push_back(u);
        std::sort(roots.begin(), roots.end(), [&](uint32_t x, uint32_t y) { return first[x] < first[y]; });
        std::vector<int32_t> number(V, -1);
        for (size_t i = 0; i < roots.size(); ++i)
            number[roots[i]] = int32_t(i);
        m_Region.assign(V, -1);
        for (uint32_t u = 0; u < V; ++u)
            m_Region[u] = number[find(u)];
        m_iRegionCount = int32_t(roots.size());
    }

    BuildPockets(scene);
    BuildLandmarks(lopsided, radius, owner, scene, iThreads);

    // Rows in angle order around their vertex, so a search bending at a corner walks only the
    // neighbours on the side it may turn to.
    std::vector<uint32_t> order;
    std::vector<uint32_t> to;
    std::vector<double> cost;
    std::vector<Point_s> pos;
    for (uint32_t u = 0; u < V; ++u)
    {
        const uint32_t k0 = m_AdjStart[u], n = m_AdjStart[u + 1] - k0;
        order.resize(n);
        std::iota(order.begin(), order.end(), k0);
        const Point_s& pu = m_Pos[u];
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b)
                  {
                      const int64_t ax = int64_t(m_AdjPos[a].m_iX) - pu.m_iX,
                                    ay = int64_t(m_AdjPos[a].m_iY) - pu.m_iY;
                      const int64_t bx = int64_t(m_AdjPos[b].m_iX) - pu.m_iX,
                                    by = int64_t(m_AdjPos[b].m_iY) - pu.m_iY;
                      const int ha = AngleHalf(ax, ay), hb = AngleHalf(bx, by);
                      if (ha != hb)
                          return ha < hb;
                      const int64_t t = ha < 0 ? 0 : CrossVec(ax, ay, bx, by);
                      if (t != 0)
                          return t > 0;
                      return m_AdjTo[a] < m_AdjTo[b];
                  });
        to.resize(n);
        cost.resize(n);
        pos.resize(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            to[i] = m_AdjTo[order[i]];
            cost[i] = m_AdjCost[order[i]];
            pos[i] = m_AdjPos[order[i]];
        }
        std::copy(to.begin(), to.end(), m_AdjTo.begin() + k0);
        std::copy(cost.begin(), cost.end(), m_AdjCost.begin() + k0);
        std::copy(pos.begin(), pos.end(), m_AdjPos.begin() + k0);
    }

    m_Corners.resize(V);
    for (uint32_t u = 0; u < V; ++u)
        m_Corners[u] =
            Corner_s{m_Pos[u], m_Prev[u], m_Next[u], m_AdjStart[u], m_AdjStart[u + 1], m_Shared[u]};
    m_Steps.resize(m_AdjTo.size());
    for (size_t k = 0; k < m_AdjTo.size(); ++k)
        m_Steps[k] = Step_s{m_AdjPos[k], m_AdjTo[k], m_AdjCost[k]};

    // Kept for an update of this graph after a change; in vertex order, so that a graph has one
    // list whichever way it was built.
    m_Radius = std::move(radius);
    m_OneEnd.clear();
    for (uint32_t u = 0; u < V; ++u)
    {
        const size_t iFirst = m_OneEnd.size();
        for (const auto& [w, bAtW] : lopsided[u])
            m_OneEnd.push_back({u, w, bAtW});
        std::sort(m_OneEnd.begin() + std::ptrdiff_t(iFirst), m_OneEnd.end(),
                  [](const OneEnd_s& a, const OneEnd_s& b) { return a.m_iHigh < b.m_iHigh; });
    }
}

int32_t VisGraph::RegionOf(const Point_s& p, const Scene& scene, uint32_t* pSeen) const
{
    uint32_t iSeenLocal = UINT32_MAX;
    uint32_t& iSeen = pSeen ? *pSeen : iSeenLocal;
    iSeen = UINT32_MAX;
    if (const int32_t iPocket = PocketRegion(p); iPocket >= 0)
        return iPocket;
    if (m_Pos.empty())
        return -1;
    // Every corner a point sees is in its region, so the first one found answers: the nearest
    // corner of the point's own cell is the likeliest, then the cells ring by ring. A point
    // hemmed in by obstacles tries many lines: each obstacle found in the way is remembered
    // with its shadow, and cells wholly in one are passed over.
    SightFrom_s& sight = RegionSight();
    sight.Begin(p);
    const int c0 = GridColOf(p.m_iX), r0 = GridRowOf(p.m_iY);
    uint32_t iNearest = UINT32_MAX;
    int64_t iNearestD2 = 0;
    for (const uint32_t* it = GridCellBegin(c0, r0); it != GridCellEnd(c0, r0); ++it)
        if (const int64_t d2 = DistanceSquared(p, m_Pos[*it]); iNearest == UINT32_MAX || d2 < iNearestD2)
        {
            iNearest = *it;
            iNearestD2 = d2;
        }
    if (iNearest != UINT32_MAX && sight.Sees(scene, m_Pos[iNearest]))
    {
        iSeen = iNearest;
        return m_Region[iNearest];
    }
    const int iRings = std::max({c0, r0, m_iCols - 1 - c0, m_iRows - 1 - r0});
    for (int k = 0; k <= iRings; ++k)
        for (int r = std::max(r0 - k, 0); r <= std::min(r0 + k, m_iRows - 1); ++r)
        {
            const bool bEdgeRow = r == r0 - k || r == r0 + k;
            for (int c = std::max(c0 - k, 0); c <= std::min(c0 + k, m_iCols - 1); ++c)
            {
                if ((!bEdgeRow && c != c0 - k && c != c0 + k) || GridCellBegin(c, r) == GridCellEnd(c, r) ||
                    sight.BoxHidden(GridCellBox(c, r)))
                    continue;
                for (const uint32_t* it = GridCellBegin(c, r); it != GridCellEnd(c, r); ++it)
                    if (*it != iNearest && sight.Sees(scene, m_Pos[*it]))
                    {
                        iSeen = *it;
                        return m_Region[*it];
                    }
            }
        }
    return -1;
}
} // namespace Navigation
