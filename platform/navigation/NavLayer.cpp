#include "navigation/NavLayer.h"
#include "navigation/NavSight.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <thread>
#include <tuple>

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

// Per-thread scratch of the hot loops, reached through a call the compiler cannot see into: a
// thread-local object named in a loop of a shared library costs a lookup at nearly every use.
struct RadiusScratch_s
{
    uint32_t m_iCall = 0;
    // Per layer of the scene, then the loose polygons: the call that last met each polygon.
    std::vector<std::vector<uint32_t>> m_Met;
    std::vector<const Polygon_s*> m_Fresh;
    std::vector<Cone_s> m_Cones;
    // Per cone, for its right edge: the cones it was tested against, and whether one covers it.
    std::vector<uint32_t> m_Tested;
    std::vector<uint8_t> m_Covered;
};
[[gnu::noinline]] RadiusScratch_s& RadiusScratch()
{
    thread_local RadiusScratch_s scratch;
    return scratch;
}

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
    // Each ring's box holds the last one, so its casters are the last ring's and some more:
    // only the new ones get a cone (a caster is marked with the call's number when first met).
    // The open cones cover every direction when each cone's right edge lies strictly inside
    // some cone: were a direction left open, the first cone met turning counter-clockwise from
    // it would begin at an open right edge. So the left edges need no test. An edge found
    // inside stays inside as cones come, and one not found inside is looked at again only
    // against the cones that came since. So the answer is the one a test of all the ring's
    // cones would give, whatever order the casters come in.
    RadiusScratch_s& w = RadiusScratch();
    if (++w.m_iCall == 0)
    {
        for (std::vector<uint32_t>& met : w.m_Met)
            std::fill(met.begin(), met.end(), 0u);
        w.m_iCall = 1;
    }
    const uint32_t iCall = w.m_iCall;
    if (w.m_Met.size() < m_Layers.size() + 1)
        w.m_Met.resize(m_Layers.size() + 1);
    for (size_t j = 0; j < m_Layers.size(); ++j)
        if (w.m_Met[j].size() < m_Layers[j]->GetPolys().size())
            w.m_Met[j].resize(m_Layers[j]->GetPolys().size(), 0u);
    std::vector<uint32_t>& looseMet = w.m_Met[m_Layers.size()];
    if (looseMet.size() < m_Loose.size())
        looseMet.resize(m_Loose.size(), 0u);
    w.m_Cones.clear();
    w.m_Tested.clear();
    w.m_Covered.clear();
    size_t iFirstOpen = 0; // every edge before it is covered
    size_t iHint = SIZE_MAX;
    int64_t iFar = 0;
    for (int k = 1; k <= iMaxRings; ++k)
    {
        const int64_t half = int64_t(m_iRingSize) * k;
        Bounds_s box;
        box.m_iMinX = int32_t(std::max<int64_t>(int64_t(p.m_iX) - half, INT32_MIN));
        box.m_iMaxX = int32_t(std::min<int64_t>(int64_t(p.m_iX) + half, INT32_MAX));
        box.m_iMinY = int32_t(std::max<int64_t>(int64_t(p.m_iY) - half, INT32_MIN));
        box.m_iMaxY = int32_t(std::min<int64_t>(int64_t(p.m_iY) + half, INT32_MAX));
        std::vector<const Polygon_s*>& fresh = w.m_Fresh;
        fresh.clear();
        for (size_t j = 0; j < m_Layers.size(); ++j)
        {
            const Layer* l = m_Layers[j];
            uint32_t* pMet = w.m_Met[j].data();
            l->ForEachInBox(box,
                            [&](uint32_t i)
                            {
                                if (pMet[i] == iCall)
                                    return;
                                pMet[i] = iCall;
                                fresh.push_back(&l->GetPolys()[i]);
                            });
        }
        for (size_t i = 0; i < m_Loose.size(); ++i)
            if (looseMet[i] != iCall && m_Loose[i]->m_Bounds.Overlaps(box))
            {
                looseMet[i] = iCall;
                fresh.push_back(m_Loose[i]);
            }
        const size_t iOld = w.m_Cones.size();
        for (const Polygon_s* q : fresh)
        {
            Cone_s cone;
            if (!ShadowCone(p, *q, cone))
                continue;
            w.m_Cones.push_back(cone);
            // The farthest corner of the bounds is as far as any corner can be: most casters
            // lie wholly nearer than one already met, and need no look at their corners.
            const Bounds_s& qb = q->m_Bounds;
            const int64_t fx = std::max(std::abs(int64_t(qb.m_iMinX) - p.m_iX), std::abs(int64_t(qb.m_iMaxX) - p.m_iX));
            const int64_t fy = std::max(std::abs(int64_t(qb.m_iMinY) - p.m_iY), std::abs(int64_t(qb.m_iMaxY) - p.m_iY));
            if (fx * fx + fy * fy <= iFar)
                continue;
            for (const Point_s& c : q->m_Corners)
                iFar = std::max(iFar, DistanceSquared(p, c));
        }
        // No new cone: the cover is as it was, and it was not complete.
        if (w.m_Cones.size() == iOld)
            continue;
        const std::vector<Cone_s>& cones = w.m_Cones;
        w.m_Tested.resize(cones.size(), 0);
        w.m_Covered.resize(cones.size(), 0);
        bool bAll = true;
        for (size_t e = iFirstOpen; e < cones.size(); ++e)
        {
            if (w.m_Covered[e])
                continue;
            const int64_t ex = cones[e].m_iRightX, ey = cones[e].m_iRightY;
            // The cone that covered the last edge is tried first: neighbouring casters overlap,
            // so it is often the one again. Any covering cone will do.
            if (iHint < cones.size() && StrictlyInsideCone(cones[iHint], ex, ey))
                w.m_Covered[e] = 1;
            for (size_t j = w.m_Tested[e]; j < cones.size() && !w.m_Covered[e]; ++j)
                if (StrictlyInsideCone(cones[j], ex, ey))
                {
                    w.m_Covered[e] = 1;
                    iHint = j;
                }
            w.m_Tested[e] = uint32_t(cones.size());
            if (!w.m_Covered[e])
            {
                bAll = false;
                break;
            }
        }
        while (iFirstOpen < w.m_Covered.size() && w.m_Covered[iFirstOpen])
            ++iFirstOpen;
        if (bAll)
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

namespace
{
// A stretch of an obstacle edge that lies inside no other obstacle and ends, at both ends, where
// the edge crosses into another obstacle (not at a corner). 'm_iStartVia' and 'm_iEndVia' are
// the edges (numbered across the scene) it crosses there.
struct Piece_s
{
    int64_t m_iEdge, m_iStartVia, m_iEndVia;
    Fraction_s m_Start, m_End;
};

// The open stretch of the segment a-b inside a convex polygon, as parameters along it, with the
// polygon edges it enters and leaves through (-1 when that happens at a corner of the polygon).
struct Cover_s
{
    bool m_bFromStart = true, m_bToEnd = true; // no entry (a inside) / no exit (b inside)
    Fraction_s m_In, m_Out;
    int64_t m_iInVia = -1, m_iOutVia = -1;
};

bool CoverOf(const Point_s& a, const Point_s& b, const Polygon_s& poly, int64_t iEdgeBase, Cover_s& cover)
{
    cover = Cover_s();
    const size_t n = poly.m_Corners.size();
    for (size_t j = 0; j < n; ++j)
    {
        const Point_s& d0 = poly.m_Corners[j];
        const Point_s& d1 = poly.m_Corners[(j + 1) % n];
        const int64_t c0 = Cross(d0, d1, a), c1 = Cross(d0, d1, b);
        if (c0 >= 0 && c1 >= 0)
            return false;
        if (c0 < 0 && c1 < 0)
            continue;
        if (c0 >= 0) // entering across this edge
        {
            const Fraction_s f{c0, c0 - c1};
            const int cmp = cover.m_bFromStart ? 1 : CompareFractions(f, cover.m_In);
            if (cmp > 0)
            {
                cover.m_In = f;
                cover.m_iInVia = iEdgeBase + int64_t(j);
                cover.m_bFromStart = false;
            }
            else if (cmp == 0)
                cover.m_iInVia = -1;
        }
        else // leaving across it
        {
            const Fraction_s f{-c0, c1 - c0};
            const int cmp = cover.m_bToEnd ? -1 : CompareFractions(f, cover.m_Out);
            if (cmp < 0)
            {
                cover.m_Out = f;
                cover.m_iOutVia = iEdgeBase + int64_t(j);
                cover.m_bToEnd = false;
            }
            else if (cmp == 0)
                cover.m_iOutVia = -1;
        }
    }
    return cover.m_bFromStart || cover.m_bToEnd || CompareFractions(cover.m_In, cover.m_Out) < 0;
}
} // namespace

// A pocket's boundary is made only of such stretches, each leading to the next where it crosses
// into the next obstacle, traced with the pocket on the left (obstacles run clockwise). A closed
// chain of them bounds a convex hole in the obstacles; it is a pocket when no free corner lies in
// it (one would belong to an island inside, whose corners make the hole an ordinary region).
// Coincidences (a crossing exactly at a corner, collinear edges) break a chain, and a chain that
// does not close is no pocket.
void VisGraph::BuildPockets(const Scene& scene)
{
    m_Pockets.clear();
    std::vector<const Polygon_s*> polys;
    std::vector<int64_t> edgeBase;
    std::vector<size_t> layerFirst;
    int64_t iEdges = 0;
    for (const Layer* l : scene.m_Layers)
    {
        layerFirst.push_back(polys.size());
        for (const Polygon_s& q : l->GetPolys())
        {
            polys.push_back(&q);
            edgeBase.push_back(iEdges);
            iEdges += int64_t(q.m_Corners.size());
        }
    }
    std::vector<Piece_s> pieces;
    std::vector<uint32_t> stamp(polys.size(), UINT32_MAX);
    std::vector<Cover_s> covers;
    for (size_t ia = 0; ia < polys.size(); ++ia)
    {
        const Polygon_s& A = *polys[ia];
        const size_t n = A.m_Corners.size();
        for (size_t k = 0; k < n; ++k)
        {
            const Point_s& a = A.m_Corners[k];
            const Point_s& b = A.m_Corners[(k + 1) % n];
            const uint32_t iStamp = uint32_t(edgeBase[ia] + int64_t(k));
            Bounds_s box;
            box.Add(a);
            box.Add(b);
            covers.clear();
            for (size_t li = 0; li < scene.m_Layers.size(); ++li)
            {
                const Layer& l = *scene.m_Layers[li];
                l.ForEachInBox(box,
                               [&](uint32_t i)
                               {
                                   const size_t id = layerFirst[li] + i;
                                   if (id == ia || stamp[id] == iStamp)
                                       return;
                                   stamp[id] = iStamp;
                                   Cover_s c;
                                   if (CoverOf(a, b, *polys[id], edgeBase[id], c))
                                       covers.push_back(c);
                               });
            }
            if (covers.size() < 2)
                continue;
            std::sort(covers.begin(), covers.end(),
                      [](const Cover_s& x, const Cover_s& y)
                      {
                          if (x.m_bFromStart != y.m_bFromStart)
                              return x.m_bFromStart;
                          if (x.m_bFromStart)
                              return false;
                          return CompareFractions(x.m_In, y.m_In) < 0;
                      });
            // Merge the covered stretches; a free gap between two is a piece.
            Cover_s cur = covers[0];
            for (size_t i = 1; i <= covers.size(); ++i)
            {
                if (cur.m_bToEnd)
                    break;
                if (i == covers.size())
                    break;
                const Cover_s& next = covers[i];
                const int cmp = next.m_bFromStart ? -1 : CompareFractions(next.m_In, cur.m_Out);
                if (cmp > 0)
                {
                    // The gap before 'next': it ends at a crossing only when no other stretch
                    // starts at the same parameter.
                    bool bTie = i + 1 < covers.size() && !covers[i + 1].m_bFromStart &&
                                CompareFractions(covers[i + 1].m_In, next.m_In) == 0;
                    if (cur.m_iOutVia >= 0 && next.m_iInVia >= 0 && !bTie)
                        pieces.push_back(
                            {edgeBase[ia] + int64_t(k), cur.m_iOutVia, next.m_iInVia, cur.m_Out, next.m_In});
                    cur = next;
                    continue;
                }
                // Overlapping or touching: one stretch.
                if (next.m_bToEnd)
                {
                    cur.m_bToEnd = true;
                    continue;
                }
                const int c2 = CompareFractions(next.m_Out, cur.m_Out);
                if (c2 > 0)
                {
                    cur.m_Out = next.m_Out;
                    cur.m_iOutVia = next.m_iOutVia;
                }
                else if (c2 == 0 && next.m_iOutVia != cur.m_iOutVia)
                    cur.m_iOutVia = -1;
            }
        }
    }
    if (pieces.empty())
        return;
    // Each piece leads to the piece that starts where it ends: on the edge it crosses, leaving
    // the piece's own edge.
    std::vector<uint32_t> byStart(pieces.size());
    std::iota(byStart.begin(), byStart.end(), 0u);
    std::sort(byStart.begin(), byStart.end(),
              [&](uint32_t x, uint32_t y)
              {
                  return std::tie(pieces[x].m_iEdge, pieces[x].m_iStartVia, x) <
                         std::tie(pieces[y].m_iEdge, pieces[y].m_iStartVia, y);
              });
    auto nextOf = [&](uint32_t i) -> int64_t
    {
        const int64_t e = pieces[i].m_iEndVia, via = pieces[i].m_iEdge;
        auto it = std::lower_bound(byStart.begin(), byStart.end(), std::pair<int64_t, int64_t>(e, via),
                                   [&](uint32_t x, const std::pair<int64_t, int64_t>& key) {
                                       return std::make_pair(pieces[x].m_iEdge, pieces[x].m_iStartVia) < key;
                                   });
        if (it == byStart.end() || pieces[*it].m_iEdge != e || pieces[*it].m_iStartVia != via)
            return -1;
        // Two pieces on one edge crossing the same edge twice cannot both start there.
        if (it + 1 != byStart.end() && pieces[*(it + 1)].m_iEdge == e && pieces[*(it + 1)].m_iStartVia == via)
            return -1;
        return int64_t(*it);
    };
    auto edgeOf = [&](int64_t e)
    {
        const size_t ia =
            size_t(std::upper_bound(edgeBase.begin(), edgeBase.end(), e) - edgeBase.begin()) - 1;
        const Polygon_s& q = *polys[ia];
        const size_t k = size_t(e - edgeBase[ia]);
        return std::make_pair(q.m_Corners[k], q.m_Corners[(k + 1) % q.m_Corners.size()]);
    };
    std::vector<uint32_t> walk(pieces.size(), UINT32_MAX);
    std::vector<uint32_t> chain;
    std::vector<uint32_t> inside;
    for (uint32_t first = 0; first < pieces.size(); ++first)
    {
        if (walk[first] != UINT32_MAX)
            continue;
        chain.clear();
        int64_t i = first;
        while (i >= 0 && walk[size_t(i)] == UINT32_MAX && chain.size() < pieces.size())
        {
            walk[size_t(i)] = first;
            chain.push_back(uint32_t(i));
            i = nextOf(uint32_t(i));
        }
        if (i < 0 || walk[size_t(i)] != first)
            continue;
        const size_t iLoop = size_t(std::find(chain.begin(), chain.end(), uint32_t(i)) - chain.begin());
        if (chain.size() - iLoop < 3)
            continue;
        Pocket_s pocket;
        for (size_t j = iLoop; j < chain.size(); ++j)
        {
            const Piece_s& pc = pieces[chain[j]];
            const auto line = edgeOf(pc.m_iEdge);
            pocket.m_Lines.push_back(line);
            // The crossing where the piece starts, within a unit or two.
            const double t = double(pc.m_Start.m_iNum) / double(pc.m_Start.m_iDen);
            const double x = line.first.m_iX + (double(line.second.m_iX) - line.first.m_iX) * t;
            const double y = line.first.m_iY + (double(line.second.m_iY) - line.first.m_iY) * t;
            pocket.m_Box.Add(Point_s{int32_t(std::floor(x)) - 2, int32_t(std::floor(y)) - 2});
            pocket.m_Box.Add(Point_s{int32_t(std::ceil(x)) + 2, int32_t(std::ceil(y)) + 2});
        }
        auto contains = [&](const Point_s& q)
        {
            if (!pocket.m_Box.Contains(q))
                return false;
            for (const auto& [l0, l1] : pocket.m_Lines)
                if (Cross(l0, l1, q) < 0)
                    return false;
            return true;
        };
        const Bounds_s& bx = pocket.m_Box;
        const int64_t cx = (int64_t(bx.m_iMinX) + bx.m_iMaxX) / 2,
                      cy = (int64_t(bx.m_iMinY) + bx.m_iMaxY) / 2;
        const int64_t rx = int64_t(bx.m_iMaxX) - cx + 1, ry = int64_t(bx.m_iMaxY) - cy + 1;
        VerticesNear(Point_s{int32_t(cx), int32_t(cy)}, rx * rx + ry * ry, inside);
        bool bEmpty = true;
        for (uint32_t v : inside)
            if (contains(m_Pos[v]))
            {
                bEmpty = false;
                break;
            }
        if (bEmpty)
            m_Pockets.push_back(std::move(pocket));
    }
}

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

int32_t VisGraph::PocketRegion(const Point_s& p) const
{
    for (size_t i = 0; i < m_Pockets.size(); ++i)
    {
        const Pocket_s& pocket = m_Pockets[i];
        if (!pocket.m_Box.Contains(p))
            continue;
        bool bIn = true;
        for (const auto& [l0, l1] : pocket.m_Lines)
            if (Cross(l0, l1, p) < 0)
            {
                bIn = false;
                break;
            }
        if (bIn)
            return m_iRegionCount + int32_t(i);
    }
    return -1;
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
