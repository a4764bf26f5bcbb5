#pragma once
// Internal to the navigation library: the sight lines of one point, shared by the graph's
// preparation from scratch and its update from an earlier graph.

#include "navigation/NavLayer.h"

#include <algorithm>
#include <vector>

namespace Navigation
{
// Lines from one point, best tried nearest first: every polygon found blocking one is kept with
// its shadow, and a later line into a shadow is tried against that polygon alone (or the chord
// across it, exact too) before the walk through the grid.
class SightFrom_s
{
public:
    // 'pOwn', when given, is a polygon 'from' lies on (a corner's own): its shadow is known
    // before any line is tried, and it hides every line into the polygon.
    void Begin(const Point_s& from, const Polygon_s* pOwn = nullptr)
    {
        m_From = from;
        m_Shadows.clear();
        Cone_s cone;
        if (pOwn && ShadowCone(from, *pOwn, cone))
            m_Shadows.push_back({cone, MakeConeChord(from, *pOwn, cone), pOwn});
    }
    bool Sees(const Scene& scene, const Point_s& to)
    {
        const int64_t dx = int64_t(to.m_iX) - m_From.m_iX, dy = int64_t(to.m_iY) - m_From.m_iY;
        for (const Shadow_s& sh : m_Shadows)
            if (sh.Hides(m_From, to, dx, dy))
                return false;
        const Polygon_s* pHit = scene.SegmentBlocker(m_From, to);
        if (!pHit)
            return true;
        Cone_s cone;
        if (ShadowCone(m_From, *pHit, cone))
            m_Shadows.push_back({cone, MakeConeChord(m_From, *pHit, cone), pHit});
        return false;
    }

    // Whether every point of the box lies in one remembered shadow, beyond its chord: then no
    // line into the box is free (the region is convex, so the box's corners decide).
    bool BoxHidden(const Bounds_s& b) const
    {
        const Point_s corners[4] = {
            {b.m_iMinX, b.m_iMinY}, {b.m_iMaxX, b.m_iMinY}, {b.m_iMinX, b.m_iMaxY}, {b.m_iMaxX, b.m_iMaxY}};
        for (const Shadow_s& sh : m_Shadows)
        {
            bool bAll = true;
            for (const Point_s& q : corners)
                if (!StrictlyInsideCone(sh.m_Cone, int64_t(q.m_iX) - m_From.m_iX,
                                        int64_t(q.m_iY) - m_From.m_iY) ||
                    !BeyondChord(sh.m_Chord, q))
                {
                    bAll = false;
                    break;
                }
            if (bAll)
                return true;
        }
        return false;
    }

private:
    Point_s m_From;
    std::vector<Shadow_s> m_Shadows;
};

// A line the edge search will look along: from the corner being searched to another.
struct LineCandidate_s
{
    int64_t m_iD2;
    uint32_t m_iTo;
    bool m_bAtU, m_bAtW; // tangent at u, at w
    bool operator<(const LineCandidate_s& o) const
    {
        return m_iD2 != o.m_iD2 ? m_iD2 < o.m_iD2 : m_iTo < o.m_iTo;
    }
};

// Looks along the lines from corner u of 'g' to the corners 'admit' lets in (only those above u
// when 'bAboveOnly'), within both ends' sight bounds ('radius', squared; -1 for none), tangent at
// one end at least and heading into neither end's obstacle; 'found' (w, tangent at u, tangent
// at w) hears of each that is free. 'pOwn' is u's polygon. Grid cells 'admitCell' refuses (by
// their box) are passed over.
//
// Candidates are met ring by ring of grid cells around the corner, each ring nearest first: near
// lines are the likeliest blocked, and their blockers' shadows then settle most of the far ones.
// The order changes only the speed, never which lines are found free.
template <class AdmitCell, class Admit, class Found>
void SearchLinesFrom(const VisGraph& g, uint32_t u, const std::vector<int64_t>& radius, const Polygon_s* pOwn,
                     const Scene& scene, bool bAboveOnly, std::vector<LineCandidate_s>& order,
                     SightFrom_s& sight, AdmitCell&& admitCell, Admit&& admit, Found&& found)
{
    const Point_s& pu = g.m_Pos[u];
    sight.Begin(pu, pOwn);
    const int iCols = g.GridCols(), iRows = g.GridRows();
    const int c0 = g.GridColOf(pu.m_iX), r0 = g.GridRowOf(pu.m_iY);
    const int iRings = std::max({c0, r0, iCols - 1 - c0, iRows - 1 - r0});
    const int64_t ru = radius[u];
    for (int k = 0; k <= iRings; ++k)
    {
        // Everything in ring k lies at least k - 1 cells away.
        const int64_t near = int64_t(std::max(k - 1, 0)) * g.GridCellSize();
        if (ru >= 0 && near * near > ru)
            break;
        order.clear();
        for (int r = std::max(r0 - k, 0); r <= std::min(r0 + k, iRows - 1); ++r)
        {
            const bool bEdgeRow = r == r0 - k || r == r0 + k;
            for (int c = std::max(c0 - k, 0); c <= std::min(c0 + k, iCols - 1); ++c)
            {
                if (!bEdgeRow && c != c0 - k && c != c0 + k)
                {
                    c = c0 + k - 1; // skip to the ring's right side
                    continue;
                }
                if (g.GridCellBegin(c, r) == g.GridCellEnd(c, r) || !admitCell(g.GridCellBox(c, r)) ||
                    (k > 1 && sight.BoxHidden(g.GridCellBox(c, r))))
                    continue;
                // A cell lists its corners ascending: only its tail is higher than u.
                const uint32_t* const pBegin = g.GridCellBegin(c, r);
                for (const uint32_t* it = g.GridCellEnd(c, r); it != pBegin;)
                {
                    const uint32_t w = *--it;
                    if (w <= u && (bAboveOnly || w == u))
                    {
                        if (bAboveOnly)
                            break;
                        continue;
                    }
                    if (!admit(w))
                        continue;
                    const Point_s& pw = g.m_Pos[w];
                    const int64_t d2 = DistanceSquared(pu, pw);
                    if ((ru >= 0 && d2 > ru) || (radius[w] >= 0 && d2 > radius[w]))
                        continue;
                    const bool bAtW = IsTangentAt(pu, pw, g.m_Prev[w], g.m_Next[w]);
                    const bool bAtU = IsTangentAt(pw, pu, g.m_Prev[u], g.m_Next[u]);
                    // A line into the obstacle of either end is blocked there.
                    if ((bAtW || bAtU) && !HeadsInside(pu, pw, g.m_Prev[u], g.m_Next[u]) &&
                        !HeadsInside(pw, pu, g.m_Prev[w], g.m_Next[w]))
                        order.push_back({d2, w, bAtU, bAtW});
                }
            }
        }
        std::sort(order.begin(), order.end());
        for (const LineCandidate_s& cand : order)
            if (sight.Sees(scene, g.m_Pos[cand.m_iTo]))
                found(cand.m_iTo, cand.m_bAtU, cand.m_bAtW);
    }
}
} // namespace Navigation
