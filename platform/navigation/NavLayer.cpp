// The obstacle layers and scenes: a layer's grid of polygons, and the point and segment tests
// and the visibility bound that a query's scene answers from its layers and loose polygons.

#include "navigation/NavLayer.h"
#include "navigation/NavGrid.h"
#include "navigation/NavSight.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Navigation
{
namespace
{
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
} // namespace Navigation
