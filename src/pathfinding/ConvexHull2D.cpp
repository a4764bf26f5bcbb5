/*
 * Builds convex outlines from loose points or a mesh and answers 2D questions about them: point
 * inside, segment entering, hull containing or overlapping another, each under an optional
 * placement matrix. m_Points holds the corners in order and m_Edges runs parallel to it, edge i
 * going from corner i to the next and the last back to corner 0. The wrap in GenerateFromVertices
 * leaves the inside on the right of each edge, and the point and segment tests depend on that
 * order. Those tests work on coordinates cut to whole units, while Overlaps compares unrounded
 * floats. Filling the hull ends in RebuildEdges, which renews edges and centre together.
 */
#include "pathfinding/ConvexHull2D.h"

#include "nimbral/GeometryUtils.h"
#include "nimbral/OrientedBoundingBox.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"

#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
namespace
{
// Float to integer toward zero. Values beyond the 32-bit range (and NaN, as 0) are brought
// into it first: such a conversion is otherwise undefined, and no map reaches that far.
int32_t Trunc(float f)
{
    // NaN is the one value that does not equal itself.
    if (!(f == f))
        return 0;
    // The largest float below 2^31; floats of that size lie 128 apart. Anything smaller that also
    // passes the lower check fits the cast.
    if (f >= 2147483520.0f)
        return 2147483520;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

VisVector_cl Transform(const VisVector_cl& p, const VisMatrix4x4_cl* pMatrix)
{
    return pMatrix ? pMatrix->TransformPoint(p) : p;
}

// Cuts toward zero and drops z: (-0.5, 3.9) becomes (0, 3), where flooring would give (-1, 3).
IntegerPoint2D TruncPoint(const VisVector_cl& p)
{
    return {Trunc(p.x), Trunc(p.y)};
}

// r replaces the current candidate c as the next corner seen from l when it lies further
// counter-clockwise; of collinear ones the farther wins.
bool IsBetterCandidate(const VisVector_cl& l, const VisVector_cl& c, const VisVector_cl& r)
{
    const int64_t dx1 = Trunc(c.x - l.x);
    const int64_t dy1 = Trunc(c.y - l.y);
    const int64_t dx2 = Trunc(r.x - l.x);
    const int64_t dy2 = Trunc(r.y - l.y);
    // The products are formed in 64 bits, since differences of 46341 units already overflow 32
    // bits when multiplied.
    const int64_t lhs = dx1 * dy2;
    const int64_t rhs = dx2 * dy1;
    if (lhs != rhs)
        return lhs > rhs;
    // On a tie the longer distance wins, so a point in the middle of a side does not become a
    // corner: seen from (0, 0), (0, 10) beats (0, 5) because 25 < 100.
    return dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2;
}

// The hull's points under the matrix, in the caller's scratch array; without a matrix the
// hull's own array serves directly.
const std::vector<VisVector_cl>& TransformedPoints(const std::vector<VisVector_cl>& points,
                                                   const VisMatrix4x4_cl* pMatrix,
                                                   std::vector<VisVector_cl>& scratch)
{
    if (!pMatrix)
        return points;
    scratch.clear();
    for (const VisVector_cl& p : points)
        scratch.push_back(pMatrix->TransformPoint(p));
    return scratch;
}

// An empty set leaves fMin above fMax, an interval that means nothing; Overlaps turns empty hulls
// away before it gets here.
void Project(const std::vector<VisVector_cl>& points, const VisVector_cl& axis, float& fMin, float& fMax)
{
    fMin = FLT_MAX;
    fMax = -FLT_MAX;
    for (const VisVector_cl& p : points)
    {
        const float d = p.Dot(axis);
        if (d < fMin)
            fMin = d;
        if (d > fMax)
            fMax = d;
    }
}

// False when the edges of 'owner' give an axis that separates the two point sets. Edges that
// name points the hull no longer has (after Reset) are skipped.
bool NoSeparatingAxis(const std::vector<ConvexHull2D::Edge>& edges, const std::vector<VisVector_cl>& owner,
                      const std::vector<VisVector_cl>& a, const std::vector<VisVector_cl>& b)
{
    for (const ConvexHull2D::Edge& edge : edges)
    {
        if (edge.m_iStart >= owner.size() || edge.m_iEnd >= owner.size())
            continue;
        const VisVector_cl& s = owner[edge.m_iStart];
        const VisVector_cl& e = owner[edge.m_iEnd];
        // The edge's normal. Two convex shapes that are apart have a separating line parallel to
        // an edge of one of them, so the edge normals are the only axes that need testing.
        VisVector_cl axis(-(e.y - s.y), e.x - s.x, 0.0f);
        axis.Normalize();
        float minA, maxA, minB, maxB;
        Project(a, axis, minA, maxA);
        Project(b, axis, minB, maxB);
        // The comparison is strict, so shapes that merely touch, with intervals such as 0..10 and
        // 10..20, are not separated and count as overlapping.
        if (maxB < minA || minB > maxA)
            return false;
    }
    return true;
}
} // namespace

VisVector_cl ConvexHull2D::GetCenter(const VisMatrix4x4_cl* pMatrix) const
{
    return Transform(m_vCenter, pMatrix);
}

// Takes the corners in the caller's order without wrapping or checking them. They must already
// form a convex outline with the inside on the right of each edge, or IsPointInside and Intersects
// give wrong answers.
void ConvexHull2D::SetPoints(const std::vector<VisVector_cl>& points)
{
    m_Points = points;
    RebuildEdges();
}

void ConvexHull2D::SetPoints(const std::vector<IntegerPoint2D>& points)
{
    m_Points.clear();
    for (const IntegerPoint2D& p : points)
        m_Points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), 0.0f);
    RebuildEdges();
}

// Gives n corners n edges, for four corners 0-1, 1-2, 2-3 and 3-0. All edges come out closed, so
// SetEdgeOpen has to be called again after the points are replaced.
void ConvexHull2D::RebuildEdges()
{
    const uint32_t n = GetNumPoints();
    m_Edges.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_Edges[i] = Edge{i, i + 1 < n ? i + 1 : 0, false};
    // Avoids dividing by zero below; the centre keeps its former value.
    if (n == 0)
        return;
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (const VisVector_cl& p : m_Points)
    {
        sumX += p.x;
        sumY += p.y;
    }
    const float count = static_cast<float>(n);
    // The mean of the corners, not the centre of the area: several corners close together pull it
    // toward them.
    m_vCenter.Set(sumX / count, sumY / count, 0.0f);
}

void ConvexHull2D::GetPoints(std::vector<VisVector_cl>& out, const VisMatrix4x4_cl* pMatrix) const
{
    // The caller's array is appended to, so the place where this hull's points begin is
    // remembered.
    const size_t first = out.size();
    for (const VisVector_cl& p : m_Points)
        out.emplace_back(std::floor(p.x), std::floor(p.y), 0.0f);
    if (!pMatrix)
        return;
    std::vector<VisVector_cl> outline;
    GetFlooredOutline(outline);
    // Under a matrix the corners just added are taken out again and the wrapped outline goes in
    // instead, which can have fewer points than GetNumPoints reports.
    out.resize(first);
    for (const VisVector_cl& p : outline)
        out.push_back(pMatrix->TransformPoint(VisVector_cl(std::floor(p.x), std::floor(p.y), 0.0f)));
}

// For example (0.2, 0.1) and (0.9, 0.8) both floor to (0, 0). The new wrap starts at its own
// leftmost corner, so positions in the result need not match the indices of m_Points or m_Edges.
void ConvexHull2D::GetFlooredOutline(std::vector<VisVector_cl>& out) const
{
    // Flooring can fold corners onto one another or make them collinear, so the floored
    // outline is wrapped again before it is placed.
    std::vector<VisVector_cl> floored;
    floored.reserve(m_Points.size());
    for (const VisVector_cl& p : m_Points)
        floored.emplace_back(std::floor(p.x), std::floor(p.y), 0.0f);
    ConvexHull2D wrapped;
    wrapped.GenerateFromVertices(floored, nullptr);
    out.insert(out.end(), wrapped.m_Points.begin(), wrapped.m_Points.end());
}

// Floors before the matrix and cuts toward zero after it. The outline does not depend on the
// matrix, so one result of GetFlooredOutline can be placed many times.
void ConvexHull2D::PlaceOutline(const std::vector<VisVector_cl>& outline, const VisMatrix4x4_cl& matrix,
                                std::vector<IntegerPoint2D>& out)
{
    out.reserve(out.size() + outline.size());
    for (const VisVector_cl& p : outline)
        out.push_back(TruncPoint(matrix.TransformPoint(VisVector_cl(std::floor(p.x), std::floor(p.y), 0.0f))));
}

void ConvexHull2D::GetPoints(std::vector<IntegerPoint2D>& out, const VisMatrix4x4_cl* pMatrix) const
{
    if (pMatrix)
    {
        if (!m_Points.empty())
        {
            std::vector<VisVector_cl> outline;
            GetFlooredOutline(outline);
            PlaceOutline(outline, *pMatrix, out);
        }
        return;
    }
    std::vector<VisVector_cl> points;
    GetPoints(points, pMatrix);
    for (const VisVector_cl& p : points)
        out.push_back(TruncPoint(p));
}

// Rounds after the transform, so the line joins whole-unit points. An index out of range gives a
// default line without the warning that GetEdge prints.
IntegerLine2D ConvexHull2D::GetLineForEdge(uint32_t iIndex, const VisMatrix4x4_cl* pMatrix) const
{
    const uint32_t n = GetNumPoints();
    if (iIndex >= n)
        return IntegerLine2D{};
    const IntegerPoint2D a = TruncPoint(Transform(m_Points[iIndex], pMatrix));
    const IntegerPoint2D b = TruncPoint(Transform(m_Points[iIndex + 1 < n ? iIndex + 1 : 0], pMatrix));
    return IntegerLine2D{a.x, a.y, b.x, b.y};
}

ConvexHull2D::Edge ConvexHull2D::GetEdge(uint32_t iIndex) const
{
    if (iIndex >= m_Edges.size())
    {
        Vision::Error.Warning("ConvexHull2D::GetEdge : edge index %u out of range (%u edges)", iIndex,
                              GetEdgeCount());
        return Edge{};
    }
    return m_Edges[iIndex];
}

void ConvexHull2D::SetEdgeOpen(int iIndex, bool bOpen)
{
    // Negative values are rejected before the cast, which would turn them into huge indices.
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Edges.size())
    {
        Vision::Error.Warning("ConvexHull2D::SetEdgeOpen : edge index %d out of range (%u edges)", iIndex,
                              GetEdgeCount());
        return;
    }
    m_Edges[static_cast<size_t>(iIndex)].m_bOpen = bOpen;
}

bool ConvexHull2D::IsEdgeOpen(int iIndex) const
{
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Edges.size())
    {
        Vision::Error.Warning("ConvexHull2D::IsEdgeOpen : edge index %d out of range (%u edges)", iIndex,
                              GetEdgeCount());
        // An edge that does not exist is reported as closed.
        return false;
    }
    return m_Edges[static_cast<size_t>(iIndex)].m_bOpen;
}

// Finds an edge through which the segment enters the hull. With corners (0,0), (0,10), (10,10),
// (10,0) the segment (-5,5) to (15,5) enters through the first edge; the edge it leaves by is
// rejected, so a segment that starts inside finds nothing.
bool ConvexHull2D::Intersects(const IntegerLine2D& segment, IntegerLine2D& outEdge, ReturnType_e eReturnType,
                              const VisMatrix4x4_cl* pMatrix) const
{
    // Start values that any real distance beats in the chosen mode: the largest float for the
    // nearest, zero for the farthest.
    float best = eReturnType == RETURN_NEAREST ? FLT_MAX : 0.0f;
    IntegerLine2D kept{};
    bool found = false;
    const uint32_t n = GetNumPoints();
    const IntegerPoint2D s = segment.GetStart();
    const IntegerPoint2D e = segment.GetEnd();
    for (uint32_t i = 0; i < n; ++i)
    {
        const IntegerLine2D edge = GetLineForEdge(i, pMatrix);
        // Written at once because RETURN_FIRST returns from inside the loop. The other modes
        // overwrite it with kept at the end, which is a default line when nothing was found.
        outEdge = edge;
        const IntegerLine2D::Side_e sideA = segment.GetPointSide(edge.GetStart());
        if (segment.GetPointSide(edge.GetEnd()) != IntegerLine2D::SIDE_LEFT ||
            sideA == IntegerLine2D::SIDE_LEFT)
            continue;
        // The start must not be on the inner side of the edge and the end must be, so touching the
        // edge from outside is no entry.
        if (edge.GetPointSide(s) == IntegerLine2D::SIDE_RIGHT ||
            edge.GetPointSide(e) != IntegerLine2D::SIDE_RIGHT)
            continue;
        if (sideA == IntegerLine2D::SIDE_ON)
        {
            // The segment's line passes through the edge's start corner: it enters through
            // this edge only when the corner before lies on the other side.
            const VisVector_cl& before = m_Points[i == 0 ? n - 1 : i - 1];
            if (segment.GetPointSide(TruncPoint(Transform(before, pMatrix))) != IntegerLine2D::SIDE_RIGHT)
                continue;
        }
        if (eReturnType == RETURN_FIRST)
            return true;
        VisVector_cl crossing;
        const VisVector_cl fs(static_cast<float>(s.x), static_cast<float>(s.y), 0.0f);
        if (!Nimbral::GeometryUtils::Intersect2DLines(
                fs, VisVector_cl(static_cast<float>(e.x), static_cast<float>(e.y), 0.0f),
                VisVector_cl(static_cast<float>(edge.x0), static_cast<float>(edge.y0), 0.0f),
                VisVector_cl(static_cast<float>(edge.x1), static_cast<float>(edge.y1), 0.0f), crossing, true))
            continue;
        const float distance = (crossing - fs).GetLength();
        const bool better = eReturnType == RETURN_NEAREST ? distance < best : distance > best;
        // Once an edge has qualified the answer stays yes: a later edge that is not better
        // (or a first crossing at the start itself when the farthest is asked) does not undo it.
        if (better || !found)
        {
            best = distance;
            kept = edge;
        }
        found = true;
    }
    outEdge = kept;
    return found;
}

// The point must lie strictly right of each edge. For the edge (0,0) to (0,10), point (5,5) gives
// 50 > 0 and passes, while (0,5) gives 0 <= 0, so the border is outside. A hull without points
// answers true, which callers have to guard against. A mirroring matrix reverses the order of the
// corners and leaves no point inside.
bool ConvexHull2D::IsPointInside(const IntegerPoint2D& point, const VisMatrix4x4_cl* pMatrix) const
{
    const uint32_t n = GetNumPoints();
    for (uint32_t i = 0; i < n; ++i)
    {
        const IntegerLine2D edge = GetLineForEdge(i, pMatrix);
        const int64_t lhs =
            (static_cast<int64_t>(point.x) - edge.x0) * (static_cast<int64_t>(edge.y1) - edge.y0);
        const int64_t rhs =
            (static_cast<int64_t>(edge.x1) - edge.x0) * (static_cast<int64_t>(point.y) - edge.y0);
        if (lhs <= rhs)
            return false;
    }
    return true;
}

// The cut to whole units comes first: in a square from 0 to 10, (0.9, 5) becomes (0, 5), which is
// on the border and so outside.
bool ConvexHull2D::IsPointInside(const VisVector_cl& vPoint, const VisMatrix4x4_cl* pMatrix) const
{
    return IsPointInside(TruncPoint(vPoint), pMatrix);
}

// Moves the point by whole steps until it is no longer inside, so it may end up to a step beyond
// the border: from (5, 5) in a square from 0 to 10, a step of (3, 0) stops at (11, 5). A point
// already outside is left alone.
void ConvexHull2D::MakePointValid(VisVector_cl& vPoint, const VisVector_cl& vStep,
                                  const VisMatrix4x4_cl* pMatrix) const
{
    // A hull without points contains everything, and a step that no longer moves the point
    // would never leave the hull: both would loop for ever.
    if (m_Points.empty())
        return;
    while (IsPointInside(vPoint, pMatrix))
    {
        const VisVector_cl next = vPoint + vStep;
        if (next == vPoint)
            return;
        vPoint = next;
    }
}

// Wraps the points by going from corner to corner, each time to the one furthest
// counter-clockwise. Empty input leaves the hull as it was, whereas a box that lets no point
// through empties it. The input must not be this hull's own m_Points, which is cleared before the
// input is read.
void ConvexHull2D::GenerateFromVertices(const std::vector<VisVector_cl>& vertices,
                                        const Nimbral::OrientedBoundingBox* pBox)
{
    if (vertices.empty())
        return;
    m_Points.clear();
    std::vector<VisVector_cl> work;
    if (pBox)
    {
        for (const VisVector_cl& v : vertices)
            if (pBox->IsPointInBox(v))
                work.push_back(v);
    }
    else
    {
        work = vertices;
    }
    if (work.empty())
    {
        m_Edges.clear();
        return;
    }

    // The point with the smallest x, and among those the smallest y, cannot lie inside the
    // outline, so it is a sure corner to start from.
    size_t start = 0;
    int32_t startX = Trunc(work[0].x);
    int32_t startY = Trunc(work[0].y);
    for (size_t i = 1; i < work.size(); ++i)
    {
        const int32_t tx = Trunc(work[i].x);
        const int32_t ty = Trunc(work[i].y);
        if (tx < startX || (tx == startX && ty < startY))
        {
            start = i;
            startX = tx;
            startY = ty;
        }
    }

    m_Points.push_back(work[start]);
    // Every appended vertex is flagged, so the wrap ends after at most one pass per vertex.
    std::vector<uint8_t> used(work.size(), 0);
    for (;;)
    {
        const VisVector_cl last = m_Points.back();
        size_t candidate = work.size();
        for (size_t r = 0; r < work.size(); ++r)
        {
            // Copies of the current corner are passed over: they have no direction from it and
            // could not be compared.
            if (used[r] || work[r] == last)
                continue;
            if (candidate == work.size() || IsBetterCandidate(last, work[candidate], work[r]))
                candidate = r;
        }
        // The start is never flagged as used, so reaching it again closes the outline. For a
        // square from 0 to 10 the corners come out as (0,0), (0,10), (10,10), (10,0). Finding no
        // candidate ends the wrap too, as with a single point, which becomes a hull of one corner.
        if (candidate == work.size() || candidate == start)
            break;
        m_Points.push_back(work[candidate]);
        used[candidate] = 1;
    }
    RebuildEdges();
}

// Flattens the mesh onto z = 0. The box therefore tests the scaled and floored points at height 0,
// not the mesh's own vertices, and has to reach that height to let any through.
void ConvexHull2D::GenerateFromModel(const VDynamicMesh* pMesh, const Nimbral::OrientedBoundingBox* pBox,
                                     const VisVector_cl& vScale)
{
    if (!pMesh)
        return;
    std::vector<VisVector_cl> points;
    points.reserve(static_cast<size_t>(pMesh->GetNumOfVertices()));
    for (int i = 0; i < pMesh->GetNumOfVertices(); ++i)
    {
        const VisVector_cl v = pMesh->GetVertexPosition(i);
        points.emplace_back(std::floor(v.x * vScale.x), std::floor(v.y * vScale.y), 0.0f);
    }
    GenerateFromVertices(points, pBox);
}

void ConvexHull2D::ScalePoints(float fFactor)
{
    for (VisVector_cl& p : m_Points)
    {
        VisVector_cl scaled = (p - m_vCenter) * fFactor + m_vCenter;
        p.Set(std::floor(scaled.x), std::floor(scaled.y), 0.0f);
    }
}

// Testing the corners is enough, because a convex hull that holds them holds all that lies
// between. Corners on the border fail, so a hull does not contain itself; an empty other hull
// counts as contained.
bool ConvexHull2D::ContainsHull(const VisMatrix4x4_cl* pThisMatrix, const ConvexHull2D& other,
                                const VisMatrix4x4_cl* pOtherMatrix) const
{
    std::vector<VisVector_cl> points;
    other.GetPoints(points, pOtherMatrix);
    for (const VisVector_cl& p : points)
        if (!IsPointInside(TruncPoint(p), pThisMatrix))
            return false;
    return true;
}

bool ConvexHull2D::Overlaps(const ConvexHull2D& a, const VisMatrix4x4_cl* pMatrixA, const ConvexHull2D& b,
                            const VisMatrix4x4_cl* pMatrixB)
{
    if (a.m_Points.empty() || b.m_Points.empty())
        return false;
    // Scratch arrays per thread: the cell walkers call this once per candidate cell.
    thread_local std::vector<VisVector_cl> scratchA;
    // A second array is needed because both results are references that are read together; sharing
    // one would overwrite the first hull's points with the second's.
    thread_local std::vector<VisVector_cl> scratchB;
    const std::vector<VisVector_cl>& pointsA = TransformedPoints(a.m_Points, pMatrixA, scratchA);
    const std::vector<VisVector_cl>& pointsB = TransformedPoints(b.m_Points, pMatrixB, scratchB);
    // Both hulls' edges have to be tried, as the separating axis may belong to either one. Each
    // edge list goes with its own hull's transformed points, which its indices refer to.
    return NoSeparatingAxis(a.m_Edges, pointsA, pointsA, pointsB) &&
           NoSeparatingAxis(b.m_Edges, pointsB, pointsA, pointsB);
}

// Judges the rounded, rewrapped corners from GetPoints, not the stored ones, so a hull that
// collapses when floored is passed on in its collapsed form.
bool ConvexHull2D::IsValid(const VisMatrix4x4_cl* pMatrix) const
{
    if (m_Points.empty())
        return false;
    std::vector<IntegerPoint2D> corners;
    GetPoints(corners, pMatrix);
    return PathFindingManager::sm_singleton.IsShapeValid(corners.data(), static_cast<int>(corners.size()));
}

// Draws the unrounded corners, so the lines can differ slightly from the whole-unit edges that the
// point and segment tests use.
void ConvexHull2D::DebugRender(VColorRef color, float fHeight, const VisMatrix4x4_cl* pMatrix) const
{
    const size_t n = m_Points.size();
    for (size_t i = 0; i < n; ++i)
    {
        VisVector_cl from = Transform(m_Points[i], pMatrix);
        VisVector_cl to = Transform(m_Points[i + 1 < n ? i + 1 : 0], pMatrix);
        from.z = fHeight;
        to.z = fHeight;
        Vision::DebugRenderer.RenderLine(from, to, color, 1.0f);
    }
}
} // namespace TorvaneBase
