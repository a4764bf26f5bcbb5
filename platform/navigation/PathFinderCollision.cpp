// The navigation library's point and line queries: whether a position collides, the first
// obstacle edge a line meets, and the closest unobstructed position.

#include "navigation/PathFinder.h"
#include "navigation/PathFinderWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Navigation
{
bool PathFinder::PointCollides(const Mesh& mesh, const Shape& shape, CollisionContext* pContext,
                               const Position_s& pos)
{
    World_s w;
    if (!mesh.PositionIsValid(pos) || !MakeWorld(mesh, shape, pContext, w))
        return true;
    return w.m_All.PointBlocked(pos.ToPoint());
}

bool PathFinder::FirstCollision(const Mesh& mesh, const Shape& shape, CollisionContext* pContext,
                                const Position_s& from, const Point_s& to, BlockingEdge_s& edge)
{
    World_s w;
    if (!mesh.PositionIsValid(from) || !InRange(to) || !MakeWorld(mesh, shape, pContext, w))
    {
        edge = BlockingEdge_s{from.m_iX, from.m_iY, from.m_iX, from.m_iY};
        return true;
    }
    const Point_s a = from.ToPoint();
    bool bHit = false;
    Fraction_s best;
    const Polygon_s* pBest = nullptr;
    int iBestEdge = -1;
    // Ties in the entry parameter go to the earlier source, then the lower polygon index.
    for (const Source_s& src : w.m_Sources)
    {
        bool bHitHere = false;
        Fraction_s bestHere;
        uint32_t iBestIndex = 0;
        int iEdgeHere = -1;
        auto consider = [&](const Polygon_s& poly, uint32_t index)
        {
            Fraction_s f;
            int e;
            if (!SegmentFirstEntry(a, to, poly, f, e))
                return;
            const int cmp = bHitHere ? CompareFractions(f, bestHere) : -1;
            if (cmp < 0 || (cmp == 0 && index < iBestIndex))
            {
                bHitHere = true;
                bestHere = f;
                iBestIndex = index;
                iEdgeHere = e;
            }
        };
        if (src.m_pLayer)
            src.m_pLayer->AnyAlongSegment(a, to,
                                          [&](uint32_t i)
                                          {
                                              consider(src.m_pLayer->GetPolys()[i], i);
                                              return false;
                                          });
        for (uint32_t i = 0; i < src.m_Loose.size(); ++i)
            consider(*src.m_Loose[i], i);
        if (bHitHere && (!bHit || CompareFractions(bestHere, best) < 0))
        {
            bHit = true;
            best = bestHere;
            pBest = src.m_pLayer ? &src.m_pLayer->GetPolys()[iBestIndex] : src.m_Loose[iBestIndex];
            iBestEdge = iEdgeHere;
        }
    }
    if (!bHit)
        return false;
    const Point_s& p = pBest->m_Corners[size_t(iBestEdge)];
    const Point_s& q = pBest->m_Corners[(size_t(iBestEdge) + 1) % pBest->m_Corners.size()];
    edge = BlockingEdge_s{p.m_iX, p.m_iY, q.m_iX, q.m_iY};
    return true;
}

Position_s PathFinder::Closest(const Mesh& mesh, const Shape& shape, CollisionContext* pContext,
                               const Position_s& pos, int32_t iMaxDistance)
{
    Position_s none{pos.m_iX, pos.m_iY, -1};
    World_s w;
    if (!MakeWorld(mesh, shape, pContext, w) || iMaxDistance < 0 || !InRange(pos.ToPoint()))
        return none;
    const Point_s p = pos.ToPoint();
    const int32_t iCell = mesh.CellAt(p);
    if (iCell >= 0 && !w.m_All.PointBlocked(p))
        return Position_s{p.m_iX, p.m_iY, iCell};
    const int64_t maxD2 = int64_t(iMaxDistance) * iMaxDistance;
    Bounds_s everything = mesh.GetBounds();
    for (const Source_s& s : w.m_Sources)
    {
        if (s.m_pLayer)
            everything.Add(s.m_pLayer->GetBounds());
        for (const Polygon_s* q : s.m_Loose)
            everything.Add(q->m_Bounds);
    }
    struct Cand_s
    {
        int64_t m_iD2;
        Point_s m_P;
    };
    std::vector<Cand_s> cands;
    std::vector<const Polygon_s*> polys;
    // Only candidates a round could answer with are kept: nearer than the last round was sure
    // of (those were found blocked), nor beyond what this round is sure of unless it saw all.
    int64_t iTested = -1, iKeep = 0;
    auto add = [&](const Point_s& c)
    {
        const int64_t d2 = DistanceSquared(p, c);
        if (d2 > iTested && d2 <= iKeep)
            cands.push_back({d2, c});
    };
    auto addAround = [&](double x, double y)
    {
        const double fx = std::floor(x), fy = std::floor(y);
        for (int dx = 0; dx <= 1; ++dx)
            for (int dy = 0; dy <= 1; ++dy)
            {
                const double cx = fx + dx, cy = fy + dy;
                if (cx < -COORD_LIMIT || cx > COORD_LIMIT || cy < -COORD_LIMIT || cy > COORD_LIMIT)
                    continue;
                add(Point_s{int32_t(cx), int32_t(cy)});
            }
    };
    // Most positions asked about lie just inside an expanded obstacle: a small box around them
    // usually settles it. A larger box holds no new candidate as near as the last box was sure
    // of, and those were all found blocked: they are not tested again.
    for (int64_t half = 64;; half *= 2)
    {
        Bounds_s box;
        box.m_iMinX = int32_t(std::max<int64_t>(int64_t(p.m_iX) - half, -COORD_LIMIT * 2LL));
        box.m_iMaxX = int32_t(std::min<int64_t>(int64_t(p.m_iX) + half, COORD_LIMIT * 2LL));
        box.m_iMinY = int32_t(std::max<int64_t>(int64_t(p.m_iY) - half, -COORD_LIMIT * 2LL));
        box.m_iMaxY = int32_t(std::min<int64_t>(int64_t(p.m_iY) + half, COORD_LIMIT * 2LL));
        polys.clear();
        for (const Source_s& s : w.m_Sources)
        {
            if (s.m_pLayer)
                s.m_pLayer->ForEachInBox(box,
                                         [&](uint32_t i) { polys.push_back(&s.m_pLayer->GetPolys()[i]); });
            for (const Polygon_s* q : s.m_Loose)
                if (q->m_Bounds.Overlaps(box))
                    polys.push_back(q);
        }
        std::sort(polys.begin(), polys.end());
        polys.erase(std::unique(polys.begin(), polys.end()), polys.end());
        // Only trust a candidate when every polygon that could give a closer one was looked at:
        // one beyond the box gives none within half - 2 (its points lie beyond the box, and a
        // rounded one at most a unit and a half nearer).
        const bool bAll = box.Contains(Point_s{everything.m_iMinX, everything.m_iMinY}) &&
                          box.Contains(Point_s{everything.m_iMaxX, everything.m_iMaxY});
        const int64_t sure = (half - 2) * (half - 2);
        iKeep = bAll ? maxD2 : std::min(sure, maxD2);
        // Candidates: corners, the nearest point of every edge, and crossings of edges; the
        // closest free point lies at one of them (rounded to the integer grid around it).
        cands.clear();
        for (const Polygon_s* q : polys)
        {
            const size_t n = q->m_Corners.size();
            for (size_t i = 0; i < n; ++i)
            {
                const Point_s& a = q->m_Corners[i];
                const Point_s& b = q->m_Corners[(i + 1) % n];
                add(a);
                const double ex = double(b.m_iX) - a.m_iX, ey = double(b.m_iY) - a.m_iY;
                const double len2 = ex * ex + ey * ey;
                double t = ((double(p.m_iX) - a.m_iX) * ex + (double(p.m_iY) - a.m_iY) * ey) / len2;
                t = std::clamp(t, 0.0, 1.0);
                addAround(a.m_iX + ex * t, a.m_iY + ey * t);
            }
        }
        // Crossings only of edges that meet within reach of a kept candidate (a unit and a half
        // for the rounding, and a little more).
        const int64_t iReach = int64_t(std::sqrt(double(iKeep))) + 4;
        Bounds_s reach;
        reach.m_iMinX = int32_t(std::max<int64_t>(int64_t(p.m_iX) - iReach, INT32_MIN));
        reach.m_iMaxX = int32_t(std::min<int64_t>(int64_t(p.m_iX) + iReach, INT32_MAX));
        reach.m_iMinY = int32_t(std::max<int64_t>(int64_t(p.m_iY) - iReach, INT32_MIN));
        reach.m_iMaxY = int32_t(std::min<int64_t>(int64_t(p.m_iY) + iReach, INT32_MAX));
        auto edgeMisses = [&reach](const Point_s& a, const Point_s& b)
        {
            return std::max(a.m_iX, b.m_iX) < reach.m_iMinX || std::min(a.m_iX, b.m_iX) > reach.m_iMaxX ||
                   std::max(a.m_iY, b.m_iY) < reach.m_iMinY || std::min(a.m_iY, b.m_iY) > reach.m_iMaxY;
        };
        for (size_t i = 0; i < polys.size(); ++i)
            for (size_t j = i + 1; j < polys.size(); ++j)
            {
                if (!polys[i]->m_Bounds.Overlaps(polys[j]->m_Bounds) || !polys[i]->m_Bounds.Overlaps(reach) ||
                    !polys[j]->m_Bounds.Overlaps(reach))
                    continue;
                const auto& A = polys[i]->m_Corners;
                const auto& B = polys[j]->m_Corners;
                for (size_t ia = 0; ia < A.size(); ++ia)
                    for (size_t ib = 0; ib < B.size(); ++ib)
                    {
                        const Point_s& a0 = A[ia];
                        const Point_s& a1 = A[(ia + 1) % A.size()];
                        const Point_s& b0 = B[ib];
                        const Point_s& b1 = B[(ib + 1) % B.size()];
                        if (edgeMisses(a0, a1) || edgeMisses(b0, b1))
                            continue;
                        const int64_t d1 = Cross(a0, a1, b0), d2 = Cross(a0, a1, b1);
                        const int64_t d3 = Cross(b0, b1, a0), d4 = Cross(b0, b1, a1);
                        if (((d1 > 0) == (d2 > 0)) || d1 == 0 || d2 == 0 || ((d3 > 0) == (d4 > 0)) ||
                            d3 == 0 || d4 == 0)
                            continue;
                        const double t = double(d3) / (double(d3) - double(d4));
                        addAround(a0.m_iX + (double(a1.m_iX) - a0.m_iX) * t,
                                  a0.m_iY + (double(a1.m_iY) - a0.m_iY) * t);
                    }
            }
        std::sort(cands.begin(), cands.end(),
                  [](const Cand_s& a, const Cand_s& b)
                  {
                      if (a.m_iD2 != b.m_iD2)
                          return a.m_iD2 < b.m_iD2;
                      return a.m_P.m_iX != b.m_P.m_iX ? a.m_P.m_iX < b.m_P.m_iX : a.m_P.m_iY < b.m_P.m_iY;
                  });
        for (const Cand_s& c : cands)
        {
            const int32_t cell = mesh.CellAt(c.m_P);
            if (cell >= 0 && !w.m_All.PointBlocked(c.m_P))
                return Position_s{c.m_P.m_iX, c.m_P.m_iY, cell};
        }
        if (bAll || sure > maxD2)
            return none;
        iTested = sure;
    }
}
} // namespace Navigation
