/*
 * Cuts the outlines of overlapping convex polygons into the pieces no other polygon covers, and
 * tells the back end which pieces come and go. A new polygon is cut against the registered ones
 * before it gets its slot; then the neighbours it affects are recut, and removal recuts neighbours
 * in the same way. Each cut goes through SplitEdge, which walks an edge with a running count of
 * covering polygons. Polygons, edge records and bounds are parallel arrays by slot, and the bounds
 * of an indexed polygon must not change.
 */
#include "pathfinding/ShapeCombinator.h"

#include "vision/VisError.h"

#include <algorithm>
#include <array>
#include <span>

namespace TorvaneBase
{
namespace
{
int64_t CrossProduct(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}

IntegerLine2D Reversed(const IntegerLine2D& line)
{
    return IntegerLine2D{line.x1, line.y1, line.x0, line.y0};
}
} // namespace

// Solves for the point of 'line' that lies on the edge's line; crossing both sides with the edge
// direction cancels the edge's own parameter. Line (0,0)-(10,0) and edge (4,-5)-(4,5) give 40/100.
// The two must not be parallel, as the denominator would be 0.
EdgeParameter_s ShapeCombinator::ComputeCrossing(const IntegerLine2D& edge, const IntegerLine2D& line)
{
    const int64_t dx = int64_t(line.x1) - line.x0, dy = int64_t(line.y1) - line.y0;
    const int64_t fx = int64_t(edge.x1) - edge.x0, fy = int64_t(edge.y1) - edge.y0;
    EdgeParameter_s t{CrossProduct(int64_t(edge.x0) - line.x0, int64_t(edge.y0) - line.y0, fx, fy),
                      CrossProduct(dx, dy, fx, fy)};
    // Comparisons multiply across by the denominators, which keeps the order only while these are
    // positive. The same edge taken backwards gives -40/-100 and ends as 40/100.
    if (t.m_iDen < 0)
    {
        t.m_iNum = -t.m_iNum;
        t.m_iDen = -t.m_iDen;
    }
    return t;
}

ShapeCombinator::Bounds_s ShapeCombinator::BoundsOf(const IntegerPolygon2D& polygon)
{
    Bounds_s b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const IntegerPoint2D& p : polygon.GetCorners())
    {
        b.m_iMinX = std::min(b.m_iMinX, p.x);
        b.m_iMinY = std::min(b.m_iMinY, p.y);
        b.m_iMaxX = std::max(b.m_iMaxX, p.x);
        b.m_iMaxY = std::max(b.m_iMaxY, p.y);
    }
    return b;
}

ShapeCombinator::Bounds_s ShapeCombinator::BoundsOf(const IntegerLine2D& line)
{
    return Bounds_s{std::min(line.x0, line.x1), std::min(line.y0, line.y1), std::max(line.x0, line.x1),
                    std::max(line.y0, line.y1)};
}

namespace
{
// The row passes through uint32_t so that a negative one does not sign-extend over the column:
// otherwise (1, -1) and (-1, -1) would share a key.
int64_t BucketKey(int32_t bx, int32_t by)
{
    return (int64_t(bx) << 32) | int64_t(uint32_t(by));
}
} // namespace

namespace
{
// With a shift of 11 and a span of 16, 0 to 32767 touches 16 buckets and counts as small, while 0
// to 32768 touches 17 and counts as large.
bool SpansManyBuckets(int32_t iMinX, int32_t iMinY, int32_t iMaxX, int32_t iMaxY, int iShift,
                      int32_t iMaxSpan)
{
    return (iMaxX >> iShift) - (iMinX >> iShift) >= iMaxSpan ||
           (iMaxY >> iShift) - (iMinY >> iShift) >= iMaxSpan;
}
} // namespace

// Removal retraces the route of insertion, so the slot's bounds must be unchanged in between: in a
// different list or bucket, find would return end(), which erase does not accept.
void ShapeCombinator::IndexPolygon(int32_t iSlot, bool bInsert)
{
    const Bounds_s& b = m_Bounds[size_t(iSlot)];
    if (SpansManyBuckets(b.m_iMinX, b.m_iMinY, b.m_iMaxX, b.m_iMaxY, BUCKET_SHIFT, MAX_BUCKET_SPAN))
    {
        if (bInsert)
            m_Large.push_back(iSlot);
        else
            m_Large.erase(std::find(m_Large.begin(), m_Large.end(), iSlot));
        return;
    }
    for (int32_t by = b.m_iMinY >> BUCKET_SHIFT; by <= (b.m_iMaxY >> BUCKET_SHIFT); ++by)
        for (int32_t bx = b.m_iMinX >> BUCKET_SHIFT; bx <= (b.m_iMaxX >> BUCKET_SHIFT); ++bx)
        {
            std::vector<int32_t>& bucket = m_Buckets[BucketKey(bx, by)];
            if (bInsert)
                bucket.push_back(iSlot);
            else
            {
                bucket.erase(std::find(bucket.begin(), bucket.end(), iSlot));
                if (bucket.empty())
                    m_Buckets.erase(BucketKey(bx, by));
            }
        }
}

void ShapeCombinator::Candidates(const Bounds_s& bounds, std::vector<int32_t>& out) const
{
    out.clear();
    if (SpansManyBuckets(bounds.m_iMinX, bounds.m_iMinY, bounds.m_iMaxX, bounds.m_iMaxY, BUCKET_SHIFT,
                         MAX_BUCKET_SPAN))
    {
        // Already ascending and free of duplicates, so no sort is needed. The null test matters in
        // RemovePolygon, which moves the polygon out while its slot is still in use.
        for (int32_t i = 0; i < int32_t(m_Bounds.size()); ++i)
            if (m_Slots.IsInUse(i) && m_Polygons[size_t(i)] && m_Bounds[size_t(i)].Overlaps(bounds))
                out.push_back(i);
        return;
    }
    for (int32_t iSlot : m_Large)
        if (m_Bounds[size_t(iSlot)].Overlaps(bounds))
            out.push_back(iSlot);
    for (int32_t by = bounds.m_iMinY >> BUCKET_SHIFT; by <= (bounds.m_iMaxY >> BUCKET_SHIFT); ++by)
        for (int32_t bx = bounds.m_iMinX >> BUCKET_SHIFT; bx <= (bounds.m_iMaxX >> BUCKET_SHIFT); ++bx)
        {
            const auto it = m_Buckets.find(BucketKey(bx, by));
            if (it == m_Buckets.end())
                continue;
            for (int32_t iSlot : it->second)
                if (m_Bounds[size_t(iSlot)].Overlaps(bounds))
                    out.push_back(iSlot);
        }
    // A polygon reaching into several of the visited buckets was added once for each of them.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

int ShapeCombinator::CountContaining(const IntegerPoint2D& point, int32_t iExcept) const
{
    int iCount = 0;
    std::vector<int32_t> candidates;
    Candidates(Bounds_s{point.x, point.y, point.x, point.y}, candidates);
    for (int32_t i : candidates)
        if (i != iExcept && m_Slots.IsInUse(i) && IsPointInsideConvexPolygon(point, *m_Polygons[size_t(i)]))
            ++iCount;
    return iCount;
}

// Equality is by value, so a piece that ended at 1/2 and now ends at 2/4 keeps its back-end slot.
// The claimed old piece is set to -1, which spares its shape from removal in SplitEdge.
void ShapeCombinator::EmitPiece(std::vector<Piece_s>& old, std::vector<Piece_s>& out,
                                const IntegerLine2D& line, const EdgeParameter_s& start,
                                const EdgeParameter_s& end, bool bFlag)
{
    Piece_s piece{start, end, -1};
    for (Piece_s& candidate : old)
        if (candidate.m_iBackEndSlot >= 0 && candidate.m_Start == start && candidate.m_End == end)
        {
            piece.m_iBackEndSlot = candidate.m_iBackEndSlot;
            candidate.m_iBackEndSlot = -1;
            out.push_back(piece);
            return;
        }
    piece.m_iBackEndSlot = int32_t(m_pBackEnd->AddShape(PieceDescription_s{line, start, end}, bFlag));
    out.push_back(piece);
}

// iDepth counts the other polygons covering the current point of the outline. It comes in for the
// line's start and goes out for its end, so edges must be cut in order from the corner where the
// depth was counted.
void ShapeCombinator::SplitEdge(EdgeRecord_s& record, const IntegerLine2D& line, int& iDepth,
                                std::vector<bool>* pMarks, int32_t iSelf)
{
    std::vector<Crossing_s> crossings;
    const IntegerLine2D reversed = Reversed(line);
    std::vector<int32_t> candidates;
    Candidates(BoundsOf(line), candidates);
    for (int32_t i : candidates)
    {
        if (i == iSelf || !m_Slots.IsInUse(i))
            continue;
        const IntegerPolygon2D& polygon = *m_Polygons[size_t(i)];
        bool bCrossed = false;
        IntegerLine2D edge;
        if (IntersectsConvexPolygon(edge, line, polygon))
        {
            crossings.push_back({ComputeCrossing(edge, line), true});
            bCrossed = true;
        }
        // Walked backwards, the line enters where it used to leave, so the same query finds the
        // leaving edge. The parameter is still taken along the original line, to sort with the
        // others.
        if (IntersectsConvexPolygon(edge, reversed, polygon))
        {
            crossings.push_back({ComputeCrossing(edge, line), false});
            bCrossed = true;
        }
        if (bCrossed && pMarks)
            (*pMarks)[size_t(i)] = true;
    }
    // At a shared point, entering first would take the depth from 1 to 2 and back; leaving first
    // lets it touch 0.
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const Crossing_s& a, const Crossing_s& b)
                     {
                         if (a.m_T < b.m_T)
                             return true;
                         if (b.m_T < a.m_T)
                             return false;
                         return !a.m_bEntering && b.m_bEntering;
                     });

    std::vector<Piece_s> old = std::move(record.m_Pieces);
    std::vector<Piece_s> pieces;
    EdgeParameter_s start{0, 1};
    // From depth 0, with an entry at 40/100 and an exit at 70/100, the first crossing emits 0 to
    // 40/100 and raises the depth to 1; the second brings it back to 0 and moves start to 70/100.
    // The rest up to 1 is emitted after the loop.
    for (const Crossing_s& crossing : crossings)
    {
        if (iDepth == 0)
            EmitPiece(old, pieces, line, start, crossing.m_T, record.m_bFlag);
        iDepth += crossing.m_bEntering ? 1 : -1;
        if (iDepth == 0)
            start = crossing.m_T;
    }
    const EdgeParameter_s one{1, 1};
    if (iDepth == 0 && start < one)
        EmitPiece(old, pieces, line, start, one, record.m_bFlag);
    // Old pieces still holding a slot were not carried over. This must follow the last EmitPiece,
    // which may yet claim one.
    for (const Piece_s& piece : old)
        if (piece.m_iBackEndSlot >= 0)
            m_pBackEnd->RemoveShape(uint32_t(piece.m_iBackEndSlot));
    record.m_Pieces = std::move(pieces);
}

// Counts the depth afresh at corner 0 and lets it run round the outline. The index must already
// reflect the change, because both the count and the crossings come from Candidates.
void ShapeCombinator::Resplit(int32_t iSlot)
{
    const IntegerPolygon2D& polygon = *m_Polygons[size_t(iSlot)];
    if (polygon.GetCornerCount() == 0)
        return;
    int iDepth = CountContaining(polygon.GetCorner(0), iSlot);
    std::vector<EdgeRecord_s>& records = m_EdgeRecords[size_t(iSlot)];
    for (int k = 0; k < polygon.GetCornerCount(); ++k)
        SplitEdge(records[size_t(k)], polygon.GetEdge(k), iDepth, nullptr, iSlot);
}

int32_t ShapeCombinator::AddPolygon(std::unique_ptr<IntegerPolygon2D> pPolygon)
{
    if (!pPolygon || pPolygon->GetCornerCount() == 0)
    {
        Vision::Error.Warning("ShapeCombinator::AddPolygon : A polygon without corners is refused");
        return -1;
    }
    std::vector<bool> marks(m_Polygons.size(), false);
    const Bounds_s bounds = BoundsOf(*pPolygon);
    std::vector<int32_t> candidates;
    Candidates(bounds, candidates);
    // A polygon wholly inside the new one crosses none of its edges, so SplitEdge would not mark
    // it; testing one corner does.
    for (int32_t i : candidates)
        if (m_Slots.IsInUse(i) && IsPointInsideConvexPolygon(m_Polygons[size_t(i)]->GetCorner(0), *pPolygon))
            marks[size_t(i)] = true;
    int iDepth = CountContaining(pPolygon->GetCorner(0), -1);
    std::vector<EdgeRecord_s> records(size_t(pPolygon->GetCornerCount()));
    for (int k = 0; k < pPolygon->GetCornerCount(); ++k)
    {
        records[size_t(k)].m_bFlag = pPolygon->GetEdgeFlag(k);
        SplitEdge(records[size_t(k)], pPolygon->GetEdge(k), iDepth, &marks, -1);
    }

    const int32_t iSlot = m_Slots.Allocate();
    if (m_Polygons.size() < m_Slots.GetHighWaterCount())
    {
        m_Polygons.resize(m_Slots.GetHighWaterCount());
        m_EdgeRecords.resize(m_Slots.GetHighWaterCount());
        m_Bounds.resize(m_Slots.GetHighWaterCount());
    }
    m_Polygons[size_t(iSlot)] = std::move(pPolygon);
    m_EdgeRecords[size_t(iSlot)] = std::move(records);
    m_Bounds[size_t(iSlot)] = bounds;
    IndexPolygon(iSlot, true);

    for (int32_t i = 0; i < int32_t(marks.size()); ++i)
        if (marks[size_t(i)] && i != iSlot && m_Slots.IsInUse(i))
            Resplit(i);
    return iSlot;
}

// Affected neighbours are found while the removed polygon is still at hand. It then leaves the
// index and the slot list, and only after that are they recut, so it no longer covers them.
void ShapeCombinator::RemovePolygon(int32_t iSlot)
{
    if (!m_Slots.IsInUse(iSlot) || size_t(iSlot) >= m_Polygons.size())
    {
        Vision::Error.Warning("ShapeCombinator::RemovePolygon : No polygon in slot %d", iSlot);
        return;
    }
    std::unique_ptr<IntegerPolygon2D> pRemoved = std::move(m_Polygons[size_t(iSlot)]);
    std::vector<bool> marks(m_Polygons.size(), false);
    std::vector<int32_t> candidates;
    Candidates(m_Bounds[size_t(iSlot)], candidates);
    IndexPolygon(iSlot, false);
    for (int32_t i : candidates)
    {
        if (i == iSlot || !m_Slots.IsInUse(i))
            continue;
        const IntegerPolygon2D& other = *m_Polygons[size_t(i)];
        if (IsPointInsideConvexPolygon(other.GetCorner(0), *pRemoved))
        {
            marks[size_t(i)] = true;
            continue;
        }
        IntegerLine2D edge;
        for (int k = 0; k < pRemoved->GetCornerCount() && !marks[size_t(i)]; ++k)
        {
            const IntegerLine2D line = pRemoved->GetEdge(k);
            if (IntersectsConvexPolygon(edge, line, other) ||
                IntersectsConvexPolygon(edge, Reversed(line), other))
                marks[size_t(i)] = true;
        }
    }
    m_Slots.Release(iSlot);
    for (int32_t i = 0; i < int32_t(marks.size()); ++i)
        if (marks[size_t(i)])
            Resplit(i);
    for (const EdgeRecord_s& record : m_EdgeRecords[size_t(iSlot)])
        for (const Piece_s& piece : record.m_Pieces)
            if (piece.m_iBackEndSlot >= 0)
                m_pBackEnd->RemoveShape(uint32_t(piece.m_iBackEndSlot));
    m_EdgeRecords[size_t(iSlot)].clear();
}

void ThickenPiece(const PieceDescription_s& piece, std::vector<IntegerPoint2D>& corners,
                  IntegerPoint2D& anchor)
{
    // Mirrored to run towards positive x and y, so that one corner layout serves all directions
    // and the truncation below rounds towards the edge's start.
    int64_t x0 = piece.m_Edge.x0, y0 = piece.m_Edge.y0, x1 = piece.m_Edge.x1, y1 = piece.m_Edge.y1;
    const bool bMirrorX = x1 < x0;
    const bool bMirrorY = y1 < y0;
    if (bMirrorX)
    {
        x0 = -x0;
        x1 = -x1;
    }
    if (bMirrorY)
    {
        y0 = -y0;
        y1 = -y1;
    }
    // Truncation toward zero, as integer division does.
    const auto at = [&](const EdgeParameter_s& t, int64_t a0, int64_t a1)
    { return int64_t(a0 + int64_t(__int128(a1 - a0) * t.m_iNum / t.m_iDen)); };
    const int64_t sx = at(piece.m_Start, x0, x1), sy = at(piece.m_Start, y0, y1);
    int64_t ex = at(piece.m_End, x0, x1), ey = at(piece.m_End, y0, y1);
    const bool bVertical = sx == ex;
    const bool bHorizontal = sy == ey;
    // A plain strip one unit wide would have the anchor on its outline, so the far end is widened.
    // (0,0)-(0,4) becomes (0,0), (0,5), (2,5), (2,4), (1,0), with the anchor (1,1) inside.
    if (bVertical)
        ex += 1;
    if (bHorizontal)
        ey += 1;
    // At most six corners: kept on the stack, as this runs for every piece the combinator cuts.
    std::array<std::pair<int64_t, int64_t>, 6> corner;
    size_t n = 0;
    // Goes round the hull of the unit squares at both ends: a piece from (0,0) to (5,2) gives
    // (0,0), (0,1), (5,3), (6,3), (6,2), (1,0). Corners that would fall on a straight side are
    // skipped, so a zero-length piece ends as a 2 x 2 square.
    corner[n++] = {sx, sy};
    if (!bVertical)
        corner[n++] = {sx, sy + 1};
    corner[n++] = {bVertical ? sx : ex, ey + 1};
    corner[n++] = {ex + 1, ey + 1};
    if (!bHorizontal)
        corner[n++] = {ex + 1, ey};
    corner[n++] = {bHorizontal ? ex + 1 : sx + 1, sy};
    const auto c = std::span(corner.data(), n);
    std::pair<int64_t, int64_t> a{sx + 1, sy + 1};

    const auto unmirror = [&](std::pair<int64_t, int64_t>& p)
    {
        if (bMirrorX)
            p.first = -p.first;
        if (bMirrorY)
            p.second = -p.second;
    };
    for (auto& p : c)
        unmirror(p);
    unmirror(a);
    // One mirroring flips the winding and two cancel out, so the order is turned back only for
    // exactly one.
    if (bMirrorX != bMirrorY)
        std::reverse(c.begin(), c.end());
    corners.clear();
    corners.reserve(n);
    for (const auto& p : c)
        corners.push_back(IntegerPoint2D{int32_t(p.first), int32_t(p.second)});
    anchor = IntegerPoint2D{int32_t(a.first), int32_t(a.second)};
}
} // namespace TorvaneBase
