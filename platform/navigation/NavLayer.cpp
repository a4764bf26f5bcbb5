#include "navigation/NavLayer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

namespace Navigation
{
namespace
{
// Grid cells are sized so that each holds about one or two polygons, within limits that keep
// the cell tables small for sparse layers and the cells useful for dense ones.
constexpr int MAX_GRID_SIDE = 1024;
constexpr int32_t MIN_CELL_SIZE = 64;

int32_t ChooseCellSize(const Bounds_s& b, size_t iItems)
{
    const double w = double(b.m_iMaxX) - b.m_iMinX + 1.0;
    const double h = double(b.m_iMaxY) - b.m_iMinY + 1.0;
    double cell = std::sqrt(w * h / double(std::max<size_t>(iItems, 1)));
    cell = std::max(cell, double(MIN_CELL_SIZE));
    cell = std::max(cell, std::max(w, h) / MAX_GRID_SIDE + 1.0);
    return int32_t(std::min(cell, double(COORD_LIMIT) * 4.0));
}

int ClampCell(int64_t v, int n)
{
    return int(std::clamp<int64_t>(v, 0, n - 1));
}
} // namespace

void Layer::Build(std::vector<Polygon_s> polys)
{
    m_Polys = std::move(polys);
    m_Bounds = Bounds_s();
    for (const Polygon_s& p : m_Polys)
        m_Bounds.Add(p.m_Bounds);
    m_CellStart.clear();
    m_CellItems.clear();
    if (m_Polys.empty())
    {
        m_iCols = m_iRows = 0;
        return;
    }
    m_iCellSize = ChooseCellSize(m_Bounds, m_Polys.size());
    m_iCols = int((int64_t(m_Bounds.m_iMaxX) - m_Bounds.m_iMinX) / m_iCellSize + 1);
    m_iRows = int((int64_t(m_Bounds.m_iMaxY) - m_Bounds.m_iMinY) / m_iCellSize + 1);
    std::vector<uint32_t> counts(size_t(m_iCols) * size_t(m_iRows) + 1, 0);
    for (const Polygon_s& p : m_Polys)
        for (int r = CellY(p.m_Bounds.m_iMinY); r <= CellY(p.m_Bounds.m_iMaxY); ++r)
            for (int c = CellX(p.m_Bounds.m_iMinX); c <= CellX(p.m_Bounds.m_iMaxX); ++c)
                ++counts[size_t(r) * size_t(m_iCols) + size_t(c)];
    m_CellStart.assign(counts.size(), 0);
    for (size_t i = 1; i < counts.size(); ++i)
        m_CellStart[i] = m_CellStart[i - 1] + counts[i - 1];
    m_CellItems.resize(m_CellStart.back());
    std::vector<uint32_t> fill(m_CellStart.begin(), m_CellStart.end() - 1);
    for (uint32_t i = 0; i < m_Polys.size(); ++i)
    {
        const Polygon_s& p = m_Polys[i];
        for (int r = CellY(p.m_Bounds.m_iMinY); r <= CellY(p.m_Bounds.m_iMaxY); ++r)
            for (int c = CellX(p.m_Bounds.m_iMinX); c <= CellX(p.m_Bounds.m_iMaxX); ++c)
                m_CellItems[fill[size_t(r) * size_t(m_iCols) + size_t(c)]++] = i;
    }
}

int Layer::CellX(int32_t x) const
{
    return ClampCell((int64_t(x) - m_Bounds.m_iMinX) / m_iCellSize, m_iCols);
}

int Layer::CellY(int32_t y) const
{
    return ClampCell((int64_t(y) - m_Bounds.m_iMinY) / m_iCellSize, m_iRows);
}

const Polygon_s* Layer::PointBlocker(const Point_s& p) const
{
    if (m_Polys.empty() || !m_Bounds.Contains(p))
        return nullptr;
    const size_t cell = size_t(CellY(p.m_iY)) * size_t(m_iCols) + size_t(CellX(p.m_iX));
    for (uint32_t k = m_CellStart[cell]; k < m_CellStart[cell + 1]; ++k)
        if (PointInside(m_Polys[m_CellItems[k]], p))
            return &m_Polys[m_CellItems[k]];
    return nullptr;
}

void Layer::RowColumns(const Point_s& a, const Point_s& b, int r, int& cs, int& ce) const
{
    // The x range of the segment within the row's y band, widened by two units each side: the
    // double arithmetic is off by far less than that (coordinates stay below 2^26), so no cell
    // the segment touches is skipped.
    const double ax = a.m_iX, ay = a.m_iY, dx = double(b.m_iX) - a.m_iX, dy = double(b.m_iY) - a.m_iY;
    const double y0 = double(m_Bounds.m_iMinY) + double(r) * m_iCellSize;
    const double y1 = y0 + m_iCellSize;
    double t0 = (y0 - ay) / dy, t1 = (y1 - ay) / dy;
    if (t0 > t1)
        std::swap(t0, t1);
    t0 = std::clamp(t0, 0.0, 1.0);
    t1 = std::clamp(t1, 0.0, 1.0);
    double x0 = ax + dx * t0, x1 = ax + dx * t1;
    if (x0 > x1)
        std::swap(x0, x1);
    cs = std::max(cs, ClampCell(int64_t(std::floor((x0 - 2.0 - m_Bounds.m_iMinX) / m_iCellSize)), m_iCols));
    ce = std::min(ce, ClampCell(int64_t(std::floor((x1 + 2.0 - m_Bounds.m_iMinX) / m_iCellSize)), m_iCols));
}

bool Layer::SegmentBlocked(const Point_s& a, const Point_s& b) const
{
    return AnyAlongSegment(a, b, [&](uint32_t i) { return SegmentEntersInterior(a, b, m_Polys[i]); });
}

const Polygon_s* Layer::SegmentBlocker(const Point_s& a, const Point_s& b) const
{
    const Polygon_s* pHit = nullptr;
    AnyAlongSegment(a, b,
                    [&](uint32_t i)
                    {
                        if (!SegmentEntersInterior(a, b, m_Polys[i]))
                            return false;
                        pHit = &m_Polys[i];
                        return true;
                    });
    return pHit;
}

const Polygon_s* Scene::PointBlocker(const Point_s& p) const
{
    for (const Layer* l : m_Layers)
        if (const Polygon_s* q = l->PointBlocker(p))
            return q;
    for (const Polygon_s* q : m_Loose)
        if (PointInside(*q, p))
            return q;
    return nullptr;
}

bool Scene::SegmentBlocked(const Point_s& a, const Point_s& b) const
{
    for (const Polygon_s* q : m_Loose)
        if (SegmentEntersInterior(a, b, *q))
            return true;
    for (const Layer* l : m_Layers)
        if (l->SegmentBlocked(a, b))
            return true;
    return false;
}

const Polygon_s* Scene::SegmentBlocker(const Point_s& a, const Point_s& b) const
{
    for (const Polygon_s* q : m_Loose)
        if (SegmentEntersInterior(a, b, *q))
            return q;
    for (const Layer* l : m_Layers)
        if (const Polygon_s* q = l->SegmentBlocker(a, b))
            return q;
    return nullptr;
}

int64_t Scene::VisibilityRadiusSquared(const Point_s& p, int iMaxRings) const
{
    thread_local std::vector<const Polygon_s*> casters;
    thread_local std::vector<Cone_s> cones;
    size_t iLastCount = 0;
    for (int k = 1; k <= iMaxRings; ++k)
    {
        const int64_t half = int64_t(m_iRingSize) * k;
        Bounds_s box;
        box.m_iMinX = int32_t(std::max<int64_t>(int64_t(p.m_iX) - half, INT32_MIN));
        box.m_iMaxX = int32_t(std::min<int64_t>(int64_t(p.m_iX) + half, INT32_MAX));
        box.m_iMinY = int32_t(std::max<int64_t>(int64_t(p.m_iY) - half, INT32_MIN));
        box.m_iMaxY = int32_t(std::min<int64_t>(int64_t(p.m_iY) + half, INT32_MAX));
        casters.clear();
        for (const Layer* l : m_Layers)
            l->ForEachInBox(box, [&](uint32_t i) { casters.push_back(&l->GetPolys()[i]); });
        for (const Polygon_s* q : m_Loose)
            if (q->m_Bounds.Overlaps(box))
                casters.push_back(q);
        // Duplicates only cost time; the answer does not depend on the order.
        std::sort(casters.begin(), casters.end());
        casters.erase(std::unique(casters.begin(), casters.end()), casters.end());
        if (casters.size() == iLastCount)
            continue;
        iLastCount = casters.size();
        cones.clear();
        int64_t iFar = 0;
        for (const Polygon_s* q : casters)
        {
            Cone_s cone;
            if (!ShadowCone(p, *q, cone))
                continue;
            cones.push_back(cone);
            for (const Point_s& c : q->m_Corners)
                iFar = std::max(iFar, DistanceSquared(p, c));
        }
        if (ConesCoverAllDirections(cones))
            return iFar;
    }
    return -1;
}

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

Bounds_s VisGraph::GridCellBox(int col, int row) const
{
    Bounds_s b;
    b.m_iMinX = int32_t(int64_t(m_Bounds.m_iMinX) + int64_t(col) * m_iCellSize);
    b.m_iMinY = int32_t(int64_t(m_Bounds.m_iMinY) + int64_t(row) * m_iCellSize);
    b.m_iMaxX = int32_t(std::min<int64_t>(int64_t(b.m_iMinX) + m_iCellSize - 1, m_Bounds.m_iMaxX));
    b.m_iMaxY = int32_t(std::min<int64_t>(int64_t(b.m_iMinY) + m_iCellSize - 1, m_Bounds.m_iMaxY));
    return b;
}

void VisGraph::VerticesNear(const Point_s& p, int64_t r2, std::vector<uint32_t>& out) const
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
    std::sort(out.begin(), out.end());
}

void VisGraph::Build(const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
                     const std::function<bool(const Point_s&)>& onMesh, int iThreads)
{
    m_Pos.clear();
    m_Prev.clear();
    m_Next.clear();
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
            }
        }
    BuildVertexGrid();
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
        for (size_t i = 1; i < order.size(); ++i)
            if (m_Pos[order[i]] == m_Pos[order[i - 1]])
                m_Shared[order[i]] = m_Shared[order[i - 1]] = 1;
    }

    // Every edge is looked for once, from its lower end: a pair can see each other only when each
    // lies within the other's visibility bound.
    const size_t V = m_Pos.size();
    std::vector<int64_t> radius(V);
    std::vector<std::vector<uint32_t>> higher(V);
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
    forEachVertex([&](size_t u) { radius[u] = scene.VisibilityRadiusSquared(m_Pos[u]); });
    forEachVertex(
        [&](size_t u)
        {
            thread_local std::vector<uint32_t> cand;
            const Point_s& pu = m_Pos[u];
            if (radius[u] >= 0)
                VerticesNear(pu, radius[u], cand);
            else
            {
                cand.resize(V - u - 1);
                std::iota(cand.begin(), cand.end(), uint32_t(u + 1));
            }
            for (uint32_t w : cand)
            {
                if (w <= u)
                    continue;
                const Point_s& pw = m_Pos[w];
                if (radius[w] >= 0 && DistanceSquared(pu, pw) > radius[w])
                    continue;
                if (!IsTangentAt(pu, pw, m_Prev[w], m_Next[w]) || !IsTangentAt(pw, pu, m_Prev[u], m_Next[u]))
                    continue;
                if (!scene.SegmentBlocked(pu, pw))
                    higher[u].push_back(w);
            }
        });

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
    m_Region.assign(V, -1);
    m_iRegionCount = 0;
    for (uint32_t u = 0; u < V; ++u)
    {
        const uint32_t r = find(u);
        if (r == u)
            m_Region[u] = m_iRegionCount++;
        else
            m_Region[u] = m_Region[r];
    }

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
                      const int64_t ax = int64_t(m_AdjPos[a].m_iX) - pu.m_iX, ay = int64_t(m_AdjPos[a].m_iY) - pu.m_iY;
                      const int64_t bx = int64_t(m_AdjPos[b].m_iX) - pu.m_iX, by = int64_t(m_AdjPos[b].m_iY) - pu.m_iY;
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
}
} // namespace Navigation
