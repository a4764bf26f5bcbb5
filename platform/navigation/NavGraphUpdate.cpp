// The visibility graph of a changed obstacle set, worked out from the graph of the set before the
// change: the same graph, bit for bit, as a preparation from scratch, for effort that follows the
// change.
//
// What a change can touch. A pair of corners is joined (by an edge, or by a line tangent at one
// end only) exactly when both are free corners, the line between them is tangent where it must
// be and heads into neither end's obstacle, and no obstacle's interior lies across it: the sight
// bounds the from-scratch search filters with are true bounds (nothing beyond one is visible),
// so they decide nothing. Tangency and heading depend on the two corners' own polygons alone. So
// for two corners that were free before and are free now (their polygons unchanged), only the
// obstacle test can differ, and only when a changed polygon lies across the line:
// - a line an added polygon's box meets is tested again if it was joined (an addition only
//   blocks);
// - a line a removed polygon's box meets is looked along again if it was not joined (a removal
//   only frees); such lines reach the removed box within both ends' sight bounds;
// - a corner that is new (of an added polygon, or freed by a removal) has all its lines searched.
// A corner's sight bound stays a bound while every polygon that blocked its view stays; those
// all lie within the bound, so a corner whose bound reaches a removed polygon's box gets a new
// one, and one whose bound reaches an added box gets a tighter one.
//
// Everything else a graph holds (numbering, rows, regions, pockets, landmarks) is made from the
// vertices and the lines by the same code as from scratch.

#include "navigation/NavLayer.h"
#include "navigation/NavSight.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Navigation
{
namespace
{
// Changes weighing more than this, or more than a third of the polygons after the change, are
// built from scratch: the search from every corner near many changes costs about as much.
constexpr size_t MAX_CHANGED = 64;

// A removal weighs two additions. An added polygon's corners search their lines as from scratch
// and the old lines its box meets are tested once more, so additions stay cheaper than a build
// up to a third of the polygons and beyond; a removal makes every corner that saw past the
// removed box look along those lines again, and removals broke even with a build at about a
// sixth (layouts of 60 to 200 buildings with the game's border).
size_t ChangeWeight(size_t iAdded, size_t iRemoved)
{
    return iAdded + 2 * iRemoved;
}

int64_t DistanceSquaredToBox(const Point_s& p, const Bounds_s& b)
{
    const int64_t dx = std::max<int64_t>({int64_t(b.m_iMinX) - p.m_iX, int64_t(p.m_iX) - b.m_iMaxX, 0});
    const int64_t dy = std::max<int64_t>({int64_t(b.m_iMinY) - p.m_iY, int64_t(p.m_iY) - b.m_iMaxY, 0});
    return dx * dx + dy * dy;
}

// Whether anything within sqrt(r2) of p (everything when r2 < 0) lies in one of the boxes.
bool Reaches(const Point_s& p, int64_t r2, const std::vector<Bounds_s>& boxes)
{
    for (const Bounds_s& b : boxes)
        if (r2 < 0 || DistanceSquaredToBox(p, b) <= r2)
            return true;
    return false;
}

// Whether the segment a-b may meet the closed box: false only when it surely does not (its
// bounds miss the box, or the box lies wholly on one side of its line).
bool MayCross(const Point_s& a, const Point_s& b, const Bounds_s& box)
{
    if (std::max(a.m_iX, b.m_iX) < box.m_iMinX || std::min(a.m_iX, b.m_iX) > box.m_iMaxX ||
        std::max(a.m_iY, b.m_iY) < box.m_iMinY || std::min(a.m_iY, b.m_iY) > box.m_iMaxY)
        return false;
    if (a == b)
        return true;
    const Point_s corners[4] = {{box.m_iMinX, box.m_iMinY},
                                {box.m_iMaxX, box.m_iMinY},
                                {box.m_iMinX, box.m_iMaxY},
                                {box.m_iMaxX, box.m_iMaxY}};
    bool bLeft = false, bRight = false;
    for (const Point_s& q : corners)
    {
        const int64_t side = Cross(a, b, q);
        bLeft |= side >= 0;
        bRight |= side <= 0;
    }
    return bLeft && bRight;
}

bool MayCrossAny(const Point_s& a, const Point_s& b, const std::vector<Bounds_s>& boxes)
{
    for (const Bounds_s& box : boxes)
        if (MayCross(a, b, box))
            return true;
    return false;
}

// Whether some segment from p to a point of 'cell' may meet one of the boxes: the bounds of p
// and the cell hold every such segment.
bool CellMayLeadAcross(const Point_s& p, const Bounds_s& cell, const std::vector<Bounds_s>& boxes)
{
    Bounds_s hull = cell;
    hull.Add(p);
    for (const Bounds_s& box : boxes)
        if (hull.Overlaps(box))
            return true;
    return false;
}
// Matches 'after' to 'before' in order: calls kept(j, i) for each polygon after[j] kept from
// before[i], removed(i) and added(j) for the others.
template <class Kept, class Removed, class Added>
void MatchPolygons(const std::vector<Polygon_s>& before, const std::vector<Polygon_s>& after, Kept&& kept,
                   Removed&& removed, Added&& added)
{
    size_t i = 0, j = 0;
    while (j < after.size())
    {
        while (i < before.size() && before[i].m_Corners != after[j].m_Corners)
            removed(i++);
        if (i == before.size())
            break;
        kept(j++, i++);
    }
    for (; j < after.size(); ++j)
        added(j);
    for (; i < before.size(); ++i)
        removed(i);
}
} // namespace

size_t PolygonChanges(const std::vector<Polygon_s>& before, const std::vector<Polygon_s>& after)
{
    size_t n = 0;
    MatchPolygons(
        before, after, [](size_t, size_t) {}, [&](size_t) { ++n; }, [&](size_t) { ++n; });
    return n;
}

bool VisGraph::BuildFrom(const VisGraph& basis, const std::vector<const std::vector<Polygon_s>*>& basisLists,
                         const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
                         const std::function<bool(const Point_s&)>& onMesh, int iThreads)
{
    const size_t oldV = basis.m_Pos.size();
    if (basisLists.size() != polyLists.size() || basis.m_SourcePoly.size() != oldV ||
        basis.m_SourceCorner.size() != oldV || basis.m_Radius.size() != oldV)
        return false;

    // The polygons kept, list by list in order; whatever is not kept was taken out or appended.
    std::vector<int64_t> newToOld;
    std::vector<uint32_t> oldCornerBase{0};
    std::vector<Bounds_s> added, removed;
    size_t iTotal = 0;
    for (size_t l = 0; l < polyLists.size(); ++l)
    {
        const std::vector<Polygon_s>& before = *basisLists[l];
        const std::vector<Polygon_s>& after = *polyLists[l];
        const int64_t iOldFirst = int64_t(oldCornerBase.size()) - 1;
        for (const Polygon_s& q : before)
            oldCornerBase.push_back(oldCornerBase.back() + uint32_t(q.m_Corners.size()));
        MatchPolygons(
            before, after, [&](size_t, size_t i) { newToOld.push_back(iOldFirst + int64_t(i)); },
            [&](size_t i) { removed.push_back(before[i].m_Bounds); },
            [&](size_t j)
            {
                newToOld.push_back(-1);
                added.push_back(after[j].m_Bounds);
            });
        iTotal += after.size();
    }
    if (ChangeWeight(added.size(), removed.size()) > std::min(MAX_CHANGED, std::max<size_t>(iTotal / 3, 1)))
        return false;

    std::vector<const Polygon_s*> owner;
    std::vector<uint32_t> arrival, sameAs;
    CollectVertices(polyLists, scene, onMesh, owner, arrival, sameAs);
    const size_t V = m_Pos.size();

    // Each vertex's vertex in the basis, when its polygon is kept and the corner was free before.
    std::vector<uint32_t> oldAt(oldCornerBase.back(), UINT32_MAX);
    for (uint32_t v = 0; v < oldV; ++v)
        oldAt[oldCornerBase[basis.m_SourcePoly[v]] + basis.m_SourceCorner[v]] = v;
    std::vector<uint32_t> fromOld(V, UINT32_MAX), toNew(oldV, UINT32_MAX);
    std::vector<uint8_t> fresh(V, 0);
    for (uint32_t u = 0; u < V; ++u)
    {
        const int64_t og = newToOld[m_SourcePoly[u]];
        const uint32_t ov = og < 0 ? UINT32_MAX : oldAt[oldCornerBase[size_t(og)] + m_SourceCorner[u]];
        if (ov == UINT32_MAX)
            fresh[u] = 1;
        else
        {
            fromOld[u] = ov;
            toNew[ov] = u;
        }
    }

    // Sight bounds: kept unless a changed polygon lies within them.
    std::vector<int64_t> radius(V);
    {
        std::vector<uint8_t> done(V, 0);
        for (uint32_t u = 0; u < V; ++u)
        {
            if (!fresh[u])
            {
                const int64_t r = basis.m_Radius[fromOld[u]];
                if (r < 0 || (!Reaches(m_Pos[u], r, removed) && !Reaches(m_Pos[u], r, added)))
                {
                    radius[u] = r;
                    continue;
                }
            }
            const uint32_t s = sameAs[u];
            if (!done[s])
            {
                radius[s] = scene.VisibilityRadiusSquared(m_Pos[s]);
                done[s] = 1;
            }
            radius[u] = radius[s];
        }
    }

    std::vector<std::vector<uint32_t>> higher(V);
    std::vector<std::vector<std::pair<uint32_t, bool>>> lopsided(V);
    auto join = [&](uint32_t a, uint32_t b, bool bAtA, bool bAtB)
    {
        if (a > b)
        {
            std::swap(a, b);
            std::swap(bAtA, bAtB);
        }
        if (bAtA && bAtB)
            higher[a].push_back(b);
        else
            lopsided[a].push_back({b, bAtB});
    };

    // The basis's lines between corners free on both sides of the change.
    for (uint32_t ou = 0; ou < oldV; ++ou)
    {
        const uint32_t u = toNew[ou];
        if (u == UINT32_MAX)
            continue;
        for (uint32_t k = basis.m_AdjStart[ou]; k < basis.m_AdjStart[ou + 1]; ++k)
        {
            const uint32_t ow = basis.m_AdjTo[k];
            const uint32_t w = ow > ou ? toNew[ow] : UINT32_MAX;
            if (w == UINT32_MAX ||
                (MayCrossAny(m_Pos[u], m_Pos[w], added) && scene.SegmentBlocked(m_Pos[u], m_Pos[w])))
                continue;
            join(u, w, true, true);
        }
    }
    for (const OneEnd_s& e : basis.m_OneEnd)
    {
        const uint32_t u = toNew[e.m_iLow], w = toNew[e.m_iHigh];
        if (u == UINT32_MAX || w == UINT32_MAX ||
            (MayCrossAny(m_Pos[u], m_Pos[w], added) && scene.SegmentBlocked(m_Pos[u], m_Pos[w])))
            continue;
        join(u, w, !e.m_bAtHigh, e.m_bAtHigh);
    }

    // The basis's joined lines of a kept corner, by its vertex here, and then the lines a removal
    // may have freed and the lines of new corners.
    std::vector<uint32_t> oneEndStart(oldV + 1, 0), oneEndTo;
    if (!removed.empty())
    {
        for (const OneEnd_s& e : basis.m_OneEnd)
        {
            ++oneEndStart[e.m_iLow + 1];
            ++oneEndStart[e.m_iHigh + 1];
        }
        for (size_t v = 0; v < oldV; ++v)
            oneEndStart[v + 1] += oneEndStart[v];
        oneEndTo.resize(oneEndStart[oldV]);
        std::vector<uint32_t> fill(oneEndStart.begin(), oneEndStart.end() - 1);
        for (const OneEnd_s& e : basis.m_OneEnd)
        {
            oneEndTo[fill[e.m_iLow]++] = e.m_iHigh;
            oneEndTo[fill[e.m_iHigh]++] = e.m_iLow;
        }
    }
    std::vector<uint32_t> joined(V, UINT32_MAX);
    std::vector<LineCandidate_s> order;
    SightFrom_s sight;
    for (uint32_t u = 0; u < V; ++u)
    {
        if (fresh[u])
        {
            SearchLinesFrom(
                *this, u, radius, owner[u], scene, false, order, sight, [](const Bounds_s&) { return true; },
                [&](uint32_t w) { return !fresh[w] || w > u; },
                [&](uint32_t w, bool bAtU, bool bAtW) { join(u, w, bAtU, bAtW); });
            continue;
        }
        if (removed.empty() || !Reaches(m_Pos[u], radius[u], removed))
            continue;
        const uint32_t ou = fromOld[u];
        for (uint32_t k = basis.m_AdjStart[ou]; k < basis.m_AdjStart[ou + 1]; ++k)
            if (const uint32_t w = toNew[basis.m_AdjTo[k]]; w != UINT32_MAX)
                joined[w] = u;
        for (uint32_t k = oneEndStart[ou]; k < oneEndStart[ou + 1]; ++k)
            if (const uint32_t w = toNew[oneEndTo[k]]; w != UINT32_MAX)
                joined[w] = u;
        const Point_s pu = m_Pos[u];
        SearchLinesFrom(
            *this, u, radius, owner[u], scene, true, order, sight,
            [&](const Bounds_s& cell) { return CellMayLeadAcross(pu, cell, removed); },
            [&](uint32_t w) { return !fresh[w] && joined[w] != u && MayCrossAny(pu, m_Pos[w], removed); },
            [&](uint32_t w, bool bAtU, bool bAtW) { join(u, w, bAtU, bAtW); });
    }
    for (std::vector<uint32_t>& row : higher)
        std::sort(row.begin(), row.end());
    Finish(higher, lopsided, std::move(radius), owner, arrival, scene, iThreads);
    return true;
}
} // namespace Navigation
