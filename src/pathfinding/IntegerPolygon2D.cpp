/*
 * Builds convex integer polygons and tests points and segments against them. Both tests walk the
 * edges that GetEdge forms and rely on the clockwise corner order, in which inside means right of
 * an edge. AppendConvexQuad proves that order for its corners before it appends, while the
 * constructor takes them as given.
 */
#include "pathfinding/IntegerPolygon2D.h"

namespace TorvaneBase
{
// A null corner array gives an empty polygon whatever the count. Both vectors grow together, so
// one index serves a corner and the edge that starts there.
IntegerPolygon2D::IntegerPolygon2D(int iCount, const IntegerPoint2D* pCorners, const uint8_t* pFlags)
{
    for (int i = 0; i < iCount && pCorners; ++i)
    {
        m_Corners.push_back(pCorners[i]);
        m_EdgeFlags.push_back(pFlags && pFlags[i] != 0);
    }
}

IntegerLine2D IntegerPolygon2D::GetEdge(int i) const
{
    const IntegerPoint2D& a = m_Corners[size_t(i)];
    // The modulo closes the outline: with 4 corners, edge 3 runs from corner 3 back to corner 0.
    const IntegerPoint2D& b = m_Corners[(size_t(i) + 1) % m_Corners.size()];
    return IntegerLine2D{a.x, a.y, b.x, b.y};
}

bool IsPointInsideConvexPolygon(const IntegerPoint2D& point, const IntegerPolygon2D& polygon)
{
    for (int i = 0; i < polygon.GetCornerCount(); ++i)
        if (polygon.GetEdge(i).GetPointSide(point) != IntegerLine2D::SIDE_RIGHT)
            return false;
    return true;
}

bool IntersectsConvexPolygon(IntegerLine2D& edge, const IntegerLine2D& line, const IntegerPolygon2D& polygon)
{
    const int n = polygon.GetCornerCount();
    for (int k = 0; k < n; ++k)
    {
        const IntegerLine2D e = polygon.GetEdge(k);
        if (line.GetPointSide(e.GetEnd()) != IntegerLine2D::SIDE_LEFT ||
            IntegerLine2D::GetSide(e, line) == IntegerLine2D::SIDE_LEFT ||
            IntegerLine2D::GetSide(line, e) == IntegerLine2D::SIDE_RIGHT ||
            e.GetPointSide(line.GetEnd()) != IntegerLine2D::SIDE_RIGHT)
            continue;
        const IntegerLine2D::Side_e startSide = line.GetPointSide(e.GetStart());
        if (startSide == IntegerLine2D::SIDE_RIGHT)
        {
            edge = e;
            return true;
        }
        // The segment runs through the edge's start: it enters here only when the corner
        // before lies on the far side, else it merely grazes the corner.
        const IntegerPoint2D& before = polygon.GetCorner(k == 0 ? n - 1 : k - 1);
        if (line.GetPointSide(before) == IntegerLine2D::SIDE_RIGHT)
        {
            edge = e;
            return true;
        }
    }
    return false;
}

void AppendConvexQuad(const float (&a)[2], const float (&b)[2], const float (&c)[2], const float (&d)[2],
                      std::vector<IntegerPolygon2D>& polygons)
{
    // Truncation comes before the checks, so corners less than a unit apart may coincide and drop
    // the quad.
    const IntegerPoint2D q[4] = {{int32_t(a[0]), int32_t(a[1])},
                                 {int32_t(b[0]), int32_t(b[1])},
                                 {int32_t(c[0]), int32_t(c[1])},
                                 {int32_t(d[0]), int32_t(d[1])}};
    for (int i = 0; i < 4; ++i)
    {
        // Both remaining corners must lie strictly right of each side: (0,0), (0,4), (4,4), (4,0)
        // passes, the same corners in reverse order do not.
        const IntegerLine2D line{q[i].x, q[i].y, q[(i + 1) % 4].x, q[(i + 1) % 4].y};
        if (q[(i + 1) % 4] == q[i] || line.GetPointSide(q[(i + 2) % 4]) != IntegerLine2D::SIDE_RIGHT ||
            line.GetPointSide(q[(i + 3) % 4]) != IntegerLine2D::SIDE_RIGHT)
            return;
    }
    polygons.emplace_back(4, q, nullptr);
}
} // namespace TorvaneBase
